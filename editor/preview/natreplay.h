// The editor's one sound output: interleaved PCM blocks queued by the preview and the trim
// control, fed to the sound device by a 30 ms timer on the GUI thread. Its clock is the
// monotonic clock from the start of playing; the device's position never enters it.
//
// The device is an OSS device ("/dev/dsp", "/dev/dsp0", "/dev/dsp1", in that order) when one
// opens and takes the format, else the null device (sound off, paced at the sample rate).
#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

class QTimer;
class VmSoundDevice;

// Milliseconds of a monotonic clock (64-bit: no wrap).
int64_t tickMs();

// Opens "/dev/dsp" (1), "/dev/dsp0" (2) or "/dev/dsp1" (3) for writing; a negative result is a
// failure, reported on standard error.
int openNatAudio(int which);
int closeNatAudio(int fd);

class NatAudioReplay : public QObject {
    Q_OBJECT
public:
    NatAudioReplay();
    ~NatAudioReplay() override;

    // Opens and sets up a device and leaves the player paused; call it while not ready.
    bool init(unsigned char channels, unsigned int rate, unsigned char bits);
    void deinit();
    void pause(bool p);
    void reset();
    // Queues a copy of interleaved samples; false when busy, not ready or out of memory.
    bool buffer(const void* data, unsigned int bytes);
    // Milliseconds of queued sound still ahead of the player's clock, never negative.
    uint32_t getahead();
    int64_t getposition() const;
    static int64_t GetTickCount() { return tickMs(); }
    int getDmaBufferSize() const { return budget_; }
    void setvolume(unsigned long v);
    void setbalance(long b);
    void setvol();
    // A try-lock that never waits.
    bool mutex();
    bool error(int code);
    // One feed step; always true.
    bool filldmabuffer();
    // Plays out the queued sound: runs step() (a short wait that lets the feed run) while
    // keepOn() holds and sound is queued. A device that takes nothing for half a second longer
    // than the queued sound lasts is given up on; that time counts only while steps run, so a
    // process held up by a busy machine does not give up a device that takes the sound.
    void playOut(const std::function<bool()>& keepOn, const std::function<void()>& step);
    void freeaudiobuffer();

    // State, for callers and tests.
    bool isReady() const { return ready_; }
    bool isPaused() const { return paused_; }
    bool onNullDevice() const;
    bool feeding() const { return timer_ != nullptr; }
    uint32_t rate() const { return rate_; }
    unsigned channels() const { return channels_; }
    unsigned bits() const { return bits_; }
    uint64_t framesQueued() const { return framesQueued_; }
    size_t queuedBytes() const;
    int fragmentsTotal() const { return fragmentsTotal_; }
    int fragmentSize() const { return fragmentSize_; }
    int deviceRate() const { return deviceRate_; }
    int lastResult() const { return lastResult_; }
    // The code of the last error (0 none): 30 no device opened, 31 format refused, 32 rate
    // refused, 33 channel count refused, 34 the device failed a reset, 35 a write failed.
    int lastError() const { return lastError_; }
    // True after a write error stopped the sound of the present playback.
    bool failed() const { return failed_; }

    // Where the player says, once, that it plays without sound because no device opened or the
    // device refused the sound (the main window shows it in the status line and the log). Said
    // again only after a device worked in between; never when VM_SOUND=null asked for silence.
    using Notice = std::function<void(const QString&)>;
    static void setNotice(Notice notice);
    // The text for an error code of init (30 .. 34) and the sound asked for.
    static QString silenceText(int code, unsigned channels, unsigned rate, unsigned bits);

    // The budget before the first init and when the device gives none.
    static constexpr int kDefaultBudget = 64512;

private slots:
    void dma_timer();

private:
    struct Block {
        std::vector<uint8_t> data;
        size_t offset = 0; // bytes already written
        size_t left() const { return data.size() - offset; }
    };
    bool setUp(std::unique_ptr<VmSoundDevice> device);
    void closeDevice();
    void release() { busy_.store(false, std::memory_order_release); }
    void tellSilence(int code);

    QTimer* timer_ = nullptr;
    uint32_t rate_ = 0;
    uint16_t bits_ = 0;
    uint16_t channels_ = 0;
    std::deque<Block> queue_;
    int32_t counted_ = 0;
    int64_t clockStart_ = 0;
    uint32_t volume_ = 32767;
    uint64_t framesQueued_ = 0;
    int32_t balance_ = 0;
    int32_t budget_ = kDefaultBudget;
    int32_t deviceRate_ = 0;
    int32_t fragmentsTotal_ = 0;
    int32_t fragmentSize_ = 0;
    std::unique_ptr<VmSoundDevice> device_;
    int32_t lastResult_ = 0;
    int32_t lastError_ = 0;
    bool ready_ = false;
    bool paused_ = false;
    bool failed_ = false;
    int silenceTold_ = 0; // the error code last said, 0 after a device worked
    std::vector<uint8_t> staging_;
    std::atomic<bool> busy_{false};
};

// The one player of the process: made by its first user, never deleted.
extern NatAudioReplay* NAR;
// NAR, made when still null.
NatAudioReplay* VmAudioReplay();
