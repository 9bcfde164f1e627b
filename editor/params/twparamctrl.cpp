/*
 * Supplies the frame that parameter controls are built on: a grid row of name label, value field
 * and area, where the field and the area hand their painting and mouse events to virtual methods
 * of the owning control. A control reaches its value by form, block, field and item. Controls form
 * a tree through sibling links; refreshes, times and block changes pass down it, and relay slots
 * re-emit reports and requests. Colours and fonts are shared statics, which must be filled before
 * the parts are made. Menus and dialogs run through replaceable runners.
 */
#include "twparamctrl.h"

#include <QDialog>
#include <QGridLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QCursor>
#include <QPainter>
#include <QPointer>
#include <QTimer>

#include "dform.h"
#include "twparamimages.h"
#include "twparams.h"
#include "xokeyfloat.h"
#include "xopreflook.h"

QColor TwParamCtrl::TWPC_PARAMDLG_BACK;
QColor TwParamCtrl::TWPC_PARAMCTRL_LINE;
QColor TwParamCtrl::TWPC_PARAMCTRL_NAMETEXT;
QColor TwParamCtrl::TWPC_PARAMCTRL_VALUETEXT;
QColor TwParamCtrl::TWPC_PARAMCTRL_VALUEBACK;
QColor TwParamCtrl::TWPC_PARAMCTRL_BACK;
QColor TwParamCtrl::TWPC_PARAMCTRL_ACTIVE;
QColor TwParamCtrl::TWPC_PARAMCTRL_ACTIVETEXT;
QFont TwParamCtrl::TWPF_PARAMCTRL_NAME;
QFont TwParamCtrl::TWPF_PARAMCTRL_VALUE;
bool TwParamCtrl::lookSet_ = false;

// ------------------------------------------------------------------ runners and colours

namespace {

TwParamRunners& runners()
{
    static TwParamRunners r;
    return r;
}

} // namespace

// Hands back the previous runners so that a caller can restore them later.
TwParamRunners TwSetParamRunners(const TwParamRunners& r)
{
    TwParamRunners old = runners();
    runners() = r;
    return old;
}

QAction* TwRunParamMenu(QMenu* menu, const QPoint& at)
{
    if (!menu) return nullptr;
    // A runner that is set takes the place of the blocking exec; a null menu is answered before
    // either is tried.
    if (runners().menu) return runners().menu(menu, at);
    return menu->exec(at);
}

int TwRunParamDialog(QDialog* dialog)
{
    if (!dialog) return 0;
    if (runners().dialog) return runners().dialog(dialog);
    return dialog->exec();
}

// Sets both Window and Base, so frames and input-like widgets take the same colour. It also turns
// automatic filling on, so a part that paints its own background must turn that off after this
// call, not before.
void TwSetEraseColor(QWidget* w, const QColor& c)
{
    if (!w) return;
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, c);
    pal.setColor(QPalette::Base, c);
    w->setPalette(pal);
    w->setAutoFillBackground(true);
}

QColor TwEraseColor(const QWidget* w) { return w ? w->palette().color(QPalette::Window) : QColor(); }

// ------------------------------------------------------------------ name label

TwParamCtrlName::TwParamCtrlName(TwParamCtrl* o) : QLabel(o), owner(o)
{
    setObjectName(QStringLiteral("TwParamCtrlName"));
    // Qt does not erase an opaque widget, so paintEvent has to fill the whole rectangle itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setIndent(4);
    setFont(TwParamCtrl::TWPF_PARAMCTRL_NAME);
    TwSetEraseColor(this, TwParamCtrl::TWPC_PARAMCTRL_BACK);
    setAutoFillBackground(false);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Presses reach the control.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QSize TwParamCtrlName::minimumSizeHint() const
{
    // The 32 extra pixels hold the 8 pixel inset of the text and the open mark, which starts 12
    // pixels past the text's width.
    return {fontMetrics().horizontalAdvance(text()) + 32, owner->lineHeight + 2};
}

QSize TwParamCtrlName::sizeHint() const { return minimumSizeHint(); }

void TwParamCtrlName::lookUpdate()
{
    setFont(TwParamCtrl::TWPF_PARAMCTRL_NAME);
    TwSetEraseColor(this, TwParamCtrl::TWPC_PARAMCTRL_BACK);
    setAutoFillBackground(false);
    update();
}

void TwParamCtrlName::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), TwEraseColor(this));
    p.setPen(palette().color(QPalette::WindowText));
    p.setFont(font());
    p.drawText(QRect(QPoint(8, 1), QPoint(width() - 1, height() - 2)), Qt::AlignLeft | Qt::AlignTop, text());
    if (owner->openable) {
        // Function statics are made at the first paint, when the application object that QPixmap
        // needs exists, and are shared by the labels.
        static const QPixmap closed(XpmParamClosed), opened(XpmParamOpened);
        const QPixmap& pm = owner->isClosed() ? closed : opened;
        // A text 60 pixels wide runs from 8 to 68 and the mark starts at 72, a gap of 4.
        const int x = fontMetrics().horizontalAdvance(text()) + 12;
        const int y = (height() - pm.height()) / 2;
        p.drawPixmap(x, y, pm);
    }
}

