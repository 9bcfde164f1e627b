/*
 * Runs the Browser window, which holds a project pane, a search pane and, outside batch mode, an
 * effects pane for the user's bin. One shared instance is reached through one(), oneCreate(),
 * TwClipboardShow() and oneDelete(), while edit commands go to the project pane when it is the tab
 * in front. The bin's content is written, read, cleared and compared through that same pane, and
 * code that replaces its items first stops the tree's icon building and starts it again
 * afterwards. Pane layout is kept in the main configuration, read at the end of construction and
 * written by saveSettings().
 */
#include "twclipboardwindow.h"

#include <QApplication>
#include <QDataStream>
#include <QCloseEvent>
#include <QFile>
#include <QKeyEvent>
#include <QPushButton>
#include <QSplitter>
#include <algorithm>
#include <cstring>
#include <functional>

#include "effect.h"
#include "twclip.h"
#include "twmedia.h"
#include "twncbtabs.h"
#include "vmevents.h"
#include "xoaccess.h"
#include "xobinconvert.h"
#include "xobinseams.h"
#include "xobinviews.h"
#include "xoclipboard.h"
#include "xoeffectsboard.h"
#include "xoconfig.h"
#include "xoiconsthread.h"
#include "xoiteminfo.h"
#include "xomediaicon.h"
#include "xopaths.h"
#include "xosavefile.h"
#include "xosearchboard.h"
#include "xoshellsvc.h"
#include "xotabwindow.h"
#include "twstorydlg.h"
#include "twtimelinewindow.h"
#include "twproject.h"

TwClipBoardWindow* XoClipBoardWindowOne = nullptr;
// Has to be set before the window is made, since the constructor reads it to decide on the effects
// pane. It also keeps timeline items out of the tree and stops the destructor from closing open
// bins.
bool TwClipBoardWindow::batch = false;

namespace {

// True while oneDelete() runs, so that one() answers null to whatever asks during the teardown.
bool g_closing = false;

constexpr const char* kSection = "Browser";

// True just when InifGet reports 4, the size of the int asked for; every other result counts as
// not stored.
int getInt(const char* key, int* v) { return InifGet(MAINcfg, kSection, key, INIF_INT, v, 4) == 4; }
void setInt(const char* key, int v) { InifSet(MAINcfg, kSection, key, INIF_INT, &v, 4); }

// Closes every open bin-file item below item; an outer bin writes the ones inside it.
void closeOpenBins(XoClipBoard* pane, XoCBItem* item)
{
    // Counts down so that the indexes still to visit stay right if closing an item takes its row
    // away.
    for (int i = item->childCount() - 1; i >= 0; --i) {
        XoCBItem* c = item->child(i);
        if (c->type == ItemBin && (c->flags & CBF_Open))
            pane->closeItem(c, false);
        else
            closeOpenBins(pane, c);
    }
}

} // namespace

