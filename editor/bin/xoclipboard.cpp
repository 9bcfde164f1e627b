// The bin pane: its construction, the view mode and the operations on its item model.
#include "xoclipboard.h"

#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMutexLocker>
#include <QPushButton>
#include <QSplitter>
#include <QTextEdit>
#include <QVBoxLayout>

#include "effect.h"
#include "iformat.h"
#include "oformat.h"
#include "sbiconprovider.h"
#include "twclip.h"
#include "twclipboardwindow.h"
#include "twmedia.h"
#include "twoutputpreset.h"
#include "twproject.h"
#include "twstorydlg.h"
#include "twtimelinewindow.h"
#include "twundohook.h"
#include "xobinpics.h"
#include "xobinseams.h"
#include "xobinviews.h"
#include "vmevents.h"
#include "xodnd.h"
#include "xoiconsthread.h"
#include "xoiteminfo.h"
#include "xosearchboard.h"
#include "xoshellsvc.h"

char lastMediaPath[384] = "";

namespace {

// Empty parts are dropped, so "/Video//Fades/" gives "Video" and "Fades". An item whose own name
// contains a slash cannot be reached by such a path.
QStringList pathNames(const QString& path) { return path.split(QLatin1Char('/'), Qt::SkipEmptyParts); }

} // namespace