// ------------------------------------------------------------------ value field

TwParamCtrlValue::TwParamCtrlValue(TwParamCtrl* o, QWidget* parent) : QFrame(parent ? parent : o), owner(o)
{
    setObjectName(QStringLiteral("TwParamCtrlValue"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    setFont(TwParamCtrl::TWPF_PARAMCTRL_NAME);
    TwSetEraseColor(this, TwParamCtrl::TWPC_PARAMCTRL_BACK);
    setAutoFillBackground(false);
    QFrame::setSizePolicy(policy);
}

void TwParamCtrlValue::setText(const QString& t)
{
    // Repeated refreshes with the same text cost no new layout. A changed text does, because the
    // minimum width follows it.
    if (t == valueText) return;
    valueText = t;
    updateGeometry();
    update();
}

void TwParamCtrlValue::setPolicy(QSizePolicy p)
{
    policy = p;
    QFrame::setSizePolicy(p);
}

QSize TwParamCtrlValue::minimumSizeHint() const
{
    const int t = fontMetrics().horizontalAdvance(valueText);
    // With charWidth 20 and a text 50 pixels wide, the field asks for 54 in a horizontal group,
    // and otherwise for the larger of 60 and 58, so 60.
    const int w = owner->inHGroup ? t + 4 : std::max(3 * owner->charWidth, t + 8);
    return {w, owner->lineHeight + 2};
}

void TwParamCtrlValue::lookUpdate()
{
    setFont(TwParamCtrl::TWPF_PARAMCTRL_NAME);
    TwSetEraseColor(this, TwParamCtrl::TWPC_PARAMCTRL_VALUEBACK);
    setAutoFillBackground(false);
    update();
}

void TwParamCtrlValue::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    owner->valuePaint(&p);
}

void TwParamCtrlValue::mousePressEvent(QMouseEvent* e)
{
    const QPointer<TwParamCtrlValue> self(this);
    pressed = true;
    // repaint draws at once, where update would wait for the event loop; the pressed look must be
    // on screen before the handler runs a menu or dialog.
    repaint();
    owner->valueMousePressed(e);
    if (!self) return; // the control went while its press was handled
    pressed = false;
    // A menu or dialog run meanwhile took the pointer: no leave event came for a pointer that
    // left while it was up.
    hover = rect().contains(mapFromGlobal(QCursor::pos()));
    repaint();
}

void TwParamCtrlValue::mouseReleaseEvent(QMouseEvent* e) { owner->valueMouseReleased(e); }

void TwParamCtrlValue::enterEvent(QEnterEvent*)
{
    hover = true;
    repaint();
}

void TwParamCtrlValue::leaveEvent(QEvent*)
{
    hover = false;
    repaint();
}

// ------------------------------------------------------------------ area

TwParamCtrlArea::TwParamCtrlArea(TwParamCtrl* o) : QFrame(o), owner(o)
{
    setObjectName(QStringLiteral("TwParamCtrlArea"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFont(TwParamCtrl::TWPF_PARAMCTRL_NAME);
    TwSetEraseColor(this, TwParamCtrl::TWPC_PARAMCTRL_BACK);
    setAutoFillBackground(false);
    setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Minimum);
}

QSize TwParamCtrlArea::minimumSizeHint() const { return {3 * owner->charWidth, owner->lineHeight + 2}; }

void TwParamCtrlArea::lookUpdate()
{
    setFont(TwParamCtrl::TWPF_PARAMCTRL_NAME);
    TwSetEraseColor(this, TwParamCtrl::TWPC_PARAMCTRL_BACK);
    setAutoFillBackground(false);
    update();
}

void TwParamCtrlArea::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), TwEraseColor(this));
    owner->areaPaint(&p);
}

