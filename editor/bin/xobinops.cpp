// The bin window's operations on a pane: emptying it, adding media (by name and through the
// media chooser), pasting and deleting, the drop rule, opening and creating bins, double clicks
// and the context menu.
#include <QApplication>
#include <QCursor>
#include <QDrag>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMutexLocker>
#include <QPushButton>
#include <QRegularExpression>
#include <QUrl>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "effect.h"
#include "iformat.h"
#include "twclip.h"
#include "twclipdd.h"
#include "twclipboardwindow.h"
#include "twmedia.h"
#include "twstorydlg.h"
#include "twundohook.h"
#include "xobinpics.h"
#include "xobinseams.h"
#include "xobinviews.h"
#include "xoclipboard.h"
#include "xodnd.h"
#include "xoiteminfo.h"
#include "xolog.h"
#include "xopaths.h"
#include "xoprompter.h"
#include "xosearchboard.h"
#include "xoshellsvc.h"

namespace {

// The limit is on encoded bytes, not characters: under UTF-8, 200 two-byte letters make 400 bytes
// and are refused, while 383 plain ASCII letters still pass.
constexpr int kNameMax = 383; // bytes of a file name in the local 8-bit encoding

// Shows an error box with a single button. That button is also the escape answer, so there is
// nothing to choose and the result of XoAsk is dropped.
void critical(QWidget* parent, const QString& text)
{
    XoPrompt q;
    q.kind = XO_PROMPT_CRITICAL;
    q.parent = parent;
    q.caption = QStringLiteral("Velmira");
    q.text = text;
    q.buttons = {QStringLiteral("&Continue")};
    q.escapeButton = 0;
    XoAsk(q);
}

// Holds the replaceable menu runner. It is a function-local static, so it exists at first use
// whatever the order of start-up. While it is empty the built-in QMenu runs.
XoBinMenuRunner& menuRunner()
{
    static XoBinMenuRunner r;
    return r;
}

// The same kind of holder for starting drags. While it is empty, XoBinStartDrag runs the real
// QDrag loop.
XoBinDragStarter& dragStarter()
{
    static XoBinDragStarter s;
    return s;
}

// True when a name fits a media record's file name; else logs and answers false.
bool nameFits(const QString& name)
{
    if (QFile::encodeName(name).size() <= kNameMax) return true;
    if (Log) Log->update(1, "Skipped a file name longer than %d bytes", kNameMax);
    return false;
}

// Rebuilds the search tab's list with the keywords it already has, after bin contents changed. A
// window without a search tab, or a tab without its list, is passed over quietly.
void remakeSearch(TwClipBoardWindow* w)
{
    if (w && w->searchTab && w->searchTab->itemsArea) w->searchTab->itemsArea->remake(w->searchTab->keywords);
}

} // namespace

// Hands back the runner that was set before, so a caller can put it back afterwards. Passing an
// empty runner brings the built-in menu back.
XoBinMenuRunner XoBinSetMenuRunner(XoBinMenuRunner runner)
{
    XoBinMenuRunner old = menuRunner();
    menuRunner() = std::move(runner);
    return old;
}

// Works as XoBinSetMenuRunner does: the former starter is returned for restoring, and an empty one
// means the normal drag.
XoBinDragStarter XoBinSetDragStarter(XoBinDragStarter starter)
{
    XoBinDragStarter old = dragStarter();
    dragStarter() = std::move(starter);
    return old;
}

// Takes ownership of the drag: it is deleted on both paths once the drag has run. An installed
// starter must therefore not delete it, and the caller must not touch it afterwards.
void XoBinStartDrag(QDrag* drag, Qt::DropAction action)
{
    if (!drag) return;
    if (dragStarter()) {
        dragStarter()(drag, action);
        delete drag;
        return;
    }
    // Copy and move are offered whatever the action is, so the receiver can choose. The action
    // passed in is only the proposed default.
    drag->exec(action | Qt::CopyAction | Qt::MoveAction, action);
    delete drag;
}

QStringList XoSplitFileUrls(const QString& text)
{
    QStringList out;
    for (QString line : text.split(QRegularExpression(QStringLiteral("[\r\n]")), Qt::SkipEmptyParts)) {
        line = line.trimmed();
        if (!line.startsWith(QLatin1String("file:///"))) continue;
        const QString path = QUrl(line).toLocalFile();
        if (!path.isEmpty()) out << path;
    }
    return out;
}

// Adds ".twcb" unless the name already has an extension. The last separator found decides:
// "/bins/show" and "/bins.old/show" both end their search on a slash and get the ending, while
// "/bins/show.v2" ends on a dot and stays as typed.
QString XoBinFileNameFor(const QString& typed)
{
    static const QRegularExpression sep(QStringLiteral("[.\\/:]"));
    const qsizetype at = typed.lastIndexOf(sep);
    if (at < 0 || typed.at(at) != QLatin1Char('.')) return typed + QStringLiteral(".twcb");
    return typed;
}

// Builds the text of the warning box. At most ten names are listed so the box keeps a usable size:
// 13 names give ten lines and then "... and 3 more".
QString XoUnreadableMediaText(const QStringList& names)
{
    constexpr int kNamed = 10;
    QStringList shown = names.mid(0, kNamed);
    if (names.size() > kNamed) shown << QStringLiteral("... and %1 more").arg(names.size() - kNamed);
    QString text = names.size() == 1 ? QStringLiteral("This file was not added, because the editor cannot read it:\n\n")
                                     : QStringLiteral("These %1 files were not added, because the editor cannot "
                                                      "read them:\n\n")
                                           .arg(names.size());
    text += shown.join(u'\n');
    const QString formats = TwPlugIFormat::readableFormatsText();
    // An empty format list is read as no input plug-in being loaded. The text then says so, since
    // otherwise every file would seem to be at fault.
    if (formats.isEmpty())
        text += QStringLiteral("\n\nNo input format is loaded: the plug-ins that read media are missing.");
    else
        text += QStringLiteral("\n\nThe editor reads: ") + formats + u'.';
    return text;
}

