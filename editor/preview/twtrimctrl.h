// The media trim control: one media file shown through its input format, with a trim bar, IN
// and OUT marks, stepping, its own playback with sound and a shared video thread that reads its
// frames. The control keeps the marks in its own copy of the media record and reports changes
// with mediaChanged(); its owner reads the record back with getMedia.
#pragma once

#include <QFrame>
#include <QPointer>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "kernelcall.h"
#include "velmira/xorecords.h"
#include "xokeytable.h"
#include "xotimetext.h"

class QLabel;
class QImage;
class TwDNDPlace;
class TwImageArea;
class TwPlugIFormat;
class TwToolButton;
class XoFieldStyleButton;
class XoTrimBar;
class TwTrimCtrl;

// The editor number of the event that tells a control its picture was read.
constexpr int kTrimFrameEventCode = 999001;

// The one video thread of all trim controls: it reads the frame a control asked for into that
// control's picture and posts the frame event to it. The newest request wins: a request made
// while the thread is busy replaces the one still waiting, none is lost.
class TwTrimCtrlVPlaybackThread {
public:
    TwTrimCtrlVPlaybackThread() = default;
    // Stops and joins a thread still running.
    ~TwTrimCtrlVPlaybackThread();
    TwTrimCtrlVPlaybackThread(const TwTrimCtrlVPlaybackThread&) = delete;
    TwTrimCtrlVPlaybackThread& operator=(const TwTrimCtrlVPlaybackThread&) = delete;

    void start();
    bool isRunning() const { return thread_.joinable(); }

    // Asks for the frame at t of ctrl (ctrl becomes the target).
    void request(TwTrimCtrl* ctrl, double t);
    // Makes ctrl the target without a request (a control that takes the focus).
    void setTarget(TwTrimCtrl* ctrl);
    TwTrimCtrl* target();
    // True while no request waits and none is being served.
    bool idle() const { return idle_.load(); }
    // Waits until the thread is idle.
    void waitIdle();
    // Drops a waiting request of ctrl and waits until a request of ctrl being served is done;
    // after it the thread touches ctrl no more (until its next request).
    void forget(TwTrimCtrl* ctrl);
    // Requests served so far (each one read a frame or failed to).
    long served() const { return served_.load(); }

    // Ends the loop and joins it.
    void stopAndJoin();

private:
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    TwTrimCtrl* target_ = nullptr;
    TwTrimCtrl* serving_ = nullptr;
    double time_ = 0;
    bool pending_ = false;
    bool stop_ = false;
    std::atomic<bool> idle_{true};
    std::atomic<long> served_{0};
    std::thread thread_;
};

// The shared thread; made and started by the first trim control.
extern TwTrimCtrlVPlaybackThread* PBthread;
// At exit, before the plug-ins and the widgets go: stops and joins the thread and deletes it (a
// control made later starts a new one).
void TwTrimCtrlStopVideoThread();

class TwTrimCtrl : public QFrame {
    Q_OBJECT
    // For the real-window tests' widget file.
    Q_PROPERTY(int playMode READ playMode)
    Q_PROPERTY(double position READ position)
    Q_PROPERTY(double markIn READ markIn)
    Q_PROPERTY(double markOut READ markOut)
    Q_PROPERTY(bool mediaOpen READ isOpen)
    friend class TwTrimCtrlVPlaybackThread;
    friend class TwDNDPlace;

public:
    TwTrimCtrl(QWidget* parent, bool* processFields, bool offerClose);
    ~TwTrimCtrl() override;

    // Opens a copy of media (null clears the copy): 1 opened, 0 not (the control stays closed).
    int setMedia(void* cookie, t_TwMedia* media);
    // Copies the media record with its marks into out (a relative file name made relative again).
    int getMedia(t_TwMedia* out);
    // The information text of a media record; flags 1 adds the duration line.
    static QString mediaInfo(t_TwMedia* media, int flags);
    // Fits the picture rectangle into the picture place.
    void resizeFrame();
    // The playback loop of the present play mode: 1 when it ran (or had nothing to play), 0 when
    // preparing the sound failed.
    int runPlayback();

