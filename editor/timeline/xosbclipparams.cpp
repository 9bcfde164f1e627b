/*
 * Stacks a clip's curve views from top to bottom and passes them the current time and their value
 * limits. The rows vector is the shared state: the height sum, the resize layout, SetTime and
 * ParamsRedraw walk it and leave out rows without a view. ParamsAreChanged and ParamChangingDone
 * work in the other direction, towards the clip and its project.
 */
#include "xosbclipparams.h"

#include <QResizeEvent>

#include "dform.h"
#include "polydia.h"
#include "twclip.h"
#include "twclipdd.h"
#include "twparamdlg.h"
#include "twparams.h"
#include "twproject.h"
#include "twundohook.h"
#include "xoaccess.h"

namespace {
constexpr int kFloatA = 33; // the data form's FloatA type code
} // namespace

XosbClipParams::XosbClipParams(QWidget* parent, TwClip* c) : QFrame(parent), clip(c)
{
    setObjectName(QStringLiteral("XosbClipParams"));
    setAttribute(Qt::WA_DeleteOnClose);
}

XosbClipParams::~XosbClipParams()
{
    XoAccessLocker lock;
    // Another panel may be registered for the clip by now; the test leaves such a pointer alone
    // and clears only the one that would dangle.
    if (TwClipDD* d = TwClipDDOf(clip); d && d->paramsPanel == this) d->paramsPanel = nullptr;
}

int XosbClipParams::Height() const
{
    int h = 0;
    for (const Row& r : rows)
        if (r.view) h += r.view->height();
    return h;
}

void XosbClipParams::resizeEvent(QResizeEvent* e)
{
    QFrame::resizeEvent(e);
    int y = 0;
    for (Row& r : rows) {
        if (!r.view) continue;
        r.view->move(0, y);
        r.view->resize(width(), 48);
        // Uses the height the view really got, because its own size limits can override the 48
        // asked for.
        y += r.view->height();
    }
}

void XosbClipParams::SetTime(double t)
{
    for (Row& r : rows)
        if (r.view) r.view->SetTime(t);
}

void XosbClipParams::ParamShowHide() {}

void XosbClipParams::ParamsRedraw()
{
    DForm* df = clip ? clip->form() : nullptr;
    for (Row& r : rows) {
        if (df && clip->data) {
            // Stays -1 when paramType throws, so that row keeps its old limits but its curves are
            // still updated.
            int type = -1;
            try {
                type = df->paramType(r.field);
            } catch (const DFormError&) {
            }
            double bottom = 0, top = 0;
            if (type == kFloatA && r.view && r.curve &&
                df->dataFloatABottomTopGet(clip->data, r.field, r.item, &bottom, &top))
                r.view->ItemSetLimits(r.curve, bottom, top);
        }
        if (r.view) r.view->UpdateCurves();
    }
}

void XosbClipParams::ParamsAreChanged()
{
    if (clip) clip->beenChanged(TW_CLIP_PARAMS, -1, 0);
    if (TwParamDlg* fx = TwParamDlg::one(); fx && fx->panel()) fx->panel()->refresh();
}

void XosbClipParams::ParamChangingDone(QString s)
{
    if (!clip || !clip->track()) return;
    XoHoldProject(clip->project(),
                  QStringLiteral("'") + s + QStringLiteral("'") + tr(" of ") + TwClipEx(clip).title() + tr(" changed"));
}

void XosbClipParams::TimeSlotInternal(double t) { emit TimeSignal(t); }
