/*
 * Shows a tree of keyword buttons that can be on or off and composes the search words from those
 * that are on. A press flips a button's check state; the tree's change signal then opens or closes
 * its branch, recomputes the words and emits them. In the other direction, setKeywords sets the
 * buttons from a given text without emitting. The updating counter is raised while code, not the
 * user, switches buttons, so that such changes leave the words alone. Buttons are kept on disk as
 * nested records, sub-buttons inside their parent's record.
 */
#include "twncbtabs.h"

#include <QFile>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>

#include "xoclipboard.h"
#include "xolog.h"
#include "xorecord.h"
#include "xosavefile.h"

namespace {

constexpr int kMaxDepth = 256; // nesting of button records the reader follows

void log1(const char* text)
{
    // The text goes through "%s", so a percent sign in it is not taken for a format.
    if (Log) Log->update(1, "%s", text);
}

// Every button in tree order: each before its sub-buttons.
template <typename F>
void eachButton(QTreeWidgetItem* item, F&& f)
{
    // The cast relies on the tree holding nothing but TwNCBTab items. The callback must leave the
    // item in place, as its children are walked right after.
    for (int i = 0; i < item->childCount(); ++i) {
        f(static_cast<TwNCBTab*>(item->child(i)));
        eachButton(item->child(i), f);
    }
}

// The mouse bits of an event: its buttons, Shift 0x100, Control 0x200, Alt 0x400.
int mouseBits(Qt::MouseButtons buttons, Qt::KeyboardModifiers mods)
{
    // A left press with Control held gives 1 | 0x200 = 0x201.
    int bits = int(buttons) & 0xff;
    if (mods & Qt::ShiftModifier) bits |= 0x100;
    if (mods & Qt::ControlModifier) bits |= 0x200;
    if (mods & Qt::AltModifier) bits |= 0x400;
    return bits;
}

// A button's face: a margin ring in the background colour, the face blue-grey when on and grey
// when off with the name centred, an inner outline under the mouse and an outline around the face.
class ButtonFace : public QStyledItemDelegate {
public:
    explicit ButtonFace(TwNCBTabs* list) : QStyledItemDelegate(list), list_(list) {}

    void paint(QPainter* p, const QStyleOptionViewItem& opt, const QModelIndex& index) const override
    {
        const TwNCBTab* tab = list_->tabAt(index);
        if (!tab) return;
        constexpr int m = 2;
        const QRect r = opt.rect;
        const int w = r.width(), h = r.height();
        p->save();
        p->translate(r.topLeft());
        const QBrush background = opt.palette.brush(QPalette::Window);
        p->fillRect(0, 0, m, h, background);
        p->fillRect(w - m, 0, m, h, background);
        p->fillRect(m, 0, w - 2 * m, m, background);
        p->fillRect(m, h - m, w - 2 * m, m, background);
        const QRect face(m, m, w - 2 * m, h - 2 * m);
        p->fillRect(face, tab->isOn() ? QColor(160, 160, 210) : QColor(180, 180, 180));
        p->setPen(opt.palette.color(QPalette::Text));
        p->setBrush(Qt::NoBrush);
        p->setFont(opt.font);
        p->drawText(face, Qt::AlignCenter, tab->label());
        // An outline drawn with a one-pixel pen covers one pixel more than the width it is given,
        // hence the extra 1 taken off: in a row 100 wide the face fills 2 to 97, the outer outline
        // runs along 2 and 97 and this one along 3 and 96.
        if (tab->hover) p->drawRect(m + 1, m + 1, w - 2 * m - 3, h - 2 * m - 3);
        p->drawRect(m, m, w - 2 * m - 1, h - 2 * m - 1);
        p->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& opt, const QModelIndex& index) const override
    {
        QSize s = QStyledItemDelegate::sizeHint(opt, index);
        // Makes up for the margin of 2 above and below that paint takes from the row.
        s.setHeight(s.height() + 4);
        return s;
    }

private:
    TwNCBTabs* list_;
};

} // namespace

TwNCBTab::TwNCBTab(TwNCBTabs* l, const QString& label, const XoString& kw) : QTreeWidgetItem(l)
{
    setText(0, label);
    myinit(l, kw);
}

