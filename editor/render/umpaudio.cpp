// Node audio rendering: time switches cut the range into parts, time scales shift it, summators
// add two sources, effect nodes call their plug-in (container or sound protocol).
#include <cmath>
#include <memory>
#include <vector>

#include <QLocale>

#include "twaudioone.h"
#include "umpcall.h"
#include "xosound.h"

namespace {

using MakeAudioFn = int (*)(t_XoHostInfo*, TwAudioOne*);
using RenderSoundFn = t_XoSound* (*)(t_XoHostInfo*);

// Tolerance in seconds: a time switch neither renders nor fills a piece this short or shorter. At
// 48000 Hz one frame lasts about 2.08e-5 s, so the limit is just under half a frame.
constexpr double EPS = 1e-5;

// Gives the shortest decimal text that still reads back as the same double, so error texts show
// 0.1 as 0.1 and not a rounded or padded form.
QString timeText(double t) { return QString::number(t, 'g', QLocale::FloatingPointShortest); }

int64_t frameAt(double s, unsigned rate) { return umpSoundFrame(s, rate); }
// Subtracts two absolute frame numbers instead of converting the duration b - a. Counts of
// adjoining ranges therefore add up exactly: count(a, b) + count(b, c) equals count(a, c), with no
// frame lost or doubled where the parts meet.
int64_t frameCount(double a, double b, unsigned rate) { return frameAt(b, rate) - frameAt(a, rate); }

void setError(QString* error, const QString& text)
{
    if (error) *error = text;
}

struct AudioFree {
    void operator()(TwAudioOne* a) const { TwAudioOneDelete(a); }
};
struct SoundFree {
    void operator()(t_XoSound* s) const { XoSoundDelete(s); }
};
using SoundPtr = std::unique_ptr<t_XoSound, SoundFree>;

// A container description over a caller's buffer (not owned).
void describe(TwAudioOne& a, double from, double to, int64_t frames, unsigned layout, unsigned rate, unsigned channels,
              unsigned bytesPerSample, void* buffer)
{
    std::memset(&a, 0, sizeof a);
    // priv points at the description itself, so a plain copy of the struct still refers to the one
    // it was copied from.
    a.priv = &a;
    a.from = from;
    a.to = to;
    a.layoutId = int32_t(layout);
    // A negative frame count becomes zero here, before the cast to unsigned could turn it into a
    // huge one.
    a.samples = uint32_t(std::max<int64_t>(0, frames));
    a.rate = rate;
    a.channels = channels;
    a.bits = 8 * bytesPerSample;
    a.buffer = a.ownBuffer = static_cast<uint8_t*>(buffer);
    // Size in bytes, taken from the clamped sample count: 1000 frames of 16-bit stereo give 2 * 2
    // * 1000 = 4000.
    a.ownSize = uint32_t(int64_t(bytesPerSample) * channels * a.samples);
}

} // namespace

// Writes silence over whole frames, counted from the start of the buffer. One-byte samples are
// unsigned and rest at 128; wider ones rest at zero. In 16-bit stereo a frame is 4 bytes, so
// firstFrame 10 starts at byte 40. A null buffer, an empty range or a negative first frame writes
// nothing.
void UMP_Node::silence(void* buffer, int64_t firstFrame, int64_t frames, unsigned channels,
                       unsigned bytesPerSample) const
{
    if (!buffer || frames <= 0 || firstFrame < 0) return;
    const size_t frameBytes = size_t(channels) * bytesPerSample;
    std::memset(static_cast<uint8_t*>(buffer) + size_t(firstFrame) * frameBytes, bytesPerSample == 1 ? 128 : 0,
                size_t(frames) * frameBytes);
}

