// The preview window: the frame of the current timeline at the current time, its playback with
// sound, the IN-OUT segment, and the picture area with zoom, pan and marks.
//
// Threads: everything runs on the GUI thread except VmPlaybackVThread::run, which renders the
// requested frame (or copies it from the timeline's frame pool) into the picture buffer that is
// not shown, swaps it in under the area's image lock and posts an XoWorkEvent back.
#pragma once

#include <QCursor>
#include <QElapsedTimer>
#include <QEvent>
#include <QFrame>
#include <QImage>
#include <QMainWindow>
#include <QMutex>
#include <QPixmap>
#include <QRecursiveMutex>
#include <QRegion>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "kernelcall.h"
#include "twpreviewlink.h"
#include "twstorydlg.h"
#include "umpproject.h"
#include "vmplayplan.h"
#include "xokeytable.h"
#include "xotimetext.h"

class QMenu;
class QMouseEvent;
class VmPreviewWindow;
struct VmTrack;
class XoDiskFramePool;
class XoTrimBar;
class XoDNDData;
class TwToolButton;
class TwVolumeIndicator;
struct t_XoPic;
struct TwAudioOne;

// The render thread's wait condition (with the thread's own lock) and the resolution lock: whoever renders into, copies into
// or replaces the picture buffers holds PVUpdateRes.
extern std::condition_variable PVPlaybackWait;
extern QMutex PVUpdateRes;
// Seconds of sound per playback chunk, set at each playback start (0.5 before the first).
extern double MINSNDBUF;
// Display height correction of the view space (1.0).
extern double MONITOR_ASPECT_CORRECTION;

// Kinds of XoWorkEvent.
enum : int { XO_WORK_FRAME = 3, XO_WORK_START = 4, XO_WORK_END = 5 };

// Posted to the preview window: a frame is ready (its time), start playback, playback ended.
class XoWorkEvent : public QEvent {
public:
    explicit XoWorkEvent(int kind, double time = 0.0);
    static QEvent::Type eventType();
    int kind;
    int zero = 0;
    double time;
};

// ---------------------------------------------------------------- the picture area

class VmWorkArea : public QFrame {
    Q_OBJECT
    // Where the picture was last drawn, for the real-window tests' widget file.
    Q_PROPERTY(int picLeft MEMBER picLeft)
    Q_PROPERTY(int picTop MEMBER picTop)
    Q_PROPERTY(int picWidth MEMBER picWidth)
    Q_PROPERTY(int picHeight MEMBER picHeight)
public:
    VmWorkArea(QWidget* parent, VmPreviewWindow* preview, const char* name);
    ~VmWorkArea() override;

    // Draws the whole area; a null image means the current image.
    void drawWorkArea(QPainter* p, QImage* image);
    void doPopUpMenu(QPoint global);
    // The pop-up menu with its items checked from the present state; the ids are the items' data.
    QMenu* buildPopUpMenu(QWidget* parent);
    // Carries out the menu item of that id.
    void menuChosen(int id);
    void CorrectZoom();
    double topic_x(double px) const;
    double topic_y(double py) const;
    // A counted shared painter on the back buffer.
    QPainter* painter();
    void painterBack();

    // The image to show (not owned) and the part of the picture it covers, y from the bottom.
    // Set and read under the image lock.
    void setCurrentImage(QImage* image, const QRect& rect);
    QImage* currentImage() const;
    QRect imageRect() const;
    void setRenderMessage(const QString& text);
    QString renderMessage() const;
    QMutex* imageLock() const { return &imageLock_; }
    // Draws the current image (when there is one) straight into the back buffer's picture
    // rectangle and repaints that rectangle; false without an image.
    bool showFrameNow();

    const QPixmap& backBuffer() const { return back_; }
    QRect pictureRect() const { return QRect(picLeft, picTop, picWidth, picHeight); }

    VmPreviewWindow* preview;
    uint32_t displayFlags = 0x27;
    double x0 = 0, x1 = 1, y0 = 0, y1 = 0.75;
    double zoomX = 0.5, zoomY = 0.375;
    int picLeft = 0, picTop = 0, picWidth = 0, picHeight = 0;
    int areaLeft = 0, areaRight = 0, areaTop = 0, areaBottom = 0;
    double tx0 = 0, ty0 = 0, tx1 = 1, ty1 = 0.75;
    QPoint pressPoint, lastPoint;
    int dragging = 0;
    int paintCount = 0;
    QPixmap cornerT0, cornerT2;

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;

public:
    // What a drag over the area offers: true when the area would take it.
    static bool offered(const XoDNDData& d);
    // Places a dropped media or timeline at the current timeline's cursor; false for anything else.
    bool place(XoDNDData& d);

private:
    bool acceptsDrag(QDropEvent* e) const;
    void drawFrameMarks(QPainter* p, double h);
    void drawLimitMarks(QPainter* p);

    friend class VmPreviewWindow;
    QPixmap back_;
    bool backFresh_ = false;
    QRegion freshRegion_; // what the back buffer holds fresh while backFresh_ is set
    QMutex paintLock_;
    std::unique_ptr<QPainter> shared_;
    mutable QMutex imageLock_;
    QImage* current_ = nullptr;
    QRect imageRect_;
    QString message_;
};

