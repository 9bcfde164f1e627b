// The geometry animation key view: where the keys of a timeline's shape animation lie in time,
// one row per animation track below the row "All Keys"; the keys can be selected, moved or
// copied in time, added and deleted. It works on the shapes that are selected, not hidden and
// not locked (the shapes in view). Key flags: 4 selected here, 2 marked for the running move.
//
// Painting reads only the mark map (rebuilt on refresh, segment change, resize and after
// edits), never the model. Every walk over shapes and keys holds the model lock; keyChanged
// goes out after the lock is released (its receiver records the undo step and re-renders).
#pragma once

#include <QBrush>
#include <QFrame>
#include <QSize>
#include <QString>
#include <cstdint>
#include <memory>

class QMenu;
class VmTimeline;
struct TwGeo;
using TwTimeline = VmTimeline;
using uint32 = uint32_t;

// The scratch mark of the shapes whose keys the view shows (one of the shapes' interface marks).
uint8_t& XoGeoInKeyView(TwGeo* g);
// Whether the shape is locked (the saved flag 2 of a shape).
bool XoGeoLocked(const TwGeo* g);

class XoTrackInfoKeys : public QFrame {
    Q_OBJECT
    Q_PROPERTY(double segStart MEMBER segStart)
    Q_PROPERTY(double segEnd MEMBER segEnd)
    Q_PROPERTY(double curTime MEMBER curTime)
    Q_PROPERTY(int rowHeight MEMBER rowHeight)
    Q_PROPERTY(int snapOn MEMBER snapOn)
    Q_PROPERTY(double timeSnap MEMBER timeSnap)
    Q_PROPERTY(int dragMode MEMBER dragMode)
public:
    XoTrackInfoKeys(QWidget* parent, VmTimeline* timeline);
    ~XoTrackInfoKeys() override;

    QSize MinSize() const;
    void SetTimeline(VmTimeline* timeline);
    void SetTimesnap(double rate) { timeSnap = rate; }
    double TimeByX(int x) const;
    int XbyTime(double t) const;
    void Subtree();
    void Redisplay(int);
    void SetEditGeos();
    // A time rounded to a frame of the snapping rate.
    double frameOf(double t) const;
    // The mark map byte of view row r, pixel column c (0 outside the map).
    int mark(int row, int column) const;
    // The menu of the view, built and not run.
    QMenu* buildMenu();

    // Internal operations (public for tests).
    int ti_click(float tLo, float tHi, int row);
    int ti_select(double tA, double tB, int rowA, int rowB, int mode);
    void ti_deselect();
    int ti_mark_selected();
    int ti_oper(int row, float t, int phase);

    // Fields, in order.
    int mapStride = 0;
    int mapRows = 0;
    std::unique_ptr<uint8_t[]> markMap;
    double segStart = 0.0, segEnd = 4.0;
    double limitLow = 0.0, limitHigh = 356400.0;
    double timeSnap = 25.0;
    double curTime = 0.0;
    VmTimeline* timeline = nullptr;
    int snapOn = 1;
    int rowHeight = 0;
    double selFirst = 3e37;
    int addKeyArmed = 0;
    int dragMode = 0; // 0 none, 1 moving keys, -1 rubber band
    double dragTime = 0.0;
    double bandAnchorTime = 0.0;
    double bandRow = 0.0, bandAnchorRow = 0.0;
    int copyKeys = 0;
    QBrush oddRowBrush{QColor(180, 180, 184)};
    QBrush evenRowBrush{QColor(196, 196, 200)};
    uint32_t opSerial = 0;
    uint32_t serialCounter = 911;

public slots:
    void Refresh();
    void SetTime(double t);
    void SetSegment(double f, double t);
    void DeleteKeys();
    void KeyInfo();
    void SnapInvert() { snapOn = snapOn ? 0 : 1; }
    void KeyInfoUpdate();
    void doPopupMenu();
    void slotKeyChanged(TwTimeline* tline, double t, QString undostr, uint32 id);
    void slotEndOperation() {}

signals:
    void SegmentChange(double f, double t);
    void TimeChange(double t);
    void TimeLimitsChange(double f, double t);
    void RightClick();
    void keyChanged(TwTimeline* tline, double t, QString undostr, uint32 id);

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    void markShapes();
    int rows() const;
    int rowOf(int y) const;
    void PaintBackground(QPainter* p);
    void PaintBM(QPainter* p, int, int);
    void ti_cursor(int draw);
    QRect bandRect() const;
    // keyChanged for the running operation, sent once the lock is released.
    void queueChanged(const QString& text, uint32_t serial);
    void flushChanged();
    QString pendingText_;
    uint32_t pendingSerial_ = 0;
    bool pending_ = false;
    bool opMoved_ = false; // a step of the running move or copy shifted keys
};