// The order matters: the views and the info panel are made before the root item, and the signals
// are connected after it. The handlers can therefore rely on all of them, and setting up the root
// does not trigger them.
XoClipBoard::XoClipBoard(TwClipBoardWindow* w, bool fx, QWidget* parent)
    : XoTabWindow(parent, fx ? XoPaneEffects : XoPaneProject), effects(fx)
{
    window = w;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(2, 2, 2, 2);
    column->setContentsMargins(1, 1, 1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(2, 2, 2, 2);
    buttons->setSpacing(2);
    // Takes the member pointer by reference, so that one call both creates the button and stores
    // it.
    auto button = [this, buttons](QPushButton*& b, const char* name, const QString& text, const QString& tip,
                                  bool toggle, bool on) {
        b = new QPushButton(text, this);
        b->setObjectName(QLatin1String(name));
        b->setToolTip(tip);
        b->setCheckable(toggle);
        b->setChecked(on);
        buttons->addWidget(b);
    };
    auto line = [this, buttons] {
        auto* f = new QFrame(this);
        f->setFrameStyle(QFrame::VLine | QFrame::Sunken);
        buttons->addWidget(f);
        return f;
    };
    button(buttonAddMedia, "buttonAddMedia", tr("Add"), tr("Add Media Clips"), false, false);
    QFrame* firstLine = line();
    button(buttonDirUp, "buttonDirUp", tr("Up"), tr("Up"), false, false);
    buttonDirUp->setEnabled(false);
    button(buttonInfo, "buttonInfo", tr("Info"), tr("Toggle Information Panel On/Off"), true, false);
    line();
    button(buttonLB, "buttonLB", tr("List"), tr("List view mode"), true, true);
    button(buttonIV, "buttonIV", tr("Icons"), tr("Icons view mode"), true, false);
    button(buttonLV, "buttonLV", tr("Details"), tr("Detailed view mode"), true, false);
    buttons->addStretch(1);
    column->addLayout(buttons);
    // The effects pane creates these widgets too and merely hides them, so methods such as
    // setViewMode can use the buttons without testing for null.
    if (fx) {
        buttonAddMedia->hide();
        firstLine->hide();
        buttonLV->hide();
    }

    splitter = new QSplitter(Qt::Horizontal, this);
    column->addWidget(splitter, 1);
    tree = new XoCBTree(splitter, this, fx ? "effects_tree" : "project_tree");
    tree->setColumnCount(1);
    tree->setHeaderLabels({QString()});
    tree->header()->hide();
    tree->setRootIsDecorated(false);
    tree->header()->setSortIndicatorShown(true);

    auto* box = new QWidget(splitter);
    auto* right = new QVBoxLayout(box);
    right->setContentsMargins(0, 0, 0, 0);
    // The icon and pile views have to exist before the items area, whose constructor takes both.
    icons = new XoCBIcons(box, this);
    icons->hide();
    pile = new XoCBPile(box, this);
    itemsArea = new XoItemsArea(box, this, icons, pile);
    QStringList headers{tr("Name"), tr("Type")};
    // The order of the headers and the column numbers below must stay in step. The effects pane
    // has just the first two columns and leaves these numbers at their initial values.
    if (!fx) {
        headers << tr("Mark-In") << tr("Mark-Out") << tr("Duration") << tr("Ref") << tr("Comments");
        LICOL_INPOINT = 2;
        LICOL_OUTPOINT = 3;
        LICOL_DURATION = 4;
        LICOL_REF = 5;
        LICOL_COMMENTS = 6;
    }
    itemsArea->setColumnCount(int(headers.size()));
    itemsArea->setHeaderLabels(headers);
    // Each column as wide as what it shows (the last one takes what is left), scrolled sideways
    // when the pane is narrower: shared equally, seven columns cut every name to a few letters.
    itemsArea->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    itemsArea->header()->setStretchLastSection(true);
    itemsArea->setAllColumnsShowFocus(true);
    itemsArea->header()->setSortIndicatorShown(true);
    itemsArea->setSortingEnabled(true);
    itemsArea->sortByColumn(0, Qt::AscendingOrder);
    QPalette pal = itemsArea->palette();
    pal.setColor(QPalette::Base, QColor(240, 250, 245));
    itemsArea->setPalette(pal);
    // The pile is the view left visible, in agreement with the List button, which starts out
    // checked.
    itemsArea->hide();
    right->addWidget(icons);
    right->addWidget(pile);
    right->addWidget(itemsArea);
    splitter->setSizes({100, 100});

    info = new XoItemInfo(this, this);
    info->hide();
    column->addWidget(info);

    root = new XoCBItem(tree, ItemRoot, 0);
    root->setText(0, fx ? QStringLiteral("Effects") : QStringLiteral("Project"));
    // init gives every root the project picture, so the effects pane has to replace it.
    if (fx) root->setPixmap(0, XoBinPics().image_rooteffects);
    root->setExpanded(true);

    if (window)
        addTo(window, fx ? tr("Effects") : tr("Project"), fx ? XoBinPics().image_rooteffects : XoBinPics().image_rootproject,
              fx ? 1 : 0);

    connect(tree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* now) { currentItemChanged(now); });
    connect(tree, &XoCBTree::itemRenamed, this, &XoClipBoard::itemHasBeenRenamed);
    // The toggled signal also fires when code changes the button, so the panel follows in that
    // case as well.
    connect(buttonInfo, &QPushButton::toggled, this, &XoClipBoard::toggleInfo);
    connect(buttonDirUp, &QPushButton::clicked, this, &XoClipBoard::cdUp);
    connect(buttonAddMedia, &QPushButton::clicked, this, qOverload<>(&XoClipBoard::addMedia));
    connect(buttonLB, &QPushButton::clicked, this, &XoClipBoard::setListViewMode);
    connect(buttonIV, &QPushButton::clicked, this, &XoClipBoard::setIconsViewMode);
    connect(buttonLV, &QPushButton::clicked, this, &XoClipBoard::setDetailedViewMode);
    if (!fx) {
        connect(tree, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* i) { itemDoubleClicked(i); });
        connect(tree, &XoCBTree::signalEmptyDoubleClick, this, &XoClipBoard::addMediaOnEmptySpace);
        tree->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(tree, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
            // itemAt works in viewport coordinates and gives null over empty space, so the menu
            // method has to cope with a null item.
            leftPopupMenu(tree->itemAt(p), tree->viewport()->mapToGlobal(p));
        });
    }
    // In the effects pane no more than one entry can be selected, in whichever view is shown.
    if (fx) {
        for (QAbstractItemView* v : {static_cast<QAbstractItemView*>(icons), static_cast<QAbstractItemView*>(pile),
                                     static_cast<QAbstractItemView*>(itemsArea)})
            v->setSelectionMode(QAbstractItemView::SingleSelection);
    }
    connect(&every5Seconds, &QTimer::timeout, this, &XoClipBoard::slotEvery5Seconds);
    every5Seconds.start(5000);
    convPreset = TwOutputPreset::list;

    if (!fx && window && !window->userBinPath.isEmpty()) addFavorites();
}

void XoClipBoard::customEvent(QEvent* e)
{
    // Called for every custom event, whatever its type, before the event is told apart.
    XoIconsEventReceived();
    if (e->type() == vmEventType(VM_EV_BIN_ICONS_READY))
        XoIconsHandOver(this);
    else if (e->type() == vmEventType(VM_EV_BIN_ICONS_START))
        tree->refreshIcons(false);
}