TwNCBTab::TwNCBTab(TwNCBTab* parent, const QString& label, const XoString& kw) : QTreeWidgetItem(parent)
{
    setText(0, label);
    myinit(parent ? parent->list : nullptr, kw);
}

// Deleting a button deletes its sub-buttons too, and each passes here, so hoverTab never points to
// a deleted button. menuActivated relies on this after the keyword editor returns.
TwNCBTab::~TwNCBTab()
{
    if (list && list->hoverTab == this) list->hoverTab = nullptr;
}

void TwNCBTab::myinit(TwNCBTabs* l, const XoString& kw)
{
    list = l;
    hover = 0;
    keywords = kw;
    // Setting the first check state may fire the change signal; the raised counter keeps a new
    // button from touching the search words.
    if (list) ++list->updating;
    setFlags((flags() | Qt::ItemIsUserCheckable) & ~Qt::ItemIsSelectable);
    setCheckState(0, Qt::Unchecked);
    if (list) --list->updating;
}

// The check state is the switch itself: changing it leads through itemChanged to itemStateChanged
// and on to stateChanged, before this call returns.
void TwNCBTab::setOn(bool on) { setCheckState(0, on ? Qt::Checked : Qt::Unchecked); }

void TwNCBTab::activate() { setOn(!isOn()); }

TwNCBTabs::TwNCBTabs(QWidget* parent) : QTreeWidget(parent)
{
    setObjectName(QStringLiteral("TwNCBTabs"));
    setMouseTracking(true);
    setColumnCount(1);
    setHeaderLabels({tr("Tab")});
    header()->hide();
    header()->setSectionResizeMode(QHeaderView::Stretch);
    setIndentation(22);
    setSelectionMode(QAbstractItemView::NoSelection);
    setFrameStyle(QFrame::NoFrame | QFrame::Plain);
    setSortingEnabled(true);
    sortByColumn(0, Qt::AscendingOrder);
    connect(this, &QTreeWidget::itemChanged, this, &TwNCBTabs::itemStateChanged);
    setItemDelegate(new ButtonFace(this));
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint&) { popupMenu(); });
    setUniformRowHeights(false);
}

TwNCBTabs::~TwNCBTabs()
{
    // The buttons go while the list is still whole (they leave its hover pointer).
    hoverTab = nullptr;
    clear();
}

// The menu acts on the button under the mouse, held in hoverTab, not on the click position; over
// empty space only the entry for a new button is offered.
void TwNCBTabs::popupMenu()
{
    QList<XoBinMenuEntry> entries;
    if (hoverTab) {
        entries.append({4, tr("Edit &Keywords...")});
        entries.append({2, tr("&Delete")});
        entries.append({XoBinMenuEntry::Separator, QString()});
    }
    entries.append({1, tr("&New Keyword button...")});
    menuActivated(XoBinRunMenu(this, entries));
}

void TwNCBTabs::menuActivated(int id)
{
    if (id == 1) {
        emit addKeywordButton();
        return;
    }
    TwNCBTab* tab = hoverTab;
    if (!tab) return;
    if (id == 4) {
        emit keywordsEdit(tab, tr("Edit keywords for button '") + tab->label() + QLatin1Char('\''));
        // The modal editor has closed; a button that is on recomposes the search text with its new
        // words (with Shift or Control held at the right click, beside the other buttons that are on).
        if (hoverTab == tab && tab->isOn()) {
            // The first call rebuilds the words from the buttons that are on, so the old words of
            // this one go; the second treats it as freshly pressed, which without Shift or Control
            // switches the others off.
            stateChanged(tab, false);
            stateChanged(tab, true);
        }
    } else if (id == 2) {
        // Asked before the delete, because the sub-buttons go with the button and any of them may
        // have been on.
        bool wasOn = tab->isOn();
        eachButton(tab, [&](TwNCBTab* t) { wasOn |= t->isOn(); });
        hoverTab = nullptr;
        delete tab;
        // The search text follows the buttons left on.
        if (wasOn) stateChanged(nullptr, false);
    }
}

void TwNCBTabs::mousePressEvent(QMouseEvent* e)
{
    // Stored before the button is toggled, since stateChanged runs within activate and reads the
    // Shift and Control bits from here. A right press is stored too, for leaveEvent and for an
    // edit from the menu.
    mouseState = mouseBits(e->button() | (e->buttons() & ~e->button()), e->modifiers());
    if (e->button() == Qt::RightButton) return;
    if (auto* tab = static_cast<TwNCBTab*>(itemAt(e->position().toPoint()))) tab->activate();
}

