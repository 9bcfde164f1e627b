// The bar above a timeline's tracks that shows its selection segment inside the displayed range.
// Dragging a handle moves one end, dragging inside moves the whole segment (the owner accepts
// the proposal by calling SetSegment back), a double click inside asks for the whole timeline.
#pragma once

#include <QFrame>
#include <QPointer>

class PopupInfo;

// Which part of the bar a press at column x grabs, with the segment from column xs to xe:
// 1 the start handle, 2 the end handle, 3 the whole segment.
int XoTimeSegHit(int xs, int xe, int x);

class XoTimeSegWindow : public QFrame {
    Q_OBJECT
public:
    static constexpr int HandleWidth = 6;

    XoTimeSegWindow(QWidget* parent, double limitStart, double limitEnd);
    ~XoTimeSegWindow() override;

    // The bar's height: half the line height of the track header font (preference font 12).
    static int barHeight();

    void SetTimesnap(double rate) { snapRate = rate; }
    void SetLimits(double start, double end);
    void SetSegment(double start, double end);
    void GetSegment(double* start, double* end) const;
    void drawTimeSeg(QPainter* p);
    void ShowInfoFT(int x, double start, double end);

    // Column of a time and time of a column over the bar's width.
    int timeX(double t) const;
    double xTime(int x) const;
    // The text of the drag information window ("" when none is shown).
    QString infoText() const;

    double limitFrom, limitTo;
    double segFrom, segTo;
    double snapRate = 0.04;
    int dragMode = 0; // 0 none, 1 start handle, 2 end handle, 3 whole segment
    double grabTime = 0;
    double pressFrom = 0, pressTo = 0;

signals:
    void TimeDragging(double t);
    void SegmentChanged(double start, double end);
    void SegmentChanging(double start, double end, unsigned int flags);
    void DoubleClickInSeg();

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    bool differs(double a, double b) const;
    QPointer<PopupInfo> info_;
};