// With a parent the bin is a widget inside it; without one it is a window of its own. userBin
// picks the user's bin with its two files and the effects pane, otherwise an untitled bin without
// file paths. An empty home falls back to the user path.
TwClipBoardWindow::TwClipBoardWindow(QWidget* parent, bool userBin, const QString& home)
    : QMainWindow(parent, parent ? Qt::Widget | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                                 : Qt::Window | Qt::Dialog)
{
    setObjectName(QStringLiteral("TwClipBoardWindow"));
    setWindowTitle(tr("Browser"));
    setMinimumSize(240, 240);
    if (userBin) {
        QString dir = home;
        if (dir.isEmpty()) {
            char buf[XO_PATH_SIZE];
            if (pathUserPath(buf)) {
                pathAddSlash(buf);
                dir = QString::fromLocal8Bit(buf);
            }
        }
        // A home of "/tmp/x" becomes "/tmp/x/", giving "/tmp/x/vmedit.twcb" and
        // "/tmp/x/vmedit.twkw". If no folder is known, neither path is set here.
        if (!dir.isEmpty() && !dir.endsWith(QLatin1Char('/'))) dir += QLatin1Char('/');
        if (!dir.isEmpty()) {
            userBinPath = dir + QStringLiteral("vmedit.twcb");
            keywordFilePath = dir + QStringLiteral("vmedit.twkw");
        }
    } else {
        setWindowTitle(tr("Untitled bin"));
    }
    // Other windows (the media chooser) take their 16-pixel media pictures from the bin.
    XoSetMediaIconFunction(&TwMediaIcon16Image);
    // Conversion holds the converting tree's icon building off while it runs.
    XoConvertHost.stopIcons = [](XoCBTree* t) { XoIconsBuildingThread::stopBuilding(t); };
    XoConvertHost.restartIcons = [](XoCBTree* t) { XoIconsBuildingThread::restartBuilding(t); };
    tabs = new XoTabbingWidget(this);
    tabs->setObjectName(QStringLiteral("ClipboardTabbingWidget"));
    setCentralWidget(tabs);
    searchTab = new XoSearchBoard(this);
    projectTab = new XoClipBoard(this, false);
    searchTab->setViewMode(XoViewList);
    projectTab->setViewMode(XoViewList);
    if (userBin) {
        // A batch render shows no bin: the effects pane (a row and a picture of every effect) is
        // not made for it.
        if (!batch) effectsTab = new XoEffectsBoard(this);
        projectTab->setViewMode(XoViewIcons);
        if (searchTab->itemsArea) searchTab->itemsArea->remake(searchTab->keywords);
    }
    connect(tabs, &QTabWidget::currentChanged, this, &TwClipBoardWindow::currentTabChanged);
    tabs->setCurrentIndex(0);
    // The link is made only if the story window exists by now. timelinesChanged() also looks it up
    // anew on each call, so it copes with its absence.
    if (TwStoryDlg* story = TwStoryDlg::one())
        connect(story, SIGNAL(timelinesHaveBeenChanged()), this, SLOT(timelinesChanged()), Qt::UniqueConnection);
    // Comes after the panes are made and given their first view modes, because stored modes
    // replace those.
    loadSettings();
    // The effects pane starts building its pictures once the event loop runs.
    if (effectsTab) QCoreApplication::postEvent(effectsTab, new QEvent(vmEventType(VM_EV_BIN_ICONS_START)));
}

// Bins are closed while the panes and their trees are still alive, and the panes go after that.
// Each pointer is nulled once its pane is deleted, since the other methods test these pointers
// before use.
TwClipBoardWindow::~TwClipBoardWindow()
{
    // Covers a window deleted by other means than oneDelete(), which has already nulled the
    // pointer.
    if (XoClipBoardWindowOne == this) XoClipBoardWindowOne = nullptr;
    // Open linked bins are written as they are closed; a batch render changed none of them and
    // writes no bin file.
    if (!batch && projectTab && projectTab->root) closeOpenBins(projectTab, projectTab->root);
    if (!batch && projectTab && projectTab->root) {
        // Bins may also stand at the top level beside the root, where closeOpenBins() does not
        // come, as it looks only below the item it is given.
        for (int t = 0; t < projectTab->tree->topLevelItemCount(); ++t) {
            auto* top = static_cast<XoCBItem*>(projectTab->tree->topLevelItem(t));
            if (top != projectTab->root && top->type == ItemBin && (top->flags & CBF_Open))
                projectTab->closeItem(top, false);
        }
    }
    delete projectTab;
    projectTab = nullptr;
    delete effectsTab;
    effectsTab = nullptr;
    delete searchTab;
    searchTab = nullptr;
}

TwClipBoardWindow* TwClipBoardWindow::one() { return g_closing ? nullptr : XoClipBoardWindowOne; }