    // State, for owners and tests.
    bool isOpen() const { return format_ != nullptr; }
    TwPlugIFormat* inputFormat() const { return format_; }
    t_TwMedia* media() { return &media_; }
    void* cookie() const { return cookie_; }
    int playMode() const { return playMode_; }
    double position() const { return media_.t1; }
    double markIn() const { return media_.t0; }
    double markOut() const { return media_.t2; }
    double frameRate() const { return frameRate_; }
    void setFrameRate(double fps) { frameRate_ = fps; }
    double fallbackFrameRate() const { return fallbackRate_; }
    double displayAspect() const { return displayAspect_; }
    void setDisplayAspect(double a) { displayAspect_ = a; }
    bool loop() const { return loop_; }
    bool* processFields() const { return processFields_; }
    bool offersClose() const { return offerClose_; }
    bool hasVideoHandle() const { return videoHandle_ != nullptr; }
    bool hasAudioHandle() const { return audioHandle_ != nullptr; }
    int videoStream() const { return video_; }
    int audioStream() const { return audio_; }
    QRect pictureRect() const { return picRect_; }
    // The time of the last frame asked for.
    double requestedTime() const { return requested_; }
    // Trim bar updates made by playback loops so far.
    long barUpdates() const { return barUpdates_; }
    VaVavureCall* kernelCall() { return &call_; }

    QLabel* infoPane() const { return info_; }
    TwDNDPlace* place() const { return place_; }
    TwImageArea* imageArea() const { return area_; }
    XoTrimBar* trimBar() const { return bar_; }
    QFrame* toolRow() const { return row_; }
    TwToolButton* button(const char* name) const;
    XoFieldStyleButton* fieldButton() const { return fieldButton_; }
    QImage* image() const { return image_; }
    t_XoPic* picture() const { return pic_; }

    // Handlers the media player forwards its events to.
    void keyPressEvent(QKeyEvent* e) override;
    // The keys: keyPressEvent runs them, the manual lists them.
    static std::span<const XoKeyRow<TwTrimCtrl>> keyTable();
    void keyReleaseEvent(QKeyEvent* e) override;

    // The chunk length of playback, in seconds.
    static constexpr double MINSNDBUF = 0.5;

public slots:
    void setTimestyle(XoTimeStyle ts);
    void setTimebaseOrg(double tb);
    void mediaStop();
    void mediaSetTime(double t);
    void mediaClose();

private slots:
    void mediaPlay();
    void mediaPlayIO();
    void mediaSetin();
    void mediaSetout();
    void mediaMarkall();
    void mediaNext();
    void mediaBack();
    void mediaLoop(bool on);
    void mediaSetIO(double fr, double to);
    void mediaShiftIO(double off);
    void setFieldstyle(XoFieldStyle fs);

signals:
    void mediaChanged();
    void mediaOpened();
    void mediaClosed();

protected:
    void customEvent(QEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    // Reads the frame at the requested time into the picture (on the video thread, under the
    // image area's lock); true when a frame came.
    bool readFrame(double t);
    void requestFrame(double t);
    void setPlayButtons(bool play, bool playio);
    void enableTools(bool on);
    void marksFromBar();
    void marksSet();
    double barFrameDuration() const;
    double barFrameRate() const;
    void shiftKey(double frames);
    void updateSequenceFrame();

    t_TwMedia media_{};
    TwPlugIFormat* format_ = nullptr;
    void* videoHandle_ = nullptr;
    void* audioHandle_ = nullptr;
    int video_ = -1, audio_ = -1, meta_ = -1, geometry_ = -1;
    double frameRate_ = 25.0;
    double fallbackRate_ = 25.0;
    double displayAspect_ = 0.75;
    QRect picRect_;
    int playMode_ = 0;
    bool loop_ = false;
    bool* processFields_ = nullptr;
    bool offerClose_ = false;
    int relative_ = 0;
    bool marksChanged_ = false;
    void* cookie_ = nullptr;
    t_XoPic* pic_ = nullptr;
    QImage* image_ = nullptr;
    double requested_ = 0;
    // Counts openings, closings and playbacks: a loop that outlived its media leaves it alone.
    uint64_t generation_ = 0;
    // The GUI thread's calls (sound, open and close) and the video thread's own.
    VaVavureCall call_;
    VaVavureCall videoCall_;
    long barUpdates_ = 0;

    QLabel* info_ = nullptr;
    TwDNDPlace* place_ = nullptr;
    TwImageArea* area_ = nullptr;
    XoTrimBar* bar_ = nullptr;
    QFrame* row_ = nullptr;
    XoFieldStyleButton* fieldButton_ = nullptr;
};
