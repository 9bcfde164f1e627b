// The value scale at the left of the curve editor: the visible value window of the current item
// as numbers, an RGB column, a hue column or degrees. Dragging scrolls (vertically) or zooms
// (horizontally) the window; a double click asks the panel to fit it to all keys.
#pragma once

#include <QWidget>
#include <vector>

class Polydia;

// The steps of a number ladder: ticks and labels of a value window H pixels high (H = the
// range's height), worked out without a painter. A window under 9 pixels takes one step over
// the whole range.
struct PolyScaleSteps {
    double factor = 1; // 100 when the span is under 1.00001 (steps count hundredths)
    double tick = 0;   // in units of value × factor; 0: nothing is drawn
    double label = 0;
    bool decimals = false; // "%1.2f" labels (span under 10), else "%d"
};
PolyScaleSteps PolyNumberSteps(double low, double high, int H, int lineHeight);
// Degrees: the tick and label steps in degrees (0 when nothing is drawn).
PolyScaleSteps PolyAngleSteps(double low, double high, int H, int lineHeight);
// The text of a number label (label in units of value × factor).
QString PolyNumberLabel(double label, const PolyScaleSteps& s);

// What the number and degree displays draw: tick rectangles ending at the right edge and label
// texts, each at the pixel row of its value (a label's baseline lies half an ascent below it).
struct PolyScaleTick {
    int y, width, height;
};
struct PolyScaleText {
    int y;
    QString text;
};
struct PolyScaleMarks {
    std::vector<PolyScaleTick> ticks;
    std::vector<PolyScaleText> labels;
    bool drawn = false; // the window is not empty
};
// The row of value v in the window low .. high with the base line B and the range H pixels high.
int PolyScaleY(double low, double high, int B, int H, double v);
PolyScaleMarks PolyNumberMarks(double low, double high, int B, int H, int lineHeight);
PolyScaleMarks PolyAngleMarks(double low, double high, int B, int H, int lineHeight);

class PolyVScale : public QWidget {
    Q_OBJECT
    Q_PROPERTY(double low MEMBER low)
    Q_PROPERTY(double high MEMBER high)
    Q_PROPERTY(unsigned kind MEMBER kind)
public:
    explicit PolyVScale(Polydia* panel);
    ~PolyVScale() override = default;

    void Set(unsigned kind, double low, double high);
    int yOf(double v) const;

    // Fields, in order.
    Polydia* panel;
    unsigned kind = 0;
    double high = 1.0;
    double low = 0.0;
    int topMargin = 2;
    int bottomMargin = -2;
    int dragging = 0;
    int lastX = 0, lastY = 0;

signals:
    void SegmentChange(double low, double high);
    void dblclick(double v);

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;

private:
    void displayAsIs(QPainter* p);
    void displayAngle(QPainter* p);
    void displayRGB(QPainter* p);
    void displayHue(QPainter* p);
};
