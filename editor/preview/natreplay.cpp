/*
 * Plays queued blocks of samples through an OSS sound device, or through a null device when none
 * accepts the format. init opens and configures the device and leaves the player paused; buffer
 * queues copies of the caller's data; pause(false) makes a first write and starts a timer whose
 * ticks pass on as much as the device takes. The position comes from a steady clock, not from the
 * device. ready_ gates nearly every step, and a busy flag keeps buffer and the timer's step from
 * touching the queue together. A failed write empties the queue and stops playing until the next
 * init.
 */
#include "natreplay.h"

#include <linux/soundcard.h>

#include <QDebug>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <new>

#include "vmsound.h"

NatAudioReplay* NAR = nullptr;

namespace {
// Built on first use, so setNotice works at whatever point of program start it is called. It stays
// empty until set, hence the test before the call in tellSilence.
NatAudioReplay::Notice& notice()
{
    static NatAudioReplay::Notice n;
    return n;
}
} // namespace

void NatAudioReplay::setNotice(Notice n) { notice() = std::move(n); }

// Code 30 means that no device could be opened; every other code is reported as a refused format.
QString NatAudioReplay::silenceText(int code, unsigned channels, unsigned rate, unsigned bits)
{
    if (code == 30)
        return QStringLiteral(
            "No sound device: /dev/dsp, /dev/dsp0 and /dev/dsp1 cannot be opened. "
            "Playing without sound.");
    return QStringLiteral("The sound device refuses %1-bit sound in %2 channels at %3 Hz. Playing without sound.")
        .arg(bits)
        .arg(channels)
        .arg(rate);
}

// A code is told once, so repeated init calls with the same failure stay quiet. init clears
// silenceTold_ when a real device works, and a later failure is told again.
void NatAudioReplay::tellSilence(int code)
{
    if (!code || code == silenceTold_) return;
    silenceTold_ = code;
    if (notice()) notice()(silenceText(code, channels_, rate_, bits_));
}

NatAudioReplay* VmAudioReplay()
{
    if (!NAR) NAR = new NatAudioReplay;
    return NAR;
}

