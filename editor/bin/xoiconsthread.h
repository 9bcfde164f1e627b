// The icon-building thread of a bin tree: passes over the tree's leaves under its leaf lock,
// building the missing pictures as images (re-reading media files that changed on disk), then
// a completion event to the tree's pane, whose hand-over turns the images into pixmaps on the
// GUI thread.
#pragma once

#include <QThread>
#include <atomic>
#include <functional>

class QObject;
class XoCBLeaf;
class XoCBTree;
class XoClipBoard;

class XoIconsBuildingThread : public QThread {
public:
    XoIconsBuildingThread(XoCBTree* tree, QObject* receiver);
    ~XoIconsBuildingThread() override;

    // One leaf's building step: true when it found nothing left to build (XoCBLeaf::bi unless a
    // test installs another). Set only while no thread runs.
    using Builder = std::function<bool(XoCBLeaf*)>;
    static Builder setBuilder(Builder builder);
    // A stop that waits longer than this writes a log line (milliseconds).
    static std::atomic<int> stopWarnMs;

    // Makes a thread for the tree and starts it at the idle priority.
    static XoIconsBuildingThread* startFor(XoCBTree* tree);
    // Asks the thread to end, waits for it (logging a wait over stopWarnMs) and deletes it.
    static void stopAndDelete(XoIconsBuildingThread* thread);

    // Stop and restart of the icon building of a tree (null: the bin window's project tree)
    // around work that must not run beside it: stop waits for the thread to end; restart resumes
    // a stopped tree (a tree never refreshed stays so).
    static void stopBuilding(XoCBTree* tree = nullptr);
    static void restartBuilding(XoCBTree* tree = nullptr);

    // Whether run's building is over (its completion is posted, or about to be).
    bool hasEnded() const { return built_.load(std::memory_order_acquire); }

    std::atomic<bool> stop{false}; // set by the GUI thread; read between leaves and passes
    XoCBTree* tree = nullptr;      // not owned

protected:
    void run() override;

private:
    QObject* receiver_ = nullptr;
    // Raised as run's last act; read after wait() so that the thread's work is seen to come
    // before the delete (a checker cannot see Qt's own ordering).
    std::atomic<bool> ended_{false};
    std::atomic<bool> built_{false}; // raised before the completion is posted
};

// The pane's hand-over after a completion event (GUI thread): stops the tree's refresh, takes
// every pending picture, keyword text and movie frame over, then refreshes the views; true when
// anything was taken over.
bool XoIconsHandOver(XoClipBoard* pane);
// The receiver of a thread's posted completion calls this before it reads the event: the event
// was made on the thread, and the queue's own lock is not seen by the race checker.
void XoIconsEventReceived();