XoClipBoard::~XoClipBoard()
{
    every5Seconds.stop();
    // Refreshing is stopped before any item goes, so that no building pass works on leaves while
    // they are being deleted.
    tree->stopRefreshing();
    closeScene();
    // Clearing the tree can change its current item. With busy set, currentItemChanged returns at
    // once instead of filling views from items that are going away.
    busy = true;
    // The items go while the views and the panel they report to still stand.
    tree->clear();
    // The root was deleted along with the other items by clear(), so the pointer must not be used
    // again.
    root = nullptr;
    openContainer = nullptr;
}

// The mode is used as an index into the array below: 0 is the pile, 1 the icons, 2 the items area.
// Asking for the mode already set does nothing.
void XoClipBoard::setViewMode(XoTWViewMode mode)
{
    if (mode == viewMode) return;
    QWidget* views[3] = {pile, icons, itemsArea};
    // A mode outside 0 to 2 gives -1: no view is hidden or shown and no button changes, but the
    // mode is still stored.
    const int shown = mode >= 0 && mode <= 2 ? int(mode) : -1;
    bool hadFocus = false;
    for (int i = 0; shown >= 0 && i < 3; ++i)
        if (i != shown) {
            // Remembered before hiding, because a hidden widget loses the focus. It is handed to
            // the new view, so that focusedView goes on finding one.
            hadFocus |= views[i]->hasFocus();
            views[i]->hide();
        }
    if (mode >= 0 && mode <= 2) {
        views[shown]->show();
        if (hadFocus) views[shown]->setFocus();
        // The three buttons are independent toggles, so each has to be set here for exactly one to
        // look pressed.
        buttonLB->setChecked(shown == 0);
        buttonIV->setChecked(shown == 1);
        buttonLV->setChecked(shown == 2);
    }
    viewMode = mode;
    // Fills the views again for the current container, now that the new mode is stored.
    if (XoCBItem* c = current()) itemsArea->setContainer(c);
}

// ---------------------------------------------------------------------------------------------
// Finding and making items

XoCBItem* XoClipBoard::current() const { return static_cast<XoCBItem*>(tree->currentItem()); }

void XoClipBoard::setCurrent(XoCBItem* item)
{
    tree->setCurrentItem(item);
    if (item) item->setSelected(true);
}

void XoClipBoard::cdUp()
{
    XoCBItem* c = current();
    // The root has no parent, so going up from there does nothing.
    if (c && c->parentItem()) setCurrent(c->parentItem());
}

void XoClipBoard::toggleInfo() { info->setVisible(buttonInfo->isChecked()); }

// Looks only at direct child containers, not at leaves or deeper levels, and compares names
// exactly, including case. A null parent stands for the root, and of equal names the first is
// returned.
XoCBItem* XoClipBoard::searchForName(XoCBItem* parent, const QString& name) const
{
    XoCBItem* p = parent ? parent : root;
    if (!p) return nullptr;
    for (int i = 0; i < p->childCount(); ++i)
        if (p->child(i)->text(0) == name) return p->child(i);
    return nullptr;
}

// With only "A" present, "A/B/C" creates B as a folder and C with the requested type, both with
// the given flags. If the whole path exists, its last item is returned with its type and flags
// unchanged.
XoCBItem* XoClipBoard::addItem(const QString& path, XoCBItemType type, unsigned short flags, XoCBItem* base)
{
    const QStringList names = pathNames(path);
    // An empty path names the base itself, which may be null.
    if (names.isEmpty()) return base;
    XoCBItem* at = base ? base : root;
    for (int i = 0; i < names.size(); ++i) {
        if (XoCBItem* found = searchForName(at, names[i])) {
            at = found;
            continue;
        }
        // Below the first missing name nothing can exist yet, so the remaining levels are created
        // without searching.
        for (int j = i; j < names.size(); ++j) {
            at = new XoCBItem(at, j + 1 == names.size() ? type : ItemFolder, flags);
            at->setText(0, names[j]);
        }
        break;
    }
    return at;
}