// ---------------------------------------------------------------- the render thread

// The render thread: a standard thread, so that its start and join order its memory for the
// thread checker.
class VmPlaybackVThread {
public:
    explicit VmPlaybackVThread(VmPreviewWindow* owner);
    ~VmPlaybackVThread();

    void start();
    // Joins the thread once requestStop was called.
    void wait();
    // A new frame time: the thread renders the newest request, none is lost.
    void request(double t);
    // Ends the thread at its next wait (a frame in progress is finished first).
    void requestStop();
    bool isWaiting() const { return waiting_.load(); }
    // Waiting with every request taken.
    bool idle();
    double requestedTime() const { return requested_.load(); }

    VaVavureCall call;
    VmPreviewWindow* owner;

private:
    void run();
    bool waitForWork(uint64_t* seen);
    bool moreWork(uint64_t* seen);

    std::thread thread_;
    std::mutex lock_;
    uint64_t serial_ = 0;
    uint64_t taken_ = 0;
    std::atomic<bool> waiting_{false};
    std::atomic<bool> stop_{false};
    std::atomic<double> requested_{0.0};
};

// ---------------------------------------------------------------- the window

class VmPreviewWindow : public QMainWindow, public TwPreviewLink {
    Q_OBJECT
    Q_PROPERTY(bool playing READ isPlaying)
    // Its caption, which the window arranger's title bar shows (for the real-window tests).
    Q_PROPERTY(QString caption READ windowTitle)
    // The end of the range the last playback was started on (for the real-window tests).
    Q_PROPERTY(double playTo MEMBER playTo)
public:
    enum XoWWMode { MODE_NONE = 0, MODE_PAN = 1, MODE_PANNING = 2, MODE_REGION = 3, MODE_REGION_DRAG = 4 };

    static void oneCreate(QWidget* parent);
    static VmPreviewWindow* one();
    // Runs the external display dialog modally (tb_extdisp); filled by the shell.
    static std::function<void(QWidget* parent)> extDisplayDialog;
    static void oneDelete();

    explicit VmPreviewWindow(QWidget* parent);
    ~VmPreviewWindow() override;

    // TwPreviewLink.
    QObject* previewObject() override { return this; }
    void setRoots(UMP_Project* graph, VmTrack* track1, VmTrack* track2) override;
    VmTrack* rootTrack() const override { return root1_; }
    void setFramePool(XoDiskFramePool* pool) override;
    void forget(XoDiskFramePool* pool, UMP_Project* graph) override;
    void PRstop(bool moveCursor) override;
    int UpdateResolution() override;
    void refreshCurrent() override;
    int save(FILE* f) override;
    int load(FILE* f) override;
    void worksUpdate() override { lookUpdate(); }

    void PRplayback();
    void runplayback();
    void playFrameSound(double t);
    static QImage* pic2img(t_XoPic* pic);