// Drops the modifiers but keeps the released button, so after a right click bit 2 stays set until
// the next press or release.
void TwNCBTabs::mouseReleaseEvent(QMouseEvent* e) { mouseState = int(e->button()) & 0xff; }

void TwNCBTabs::mouseDoubleClickEvent(QMouseEvent* e)
{
    // One more press: the button toggles back; branches are not opened or closed here.
    if (e->button() == Qt::RightButton) return;
    if (auto* tab = static_cast<TwNCBTab*>(itemAt(e->position().toPoint()))) tab->activate();
}

void TwNCBTabs::mouseMoveEvent(QMouseEvent* e)
{
    if (auto* tab = static_cast<TwNCBTab*>(itemAt(e->position().toPoint())))
        ontheItem(tab);
    else
        ontheViewport();
}

void TwNCBTabs::ontheItem(TwNCBTab* tab)
{
    // A move within the same button ends here and causes no repaint.
    if (tab == hoverTab) return;
    if (hoverTab) {
        hoverTab->hover = 0;
        viewport()->update(visualItemRect(hoverTab));
    }
    hoverTab = tab;
    if (tab) {
        tab->hover = 1;
        viewport()->update(visualItemRect(tab));
    }
}

void TwNCBTabs::ontheViewport()
{
    if (!hoverTab) return;
    hoverTab->hover = 0;
    viewport()->update(visualItemRect(hoverTab));
    hoverTab = nullptr;
}

void TwNCBTabs::leaveEvent(QEvent* e)
{
    QTreeWidget::leaveEvent(e);
    // Bit 2 is the right button: when the mouse leaves for the context menu the hovered button is
    // kept, as the menu's commands still need it.
    if (!(mouseState & 2)) ontheViewport();
}

// Paints only the background, so no branch lines or arrows appear beside the buttons.
void TwNCBTabs::drawBranches(QPainter* p, const QRect& rect, const QModelIndex&) const
{
    p->fillRect(rect, palette().brush(QPalette::Window));
}

void TwNCBTabs::itemStateChanged(QTreeWidgetItem* item, int column)
{
    if (column != 0) return;
    auto* tab = static_cast<TwNCBTab*>(item);
    const bool on = tab->isOn();
    // The signal also comes for changes other than the check state, such as a new text; only a
    // real flip passes. The branch follows the flip even while updating is raised, the search
    // words do not.
    if (on == tab->shownOn_) return;
    tab->shownOn_ = on;
    tab->setExpanded(on);
    stateChanged(tab, on);
}

// Switching off rebuilds the words from the buttons left on, so a word shared with one of them
// survives. Switching on with Shift or Control adds to the words; without them the button replaces
// all others. With A on, a plain press on B leaves only B's words, a Control press those of both.
// The button may be null when on is false, as that branch does not read it.
void TwNCBTabs::stateChanged(TwNCBTab* button, bool on)
{
    if (updating) return;
    if (!on) {
        keywords = XoString();
        eachButton(invisibleRootItem(), [&](TwNCBTab* t) {
            if (t->isOn()) keywords.addKeywords(t->keywords);
        });
        emit keywordsChanged(keywords);
        return;
    }
    if (mouseState & (0x100 | 0x200)) {
        keywords.addKeywords(button->keywords);
        emit keywordsChanged(keywords);
        return;
    }
    QList<TwNCBTab*> others;
    // Collected first and switched off afterwards, so no state changes during the walk.
    eachButton(invisibleRootItem(), [&](TwNCBTab* t) {
        if (t != button && t->isOn()) others << t;
    });
    ++updating; // the buttons switched off here change nothing of their own
    for (TwNCBTab* t : others) t->setOn(false);
    --updating;
    keywords = XoString();
    keywords.addKeywords(button->keywords);
    emit keywordsChanged(keywords);
}

void TwNCBTabs::setKeywords(XoString kw)
{
    // An unchanged text leaves the buttons as they are. Nothing is emitted below either, so the
    // search text and the buttons cannot set each other off in a loop.
    if (static_cast<const QString&>(kw) == static_cast<const QString&>(keywords)) return;
    keywords = kw;
    ++updating;
    eachButton(invisibleRootItem(), [&](TwNCBTab* t) { t->setOn(keywords.hasKeywords(t->keywords) == 1); });
    --updating;
}

