// The trim control's playback loop: picture from the wall clock through the video thread, sound
// in chunks of MINSNDBUF seconds kept one chunk ahead in the shared player.
#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <chrono>
#include <thread>
#include <cmath>
#include <vector>

#include "iformat.h"
#include "natreplay.h"
#include "twaudioone.h"
#include "twtoolbutton.h"
#include "twtrimctrl.h"
#include "xosound.h"
#include "xotrimbar.h"

namespace {

using SegmentUMPFn = int (*)(t_XoHostInfo*, void*, TwAudioOne*);
using SegmentFn = t_XoSound* (*)(t_XoHostInfo*, void*, double, double);

// Bytes of a container's samples: its frames times the frame size.
unsigned containerBytes(const TwAudioOne* a)
{
    const int64_t frames = TwAudioFrameCount(a->from, a->to, a->rate);
    return unsigned(std::max<int64_t>(0, frames)) * a->channels * (a->bits / 8);
}

void sleepOneMs() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }

// The sound of one playback: the container form (two containers the format fills) or the plain
// form (sounds desampled into one chunk's buffer).
struct Sound {
    TwPlugIFormat* fmt = nullptr;
    t_XoHostInfo* hi = nullptr;
    void* handle = nullptr;
    uint32_t rate = 44100, channels = 2, bits = 16;
    TwAudioOne* a = nullptr;
    TwAudioOne* b = nullptr;
    std::vector<uint8_t> buffer;
    bool deviceOpen = false;

    ~Sound()
    {
        TwAudioOneDelete(a);
        TwAudioOneDelete(b);
    }
    bool containers() const { return fmt->AudioGetSegmentUMP != nullptr; }

    // Fills a container for [from, to] and queues it.
    bool queueContainer(TwAudioOne*& c, double from, double to)
    {
        if (!c || c->from != from || c->to != to) {
            TwAudioOneDelete(c);
            c = TwAudioOneCreate(from, to, 102, rate, channels, bits);
            if (!c) return false;
        }
        if (!reinterpret_cast<SegmentUMPFn>(fmt->AudioGetSegmentUMP)(hi, handle, c)) return false;
        return NAR->buffer(c->buffer, containerBytes(c));
    }

    // Fetches [from, to] as a sound, desamples at most one chunk of it and queues the bytes.
    bool queuePlain(double from, double to)
    {
        if (!fmt->AudioGetSegment) return false;
        t_XoSound* s = reinterpret_cast<SegmentFn>(fmt->AudioGetSegment)(hi, handle, from, to);
        if (!s) return false;
        // A format may give more than asked: only the asked range, and never past the buffer.
        const size_t frameBytes = size_t(channels) * (bits / 8);
        const int64_t capacity = frameBytes ? int64_t(buffer.size() / frameBytes) : 0;
        const double keepFrom = s->from, keepTo = s->to;
        double end = std::min(to, s->to);
        while (end > s->from && XoSoundFrameCount(s->from, end, rate) > capacity) end -= 1.0 / rate;
        s->to = end;
        const long n = XoSoundDesample(s, buffer.data(), rate, channels, bits);
        s->from = keepFrom;
        s->to = keepTo;
        XoSoundDelete(s);
        if (n < 0) return false;
        return NAR->buffer(buffer.data(), unsigned(n));
    }
};

} // namespace