    // Picture area operations.
    void setAreaSize(int n);
    void resizeWindow(int w, int h);
    void SetMode(XoWWMode m);
    void Prompt() {}
    void Prompt(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void LookUpdate();

    // Parts, for the area, the thread and tests.
    VmWorkArea* area() const { return area_; }
    XoTrimBar* trimBar() const { return trim_; }
    TwToolButton* button(const char* name) const;
    VmPlaybackVThread* renderThread() const { return thread_; }
    t_XoHostInfo* hostInfo() { return call_.hi(); }
    // The picture shown last (under the area's image lock), null without buffers.
    t_XoPic* picture() const;
    bool hasPicture() const { return pics_[0] != nullptr; }
    XoDiskFramePool* framePool() const { return pool_; }
    UMP_Project* graph() const { return graph_.get(); }
    VmTrack* secondRoot() const { return root2_; }
    QRecursiveMutex* correctionLock() const { return correctionLock_; }
    int pendingCorrections() const;

    // The preview as the timelines window's peer: follow hands it a new current timeline window
    // (frame pool, render graph, root tracks, time range, segment and time, in that order). The
    // constructor announces it to the timelines window when one exists.
    TwStoryPeer storyPeer();
    void followWindow(TwTimelineWindow* tw);
    // The effects window's key presses (its keyPressed signal) go to the preview's key table, so
    // the transport keys work while it has the focus; the constructor wires the one it finds.
    void forwardKeysFrom(QObject* window);

    // The preview format.
    uint32_t frameWidth = 320, frameHeight = 240;
    double pixelAspect = 1.0;
    double frameRate = 25.0001378;
    int fieldMode = 0;
    double deviceAspect = 0.75;

    // Playback state.
    std::atomic<int> playing{0};
    int stopRequest = 0;
    double currentTime = 0;
    std::atomic<uint32_t> indicatorFlags{0};
    double playFrom = 0, playTo = 0;
    double segFrom = 0, segTo = 1;
    QString fpsText;
    VmFpsWatch fpsWatch;
    // Frames the kind-3 events showed during the present playback (for tests and benchmarks).
    int framesShown = 0;

    // Picture-area state.
    XoWWMode mode = MODE_NONE, previousMode = MODE_NONE;
    QCursor savedCursor;
    int safeFrame = 0;
    static QCursor* PanCursor1;
    static QCursor* PanCursor2;

    // Snapshot state.
    QString snapshotFilter;
    QString snapshotName = QStringLiteral("Untitled");
    QString snapshotSelectedFilter = QStringLiteral("JPEG | JFIF (*.jpg)");
    // Bytes a snapshot file name may take in the local encoding.
    static constexpr int kSnapshotNameMax = 255;

    int resolutionWord = 2;
    // Render attempts failing without text before "Render failed" is shown.
    static constexpr int kRenderRetries = 3;
    // The picture allocation of UpdateResolution (tests make it fail).
    static t_XoPic* (*picCreate)(int width, int height, int depth);

public slots:
    void lookUpdate();
    void SetTime(double t) override;
    void setTimestyle(XoTimeStyle ts);
    void lengthChanged(double fr, double to) override;
    void PRsegmentchanged(double fr, double to) override;
    void correction(double fr, double to) override;
    void flushCorrections() override;
    void zoomIn();
    void zoomOut();
    void tb_zoombox() override;
    void tb_pan();
    void tb_region();
    void tb_frame();
    void tb_play() override;
    void tb_playio() override;
    void tb_inpoint();
    void tb_outpoint();
    void tb_next();
    void tb_back();
    void tb_loop() {}
    void tb_geo() {}
    void tb_extdisp();
    void tb_snapshot();
    bool isPlaying() override { return playing.load() != 0; }
    void slotExternalKeyPressed(QKeyEvent* e);

private slots:
    void seekerTimeChanged(double t);
    void seekerIOSegmentChanged(double fr, double to);

signals:
    void previewTimeChanged(double t);
    void playbackStopped();

public:
    // The window's keys: keyPressEvent runs them, the manual lists them.
    static std::span<const XoKeyRow<VmPreviewWindow>> keyTable();
    // The frame-rate box in the top left corner, in the preview's background and text colours.
    static void paintFpsBox(QPainter* p, const QString& text);

protected:
    void customEvent(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    friend class VmPlaybackVThread;
    friend class VmWorkArea;
    struct Link {
        UMP_ProjectHandle graph;
        XoDiskFramePool* pool;
        uint64_t generation;
    };
    Link link() const;
    bool linkChanged(uint64_t generation) const { return linkGeneration_.load() != generation; }
    // Thread side of a frame: fills the picture that is not shown and swaps it in.
    void renderFrame(double t, bool* dropped, t_XoPic* external);
    void showOnExternalDisplays(t_XoPic* external);
    void frameReady(double t);
    // The render thread's frame-ready event, posted to the window.
    void postFrame(double t);
    void drawFps(QPainter* p);
    bool grabUpdateRes();
    void freePictures();
    // "Preview:  <timeline>  [<width>x<height>, <rate>fps]" of the present format.
    void showCaption(TwTimelineWindow* tw);
    void setSegmentOnTimeline(double in, double out);
    void goTo(double t);
    double oneFrame() const;

    VmWorkArea* area_ = nullptr;
    XoTrimBar* trim_ = nullptr;
    QFrame* toolRow_ = nullptr;
    TwToolButton* tbInpoint_ = nullptr;
    TwToolButton* tbOutpoint_ = nullptr;
    TwToolButton* tbPlayIO_ = nullptr;
    TwToolButton* tbPlay_ = nullptr;
    TwToolButton* tbBack_ = nullptr;
    TwToolButton* tbNext_ = nullptr;
    TwToolButton* tbLoop_ = nullptr;
    TwToolButton* tbExtDisp_ = nullptr;
    TwToolButton* tbSnapshot_ = nullptr;

    VmPlaybackVThread* thread_ = nullptr;
    VaVavureCall call_;
    QRecursiveMutex* correctionLock_ = nullptr;
    // Guarded by correctionLock_; atomic as well because a recursive QMutex locks inside the Qt
    // library, where the thread checker does not see it.
    std::atomic<int> corrections_{0};

    // Graph, pool and roots; the thread copies the graph handle and uses the pool under linkLock_.
    mutable std::mutex linkLock_;
    UMP_ProjectHandle graph_;
    XoDiskFramePool* pool_ = nullptr;
    XoDiskFramePool* slumbered_ = nullptr; // the pool paused for the present playback
    std::atomic<uint64_t> linkGeneration_{0};
    VmTrack* root1_ = nullptr;
    VmTrack* root2_ = nullptr;

    // Two picture buffers with their images: the thread fills the one not shown.
    t_XoPic* pics_[2] = {nullptr, nullptr};
    QImage* imgs_[2] = {nullptr, nullptr};
    int shown_ = 0;

    QElapsedTimer clock_;
    float* scrubFloats_ = nullptr;
    size_t scrubFloatCap_ = 0;
    uint8_t* scrubBytes_ = nullptr;
    size_t scrubByteCap_ = 0;
};

extern VmPreviewWindow* VmPreviewWindowOne;
