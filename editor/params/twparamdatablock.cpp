/*
 * Shows the fields of a data form as one block: a title row with icon and buttons, and below it a
 * column of controls made by the factory in field order. Time, look and data changes pass down the
 * child list, while edits come back through slots that the block turns into signals. The clip
 * block puts itself between these signals and the clip: it tells the clip of a change, runs the
 * effect's callback, then informs its listeners. The output-format block runs a callback handed to
 * it instead. Slots may destroy the block while it is emitting, so the data-change slots check a
 * QPointer before going on.
 */
#include "twparamdatablock.h"

#include <QDrag>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

#include "dform.h"
#include "effect.h"
#include "kernelcall.h"
#include "twclip.h"
#include "twdragplace.h"
#include "twparamfactory.h"
#include "twparamgroup.h"
#include "twparamimages.h"
#include "twparamref.h"
#include "twparams.h"
#include "twproject.h"
#include "xodnd.h"
#include "xopaths.h"
#include "xotimetext.h"

namespace {

// The button takes no focus, so a click on it does not by itself select the block through
// focusInEvent.
QToolButton* toolButton(QWidget* parent, const char* const* xpm, const QString& tip)
{
    auto* b = new QToolButton(parent);
    b->setFixedSize(16, 16);
    TwSetEraseColor(b, QColor(186, 190, 200));
    b->setIcon(QPixmap(xpm));
    b->setIconSize(QSize(12, 12));
    b->setToolTip(tip);
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

// Works on a copy, so the shared name font keeps its weight; lookUpdate has to ask again after the
// shared font changes.
QFont boldName()
{
    QFont f = TwParamCtrl::TWPF_PARAMCTRL_NAME;
    f.setWeight(QFont::Bold);
    return f;
}

} // namespace

// ------------------------------------------------------------------ block

TwParamCtrl_DataBlock::TwParamCtrl_DataBlock(QWidget* parent, DForm* form, void* block, int, int) : TwParamCtrl(parent)
{
    // build() reads type-independent state only: df, data and normalColor must be set before it
    // runs. It runs inside this constructor, so for a derived block the derived members are not
    // yet set at that point.
    setObjectName(QStringLiteral("TwParamCtrl_DataBlock"));
    type = TW_PC_PLAINBLOCK;
    df = form;
    data = block;
    openable = 1;
    normalColor = TWPC_PARAMCTRL_BACK.lighter(110);
    setFocusPolicy(Qt::WheelFocus);
    TwSetEraseColor(this, normalColor);
    build();
}

void TwParamCtrl_DataBlock::build()
{
    const int h = lineHeight;
    grid = new QGridLayout(this);
    grid->setContentsMargins(4, 4, 4, 4);
    // The size hint sums the rows' own heights: no gap between rows or controls.
    grid->setVerticalSpacing(0);

    icon = new TwDragPlace(this);
    icon->setMinimumSize(5, 5);
    icon->setFixedSize(20, 16);
    icon->setPixmap(TwPixmap8(XpmFX));
    icon->setToolTip(tr("Effect icon. Drag to copy effect settings"));

    titleLabel = new QLabel(this);
    titleLabel->setObjectName(QStringLiteral("BlockName"));
    titleLabel->setIndent(4);
    titleLabel->setFont(boldName());
    titleLabel->setFixedHeight(h + 2);
    titleLabel->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Fixed);
    // Focus given to the title goes to the block, whose focusInEvent does the selecting.
    titleLabel->setFocusProxy(this);
    TwSetEraseColor(titleLabel, normalColor);