// Tells the user which files were refused. The log gets the full list, while the box shortens it.
// An empty list does nothing, so callers can pass their list without testing it first.
void XoClipBoard::reportUnreadable(const QStringList& names)
{
    if (names.isEmpty()) return;
    if (Log)
        for (const QString& n : names) Log->update(QStringLiteral("Not added to the bin (no input format reads it): %1").arg(n));
    XoPrompt q;
    q.kind = XO_PROMPT_WARNING;
    q.parent = this;
    q.caption = QStringLiteral("Velmira");
    q.text = XoUnreadableMediaText(names);
    XoAsk(q);
}

// The user's bin is recognised by its path alone. The test for an empty user path matters: without
// it, a bin that has no path yet would match when no user bin is set.
bool XoClipBoard::isUserBinItem(const XoCBItem* item) const
{
    const QString user = userBinPath();
    return item && item->type == ItemBin && !user.isEmpty() && item->path == user;
}

// ---------------------------------------------------------------------------------------------
// Emptying

void XoClipBoard::removeAllItems(bool all)
{
    // Icon refreshing is stopped before items are destroyed and asked for again at the end, when
    // the tree is complete.
    tree->stopRefreshing();
    busy = true;
    // Goes from the last child to the first, because deleting a child takes it out of the root and
    // moves the later ones down. Counting down leaves the indexes still to be visited unchanged.
    for (int c = root->childCount() - 1; c >= 0; --c) {
        XoCBItem* child = root->child(c);
        // Unless everything is to go, the user's bin stays in place with its contents.
        if (!all && isUserBinItem(child)) continue;
        // The info panel must let go of the item before it is freed, or it would keep a dangling
        // pointer.
        if (info->container == child) info->setItem(nullptr);
        delete child;
    }
    busy = false;
    if (current() == root) itemsArea->setContainer(root);
    tree->refreshIcons(true);
}

// ---------------------------------------------------------------------------------------------
// Adding media

bool TwClipBoardWindow::addMedia(QString folder, QString fileName, QString name)
{
    // Adds one file by name to the project pane. True means that a leaf for it is in the bin,
    // either a new one or one that was already there.
    if (fileName.isEmpty() || !projectTab) return false;
    if (!nameFits(fileName)) return false;
    QString label = name;
    // With no slash in the name, lastIndexOf gives -1 and mid starts at 0, so the whole name
    // becomes the label.
    if (label.isEmpty()) label = fileName.mid(fileName.lastIndexOf(QLatin1Char('/')) + 1);
    const QStringList parts = folder.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // A folder that is empty or made only of slashes falls back to "Captured". With folder "Day1"
    // and file "/v/a.avi" the leaf's path is "Day1/a.avi".
    const QString path = parts.isEmpty() ? QStringLiteral("Captured/") + label : folder + QLatin1Char('/') + label;
    XoClipBoard* pane = projectTab;
    t_TwMedia* m = TwMediaCreate(0);
    if (!m) return false;
    QByteArray local = QFile::encodeName(fileName);
    TwMediaGetSet(m, 0, 1, "fullfname", local.data(), nullptr, nullptr);
    // The format test comes before any leaf is made, so a refused file leaves only the media
    // record to delete and the tree is not touched.
    if (!TwPlugIFormat::findByMedia(nullptr, m, false)) {
        TwMediaDelete(m);
        const QString formats = TwPlugIFormat::readableFormatsText();
        const QString text = QStringLiteral("Not added to the bin: %1 (the editor reads %2)")
                                 .arg(fileName, formats.isEmpty() ? QStringLiteral("no media: no input format is loaded")
                                                                  : formats);
        message(text);
        if (Log) Log->update(text);
        return false;
    }
    XoCBLeaf* leaf = nullptr;
    {
        // The leaf is put into the tree under iconMutex. When addLeaf fails the record still
        // belongs to this function and has to be deleted here; once it succeeds the leaf owns it.
        QMutexLocker hold(&pane->tree->iconMutex);
        leaf = pane->addLeaf(path, ItemMedia, 0, m);
        if (!leaf) {
            TwMediaDelete(m);
            return false;
        }
    }
    leaf->setName(label);
    // Looks for a leaf in the same folder with equal media and the same label. Both must match:
    // the same file under another label stays as a second leaf.
    XoCBLeaf* same = nullptr;
    for (XoCBLeaf* o = leaf->parent->firstLeaf; o; o = o->next)
        if (o != leaf && o->type == ItemMedia && o->media && TwMediaCompare(o->media, m) == 0 && o->name == label) {
            same = o;
            break;
        }
    if (same) {
        // The panel forgets the new leaf before it is deleted, so it does not keep a pointer to
        // freed memory.
        if (pane->info->leaf == leaf) pane->info->forget(leaf);
        {
            QMutexLocker hold(&pane->tree->iconMutex);
            delete leaf; // with its record
        }
        // The older leaf stays, and its record and small icon are marked to be made again, since
        // the file may have been rewritten under the same name. Do not use m from here on: it went
        // with the deleted leaf.
        leaf = same;
        leaf->icon16Done = 0;
        TwMediaRemake(leaf->media);
    } else {
        leaf->setIcon16(TwMediaIcon16(m));
        leaf->initKW(false);
        {
            QMutexLocker hold(&pane->tree->iconMutex);
            // The waiting icon is dropped and the done mark cleared together under the lock, so no
            // holder of iconMutex sees one without the other.
            delete leaf->pendingIcon;
            leaf->pendingIcon = nullptr;
            leaf->iconDone = 0;
        }
    }
    // Only a folder that is on show needs its rows rebuilt. leaf now stands for either the new
    // leaf or the older one, so the steps below serve both cases.
    if (pane->current() == leaf->parent) pane->itemsArea->setContainer(leaf->parent);
    if (pane->info->leaf == leaf) pane->info->setLeaf(leaf, false);
    pane->tree->refreshIcons(false);
    pane->icons->updateWindow();
    // No step records the file: a recovery still finds it in the bin.
    XoHoldRefresh();
    return true;
}