// Missing folders are created on the way, but the last part of the path only marks the leaf's
// place: for "Fades/Cross" a leaf is added to Fades, and the caller still has to give it its name.
// An existing leaf is not looked for, so each call adds a new one.
XoCBLeaf* XoClipBoard::addLeaf(const QString& path, XoCBItemType type, unsigned short flags, t_TwMedia* media)
{
    const QStringList names = pathNames(path);
    // A leaf needs a folder and a name. When null is returned here the media record has not been
    // taken over and stays with the caller.
    if (names.size() < 2) return nullptr;
    XoCBItem* at = root;
    for (int i = 0; i + 1 < names.size(); ++i) {
        XoCBItem* found = searchForName(at, names[i]);
        if (!found) {
            found = new XoCBItem(at, ItemFolder, flags);
            found->setText(0, names[i]);
        }
        at = found;
    }
    return new XoCBLeaf(at, type, flags, media);
}

// If "Folder" is taken, "Folder1" is tried, then "Folder2", until a name is free among the
// parent's direct children.
XoCBItem* XoClipBoard::addUniqueFolder(XoCBItem* parent, const QString& name)
{
    QString unique = name;
    for (int n = 1; searchForName(parent, unique); ++n) unique = name + QString::number(n);
    // Without a parent the folder is made under the root by addItem, which needs some name for it;
    // the real one replaces it just below.
    XoCBItem* folder =
        parent ? new XoCBItem(parent, ItemFolder, 0) : addItem(QStringLiteral("~tmp~name"), ItemFolder, 0, nullptr);
    folder->setText(0, unique);
    // Zero flags inherit the parent's lock, and init turns renaming off for a locked folder. It is
    // switched on here so that a new folder can be given a name.
    folder->setRenameEnabled(true);
    if (parent && current() == parent) itemsArea->setContainer(parent);
    modified = true;
    return folder;
}

// Works through all containers below the item and their leaves, and chooses the pictures of
// network items again, since these show the online bit.
void XoClipBoard::setSubtreeFlags(XoCBItem* item, int set, int clear)
{
    if (!item) return;
    // Bits are cleared first and set second: 0x41 with set 0x20 and clear 0x40 becomes 0x21. A bit
    // given in both ends up set.
    item->flags = uint16_t((item->flags & ~clear) | set);
    for (int i = 0; i < item->childCount(); ++i) setSubtreeFlags(item->child(i), set, clear);
    for (XoCBLeaf* l = item->firstLeaf; l; l = l->next) l->flags = uint16_t((l->flags & ~clear) | set);
    const XoBinPictures& p = XoBinPics();
    const bool online = item->flags & CBF_Online;
    if (item->type == ItemRemoteFolder) {
        // The current container is drawn open and any other one closed, as currentItemChanged
        // does.
        if (item == current())
            item->setPixmap(0, online ? p.image_rmtdiropen : p.image_graydiropen);
        else
            item->setPixmap(0, online ? p.image_rmtdirclosed : p.image_graydirclosed);
    } else if (item->type == ItemNetBin) {
        item->setPixmap(0, online ? p.image_netbin : p.image_closednetbin);
    }
    if (item == current()) info->updateContents();
}

// ---------------------------------------------------------------------------------------------
// Following the tree

void XoClipBoard::currentItemChanged(QTreeWidgetItem* now)
{
    // busy is set while the pane is being taken down; the items must not be touched from here
    // then.
    if (busy) return;
    const XoBinPictures& p = XoBinPics();
    // Closes the picture of the container that was open before. The pointer is still good at this
    // point because the XoCBItem destructor clears openContainer when that container is deleted.
    if (XoCBItem* was = openContainer) {
        if (was->type == ItemFolder)
            was->setPixmap(0, p.image_dirclosed);
        else if (was->type == ItemRemoteFolder)
            was->setPixmap(0, was->flags & CBF_Online ? p.image_rmtdirclosed : p.image_graydirclosed);
    }
    auto* item = static_cast<XoCBItem*>(now);
    if (!item) return;
    if (item->type == ItemFolder)
        item->setPixmap(0, p.image_diropen);
    else if (item->type == ItemRemoteFolder)
        item->setPixmap(0, item->flags & CBF_Online ? p.image_rmtdiropen : p.image_graydiropen);
    else if (item->type == ItemNetBin && (item->flags & CBF_Online) &&
             (item->netState == 0 || !(item->flags & CBF_Stale))) {
        // Marks a connected network bin as visited. One that is stale gets here only while its
        // netState is still 0.
        item->flags &= uint16_t(~CBF_Stale);
        item->netState = 1;
    }
    itemsArea->setContainer(item);
    icons->updateWindow();
    if (window && window->searchTab && window->searchTab->icons) window->searchTab->icons->updateWindow();
    openContainer = item;
    // The panel follows the tree only while the tree has the focus, so a change made from one of
    // the right-hand views does not replace what the panel shows.
    if (tree->hasFocus()) info->setItem(item);
    buttonDirUp->setEnabled(item->type != ItemRoot);
}

