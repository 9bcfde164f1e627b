/*
 * Edits one number by dragging a pin, typing in a dialog or, for a key-framed field, changing its
 * curve. A bound control keeps the truth in the field: takeValue and the dialog write there
 * through p_vectorSet, and refresh reads the value at the current time back into the member. An
 * unbound one has no curve editor and holds the value itself. Track geometry comes from the label
 * widths, so setSizes has to run after a range change and before the pin is placed.
 */
#include "twparamslider.h"

#include <QApplication>
#include <QDialog>
#include <QGridLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <algorithm>
#include <cmath>

#include "dform.h"
#include "polydia.h"
#include "twparams.h"
#include "twparamvector.h"
#include "xochoosefloat.h"
#include "xokeyfloat.h"

int PARAM_POLY_VSIZE = 64;

// Values beyond the int range are held at its ends before the cast, which would otherwise be
// undefined. With digits 0, -2.7 gives -2; with digits 1 it gives -2.7.
QString TwSliderText(double v, int digits)
{
    if (digits <= 0) return QString::asprintf("%d", int(std::clamp(std::trunc(v), -2147483648.0, 2147483647.0)));
    return QString::asprintf("%.*f", digits, v);
}

// The height is read after adjustSize because the side depends on it. On a desktop 1080 high, a
// dialog 200 high below a field ending at 500 fits (781) and goes to 532. Below one ending at 900
// it does not (1181), so with a field 20 high it goes to 616.
void TwPlaceValueDialog(QDialog* d, TwParamCtrl* c)
{
    if (!d || !c) return;
    d->activateWindow();
    QWidget* vf = c->valueField ? static_cast<QWidget*>(c->valueField) : c;
    const QPoint g = vf->mapToGlobal(QPoint(0, vf->height()));
    d->adjustSize();
    const QScreen* screen = c->screen() ? c->screen() : QGuiApplication::primaryScreen();
    const int desk = screen ? screen->geometry().height() : 100000;
    const int y = g.y() + d->height() + 81 <= desk ? g.y() + 32 : g.y() - vf->height() - d->height() - 64;
    const int x = c->mapToGlobal(QPoint(c->x(), 0)).x() + 32;
    d->move(x, y);
}

// ------------------------------------------------------------------ construction

TwParamCtrl_Slider::TwParamCtrl_Slider(QWidget* parent, DForm* form, void* block, int n, int i)
    : TwParamCtrl(parent, form, block, n, i)
{
    setObjectName(QStringLiteral("TwParamCtrl_Slider"));
    caption = tr("Edit '") + pName() + tr("' value");
    valueName = pName();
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
    poly->ItemAdd(kf, pName(), QStringLiteral("RelTime"), QStringLiteral("AsIs"), sliderValueEditFunc, this, nullptr);
    poly->ItemSetColor(kf, QColor(128, 0, 0));
    readLimits();
    poly->ItemSetDimensions(kf, 0, 1, dimBottom, dimTop);
    poly->ItemSetLimits(kf, rangeBottom, rangeTop);
    connect(poly, &Polydia::ItemsChanged, this, &TwParamCtrl_Slider::OnItemsEdit);
    connect(poly, &Polydia::EndOfEditing, this, &TwParamCtrl_Slider::OnEditComplete);
    connect(poly, &Polydia::TimeSignal, this, &TwParamCtrl::timeWasChanged);
    connect(poly, &Polydia::SelectionChanged, this, &TwParamCtrl_Slider::OnSelectionChanged);
    if (field >= 0) readLimits();
    refresh();
    setSizes();
    setMinimumSize(minimumSizeHint());
    setFixedHeight(minimumSizeHint().height());
    // The control starts open when the curve's lowest flag bit is clear, and closed when there is
    // no curve.
    setOpen(kf && !(kf->flags & 1) ? 1 : 0);
    applyPolicy();
}

// With no form and field -1, bound() is false and poly stays null, so methods shared with the
// field form must test both.
TwParamCtrl_Slider::TwParamCtrl_Slider(QWidget* parent, double v, double bottom, double top, int d, double s,
                                       QString cap, QString name)
    : TwParamCtrl(parent, nullptr, nullptr, -1, -1)
{
    setObjectName(QStringLiteral("TwParamCtrl_Slider"));
    openable = 0;
    value = v;
    drawnValue = v + 0.0001;
    dimBottom = rangeBottom = bottom;
    dimTop = rangeTop = top;
    digits = d;
    step = s;
    caption = cap;
    valueName = name;
    delete nameLabel;
    nameLabel = nullptr;
    refresh();
    setSizes();
    setMinimumSize(minimumSizeHint());
    setFixedHeight(minimumSizeHint().height());
    applyPolicy();
}