// When a window already exists it is kept, and parent and full have no effect.
void TwClipBoardWindow::oneCreate(QWidget* parent, bool full)
{
    g_closing = false;
    if (!XoClipBoardWindowOne) XoClipBoardWindowOne = new TwClipBoardWindow(parent, full);
}

void TwClipboardShow()
{
    if (!XoClipBoardWindowOne) XoClipBoardWindowOne = new TwClipBoardWindow(nullptr, true);
    XoClipBoardWindowOne->show();
    XoClipBoardWindowOne->raise();
    XoClipBoardWindowOne->activateWindow();
}

// The shared pointer is cleared before the delete, so no caller can get hold of a window half torn
// down. With no window the delete of null does nothing.
void TwClipBoardWindow::oneDelete()
{
    g_closing = true;
    TwClipBoardWindow* w = XoClipBoardWindowOne;
    XoClipBoardWindowOne = nullptr;
    delete w;
    g_closing = false;
}

// ---------------------------------------------------------------------------------------------
// Settings

void TwClipBoardWindow::saveSettings()
{
    auto pane = [](XoTabWindow* p, const char* a, const char* b, const char* mode, const char* panel,
                   XoItemInfo* info) {
        // A pane never shown keeps the sizes stored for it.
        if (p->laidOut) {
            // value() gives 0 for an index out of range, so a pane without a splitter stores 0 and
            // 0.
            const QList<int> sizes = p->splitter ? p->splitter->sizes() : QList<int>();
            setInt(a, sizes.value(0));
            setInt(b, sizes.value(1));
        }
        setInt(mode, int(p->viewMode));
        // isHidden() tells whether the panel itself was switched off; isVisible() would also be
        // false for a panel whose tab is merely not in front.
        if (panel) setInt(panel, info && !info->isHidden() ? 1 : 0);
    };
    pane(projectTab, "SplitterMA", "SplitterMB", "ViewModeM", "InfoPanelMOn", projectTab->info);
    if (effectsTab) pane(effectsTab, "SplitterEA", "SplitterEB", "ViewModeE", "InfoPanelEOn", effectsTab->info);
    if (searchTab) pane(searchTab, "SplitterSA", "SplitterSB", "ViewModeS", nullptr, nullptr);
    // The length includes the closing zero byte.
    InifSet(MAINcfg, kSection, "RecentMediaDir", INIF_TEXT, lastMediaPath, int(std::strlen(lastMediaPath)) + 1);
}

void TwClipBoardWindow::loadSettings()
{
    int first = 100, second = 100, panel = 0, mode = -1;
    auto bin = [&](XoClipBoard* p, const char* a, const char* b, const char* m, const char* on) {
        // All three values are read before any is judged, and they are applied together or not at
        // all: with one of them missing, the pane keeps its sizes, view mode and info panel as
        // they were.
        const bool ga = getInt(a, &first), gb = getInt(b, &second), gm = getInt(m, &mode);
        getInt(on, &panel);
        if (!(ga && gb && gm)) return;
        if (p->splitter) p->splitter->setSizes({first, second});
        p->setViewMode(XoTWViewMode(mode));
        p->info->setVisible(panel != 0);
        // Keeps the button in step with the panel it stands for.
        p->buttonInfo->setChecked(panel != 0);
    };
    bin(projectTab, "SplitterMA", "SplitterMB", "ViewModeM", "InfoPanelMOn");
    if (effectsTab) bin(effectsTab, "SplitterEA", "SplitterEB", "ViewModeE", "InfoPanelEOn");
    if (searchTab) {
        const bool ga = getInt("SplitterSA", &first), gb = getInt("SplitterSB", &second),
                   gm = getInt("ViewModeS", &mode);
        if (ga && gb && gm) {
            if (searchTab->splitter) searchTab->splitter->setSizes({first, second});
            searchTab->setViewMode(XoTWViewMode(mode));
        }
    }
    InifGet(MAINcfg, kSection, "RecentMediaDir", INIF_TEXT, lastMediaPath, int(sizeof lastMediaPath));
}