void XoClipBoard::itemHasBeenRenamed(QTreeWidgetItem* it, int)
{
    auto* item = static_cast<XoCBItem*>(it);
    if (!item) return;
    // The timeline object has a name of its own, which is changed through the story window.
    // Without that window only the text of the item changes.
    if (item->type == ItemTimeline && item->timeline) {
        if (TwStoryDlg* story = TwStoryDlg::one()) {
            QString name = item->text(0);
            story->renameTimeline(item->timeline, name);
        }
    }
    // The panel is given the same item again so that it picks up the new name.
    if (info->container == item) info->setItem(item);
    renameCommitted(item, item->text(0), item->flags & CBF_Locked);
}

// ---------------------------------------------------------------------------------------------
// Placing and the Edit rules

QWidget* XoClipBoard::focusedView() const
{
    // Null means that the focus is somewhere else, for example in the tree. The edit and placing
    // methods then work on the tree's current container.
    for (QWidget* v : {static_cast<QWidget*>(itemsArea), static_cast<QWidget*>(icons), static_cast<QWidget*>(pile)})
        if (v->hasFocus()) return v;
    return nullptr;
}

// The icon and pile entries are twins that point back to their row, so callers get the same kind
// of row from all three views. Without a focused view the row is null and the count 0.
XoCBItemRight* XoClipBoard::focusedCurrentRow(int* selected) const
{
    QWidget* v = focusedView();
    XoCBItemRight* row = nullptr;
    int count = 0;
    if (v == itemsArea) {
        row = static_cast<XoCBItemRight*>(itemsArea->currentItem());
        count = itemsArea->selectedCount;
    } else if (v == icons) {
        if (auto* e = static_cast<XoCBIcon_R*>(icons->currentItem())) row = e->row;
        count = icons->selectedCount;
    } else if (v == pile) {
        if (auto* e = static_cast<XoCBPileItem*>(pile->currentItem())) row = e->row;
        count = pile->selectedCount;
    }
    if (selected) *selected = count;
    return row;
}

void XoClipBoard::placeSelected()
{
    XoDNDData payload;
    // Icon work is paused while placing runs, and every way out of this method has to wake it
    // again and restore the cursor.
    SbIconProviderStop();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    TwStoryDlg* story = TwStoryDlg::one();
    TwTimelineWindow* tlw = story ? story->currentWindow() : nullptr;
    if (!tlw) {
        QApplication::restoreOverrideCursor();
        SbIconProviderWake();
        return;
    }
    // StartPlacing and EndPlacing enclose the whole batch, however many items it holds.
    tlw->StartPlacing();
    int count = 0;
    int tried = 0;
    int unreadable = 0;
    // Only what landed on the timeline counts: a media file no format reads places nothing.
    auto put = [&](XoDNDData* what) {
        ++tried;
        if (tlw->PlaceClipOnCursor(what, false)) ++count;
    };
    // Accepts media, clips whose effect has code, and timelines. Other rows return before put, so
    // they do not count as tried and cannot lead to the message about tracks.
    auto place = [&](XoCBItemRight* row) {
        if (!row) return;
        if (XoCBLeaf* l = row->leaf) {
            QString name = l->name;
            if (l->type == ItemMedia && l->media) {
                payload.init(l->media, &name);
                // Only counted here; the item is still tried. The number serves to choose the
                // message if nothing lands.
                if (!TwMediaFormat(l->media)) ++unreadable;
            } else if (l->type == ItemClip && l->clip && l->clip->effect && l->clip->effect->hasCode) {
                payload.init(l->clip, &name);
            } else {
                return;
            }
            put(&payload);
        } else if (XoCBItem* c = row->container; c && c->type == ItemTimeline && c->timeline) {
            QString name = c->timeline->name;
            payload.init(c->timeline, &name);
            put(&payload);
        }
    };
    QWidget* v = focusedView();
    if (v == itemsArea) {
        // Rows are visited from top to bottom, so the items are placed in the order shown and not
        // in the order in which they were selected.
        for (int i = 0; i < itemsArea->topLevelItemCount(); ++i)
            if (itemsArea->row(i)->isSelected()) place(itemsArea->row(i));
    } else if (v == pile) {
        for (int i = 0; i < pile->count(); ++i)
            if (pile->entry(i)->isSelected()) place(pile->entry(i)->row);
    } else if (v == icons) {
        for (int i = 0; i < icons->count(); ++i)
            if (icons->entry(i)->isSelected()) place(icons->entry(i)->row);
    } else if (XoCBItem* c = current(); c && c->type == ItemTimeline && c->timeline) {
        QString name = c->timeline->name;
        payload.init(c->timeline, &name);
        put(&payload);
    }
    tlw->EndPlacing(true);
    QApplication::restoreOverrideCursor();
    SbIconProviderWake();
    // One success is enough for the count message: with three items tried and one placed it says 1
    // and leaves the other two out. The reasons for failure are given only when nothing landed,
    // with unreadable media named first.
    if (count > 0) {
        const QString text = QStringLiteral("Item(s) placed: %1").arg(count);
        message(text);
        XoHoldProject(project(), text);
    } else if (unreadable > 0) {
        message(QStringLiteral("Nothing was placed on the timeline: the editor cannot read the selected media"));
    } else if (tried > 0) {
        message(QStringLiteral("Nothing was placed on the timeline: no track of it takes the selected items"));
    } else {
        message(QStringLiteral("Nothing was placed on the timeline: select media, clips or a timeline first"));
    }
}

