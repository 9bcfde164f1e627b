// The track-name column at the left of a timeline window's track view: one header per track,
// aligned with the track's rows, with the track's name and an on/off switch. Clicks select
// tracks (Control toggles, Shift selects a range), the switch turns a track on and off, a double
// click renames it, and dragging the gap below a track changes its height.
#pragma once

#include <QFrame>
#include <QImage>
#include <QRect>
#include <QString>

class VmTimeline;
struct VmTrack;

class TwTimelineNames : public QFrame {
    Q_OBJECT
    // Read by the real-window tests through the editor's widget file.
    Q_PROPERTY(int vpos MEMBER vpos)
public:
    TwTimelineNames(QWidget* parent, VmTimeline* timeline);

    void SetTimeline(VmTimeline* tl);
    void SetVPos(int y);
    // The width the column wants: its longest name (or 32) and the switch box, at least
    // "Rotation" wide.
    int GetWidthHint() const;
    // The header area under a point: the switch box or the name area; (0, 0)-(-2, -2) outside.
    QRect Tip(const QPoint& p) const;
    // Paints every header from y (a null painter only measures); the y below the last track.
    int DisplayNames(QPainter* p, int y);
    // Draws or erases the resize line (exclusive-or drawing: a second call erases the first).
    void DisplayTrackBorder();
    // The backing image the column paints into and shows (tests read it).
    const QImage& backingImage() const { return backing_; }
    // The switch pictures, 16 × 16.
    static QImage switchImage(bool on);
    // Painted again with the preferences' colours and font.
    void LookUpdate() { update(); }

    // Fields, in order.
    VmTimeline* timeline = nullptr;
    int vpos = 0;
    int dragState = 0; // 0 idle, 1 resizing a track
    VmTrack* dragTrack = nullptr;
    int pressY = 0, dragY = 0;
    VmTrack* lastTrack = nullptr; // anchor of Shift clicks

signals:
    void AskTimelinePopupMenu();
    void EndOperationSignal();
    void ProjectChanged();

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;

private:
    enum Where { Nowhere, GapAbove, OnTrack, GapBelow };
    // Where a y lies: the track and the track's first row.
    Where hit(int y, VmTrack** track, int* top) const;
    void rename(VmTrack* track);
    QRect lineRect() const;
    bool backingReady();

    QImage backing_;
    bool lineShown_ = false;
    QRect shownLine_;
};