// ---------------------------------------------------------------------------------------------
// The keyword-button file

int TwNCBTabs::save(FILE* f, TwNCBTab* button)
{
    // Without a file the result is a size in bytes; with one it is the number of buttons written,
    // sub-buttons included, and 0 means a failure. A null button stands for the whole list.
    if (!button) {
        int n = 0;
        for (int i = 0; i < topLevelItemCount(); ++i) {
            const int k = save(f, this->button(i));
            if (f && !k) return 0; // one button not written fails the list
            n += k;
        }
        return n;
    }
    // The label keeps its 16-bit text.
    const XoString label(button->label());
    if (!f) {
        // The size goes into the header ahead of the content, so it is measured by a dry run over
        // the whole subtree. It must follow what is written below: a field added there has to be
        // counted here.
        int size = 6 + label.save(nullptr, XO_REC_STRING16) + button->keywords.save(nullptr, XO_REC_STRING16);
        for (int i = 0; i < button->childCount(); ++i) size += save(nullptr, button->child(i));
        return size;
    }
    if (!XoWriteRecordHeader(f, REC_KW_BUTTON, uint32_t(save(nullptr, button))) || !label.save(f, XO_REC_STRING16) ||
        !button->keywords.save(f, XO_REC_STRING16))
        return 0;
    int n = 1;
    for (int i = 0; i < button->childCount(); ++i) {
        const int k = save(f, button->child(i));
        if (!k) return 0;
        n += k;
    }
    return n;
}

TwNCBTab* TwNCBTabs::load(FILE* f, TwNCBTab* parent) { return loadButton(f, parent, 0); }

TwNCBTab* TwNCBTabs::loadButton(FILE* f, TwNCBTab* parent, int depth)
{
    // The top record has depth 0. The limit keeps a deeply nested file from exhausting the stack,
    // as each level is one more recursive call.
    if (!f || depth > kMaxDepth) return nullptr;
    XoRecordIn rec(f);
    if (!rec.ok() || rec.type() != REC_KW_BUTTON) return nullptr;
    XoString label, kw;
    // Label and keywords come in the order save writes them, ahead of any sub-record.
    if (!label.load(f) || !kw.load(f)) return nullptr;
    TwNCBTab* tab = parent ? new TwNCBTab(parent, label, kw) : new TwNCBTab(this, label, kw);
    XoRecordHeader h;
    while (rec.nextSub(&h)) {
        // Sub-records of other types are passed over; a sub-button that cannot be read makes the
        // whole load return null.
        if (h.type == REC_KW_BUTTON && !loadButton(f, tab, depth + 1)) return nullptr;
        if (!rec.skipSub()) return nullptr;
    }
    // The loop ends both at the last sub-record and on a read error; this tells them apart.
    if (rec.failed()) return nullptr;
    return tab;
}

int TwNCBTabs::loadFrom(const char* path)
{
    // Holds the outcome of the open for later; a null path counts as a missing file.
    loaded = XO_OPEN_MISSING;
    FILE* f = path ? XoOpenRegular(path, "rb", "keyword button file", &loaded) : nullptr;
    if (!f) {
        if (Log) Log->update(1, "%d buttons loaded.", 0);
        return 0;
    }
    log1("Loading keyword buttons...");
    // Counts top-level records only, while saveTo counts sub-buttons as well: one button with two
    // sub-buttons is 3 there and 1 here. Buttons already in the list stay, as nothing is cleared
    // first.
    int n = 0;
    while (load(f, nullptr)) ++n;
    std::fclose(f);
    if (Log) Log->update(1, "%d buttons loaded.", n);
    return n;
}

int TwNCBTabs::saveTo(const char* path)
{
    bool opened = false;
    int n = 0;
    const int r = XoWriteWholeFile(
        path,
        [&](FILE* f) {
            log1("Saving keyword buttons...");
            n = save(f, nullptr);
            return 1; // an empty list still leaves an empty file
        },
        &opened);
    if (!opened || !r || n == 0) {
        log1("Failed.");
        return 0;
    }
    log1("Done.");
    return n;
}
