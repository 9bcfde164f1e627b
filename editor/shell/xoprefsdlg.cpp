/*
 * Shows the preferences as a two-column tree and lets a press on a value edit a private copy of
 * it. XoPrefs::makeTree creates model items and one row over each; a press runs slotPressed, then
 * XoPrefsTreeItem::change, which opens a modal editor and stores the result in the item's edited
 * fields. The delegate paints from those fields, so an edit shows at once, while the model hands
 * it on in apply(). Rows hold raw pointers to items the model owns, so rows must be destroyed
 * before items. Modal calls go through a replaceable set of runners.
 */
#include "xoprefsdlg.h"

#include <QAction>
#include <QApplication>
#include <QFontDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <memory>

#include "vavavure.h"
#include "xochoosecolor.h"
#include "xochoosefloat.h"
#include "xochoosers.h"
#include "xohistory.h"
#include "xopreflook.h"
#include "xoprompter.h"
#include "xoshellsvc.h"

// Set by the constructor and cleared by the destructor, so it is null whenever no dialog exists.
XoPrefs* Prefs = nullptr;

// A slider and a check mark over a panel.
const char* const XpmPrefs[] = {
    "20 20 6 1",
    "  c None",
    ". c #303040",
    "+ c #C8CCD8",
    "@ c #F4F6FA",
    "# c #2050B0",
    "$ c #20A040",
    "                    ",
    "  ................  ",
    "  .@@@@@@@@@@@@@@.  ",
    "  .@@@@@@@@@@@$$@.  ",
    "  .@@@@@@@@@@$$@@.  ",
    "  .@$$@@@@@@$$@@@.  ",
    "  .@@$$@@@@$$@@@@.  ",
    "  .@@@$$@@$$@@@@@.  ",
    "  .@@@@$$$$@@@@@@.  ",
    "  .@@@@@$$@@@@@@@.  ",
    "  .@@@@@@@@@@@@@@.  ",
    "  .@@@@@###@@@@@@.  ",
    "  .@+++++###+++@@.  ",
    "  .@+++++###+++@@.  ",
    "  .@@@@@###@@@@@@.  ",
    "  .@@@@@@@@@@@@@@.  ",
    "  .@@@@@@@@@@@@@@.  ",
    "  ................  ",
    "                    ",
    "                    ",
};

namespace {

// A function-local static is built on first use, so it is ready even for a caller that runs during
// static initialisation.
XoPrefsRunners& runners()
{
    static XoPrefsRunners r;
    return r;
}

// An installed runner replaces exec() completely and its return value is taken as the dialog's
// result code, so it has to return QDialog::Accepted for an edit to be stored.
int runDialog(QDialog* d)
{
    if (runners().dialog) return runners().dialog(d);
    return d->exec();
}

QAction* runMenu(QMenu* m, const QPoint& at)
{
    if (runners().menu) return runners().menu(m, at);
    return m->exec(at);
}

// *f is both the starting font and the result. With the real dialog it is written on OK alone, so
// a cancel leaves the caller's font as it was.
bool runFont(QFont* f, QWidget* parent)
{
    if (runners().font) return runners().font(f, parent);
    bool ok = false;
    const QFont chosen = QFontDialog::getFont(&ok, *f, parent);
    if (ok) *f = chosen;
    return ok;
}

const QColor kTreeBack(192, 192, 200);
const QColor kHighlightFrame(96, 0, 0);

} // namespace

// Replaces all three runners at once and returns the former set, so a caller can put it back
// afterwards. An empty member brings back the real dialog for that kind.
XoPrefsRunners XoSetPrefsRunners(const XoPrefsRunners& r)
{
    XoPrefsRunners old = runners();
    runners() = r;
    return old;
}

// Draws the arrow on the first call and returns that pixmap from then on. A QPixmap needs a
// running GUI application, so it can't be a plain static built at load time; keeping it on the
// heap also avoids destroying it after the application object is gone.
QPixmap XoPrefsDownArrow()
{
    static QPixmap* arrow = nullptr; // kept until the program ends
    if (!arrow) {
        QImage img(12, 16, QImage::Format_ARGB32);
        img.fill(Qt::transparent);
        for (int row = 0; row < 5; ++row) {
            // Row 0 has half = 4 and sets x 2 to 10 at y 6; row 4 has half = 0 and sets the single
            // pixel x 6 at y 10, so the arrow points down.
            const int half = 4 - row; // widths 9, 7, 5, 3, 1 about column 6
            for (int x = 6 - half; x <= 6 + half; ++x) img.setPixel(x, 6 + row, qRgba(0, 0, 0, 255));
        }
        arrow = new QPixmap(QPixmap::fromImage(img));
    }
    return *arrow;
}