// ---------------------------------------------------------------------------------------------
// Edit hooks and help

XoTabWindow* TwClipBoardWindow::currentPane() const
{
    // Null when no tab is in front or the page is not an XoTabWindow.
    return tabs ? qobject_cast<XoTabWindow*>(tabs->currentWidget()) : nullptr;
}

bool TwClipBoardWindow::copyAllowed() const
{
    XoTabWindow* p = currentPane();
    // p is not null and equals projectTab, so projectTab needs no null test of its own before the
    // call. The paste and delete tests rely on the same order.
    return p && p->kind == XoPaneProject && p == projectTab && projectTab->copyAllowed();
}

bool TwClipBoardWindow::pasteAllowed() const
{
    XoTabWindow* p = currentPane();
    return p && p->kind == XoPaneProject && p == projectTab && projectTab->pasteAllowed();
}

bool TwClipBoardWindow::deleteAllowed() const
{
    XoTabWindow* p = currentPane();
    return p && p->kind == XoPaneProject && p == projectTab && projectTab->deleteAllowed();
}

void TwClipBoardWindow::copySelected()
{
    // Both sides of the comparison can be null at once, hence the second test.
    if (currentPane() == projectTab && projectTab) projectTab->copySelected();
}

void TwClipBoardWindow::cutSelected()
{
    // Both rights are asked for first, so a selection that may not be deleted is not copied
    // either. The copy has to precede the delete, which takes the selected items away.
    if (copyAllowed() && deleteAllowed()) {
        copySelected();
        deleteSelected();
    }
}

// Null for an unknown kind; F1 is then still accepted but opens nothing.
const char* TwClipBoardWindow::helpTopic(int kind)
{
    switch (kind) {
        case XoPaneProject:
            return "browser_project_pane";
        case XoPaneEffects:
            return "browser_effects_pane";
        case XoPaneSearch:
            return "keyword_search_pane";
        default:
            return nullptr;
    }
}

void TwClipBoardWindow::keyPressEvent(QKeyEvent* e)
{
    if (e->key() != Qt::Key_F1) {
        // An ignored key goes on to the parent widget, so shortcuts handled further out keep
        // working.
        e->ignore();
        return;
    }
    if (XoTabWindow* p = currentPane())
        if (const char* topic = helpTopic(p->kind)) XoBinOpenHelp(this, topic);
    e->accept();
}

void TwClipBoardWindow::closeEvent(QCloseEvent* e) { e->accept(); }

// ---------------------------------------------------------------------------------------------
// The bin part of project files

int TwClipBoardWindow::save(FILE* f)
{
    if (!projectTab) return 0;
    // Access is held for the whole write, and the result is kept in r so that it is released
    // before returning.
    XoAccessEnter();
    const int r = projectTab->save_file(f, nullptr);
    XoAccessLeave();
    return r;
}

int TwClipBoardWindow::saveSnapshot(FILE* f)
{
    // Same output path as save(FILE*), but with linkedWrites off for its duration. It is set to
    // true afterwards, not to its former value, so a caller that had it off must turn it off
    // again.
    if (!projectTab) return 0;
    projectTab->linkedWrites = false;
    const int r = save(f);
    projectTab->linkedWrites = true;
    return r;
}

int TwClipBoardWindow::save(const char* path)
{
    if (!path || !projectTab) return 0;
    bool opened = false;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Written whole beside the old file first: a failed save leaves it as it was.
    const int r = XoWriteWholeFile(
        path,
        [this](FILE* f) {
            message("Saving bin...");
            return projectTab->save_file(f, nullptr);
        },
        &opened);
    QApplication::restoreOverrideCursor();
    // If the file could not be opened, the caller gets 0 and no closing message appears; the wait
    // cursor has been taken back by then.
    if (!opened) return 0;
    message("Bin saved.");
    return r ? 1 : 0;
}

