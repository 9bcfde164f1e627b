// The time ruler along the top of a timeline: labels of the visible segment in the time style,
// the current-time cell and marker lines; clicks give times snapped to the frame grid.
#pragma once

#include <QFrame>
#include <QPoint>
#include <QRect>
#include <QString>
#include <vector>

#include "xotimetext.h"

class TwtlMarks;

// What the scale of one style draws, worked out without a painter.
struct XoScaleParams {
    int width = 0, height = 0;
    double segFrom = 0, segTo = 4;
    double timebase = 25, timeoffset = 0;
    int style = XO_TIME_FRAMES;
    int cw = 6;  // width of the digit 0
    int fh = 12; // line height of the font
};

struct XoScaleLine {
    int x1, y1, x2, y2;
};

struct XoScaleLabel {
    double time; // the time labelled, without the offset
    int x;       // its tick position
    QPoint at;   // start of the text's baseline
    QString text;
};

struct XoScaleLayout {
    std::vector<XoScaleLine> ticks;
    std::vector<XoScaleLabel> labels;
    bool outline = false; // the outline rectangle around the ruler
};

// The ticks and labels of the scale of params.style (none for a style other than 0, 1, 2).
XoScaleLayout XoTimeScaleLayout(const XoScaleParams& params);

class XoTimeScale : public QFrame {
    Q_OBJECT
    // The mapping and the cursor, for tests that read the widget from outside.
    Q_PROPERTY(double segFrom MEMBER segFrom)
    Q_PROPERTY(double segTo MEMBER segTo)
    Q_PROPERTY(double timesnap MEMBER timesnap)
    Q_PROPERTY(double curTime MEMBER curTime)
public:
    explicit XoTimeScale(QWidget* parent);
    ~XoTimeScale() override = default;

    void SetSegment(double from, double to);
    // Repaints only the old and the new current-time cell.
    void SetTime(double t);
    void SetTimeSettings(double timebase, double timesnap, double timeoffset);
    void SetTimestyle(XoTimeStyle s);

    void drawScale(QPainter* p, int draw);
    void drawSmpteScale(QPainter* p, int draw);
    void drawFrameScale(QPainter* p, int draw);
    void drawTimeScale(QPainter* p, int draw);

    // Tick position of a time, the cell position (rounded) and the snapped time of a pixel.
    int timeX(double t) const;
    int cellX(double t) const;
    double snappedTime(int x) const;
    // The current-time cell of a time.
    QRect timeCell(double t) const;
    XoScaleParams params() const;

    double segFrom = 0;
    double segTo = 4;
    XoTimeStyle timestyle = XO_TIME_FRAMES;
    double timebase = 25;
    double timeoffset = 0;
    double timesnap = 25;
    int dragging = 0;
    double curTime = 0;
    TwtlMarks* marks = nullptr; // not owned

signals:
    void TimeChanged(double t);
    void rightClick(double t);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    // A new font gives the ruler a new height: its line height plus 6.
    void changeEvent(QEvent* e) override;

private:
    void drawLayout(QPainter* p, const XoScaleLayout& l);
};