int UMP_Node::renderSoundToBuffer(UMP_RenderBlock* block, double t0, double t1, unsigned rate, unsigned channels,
                                  unsigned bytesPerSample, void* buffer, unsigned layout, void* request,
                                  int requestLength, QString* error, unsigned flags)
{
    // Silence never reaches past the request's own frames.
    const int64_t total = std::max<int64_t>(0, frameCount(t0, t1, rate));
    // Clamps to the request: with total 100, quiet(90, 20) silences only frames 90 to 99.
    auto quiet = [&](int64_t first, int64_t frames) {
        first = std::clamp<int64_t>(first, 0, total);
        silence(buffer, first, std::min(frames, total - first), channels, bytesPerSample);
    };
    // Address in the caller's buffer of the frame holding time s. The offset is a difference of
    // absolute frame numbers, and never negative: a part that starts 100 frames after t0's frame
    // goes to byte 400 in 16-bit stereo.
    auto at = [&](double s) {
        return static_cast<uint8_t*>(buffer) +
               size_t(std::max<int64_t>(0, frameAt(s, rate) - frameAt(t0, rate))) * bytesPerSample * channels;
    };
    // Lets a child node render [s, e) straight into its own place in the caller's buffer. Times
    // stay on this node's time axis.
    auto part = [&](UMP_Node* n, double s, double e) {
        return n->renderSoundToBuffer(block, s, e, rate, channels, bytesPerSample, at(s), layout, request,
                                      requestLength, error, flags);
    };
    // A gap takes the frames a part over [s, e) would take: from a request between two samples,
    // counting from the request's start would leave a frame unwritten beside a part, or write
    // silence over a part's last frame.
    auto gap = [&](double s, double e) {
        const int64_t first = frameAt(s, rate) - frameAt(t0, rate);
        quiet(first, frameAt(e, rate) - frameAt(s, rate));
    };

    if (kind == TimeSwitch) {
        double t = t0;
        // Starting at 1 makes a switch without segments and without a default node succeed with
        // silence.
        int r = 1;
        for (int i = 0; i < tsSegmentCount && r > 0; ++i) {
            const UMP_TsSegment& seg = tsSegments[i];
            // t is the end of what is filled so far, so a segment that ends at or before it has
            // nothing to add. The walk relies on segments being stored in time order.
            if (t >= seg.to) continue;
            // Start of the segment, cut to the request's end. What lies between t and d belongs to
            // no segment and goes to the default node or to silence. For a request 0 to 10 and
            // segments 2 to 4 and 6 to 8, the fallback gets 0 to 2 and 4 to 6 here, and 8 to 10
            // after the loop.
            double d = std::min(seg.from, t1);
            if (d - t > EPS) {
                if (defaultNode_) {
                    r = part(defaultNode_, t, d);
                    if (r <= 0) break;
                } else {
                    gap(t, d);
                }
            }
            // A segment can begin before the request: with t0 = 3 and a segment 2 to 4, rendering
            // starts at 3.
            d = std::max(d, t0);
            if (d >= t1) {
                // The segment starts at or after the request's end, and the stretch before it has
                // just been filled. Moving t to the end keeps the code after the loop from filling
                // it again.
                t = std::max(t, d);
                break;
            }
            const double e = std::min(seg.to, t1);
            if (e - d > EPS && seg.node) {
                r = part(seg.node, d, e);
                if (r <= 0) break;
            } else if (e - d > EPS) {
                gap(d, e);
            }
            t = e;
        }
        // Zero means failure and goes straight to the caller. A negative result only ends the
        // walk, and the range from t on is then filled from the fallback.
        if (r == 0) return 0;
        if (t1 - t <= EPS) return r;
        if (defaultNode_) return part(defaultNode_, t, t1);
        gap(t, t1);
        return r;
    }
    if (kind == AudioSummator) {
        if (!defaultNode_) return 0;
        // The first source renders directly into the caller's buffer and the second into a
        // temporary one, because a node overwrites its target. Only then are the two added.
        // Without a summand the first source is the whole result.
        int r = defaultNode_->renderSoundToBuffer(block, t0, t1, rate, channels, bytesPerSample, buffer, layout,
                                                  request, requestLength, error, flags);
        if (r == 0) return 0;
        if (!summandNode_) return r;
        std::unique_ptr<TwAudioOne, AudioFree> s(
            TwAudioOneCreate(t0, t1, int(layout), rate, channels, 8 * bytesPerSample));
        if (!s) {
            setError(error, QStringLiteral("Memory allocation error"));
            return 0;
        }
        r = summandNode_->renderSoundToBuffer(block, t0, t1, rate, channels, bytesPerSample, s->buffer, layout, request,
                                              requestLength, error, flags);
        if (r != 0) {
            // Wraps the caller's buffer for the sum without taking ownership: this description
            // lives on the stack and is never passed to TwAudioOneDelete.
            TwAudioOne mine;
            describe(mine, t0, t1, total, layout, rate, channels, bytesPerSample, buffer);
            r = TwAudioSumUp(&mine, s.get());
        }
        return r;
    }
    if (kind == TimeScale) {
        if (!defaultNode_) {
            setError(error,
                     QStringLiteral("No render rule specified in segment [%1, %2[").arg(timeText(t0), timeText(t1)));
            return 0;
        }
        // Only the starts of the two segments count, so sound is moved in time but not stretched.
        // With timeSegment starting at 10 and timeScaleSegment at 100, the shift is 90 and time 11
        // reads the source at 101.
        const double shift = timeScaleSegment[0] - timeSegment[0];
        const double s0 = t0 + shift, s1 = t1 + shift;
        // Shifted by a time between two samples, a request that itself lies between two samples
        // can hold one frame fewer or more than the shifted range: the frames of the request are
        // the shifted range's first ones, and what it lacks is silent.
        const int64_t own = std::max<int64_t>(0, frameCount(s0, s1, rate));
        // The source writes as many frames as the shifted range holds, so it may use the caller's
        // buffer only if they fit. With total 480 and own 479, the last frame is silenced
        // afterwards.
        if (own <= total) {
            const int r = defaultNode_->renderSoundToBuffer(block, s0, s1, rate, channels, bytesPerSample, buffer, layout,
                                                            request, requestLength, error, flags);
            if (r != 0 && own < total) quiet(own, total - own);
            return r;
        }
        // With own 481 and total 480, rendering in place would write one frame past the request.
        // The source fills this larger buffer and the first 480 frames are copied out.
        std::vector<uint8_t> shifted(size_t(own) * channels * bytesPerSample);
        const int r = defaultNode_->renderSoundToBuffer(block, s0, s1, rate, channels, bytesPerSample, shifted.data(),
                                                        layout, request, requestLength, error, flags);
        if (r != 0 && total > 0) std::memcpy(buffer, shifted.data(), size_t(total) * channels * bytesPerSample);
        return r;
    }
    // A node without an effect, such as the black node at the back of a graph, is silent, and that
    // counts as success.
    if (!effect) {
        quiet(0, total);
        return 1;
    }
    return renderEffectSound(block, t0, t1, rate, channels, bytesPerSample, buffer, layout, request, requestLength,
                             error, flags);
}