void TwParamCtrl_Slider::readLimits()
{
    if (!df || field < 0) return;
    topLimited = df->paramIsTopLimited(field);
    bottomLimited = df->paramIsBottomLimited(field);
    df->paramDimensions(field, &dimBottom, &dimTop);
    double b = 0, t = 1;
    // A field that yields no range of its own keeps the current one, which starts as 0 to 1.
    if (df->dataFloatABottomTopGet(data, field, item, &b, &t)) {
        rangeBottom = b;
        rangeTop = t;
    }
}

QSize TwParamCtrl_Slider::minimumSizeHint() const
{
    return {3 * charWidth, lineHeight + 4 + (isOpen ? PARAM_POLY_VSIZE : 0)};
}

// The widths follow the text of the range ends, so this must run again whenever the range or
// digits change.
void TwParamCtrl_Slider::setSizes()
{
    const QFontMetrics fm(font());
    leftWidth = fm.horizontalAdvance(TwSliderText(rangeBottom, digits));
    rightWidth = fm.horizontalAdvance(TwSliderText(rangeTop, digits));
    labelWidth = std::max(leftWidth, rightWidth);
    if (valueField) valueField->setFixedWidth(labelWidth + 8);
}

// ------------------------------------------------------------------ geometry

int TwParamCtrl_Slider::trackLength() const
{
    const int w = valueArea ? valueArea->width() : 0;
    // The 24 pixels are 16 before the track and 8 after it. In an area 200 wide with labels of 30,
    // the track starts at 46, is 116 long and ends at 162, 4 pixels short of the right label.
    return w - leftWidth - rightWidth - 24;
}

// With L 101 and a range of 0 to 1, 0.5 lands at S + 50. At a limited end the pin is 2 wide and
// sits beside the end stroke: value 1 gives 100, 102 reaches L, so it covers S + 99 and S + 100.
// The clamp keeps the cast to int defined; it does not hold the pin inside the track.
QRect TwParamCtrl_Slider::pinRect(double v) const
{
    const int S = trackStart(), L = trackLength();
    const int y = (valueArea ? valueArea->height() : 0) / 2;
    // A range of no width puts the pin at the track start.
    double p = rangeTop != rangeBottom ? (L - 1) * (v - rangeBottom) / (rangeTop - rangeBottom) : 0.0;
    const int pi = int(std::clamp(std::trunc(p), -1e6, 1e6));
    if (pi == 0 && bottomLimited) return {S + 1, y - 2, 2, 5};
    if (pi + 2 >= L && topLimited) return {S + L - 2, y - 2, 2, 5};
    return {S + pi, y - 2, 3, 5};
}

// Beside the track, a plain press moves one step, while a drag or the right button jumps to the
// end. On it, the left button maps the position: with L 100 and a range of 0 to 1, S + 50 gives
// 0.5 and S + 99 gives 0.99, so the exact top needs a position past the track. A track of no
// length never reaches the division.
double TwParamCtrl_Slider::valueByPos(int x, bool toEnd) const
{
    const int S = trackStart(), L = trackLength();
    const bool right = valueArea && valueArea->rightButton == 1;
    const bool left = valueArea && valueArea->leftButton == 1;
    const double st = step > 0 ? step : 1.0;
    if (x < S) return (right || toEnd) ? rangeBottom : std::max(value - st, rangeBottom);
    if (x < S + L) return left ? rangeBottom + (rangeTop - rangeBottom) * (x - S) / L : value;
    return (right || toEnd) ? rangeTop : std::min(value + st, rangeTop);
}

// ------------------------------------------------------------------ values

void TwParamCtrl_Slider::setValue(double v)
{
    if (v == value) return;
    value = v;
    refresh();
}

// A bound control takes its value from the field, and an unchanged one ends here without a redraw.
// When the read fails, the old value stays and is drawn again.
void TwParamCtrl_Slider::refresh()
{
    if (bound()) {
        double v[3] = {0, 0, 0};
        const int ok = p_vectorGet(poly, df, data, field, item, time, v);
        if (ok && v[0] == value) return;
        if (ok) value = v[0];
    }
    if (valueField) valueField->setText(TwSliderText(value, digits));
    redrawPin();
    if (poly && !inCurveEdit) poly->UpdateCurves();
}

void TwParamCtrl_Slider::redrawPin()
{
    if (!valueArea) return;
    valueArea->update(pinRect(drawnValue).adjusted(-1, -1, 1, 1));
    valueArea->update(pinRect(value).adjusted(-1, -1, 1, 1));
    drawnValue = value;
}