// ---- rows ----

XoPrefsTreeItem::XoPrefsTreeItem(QTreeWidget* view, XoPrefsItem* it) : QTreeWidgetItem(view), item(it) { init(); }

// Puts the new row in front of its siblings. While sorting is off, children therefore stand in
// reverse order of creation, which the sort at the end of makeTree() puts right.
XoPrefsTreeItem::XoPrefsTreeItem(QTreeWidgetItem* parent, XoPrefsItem* it) : QTreeWidgetItem(), item(it)
{
    parent->insertChild(0, this);
    init();
}

// Sets text for the label column alone. The value column gets none, because the delegate asks the
// item for valueText() at each paint and so can't show a stale value.
void XoPrefsTreeItem::init()
{
    setText(0, item->label);
    if (item->kind == PREF_HEADER) {
        QFont f = font(0);
        f.setWeight(QFont::Bold);
        setFont(0, f);
        setFont(1, f);
    }
}

// Ignores the tree's sort column, since column 1 holds no text to compare. The comparison is by
// character code, so capitals come before small letters: "Zoom" sorts before "audio".
bool XoPrefsTreeItem::operator<(const QTreeWidgetItem& other) const
{
    return text(0).compare(other.text(0), Qt::CaseSensitive) < 0;
}

// Returns early when nothing changes, so that moving the pointer within one cell causes no
// repaints. A row outside an XoPrefsTree just keeps the flag.
void XoPrefsTreeItem::highlight(bool on)
{
    if (highlighted == on) return;
    highlighted = on;
    if (auto* t = qobject_cast<XoPrefsTree*>(treeWidget())) t->repaintValue(this);
}

