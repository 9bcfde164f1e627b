// The curve area of the curve editor: draws every shown curve of its panel over the whole time
// segment and a value window, and turns the mouse into selections, key moves, new keys, time
// picks and menu commands. A gesture changes state and asks for a repaint; all drawing happens
// in paintEvent.
#pragma once

#include <QPointer>
#include <QWidget>

class PopupInfo;
class Polydia;
class PolydiaItem;
class QMenu;
class QPainter;
struct t_Key;

// The entries of the area's pop-up menu, for tests that read it without running it.
struct PolyMenuState {
    bool addKey = false; // "&Add Key" offered (exactly one item)
    bool del = false, edit = false, reset = false, shape = false;
};

class PolyCurves : public QWidget {
    Q_OBJECT
    Q_PROPERTY(double curTime MEMBER curTime)
    Q_PROPERTY(double valueLow MEMBER vlow)
    Q_PROPERTY(double valueHigh MEMBER vhigh)
    Q_PROPERTY(int dragMode MEMBER dragMode)
public:
    explicit PolyCurves(Polydia* panel);
    ~PolyCurves() override;

    void SetTime(double t);
    void SetCurrentCurve(PolydiaItem* item);
    void SetValueRange(double low, double high);
    PolydiaItem* FindKey(double t, double v, t_Key** key, int* component);
    PolydiaItem* FindCurve(int x, int y, int* component);
    PolydiaItem* FindCurveReverse(int x, int y, int* component);
    void AddKeyHere(int x, int y);
    void CurValShow(double time, double value);
    void DrawCurves(QPainter* p, int draw, int unused);
    void DrawCurve(PolydiaItem* item, QPainter* p, int draw);
    void TimeScaleDisplayIn(QPainter* p);

    // Coordinate mapping (segment fractions and normalised values).
    int x_by_t(double t) const;
    double t_by_x(int x) const;
    int y_by_v(double v) const;
    double v_by_y(int y) const;

    // The pop-up menu at (x, y) in the area, built and not run; the state of its entries.
    QMenu* buildMenu(int x, int y, PolyMenuState* state = nullptr);

    // Fields, in order.
    Polydia* panel;
    double tw0 = 0.0, tw1 = 1.0; // time window (segment fractions); always the whole segment
    double vlow = 0.0, vhigh = 1.0;
    double curTime = -1.0;
    int dragMode = 0; // 0 none, 1 moving keys, 2 rubber band
    int lastX = 0, lastY = 0;
    double pressT = 0.0, pressV = 0.0;
    double bandT = 0.0, bandV = 0.0;
    t_Key* hitKey = nullptr;
    int hitComponent = 0;
    bool hLock = false, vLock = false;
    int moved = 0;
    QPointer<PopupInfo> popup;

public slots:
    void ArgLock();
    void ValueLock();

signals:
    void EndOfEditing(QString s);
    void TimeSignal(double t);

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    PolydiaItem* findCurveFrom(int x, int y, int* component, bool reverse);
    void drawValueScale(QPainter* p, const QColor& c);
    void drawSegment(QPainter* p, int x0, int y0, int x1, int y1, int yTop, int yBottom, bool topOn, bool bottomOn);
    bool hitKeyInHead() const;
    void runMenu(int x, int y);
};