void TwParamCtrlArea::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton) leftButton = 1;
    if (e->button() == Qt::RightButton) rightButton = 1;
    owner->areaMousePressed(e);
}

void TwParamCtrlArea::mouseMoveEvent(QMouseEvent* e) { owner->areaMouseMoved(e); }

void TwParamCtrlArea::mouseReleaseEvent(QMouseEvent* e)
{
    // The button's state is -1 while its release is being handled, so areaMouseReleased can tell
    // which button is going up. Afterwards it is 0. Releases of other buttons are passed on
    // without touching either state.
    int* state = e->button() == Qt::LeftButton ? &leftButton : e->button() == Qt::RightButton ? &rightButton : nullptr;
    if (state) *state = -1;
    owner->areaMouseReleased(e);
    if (state) *state = 0;
}

// ------------------------------------------------------------------ the control

void TwParamCtrl::setLook(QColor dlgBack, QColor line, QColor nameText, QColor valueText, QColor valueBack, QColor back,
                          QColor active, QColor activeText, QFont nameFont, QFont valueFont)
{
    TWPC_PARAMDLG_BACK = dlgBack;
    TWPC_PARAMCTRL_LINE = line;
    TWPC_PARAMCTRL_NAMETEXT = nameText;
    TWPC_PARAMCTRL_VALUETEXT = valueText;
    TWPC_PARAMCTRL_VALUEBACK = valueBack;
    TWPC_PARAMCTRL_BACK = back;
    TWPC_PARAMCTRL_ACTIVE = active;
    TWPC_PARAMCTRL_ACTIVETEXT = activeText;
    TWPF_PARAMCTRL_NAME = nameFont;
    TWPF_PARAMCTRL_VALUE = valueFont;
    // Keeps ensureLook from replacing this look with the preferences. Controls that already exist
    // take it over when their lookUpdate runs.
    lookSet_ = true;
}

// Both constructors call this first, because the fonts and colours are read as soon as a part is
// made. Later calls return at once.
void TwParamCtrl::ensureLook()
{
    if (lookSet_) return;
    setLook(XoPrefColor(XO_PC_PARAMDLG_BACK), XoPrefColor(XO_PC_PARAMCTRL_LINE), XoPrefColor(XO_PC_PARAMCTRL_NAMETEXT),
            XoPrefColor(XO_PC_PARAMCTRL_VALUETEXT), XoPrefColor(XO_PC_PARAMCTRL_VALUEBACK),
            XoPrefColor(XO_PC_PARAMCTRL_BACK), XoPrefColor(XO_PC_PARAMCTRL_ACTIVE),
            XoPrefColor(XO_PC_PARAMCTRL_ACTIVETEXT), XoPrefFont(XO_PF_PARAMCTRL_NAME),
            XoPrefFont(XO_PF_PARAMCTRL_VALUE));
}

// This form makes no grid, name label, value field or area, so code shared with full controls has
// to test those pointers before use.
TwParamCtrl::TwParamCtrl(QWidget* parent) : QFrame(parent)
{
    ensureLook();
    setObjectName(QStringLiteral("TwParamCtrl"));
    setFont(TWPF_PARAMCTRL_NAME);
    measure();
    show();
}