// Each case works on local copies and writes the item's edited field after the editor was
// accepted, so a cancelled editor changes nothing. Here changed means accepted, not different:
// choosing the current value again still marks the item as modified.
void XoPrefsTreeItem::change()
{
    auto* tree = qobject_cast<XoPrefsTree*>(treeWidget());
    if (!tree) return;
    XoPrefs* dlg = tree->owner;
    XoPrefsItem& it = *item;
    bool changed = false;
    switch (it.kind) {
        // The chooser works with channels from 0 to 1 and the item with 0 to 255, so the values
        // are scaled on the way in and out: red 51 goes in as 0.2. The chooser gets the addresses
        // of r, g and b, which therefore have to live until the modal run ends.
        case PREF_COLOR: {
            double r = it.editedColor.red() / 255.0, g = it.editedColor.green() / 255.0,
                   b = it.editedColor.blue() / 255.0;
            QWidget* parent = dlg && dlg->parentWidget() ? dlg->parentWidget() : tree;
            // The chooser deletes itself when it closes.
            auto* chooser = new XoChooseColorDlg(parent, QObject::tr("Choose color"), nullptr, &r, &g, &b, nullptr);
            // Turns null if the chooser is deleted during the run, so the check after it can't
            // touch a dead object.
            QPointer<QDialog> guard(chooser);
            if (runDialog(chooser) == QDialog::Accepted) {
                it.editedColor = QColor(int(r * 255), int(g * 255), int(b * 255));
                changed = true;
            }
            // A runner that returns without closing the chooser would leave it with nobody to
            // delete it. A chooser that is still visible is left to its own closing.
            if (guard && !guard->isVisible()) guard->deleteLater();
            break;
        }
        case PREF_FONT: {
            QFont f = it.editedFont;
            if (runFont(&f, tree)) {
                it.editedFont = f;
                changed = true;
            }
            break;
        }
        // v, lo and hi are handed over by address and must outlive the chooser. Unlike the colour
        // chooser, this one is owned here and goes at the end of the case.
        case PREF_INT: {
            double v = double(it.editedInt / it.divisor), lo = it.minimum, hi = it.maximum;
            std::unique_ptr<XoChooseFloatDlg> chooser(ChooseFloat(tree, QString(), &v, &lo, &hi, 0));
            chooser->setWindowTitle(it.label);
            if (runDialog(chooser.get()) == QDialog::Accepted) {
                it.editedInt = int(double(it.divisor) * v);
                changed = true;
            }
            break;
        }
        case PREF_DOUBLE: {
            double v = it.editedDouble, lo = it.dminimum, hi = it.dmaximum;
            std::unique_ptr<XoChooseFloatDlg> chooser(ChooseFloat(tree, QString(), &v, &lo, &hi, 2));
            chooser->setWindowTitle(it.label);
            if (it.autoZero) chooser->setValueName(QStringLiteral("  ") + QObject::tr("Value (0 for Auto)"));
            if (runDialog(chooser.get()) == QDialog::Accepted) {
                it.editedDouble = v;
                changed = true;
            }
            break;
        }
        // The menu carries entry indices, not the values they stand for: picking the third line
        // stores currentEntry = 2. Closing the menu without a choice returns null and keeps the
        // old entry.
        case PREF_CHOICE: {
            // Without entries there is nothing to offer, so no empty menu is opened.
            if (it.count <= 0) break;
            QMenu menu(tree->viewport());
            for (int i = 0; i < it.count; ++i) {
                QAction* a = menu.addAction(it.texts[i]);
                a->setData(i);
                a->setCheckable(true);
                a->setChecked(i == it.currentEntry);
            }
            // The menu opens one pixel below the row, with its left edge at the width of the label
            // column. Row and point are in viewport coordinates, hence the mapping through the
            // viewport and not the tree.
            const QRect row = tree->visualItemRect(this);
            const QPoint at = tree->viewport()->mapToGlobal(QPoint(tree->columnWidth(0), row.bottom() + 1));
            if (QAction* chosen = runMenu(&menu, at)) {
                it.currentEntry = chosen->data().toInt();
                changed = true;
            }
            break;
        }
        // A text item keeps its text in texts[0]. acceptText() may refuse the new one; then the
        // user is told and changed stays false, so a refused text does not enable "&Apply".
        case PREF_TEXT: {
            QString text = it.texts[0];
            std::unique_ptr<XoChooseStringDlg> chooser(ChooseString(tree, QString(), &text));
            chooser->setWindowTitle(it.label);
            if (runDialog(chooser.get()) == QDialog::Accepted) {
                if (it.acceptText(text))
                    changed = true;
                else
                    XoCritical(tree, QObject::tr("Invalid Value"),
                               QObject::tr("The text is too long to be stored:\n") + text);
            }
            break;
        }
        case PREF_HEADER:
            break;
    }
    if (changed) {
        // Two marks are needed: this one tells which item was edited, and the dialog's one drives
        // the "&Apply" button.
        it.modified = 1;
        if (dlg) dlg->setModified(1);
    }
    if (treeWidget()) tree->repaintValue(this);
}

// ---- the tree ----

XoPrefsTree::XoPrefsTree(XoPrefs* o) : QTreeWidget(o), owner(o)
{
    setObjectName(QStringLiteral("XoPrefsTree"));
    setColumnCount(2);
    setHeaderLabels({XoPrefs::tr("Parameter"), XoPrefs::tr("Value")});
    setRootIsDecorated(true);
    setSortingEnabled(true);
    sortByColumn(0, Qt::AscendingOrder);
    header()->setSortIndicatorShown(true);
    header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    header()->setSectionResizeMode(1, QHeaderView::Stretch);
    // The headers don't react to clicks, so the user can't change the sort order; the rows stay
    // sorted by label.
    header()->setSectionsClickable(false);
    // The tree is worked by pointer alone: no keyboard focus and no selection, in keeping with a
    // delegate that strips both states from the cells.
    setFocusPolicy(Qt::NoFocus);
    setSelectionMode(QAbstractItemView::NoSelection);
    // Without tracking, move events arrive only while a button is held, and the highlight would
    // not follow the pointer.
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
    QPalette pal = palette();
    for (QPalette::ColorRole role : {QPalette::Base, QPalette::Window, QPalette::AlternateBase})
        pal.setColor(role, kTreeBack);
    setPalette(pal);
    setMinimumSize(480, 320);
    setItemDelegate(new XoPrefsDelegate(this));
    connect(this, &QTreeWidget::itemPressed, this, &XoPrefsTree::slotPressed);
}

