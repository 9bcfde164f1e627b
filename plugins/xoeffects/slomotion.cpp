// Slow Motion ("SloMo [kor]", hidden): a stretch of the input played over the clip at another
// speed; pictures between input frames come from the slow-motion engine, sound is resampled by
// picking samples. Render-graph containers only.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "slowmotion.h"
#include "umpframes.h"
#include "xoeffects.h"

// Maps clip time onto a stretch of an input track and fills the host's picture and sound
// containers from there. Declaring the effect passes on the addresses of these cells, and the
// later calls use their values as parameter ids, so the declaration has to come first. The probes
// settle the container layouts; the make calls then turn a clip time t into offset + t / clip
// length * Length. With method 0 the input is rendered straight into the output frame. Otherwise a
// short-lived engine pulls input frames through FrameProvider and returns a picture to copy.
int SLOMO_INPUT = -1, SLOMO_OFFSET = -1, SLOMO_LENGTH = -1, SLOMO_METHOD = -1;

namespace {

// The render code tests these numbers: 0 bypasses the engine, and 1 to 3 are passed to it less
// one, as 0 to 2.
const xo::Item kMethods[] = {{"None", 0}, {"Mix", 1}, {"Vector", 2}, {"Objects Selection", 3}};

const xo::Field kFields[] = {
    {.kind = "Input",
     .name = "Input",
     .cell = &SLOMO_INPUT,
     .label = xo::Text::Translated,
     .labelText = "Input",
     .flags = "XodfNone",
     .help = xo::Text::Translated,
     .helpText = "The input track"},
    {.kind = "Double",
     .name = "Offset",
     .cell = &SLOMO_OFFSET,
     .label = xo::Text::Translated,
     .labelText = "Offset",
     .limits = true,
     .low = -60.0,
     .high = 60.0,
     .flags = "XodfHideCurve",
     .help = xo::Text::Translated,
     .helpText = "Input Offset"},
    {.kind = "Double",
     .name = "Length",
     .cell = &SLOMO_LENGTH,
     .label = xo::Text::Translated,
     .labelText = "Length",
     .limits = true,
     .low = 0.0,
     .high = 120.0,
     .flags = "XodfHideCurve|XodfMinLimit",
     .help = xo::Text::Translated,
     .helpText = "Input Length"},
    {.kind = "Selector",
     .name = "Method",
     .cell = &SLOMO_METHOD,
     .label = xo::Text::Inline,
     .labelText = "Method",
     .flags = "XodfNone",
     .items = kMethods,
     .itemCount = xo::count(kMethods),
     .itemLabels = xo::Text::Inline},
};

const xo::Callback kCallbacks[] = {
    XO_CALLBACK("InitFunction", SlomotionInit),         XO_CALLBACK("ProbeVideoUMP", SlomotionProbeVideoUMP),
    XO_CALLBACK("MakeVideoUMP", SlomotionMakeVideoUMP), XO_CALLBACK("ProbeAudioUMP", SlomotionProbeAudioUMP),
    XO_CALLBACK("MakeAudioUMP", SlomotionMakeAudioUMP),
};

const xo::Effect kEffect = {
    .var = "obj",
    .header = xo::Header::Split,
    .sign = "SloMo [kor]",
    .name = "Time Warps/Slow Motion",
    .version = 1,
    .context = "SloMo",
    .order = "HDC",
    .description = xo::Text::Translated,
    .descriptionText = "Slow motion effect (change speed of material).",
    .callbacks = kCallbacks,
    .callbackCount = xo::count(kCallbacks),
    .fields = kFields,
    .fieldCount = xo::count(kFields),
};

VmTrack* track(intptr_t input) { return reinterpret_cast<VmTrack*>(input); }

// The clip position of a time measured from the segment start.
double relative(const t_XoHostInfo* host, double t)
{
    // A clip of zero or negative length answers 0 instead of dividing by it; otherwise 5 s into a
    // 10 s clip gives 0.5.
    const double L = host->clipEnd - host->clipStart;
    return L > 0 ? t / L : 0.0;
}

// The engine over the input: frames rendered at k / rate + offset, cached for one call.
class mySM : public CSlowMotion {
public:
    // One cached input frame (from malloc).
    struct CacheRecord {
        CacheRecord* next;
        CacheRecord* prev;
        uint32_t frame;
        // Owned by the record. FrameProvider hands out its planeBuffer, which is valid until
        // freeCache.
        TwVideoOne* container;
    };

    // Host and frame are kept as bare pointers, so both must outlive this object. The frame serves
    // as the template for the input requests.
    mySM(t_XoHostInfo* host, TwVideoOne* frame, intptr_t input, unsigned frames, double offset)
        : frames(frames), host_(host), frame_(frame), input_(input), width_(frame->width), offset_(offset)
    {
    }
    ~mySM() { freeCache(); }