    grid->addWidget(icon, 0, 0);
    grid->addWidget(titleLabel, 0, 1);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(1);
    resetButton = toolButton(this, XpmResetButton, tr("Resets effect parameters to default values"));
    curveButton = toolButton(this, XpmCurvesButton, tr("Shows / hides effect parameters curves"));
    curveButton->setCheckable(true);
    closeButton = toolButton(this, XpmCloseButton, tr("Removes effect parameters from window"));
    buttons->addWidget(resetButton);
    buttons->addWidget(curveButton);
    buttons->addWidget(closeButton);
    grid->addLayout(buttons, 0, 2);
    connect(resetButton, &QToolButton::clicked, this, &TwParamCtrl_DataBlock::resetButtonClicked);
    connect(curveButton, &QToolButton::toggled, this, &TwParamCtrl_DataBlock::curveButtonToggled);
    connect(closeButton, &QToolButton::clicked, this, &TwParamCtrl_DataBlock::closeButtonClicked);

    content = new QWidget(this);
    content->setObjectName(QStringLiteral("BlockContent"));
    TwSetEraseColor(content, normalColor);
    contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(0);
    auto* gap = new QLabel(content);
    gap->setFixedHeight(2);
    TwSetEraseColor(gap, normalColor);
    contentLayout->addWidget(gap);
    grid->addWidget(content, 1, 0, 1, 3);

    // The factory: one control per field, in field order.
    int widest = 0;
    // Without a form there are no fields, and the block stays a bare title row.
    const int count = df ? df->fieldsNumber() : 0;
    for (int n = 0; n < count; ++n) {
        const int t = df->paramType(n);
        // A field type without a maker gets no control, so the position in the child list can
        // differ from the field number.
        TwParamCtrlMaker maker = TwParamCtrlFactory::maker(t);
        if (!maker) continue;
        TwParamCtrl* c = maker(content, df, data, n, TwParamCtrlFactory::itemIndex(t));
        if (!c) continue;
        c->parentCtrl = this;
        // These slots are virtual and are called by virtual dispatch at the time of the signal. A
        // derived block's overrides therefore receive the signals although the connection is made
        // here, in the base constructor.
        connect(c, &TwParamCtrl::dataChanged, this, &TwParamCtrl::dataWasChanged);
        connect(c, &TwParamCtrl::controlOpen, this, &TwParamCtrl::controlWasOpen);
        connect(c, &TwParamCtrl::requestObjectTrack, this, &TwParamCtrl::objectTrackRequested);
        connect(c, &TwParamCtrl::timeChanged, this, &TwParamCtrl::timeWasChanged);
        contentLayout->addWidget(c, 0);
        appendChild(c);
        if (c->nameLabel) widest = std::max(widest, c->nameLabel->sizeHint().width());
        // A group is made only after it has its parent, its connections and its place in the list.
        if (auto* g = qobject_cast<TwParamCtrl_VGroup*>(c)) g->make();
        if (auto* g = qobject_cast<TwParamCtrl_HGroup*>(c)) g->make();
        if (auto* g = qobject_cast<TwParamCtrl_DataSet*>(c)) g->make();
    }
    // A second pass, because the widest label is known only once the controls exist. Labels
    // wanting 40, 72 and 55 pixels all get 72, which lines up the value fields. Only direct
    // children are measured and set.
    for (TwParamCtrl* c = firstChild; c; c = c->nextSibling)
        if (c->nameLabel) c->nameLabel->setFixedWidth(widest);
    // Comes last because policyHint looks at the children.
    applyPolicy();
}

// A selected block has handed out a pointer into its media control. Deselecting here sends null to
// the listeners while the children still exist; for an unselected block it does nothing.
TwParamCtrl_DataBlock::~TwParamCtrl_DataBlock() { setSelected(false); }

void TwParamCtrl_DataBlock::paintBack(const QColor& c) { TwSetEraseColor(this, c); }