// Adds to the current item when it is a folder or an open bin. In all other cases it passes null,
// and the files go to the folder "Media" under the root.
void XoClipBoard::addMedia() { addMedia(current() && (current()->type == ItemFolder ||
                                                      (current()->type == ItemBin && (current()->flags & CBF_Open)))
                                            ? current()
                                            : nullptr); }

// A null target sends the files to the root's "Media" folder, whatever item is current.
void XoClipBoard::addMediaOnEmptySpace() { addMedia(nullptr); }

// Runs the media chooser, which hands the files to addMultiMedia. The two share state through the
// pane: addTarget and addMediaParent say where files go, while addCounter and addRefused collect
// the outcome. They are set before the chooser runs and read after it.
void XoClipBoard::addMedia(XoCBItem* target)
{
    // A folder or an open bin takes the files itself. Anything else (nothing, the root, a closed
    // bin, a network bin) keeps them in its folder "Media", made only when a file comes, so a
    // cancelled chooser leaves nothing behind and every Add fills the same folder.
    const bool itself = target && (target->type == ItemFolder || (target->type == ItemBin && (target->flags & CBF_Open)));
    addTarget = itself ? target : nullptr;
    // Null here means the root. So a closed bin gets a "Media" folder of its own, while no target
    // or the root leads to the one at the top.
    addMediaParent = itself || !target || target->type == ItemRoot ? nullptr : target;
    addRefused.clear();
    t_TwMedia* m = TwMediaCreate(0);
    if (!m) return;
    TwMediaInit(m);
    // The record starts with the folder remembered from the last accepted choice; it is stored
    // again further down.
    std::snprintf(m->fname, sizeof m->fname, "%s", lastMediaPath);
    addCounter = 0;
    tree->stopRefreshing();
    const int accepted = XoBinChooseMedia(this, tr("Add Media file(s)"), m, this, &XoClipBoard::addMultiMedia);
    // The results are moved to locals and the members cleared before anything else runs, so the
    // next Add cannot inherit this target or these refused names.
    XoCBItem* into = addTarget;
    const QStringList refused = addRefused;
    addTarget = nullptr;
    addMediaParent = nullptr;
    addRefused.clear();
    // The "Media" folder may have been made during the choice. If its parent is on show, the
    // parent's rows are rebuilt so the folder appears, even when the chooser was not accepted.
    if (into && into->parentItem() && current() == into->parentItem()) itemsArea->setContainer(into->parentItem());
    // Without acceptance the remembered folder stays as it was, but files refused along the way
    // are still reported.
    if (!accepted) {
        TwMediaDelete(m);
        tree->refreshIcons(true);
        reportUnreadable(refused);
        return;
    }
    // This can still be null: with no target of its own, the folder is found or made only when the
    // first readable file arrives.
    if (into) {
        into->setExpanded(true);
        tree->scrollToItem(into);
    }
    // The project gets an undo step only if files came in and the folder is not marked CBF_Locked.
    // deleteSelected and createClipboard leave locked items out in the same way.
    if (addCounter > 0 && into) {
        if (!(into->flags & CBF_Locked))
            XoHoldProject(project(), QStringLiteral("%1 MediaClips added").arg(addCounter));
        // The files just added are shown: their folder becomes the open one.
        if (current() == into)
            itemsArea->setContainer(into);
        else
            setCurrent(into);
        remakeSearch(window);
    }
    // The folder is remembered only if the chosen name has one. strncpy writes no ending zero when
    // the text fills the buffer, so the last byte is set by hand.
    char folder[XO_PATH_SIZE] = "";
    pathExtractPath(m->fname, folder);
    if (folder[0]) {
        pathAddSlash(folder);
        std::strncpy(lastMediaPath, folder, sizeof lastMediaPath - 1);
        lastMediaPath[sizeof lastMediaPath - 1] = 0;
    }
    TwMediaDelete(m);
    tree->iconsStale = true;
    tree->refreshIcons(false);
    reportUnreadable(refused);
}

// Called by the chooser with the pane as user. The media passed in stays with the caller: the leaf
// gets a copy, and that copy is deleted here if the file is refused.
void XoClipBoard::addMultiMedia(void* user, t_TwMedia* media, QString folder)
{
    auto* pane = static_cast<XoClipBoard*>(user);
    if (!pane || !media) return;
    t_TwMedia* copy = TwMediaCreate(0);
    if (!copy) return;
    TwMediaCopy(copy, media);
    char name[XO_PATH_SIZE] = "";
    TwMediaGetSet(copy, 0, 0, "sqname.fext", name, nullptr, nullptr);
    // A file no input format reads would only be a "?" in the bin: it is refused.
    if (!TwPlugIFormat::findByMedia(nullptr, copy, false)) {
        pane->addRefused << QString::fromLocal8Bit(name);
        TwMediaDelete(copy);
        return;
    }
    // The first accepted file settles the folder and stores it in addTarget, so later files of the
    // same choice go straight there without a new search.
    XoCBItem* into = pane->addTarget;
    if (!into) {
        // An existing direct child folder named exactly "Media" is used again, the first one if
        // there are several. A new one is made only when none is found.
        XoCBItem* parent = pane->addMediaParent ? pane->addMediaParent : pane->root;
        for (int i = 0; parent && i < parent->childCount() && !into; ++i)
            if (parent->child(i)->type == ItemFolder && parent->child(i)->text(0) == QLatin1String("Media"))
                into = parent->child(i);
        if (!into) into = pane->addUniqueFolder(parent, QStringLiteral("Media"));
        pane->addTarget = into;
    }
    // Only the local variable moves into the subfolder; addTarget stays where it was. So a file
    // sent to "Day1" followed by one without a folder puts the second directly in the target, not
    // in "Day1".
    if (!folder.isEmpty()) {
        XoCBItem* sub = pane->searchForName(into, folder);
        if (!sub) {
            sub = new XoCBItem(into, ItemFolder, 0);
            sub->setText(0, folder);
        }
        into = sub;
    }
    XoCBLeaf* leaf;
    {
        QMutexLocker hold(&pane->tree->iconMutex);
        leaf = new XoCBLeaf(into, ItemMedia, 0, copy);
    }
    leaf->setName(QString::fromLocal8Bit(name));
    leaf->initKW(false);
    // Counts only files that became leaves. addMedia puts this number in the name of the undo
    // step, as in "3 MediaClips added".
    ++pane->addCounter;
}