// Copying works on a single media leaf. A count of 0 passes as well, so a row that is current but
// not selected can be copied.
bool XoClipBoard::copyAllowed() const
{
    if (!focusedView()) return false;
    int selected = 0;
    XoCBItemRight* row = focusedCurrentRow(&selected);
    return row && selected <= 1 && row->leaf && row->leaf->type == ItemMedia;
}

void XoClipBoard::copySelected()
{
    if (!copyAllowed()) return;
    XoCBLeaf* l = focusedCurrentRow()->leaf;
    if (!l->media) return;
    // The buffer gets a record of its own, so that a paste after the leaf is gone still works.
    t_TwMedia* copy = TwMediaCreate(0);
    if (!copy) return;
    TwMediaCopy(copy, l->media);
    auto* obj = new XoDNDObject(nullptr, copy, nullptr);
    // The buffer object owns the copied record, and this is how it is released. Setting the
    // pointer to null makes a second run harmless.
    obj->setDeleter([](XoDNDData& d) {
        if (d.media) TwMediaDelete(d.media);
        d.media = nullptr;
    });
    XoCopyBufferSet(obj);
}

bool XoClipBoard::pasteAllowed() const
{
    if (!focusedView()) return false;
    XoCBItemRight* row = focusedCurrentRow();
    // A container that is current in the focused view is the target; otherwise it is the container
    // open in the tree.
    XoCBItem* target = row && row->container ? row->container : current();
    if (!XBUF || !XBUF->provides(XoDNDObject::kMime) || !target) return false;
    // Only folders and bins whose content is loaded can take a paste.
    if (!(target->type == ItemFolder || (target->type == ItemBin && (target->flags & CBF_Open)))) return false;
    const int kind = XBUF->payload().kind;
    return kind == XO_DND_MEDIA || kind == XO_DND_CLIP;
}

bool XoClipBoard::deleteAllowed() const
{
    const QString user = userBinPath();
    // The user's own bin is recognised by its path. With no such path set, no bin is treated as
    // special.
    auto isUserBin = [&](const XoCBItem* c) { return c->type == ItemBin && !user.isEmpty() && c->path == user; };
    if (focusedView()) {
        XoCBItemRight* row = focusedCurrentRow();
        if (!row) return false;
        if (row->leaf) return true;
        if (!row->container) return false;
        return !isUserBin(row->container) && row->container->type != ItemTimeline;
    }
    XoCBItem* c = current();
    if (!c) return true;
    if (isUserBin(c)) return false;
    // The root has to be excluded only here, since it has no row and cannot turn up in the branch
    // above.
    return c->type != ItemTimeline && c->type != ItemRoot;
}

// ---------------------------------------------------------------------------------------------
// Re-probing, marks, output presets