TwParamCtrl::TwParamCtrl(QWidget* parent, DForm* form, void* block, int n, int i) : QFrame(parent)
{
    ensureLook();
    setObjectName(QStringLiteral("TwParamCtrl"));
    df = form;
    data = block;
    openable = 1;
    grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    // Sizes are summed from the rows' own heights: no gap between rows.
    grid->setVerticalSpacing(0);
    nameLabel = new TwParamCtrlName(this);
    valueField = new TwParamCtrlValue(this, nullptr);
    valueArea = new TwParamCtrlArea(this);
    grid->addWidget(nameLabel, 0, 0);
    grid->addWidget(valueField, 0, 1);
    grid->addWidget(valueArea, 0, 2);
    // With a negative field number or no form, the control stays unbound: curve() then returns
    // null and nothing is read from the form.
    if (n >= 0 && df) {
        field = n;
        type = df->paramType(n);
        const unsigned short* dn = df->paramDisplayName(n);
        nameLabel->setText(dn ? QString::fromUtf16(reinterpret_cast<const char16_t*>(dn)) : QString());
        item = i;
        if (const unsigned short* help = df->paramHelp(n))
            setToolTip(QString::fromUtf16(reinterpret_cast<const char16_t*>(help)));
        fieldFlags = df->paramFlags(n);
        if (fieldFlags & XodfHideName) nameLabel->hide();
    }
    // A DF_TEXT control keeps the font it inherits. measure follows because the line height and
    // character width come from the font in force.
    if (type != DF_TEXT) setFont(TWPF_PARAMCTRL_NAME);
    measure();
    TwSetEraseColor(this, TWPC_PARAMCTRL_BACK);
    TwSetEraseColor(valueField, (fieldFlags & XodfFlatten) ? TWPC_PARAMCTRL_BACK : TWPC_PARAMCTRL_VALUEBACK);
    // TwSetEraseColor has just turned filling on again; the field paints its own background.
    valueField->setAutoFillBackground(false);
    grid->setContentsMargins(1, 1, 1, 1);
    if (curve()) {
        // Bit 0 of the curve's flags means closed, so the state left by an earlier control of the
        // same curve is taken up again. A virtual call would not reach a derived class from here;
        // those with parts to show or hide, such as the colour control, do so in their own
        // constructors.
        baseSetOpen((curve()->flags & 1) ? 0 : 1);
    } else {
        setFrameStyle(QFrame::Panel | QFrame::Raised);
    }
    // Needs the lineHeight that measure has just set.
    nameLabel->setFixedHeight(lineHeight + 2);
    setVisible(!(fieldFlags & XodfHide));
}

void TwParamCtrl::measure()
{
    const QFontMetrics fm(font());
    charWidth = fm.maxWidth();
    lineHeight = fm.height();
}

// Looked up at each call and not kept, so the result follows data when replaceData swaps the
// block. Callers must expect null for an unbound field or one without a curve.
t_Keyfloat* TwParamCtrl::curve() const { return df && field >= 0 ? df->dataKfGet(data, field, item) : nullptr; }

void TwParamCtrl::applyPolicy()
{
    // policyHint is virtual, so derived constructors call this at their end, when their own
    // version is in force and the members it reads are set.
    QFrame::setSizePolicy(policyHint());
    updateGeometry();
}

void TwParamCtrl::dropValueField()
{
    delete valueField;
    // Cleared because painting and look updates test this pointer to learn whether the field
    // exists.
    valueField = nullptr;
}

void TwParamCtrl::dropArea()
{
    delete valueArea;
    valueArea = nullptr;
    // The empty column takes the spare width, so name and value keep to the left.
    if (grid) grid->setColumnStretch(2, 1);
}

QSize TwParamCtrl::minimumSizeHint() const { return {3 * charWidth, lineHeight + 4}; }

void TwParamCtrl::appendChild(TwParamCtrl* c)
{
    if (!c) return;
    // Old sibling links are overwritten, so a control must be unlinked from a former list first.
    // parentCtrl is not set here.
    c->nextSibling = nullptr;
    c->prevSibling = nullptr;
    if (!firstChild) {
        firstChild = c;
        return;
    }
    TwParamCtrl* last = firstChild;
    while (last->nextSibling) last = last->nextSibling;
    last->nextSibling = c;
    c->prevSibling = last;
}

bool TwParamCtrl::unlinkChild(TwParamCtrl* c)
{
    TwParamCtrl* k = firstChild;
    while (k && k != c) k = k->nextSibling;
    // A control that is not a child here is left untouched, links included.
    if (!k) return false;
    // Taking the second of three children out makes the first point to the third and the third
    // back to the first. Taking out the first moves firstChild on, and the new first child gets a
    // null prevSibling. The control itself is not deleted.
    if (firstChild == c) firstChild = c->nextSibling;
    if (c->nextSibling) c->nextSibling->prevSibling = c->prevSibling;
    if (c->prevSibling) c->prevSibling->nextSibling = c->nextSibling;
    c->nextSibling = c->prevSibling = nullptr;
    return true;
}