    // Answers the pixels of input frame k, or null when they cannot be had. A frame is rendered on
    // its first request and found in the list afterwards; the buffer still belongs to the cache.
    // At a rate of 25 with an offset of 2, frame 10 is taken at 10 / 25 + 2 = 2.4 s.
    void* FrameProvider(void*, unsigned k) override
    {
        for (CacheRecord* r = head_; r; r = r->next)
            if (r->frame == k) return r->container->planeBuffer;
        XoHostFunctions* f = xo::fn(host_);
        const double rate = host_->timebase;
        // The request is a copy, so the output frame keeps its own time and pixels while the input
        // renders.
        TwVideoOne* copy = f->myTwVideoOneCopy(host_, nullptr, frame_);
        if (!copy) return nullptr;
        copy->frameTime = copy->frameTime2 = (rate > 0 ? k / rate : 0.0) + offset_;
        // The engine reads rows of width x 4 bytes.
        if (!xo::renderVideoInto(host_, input_, copy) || copy->layoutId != TW_LAYOUT_BGRA || !copy->planeBuffer ||
            copy->planeBytesPerLine != width_ * 4) {
            // No record owns the copy yet, so both failure paths from here on delete it
            // themselves.
            f->myTwVideoOneDelete(host_, copy);
            return nullptr;
        }
        auto* r = static_cast<CacheRecord*>(std::malloc(sizeof(CacheRecord)));
        if (!r) {
            f->myTwVideoOneDelete(host_, copy);
            return nullptr;
        }
        *r = {head_, nullptr, k, copy};
        if (head_) head_->prev = r;
        head_ = r;
        return copy->planeBuffer;
    }

    const unsigned frames; // the input frames of the sequence

    void freeCache()
    {
        // The next pointer is read before its record is freed. The list ends up empty, so a second
        // call does nothing.
        while (head_) {
            CacheRecord* next = head_->next;
            xo::fn(host_)->myTwVideoOneDelete(host_, head_->container);
            std::free(head_);
            head_ = next;
        }
    }

private:
    CacheRecord* head_ = nullptr;
    t_XoHostInfo* host_;
    TwVideoOne* frame_;
    intptr_t input_;
    unsigned width_;
    double offset_;
};

} // namespace

int ProcessSlomotionDeclare(t_XoHostInfo* host) { return xo::declare(host, kEffect, true); }

int SlomotionInit(t_XoHostInfo* host)
{
    // Method 0 at the end means a new effect starts with the plain render, without the engine.
    XoHostFunctions* f = xo::fn(host);
    f->myParamInputSet(host, SLOMO_INPUT, 0, reinterpret_cast<intptr_t>(f->myPreviousTrack(host)));
    f->myParamFloatSet(host, SLOMO_OFFSET, 0, 0.5, 0.0);
    f->myParamFloatSet(host, SLOMO_LENGTH, 0, 0.5, 4.0);
    return f->myParamIntSet(host, SLOMO_METHOD, 0, 0);
}

int SlomotionProbeVideoUMP(t_XoHostInfo*, TwVideoOne* frame)
{
    // Answers 1 only if the layout already fits; otherwise it writes the wanted one into the
    // record and answers 0. The engine path below refuses anything but BGRA.
    if (frame->layoutId == TW_LAYOUT_BGRA) return 1;
    frame->layoutId = TW_LAYOUT_BGRA;
    return 0;
}

int SlomotionProbeAudioUMP(t_XoHostInfo*, TwAudioOne* audio)
{
    // Same answer rule as for video. The sound code copies whole 32-bit words, which float samples
    // fill.
    if (audio->layoutId == TW_LAYOUT_FLOATS) return 1;
    audio->layoutId = TW_LAYOUT_FLOATS;
    return 0;
}