void TwParamCtrl_DataBlock::setSelected(bool on)
{
    if (selected == on) return;
    if (on) {
        selected = true;
        const QColor b = TWPC_PARAMCTRL_BACK;
        // Red and green drop to four fifths, and blue goes halfway from the larger of them to 255;
        // the blue of the look is not used. A grey of 150 gives 120, 120 and 120 + 135 / 2 = 187.
        const int r = 4 * b.red() / 5, g = 4 * b.green() / 5, m = std::max(r, g);
        const QColor sel(r, g, m + (255 - m) / 2);
        TwSetEraseColor(titleLabel, sel);
        TwParamCtrl* first = this;
        while (first->prevSibling) first = first->prevSibling;
        // At most one block in the list stays selected. Each block deselected here emits a null
        // media, so this loop must run before the new media is emitted below, or the null would
        // arrive last and clear it.
        for (TwParamCtrl* s = first; s; s = s->nextSibling)
            if (s != this && s->type < 0)
                if (auto* blk = qobject_cast<TwParamCtrl_DataBlock*>(s)) blk->setSelected(false);
        // Only the first media control among the direct children is offered; one inside a group is
        // not found.
        for (TwParamCtrl* c = firstChild; c; c = c->nextSibling)
            if (c->type == DF_MEDIA) {
                auto* m = static_cast<TwParamCtrl_Media*>(c);
                emit mediaSetToPlayer(m, &m->media);
                break;
            }
        paintBack(sel);
    } else {
        selected = false;
        emit mediaSetToPlayer(nullptr, nullptr);
        TwSetEraseColor(titleLabel, normalColor);
        paintBack(TWPC_PARAMCTRL_BACK.lighter(110));
    }
}

void TwParamCtrl_DataBlock::focusInEvent(QFocusEvent* e)
{
    TwParamCtrl::focusInEvent(e);
    setSelected(true);
}

void TwParamCtrl_DataBlock::setOpen(int open)
{
    if (!openable) return;
    baseSetOpen(open);
    content->setVisible(open != 0);
    // policyHint depends on the closed state, so the policy is applied after the state has
    // changed.
    applyPolicy();
}

void TwParamCtrl_DataBlock::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton || !openable) return;
    setOpen(isClosed() ? 1 : 0);
}

// Stores the open state in bit 0 of the curve's flags, where set means closed. A field without a
// curve is only reported upward. The lock ends with the inner block, so the listeners run without
// it.
void TwParamCtrl_DataBlock::controlWasOpen(int open, DForm* form, void* block, int n, int i)
{
    if (t_Keyfloat* kf = form ? form->dataKfGet(block, n, i) : nullptr) {
        TwParamWrite lock;
        if (open)
            kf->flags &= ~1u;
        else
            kf->flags |= 1u;
    }
    emit controlOpen(open, form, block, n, i);
}

void TwParamCtrl_DataBlock::mousePressEvent(QMouseEvent* e)
{
    pressed = true;
    // Global coordinates, because the block may itself move under the pointer during the drag,
    // which would shift local ones.
    const QPoint g = e->globalPosition().toPoint();
    pressX = g.x();
    pressY = g.y();
    emit wantsToBeMoved(this, 0, 0, 0);
}

void TwParamCtrl_DataBlock::mouseMoveEvent(QMouseEvent* e)
{
    // A slot that moves the block can cause another move event before the emit returns; the flag
    // drops such nested events. The offset is counted from the press, not from the last move:
    // pressed at (100, 200) and now at (103, 230) gives 3 and 30.
    if (!pressed || moving) return;
    moving = 1;
    const QPoint g = e->globalPosition().toPoint();
    emit wantsToBeMoved(this, 1, g.x() - pressX, g.y() - pressY);
    moving = 0;
}

void TwParamCtrl_DataBlock::mouseReleaseEvent(QMouseEvent*) { pressed = false; }

void TwParamCtrl_DataBlock::closeButtonClicked() { emit wantsToBeClosed(this); }

void TwParamCtrl_DataBlock::curveButtonToggled(bool on) { emit wantsToBeCurved(this, on ? 1 : 0); }

void TwParamCtrl_DataBlock::resetButtonClicked() { emit wantsToBeReset(this); }

void TwParamCtrl_DataBlock::lookUpdate()
{
    for (TwParamCtrl* c = firstChild; c; c = c->nextSibling) c->lookUpdate();
    titleLabel->setFont(boldName());
    const QColor back = TWPC_PARAMCTRL_BACK.lighter(110);
    TwSetEraseColor(titleLabel, back);
    TwSetEraseColor(content, back);
    TwSetEraseColor(this, back);
}