int TwParamCtrl::childCount() const
{
    int n = 0;
    for (TwParamCtrl* c = firstChild; c; c = c->nextSibling) ++n;
    return n;
}

QString TwParamCtrl::pName() const { return nameLabel ? nameLabel->text() : QString(); }

// A control without a menu takes no entries. The selector's ids start at -2 and go down, so -1
// cannot be mistaken for one of them.
int TwParamCtrl::itemAdd(const char*, unsigned) { return -1; }

void TwParamCtrl::refresh()
{
    for (TwParamCtrl* c = firstChild; c; c = c->nextSibling) c->refresh();
}

void TwParamCtrl::baseSetOpen(int open)
{
    // A control that cannot open changes nothing and emits no signal.
    if (!openable) return;
    t_Keyfloat* kf = curve();
    if (open) {
        // Bit 0x10 of fieldFlags mirrors the closed state: 0x13 becomes 0x03 on opening and 0x13
        // again on closing, the other bits unchanged.
        fieldFlags &= ~0x10u;
        setFrameStyle(QFrame::Panel | QFrame::Sunken);
        if (kf) {
            // The state is also kept in the curve's own flags, which outlive this control, so the
            // change is made under the write lock.
            TwParamWrite lock;
            kf->flags &= ~1u;
        }
        opened = true;
    } else {
        fieldFlags |= 0x10u;
        setFrameStyle(QFrame::Panel | QFrame::Raised);
        if (kf) {
            TwParamWrite lock;
            kf->flags |= 1u;
        }
        opened = false;
    }
    // Sent even when the state was already the one asked for, so receivers must cope with repeats.
    emit controlOpen(open ? 1 : 0, df, data, field, item);
    if (nameLabel) nameLabel->update();
}

void TwParamCtrl::setOpen(int open) { baseSetOpen(open); }

TwParamCtrl* TwParamCtrl::findCtrl(void* block, int n, int i)
{
    // The control tests itself first, then its children depth first. Blocks are compared by
    // address, so two blocks with equal contents stay distinct.
    if (field == n && data == block && item == i) return this;
    for (TwParamCtrl* c = firstChild; c; c = c->nextSibling)
        if (TwParamCtrl* f = c->findCtrl(block, n, i)) return f;
    return nullptr;
}

void TwParamCtrl::replaceData(void* block)
{
    data = block;
    // The whole subtree gets the same block.
    for (TwParamCtrl* c = firstChild; c; c = c->nextSibling) c->replaceData(block);
}

void TwParamCtrl::hGroup()
{
    inHGroup = 1;
    // Openable controls keep their frame in a group, because its raised or sunken edge shows
    // whether they are closed or open.
    if (!openable) {
        setFrameStyle(QFrame::NoFrame);
        if (grid) grid->setContentsMargins(0, 0, 0, 0);
    }
}

void TwParamCtrl::valuePaint(QPainter* p)
{
    if (!valueField) return;
    const QRect r(0, 0, valueField->width(), valueField->height());
    // Pressed wins over disabled, and disabled over hover. A hovered field is 20 percent lighter
    // than its own background.
    if (valueField->pressed) {
        p->fillRect(r, TWPC_PARAMCTRL_ACTIVE);
        p->setPen(TWPC_PARAMCTRL_ACTIVETEXT);
    } else if (!isEnabled()) {
        p->fillRect(r, TwEraseColor(this));
        p->setPen(QColor(96, 96, 96));
    } else {
        const QColor back = TwEraseColor(valueField);
        p->fillRect(r, valueField->hover ? back.lighter(120) : back);
        p->setPen(TWPC_PARAMCTRL_VALUETEXT);
    }
    p->setFont(valueField->font());
    p->drawText(r, Qt::AlignCenter, valueField->text());
}

void TwParamCtrl::lookUpdate()
{
    if (!parentCtrl)
        for (TwParamCtrl* c = firstChild; c; c = c->nextSibling) c->lookUpdate();
    if (type != DF_TEXT) setFont(TWPF_PARAMCTRL_NAME);
    TwSetEraseColor(this, TWPC_PARAMCTRL_BACK);
    // Must follow the font change and come before the parts update, since their size hints read
    // lineHeight and charWidth from here.
    measure();
    if (nameLabel) nameLabel->lookUpdate();
    if (valueField) valueField->lookUpdate();
    if (valueArea) valueArea->lookUpdate();
}

