#include "xoiconsthread.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEvent>
#include <QMutexLocker>
#include <utility>

#include "twclipboardwindow.h"
#include "twmedia.h"
#include "vmevents.h"
#include "xobinviews.h"
#include "xocbitem.h"
#include "xoclipboard.h"
#include "xolog.h"
#include "xosearchboard.h"

std::atomic<int> XoIconsBuildingThread::stopWarnMs{5000};

namespace {
// Completions posted: released after each event is made, acquired before it is read.
std::atomic<unsigned> g_posted{0};

XoIconsBuildingThread::Builder& builder()
{
    static XoIconsBuildingThread::Builder b;
    return b;
}

} // namespace

void XoIconsEventReceived() { (void)g_posted.load(std::memory_order_acquire); }

XoIconsBuildingThread::XoIconsBuildingThread(XoCBTree* t, QObject* receiver) : tree(t), receiver_(receiver) {}

XoIconsBuildingThread::~XoIconsBuildingThread() = default;

XoIconsBuildingThread::Builder XoIconsBuildingThread::setBuilder(Builder b) { return std::exchange(builder(), std::move(b)); }

void XoIconsBuildingThread::run()
{
    const Builder& build = builder();
    for (;;) {
        bool nothingBuilt = true;
        {
            QMutexLocker hold(&tree->iconMutex);
            for (XoCBLeaf* l = tree->leaves; l; l = l->treeNext) {
                if (stop.load()) break;
                // A media file rewritten since it was read: read again, and its big icon rebuilt.
                if (l->type == ItemMedia && l->media && TwMediaFormat(l->media) && !TwMediaIsUptodate(l->media) &&
                    TwMediaRemake(l->media)) {
                    delete l->pendingIcon;
                    l->pendingIcon = nullptr;
                    l->iconDone = 0;
                }
                if ((!l->icon16Done || !l->iconDone) && (!l->pendingIcon || !l->pendingIcon16)) {
                    if (!(build ? build(l) : l->bi())) nothingBuilt = false;
                }
            }
        }
        if (stop.load() || nothingBuilt) break;
    }
    built_.store(true, std::memory_order_release);
    // Posted also after a stop: the pane takes over what was finished.
    if (receiver_) {
        auto* ready = new QEvent(vmEventType(VM_EV_BIN_ICONS_READY));
        g_posted.fetch_add(1, std::memory_order_release);
        QCoreApplication::postEvent(receiver_, ready);
    }
    ended_.store(true, std::memory_order_release);
}

XoIconsBuildingThread* XoIconsBuildingThread::startFor(XoCBTree* tree)
{
    if (!tree) return nullptr;
    QObject* to = tree->bin ? static_cast<QObject*>(tree->bin) : static_cast<QObject*>(tree);
    auto* t = new XoIconsBuildingThread(tree, to);
    t->start(QThread::IdlePriority);
    return t;
}

void XoIconsBuildingThread::stopAndDelete(XoIconsBuildingThread* t)
{
    if (!t) return;
    t->stop.store(true);
    if (!t->wait(QDeadlineTimer(stopWarnMs.load()))) {
        QElapsedTimer waited;
        waited.start();
        t->wait();
        if (Log)
            Log->update(1, "Icon building took %lld ms more than %d ms to stop", static_cast<long long>(waited.elapsed()),
                        stopWarnMs.load());
    }
    (void)t->ended_.load(std::memory_order_acquire);
    delete t;
}

namespace {

XoCBTree* projectTree(XoCBTree* tree)
{
    if (tree) return tree;
    TwClipBoardWindow* w = TwClipBoardWindow::one();
    return w && w->projectTab ? w->projectTab->tree : nullptr;
}

} // namespace

void XoIconsBuildingThread::stopBuilding(XoCBTree* tree)
{
    if (XoCBTree* t = projectTree(tree)) t->stopRefreshing();
}

void XoIconsBuildingThread::restartBuilding(XoCBTree* tree)
{
    if (XoCBTree* t = projectTree(tree)) t->refreshIcons(true);
}

bool XoIconsHandOver(XoClipBoard* pane)
{
    if (!pane || !pane->tree) return false;
    XoCBTree* tree = pane->tree;
    // A newer building still at work is left to it: its own completion takes over what both
    // built (stopped, it would leave unbuilt what it had still to build, such as the leaves a
    // load or an undo brought).
    if (tree->iconThread && !tree->iconThread->hasEnded()) return false;
    // Waits for the thread that posted the event; never with the lock held.
    tree->stopRefreshing();
    bool took = false;
    {
        QMutexLocker hold(&tree->iconMutex);
        for (XoCBLeaf* l = tree->leaves; l; l = l->treeNext)
            if (l->takeOverPending()) took = true;
    }
    if (!took) return false;
    if (Log) Log->update(1, "Icons building complete.");
    if (pane->icons) pane->icons->updateWindow();
    if (TwClipBoardWindow* w = pane->window; w && w->searchTab && w->searchTab->itemsArea)
        w->searchTab->itemsArea->remake(w->searchTab->keywords);
    if (pane->itemsArea) pane->itemsArea->setContainer(pane->current());
    return true;
}