// With the title shown this is its height (lineHeight + 2), the two margins of 4 and the gap of 2.
// A lineHeight of 14 gives 26.
int TwParamCtrl_DataBlock::heightStart() const { return titleLabel->isHidden() ? 6 : lineHeight + 12; }

QSize TwParamCtrl_DataBlock::sizeHint() const
{
    // Closed or empty, only the title and the two margins count: lineHeight + 2 + 8.
    if (isClosed() || !firstChild) return {4 * charWidth, lineHeight + 10};
    int w = 4 * charWidth, h = heightStart();
    for (TwParamCtrl* c = firstChild; c; c = c->nextSibling) {
        // isHidden rather than a test for visibility, so that the hint is also right before the
        // window is shown. With a start of 26, two rows of 18 and one hidden row give 62.
        if (c->isHidden()) continue;
        const QSize s = c->sizeHint();
        w = std::max(w, s.width());
        h += s.height();
    }
    // Never less than the layout needs (its margins and spacing come with the style).
    if (grid) {
        const QSize m = grid->totalMinimumSize();
        w = std::max(w, m.width());
        h = std::max(h, m.height());
    }
    return {w, h};
}

// One child that wants to grow lets the whole open block grow; otherwise its height is fixed. It
// reads the policy already applied to the child, not its policyHint, so a child must apply its own
// first.
QSizePolicy TwParamCtrl_DataBlock::policyHint() const
{
    if (isClosed()) return {QSizePolicy::MinimumExpanding, QSizePolicy::Fixed};
    for (TwParamCtrl* c = firstChild; c; c = c->nextSibling)
        if (c->sizePolicy().verticalPolicy() == QSizePolicy::MinimumExpanding)
            return {QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding};
    return {QSizePolicy::MinimumExpanding, QSizePolicy::Fixed};
}

int TwParamCtrl_DataBlock::heightIsFixed() const
{
    for (TwParamCtrl* c = firstChild; c; c = c->nextSibling)
        if (!c->heightIsFixed()) return 0;
    return 1;
}

// ------------------------------------------------------------------ clip block

TwParamCtrl_ClipDataBlock::TwParamCtrl_ClipDataBlock(QWidget* parent, TwClip* cp)
    : TwParamCtrl_DataBlock(parent, cp && cp->effect ? cp->effect->df : nullptr, cp ? cp->data : nullptr, -1, -1),
      clip(cp)
{
    // A missing clip or effect leads to a null form and so to a block without controls. The title
    // text is not set here; it comes with the first makeTitle, for example from setTimebase.
    setObjectName(QStringLiteral("TwParamCtrl_ClipDataBlock"));
    type = TW_PC_DATABLOCK;
    dragPicture = TwPixmap8(XpmFX);
}

QString TwParamCtrl_ClipDataBlock::title() const { return titleLabel->text(); }

void TwParamCtrl_ClipDataBlock::makeTitle()
{
    if (!clip) return;
    // The range last shown is remembered, so the controls get a new time segment only when the
    // clip has moved or changed length. The title reads "name (track [start, end[)", the outward
    // bracket marking an end that is not part of the clip.
    if (clip->start != shownStart || clip->end != shownEnd) {
        shownStart = clip->start;
        shownEnd = clip->end;
        setTimeseg(shownStart, shownEnd);
    }
    QString t = clip->effect ? pathModuleName(clip->effect->name) : QString();
    t += QStringLiteral(" (");
    // A clip on no track has no track part.
    if (VmTrack* trk = clip->track()) t += trk->name + QLatin1Char(' ');
    t += QLatin1Char('[') + XoTimeText::timeText(shownStart, timebase, timestyle) + QStringLiteral(", ") +
         XoTimeText::timeText(shownEnd, timebase, timestyle) + QStringLiteral("[)");
    if (titleLabel->text() != t) titleLabel->setText(t);
}

