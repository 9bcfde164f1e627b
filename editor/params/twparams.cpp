/*
 * Keeps a scrolling column of parameter blocks in step with the clips they edit. addClip builds a
 * block, shows it to the effect's dialog callback, connects its signals and links it into the
 * child list that the lookups, rebindClips and clear walk. Edits travel upward: a block reports to
 * the panel's slots, which pass them on with their clip or ask for a new rendering. Blocks leave
 * through removeCtrl, which first reports their open parameters as closed.
 */
#include "twparams.h"

#include <QGridLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "dform.h"
#include "effect.h"
#include "kernelcall.h"
#include "twclip.h"
#include "twdragplace.h"
#include "twparamdatablock.h"
#include "twparamref.h"
#include "xopaths.h"
#include "xoprompter.h"

int TwParams::CT_TWPARAMS = -1;
bool TwParams::sliderAdjustsSelectedKey = false;

namespace {
std::vector<TwParams*>& livePanels()
{
    static std::vector<TwParams*> v;
    return v;
}
} // namespace

const std::vector<TwParams*>& TwParams::panels() { return livePanels(); }

// A failed allocation leaves the number negative, so the next call tries again; a caller must test
// for that before using it as an index.
int TwParams::callType()
{
    if (CT_TWPARAMS < 0) CT_TWPARAMS = VaVavureComBlock::allocatePointer();
    return CT_TWPARAMS;
}

TwParams::TwParams(QWidget* parent) : TwParamCtrl(parent)
{
    setObjectName(QStringLiteral("TwParams"));
    callType();
    type = TW_PC_PANEL;
    grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    scrollView = new QScrollArea(this);
    scrollView->setObjectName(QStringLiteral("TwParamsScroll"));
    scrollView->setWidgetResizable(true);
    scrollView->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    grid->addWidget(scrollView, 0, 0);
    contents = new QWidget(scrollView->viewport());
    contents->setObjectName(QStringLiteral("TwParamsContents"));
    contentsLayout = new QVBoxLayout(contents);
    contentsLayout->setContentsMargins(0, 0, 0, 0);
    contentsLayout->setSpacing(2);
    scrollView->setWidget(contents);
    newSpacer();
    setFrameStyle(QFrame::NoFrame | QFrame::Plain);
    scrollView->setFrameStyle(QFrame::Panel | QFrame::Raised);
    setFocusPolicy(Qt::StrongFocus);
    setFocusProxy(contents);
    TwSetEraseColor(scrollView, TWPC_PARAMDLG_BACK);
    TwSetEraseColor(scrollView->viewport(), TWPC_PARAMDLG_BACK);
    TwSetEraseColor(contents, TWPC_PARAMCTRL_BACK);
    livePanels().push_back(this);
}

// The panel leaves the live list before its blocks go, so a slot that runs on their closing
// signals no longer finds it in panels().
TwParams::~TwParams()
{
    std::erase(livePanels(), this);
    clear();
}

void TwParams::newSpacer()
{
    spacer = new TwParamSpacer(contents, this);
    spacer->setFocusPolicy(Qt::StrongFocus);
    contentsLayout->addWidget(spacer);
}

// The spacer has to stay last in the layout, so it is destroyed and made anew below the added
// block.
void TwParams::appendBlock(TwParamCtrl* block)
{
    delete spacer;
    spacer = nullptr;
    contentsLayout->addWidget(block, 0);
    newSpacer();
    appendChild(block);
}

TwParamCtrl_ClipDataBlock* TwParams::blockOf(const TwClip* clip) const
{
    for (TwParamCtrl* c = firstChild; c; c = c->nextSibling)
        if (c->type == TW_PC_DATABLOCK)
            if (auto* b = qobject_cast<TwParamCtrl_ClipDataBlock*>(c); b && b->clip == clip) return b;
    return nullptr;
}