// Milliseconds on a clock that ignores changes of the system time; only differences between two
// readings mean anything.
int64_t tickMs()
{
    return int64_t(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

int openNatAudio(int which)
{
    static const char* const names[] = {"/dev/dsp", "/dev/dsp0", "/dev/dsp1"};
    if (which < 1 || which > 3) {
        errno = EINVAL;
        return -1;
    }
    const int fd = VmOss().open(names[which - 1], O_WRONLY);
    if (fd < 0) std::fprintf(stderr, "Error returned from audio open: %x %lx", unsigned(fd), long(errno));
    return fd;
}

int closeNatAudio(int fd) { return VmOss().close(fd); }

NatAudioReplay::NatAudioReplay() { clockStart_ = tickMs(); }

NatAudioReplay::~NatAudioReplay()
{
    deinit();
    closeDevice();
}

bool NatAudioReplay::onNullDevice() const { return device_ && device_->isNull(); }

size_t NatAudioReplay::queuedBytes() const
{
    size_t n = 0;
    for (const Block& b : queue_) n += b.left();
    return n;
}

void NatAudioReplay::closeDevice()
{
    if (!device_) return;
    lastResult_ = device_->close();
    device_.reset();
}

// Always returns false, so a caller can fail with "return error(code)". Clearing ready_ also makes
// buffer and the timer refuse further work.
bool NatAudioReplay::error(int code)
{
    qDebug("Velmira Audio:Error %d occured \n", code);
    lastError_ = code;
    ready_ = false;
    return false;
}

// Tries the three device names in turn, then the null device. After such a fallback the result can
// be true while lastError_ still holds the reason for the silence.
bool NatAudioReplay::init(unsigned char channels, unsigned int rate, unsigned char bits)
{
    channels_ = channels;
    rate_ = rate;
    bits_ = bits;
    ready_ = false;
    failed_ = false;
    lastError_ = 0;
    // Volume and balance go back to their defaults, so values set before init are lost.
    volume_ = 32767;
    balance_ = 0;
    closeDevice(); // a device left open by a failed write
    if (!VmSoundForcedNull()) {
        int fd = openNatAudio(1);
        if (fd < 0) {
            qDebug("Velmira Audio:Open /dev/dsp failed. Trying /dev/dsp0 ...  \n");
            fd = openNatAudio(2);
        }
        if (fd < 0) {
            qDebug("Velmira Audio:Open /dev/dsp0 failed. Trying /dev/dsp1 ...  \n");
            fd = openNatAudio(3);
        }
        if (fd < 0)
            error(30);
        else if (setUp(VmOssDevice(fd))) {
            silenceTold_ = 0;
            return ready_;
        }
        tellSilence(lastError_);
    }
    // No device that takes the sound: the null device keeps the clock and drops the sound.
    VmNullDeviceSetup s;
    s.wavPath = VmSoundWavPath();
    s.clock = VmSystemSoundClock();
    setUp(VmNullSoundDevice(s));
    return ready_;
}

// Takes over the device and agrees on format, channels and rate, in the order OSS expects. On
// refusal the device is closed and the error code recorded; on success the player is ready but
// paused.
bool NatAudioReplay::setUp(std::unique_ptr<VmSoundDevice> device)
{
    device_ = std::move(device);
    auto refuse = [this](int code) {
        closeDevice();
        return error(code);
    };
    if (device_->ioctl(SNDCTL_DSP_SYNC, nullptr) < 0 || device_->ioctl(SNDCTL_DSP_RESET, nullptr) < 0)
        return refuse(34);
    int v = bits_;
    lastResult_ = device_->ioctl(SNDCTL_DSP_SETFMT, &v);
    // The driver writes back what it really set. Another sample format would turn the data into
    // noise, so a substitute is refused like an error.
    if (lastResult_ < 0 || v != bits_) return refuse(31);
    v = channels_;
    lastResult_ = device_->ioctl(SNDCTL_DSP_CHANNELS, &v);
    if (lastResult_ < 0 || v != channels_) return refuse(33);
    v = int(rate_);
    lastResult_ = device_->ioctl(SNDCTL_DSP_SPEED, &v);
    if (lastResult_ < 0) return refuse(32);
    deviceRate_ = v; // recorded only: the clock keeps the rate asked for
    fragmentsTotal_ = 0;
    fragmentSize_ = 0;
    audio_buf_info space{};
    if (device_->ioctl(SNDCTL_DSP_GETOSPACE, &space) >= 0) fragmentsTotal_ = space.fragstotal;
    int size = 0;
    if (device_->ioctl(SNDCTL_DSP_GETBLKSIZE, &size) >= 0) fragmentSize_ = size;
    // A device that gives no usable layout still gets a budget that moves sound.
    const int64_t budget = int64_t(fragmentsTotal_ - 1) * fragmentSize_;
    // 16 fragments of 4096 bytes give 15 x 4096 = 61440. A single fragment gives 0 and falls back
    // to the default.
    budget_ = budget > 0 && budget <= (1 << 24) ? int32_t(budget) : kDefaultBudget;
    if (fragmentSize_ <= 0) fragmentSize_ = 4096;
    ready_ = true;
    // pause does nothing when the state already matches, so paused_ is cleared first to make the
    // call below take effect.
    paused_ = false;
    pause(true);
    return ready_;
}

void NatAudioReplay::deinit()
{
    // After a failed write the player is not ready but its device is still open, so it is closed
    // on this path too.
    if (!ready_) {
        closeDevice();
        return;
    }
    delete timer_;
    timer_ = nullptr;
    // Must come before closeDevice, because it still sends a request to the device.
    reset();
    closeDevice();
    freeaudiobuffer();
    ready_ = false;
}

void NatAudioReplay::reset()
{
    if (!ready_) return;
    queue_.clear();
    paused_ = false;
    if (device_->ioctl(SNDCTL_DSP_RESET, nullptr) < 0) qDebug("Velmira Audio:reset refused \n");
    framesQueued_ = 0;
    clockStart_ = tickMs();
    counted_ = 0;
}

// Either change resets the device, which drops the sound it still held, while the queue is kept.
// Starting allocates the staging buffer, writes once and then leaves the refilling to the timer.
void NatAudioReplay::pause(bool p)
{
    if (!ready_) {
        clockStart_ = tickMs();
        return;
    }
    if (p == paused_) return;
    counted_ = 0;
    delete timer_;
    timer_ = nullptr;
    if (device_->ioctl(SNDCTL_DSP_RESET, nullptr) < 0) qDebug("Velmira Audio:reset refused \n");
    if (p) {
        paused_ = true;
        return;
    }
    clockStart_ = tickMs();
    freeaudiobuffer();
    try {
        // No single write exceeds budget_, so this size is enough for each copy in filldmabuffer.
        staging_.resize(size_t(budget_));
    } catch (const std::bad_alloc&) {
        // Not ready until the next init, which opens the device again: it is not kept.
        closeDevice();
        ready_ = false;
        return;
    }
    clockStart_ = tickMs();
    filldmabuffer();
    clockStart_ = tickMs(); // the clock starts once the first write has returned
    timer_ = new QTimer(this);
    connect(timer_, &QTimer::timeout, this, &NatAudioReplay::dma_timer);
    // The device must hold more than one interval of sound: 30 ms of 16-bit stereo at 44100 Hz is
    // 5292 bytes.
    timer_->start(30);
    paused_ = false;
}

// Copies the data, so the caller may reuse its memory at once. False means the block was not
// queued.
bool NatAudioReplay::buffer(const void* data, unsigned int bytes)
{
    if (!mutex()) return false;
    const unsigned sample = bits_ / 8;
    // 4096 bytes of 16-bit stereo add 1024 frames. They count even when the player is not ready;
    // the test avoids dividing by zero.
    if (sample && channels_) framesQueued_ += bytes / sample / channels_;
    if (!ready_ || !data) {
        release();
        return false;
    }
    try {
        Block b;
        b.data.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + bytes);
        queue_.push_back(std::move(b));
    } catch (const std::bad_alloc&) {
        release();
        return false;
    }
    release();
    return true;
}

// Moves queued bytes to the device until the queue, the budget or the device's room runs out. The
// result is true on each path; a failed write shows in failed_.
bool NatAudioReplay::filldmabuffer()
{
    if (!ready_ || !device_) return true;
    count_info c{};
    counted_ = 0;
    if (device_->ioctl(SNDCTL_DSP_GETOPTR, &c) >= 0) {
        const int64_t done = int64_t(c.blocks) * fragmentSize_;
        counted_ = done > 0 && done < (int64_t(1) << 30) ? int32_t(done) : 0;
    }
    // What the device takes now without blocking; a device that cannot tell takes the budget.
    int64_t room = budget_;
    audio_buf_info space{};
    if (device_->ioctl(SNDCTL_DSP_GETOSPACE, &space) >= 0) room = std::max(0, space.bytes);
    while (!queue_.empty()) {
        Block& b = queue_.front();
        const int64_t n = int64_t(b.left());
        int64_t take = n;
        if (counted_ + n > budget_ || n > room) {
            // Cut to a multiple of 4, which keeps 16-bit stereo frames whole: a room of 10002
            // bytes takes 10000.
            take = std::min<int64_t>(budget_ - counted_, room) & ~int64_t(3);
            if (take <= 0) break;
        }
        std::copy_n(b.data.data() + b.offset, size_t(take), staging_.data());
        const long r = device_->write(staging_.data(), size_t(take));
        lastResult_ = int32_t(r);
        if (r < 0) {
            if (errno == EINTR || errno == EAGAIN) break; // the bytes stay queued
            queue_.clear();
            delete timer_;
            timer_ = nullptr;
            failed_ = true;
            error(35);
            return true;
        }
        counted_ += int32_t(r);
        room -= r;
        b.offset += size_t(r);
        // b refers to the removed block after this and must not be used again.
        if (b.left() == 0) queue_.pop_front();
        if (r < take) break; // the device took part: the rest waits for the next step
    }
    return true;
}

// Waits for the queue to drain but writes nothing itself: step must let the timer run. It gives up
// when no bytes leave the queue for as long as the rest should last.
void NatAudioReplay::playOut(const std::function<bool()>& keepOn, const std::function<void()>& step)
{
    const int64_t frameBytes = int64_t(channels_) * (bits_ / 8);
    if (!frameBytes || !rate_) return;
    // Playing time in milliseconds plus 500 to spare: 176400 bytes of 16-bit stereo at 44100 Hz
    // give 1500.
    auto lasts = [&](int64_t bytes) { return bytes / frameBytes * 1000 / int64_t(rate_) + 500; };
    int64_t queued = int64_t(queuedBytes());
    int64_t since = tickMs(), allowed = lasts(queued), steps = 0;
    while (keepOn() && !failed_ && queued > 0) {
        // Both the time and the steps that ran: a step takes at least a millisecond.
        if (steps >= allowed && tickMs() - since >= allowed) break;
        step();
        ++steps;
        const int64_t now = int64_t(queuedBytes());
        if (now < queued) {
            since = tickMs();
            allowed = lasts(now);
            steps = 0;
        }
        queued = now;
    }
}

// Swapping with an empty vector gives the memory back, where clear() would keep the capacity.
void NatAudioReplay::freeaudiobuffer() { std::vector<uint8_t>().swap(staging_); }

// Milliseconds of sound handed in beyond the clock: 88200 frames at 44100 Hz with the clock at 500
// give 1500. Gives 0 once the clock has caught up.
uint32_t NatAudioReplay::getahead()
{
    if (!rate_) return 0;
    const int64_t ahead = int64_t(framesQueued_ * 1000 / rate_) - getposition();
    return ahead > 0 ? uint32_t(std::min<int64_t>(ahead, UINT32_MAX)) : 0;
}

// Runs on during a pause; reset and the next start set it back to zero.
int64_t NatAudioReplay::getposition() const { return tickMs() - clockStart_; }

void NatAudioReplay::setvolume(unsigned long v)
{
    volume_ = uint32_t(std::min<unsigned long>(v, 32767));
    setvol();
}

void NatAudioReplay::setbalance(long b)
{
    balance_ = int32_t(std::clamp<long>(b, -32767, 32767));
    setvol();
}

void NatAudioReplay::setvol()
{
    if (!ready_ || !device_) return;
    int32_t left = 32767, right = 32767;
    if (balance_ > 0) left = 32767 - balance_;
    if (balance_ < 0) right = 32767 + balance_;
    // In 64 bits: 32767 x 32767 does not fit 32.
    const int32_t l = int32_t(int64_t(left) * volume_ / (int64_t(32767) * 327));
    const int32_t r = int32_t(int64_t(right) * volume_ / (int64_t(32767) * 327));
    // Left in the low byte, right in the next, each from 0 to 100. Full volume with balance 16384
    // gives 50 + 100 x 256 = 25650.
    int value = l + r * 256;
    if (device_->ioctl(SOUND_MIXER_WRITE_VOLUME, &value) < 0) qDebug("Velmira Audio:mixer refused the volume \n");
}

// Tries once and never waits. Whoever gets true must call release on every way out.
bool NatAudioReplay::mutex()
{
    bool expected = false;
    return busy_.compare_exchange_strong(expected, true, std::memory_order_acquire);
}

// If buffer holds the flag this tick is skipped, and the next one does the work.
void NatAudioReplay::dma_timer()
{
    if (!ready_ || !mutex()) return;
    filldmabuffer();
    release();
}
