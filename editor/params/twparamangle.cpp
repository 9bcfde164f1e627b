/*
 * Implements a dial control for one angle, held in turns (1.0 is 360 degrees) and shown as a text
 * field, a round dial with a hand, and a curve editor that opens below. Whatever the source of an
 * edit, a bound control ends with the number in the data block and a dataChanged signal whose
 * phase tells a drag, a single step and a curve edit apart; an unbound one emits valueChanged from
 * the dial and the field's dialog. refresh is the way back: it reads the block at the current time
 * and updates field, dial and curves. Signals and dialogs can outlive the control, so several
 * methods hold a guarded pointer to it.
 */
#include "twparamangle.h"

#include <QDialog>
#include <QGridLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <algorithm>
#include <cmath>

#include "dform.h"
#include "polydia.h"
#include "twparams.h"
#include "twparamslider.h"
#include "twparamvector.h"
#include "xochoosefloat.h"
#include "xokeyfloat.h"

// Whole turns are split off and the sign moves between the parts, so the rest is printed without
// its own. With one digit, 1.25 gives "1x + 90.0°" and -1.25 gives "-1x - 90.0°", while -0.25 has
// no whole turn and stays "-90.0°".
QString TwAngleText(double turnsValue, int digits)
{
    const double deg = turnsValue * 360;
    const double turns = std::trunc(deg / 360);
    const double rest = deg - turns * 360;
    const QString part = QString::asprintf("%.*f", digits, turns != 0 ? std::fabs(rest) : deg) + QChar(0xB0);
    if (turns == 0) return part;
    // The clamp comes before the cast because converting a double outside int's range is
    // undefined.
    return QString::asprintf("%dx %s ", int(std::clamp(turns, -2147483648.0, 2147483647.0)), deg >= 0 ? "+" : "-") +
           part;
}

TwParamCtrl_Angle::TwParamCtrl_Angle(QWidget* parent, DForm* form, void* block, int n, int i)
    : TwParamCtrl(parent, form, block, n, i)
{
    setObjectName(QStringLiteral("TwParamCtrl_Angle"));
    centreX = radius + 5;
    centreY = radius + 1;
    valueField->setFixedHeight(valueField->minimumSizeHint().height());
    valueArea->setFixedHeight(2 * radius + 2);
    t_Keyfloat* kf = curve();
    poly = new Polydia(this);
    poly->MessageBarShowSet(0);
    poly->InternalVScaleShowSet(0);
    poly->InternalNameShowSet(0);
    poly->InternalHScaleShowSet(1);
    poly->setMinimumHeight(64);
    TwSetEraseColor(poly, TWPC_PARAMDLG_BACK.darker(115));
    grid->addWidget(poly, 1, 0, 1, 3);
    // The open control is exactly the editor's height taller: no spacing between the rows.
    grid->setVerticalSpacing(0);
    poly->ItemAdd(kf, pName(), QStringLiteral("RelTime"), QStringLiteral("Angle"), angleValueEditFunc, this, nullptr);
    poly->ItemSetColor(kf, QColor(128, 0, 0));
    if (df && field >= 0) df->paramDimensions(field, &dimBottom, &dimTop);
    poly->ItemSetDimensions(kf, 0, 1, dimBottom, dimTop);
    connect(poly, &Polydia::ItemsChanged, this, &TwParamCtrl_Angle::OnItemsEdit);
    connect(poly, &Polydia::EndOfEditing, this, &TwParamCtrl_Angle::OnEditComplete);
    connect(poly, &Polydia::TimeSignal, this, &TwParamCtrl::timeWasChanged);
    connect(poly, &Polydia::SelectionChanged, this, &TwParamCtrl_Angle::OnSelectionChanged);
    refresh();
    setSizes();
    setMinimumSize(minimumSizeHint());
    // Starts open only if there is a curve and its flag bit 1 is clear. This has to come after
    // poly exists, since setOpen returns at once without it.
    setOpen(kf && !(kf->flags & 1) ? 1 : 0);
    applyPolicy();
}

QSize TwParamCtrl_Angle::minimumSizeHint() const
{
    return {4 * charWidth, 2 * radius + 4 + (isOpen ? PARAM_POLY_VSIZE : 0)};
}

void TwParamCtrl_Angle::setSizes()
{
    // A sample with a seven-digit turn count fixes the field's width, so the layout doesn't shift
    // as the value changes.
    const QString widest =
        QString::asprintf("%dx %s ", 2777777, "+") + QString::asprintf("%.*f", digits, 280.0) + QChar(0xB0);
    textWidth = QFontMetrics(font()).horizontalAdvance(widest);
    if (valueField) valueField->setFixedWidth(textWidth + 8);
}