// For a field, value is not set here: it stays old while dataChanged runs, until the caller's
// refresh reads the field. The plain form sets it at once, before its signal.
void TwParamCtrl_Slider::takeValue(double v, int phase)
{
    if (v == value) return;
    dragChanged = true;
    if (!bound()) {
        value = v;
        emit valueChanged(v);
        return;
    }
    double values[3] = {v, 0, 0};
    p_vectorSet(poly, df, data, field, item, time, values);
    emit dataChanged(phase, df, data, field, item);
}

void TwParamCtrl_Slider::areaMousePressed(QMouseEvent* e)
{
    // A slot on the signals may delete this control, so self is tested before refresh.
    const QPointer<TwParamCtrl_Slider> self(this);
    dragChanged = false;
    takeValue(valueByPos(int(e->position().x()), false), TW_PC_DRAGSTART);
    if (self) refresh();
}

void TwParamCtrl_Slider::areaMouseMoved(QMouseEvent* e)
{
    if (!(e->buttons() & Qt::LeftButton)) return;
    const QPointer<TwParamCtrl_Slider> self(this);
    takeValue(valueByPos(int(e->position().x()), true), TW_PC_CHANGE);
    if (self) refresh();
}

void TwParamCtrl_Slider::areaMouseReleased(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) return;
    const QPointer<TwParamCtrl_Slider> self(this);
    // A drag that changed nothing asks for no undo point.
    if (dragChanged || !bound()) emit dataChanged(TW_PC_UNDO, df, data, field, item);
    dragChanged = false;
    if (self) emit edititngFinished();
}

void TwParamCtrl_Slider::areaDrawPin(QPainter* p, double v, bool active)
{
    const QRect r = pinRect(v);
    if (active) {
        p->fillRect(r, isEnabled() ? TWPC_PARAMCTRL_ACTIVE : QColor(96, 96, 96));
        drawnValue = v;
        return;
    }
    // Erasing the pin also wipes the piece of track under it, so the line is drawn again.
    p->fillRect(r, TwEraseColor(valueArea));
    const int y = areaHeight / 2;
    p->setPen(isEnabled() ? TWPC_PARAMCTRL_VALUETEXT : QColor(96, 96, 96));
    p->drawLine(trackStart(), y, trackStart() + trackLength(), y);
}

void TwParamCtrl_Slider::areaPaint(QPainter* p)
{
    p->setPen(isEnabled() ? TWPC_PARAMCTRL_VALUETEXT : QColor(96, 96, 96));
    areaWidth = valueArea->width();
    areaHeight = valueArea->height();
    const int S = trackStart(), L = trackLength(), y = areaHeight / 2;
    p->setFont(font());
    p->drawText(QRect(12, 0, leftWidth, areaHeight), Qt::AlignCenter, TwSliderText(rangeBottom, digits));
    p->drawText(QRect(areaWidth - rightWidth - 4, 0, rightWidth, areaHeight), Qt::AlignCenter,
                TwSliderText(rangeTop, digits));
    if (bottomLimited) p->drawLine(S, y - 4, S, y + 4);
    p->drawLine(S, y, S + L, y);
    if (topLimited) p->drawLine(S + L, y - 4, S + L, y + 4);
    if (valueField) valueField->setText(TwSliderText(value, digits));
    areaDrawPin(p, value, true);
}

// ------------------------------------------------------------------ number dialog

void TwParamCtrl_Slider::storeRange()
{
    if (bound()) {
        TwParamWrite lock;
        // The write lock covers just the store; the editor and labels are updated after its
        // release.
        df->dataFloatABottomTopSet(data, field, item, rangeBottom, rangeTop);
    }
    if (poly) {
        poly->ItemSetLimits(curve(), rangeBottom, rangeTop);
        poly->UpdateCurves();
    }
    setSizes();
}

void TwParamCtrl_Slider::valueMousePressed(QMouseEvent*)
{
    const double oldBottom = rangeBottom, oldTop = rangeTop;
    // A limited end, or either end of the plain form, is passed as null. A free end is passed as
    // the member itself, so the dialog can change it in place and the old values are compared
    // afterwards. The value goes in as a copy.
    double* bp = bound() && !bottomLimited ? &rangeBottom : nullptr;
    double* tp = bound() && !topLimited ? &rangeTop : nullptr;
    double copy = value;
    const QPointer<TwParamCtrl_Slider> self(this);
    QPointer<QDialog> dlg = valueName.isEmpty()
                                ? ChooseFloat(this, caption, &copy, &dimBottom, &dimTop, digits, bp, tp)
                                : ChooseFloat(this, caption, valueName, &copy, &dimBottom, &dimTop, digits, bp, tp);
    TwPlaceValueDialog(dlg, this);
    const int ok = TwRunParamDialog(dlg);
    // The dialog ran its own event loop, in which it or this control may have been destroyed;
    // deleting a cleared pointer does nothing.
    delete dlg.data();
    if (!self || !ok) return;
    if (copy != value) {
        if (!bound()) {
            value = copy;
            emit valueChanged(value);
        } else {
            double values[3] = {copy, 0, 0};
            p_vectorSet(poly, df, data, field, item, time, values);
            emit dataChanged(TW_PC_ONESTEP, df, data, field, item);
        }
        if (!self) return;
    }
    if (rangeBottom != oldBottom || rangeTop != oldTop) storeRange();
    if (bound()) readLimits();
    refresh();
    update();
    if (valueArea) valueArea->update();
}