// ---------------------------------------------------------------------------------------------
// Paste and delete

void XoClipBoard::paste()
{
    if (!pasteAllowed()) return;
    tree->stopRefreshing();
    // A focused row that stands for a folder or bin takes the paste itself. With a leaf row, or no
    // row, the paste goes into the container on show.
    XoCBItemRight* row = focusedCurrentRow();
    XoCBItem* target = row && row->container ? row->container : current();
    if (target->type == ItemBin || target->type == ItemFolder) target->setExpanded(true);
    // The payload stays with the paste buffer and is only copied from, so the same content can be
    // pasted again.
    XoDNDData& d = XBUF->payload();
    if (d.kind == XO_DND_MEDIA && d.media) {
        t_TwMedia* copy = TwMediaCreate(0);
        if (copy) {
            TwMediaCopy(copy, d.media);
            XoCBLeaf* l;
            {
                QMutexLocker hold(&tree->iconMutex);
                l = new XoCBLeaf(target, ItemMedia, 0, copy);
            }
            l->setName(pathModuleName(QString::fromLocal8Bit(copy->fname)));
            l->initKW(false);
        }
    } else if (d.kind == XO_DND_CLIP && d.clip) {
        XoCBLeaf* l;
        {
            // The clip is copied inside the same lock that adds the leaf, so another holder of
            // iconMutex does not find a clip leaf without its clip.
            QMutexLocker hold(&tree->iconMutex);
            l = new XoCBLeaf(target, ItemClip, 0, nullptr);
            l->clip = d.clip->copy(1, 1, 1);
        }
        l->setName(l->clip && l->clip->effect ? l->clip->effect->name : QString());
        l->createMovie();
        l->initKW(false);
    }
    if (XoCBItem* c = current()) itemsArea->setContainer(c);
    icons->updateWindow();
    tree->refreshIcons(true);
}

// Both permissions are tested first, so nothing is copied if it cannot be deleted as well. The
// copy has to come before the delete, which destroys the items.
void XoClipBoard::cutSelected()
{
    if (copyAllowed() && deleteAllowed()) {
        copySelected();
        deleteSelected();
    }
}

// Deletes what is selected in the view that has the focus: the list, the icons, the pile, or else
// the current item of the tree. One undo step covers the whole lot.
void XoClipBoard::deleteSelected()
{
    if (!deleteAllowed()) return;
    tree->stopRefreshing();
    int count = 0;
    // Deletes the object behind one row. The user's bin, timelines and the root are left alone
    // even when selected. Locked objects are deleted too, but are not counted for the undo step.
    auto destroy = [&](XoCBItemRight* r) {
        if (!r) return;
        if (XoCBItem* c = r->container) {
            if (isUserBinItem(c) || c->type == ItemTimeline || c->type == ItemRoot) return;
            if (!(c->flags & CBF_Locked)) ++count;
            if (info->container == c) info->setItem(nullptr);
            delete c;
        } else if (XoCBLeaf* l = r->leaf) {
            if (!(l->flags & CBF_Locked)) ++count;
            // The lock is held only for a leaf's deletion; its flags have been read just before,
            // because the leaf is gone afterwards.
            QMutexLocker hold(&tree->iconMutex);
            delete l;
        }
    };
    QWidget* v = focusedView();
    if (v == itemsArea) {
        QList<XoCBItemRight*> chosen;
        for (XoCBItemRight* r : itemsArea->allRows())
            if (r->isSelected()) chosen << r;
        itemsArea->sortRows(chosen);
        // Deleting a container deletes the rows below it: take each row again by its object.
        QList<QPair<XoCBItem*, XoCBLeaf*>> what;
        for (XoCBItemRight* r : chosen) what.append({r->container, r->leaf});
        for (const auto& w : what) {
            if (w.first) {
                if (w.first->areaRow) destroy(w.first->areaRow);
            } else if (w.second && w.second->areaRow) {
                destroy(w.second->areaRow);
            }
        }
    } else if (v == icons || v == pile) {
        // The selection is read to its end before the first delete, so the loop over entries never
        // runs while items are being destroyed. The objects are kept rather than the rows, and
        // each row is looked up again when its turn comes.
        QList<QPair<XoCBItem*, XoCBLeaf*>> what;
        const int n = v == icons ? icons->count() : pile->count();
        for (int i = 0; i < n; ++i) {
            XoCBItemRight* r = v == icons ? icons->entry(i)->row : pile->entry(i)->row;
            const bool sel = v == icons ? icons->entry(i)->isSelected() : pile->entry(i)->isSelected();
            if (sel && r) what.append({r->container, r->leaf});
        }
        for (const auto& w : what) {
            XoCBItemRight* r = w.first ? w.first->areaRow : (w.second ? w.second->areaRow : nullptr);
            destroy(r);
        }
    } else if (XoCBItem* c = current()) {
        // With the focus outside the three item views, the tree's current container goes, under
        // the same exceptions as in destroy.
        if (!isUserBinItem(c) && c->type != ItemTimeline && c->type != ItemRoot) {
            if (!(c->flags & CBF_Locked)) ++count;
            if (info->container == c) info->setItem(nullptr);
            delete c;
        }
    }
    // If only locked objects were deleted the count is 0 and no step is recorded. Otherwise the
    // text follows the number: "Delete 1 item", "Delete 3 items".
    if (count > 0)
        XoHoldProject(project(), QStringLiteral("Delete %1 item%2").arg(count).arg(count > 1 ? "s" : ""));
    tree->refreshIcons(true);
}