void TwParamCtrl::setTime(double t)
{
    time = t;
    for (TwParamCtrl* c = firstChild; c; c = c->nextSibling) c->setTime(t);
}

void TwParamCtrl::setTimebase(double tb)
{
    timebase = tb;
    for (TwParamCtrl* c = firstChild; c; c = c->nextSibling) c->setTimebase(tb);
}

void TwParamCtrl::setTimestyle(XoTimeStyle ts)
{
    timestyle = ts;
    for (TwParamCtrl* c = firstChild; c; c = c->nextSibling) c->setTimestyle(ts);
}

void TwParamCtrl::setTimeseg(double fr, double to)
{
    // The base keeps no segment of its own; it just passes the two ends on to the children.
    for (TwParamCtrl* c = firstChild; c; c = c->nextSibling) c->setTimeseg(fr, to);
}

void TwParamCtrl::dataWasChanged(int phase, DForm* form, void* block, int n, int i)
{
    // The arguments go on unchanged, so a report relayed from a child still names the child's own
    // block, field and item.
    emit dataChanged(phase, form, block, n, i);
}

void TwParamCtrl::controlWasOpen(int open, DForm* form, void* block, int n, int i)
{
    emit controlOpen(open, form, block, n, i);
}

void TwParamCtrl::timeWasChanged(double t) { emit timeChanged(t); }

void TwParamCtrl::objectTrackRequested(VmTrack** trk) { emit requestObjectTrack(trk); }

VmTrack* TwParamCtrl::askObjectTrack()
{
    VmTrack* t = nullptr;
    // The receiver fills the local through its address while the signal is being emitted, so the
    // connection must be direct; a queued one would write after this method had returned. With no
    // receiver the result is null.
    emit requestObjectTrack(&t);
    return t;
}

QString TwParamCtrl::assignCaption() const { return QStringLiteral("Assign \"") + pName() + QLatin1Char('"'); }

void TwParamCtrl::mousePressEvent(QMouseEvent* e)
{
    // Presses on the name arrive here too, as the label lets mouse events through.
    if (e->button() != Qt::LeftButton) return;
    setOpen(isClosed() ? 1 : 0);
}

namespace {
// A column's policy counts its shown members: when one is shown or hidden, the columns above it
// work theirs out again, from the event loop (a member is also hidden while its column goes).
void refreshColumnsAbove(TwParamCtrl* c)
{
    if (!c->parentCtrl) return;
    // The parent is the timer's context, so the call is dropped if the parent is destroyed first.
    // The lambda holds the parent and not the member, which may be gone by then.
    QTimer::singleShot(0, c->parentCtrl, [p = c->parentCtrl] {
        for (TwParamCtrl* q = p; q; q = q->parentCtrl) {
            const QSizePolicy before = q->sizePolicy();
            q->applyPolicy();
            // A column whose policy stayed the same gives those above it no reason to change, so
            // the climb stops.
            if (q->sizePolicy() == before) break;
        }
    });
}
} // namespace

void TwParamCtrl::showEvent(QShowEvent* e)
{
    QFrame::showEvent(e);
    // In a horizontal group the row is laid out again at once, so the group gets the new size
    // hint.
    if (inHGroup && parentCtrl && grid) {
        grid->activate();
        updateGeometry();
    }
    // Spontaneous events come from the window system, as when a window is minimised or restored;
    // they do not change which members a column shows.
    if (!e->spontaneous()) refreshColumnsAbove(this);
}

void TwParamCtrl::hideEvent(QHideEvent* e)
{
    QFrame::hideEvent(e);
    if (inHGroup && parentCtrl && grid) {
        grid->activate();
        updateGeometry();
    }
    if (!e->spontaneous()) refreshColumnsAbove(this);
}

// ------------------------------------------------------------------ spacer

TwParamSpacer::TwParamSpacer(QWidget* parent, TwParams* o) : TwParamCtrl(parent), owner(o)
{
    setObjectName(QStringLiteral("TwParamSpacer"));
    applyPolicy();
}

void TwParamSpacer::mousePressEvent(QMouseEvent*)
{
    // A press on the empty space clears the selection instead of toggling an open state.
    if (owner) owner->selectNone();
}
