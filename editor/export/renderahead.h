// Frames rendered ahead of the saver on worker threads. The saver still asks for its frames one
// by one; a frame asked for with the same time and settings as one rendered ahead is handed over
// (its buffer exchanged for the saver's, or copied), any other is rendered by the caller as
// before, so the output does not depend on the number of threads. A saver that names its coding
// of a picture gets the frames rendered ahead coded too, by the thread that rendered them.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class UMP_Project;
struct TwVideoOne;

// A saver's coding of one picture into out (bytes long): 1 when coded. Called on any thread, for
// several pictures at once.
using XoPictureCoder = int (*)(void* user, TwVideoOne* picture, uint8_t* out, uint32_t bytes);

// Threads an export may use: VM_RENDER_THREADS when set (1: no worker threads), otherwise the
// cores the process may run on, at most 32.
int XoExportThreads();

class XoRenderAhead {
public:
    // What a frame is rendered for: time, size, layout, field code, flags and request block.
    struct Key {
        double t = 0;
        uint32_t width = 0, height = 0;
        int layout = 0, fields = 0;
        unsigned flags = 0;
        uint8_t request[32] = {};
        bool operator==(const Key& o) const;
    };

    // Frames whose mean render time is below worthSeconds are left to the caller.
    XoRenderAhead(UMP_Project* project, double pixelAspect, double fps, int workers, double worthSeconds = 0.004);
    ~XoRenderAhead(); // waits for the frames being rendered
    XoRenderAhead(const XoRenderAhead&) = delete;
    XoRenderAhead& operator=(const XoRenderAhead&) = delete;

    // The frame for key when it was rendered ahead with result 1: its pixels copied to buffer
    // (bytes long) and the request block as the render left it to request. False otherwise (the
    // caller renders the frame itself).
    bool take(const Key& key, void* buffer, size_t bytes, uint8_t* request);
    // The same into a frame container: a container that owns a whole BGRA buffer of the frame's
    // size gets the rendered buffer in exchange for its own, without a copy. With pixels given, a
    // frame that came coded may be handed over by its coded bytes alone: the container keeps
    // what it held and *pixels turns false (true when the pixels came too).
    bool take(const Key& key, TwVideoOne* frame, uint8_t* request, bool* pixels = nullptr);
    // Whether the frames started from here on keep their pixels once coded (the default). Frames
    // that do not leave their buffer with the thread that rendered them, for its next frame, so
    // a worker renders into memory still in its caches.
    void setPixelsWanted(bool wanted);
    // The saver's coding of a picture: frames rendered ahead from here on are coded on the thread
    // that rendered them, while their pixels are still in its caches. A null coder stops the
    // coding and waits for the codings running.
    void setCoder(XoPictureCoder coder, void* user, uint32_t bytes);
    // The coded bytes of the frame the last take handed over, when it was coded: copied to out.
    bool takeCoded(uint8_t* out, uint32_t bytes);
    // The coded bytes of the frame the last take handed over, without a copy: held for the
    // caller, untouched, until it gives them back by release. Null when that frame did not come
    // coded or its coding is not bytes long.
    const uint8_t* holdCoded(uint32_t bytes);
    // Gives back coded bytes held: their buffer codes later frames.
    void releaseCoded(const uint8_t* held);
    // Forgets the coded bytes of the last frame handed over (a frame made otherwise follows).
    void forgetCoded();
    // Records that key was asked for and starts the frames predicted to follow it.
    void asked(const Key& key);
    // The time a frame took that the caller rendered itself.
    void renderedHere(double seconds);
    // Waits until every frame predicted so far is being rendered or done (for tests: a caller that
    // asks at once would otherwise find frames not yet started and render them itself).
    void waitStarted();
    // Stops for good: no more frames are started, and the ones running are waited for. Used
    // once a render hands back a coded frame that points into a reader's state.
    void stop();
    bool stopped() const { return stopped_; }

private:
    enum State { Waiting, Running, Done };
    struct FrameFree {
        void operator()(TwVideoOne* f) const;
    };
    using Frame = std::unique_ptr<TwVideoOne, FrameFree>;
    struct Job {
        Key key;
        Frame frame; // BGRA of the key's size, made as TwVideoOneCreate makes containers
        State state = Waiting;
        int result = 0;
        uint8_t requestOut[32] = {};
        std::vector<uint8_t> coded; // the coder's bytes of the frame, when it coded it
        bool hasCoded = false;
        bool keepPixels = true; // the frame stays once coded
        // Done, coded and without its frame (kept by the worker): handed over by its bytes.
        bool codedOnly() const { return !frame && hasCoded; }
    };
    // The done job for key, taken out of the list, with the lock still held; null when there is
    // none to take (and the caller renders the frame itself).
    std::shared_ptr<Job> takeJob(const Key& key, std::unique_lock<std::mutex>& lock);
    void loop();
    // The time of frame n counted from the anchor by a rule (false: no such rule).
    bool timeOf(int rule, long n, double* t) const;

    UMP_Project* project_;
    double aspect_, fps_;
    size_t workers_;
    // Frames rendered ahead: from two, one more whenever the saver had to wait, up to twice the
    // workers (a worker that finishes a frame finds the next one waiting).
    size_t depth_;
    std::mutex mutex_;
    std::condition_variable work_, finished_, started_;
    std::deque<std::shared_ptr<Job>> jobs_; // in the order asked for
    std::vector<Frame> spare_;              // frames of jobs taken or dropped
    // The saver's coder, and the coded bytes of the frame last handed over.
    XoPictureCoder coder_ = nullptr;
    void* coderUser_ = nullptr;
    uint32_t codedBytes_ = 0;
    std::vector<uint8_t> lastCoded_;
    bool hasLastCoded_ = false;
    std::vector<std::vector<uint8_t>> spareCoded_;
    std::vector<std::vector<uint8_t>> heldCoded_; // held by the caller until released
    bool pixelsWanted_ = true;
    // Hands the job's frame and coded bytes back for reuse; the lock held.
    void recycle(Job& job);
    std::vector<std::thread> threads_;
    bool stopping_ = false, stopped_ = false;
    int running_ = 0; // jobs being rendered, wanted or not
    // The mean render time of a frame: frames that render faster than a copy from another core
    // costs are not rendered ahead.
    double renderSeconds_ = -1, worthSeconds_;
    void addRenderTime(double seconds);
    // The rule the asks follow: the anchor time, the asks since it and the rule (-1: none yet).
    double anchor_ = 0;
    long asks_ = 0;
    int rule_ = -1;
};