// The cast is unchecked, so every item put into this tree has to be an XoPrefsTreeItem. An invalid
// index gives null.
XoPrefsTreeItem* XoPrefsTree::rowOf(const QModelIndex& index) const
{
    return static_cast<XoPrefsTreeItem*>(itemFromIndex(index));
}

// Adding the header's offset turns the viewport x into a position in the scrolled content, where
// column 1 starts at w0. Both edges are excluded: with widths 200 and 280, x 201 to 479 count.
// Header rows are returned too, but the delegate draws no highlight for them.
XoPrefsTreeItem* XoPrefsTree::valueRowAt(const QPoint& p) const
{
    auto* row = static_cast<XoPrefsTreeItem*>(itemAt(p));
    if (!row) return nullptr;
    const int x = p.x() + header()->offset();
    const int w0 = columnWidth(0), w1 = columnWidth(1);
    return x > w0 && x < w0 + w1 ? row : nullptr;
}

// Moves the left edge of the row's rectangle to the start of column 1, so the label isn't
// repainted.
void XoPrefsTree::repaintValue(XoPrefsTreeItem* row)
{
    QRect r = visualItemRect(row);
    r.setLeft(columnViewportPosition(1));
    viewport()->update(r);
}

// Presses on the label column are ignored here and left to the tree's normal handling, such as
// expanding a branch.
void XoPrefsTree::slotPressed(QTreeWidgetItem* item, int column)
{
    if (column != 1 || !item) return;
    static_cast<XoPrefsTreeItem*>(item)->change();
}

// Keeps at most one row lit: the old one is switched off before the new one is switched on.
// highlightedItem does not own its row, so it must be reset before rows are deleted, as reject()
// does; otherwise the next pointer move would call into a deleted row.
void XoPrefsTree::setHighlighted(XoPrefsTreeItem* row)
{
    if (row == highlightedItem) return;
    if (highlightedItem) highlightedItem->highlight(false);
    highlightedItem = row;
    if (row) row->highlight(true);
}

void XoPrefsTree::mouseMoveEvent(QMouseEvent* e)
{
    setHighlighted(valueRowAt(e->position().toPoint()));
    QTreeWidget::mouseMoveEvent(e);
}

void XoPrefsTree::leaveEvent(QEvent* e)
{
    setHighlighted(nullptr);
    QTreeWidget::leaveEvent(e);
}

// The pointer can leave the viewport for the column header or a scroll bar while still inside the
// tree. That sends a Leave to the viewport and none to the tree, so leaveEvent() alone would keep
// the row lit.
bool XoPrefsTree::viewportEvent(QEvent* e)
{
    if (e->type() == QEvent::Leave) setHighlighted(nullptr);
    return QTreeWidget::viewportEvent(e);
}

// ---- drawing ----

void XoPrefsDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    option->state &= ~(QStyle::State_MouseOver | QStyle::State_HasFocus | QStyle::State_Selected);
}

// The 4 extra pixels make up for the 2-pixel margin that paint() keeps above and below the value.
QSize XoPrefsDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize s = QStyledItemDelegate::sizeHint(option, index);
    s.setHeight(s.height() + 4);
    return s;
}

// Labels and header rows go to the base class; value cells are drawn completely here. The painter
// is shared with other cells, so it is saved and restored around the translation and the pen, font
// and brush changes.
void XoPrefsDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    XoPrefsTreeItem* row = tree_->rowOf(index);
    if (!row || index.column() != 1 || row->item->kind == PREF_HEADER) {
        QStyledItemDelegate::paint(p, option, index);
        return;
    }
    const XoPrefsItem& it = *row->item;
    const QRect cell = option.rect;
    const int w = cell.width(), h = cell.height();
    p->save();
    p->translate(cell.topLeft());
    const QColor back = tree_->palette().color(QPalette::Base);
    p->fillRect(0, 0, w, h, row->highlighted ? back.lighter(115) : back);
    // QRect built from two points includes both corners: a cell of 100 x 20 gives x 2 to 97 and y
    // 2 to 17, the same area the colour swatch fills with w - 4 and h - 4.
    const QRect text(QPoint(2, 2), QPoint(w - 3, h - 3));
    const int align = int(option.displayAlignment);
    p->setPen(tree_->palette().color(QPalette::Text));
    switch (it.kind) {
        case PREF_COLOR:
            p->fillRect(2, 2, w - 4, h - 4, it.editedColor);
            break;
        case PREF_FONT:
            p->setFont(it.editedFont);
            p->drawText(text, align, it.valueText());
            break;
        case PREF_CHOICE: {
            // The pixmap is 12 wide and covers x 2 to 13, so text starting at 16 clears it. In a
            // cell 20 high its top is 0 and the arrow itself lies at y 6 to 10.
            p->drawPixmap(2, (h - 20) / 2, XoPrefsDownArrow());
            QRect t = text;
            t.setLeft(16);
            p->drawText(t, align, it.valueText());
            break;
        }
        default:
            p->drawText(text, align, it.valueText());
            break;
    }
    // The frame is drawn last, over the content. drawRect with a one-pixel pen covers one pixel
    // more than the given size, so w - 1 and h - 1 keep it inside the cell.
    if (row->highlighted) {
        p->setPen(kHighlightFrame);
        p->setBrush(Qt::NoBrush);
        p->drawRect(0, 0, w - 1, h - 1);
    }
    p->restore();
}

