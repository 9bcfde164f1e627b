/*
 * Keeps a 256-sample picture of the colour curve in step with the block and ties two editors to
 * it. A press on the strip runs the chooser, whose colours go through writeColor at the control's
 * time, live or once at the end. The curve editor's signals lead to a refresh and a report, with
 * the editing flag set so that the refresh does not redraw the editor from within its own signal.
 * Reports can run slots that delete the control, so the chooser's path guards itself with a
 * QPointer.
 */
#include "twparamcolor.h"

#include <QGridLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <algorithm>
#include <cmath>

#include "dform.h"
#include "polydia.h"
#include "twparamslider.h"
#include "twparamvector.h"
#include "xochoosecolor.h"
#include "xokeyfloat.h"

namespace {

// Truncates, then clamps: 0.5 gives 127.5 and so 127, 1.2 gives 306 and so 255, and a negative
// value gives 0.
int byte(double v) { return int(std::clamp(std::trunc(v * 255), 0.0, 255.0)); }

} // namespace

TwParamCtrl_Color::TwParamCtrl_Color(QWidget* parent, DForm* form, void* block, int n, int i)
    : TwParamCtrl(parent, form, block, n, i)
{
    setObjectName(QStringLiteral("TwParamCtrl_Color"));
    dropValueField();
    t_Keyfloat* kf = curve();
    polydia = new Polydia(this);
    polydia->MessageBarShowSet(0);
    polydia->InternalVScaleShowSet(0);
    polydia->InternalHScaleShowSet(1);
    polydia->InternalNameShowSet(0);
    polydia->setMinimumHeight(64);
    TwSetEraseColor(polydia, TWPC_PARAMDLG_BACK.darker(115));
    grid->addWidget(polydia, 1, 0, 1, 3);
    // The open control is exactly the editor's height taller: no spacing between the rows.
    grid->setVerticalSpacing(0);
    polydia->ItemAdd(kf, pName(), QStringLiteral("RelTime"), QStringLiteral("rgbcolor"), nullptr, nullptr, nullptr);
    polydia->ItemSetColor(kf, QColor(220, 0, 0), QColor(0, 230, 0), QColor(0, 0, 220));
    polydia->ItemSetDimensions(kf, 0, 1, 0, 255);
    connect(polydia, &Polydia::ItemsChanged, this, &TwParamCtrl_Color::OnItemsEdit);
    connect(polydia, &Polydia::EndOfEditing, this, &TwParamCtrl_Color::OnEditComplete);
    connect(polydia, &Polydia::TimeSignal, this, &TwParamCtrl::timeWasChanged);
    connect(polydia, &Polydia::SelectionChanged, this, &TwParamCtrl_Color::OnSelectionChanged);
    refresh();
    setMinimumSize(minimumSizeHint());
    setFixedHeight(minimumSizeHint().height());
    // Bit 0 of the curve's flags means closed, and a missing curve counts as closed too. open must
    // be set before the height is taken again, because minimumSizeHint adds PARAM_POLY_VSIZE for
    // an open control.
    open = kf && !(kf->flags & 1);
    polydia->ItemShow(kf, open ? 1 : 0);
    polydia->setVisible(open);
    setFixedHeight(minimumSizeHint().height());
    baseSetOpen(open ? 1 : 0);
    refresh();
    applyPolicy();
}

QSize TwParamCtrl_Color::minimumSizeHint() const
{
    return {3 * charWidth, lineHeight + 4 + (open ? PARAM_POLY_VSIZE : 0)};
}

void TwParamCtrl_Color::refresh()
{
    if (strip.isNull()) strip = QImage(256, 1, QImage::Format_ARGB32);
    for (int i = 0; i < 256; ++i) {
        double v[3] = {0, 0, 0};
        // Dividing by 255 puts the last pixel exactly at relative time 1.0. Without a form the
        // strip is black.
        if (df) df->dataVectorGet(data, field, item, i / 255.0, v);
        strip.setPixel(i, 0, qRgba(byte(v[0]), byte(v[1]), byte(v[2]), 255));
    }
    if (valueArea) valueArea->update();
    if (polydia && !editing) polydia->UpdateCurves();
}

void TwParamCtrl_Color::areaPaint(QPainter* p)
{
    const int w = valueArea->width(), h = valueArea->height();
    p->setRenderHint(QPainter::SmoothPixmapTransform, true);
    // The one-row image is stretched over the area, less a pixel on each side for the frame.
    p->drawImage(QRect(1, 1, std::max(0, w - 2), std::max(0, h - 2)), strip);
    p->setBrush(Qt::NoBrush);
    p->drawRect(0, 0, w - 1, h - 1);
}