// Children get two times: the absolute one for their curve editors, then the position within the
// clip, held to 0..1. For a clip from 10 to 20, t = 12.5 gives 12.5 and 0.25, while t = 25 gives
// 25 and 1. The p == p test fails only for NaN, which becomes 0.
void TwParamCtrl_ClipDataBlock::setTime(double t)
{
    time = t;
    const double len = clip ? clip->end - clip->start : 0;
    // A clip of no length gives its controls position 0.
    double p = len > 0 ? (t - clip->start) / len : 0.0;
    if (p < 0 || !(p == p)) p = 0;
    if (p > 1) p = 1;
    for (TwParamCtrl* c = firstChild; c; c = c->nextSibling) {
        c->setCurveTime(t);
        c->setTime(p);
    }
}

void TwParamCtrl_ClipDataBlock::setTimebase(double tb)
{
    timebase = tb;
    for (TwParamCtrl* c = firstChild; c; c = c->nextSibling) c->setTimebase(tb);
    // The title contains formatted times, so it must be made again.
    makeTitle();
}

void TwParamCtrl_ClipDataBlock::setTimestyle(XoTimeStyle ts)
{
    timestyle = ts;
    for (TwParamCtrl* c = firstChild; c; c = c->nextSibling) c->setTimestyle(ts);
    makeTitle();
}

void TwParamCtrl_ClipDataBlock::lookUpdate()
{
    TwParamCtrl_DataBlock::lookUpdate();
    makeTitle();
}

void TwParamCtrl_ClipDataBlock::timeWasChanged(double t) { emit timeChanged(t); }

// Passes the event on without writing the curve's flag, unlike the plain block.
void TwParamCtrl_ClipDataBlock::controlWasOpen(int open, DForm* form, void* block, int n, int i)
{
    emit controlOpen(open, form, block, n, i);
}

// The request ends here with an answer and is not passed further up. The answer is null when the
// clip lies on no track.
void TwParamCtrl_ClipDataBlock::objectTrackRequested(VmTrack** trk)
{
    if (trk) *trk = clip ? clip->track() : nullptr;
}

// Asks the form rather than the controls, so a media field counts even if it has no control
// directly in this block.
bool TwParamCtrl_ClipDataBlock::formHasMedia() const
{
    const int count = df ? df->fieldsNumber() : 0;
    for (int n = 0; n < count; ++n)
        if (df->paramType(n) == DF_MEDIA) return true;
    return false;
}

// The caller must have checked that the clip, its effect and the callback exist. For a call type
// of 0 or more, this block is entered in that type's pointer slot before the call; a negative type
// has no slot.
void TwParamCtrl_ClipDataBlock::itemEdit(int n, int i)
{
    auto cb = reinterpret_cast<int (*)(t_XoHostInfo*, int, int)>(clip->effect->OnDialogItemEdit);
    const int ct = TwParams::callType();
    VaVavureCall call(ct, clip);
    if (ct >= 0) call.kcb()->pointers[ct] = this;
    cb(call.hi(), n, i);
}

void TwParamCtrl_ClipDataBlock::dataWasChanged(int phase, DForm* form, void* block, int n, int i)
{
    // The callback and the slots can delete this block, so self is tested before members are used
    // again. cp keeps the clip from the start of the edit for the last signal, even if replaceClip
    // runs in between. A pure button press (8) skips the change notice but runs the callback; a
    // pure undo mark (4) only emits the signals.
    const QPointer<TwParamCtrl_ClipDataBlock> self(this);
    TwClip* cp = clip;
    if (phase & TW_PC_CHANGE) {
        cp->beenChanged(TW_CLIP_PARAMS, n, 0);
        if (formHasMedia()) emit clipMediaChanged(cp);
    }
    if ((phase & (TW_PC_CHANGE | TW_PC_BUTTON)) && cp->effect && cp->effect->OnDialogItemEdit) itemEdit(n, i);
    if (!self) return;
    emit dataChanged(phase, form, block, n, i);
    if (!self) return;
    emit clipDataChanged(cp, phase, form, block, n, i);
}