int TwClipBoardWindow::load(FILE* f)
{
    if (!projectTab) return 0;
    // The icon building walks the tree's items, so it must stop before they are removed. The old
    // items go before the read, so they are gone even when 0 is returned.
    projectTab->tree->stopRefreshing();
    projectTab->removeAllItems(false);
    const int r = projectTab->load_file(f, projectTab->root);
    if (r == 1) {
        if (searchTab && searchTab->itemsArea) searchTab->itemsArea->remake(searchTab->keywords);
        // When the root is already the current item, its area is filled again here, as the items
        // it showed have been replaced.
        if (projectTab->current() == projectTab->root) projectTab->itemsArea->setContainer(projectTab->root);
    }
    // The building the emptying started may have walked the empty tree alone: a new one walks
    // what was read (leaves without a stored picture get theirs).
    projectTab->tree->stopRefreshing();
    projectTab->tree->refreshIcons(false);
    return r == 1 ? 1 : 0;
}

void TwClipBoardWindow::clear()
{
    if (!projectTab) return;
    projectTab->tree->stopRefreshing();
    // The info panel lets go of its item before the items are removed, and gets the root once the
    // tree is empty.
    projectTab->info->setItem(nullptr);
    projectTab->removeAllItems(false);
    projectTab->setCurrent(projectTab->root);
    projectTab->info->setItem(projectTab->root);
}

// Two bins with the same content give equal keys, so callers can compare bytes instead of trees.
// An empty result means the content could not be captured whole and must not be taken as equal to
// another empty result.
QByteArray TwClipBoardWindow::contentKey() const
{
    if (!projectTab || !projectTab->root) return {};
    // Cleared by the first entry that cannot be captured; the loops test it and stop early at
    // every depth.
    bool whole = true;
    // A container's key: its entries' keys sorted (reading a bin file back may order a folder's
    // leaves otherwise).
    std::function<QByteArray(XoCBItem*)> walk = [&](XoCBItem* c) {
        QList<QByteArray> entries;
        for (int i = 0; whole && i < c->childCount(); ++i) {
            XoCBItem* ch = c->child(i);
            // Favorites lives in its own file; timeline items stand for the project's timelines.
            if (projectTab->isUserBinItem(ch) || ch->type == ItemTimeline) continue;
            // An open bin file, a net bin or a remote folder gives up the whole key, not just its
            // own entry.
            if ((ch->type == ItemBin && (ch->flags & CBF_Open)) || ch->type == ItemNetBin ||
                ch->type == ItemRemoteFolder) {
                whole = false;
                break;
            }
            QByteArray e;
            QDataStream out(&e, QIODevice::WriteOnly);
            // The leading 'C' or 'L' keeps a folder and a leaf of the same type number and name
            // apart. Of the flags just CBF_Locked counts, so changes in the others leave the key
            // alone; the nested walk brings in everything below.
            out << qint8('C') << qint32(ch->type) << quint16(ch->flags & CBF_Locked) << ch->name() << QString(ch->path)
                << QString(ch->comment) << walk(ch);
            entries << e;
        }
        for (XoCBLeaf* l = c->firstLeaf; whole && l; l = l->next) {
            if (l->type == ItemDownload) {
                whole = false;
                break;
            }
            QByteArray e;
            QDataStream out(&e, QIODevice::WriteOnly);
            out << qint8('L') << qint32(l->type) << l->name
                << QByteArray(l->effect && l->effect->sign ? l->effect->sign : "");
            if (const t_TwMedia* m = l->media) {
                // strnlen stops at the array's size, so a name that fills fname without a closing
                // zero is not read past its end.
                out << QByteArray(m->fname, int(strnlen(m->fname, sizeof m->fname)));
                out << m->start << m->end << m->t0 << m->t1 << m->t2 << m->sqfrom << m->sqto << m->digits;
            }
            if (l->clip) {
                QByteArray clip;
                // The clip is compared by the bytes its own save() writes; if that fails, no key
                // is given.
                if (XoWriteToBytes([l](FILE* f) { return l->clip->save(f, nullptr); }, &clip))
                    out << clip;
                else
                    whole = false;
            }
            entries << e;
        }
        std::sort(entries.begin(), entries.end());
        QByteArray key;
        QDataStream out(&key, QIODevice::WriteOnly);
        // The list is streamed with its count and the length of each entry, so "ab", "c" and "a",
        // "bc" give different keys. An empty root still yields the four bytes of a zero count,
        // which sets it apart from the empty result.
        out << entries;
        return key;
    };
    // Held over the whole walk, so the tree is read under one lock.
    XoAccessLocker lock;
    const QByteArray key = walk(projectTab->root);
    return whole ? key : QByteArray();
}