// Turns the pointer's offset from the centre into the value nearest to current that points that
// way, so dragging past the top goes on counting turns. From 1.9 (324 degrees) to a pointer
// straight right (90), e is 234, over half a turn, so the result is 1.9 + 126/360 = 2.25.
double TwParamCtrl_Angle::valueByPos(double current, int dx, int dy) const
{
    double a;
    if (dx == 0 && dy > 0)
        a = 3.1415926465;
    else if (dx == 0 && dy < 0)
        a = 0;
    else if (dy == 0 && dx > 0)
        a = 1.57079632325;
    else if (dy == 0)
        a = 4.71238896975;
    else
        a = std::atan2(double(dx), double(-dy));
    // Only the part within the turn counts, brought into 0 to 360 for negative values too: -0.25
    // gives -90, then 270.
    double h = current * 360 - std::trunc(current) * 360;
    if (h < 0) h += 360;
    double p = a * 360 / 6.283185293;
    if (p < 0) p += 360;
    if (h < p) {
        const double d = p - h;
        return d < 180 ? current + d / 360 : current + (d - 360) / 360;
    }
    const double e = h - p;
    return e < 180 ? current - e / 360 : current + (360 - e) / 360;
}

// The inverse of valueByPos, with whole turns dropped: 2.25 leaves 0.25, a hand pointing straight
// right at (centreX + radius, centreY).
QPoint TwParamCtrl_Angle::handEnd(double v) const
{
    const double f = v - std::trunc(v);
    const double b = f * 6.283185293;
    return {centreX + int(std::trunc(std::sin(b) * radius)), centreY - int(std::trunc(std::cos(b) * radius))};
}

void TwParamCtrl_Angle::refresh()
{
    if (bound()) {
        double v[3] = {0, 0, 0};
        const int ok = p_vectorGet(poly, df, data, field, item, time, v);
        // Compared with paintedValue, not value: pointerAt has already stored the new value when
        // it calls refresh, and comparing that would skip the update of field and dial.
        if (ok && v[0] == paintedValue) return;
        if (ok) value = v[0];
        df->paramDimensions(field, &dimBottom, &dimTop);
    }
    if (valueField) valueField->setText(TwAngleText(value, digits));
    if (valueArea) valueArea->update();
    // What the field and the next paint show.
    paintedValue = value;
    // During a curve edit the change came from poly itself, so it isn't told to update again.
    if (poly && !inCurveEdit) poly->UpdateCurves();
}

void TwParamCtrl_Angle::areaPaint(QPainter* p)
{
    centreX = radius + 5;
    centreY = radius + 1;
    p->setBrush(Qt::NoBrush);
    p->setPen(TWPC_PARAMCTRL_LINE);
    p->drawEllipse(centreX - radius, centreY - radius, 2 * radius, 2 * radius);
    p->drawLine(centreX, centreY - radius, centreX, centreY - radius / 2);
    p->setPen(TWPC_PARAMCTRL_ACTIVE);
    p->drawLine(QPoint(centreX, centreY), handEnd(value));
    // With no brush set, three nested outlines make up the hub.
    p->drawEllipse(centreX - 2, centreY - 2, 5, 5);
    p->drawEllipse(centreX - 1, centreY - 1, 3, 3);
    p->drawEllipse(centreX, centreY, 1, 1);
    paintedValue = value;
}

// Stores v and reports it under the caller's phase. dragChanged is what later lets the release ask
// for an undo point.
void TwParamCtrl_Angle::takeValue(double v, int phase)
{
    // The pointer where the hand already is gives back the angle up to rounding: no change.
    if (std::fabs(v - value) < 1e-12) return;
    value = v;
    dragChanged = true;
    if (!bound()) {
        emit valueChanged(v);
        return;
    }
    double values[3] = {v, 0, 0};
    p_vectorSet(poly, df, data, field, item, time, values);
    emit dataChanged(phase, df, data, field, item);
}

void TwParamCtrl_Angle::pointerAt(QMouseEvent* e, int phase)
{
    const QPoint pos = e->position().toPoint();
    double v = valueByPos(value, pos.x() - centreX, pos.y() - centreY);
    // The limit applies after the turn is chosen: with a range of 0 to 1, going from 0.9 to a
    // pointer at 36 degrees gives 1.1, held at 1.
    if (v < dimBottom) v = dimBottom;
    if (v > dimTop) v = dimTop;
    // takeValue emits signals, and a slot may delete this control.
    const QPointer<TwParamCtrl_Angle> self(this);
    takeValue(v, phase);
    if (self) refresh();
}

void TwParamCtrl_Angle::areaMousePressed(QMouseEvent* e)
{
    // Cleared before pointerAt, because the press already moves the hand and may set it again.
    dragChanged = false;
    pointerAt(e, TW_PC_DRAGSTART);
}

void TwParamCtrl_Angle::areaMouseMoved(QMouseEvent* e)
{
    if (e->buttons() & Qt::LeftButton) pointerAt(e, TW_PC_CHANGE);
}

void TwParamCtrl_Angle::areaMouseReleased(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) return;
    // A drag that changed nothing asks for no undo point.
    if (dragChanged) emit dataChanged(TW_PC_UNDO, df, data, field, item);
    dragChanged = false;
}

QString TwParamCtrl_Angle::dialogCaption() const
{
    return field < 0 ? QStringLiteral("Edit value") : QStringLiteral("Edit '") + pName() + QStringLiteral("' value");
}