// Returns null for a null clip and, after a warning, for an effect without code. A clip that
// already has a block gets no second one: that block is opened and selected, even when open is
// false.
TwParamCtrl_ClipDataBlock* TwParams::addClip(TwClip* clip, bool open)
{
    if (!clip) return nullptr;
    if (!clip->effect || !clip->effect->hasCode) {
        XoPrompt q;
        q.kind = XO_PROMPT_WARNING;
        q.parent = this;
        q.caption = pathHostName();
        q.text = tr("No code loaded for this effect.\nPlease ensure appropriate plug-in exists.");
        XoAsk(q);
        return nullptr;
    }
    if (TwParamCtrl_ClipDataBlock* b = blockOf(clip)) {
        b->setOpen(1);
        b->setSelected(true);
        return b;
    }
    auto* b = new TwParamCtrl_ClipDataBlock(contents, clip);
    b->timestyle = XO_TIME_SMPTE;
    b->timebase = 25.0;
    b->shownStart = b->shownEnd = -1.0;
    for (TwParamCtrl* c = b->firstChild; c; c = c->nextSibling)
        if (c->type == DF_INPUT) c->setVisible(clip->paramInputIsManual(c->field, c->item) != 0);
    b->makeTitle();
    connect(b->icon, &TwDragPlace::drag, b, &TwParamCtrl_ClipDataBlock::iconDrag);
    b->icon->setFrameStyle(QFrame::Box | QFrame::Plain);
    // The callback finds its block through the pointer slot, so the block is stored there before
    // the call. The panel's connections follow later, so data changes the block reports during the
    // callback do not reach the panel.
    if (clip->effect->OnDialogOpen) {
        const int ct = callType();
        VaVavureCall call(ct, clip);
        // A block is never stored under slot -1.
        if (ct >= 0) call.kcb()->pointers[ct] = b;
        reinterpret_cast<int (*)(t_XoHostInfo*)>(clip->effect->OnDialogOpen)(call.hi());
    }
    connect(b, &TwParamCtrl::dataChanged, this, &TwParams::dataWasChanged);
    connect(b, &TwParamCtrl_ClipDataBlock::clipDataChanged, this, &TwParams::clipDataWasChanged);
    connect(b, &TwParamCtrl::controlOpen, this, &TwParams::controlWasOpen);
    connect(b, &TwParamCtrl_DataBlock::wantsToBeClosed, this, &TwParams::removeCtrl);
    connect(b, &TwParamCtrl::timeChanged, this, &TwParamCtrl::timeWasChanged);
    connect(b, &TwParamCtrl_ClipDataBlock::clipMediaChanged, this, &TwParams::onClipMediaChanged);
    appendBlock(b);
    connect(b, &TwParamCtrl_DataBlock::mediaSetToPlayer, this, &TwParams::clipMediaWasSetToPlayer);
    // The panel's own settings replace the starting values given above. Opening comes last, when
    // the block is linked and connected, so controlWasOpen can find the control that reports.
    b->setTimestyle(timestyle);
    b->setTimebase(timebase);
    b->setTime(time);
    b->setOpen(open ? 1 : 0);
    return b;
}

TwParamCtrl_DataBlock* TwParams::addDataBlock(DForm* form, void* block, const char* title)
{
    auto* b = new TwParamCtrl_DataBlock(contents, form, block, 0, 0);
    connect(b, &TwParamCtrl::dataChanged, this, &TwParams::dataWasChanged);
    connect(b, &TwParamCtrl_DataBlock::wantsToBeClosed, this, &TwParams::removeCtrl);
    b->titleLabel->setText(QString::fromLatin1(title ? title : ""));
    appendBlock(b);
    b->setOpen(1);
    return b;
}

// A control that is not a child of the panel is left alone. Parameters still open are reported
// with 0 before the delete, while the block can still be read.
void TwParams::removeCtrl(TwParamCtrl* ctrl)
{
    if (!ctrl || !unlinkChild(ctrl)) return;
    if (ctrl->type == TW_PC_DATABLOCK)
        if (auto* b = qobject_cast<TwParamCtrl_ClipDataBlock*>(ctrl))
            for (TwParamCtrl* c = b->firstChild; c; c = c->nextSibling)
                if (c->opened) emit clipParamOpened(b->clip, c->field, c->item, 0);
    delete ctrl;
}

void TwParams::removeClip(TwClip* clip)
{
    if (TwParamCtrl_ClipDataBlock* b = blockOf(clip)) removeCtrl(b);
}

void TwParams::clear()
{
    while (firstChild) removeCtrl(firstChild);
}

void TwParams::replaceClip(TwClip* oldcp, TwClip* newcp)
{
    if (TwParamCtrl_ClipDataBlock* b = blockOf(oldcp)) b->replaceClip(oldcp, newcp);
}