void XoClipBoard::reprobeSelected()
{
    {
        // The records are changed in place, so the lock has to keep the icon-building thread away
        // from them for the whole loop.
        QMutexLocker hold(&tree->iconMutex);
        for (XoCBLeaf* l = tree->leaves; l; l = l->treeNext) {
            if (l->type != ItemMedia || !(l->flags & CBF_Selected) || !l->media) continue;
            // The old format name and format object are cleared first, so that the search starts
            // afresh instead of from the earlier result.
            l->media->format[0] = 0;
            TwMediaSetFormat(l->media, nullptr);
            TwPlugIFormat::findByMedia(nullptr, l->media, false);
            // A picture built from the old record may still be waiting. If it stayed,
            // takeOverPending would install it and mark the icon done.
            delete l->pendingIcon;
            l->pendingIcon = nullptr;
            l->iconDone = 0;
        }
    }
    if (info->leaf && (info->leaf->flags & CBF_Selected)) info->setLeaf(info->leaf, false);
}

void XoClipBoard::setOrgMarks(void* leafPtr, t_TwMedia* media, bool)
{
    if (!leafPtr || !media) return;
    // Building is stopped during the change, because it reads the same records. The refreshIcons
    // call at the end starts it again.
    tree->stopRefreshing();
    // leafPtr is only compared with the leaves found in the tree and never followed itself, so a
    // leaf deleted in the meantime is simply not found. Returning true ends the search at all
    // levels.
    std::function<bool(XoCBItem*)> visit = [&](XoCBItem* item) -> bool {
        for (XoCBLeaf* l = item->firstLeaf; l; l = l->next) {
            if (l != leafPtr) continue;
            // The whole record is copied, not just the marks, and the large picture is then built
            // again from it.
            if (l->media) TwMediaCopy(l->media, media);
            delete l->pendingIcon;
            l->pendingIcon = nullptr;
            l->iconDone = 0;
            if (info->leaf == l) info->setLeaf(l, false);
            icons->updateWindow();
            if (l->areaRow) l->areaRow->updateColumns();
            if (l->searchRow) l->searchRow->updateColumns();
            return true;
        }
        for (int i = 0; i < item->childCount(); ++i)
            if (visit(item->child(i))) return true;
        return false;
    };
    for (int t = 0; t < tree->topLevelItemCount(); ++t)
        if (visit(static_cast<XoCBItem*>(tree->topLevelItem(t)))) break;
    tree->refreshIcons(true);
}

void XoClipBoard::selectOutputPreset(int index)
{
    TwOutputPreset* p = TwOutputPreset::list;
    // Walks the linked list: index 2 is the third preset. An index past the end leaves p null,
    // which counts as no preset, as does a negative one.
    for (int i = 0; p && i < index; ++i) p = p->next;
    if (index < 0) p = nullptr;
    convPreset = p;
    convPresetIndex = index;
    // Without a summary box the choice is stored but nothing is shown, and the format label is
    // left alone too.
    if (!presetSummary) return;
    presetSummary->setHtml(p ? QStringLiteral("<br>") + p->text() + QStringLiteral("<br>") : QString());
    // Makes room for every line of the text: 5 lines at a spacing of 16 give 88 pixels.
    presetSummary->setMinimumHeight(
        presetSummary->fontMetrics().lineSpacing() * presetSummary->document()->lineCount() + 8);
    if (formatLabel) {
        TwPlugOFormat* f = p ? TwPlugOFormat::findBySignature(p->Format) : nullptr;
        formatLabel->setText(f ? QStringLiteral(" .") + QString::fromLocal8Bit(f->FileExt) : QStringLiteral(" "));
    }
}

void XoClipBoard::manageOutputPresets()
{
    // The dialog gets the address of convPreset and may change it, so the position in the list has
    // to be worked out again below.
    XoBinEditPresets(this, QStringLiteral("Export Settings"), &convPreset);
    if (!presetBox) return;
    presetBox->clear();
    int i = 0;
    // The box is filled in list order, which keeps its positions equal to the indexes that
    // selectOutputPreset counts. If the current preset is not found, the previous index stays.
    for (TwOutputPreset* p = TwOutputPreset::list; p; p = p->next, ++i) {
        presetBox->addItem(p->Name);
        if (p == convPreset) convPresetIndex = i;
    }
    presetBox->setCurrentIndex(convPresetIndex);
    selectOutputPreset(convPresetIndex);
}

QString XoClipBoard::userBinPath() const { return window ? window->userBinPath : QString(); }

TwProject* XoClipBoard::project() const { return window ? window->project : nullptr; }