void TwParamCtrl_Angle::valueMousePressed(QMouseEvent*)
{
    double degrees = value * 360;
    const double before = value;
    const QPointer<TwParamCtrl_Angle> self(this);
    // The dialog works in degrees, the control in turns. A guarded pointer makes the later delete
    // harmless if the dialog has already gone.
    QPointer<QDialog> dlg = ChooseAngle(this, dialogCaption(), &degrees, digits);
    TwPlaceValueDialog(dlg, this);
    const int ok = TwRunParamDialog(dlg);
    delete dlg.data();
    if (!self || !ok) return;
    value = degrees / 360;
    if (value != before) {
        if (!bound()) {
            emit valueChanged(value);
        } else {
            double values[3] = {value, 0, 0};
            p_vectorSet(poly, df, data, field, item, time, values);
            // A dialog edit is complete in itself, so one phase replaces the start, change and
            // undo of a drag.
            emit dataChanged(TW_PC_ONESTEP, df, data, field, item);
        }
    }
    if (self) refresh();
}

// The curve editor's callback, given this control in ItemAdd. It changes only v, in turns, and
// emits nothing; on cancel, or if the control died meanwhile, it returns 0 and leaves v alone.
int angleValueEditFunc(void* ctrl, double* v)
{
    auto* a = static_cast<TwParamCtrl_Angle*>(ctrl);
    if (!a || !v) return 0;
    double degrees = v[0] * 360;
    const QPointer<TwParamCtrl_Angle> self(a);
    QPointer<QDialog> dlg = ChooseAngle(a, a->dialogCaption(), &degrees, a->digits);
    TwPlaceValueDialog(dlg, a);
    const int ok = TwRunParamDialog(dlg);
    delete dlg.data();
    if (!self || !ok) return 0;
    v[0] = degrees / 360;
    return ok;
}

// ---- curve editor link: a change per move, one undo point at the end, as the slider ----

void TwParamCtrl_Angle::OnItemsEdit()
{
    // Stays set through the emit as well, so a slot that calls refresh directly doesn't update the
    // curves either.
    inCurveEdit = true;
    refresh();
    emit dataChanged(TW_PC_CHANGE, df, data, field, item);
    inCurveEdit = false;
}

void TwParamCtrl_Angle::OnEditComplete(QString)
{
    inCurveEdit = true;
    refresh();
    emit dataChanged(TW_PC_COMPLETE, df, data, field, item);
    inCurveEdit = false;
}

// Gives the value field a lighter background while the control is open, sliderAdjustsSelectedKey
// is on and at least one key is selected.
void TwParamCtrl_Angle::OnSelectionChanged()
{
    bool selected = false;
    if (TwParams::sliderAdjustsSelectedKey && isOpen)
        if (t_Keyfloat* kf = curve())
            for (t_Key* k = kf->first; k && !selected; k = k->next)
                selected = (k->flags & XoKeyComponentsSelected) != 0;
    if (valueField) {
        const QColor back = selected                     ? QColor(245, 245, 245)
                            : (fieldFlags & XodfFlatten) ? TWPC_PARAMCTRL_BACK
                                                         : TWPC_PARAMCTRL_VALUEBACK;
        TwSetEraseColor(valueField, back);
        valueField->setAutoFillBackground(false);
        valueField->update();
    }
    refresh();
}

void TwParamCtrl_Angle::setOpen(int open)
{
    if (!poly) return;
    poly->ItemShow(curve(), open);
    // Must precede setFixedHeight and OnSelectionChanged: minimumSizeHint adds the editor's height
    // by isOpen, and the field's colour depends on it too.
    isOpen = open != 0;
    poly->setVisible(isOpen);
    setFixedHeight(minimumSizeHint().height());
    baseSetOpen(open);
    OnSelectionChanged();
}

void TwParamCtrl_Angle::setTime(double t)
{
    if (t == time) return;
    time = t;
    refresh();
}

void TwParamCtrl_Angle::setTimebase(double tb)
{
    if (tb == timebase) return;
    timebase = tb;
    refresh();
    if (poly) poly->timebase = tb;
}

void TwParamCtrl_Angle::setTimeseg(double fr, double to)
{
    if (!poly) return;
    poly->SetVTimeSegment(fr, to);
    // The value limits are passed again because the call sets both axes together.
    if (t_Keyfloat* kf = curve()) poly->ItemSetDimensions(kf, fr, to, dimBottom, dimTop);
}

// Moves only the curve editor's time; the time at which refresh reads the value stays as it is.
void TwParamCtrl_Angle::setCurveTime(double t)
{
    if (poly) poly->SetTime(t);
}

void TwParamCtrl_Angle::replaceData(void* block)
{
    // Fetched before the base class switches blocks, as poly needs the old curve to find the item
    // to replace.
    t_Keyfloat* old = curve();
    TwParamCtrl::replaceData(block);
    if (poly) poly->ItemReplace(old, curve());
}