// ---- the dialog ----

XoPrefs::XoPrefs(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint)
{
    // 1, 2.
    setObjectName(QStringLiteral("XoPrefs"));
    setModal(true);
    Prefs = this;
    // The icon follows the title bar, less 3 pixels: a height of 24 gives 21. The lower bound of 8
    // keeps the size usable when a style reports a tiny height.
    const int side = std::max(8, style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this) - 3);
    setWindowIcon(QIcon(QPixmap(XpmPrefs).scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
    setWindowTitle(tr("Preferences"));

    // 3.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    tree = new XoPrefsTree(this);
    layout->addWidget(tree);

    // 4.
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    auto button = [this](const char* name, const QString& text) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QString::fromLatin1(name));
        // Push buttons in a QDialog are auto-default unless told otherwise, and Enter would then
        // press one of them. Switched off, Enter can't apply or close by accident.
        b->setAutoDefault(false);
        return b;
    };
    buttonApply = button("buttonApply", tr("&Apply"));
    buttonDefaults = button("buttonDefaults", tr("&Defaults..."));
    buttonCancel = button("buttonCancel", tr("&Cancel"));
    buttonOk = button("buttonOk", tr("O&K"));
    row->addWidget(buttonApply);
    row->addWidget(buttonDefaults);
    row->addStretch(1);
    row->addWidget(buttonCancel);
    row->addWidget(buttonOk);
    layout->addLayout(row);

    // 5, 6, 7.
    model.parent = this;
    // The callback uses buttonApply, so the buttons have to exist before it is installed. It is
    // installed before setModified(0), which gives the dialog its unmodified starting state.
    model.onModified = [this](int m) { buttonApply->setEnabled(m != 0); };
    makeTree();
    connect(buttonOk, &QPushButton::clicked, this, &XoPrefs::accept);
    connect(buttonCancel, &QPushButton::clicked, this, &XoPrefs::reject);
    connect(buttonApply, &QPushButton::clicked, this, &XoPrefs::apply);
    connect(buttonDefaults, &QPushButton::clicked, this, &XoPrefs::defaults);
    setModified(0);
    resize(640, 520);
}

// The tree is a child widget and would be destroyed by the base class, after the member model is
// already gone. Clearing it here keeps rows from outliving their items.
XoPrefs::~XoPrefs()
{
    // The rows point into the model: they go first.
    tree->clear();
    if (Prefs == this) Prefs = nullptr;
}

void InitPrefsWindow(QWidget* mainWindow)
{
    // The constructor stores the new dialog in Prefs, and the parent widget owns it, so the result
    // of new is not kept here.
    if (!Prefs) new XoPrefs(mainWindow);
}

void XoPrefs::setModified(int m) { model.setModified(m); }

// Repaints the whole viewport and not single rows, since the model may touch the shown value of
// more than one item.
void XoPrefs::apply()
{
    model.apply();
    tree->viewport()->update();
}

void XoPrefs::accept()
{
    apply();
    done(QDialog::Accepted);
}

// Also reached by Escape and the window's close button. Without edits the rows are kept, and with
// them the branches the user opened; after edits everything is rebuilt and just the pages are open
// again.
void XoPrefs::reject()
{
    if (model.modified) {
        // Hidden first, so the user doesn't see the tree being emptied and refilled.
        hide();
        // The order matters: forget the lit row, delete the rows, and then delete the items they
        // point to.
        tree->highlightedItem = nullptr;
        tree->clear();
        model.items.clear();
        makeTree();
        model.modified = 0;
        buttonApply->setEnabled(false);
    }
    done(QDialog::Rejected);
}