// ---------------------------------------------------------------------------------------------
// The drop rule

bool XoClipBoard::doDrop(XoCBItem* target, XoCBLeaf*, XoDNDData* data, bool test)
{
    // Decides whether the target takes the payload and, unless test is set, carries it out. In
    // each case the refusals come first and the return for test next, so a trial during dragging
    // changes nothing.
    if (!target) target = current();
    if (!target || !data) return false;
    const bool takes = target->type == ItemFolder || target->type == ItemRoot ||
                       (target->type == ItemBin && (target->flags & CBF_Open));
    if (!takes) return false;
    // The root takes only folders that are moved to it. Media, clips and file URLs are refused
    // there.
    const bool atRoot = target->type == ItemRoot;
    switch (data->kind) {
        // This is the kind dragObjectFor gives to dragged containers. The object is a bare pointer
        // into a tree, so both marks must agree before the cast, and a folder from another pane's
        // tree is refused.
        case 101: {
            auto* f = data->objectKind == 101 ? static_cast<XoCBItem*>(data->object) : nullptr;
            if (!f || f->type != ItemFolder || f->treeWidget() != tree) return false;
            // Keeps a folder out of itself and its own subfolders. When A is dropped on C in
            // A/B/C, the walk visits C, B and then A, and refuses. It starts at the target, so a
            // drop of A on A is refused too.
            for (XoCBItem* up = target; up; up = up->parentItem())
                if (up == f) return false;
            if (test) return true;
            // The folder must leave its old place first, as Qt ignores addChild for an item that
            // still has a parent. The old parent loses its expander if this was its last child.
            if (XoCBItem* from = f->parentItem()) {
                from->removeChild(f);
                from->setExpandable(from->childCount() > 0);
            } else {
                tree->takeTopLevelItem(tree->indexOfTopLevelItem(f));
            }
            target->addChild(f);
            target->setExpandable(target->childCount() > 0);
            target->setExpanded(true);
            break;
        }
        // The dragged media is copied, so its source keeps its own. The payload's name is
        // preferred, and the file name serves when it is empty.
        case XO_DND_MEDIA: {
            if (atRoot || !data->media) return false;
            if (test) return true;
            t_TwMedia* copy = TwMediaCreate(0);
            if (!copy) return false;
            TwMediaCopy(copy, data->media);
            XoCBLeaf* l;
            {
                QMutexLocker hold(&tree->iconMutex);
                l = new XoCBLeaf(target, ItemMedia, 0, copy);
            }
            l->setName(!data->name.isEmpty() ? data->name : pathModuleName(QString::fromLocal8Bit(copy->fname)));
            l->initKW(false);
            break;
        }
        case XO_DND_CLIP: {
            if (atRoot || !data->clip) return false;
            if (test) return true;
            XoCBLeaf* l;
            {
                QMutexLocker hold(&tree->iconMutex);
                l = new XoCBLeaf(target, ItemClip, 0, nullptr);
                l->clip = data->clip->copy(1, 1, 1);
            }
            l->setName(!data->name.isEmpty() ? data->name : (l->clip ? TwClipEx(l->clip).title() : QString()));
            l->createMovie();
            l->initKW(false);
            break;
        }
        case XO_DND_URL: {
            if (atRoot) return false;
            if (test) return true;
            QApplication::setOverrideCursor(Qt::WaitCursor);
            QStringList refused;
            // Each path is checked by itself, so one bad file does not stop the rest. A name that
            // is too long is only logged, while unreadable ones are gathered for a single box. The
            // break on a failed record leaves just this loop, so the cursor below is still
            // restored.
            for (const QString& path : XoSplitFileUrls(data->text)) {
                if (!nameFits(path)) continue;
                t_TwMedia* m = TwMediaCreate(0);
                if (!m) break;
                TwMediaInit(m);
                const QByteArray local = QFile::encodeName(path);
                std::strncpy(m->fname, local.constData(), sizeof m->fname - 1);
                if (!TwPlugIFormat::findByMedia(nullptr, m, false)) {
                    TwMediaDelete(m);
                    refused << pathModuleName(path);
                    continue;
                }
                XoCBLeaf* l;
                {
                    QMutexLocker hold(&tree->iconMutex);
                    l = new XoCBLeaf(target, ItemMedia, 0, m);
                }
                l->setName(pathModuleName(path));
                l->initKW(false);
            }
            QApplication::restoreOverrideCursor();
            // After the drop has ended: a box inside it would hold the drag source waiting.
            if (!refused.isEmpty())
                QMetaObject::invokeMethod(
                    this, [this, refused] { reportUnreadable(refused); }, Qt::QueuedConnection);
            break;
        }
        default:
            return false;
    }
    // The views are rebuilt only when the target is the container on show; a drop into another one
    // changes nothing visible in them.
    if (target == current()) {
        itemsArea->setContainer(target);
        icons->updateWindow();
        if (window && window->searchTab && window->searchTab->icons) window->searchTab->icons->updateWindow();
        tree->refreshIcons(false);
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Opening and creating bins, double clicks

void XoClipBoard::openItem(XoCBItem* item)
{
    // Loads a closed bin from its file. A bin that is already open returns at once, so its
    // contents are not loaded a second time.
    if (!item || item->type != ItemBin || (item->flags & CBF_Open)) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    tree->stopRefreshing();
    QString reason;
    bool opened = false;
    // errno is cleared before the load and saved right after it. Otherwise an older error, or one
    // from a later call, could be shown as the reason.
    errno = 0;
    const int r = loadBinFile(item->path, item, &opened);
    const int err = errno;
    // Two failures are told apart. A file that did not open gets the system's text, with "no such
    // file" when errno is still 0. One that opened but did not load is called corrupted, unless
    // memory ran out.
    if (!opened) {
        reason = QString::fromLocal8Bit(std::strerror(err ? err : ENOENT));
    } else if (r == 1) {
        item->flags |= CBF_Open;
        item->setPixmap(0, XoBinPics().image_clipboard);
        item->setExpanded(true);
        remakeSearch(window);
        if (current() == item) itemsArea->setContainer(item);
    } else {
        reason = err == ENOMEM ? QString::fromLocal8Bit(std::strerror(ENOMEM)) : QStringLiteral("File is corrupted");
    }
    if (!reason.isEmpty()) {
        message(QStringLiteral("Bin '%1' load error: %2").arg(item->path, reason));
        // A failed load may have added part of the contents. The bin is marked closed and emptied,
        // so that another attempt starts from nothing. Both loops delete the first entry until
        // none is left, as each deletion takes it off its list.
        item->flags &= uint16_t(~CBF_Open);
        busy = true;
        {
            QMutexLocker hold(&tree->iconMutex);
            while (item->childCount()) delete item->child(0);
            while (item->firstLeaf) delete item->firstLeaf;
        }
        busy = false;
    }
    tree->refreshIcons(true);
    // The wait cursor is removed before the error box opens, so the user does not answer it under
    // an hourglass.
    QApplication::restoreOverrideCursor();
    if (!reason.isEmpty()) {
        XoPrompt q;
        q.kind = XO_PROMPT_CRITICAL;
        q.parent = this;
        q.caption = QStringLiteral("Velmira");
        q.text = tr("Could not load bin file\n\n'") + item->path + tr("'\n\nReason:") + QLatin1Char(' ') + reason;
        q.escapeButton = 0;
        XoAsk(q);
    }
}

// The tree shows containers only, so no leaf is passed on.
void XoClipBoard::itemDoubleClicked(QTreeWidgetItem* item) { doubleClicking(static_cast<XoCBItem*>(item), nullptr); }

// Folders become the current item; a closed bin is loaded first and then made current, so its
// contents are there when it is shown. This happens even if the load failed, and the bin then
// appears empty.
void XoClipBoard::doubleClicking(XoCBItem* item, XoCBLeaf* leaf)
{
    if (item) {
        if (item->type == ItemFolder || item->type == ItemRemoteFolder) {
            setCurrent(item);
            tree->scrollToItem(item);
        } else if (item->type == ItemBin || item->type == ItemNetBin) {
            if (!(item->flags & CBF_Open)) openItem(item);
            setCurrent(item);
            tree->scrollToItem(item);
        }
    }
    // A media leaf goes to the media player; without one nothing happens.
    if (leaf && leaf->type == ItemMedia && leaf->media) XoBinShowInPlayer(leaf, leaf->media);
}

// Asks for a file, makes a bin item for it under the parent, and opens it. All refusals and the
// overwrite question come before the item is made, so leaving early changes nothing.
void XoClipBoard::createClipboard(XoCBItem* parent)
{
    XoBinFileAsk ask;
    ask.parent = this;
    ask.objectName = QStringLiteral("SaveAsDlg");
    ask.caption = tr("Choose the file name of the new Bin");
    ask.filter = QStringLiteral("Velmira Bin (*.twcb)");
    ask.save = true;
    QString name = XoBinChooseFile(ask);
    if (name.isEmpty()) return;
    // The ending is added before the checks, so they compare the name that will really be used: a
    // typed "fav" must be caught as "fav.twcb".
    name = XoBinFileNameFor(name);
    if (name == userBinPath()) {
        critical(this, tr("Cannot overwrite user Favorites Bin."));
        return;
    }
    // A bin inside itself would load without end. Only the chain from the parent upwards is
    // compared, so the same file may still appear in an unrelated branch.
    for (XoCBItem* up = parent; up; up = up->parentItem())
        if (up->type == ItemBin && up->path == name) {
            critical(this, tr("Loop links are not allowed."));
            return;
        }
    if (QFile::encodeName(name).size() > kNameMax) {
        critical(this, tr("The file name is too long."));
        return;
    }
    // A link is tested separately because exists follows links: one whose target is gone counts as
    // missing, though the name is taken.
    if (QFileInfo::exists(name) || QFileInfo(name).isSymLink()) {
        XoPrompt q;
        q.kind = XO_PROMPT_INFO;
        q.parent = this;
        q.caption = QStringLiteral("Velmira");
        q.text = tr("Specified file already exists.\nAre you sure you want to overwrite this file ?");
        q.buttons = {tr("&Overwrite"), tr("&Cancel")};
        // Enter and Escape both mean Cancel. Only an explicit choice of button 0 goes on to
        // overwrite.
        q.defaultButton = 1;
        q.escapeButton = 1;
        if (XoAsk(q) != 0) return;
    }
    if (!parent) parent = root;
    auto* item = new XoCBItem(parent, ItemBin, 0);
    char dir[XO_PATH_SIZE] = "", base[XO_PATH_SIZE] = "", ext[XO_PATH_SIZE] = "";
    const QByteArray local = QFile::encodeName(name);
    pathExplodeFileName(local.constData(), dir, base, ext);
    item->setText(0, QString::fromLocal8Bit(base));
    item->path = name;
    // The item starts as locked and open. The undo step below looks at the parent's lock instead,
    // so a bin made inside a locked container adds no step to the project.
    item->flags |= CBF_Locked | CBF_Open;
    modified = true;
    if (!(parent->flags & CBF_Locked)) XoHoldProject(project(), QStringLiteral("Bin created"));
    tree->scrollToItem(item);
    // The order matters: openItem returns at once for a bin marked open, so the item has to be
    // closed before it can be loaded from its file.
    closeItem(item, true);
    openItem(item);
}

// ---------------------------------------------------------------------------------------------
// The context menu

QList<XoBinMenuEntry> XoClipBoard::popupEntries(XoCBItem* item, XoCBLeaf* leaf, int view, int selected) const
{
    // Builds the menu for an item, a leaf or, with neither, the current container. Nothing is run
    // here; doPopupMenu carries out the chosen id.
    QList<XoBinMenuEntry> out;
    auto add = [&](int id, const QString& text, bool enabled = true) { out.append({id, text, enabled}); };
    // A separator is added only after some entry, so the menu never begins with one.
    auto separator = [&] {
        if (!out.isEmpty()) out.append({XoBinMenuEntry::Separator, QString(), true});
    };
    // The container that the Add and New entries act on. It is null for a leaf, which therefore
    // gets none of them.
    XoCBItem* c = item ? item : (leaf ? nullptr : current());
    const bool fav = isUserBinItem(item);
    if (item && item->type == ItemBin) {
        if (item->flags & CBF_Open)
            add(XoBinMenuEntry::Close, tr("Cl&ose"));
        else
            add(XoBinMenuEntry::Open, tr("&Open"));
    }
    if (leaf && leaf->type == ItemEffect) return {};
    if (leaf && leaf->type == ItemMedia) {
        // The two calls below are not const, hence the cast. Passed true they only answer whether
        // the command is possible; doPopupMenu passes false to run it.
        auto* self = const_cast<XoClipBoard*>(this);
        add(XoBinMenuEntry::ShowInPlayer, tr("Show in &MediaPlayer"));
        add(XoBinMenuEntry::Scenes, tr("Scenes &Detection..."), self->scenalize(leaf, true));
        add(XoBinMenuEntry::Conversion, tr("Con&version..."), self->convertSelected(true));
        add(XoBinMenuEntry::Reprobe, tr("Re-&Probe"));
    }
    // Placing needs a TwStoryDlg to exist. Media passes then, but a clip must also have an effect
    // with code.
    if (leaf && TwStoryDlg::one() && (leaf->type != ItemClip || (leaf->clip && leaf->clip->effect && leaf->clip->effect->hasCode)))
        add(XoBinMenuEntry::Place, tr("&Place to current timeline"));
    if (c && (c->type == ItemFolder || c->type == ItemRoot || (c->type == ItemBin && (c->flags & CBF_Open)))) {
        separator();
        add(XoBinMenuEntry::AddMedia, tr("Add &Media clip(s)..."));
        separator();
        add(XoBinMenuEntry::NewFolder, tr("New &Folder"));
        add(XoBinMenuEntry::NewBin, tr("New &Bin"));
        add(XoBinMenuEntry::LinkBin, tr("Create &link to Bin"));
    }
    // In the tree (view 0) renaming is always enabled, as it concerns the one item clicked. The
    // other views allow several selected rows, so there exactly one must be selected.
    if (leaf || (item && !fav && item->type != ItemRoot)) {
        separator();
        add(XoBinMenuEntry::Rename, tr("&Rename"), view == 0 || selected == 1);
    }
    // A leaf passes with c null. The user's bin, timelines and the root get no editing entries,
    // matching what deleteSelected refuses to delete.
    if (!fav && (item || leaf) && (!c || (c->type != ItemTimeline && c->type != ItemRoot))) {
        separator();
        add(XoBinMenuEntry::Cut, tr("C&ut"), copyAllowed() && deleteAllowed());
        add(XoBinMenuEntry::Copy, tr("&Copy"), copyAllowed());
        add(XoBinMenuEntry::Paste, tr("&Paste"), pasteAllowed());
        add(XoBinMenuEntry::Delete, tr("&Delete"), deleteAllowed());
    }
    return out;
}

namespace {

// Each action carries its entry's id as data, so the answer does not depend on the translated text
// or the position. A menu closed without a choice gives -1.
int runQMenu(QWidget* parent, const QList<XoBinMenuEntry>& entries)
{
    QMenu menu(parent);
    for (const XoBinMenuEntry& e : entries) {
        if (e.id == XoBinMenuEntry::Separator) {
            menu.addSeparator();
            continue;
        }
        QAction* a = menu.addAction(e.text);
        a->setData(e.id);
        a->setEnabled(e.enabled);
    }
    QAction* chosen = menu.exec(QCursor::pos());
    return chosen ? chosen->data().toInt() : -1;
}

} // namespace

// Shows a menu through the installed runner or the built-in one. With no entries nothing is shown
// and the answer is -1, the same as for a dismissed menu.
int XoBinRunMenu(QWidget* parent, const QList<XoBinMenuEntry>& entries)
{
    if (entries.isEmpty()) return -1;
    return menuRunner() ? menuRunner()(parent, entries) : runQMenu(parent, entries);
}


// Shows the menu and carries out the choice. The refresh at the end runs after each menu, even a
// dismissed one, since many of the commands change the tree.
void XoClipBoard::doPopupMenu(XoCBItem* item, XoCBLeaf* leaf, int view, int selected)
{
    if (leaf && leaf->type == ItemEffect) {
        tree->refreshIcons(true);
        return;
    }
    // Forgets a rename begun from an earlier menu, so that a late commit is not recorded as
    // belonging to this one.
    renamePending = nullptr;
    const QList<XoBinMenuEntry> entries = popupEntries(item, leaf, view, selected);
    // Must follow the same rule as popupEntries, or a command would act on another container than
    // the one its entry was offered for.
    XoCBItem* c = item ? item : (leaf ? nullptr : current());
    int id = -1;
    if (!entries.isEmpty()) id = menuRunner() ? menuRunner()(this, entries) : runQMenu(this, entries);
    // Opening or closing a bin changes its contents, so the list is filled again, but only if that
    // bin is the one on show.
    auto refill = [&] {
        if (item && item == current()) itemsArea->setContainer(item);
    };
    switch (id) {
        case XoBinMenuEntry::Close:
            closeItem(item, true);
            refill();
            break;
        case XoBinMenuEntry::Open:
            openItem(item);
            refill();
            break;
        case XoBinMenuEntry::ShowInPlayer:
            if (leaf && leaf->media && !XoBinShowInPlayer(leaf, leaf->media)) message(tr("There is no media player"));
            break;
        case XoBinMenuEntry::Scenes:
            scenalize(leaf, false);
            break;
        case XoBinMenuEntry::Conversion:
            convertSelected(false);
            break;
        case XoBinMenuEntry::Reprobe:
            reprobeSelected();
            break;
        case XoBinMenuEntry::Place:
            placeSelected();
            break;
        case XoBinMenuEntry::AddMedia:
            addMedia(c);
            break;
        case XoBinMenuEntry::NewFolder:
            // The new folder goes straight into editing. renamePending stays null here, so giving
            // it its first name adds no separate "Item renamed" step.
            if (XoCBItem* f = addUniqueFolder(c, QStringLiteral("New Folder"))) startRename(f, nullptr, view);
            break;
        case XoBinMenuEntry::NewBin:
            createClipboard(c);
            break;
        case XoBinMenuEntry::LinkBin:
            addClipboard(c);
            break;
        case XoBinMenuEntry::Rename:
            // The object and its old name are kept only when editing really started;
            // renameCommitted compares against them when the editor closes.
            if (startRename(item, leaf, view)) {
                renamePending = item ? static_cast<void*>(item) : static_cast<void*>(leaf);
                renameBefore = item ? item->text(0) : leaf->name;
            }
            break;
        case XoBinMenuEntry::Cut:
            cutSelected();
            break;
        case XoBinMenuEntry::Copy:
            copySelected();
            break;
        case XoBinMenuEntry::Paste:
            paste();
            break;
        case XoBinMenuEntry::Delete:
            deleteSelected();
            break;
        default:
            break;
    }
    tree->iconsStale = true;
    tree->refreshIcons(false);
    remakeSearch(window);
}

// Records an undo step for a rename begun from the menu. Other commits are ignored, and so are an
// unchanged name and a linked item. The mark is cleared first, so one rename counts once.
void XoClipBoard::renameCommitted(void* what, const QString& newName, bool linked)
{
    if (!renamePending || what != renamePending) return;
    renamePending = nullptr;
    if (newName != renameBefore && !linked) XoHoldProject(project(), QStringLiteral("Item renamed"));
}

// A click on empty space makes the root current first. The menu is then built without an item and
// falls back to current(), which is the root.
void XoClipBoard::leftPopupMenu(QTreeWidgetItem* i, const QPoint&)
{
    if (!i) setCurrent(root);
    doPopupMenu(static_cast<XoCBItem*>(i), nullptr, 0, 1);
}

// Starts editing in the view the menu came from: 0 is the tree, 1 the list, 2 the icons and 3 the
// pile. False means nothing is being edited, because the object has no usable entry in that view.
bool XoClipBoard::startRename(XoCBItem* item, XoCBLeaf* leaf, int view)
{
    XoCBItemRight* row = item ? item->areaRow : (leaf ? leaf->areaRow : nullptr);
    switch (view) {
        case 0:
            if (!item) return false;
            item->setRenameEnabled(true);
            tree->setCurrentItem(item);
            tree->editItem(item, 0);
            return true;
        case 1:
            if (!row || !row->isVisible()) return false;
            row->setRenameEnabled(true);
            itemsArea->editItem(row, 0);
            return true;
        case 2:
            if (!row || !row->iconTwin) return false;
            // Qt does not open an editor on an entry that lacks the editable flag, so it is set
            // before editItem.
            row->iconTwin->setFlags(row->iconTwin->flags() | Qt::ItemIsEditable);
            icons->editItem(row->iconTwin);
            return true;
        case 3:
            if (!row || !row->pileTwin) return false;
            row->pileTwin->startRename();
            return true;
        default:
            return false;
    }
}

// ---------------------------------------------------------------------------------------------
// Drag payloads

XoDNDObject* XoClipBoard::dragObjectFor(XoCBItem* item, XoCBLeaf* leaf, QObject* source)
{
    // Makes the payload for a drag. A timeline travels as itself; other containers travel as bare
    // pointers of kind 101, which doDrop accepts only for folders. Null means there is nothing to
    // drag.
    if (item) {
        if (item->type == ItemTimeline) {
            if (!item->timeline) return nullptr;
            QString name = item->timeline->name;
            return new XoDNDObject(source, item->timeline, &name);
        }
        QString name = QStringLiteral("Object");
        return new XoDNDObject(source, static_cast<void*>(item), 101, &name);
    }
    if (!leaf) return nullptr;
    QString name = leaf->name;
    XoDNDObject* obj = nullptr;
    if (leaf->type == ItemMedia && leaf->media)
        obj = new XoDNDObject(source, leaf->media, &name);
    else if (leaf->type == ItemClip && leaf->clip)
        obj = new XoDNDObject(source, leaf->clip, &name);
    else if (leaf->type == ItemEffect && leaf->effect)
        obj = new XoDNDObject(source, leaf->effect, &name);
    // A leaf whose media, clip or effect is missing matches no branch above and cannot be dragged.
    if (!obj) return nullptr;
    // The leaf is passed along beside its content, and 102 marks the pointer as a leaf, so a
    // receiver does not take it for a container, which has 101.
    obj->payload().object = leaf;
    obj->payload().objectKind = 102;
    return obj;
}

// ---------------------------------------------------------------------------------------------
// The view buttons: a radio group of toggles (a click on the shown view's button switches to the
// list, or from the list to the icons)

void XoClipBoard::setListViewMode() { setViewMode(buttonLB->isChecked() ? XoViewList : XoViewIcons); }

// The button has already changed its state when this runs. Checked means the icons were asked for;
// unchecked means they were on show and the click goes back to the list.
void XoClipBoard::setIconsViewMode() { setViewMode(buttonIV->isChecked() ? XoViewIcons : XoViewList); }

void XoClipBoard::setDetailedViewMode() { setViewMode(buttonLV->isChecked() ? XoViewDetailed : XoViewList); }