void TwParamCtrl_Color::report(int phase) { emit dataChanged(phase, df, data, field, item); }

void TwParamCtrl_Color::writeColor(const double* rgb)
{
    double v[3] = {rgb[0], rgb[1], rgb[2]};
    p_vectorSet(polydia, df, data, field, item, time, v);
}

void TwParamCtrl_Color::areaMousePressed(QMouseEvent*)
{
    double start[3] = {0, 0, 0};
    if (!p_vectorGet(polydia, df, data, field, item, time, start)) return;
    // The chooser starts from components within 0..1: a curve value of 1.3 is offered as 1.0.
    for (double& c : start) c = std::clamp(c, 0.0, 1.0);
    liveChanged = false;
    bool onTheFly = true;
    double r = start[0], g = start[1], b = start[2];
    // The dialog runs an event loop in which this control may be deleted. The dialog, as its
    // child, would go with it; its QPointer is then null and the delete below does nothing.
    const QPointer<TwParamCtrl_Color> self(this);
    QPointer<XoChooseColorDlg> dlg = new XoChooseColorDlg(this, tr("Choose color"), &onTheFly, &r, &g, &b, nullptr);
    connect(dlg, &XoChooseColorDlg::colorChanged, this, &TwParamCtrl_Color::slotColorIsChanging);
    const int ok = TwRunParamDialog(dlg);
    delete dlg.data();
    if (!self) return;
    if (ok) {
        if (!liveChanged) {
            // No live change has been written, so the chosen colour is so far held only in the
            // locals the dialog was given.
            const double chosen[3] = {r, g, b};
            writeColor(chosen);
            report(TW_PC_ONESTEP);
        } else {
            // The live changes wrote the colour: the chooser's end is the edit's one undo point.
            report(TW_PC_COMPLETE);
        }
    } else if (liveChanged) {
        writeColor(start);
        report(TW_PC_CHANGE);
    } else {
        return;
    }
    if (self) refresh();
}

void TwParamCtrl_Color::slotColorIsChanging(double r, double g, double b, double)
{
    const double rgb[3] = {r, g, b};
    writeColor(rgb);
    // Set before the report, so areaMousePressed knows on return that the block was already
    // written and a cancel must put the start back.
    liveChanged = true;
    const QPointer<TwParamCtrl_Color> self(this);
    report(TW_PC_CHANGE);
    if (self) refresh();
}

void TwParamCtrl_Color::OnItemsEdit()
{
    editing = true;
    refresh();
    report(TW_PC_CHANGE);
    editing = false;
}

void TwParamCtrl_Color::OnEditComplete(QString)
{
    editing = true;
    refresh();
    report(TW_PC_COMPLETE);
    editing = false;
}

void TwParamCtrl_Color::OnSelectionChanged() { refresh(); }

void TwParamCtrl_Color::setTime(double t)
{
    // An unchanged time skips the 256 curve evaluations of a refresh.
    if (t == time) return;
    time = t;
    refresh();
}

void TwParamCtrl_Color::setTimebase(double tb)
{
    if (tb == timebase) return;
    timebase = tb;
    refresh();
    if (polydia) polydia->SetTimebase(tb);
}

void TwParamCtrl_Color::setTimeseg(double fr, double to)
{
    if (!polydia) return;
    polydia->SetVTimeSegment(fr, to);
    if (t_Keyfloat* kf = curve()) polydia->ItemSetDimensions(kf, fr, to, 0, 255);
}

void TwParamCtrl_Color::setCurveTime(double t)
{
    if (polydia) polydia->SetTime(t);
}

void TwParamCtrl_Color::setOpen(int o)
{
    if (!polydia) return;
    polydia->ItemShow(curve(), o);
    // The new state comes before the height, which is computed from it.
    open = o != 0;
    polydia->setVisible(open);
    setFixedHeight(minimumSizeHint().height());
    baseSetOpen(o);
    refresh();
}

void TwParamCtrl_Color::replaceData(void* block)
{
    // curve() looks the curve up through data, so the old one must be fetched before the base call
    // swaps the block; ItemReplace needs both.
    t_Keyfloat* old = polydia ? curve() : nullptr;
    TwParamCtrl::replaceData(block);
    if (polydia) polydia->ItemReplace(old, curve());
    refresh();
}