std::vector<TwClip*> TwParams::shownClips() const
{
    std::vector<TwClip*> out;
    for (TwParamCtrl* c = firstChild; c; c = c->nextSibling)
        if (c->type == TW_PC_DATABLOCK)
            if (auto* b = qobject_cast<TwParamCtrl_ClipDataBlock*>(c); b && b->clip) out.push_back(b->clip);
    return out;
}

// Walks the blocks, not the map, so each block is looked up once, by the clip it shows at that
// moment. With A to B and B to A in the map, the two blocks swap clips; a search by clip for each
// entry could turn the same block twice.
void TwParams::rebindClips(const std::map<const TwClip*, TwClip*>& rebound)
{
    bool changed = false;
    for (TwParamCtrl* c = firstChild; c;) {
        TwParamCtrl* next = c->nextSibling;
        auto* b = c->type == TW_PC_DATABLOCK ? qobject_cast<TwParamCtrl_ClipDataBlock*>(c) : nullptr;
        const auto it = b ? rebound.find(b->clip) : rebound.end();
        if (it != rebound.end()) {
            changed = true;
            if (it->second)
                b->replaceClip(b->clip, it->second);
            else
                removeCtrl(b);
        }
        c = next;
    }
    if (changed) emit clipsRebound();
}

bool TwParams::clipParamsOpened(TwClip* clip) const
{
    const TwParamCtrl_ClipDataBlock* b = blockOf(clip);
    return b && !b->isClosed();
}

void TwParams::selectNone()
{
    for (TwParamCtrl* c = firstChild; c; c = c->nextSibling)
        if (c->type == TW_PC_DATABLOCK)
            if (auto* b = qobject_cast<TwParamCtrl_DataBlock*>(c)) b->setSelected(false);
}

void TwParams::clipMediaWasSetToPlayer(void* uid, t_TwMedia* md) { emit clipMediaSetToPlayer(uid, md); }

void TwParams::lookUpdate()
{
    TwSetEraseColor(scrollView, TWPC_PARAMDLG_BACK);
    TwSetEraseColor(scrollView->viewport(), TWPC_PARAMDLG_BACK);
    TwSetEraseColor(contents, TWPC_PARAMCTRL_BACK);
    TwParamCtrl::lookUpdate();
}

// phase is a set of bits. The press of a drag (3), its moves (1) and a change reported with 7 hold
// the change bit and ask for a rendering; the release (4) does not.
void TwParams::dataWasChanged(int phase, DForm*, void*, int, int)
{
    if (phase & TW_PC_CHANGE) emit EndOperationSignal();
}

void TwParams::clipDataWasChanged(TwClip* clip, int phase, DForm* form, void* block, int n, int i)
{
    emit clipDataChanged(clip, phase, form, block, n, i);
}

// usr is compared as an address and not dereferenced, since the control may be gone when the
// player answers. The search goes two levels down, through the blocks to their controls. A record
// is stored in the control found; null just deselects its block.
void TwParams::mediaHasTrimmed(void* usr, t_TwMedia* newmd, bool)
{
    if (!usr) return;
    // The player hands back what it was given; only a live media control of this panel is used.
    TwParamCtrl_Media* media = nullptr;
    for (TwParamCtrl* b = firstChild; b && !media; b = b->nextSibling)
        for (TwParamCtrl* c = b->firstChild; c; c = c->nextSibling)
            if (c == usr && c->type == DF_MEDIA) {
                media = static_cast<TwParamCtrl_Media*>(c);
                break;
            }
    if (!media) return;
    if (newmd) {
        media->setMedia(newmd);
        return;
    }
    if (media->parentCtrl && media->parentCtrl->type < 0)
        if (auto* b = qobject_cast<TwParamCtrl_DataBlock*>(media->parentCtrl)) b->setSelected(false);
}

// The signal names a data block, not a clip, so the control is looked up and its parents climbed
// to the enclosing block. A control not found, or one in a plain block, emits nothing.
void TwParams::controlWasOpen(int open, DForm*, void* block, int n, int i)
{
    TwParamCtrl* c = findCtrl(block, n, i);
    while (c && c->type != TW_PC_DATABLOCK) c = c->parentCtrl;
    if (auto* b = qobject_cast<TwParamCtrl_ClipDataBlock*>(c)) emit clipParamOpened(b->clip, n, i, open);
}

void TwParams::onClipMediaChanged(TwClip* cp) { emit clipMediaChanged(cp); }

void TwParams::setTimeline(VmTimeline* tl) { timeline = tl; }