// The curve stores values as fractions of the dimension, while the dialog shows real ones. With a
// dimension of -10 to 10, a stored 0.75 is shown as 5, and an entry of 0 is stored as 0.5. After a
// cancel v is untouched and the result is 0.
int sliderValueEditFunc(void* ctrl, double* v)
{
    auto* s = static_cast<TwParamCtrl_Slider*>(ctrl);
    if (!s || !v) return 0;
    const double oldBottom = s->rangeBottom, oldTop = s->rangeTop;
    // A dimension of no width counts as one unit.
    const double dim = s->dimTop != s->dimBottom ? s->dimTop - s->dimBottom : 1.0;
    double working = s->dimBottom + dim * v[0];
    double* bp = s->bound() && !s->bottomLimited ? &s->rangeBottom : nullptr;
    double* tp = s->bound() && !s->topLimited ? &s->rangeTop : nullptr;
    const QPointer<TwParamCtrl_Slider> self(s);
    QPointer<QDialog> dlg = ChooseFloat(s, s->caption, &working, &s->dimBottom, &s->dimTop, s->digits, bp, tp);
    TwPlaceValueDialog(dlg, s);
    const int ok = TwRunParamDialog(dlg);
    delete dlg.data();
    if (!self || !ok) return 0;
    v[0] = (working - s->dimBottom) / dim;
    if (s->rangeBottom != oldBottom || s->rangeTop != oldTop) {
        s->storeRange();
        if (s->valueArea) s->valueArea->update();
    }
    return ok;
}

// ------------------------------------------------------------------ curve editor link

void TwParamCtrl_Slider::OnItemsEdit()
{
    // The flag keeps refresh from calling UpdateCurves on the editor whose signal is being
    // handled.
    inCurveEdit = true;
    refresh();
    emit dataChanged(TW_PC_CHANGE, df, data, field, item);
    inCurveEdit = false;
}

void TwParamCtrl_Slider::OnEditComplete(QString)
{
    inCurveEdit = true;
    refresh();
    emit dataChanged(TW_PC_COMPLETE, df, data, field, item);
    inCurveEdit = false;
}

void TwParamCtrl_Slider::OnSelectionChanged()
{
    bool selected = false;
    // The value field is highlighted just while edits go to a selected key, which needs both the
    // global switch and an open curve.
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

void TwParamCtrl_Slider::setOpen(int open)
{
    if (!poly) return;
    poly->ItemShow(curve(), open);
    // Must be set before the height is taken, since minimumSizeHint adds the editor's height by
    // this flag.
    isOpen = open != 0;
    poly->setVisible(isOpen);
    setFixedHeight(minimumSizeHint().height());
    baseSetOpen(open);
    OnSelectionChanged();
}

void TwParamCtrl_Slider::setTime(double t)
{
    // The same field can hold another value at the new time, so it is read again.
    if (t == time) return;
    time = t;
    refresh();
}

void TwParamCtrl_Slider::setTimebase(double tb)
{
    if (tb == timebase) return;
    timebase = tb;
    refresh();
    if (poly) poly->timebase = tb;
}

void TwParamCtrl_Slider::setTimeseg(double fr, double to)
{
    if (!poly) return;
    poly->SetVTimeSegment(fr, to);
    if (t_Keyfloat* kf = curve()) poly->ItemSetDimensions(kf, fr, to, dimBottom, dimTop);
}

void TwParamCtrl_Slider::setCurveTime(double t)
{
    if (poly) poly->SetTime(t);
}

void TwParamCtrl_Slider::replaceData(void* block)
{
    // The editor knows its item by the curve's address, so the old curve is fetched before the
    // base class switches the block.
    t_Keyfloat* old = curve();
    TwParamCtrl::replaceData(block);
    if (poly) poly->ItemReplace(old, curve());
    refresh();
}