int TwTrimCtrl::runPlayback()
{
    const uint64_t generation = ++generation_;
    auto leave = [this](int result) {
        playMode_ = 0;
        mediaSetTime(media_.t1);
        setPlayButtons(false, false);
        return result;
    };
    // 1.
    if (!format_ || (!videoHandle_ && !audioHandle_)) return leave(1);
    // 2.
    double from, to;
    if (playMode_ == 2) {
        from = media_.t0;
        to = media_.t2;
    } else {
        from = media_.end - media_.t1 < 0.05 ? media_.start : media_.t1;
        to = media_.end;
    }
    if (!(from < to)) return leave(1);
    const double rate = frameRate_ > 0 ? frameRate_ : 25.0;
    double chunk = MINSNDBUF;
    // 3.
    Sound snd;
    snd.fmt = format_;
    snd.hi = call_.hi();
    snd.handle = audioHandle_;
    const bool withSound = audioHandle_ != nullptr;
    const bool withPicture = videoHandle_ != nullptr;
    if (withSound) {
        const t_TwMediaStream& s = media_.stream[audio_];
        if (s.u.audio.channels) snd.channels = s.u.audio.channels;
        if (s.width) snd.rate = s.width;
        if (s.u.audio.bits) snd.bits = s.u.audio.bits;
        t_XoHostInfo* hi = call_.hi();
        hi->audioRate = snd.rate;
        hi->audioChannels = snd.channels;
        hi->audioBits = snd.bits;
    }
    // 4.
    NatAudioReplay* nar = VmAudioReplay();
    auto release = [&] {
        if (snd.deviceOpen) {
            nar->pause(true);
            nar->deinit();
            snd.deviceOpen = false;
        }
    };
    if (withSound) {
        if (snd.containers()) {
            snd.a = TwAudioOneCreate(from, from + chunk, 102, snd.rate, snd.channels, snd.bits);
            snd.b = TwAudioOneCreate(from, from + chunk, 102, snd.rate, snd.channels, snd.bits);
            bool ok = snd.a && snd.b;
            if (ok && format_->ProbeAudioUMP &&
                reinterpret_cast<SegmentUMPFn>(format_->ProbeAudioUMP)(call_.hi(), audioHandle_, snd.a) == 0) {
                // The format rewrote the request.
                ok = snd.a->layoutId == 102;
                snd.rate = snd.a->rate;
                snd.channels = snd.a->channels;
                snd.bits = snd.a->bits;
            }
            if (ok) ok = nar->init(uint8_t(snd.channels), snd.rate, uint8_t(snd.bits));
            if (ok) {
                snd.deviceOpen = true;
                nar->pause(true);
                ok = snd.queueContainer(snd.a, from, from + chunk);
            }
            if (!ok) {
                release();
                return leave(0);
            }
        } else {
            if (!nar->init(uint8_t(snd.channels), snd.rate, uint8_t(snd.bits))) return leave(0);
            snd.deviceOpen = true;
            nar->pause(true);
            snd.buffer.resize(size_t(std::trunc(MINSNDBUF * snd.rate * snd.bits * snd.channels * 0.125 + 1.0)));
            if (to - from < MINSNDBUF) chunk = to - from;
            if (!snd.queuePlain(from, from + chunk)) {
                release();
                return leave(1);
            }
        }
    }
    // 5.
    QElapsedTimer clock;
    clock.start();
    if (snd.deviceOpen) nar->pause(false);
    double nextSound = from;
    double position = from;
    int64_t offset = 0;
    double lastFrame = -1;
    double lastBar = 0;
    // 6.
    bool reachedEnd = false, fed = true;
    while (playMode_ != 0) {
        position = double(clock.elapsed() - offset) / 1000.0 + from;
        // One chunk ahead of the clock; a step that took longer than a chunk (a slow or loaded
        // machine) queues every chunk the clock passed, so none of the range is left out.
        while (snd.deviceOpen && position >= nextSound && nextSound < to) {
            nextSound += chunk;
            if (nextSound < to) {
                const double end = nextSound + std::min(chunk, to - nextSound);
                fed = snd.containers() ? snd.queueContainer(snd.b, nextSound, end) : snd.queuePlain(nextSound, end);
                if (!fed) break;
            }
        }
        if (!fed) break;
        if (position >= to) {
            if (!loop_) {
                reachedEnd = true;
                break;
            }
            if (snd.deviceOpen) {
                const bool ok = snd.containers() ? snd.queueContainer(snd.a, from, from + chunk)
                                                 : snd.queuePlain(from, from + chunk);
                if (!ok) break;
            }
            offset += int64_t(std::trunc((to - from) * 1000));
            nextSound = from;
            position = double(clock.elapsed() - offset) / 1000.0 + from;
            lastFrame = -1;
            lastBar = 0;
        }
        if (withPicture) {
            position = std::trunc(position * rate) / rate;
            if (position - lastFrame > 0.00001) {
                requestFrame(position);
                lastFrame = position;
            }
        }
        sleepOneMs();
        const double secs = double(clock.elapsed() - offset) / 1000.0;
        if (secs - lastBar > 0.2) {
            bar_->setTime(position, false);
            lastBar = secs;
            ++barUpdates_;
        }
        QApplication::processEvents(QEventLoop::AllEvents, 2);
    }
    // 7. At the range's end the sound still queued plays out (the device falls behind the clock
    // when the feed was starved), unless stopped.
    if (reachedEnd && snd.deviceOpen)
        nar->playOut([this] { return playMode_ != 0; },
                     [] {
                         sleepOneMs();
                         QApplication::processEvents(QEventLoop::AllEvents, 2);
                     });
    // 8.
    playMode_ = 0;
    if (withPicture && PBthread) PBthread->waitIdle();
    release();
    setPlayButtons(false, false);
    // A media opened meanwhile keeps its own position.
    // The position becomes the last frame playback asked for (a seek's target when a seek ended
    // it); sound alone ends where its clock stood.
    if (generation == generation_) {
        mediaSetTime(withPicture ? requested_ : position);
        bar_->setTime(media_.t1, false);
    }
    return 1;
}