void XoPrefs::defaults()
{
    model.defaults();
    tree->viewport()->update();
}

// The raw pointer is taken before the move empties the unique_ptr. It stays valid when the list of
// items grows, because the list moves the owning pointers and not the items. The returned row
// belongs to its parent row.
XoPrefsTreeItem* XoPrefs::add(QTreeWidgetItem* parent, std::unique_ptr<XoPrefsItem> item)
{
    XoPrefsItem* raw = item.get();
    model.items.push_back(std::move(item));
    return new XoPrefsTreeItem(parent, raw);
}

XoPrefsTreeItem* XoPrefs::page(const QString& label)
{
    auto item = XoPrefsItem::header(label);
    XoPrefsItem* raw = item.get();
    model.items.push_back(std::move(item));
    return new XoPrefsTreeItem(tree, raw);
}

// Expects an empty tree and an empty item list. Colour and font rows are bound by slot number, and
// the two tables are numbered separately: the scale uses slot 10 of both. The order of the calls
// does not decide the order shown, because the rows are sorted by translated label at the end.
void XoPrefs::makeTree()
{
    const bool sorting = tree->isSortingEnabled();
    // With sorting on, rows would be moved about at each insertion.
    tree->setSortingEnabled(false);
    auto header = [this](QTreeWidgetItem* parent, const QString& label) {
        return add(parent, XoPrefsItem::header(label));
    };
    auto color = [this](QTreeWidgetItem* parent, const QString& label, int slot) {
        add(parent, XoPrefsItem::colorItem(label, PrefColors[slot]));
    };
    auto font = [this](QTreeWidgetItem* parent, const QString& label, int slot) {
        add(parent, XoPrefsItem::fontItem(label, PrefFonts[slot]));
    };

    // 1, 2, 3: "Miscellaneous".
    XoPrefsTreeItem* misc = page(tr("Miscellaneous"));
    QString langTexts[XO_LANG_SLOTS];
    unsigned langValues[XO_LANG_SLOTS];
    int langs = 0;
    // Stops at the first null entry or when the local arrays are full. The stored value is the
    // index in XoLangs, so reordering that table changes what a saved language means.
    for (; langs < XO_LANG_SLOTS && XoLangs[langs]; ++langs) {
        langTexts[langs] = QString::fromLatin1(XoLangs[langs]);
        langValues[langs] = unsigned(langs);
    }
    add(misc, XoPrefsItem::choiceItem(tr("Language"), langs, langTexts, langValues,
                                      reinterpret_cast<unsigned*>(&XoLanguage)))
        ->item->restartCritical = 1;
    add(misc, XoPrefsItem::intItem(tr("Playback audio buffer"), &XoAudioPlaybackFrames, 1, tr(" frames"), 1, 100));
    add(misc, XoPrefsItem::intItem(tr("Undo steps"), &XoUndoLevels, 1, QString(), 1, 10000));
    add(misc, XoPrefsItem::intItem(tr("Maximum waveform length"), &XoMaxWaveFormLength, 1, tr(" sec"), 0, 3600));
    add(misc, XoPrefsItem::doubleItem(tr("Default still frame length"), &VaVavure::StillLength, tr(" sec"), true, 0.0,
                                      3600.0));
    {
        const QString texts[] = {tr("Auto"), tr("No icons"), tr("Two icons"), tr("Plenty of icons")};
        // Texts and values pair up by position, and the value is what the variable holds: "No
        // icons" is entry 1 but stands for 5. unsigned(-1) has the same bits as -1 in a signed
        // int, which is how the variable is read through the cast pointer.
        const unsigned values[] = {unsigned(-1), 5, 2, 4};
        add(misc, XoPrefsItem::choiceItem(tr("Clip icons"), 4, texts, values,
                                          reinterpret_cast<unsigned*>(&XoClipIconMode)));
    }
    {
        const QString texts[] = {tr("No"), tr("Yes")};
        const unsigned values[] = {0, 1};
        add(misc, XoPrefsItem::choiceItem(tr("Parameter control adjusts selected key of corresponding curve"), 2,
                                          texts, values, reinterpret_cast<unsigned*>(&XoSliderAdjustsSelectedKey)));
    }
    {
        XoPrefsTreeItem* dir = add(misc, XoPrefsItem::textItem(tr("Background rendering directory"), &XoBRDir));
        dir->item->restartCritical = 1;
        dir->item->textMaxBytes = XO_BRDIR_MAX;
    }

    // 4: "Render".
    XoPrefsTreeItem* render = page(tr("Render"));
    {
        const QString texts[] = {tr("During changing"), tr("After change (on mouse button release)")};
        const unsigned values[] = {1, 2};
        add(render, XoPrefsItem::choiceItem(tr("Parameter affects re-render"), 2, texts, values,
                                            reinterpret_cast<unsigned*>(&XoOnlineUpdate)));
    }

    // 5: "Windows" and "Effects".
    XoPrefsTreeItem* windows = page(tr("Windows"));
    XoPrefsTreeItem* effects = header(windows, tr("Effects"));
    XoPrefsTreeItem* name = header(effects, tr("Parameter Name"));
    XoPrefsTreeItem* value = header(effects, tr("Parameter Value"));
    font(name, tr("Font"), 0);
    color(name, tr("Text Color"), 5);
    font(value, tr("Font"), 1);
    color(value, tr("Background Color"), 3);
    color(value, tr("Text Color"), 6);
    color(value, tr("Active Color"), 8);
    color(value, tr("Active Text Color"), 9);
    color(effects, tr("Line Color"), 4);
    color(effects, tr("Background Color"), 7);

    // 6: "Preview".
    XoPrefsTreeItem* preview = header(windows, tr("Preview"));
    add(preview, XoPrefsItem::intItem(tr("Scrubbing preview audio frames"), &XoAudioPosPreviewFrames, 1,
                                      QStringLiteral(" "), 0, 1024));
    font(preview, tr("Text Font"), 15);
    color(preview, tr("Text Color"), 51);
    color(preview, tr("Background Color"), 50);
    color(preview, tr("Frame Color"), 52);
    color(preview, tr("Grid color"), 53);

    // 7: "Timeline".
    XoPrefsTreeItem* timeline = header(windows, tr("Timeline"));
    XoPrefsTreeItem* scale = header(timeline, tr("Scale"));
    XoPrefsTreeItem* trackHeader = header(timeline, tr("Track Header"));
    XoPrefsTreeItem* track = header(timeline, tr("Track"));
    XoPrefsTreeItem* clip = header(timeline, tr("Clip"));
    {
        const QString texts[] = {tr("Top"), tr("Bottom")};
        const unsigned values[] = {0, 1};
        add(timeline, XoPrefsItem::choiceItem(tr("Tabs position"), 2, texts, values,
                                              reinterpret_cast<unsigned*>(&VmTimelineTabsPosition)));
    }
    color(timeline, tr("Background Color"), 46);
    color(timeline, tr("Time Cursor Color"), 45);
    font(scale, tr("Text Font"), 10);
    color(scale, tr("Text Color"), 10);
    color(scale, tr("Line Color"), 11);
    color(trackHeader, tr("Color"), 15);
    color(trackHeader, tr("Selected Color"), 16);
    font(trackHeader, tr("Text Font"), 12);
    color(trackHeader, tr("Text Color"), 19);
    color(trackHeader, tr("Selected Text Color"), 20);
    color(trackHeader, tr("Border Color"), 17);
    color(trackHeader, tr("Border Shadow Color"), 18);
    color(track, tr("Color"), 25);
    color(track, tr("Border Color"), 26);
    color(track, tr("Border Shadow Color"), 27);
    color(clip, tr("Color"), 34);
    color(clip, tr("Selected Color"), 35);
    font(clip, tr("Text Font"), 13);
    color(clip, tr("Text Color"), 32);
    color(clip, tr("Selected Text Color"), 33);
    color(clip, tr("Border Color"), 30);
    color(clip, tr("Border Shadow Color"), 31);

    tree->setSortingEnabled(sorting);
    // Sets column 0 ascending explicitly, so the result does not depend on the sort indicator's
    // last state.
    if (sorting) tree->sortByColumn(0, Qt::AscendingOrder);
    // Only the three pages start open.
    for (QTreeWidgetItem* p : {static_cast<QTreeWidgetItem*>(misc), static_cast<QTreeWidgetItem*>(render),
                               static_cast<QTreeWidgetItem*>(windows)})
        p->setExpanded(true);
}