int TwClipBoardWindow::restore(FILE* f)
{
    if (!projectTab) return 0;
    QStringList shown;
    // The open folder is remembered by names, because load() deletes the items themselves. With
    // "Day 1" inside "Media" open, shown is "Media", "Day 1".
    for (XoCBItem* c = projectTab->current(); c && c != projectTab->root; c = c->parentItem()) shown.prepend(c->name());
    const int r = load(f);
    XoCBItem* at = projectTab->root;
    for (const QString& name : shown) {
        XoCBItem* next = projectTab->searchForName(at, name);
        // The way back stops at the first name not found: if "Day 1" is gone after the load,
        // "Media" is opened; if "Media" is gone too, the root.
        if (!next) break;
        at = next;
    }
    if (at != projectTab->current()) projectTab->setCurrent(at);
    return r;
}

// Throws away the root's timeline items and makes one for each story window that has a timeline.
// The items hold plain pointers to timelines, so they have to be renewed whenever the set of
// timelines changes.
void TwClipBoardWindow::timelinesChanged()
{
    // The project shown may be another one now (undo, redo, loading rebuild it).
    if (TwStoryDlg* story = TwStoryDlg::one()) project = story->project();
    // Placed after the project pointer is renewed, so a batch run still follows the current
    // project.
    if (batch || !projectTab) return;
    XoClipBoard* p = projectTab;
    p->tree->stopRefreshing();
    XoAccessEnter();
    p->busy = true;
    // Deleting a child moves the later ones down by one; going from the last to the first keeps
    // the remaining indexes right.
    for (int c = p->root->childCount() - 1; c >= 0; --c) {
        XoCBItem* child = p->root->child(c);
        if (child->type != ItemTimeline) continue;
        // The info panel must let go of the item before it is deleted.
        if (p->info->container == child) p->info->setItem(nullptr);
        delete child;
    }
    p->busy = false;
    if (TwStoryDlg* story = TwStoryDlg::one()) {
        for (TwTimelineWindow* w = story->firstWindow(); w; w = w->next) {
            VmTimeline* t = w->timeline();
            if (!t) continue;
            auto* item = new XoCBItem(p->root, ItemTimeline, 0);
            item->timeline = t;
            item->setText(0, t->name);
        }
    }
    // The area was showing the old items if the root is open, so it is filled from the new ones.
    if (p->current() == p->root) p->itemsArea->setContainer(p->root);
    XoAccessLeave();
    p->tree->refreshIcons(true);
}

void TwClipBoardWindow::paste()
{
    if (currentPane() == projectTab && projectTab) projectTab->paste();
}

void TwClipBoardWindow::deleteSelected()
{
    if (currentPane() == projectTab && projectTab) projectTab->deleteSelected();
}

void TwClipBoardWindow::currentTabChanged(int index)
{
    if (!tabs) return;
    auto* page = qobject_cast<XoTabWindow*>(tabs->widget(index));
    // page is null when the last tab goes and index is -1. The effects pane refreshes its icons
    // each time its tab comes to the front.
    if (page && page->kind == XoPaneEffects && page == effectsTab) effectsTab->tree->refreshIcons(true);
}