void TwParamCtrl_ClipDataBlock::resetButtonClicked()
{
    if (!clip || !df) return;
    {
        // The lock covers the reset alone and is released before the effect's own function and the
        // signals run.
        TwParamWrite lock;
        df->dataReset(data);
    }
    VaVavureCall call(clip);
    // Runs after the form's defaults are in place, so the effect can still overwrite them. Only
    // then do the controls take the data again, and the listeners are told last. Field -1 stands
    // for the whole block, and TW_PC_COMPLETE makes the reset one undo point.
    if (clip->effect && clip->effect->InitFunction) clip->effect->InitFunction(call.hi());
    replaceData(data);
    clip->beenChanged(TW_CLIP_PARAMS, -1, 0);
    if (formHasMedia()) emit clipMediaChanged(clip);
    emit dataChanged(TW_PC_COMPLETE, df, data, -1, 0);
    emit clipDataChanged(clip, TW_PC_COMPLETE, df, data, -1, 0);
}

void TwParamCtrl_ClipDataBlock::iconDrag()
{
    // Must be on the heap: Qt disposes of the drag object itself, and that object owns the mime
    // data. exec returns only when the drag has ended.
    auto* drag = new QDrag(this);
    drag->setMimeData(new XoDNDObject(this, clip, nullptr));
    drag->setPixmap(dragPicture);
    drag->exec(Qt::CopyAction);
}

namespace {
// Every control shows its value from the block it now reads (not every kind refreshes when it
// takes another block).
void refreshTree(TwParamCtrl* c)
{
    // Loops over siblings and recurses only into children, so the stack grows with the nesting and
    // not with the number of controls. A null start does nothing.
    for (; c; c = c->nextSibling) {
        c->refresh();
        refreshTree(c->firstChild);
    }
}
} // namespace

// The form and the controls are kept and only pointed at other data, so the new clip's data must
// fit the same form. A null clip leaves the controls with null data and skips the refresh.
void TwParamCtrl_ClipDataBlock::replaceClip(TwClip*, TwClip* newcp)
{
    clip = newcp;
    data = newcp ? newcp->data : nullptr;
    for (TwParamCtrl* c = firstChild; c; c = c->nextSibling) c->replaceData(data);
    if (!clip) return;
    refreshTree(firstChild);
    // The new clip may lie elsewhere (an undo brings back its old place).
    makeTitle();
}

// ------------------------------------------------------------------ output-format block

TwParamCtrl_OFDataBlock::TwParamCtrl_OFDataBlock(QWidget* parent, DForm* form, void* block, VaVavureCall* c,
                                                 int (*onOpen)(t_XoHostInfo*),
                                                 int (*onItemEdit)(t_XoHostInfo*, int, int))
    : TwParamCtrl_DataBlock(parent, form, block, -1, -1), call(c), openCallback(onOpen), itemEditCallback(onItemEdit)
{
    // The call object is taken by pointer and used on later edits, so it must stay valid as long
    // as edits can arrive.
    setObjectName(QStringLiteral("TwParamCtrl_OFDataBlock"));
    type = TW_PC_DATABLOCK;
}

// The callback runs before dataChanged, so listeners see whatever it has changed in the data. It
// may also delete the block, in which case nothing is emitted.
void TwParamCtrl_OFDataBlock::dataWasChanged(int phase, DForm* form, void* block, int n, int i)
{
    const QPointer<TwParamCtrl_OFDataBlock> self(this);
    if ((phase & (TW_PC_CHANGE | TW_PC_BUTTON)) && itemEditCallback && call) itemEditCallback(call->hi(), n, i);
    if (self) emit dataChanged(phase, form, block, n, i);
}

QSize TwParamCtrl_OFDataBlock::sizeHint() const
{
    if (isClosed() || !firstChild) return {4 * charWidth, lineHeight + 10};
    return TwParamCtrl_DataBlock::sizeHint();
}
