// The strip above a timeline's tracks showing its markers as labelled tabs. It edits only the
// selection and the names; moves, undo points and menus go to its owner through signals.
#pragma once

#include <QFrame>
#include <QRect>
#include <QString>

#include "xotimetext.h"

class TwtlMarks;
class TwtlMark;
class TwtlMarksWindow;

// The strip's dynamic tool tip: the names and times of the markers under the pointer.
class TwtlMarksDynamicTip {
public:
    explicit TwtlMarksDynamicTip(QWidget* parent) : m_parent(parent) {}
    // Shows the tip for p (strip coordinates) unless it is empty.
    void maybeTip(const QPoint& p);

private:
    QWidget* m_parent;
};

class TwtlMarksWindow : public QFrame {
    Q_OBJECT
public:
    TwtlMarksWindow(QWidget* parent, double from, double to, TwtlMarks* marks);
    ~TwtlMarksWindow() override;

    void SetTimesnap(double s) { timesnap = s; }
    void SetMarks(TwtlMarks* m);
    // Keeps the pointer over the same time while a drag runs, and paints at once.
    void SetLimits(double from, double to);
    // The first marker (time order) whose label contains x, or null.
    TwtlMark* find(int x) const;
    // The tip text at p and, in r, the area where it holds.
    QString Tip(const QPoint& p, QRect& r) const;
    void drawAll(QPainter* p);

    int timeX(double t) const;
    double xTime(int x) const;
    double snappedTime(int x) const;
    // Width of a marker's label in the strip's font.
    int labelWidth(const TwtlMark* m) const;

    double limitFrom;
    double limitTo;
    double timesnap = 0.04;
    double timebase = 25;
    XoTimeStyle timestyle = XO_TIME_SECONDS;
    int dragMode = 0; // 0 idle, 1 markers, 2 current time
    double dragTime = 0;
    double pressTime = 0;
    double dragMinTime = 0;
    TwtlMarksDynamicTip* tip = nullptr;
    TwtlMarks* marks; // not owned

signals:
    void TimeDragging(double t);
    void TimeChanged(double t);
    void MarkDragging(double t);
    void MarksMoving(double f, double t, double pps);
    void MarksMovingDone();
    void MarkRenamed(QString s);
    void rightClick(double t);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    bool event(QEvent* e) override;

private:
    void deselectAll();
};