// Needs a non-null effect, which renderSoundToBuffer checks before calling. MakeAudioUMP is
// preferred, and RenderAudioFunction is used only without it. An effect with neither passes its
// default node's sound through, or gives silence when there is none.
int UMP_Node::renderEffectSound(UMP_RenderBlock* block, double t0, double t1, unsigned rate, unsigned channels,
                                unsigned bytesPerSample, void* buffer, unsigned layout, void* request,
                                int requestLength, QString* error, unsigned flags)
{
    const int64_t total = std::max<int64_t>(0, frameCount(t0, t1, rate));
    const QString shortName = title();
    if (!effect->MakeAudioUMP && !effect->RenderAudioFunction) {
        if (defaultNode_)
            return defaultNode_->renderSoundToBuffer(block, t0, t1, rate, channels, bytesPerSample, buffer, layout,
                                                     request, requestLength, error, flags);
        silence(buffer, 0, total, channels, bytesPerSample);
        return 1;
    }
    // The plug-in sees the times of whole samples: the request's first and end frames and the
    // frame of the node's start, so that the request's local range holds exactly its frame count
    // and consecutive requests meet at one sample, however the node lies between two samples.
    const double g0 = umpSoundTime(t0, rate), g1 = umpSoundTime(t1, rate), from = umpSoundTime(timeSegment[0], rate);
    UMP_PluginCall call(this, block);
    t_XoHostInfo* h = call.hi();
    // time and position keep the exact request time, while the clip and range bounds below are the
    // whole-sample times.
    h->time = t0;
    h->position = umpPosition(timeSegment, t0);
    h->timebase = double(rate);
    h->clipStart = from;
    h->clipEnd = umpSoundTime(timeSegment[1], rate);
    h->rangeStart = g0;
    h->rangeEnd = g1;
    h->audioRate = rate;
    h->audioChannels = channels;

    if (effect->MakeAudioUMP) {
        // The container protocol counts time from the node's start: with from = 10, a request at
        // 12 becomes local time 2.
        const double local0 = g0 - from, local1 = g1 - from;
        TwAudioOne req;
        describe(req, local0, local1, total, layout, rate, channels, bytesPerSample, buffer);
        // The probe gets a writable pointer to req and can change the format in it. This copy
        // keeps what the caller asked for.
        const TwAudioOne asked = req;
        auto failure = [&] {
            if (error)
                *error =
                    call.isError() ? call.getError() : QStringLiteral("Requested layout is declined by ") + shortName;
            return 0;
        };
        if (!effect->ProbeAudioUMP) return failure();
        const auto probe = reinterpret_cast<MakeAudioFn>(effect->ProbeAudioUMP);
        const auto make = reinterpret_cast<MakeAudioFn>(effect->MakeAudioUMP);
        // A non-zero answer lets the plug-in write straight into the caller's buffer through req.
        // Zero without a call error means another format: the container is then created from the
        // fields the probe left in req, and its contents are converted afterwards.
        const int p = call.run([&](t_XoHostInfo* host) { return probe(host, &req); });
        std::unique_ptr<TwAudioOne, AudioFree> own;
        TwAudioOne* target = &req;
        if (p == 0) {
            if (call.isError()) return failure();
            own.reset(TwAudioOneCreate(req.from, req.to, req.layoutId, req.rate, req.channels, req.bits));
            if (!own) {
                setError(error, QStringLiteral("Memory allocation error"));
                return 0;
            }
            target = own.get();
        }
        int r = call.run([&](t_XoHostInfo* host) { return make(host, target); });
        if (r == 0) {
            setError(error, call.getError());
            return 0;
        }
        if (target != &req) {
            // Restores the caller's format and buffer as the conversion's destination. priv is
            // right again too, since the copy still holds req's own address.
            req = asked;
            // 16-bit to 8-bit with equal frames and channels is done here directly; all other
            // differences go to TwAudioOneConvert.
            if (target->samples == req.samples && target->layoutId == TW_LAYOUT_RAW && req.layoutId == TW_LAYOUT_RAW &&
                target->channels == req.channels && target->bits == 16 && req.bits == 8) {
                const auto* src = target->buffer;
                auto* dst = req.buffer;
                const size_t n = size_t(req.samples) * req.channels;
                for (size_t k = 0; k < n; ++k) {
                    // Joins two bytes, low byte first, and lets int16_t restore the sign.
                    const int s = int16_t(uint16_t(src[2 * k] | src[2 * k + 1] << 8));
                    // Scales by 127 and centres on 128, with division cutting towards zero: 32767
                    // gives 254, 16384 gives 191, 0 gives 128 and -32768 gives 1. The result never
                    // leaves the byte range.
                    dst[k] = uint8_t(s * 127 / 32768 + 128);
                }
                r = 1;
            } else {
                r = TwAudioOneConvert(&req, target);
                if (r != 1) setError(error, QStringLiteral("Audio conversion failed: ") + shortName);
            }
        }
        return r;
    }

    // Sound protocol: the plug-in's sound is fitted to the request's rate, channels and length.
    const auto fn = reinterpret_cast<RenderSoundFn>(effect->RenderAudioFunction);
    SoundPtr snd(call.run([&](t_XoHostInfo* host) { return fn(host); }));
    if (!snd) {
        if (call.isError()) setError(error, call.getError());
        return 0;
    }
    t_XoSound* fit = snd.get();
    SoundPtr fitted;
    // The bounds can be compared exactly because the plug-in was given these very doubles as
    // rangeStart and rangeEnd. A sound that matches in everything is used as it is, without a
    // copy.
    if (fit->rate != rate || fit->channels != channels || int64_t(fit->samples) != total || fit->from != g0 ||
        fit->to != g1) {
        SoundPtr chans;
        t_XoSound* c = fit;
        // Channels are converted first, then the rate. Each step yields a new sound with its own
        // holder, so c stays valid until its samples are copied below; a failed step leaves c null
        // and ends in the error.
        if (c->channels != channels && channels > 0) {
            chans.reset(XoSoundConvertChannels(c, channels));
            c = chans.get();
        }
        SoundPtr rated;
        if (c && c->rate != rate && rate > 0) {
            rated.reset(XoSoundConvertSPS(c, rate));
            c = rated.get();
        }
        fitted.reset(XoSoundCreate(g0, g1, rate, channels));
        // The final copies take total frames from fitted, so a sound created with any other length
        // is refused.
        if (!c || !fitted || int64_t(fitted->samples) != total) {
            setError(error, QStringLiteral("Desampling error"));
            return 0;
        }
        // Clipped to the request, the rest stays silent.
        const int64_t n = std::min<int64_t>(total, c->samples);
        if (n > 0 && c->channels == channels) std::memcpy(fitted->data, c->data, size_t(n) * channels * sizeof(float));
        fit = fitted.get();
    }
    // The samples are already floats, so this layout needs no conversion, only a sample size of
    // four bytes.
    if (layout == TW_LAYOUT_FLOATS) {
        if (bytesPerSample != 4) {
            setError(error, QStringLiteral("Desampling error"));
            return 0;
        }
        if (total > 0) std::memcpy(buffer, fit->data, size_t(total) * channels * 4);
        return 1;
    }
    const long made = XoSoundDesample(fit, buffer, rate, channels, 8 * bytesPerSample);
    // Nothing converted is a failure only if frames were requested; an empty request succeeds.
    if (made <= 0 && total > 0) {
        setError(error, QStringLiteral("Desampling error"));
        return 0;
    }
    return 1;
}
