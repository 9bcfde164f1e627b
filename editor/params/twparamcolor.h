// The colour control: a key-framed RGB colour (type 32, three values 0..1 a key) shown as a strip
// of the whole curve (relative time 0 at the left, 1 at the right). A press on the strip opens the
// colour chooser for the colour at the control's time; while open, a curve editor shows the red,
// green and blue curves.
//
// Reports: 1 while the curve editor or the chooser's live changes edit the colour, 5 when a
// curve edit or a live-changed chooser ends with OK, 7 for a colour chosen without live changes.
// A chooser cancelled after live changes puts the starting colour back and reports 1: the
// colour is as it was, so no undo step is recorded.
#pragma once

#include <QImage>

#include "twparamctrl.h"

class Polydia;

class TwParamCtrl_Color : public TwParamCtrl {
    Q_OBJECT
    Q_PROPERTY(bool isOpen MEMBER open)
public:
    TwParamCtrl_Color(QWidget* parent, DForm* form, void* data, int field, int item);
    ~TwParamCtrl_Color() override = default;

    void refresh() override;
    void setOpen(int open) override;
    int widthIsFixed() const override { return 0; }
    void replaceData(void* data) override;
    void areaMousePressed(QMouseEvent* e) override;
    void areaPaint(QPainter* p) override;
    void setCurveTime(double t) override;
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override { return minimumSizeHint(); }
    QSizePolicy policyHint() const override { return {QSizePolicy::Preferred, QSizePolicy::Fixed}; }

    // Fields, in order.
    Polydia* polydia = nullptr;
    QImage strip; // 256 x 1, made at the first refresh
    bool open = false;
    bool editing = false;
    bool liveChanged = false;

public slots:
    void setTime(double t) override;
    void setTimebase(double tb) override;
    void setTimeseg(double fr, double to) override;

private slots:
    void OnItemsEdit();
    void OnEditComplete(QString s);
    void slotColorIsChanging(double r, double g, double b, double a);
    void OnSelectionChanged();

private:
    void report(int phase);
    void writeColor(const double* rgb);
};