int SlomotionMakeVideoUMP(t_XoHostInfo* host, TwVideoOne* frame)
{
    XoHostFunctions* f = xo::fn(host);
    // Only the render graph fills the container services.
    if (!f->myRenderVideoUMP || !f->myTwVideoOneCopy || !f->myTwVideoOneDelete)
        return xo::fail(host, "Frame containers are not available here");
    const intptr_t input = f->myParamInputGet(host, SLOMO_INPUT, 0);
    if (!input) return xo::fail(host, "Input not assigned");
    const double r = relative(host, frame->frameTime);
    const double offset = xo::floatAt(host, SLOMO_OFFSET, 0.0), length = xo::floatAt(host, SLOMO_LENGTH, 0.0);
    // In a 10 s clip with Offset 1 and Length 4, the frame at 5 s has r = 0.5 and shows the input
    // at 1 + 0.5 * 4 = 3 s.
    const double s = offset + r * length;
    const int method = xo::intOf(host, SLOMO_METHOD);
    if (method == 0) {
        // The frame itself carries the requested time, so the input time is put in for the render.
        // Both clip times are restored before returning, also when the render fails.
        const double t1 = frame->frameTime, t2 = frame->frameTime2;
        frame->frameTime = frame->frameTime2 = s;
        const bool ok = xo::renderVideoInto(host, input, frame);
        frame->frameTime = t1;
        frame->frameTime2 = t2;
        return ok ? 1 : 0;
    }
    if (frame->layoutId != TW_LAYOUT_BGRA || !frame->planeBuffer) return xo::fail(host, "Unsupported pixel layout");
    const double rate = host->timebase;
    // The small addend saves products that land just under a whole number: 0.29 * 100 comes out as
    // 28.999999999999996 and still counts as 29 frames.
    const double nd = std::trunc(length * rate + 0.00001);
    // Converted only when it fits an unsigned; a negative, huge or NaN count becomes 0.
    const unsigned n = nd > 0 && nd < 4294967295.0 ? unsigned(nd) : 0;
    // Lives for this one call, so its destructor drops the cached frames on each return. Every
    // path calls Close before that.
    mySM engine(host, frame, input, n, offset);
    // A sequence the engine cannot hold is reported, not rendered.
    if (engine.SetSequence(&engine, frame->width, frame->height, rate, n, 0, 0, 0) != 0) {
        engine.Close();
        return xo::fail(host, "Memory allocation error");
    }
    // The engine's time runs from the start of the sequence, so the offset is taken off here;
    // FrameProvider adds it back for each input frame.
    const auto* picture = static_cast<const uint8_t*>(engine.GetFrameToTime(s - offset, unsigned(method - 1)));
    if (!picture) {
        engine.Close();
        // Over any text a failed input render left: the user learns why the picture is missing.
        return xo::fail(host, "Bad pic from SlowMotion engine!");
    }
    // The engine's rows are packed while the output may pad its own, so rows are copied one by
    // one, and before Close while the picture is still needed.
    const size_t row = size_t(frame->width) * 4;
    for (uint32_t y = 0; y < frame->height; ++y)
        std::memcpy(frame->planeBuffer + size_t(y) * frame->planeBytesPerLine, picture + y * row, row);
    engine.Close();
    return 1;
}

int SlomotionMakeAudioUMP(t_XoHostInfo* host, TwAudioOne* buffer)
{
    XoHostFunctions* f = xo::fn(host);
    if (!f->myRenderAudioUMP || !f->myTwAudioOneCreate || !f->myTwAudioOneDelete)
        return xo::fail(host, "Sound containers are not available here");
    const intptr_t input = f->myParamInputGet(host, SLOMO_INPUT, 0);
    if (!input) return xo::fail(host, "Input not assigned");
    const double offset = xo::floatAt(host, SLOMO_OFFSET, 0.0), length = xo::floatAt(host, SLOMO_LENGTH, 0.0);
    // Both ends go through the same mapping as the pictures. In a 10 s clip with Offset 1 and
    // Length 4, a buffer from 2 to 3 s reads the input from 1.8 to 2.2 s.
    const double s0 = relative(host, buffer->from) * length + offset, s1 = relative(host, buffer->to) * length + offset;
    // Created at the output's own rate, so a stretch of another duration holds another number of
    // samples; that difference is the speed change.
    TwAudioOne* source = f->myTwAudioOneCreate(host, s0, s1, buffer->layoutId, int(buffer->rate), int(buffer->channels),
                                               int(buffer->bits));
    if (!source) return xo::failKeep(host, "Memory allocation error");
    TwAudioOne* got = f->myRenderAudioUMP(host, track(input), source);
    if (!got) {
        f->myTwAudioOneDelete(host, source);
        return 0;
    }
    // Output frame i takes source frame floor(i M / N), channel by channel.
    const uint64_t N = buffer->samples, M = got->samples;
    const uint32_t C = buffer->channels, SC = got->channels;
    auto* out = reinterpret_cast<uint32_t*>(buffer->buffer);
    const auto* in = reinterpret_cast<const uint32_t*>(got->buffer);
    // Words are copied without conversion, so both sides must agree on layout and on 32 bits;
    // otherwise zeros are written.
    const bool same = got->layoutId == buffer->layoutId && got->bits == buffer->bits && got->bits == 32;
    for (uint64_t i = 0; i < N; ++i) {
        // With N = 48000 and M = 19200, frames 0 to 2 take source frame 0 and frame 3 takes frame
        // 1. An empty source fails k < M and gives silence, as do channels the source lacks.
        const uint64_t k = i * M / N;
        for (uint32_t c = 0; c < C; ++c) out[i * C + c] = (same && k < M && c < SC) ? in[k * SC + c] : 0;
    }
    // The render may answer with the container it was given or with another one; the test keeps
    // the same one from being deleted twice.
    if (got != source) f->myTwAudioOneDelete(host, got);
    f->myTwAudioOneDelete(host, source);
    return 1;
}
