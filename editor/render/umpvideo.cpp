// Node video rendering: time switches, time scales and the three plug-in protocols (container,
// buffer, picture), with layout negotiation and field rendering.
#include <QLocale>
#include <memory>
#include <vector>

#include "twvideoone.h"
#include "umpcall.h"
#include "xopic.h"

namespace {

using MakeVideoFn = int (*)(t_XoHostInfo*, TwVideoOne*);
using RenderRTFn = int (*)(t_XoHostInfo*);
using RenderPicFn = t_XoPic* (*)(t_XoHostInfo*);

constexpr double EPS = 1e-5;

QString timeText(double t) { return QString::number(t, 'g', QLocale::FloatingPointShortest); }

void setError(QString* error, const QString& text)
{
    if (error) *error = text;
}

void setStamps(TwVideoOne* f, double local)
{
    f->frameTime = local;
    f->frameTime2 = local;
}

struct VideoFree {
    void operator()(TwVideoOne* f) const { TwVideoOneDelete(f); }
};
using VideoPtr = std::unique_ptr<TwVideoOne, VideoFree>;

// Working frames and input containers of the buffer protocol are reused per thread: a fresh
// frame-sized allocation costs page faults on every frame.
struct FrameCache {
    static constexpr size_t keep = 6;
    std::vector<TwVideoOne*> free;
    ~FrameCache()
    {
        for (TwVideoOne* f : free) TwVideoOneDelete(f);
    }
};
thread_local FrameCache t_frames;

TwVideoOne* takeFrame(uint32_t width, uint32_t height, double aspect)
{
    for (size_t i = t_frames.free.size(); i-- > 0;) {
        TwVideoOne* f = t_frames.free[i];
        if (f->frameSize != width * height * 4) continue;
        t_frames.free.erase(t_frames.free.begin() + long(i));
        uint8_t* buffer = f->frameBuffer;
        const uint32_t size = f->frameSize;
        std::memset(f, 0, sizeof *f);
        TwVideoOnePrivateInit(f, TW_LAYOUT_BGRA, width, height, 1.0, TW_PROGRESSIVE, buffer, int(size));
        f->aspect = aspect;
        return f;
    }
    TwVideoOne* f = TwVideoOneCreate(TW_LAYOUT_BGRA, width, height);
    if (f) f->aspect = aspect;
    return f;
}

struct FrameGive {
    void operator()(TwVideoOne* f) const
    {
        if (f->priv == f && f->frameBuffer && t_frames.free.size() < FrameCache::keep)
            t_frames.free.push_back(f);
        else
            TwVideoOneDelete(f);
    }
};
using FramePtr = std::unique_ptr<TwVideoOne, FrameGive>;

// The picture protocol's two field pictures written into a BGRA frame of their size: the lines of
// `second`'s field (the even lines when evenFromSecond, the odd ones otherwise, counted from the
// pictures' top y as XoPicCopyField counts them) from `second`, the others from `first`. What
// XoPicCopyField followed by the conversion of `first` gives for pictures and a frame of one size
// and layout; false (nothing written) for any other case.
bool assembleFieldsInto(TwVideoOne* frame, const t_XoPic* first, const t_XoPic* second, bool evenFromSecond)
{
    const TwVideoOne* owner = frame->priv ? frame->priv : frame;
    if (frame->layoutId != TW_LAYOUT_BGRA || !frame->planeBuffer || !owner->frameBuffer || !first->pix32 ||
        !second->pix32 || first->pix64 || second->pix64 || first->width < 1 || first->height < 1 ||
        first->width != second->width || first->height != second->height || first->y != second->y ||
        frame->width != uint32_t(first->width) || frame->height != uint32_t(first->height) ||
        frame->planeBytesPerLine < frame->width * 4)
        return false;
    const size_t rowBytes = size_t(first->width) * 4;
    for (int r = 0; r < first->height; ++r) {
        const bool even = ((first->y + r) & 1) == 0;
        const t_XoPic* from = even == evenFromSecond ? second : first;
        uint8_t* to = frame->planeBuffer + size_t(r) * frame->planeBytesPerLine;
        const _color_t* line = from->pix32 + size_t(r) * first->width;
        if (reinterpret_cast<const uint8_t*>(line) != to) std::memcpy(to, line, rowBytes); // not made in place
    }
    return true;
}

// The second field of the picture being rendered as the first of two, on this thread: its time
// and position, and whether the plug-in said its picture there is the same. Nested renders (a
// plug-in that renders its inputs) keep their own and give the outer one back.
struct SecondField {
    const t_XoHostInfo* host = nullptr;
    double time = 0, position = 0;
    bool same = false;
};
thread_local SecondField t_secondField;

} // namespace

// What plug-ins look up by name (dlsym). VmHostSecondField: 1, with the time and position of the
// second field, when this call renders the first of a frame's two field pictures; 0 otherwise.
// VmHostSecondFieldSame: the plug-in's picture at the second field would be this one, pixel for
// pixel (it depends on nothing that differs between the two), so the host takes it for both.
// Executables that link the render graph publish them (see renderexports.list).
extern "C" __attribute__((visibility("default"), used)) int VmHostSecondField(t_XoHostInfo* host, double* time,
                                                                                  double* position)
{
    if (!host || t_secondField.host != host) return 0;
    if (time) *time = t_secondField.time;
    if (position) *position = t_secondField.position;
    return 1;
}

extern "C" __attribute__((visibility("default"), used)) void VmHostSecondFieldSame(t_XoHostInfo* host)
{
    if (host && t_secondField.host == host) t_secondField.same = true;
}

// Host record fields shared by every protocol.
static void fillVideoHost(t_XoHostInfo* h, const UMP_Node* n, double t, double fps, const TwVideoOne* frame)
{
    const double from = n->timeSegment[0], to = n->timeSegment[1];
    h->time = t;
    h->position = umpPosition(n->timeSegment, t);
    h->timebase = fps;
    h->width = frame->width;
    h->height = frame->height;
    h->imageAspect = frame->aspect;
    h->pixelAspect = frame->width && frame->aspect != 0 ? double(frame->height) / (frame->width * frame->aspect) : 1.0;
    const bool empty = to - from <= 0;
    h->clipStart = empty ? 0.0 : from;
    h->clipEnd = empty ? 1.0 : to;
}

int UMP_Node::renderVideoToBuffer(UMP_RenderBlock* block, double t, double fps, TwVideoOne* frame, void* request,
                                  int requestLength, QString* error, unsigned flags)
{
    if (!frame) return 0;
    if (videoIgnored) {
        if (!defaultNode_) {
            setError(error, QStringLiteral("Internal error: Video ignored"));
            return 0;
        }
        addDependency(defaultNode_, t, t);
        return defaultNode_->renderVideoToBuffer(block, t, fps, frame, request, requestLength, error, flags);
    }
    if (kind == TimeSwitch) return renderTimeSwitchVideo(block, t, fps, frame, request, requestLength, error, flags);
    if (kind == TimeScale) return renderTimeScaleVideo(block, t, fps, frame, error, flags);
    if (!effect) {
        TwVideoOneBlack(frame);
        return 1;
    }
    if (effect->MakeVideoUMP) return renderContainerVideo(block, t, fps, frame, request, requestLength, error, flags);
    if (effect->RenderVideoFunctionRT)
        return renderBufferVideo(block, t, fps, frame, request, requestLength, error, flags);
    if (effect->RenderVideoFunction)
        return renderPictureVideo(block, t, fps, frame, request, requestLength, error, flags);
    if (defaultNode_) {
        addDependency(defaultNode_, t, t);
        return defaultNode_->renderVideoToBuffer(block, t, fps, frame, request, requestLength, error, flags);
    }
    setError(error, QStringLiteral("Video render is not supported by %1").arg(effect->name));
    return 0;
}

int UMP_Node::renderTimeSwitchVideo(UMP_RenderBlock* block, double t, double fps, TwVideoOne* frame, void* request,
                                    int requestLength, QString* error, unsigned flags)
{
    UMP_Node* chosen = nullptr;
    bool matched = false;
    for (int i = 0; i < tsSegmentCount; ++i) {
        const UMP_TsSegment& s = tsSegments[i];
        if (s.from <= t + EPS && t + EPS < s.to) {
            chosen = s.node;
            matched = true;
        }
    }
    if (!matched || !chosen) chosen = defaultNode_;
    if (!chosen) {
        setError(error, QStringLiteral("No render rule specified in time %1").arg(timeText(t)));
        return 0;
    }
    addDependency(chosen, t, t);
    return chosen->renderVideoToBuffer(block, t, fps, frame, request, requestLength, error, flags);
}

int UMP_Node::renderTimeScaleVideo(UMP_RenderBlock* block, double t, double fps, TwVideoOne* frame, QString* error,
                                   unsigned flags)
{
    if (!defaultNode_) {
        setError(error, QStringLiteral("No render rule specified in time %1").arg(timeText(t)));
        return 0;
    }
    const double d = timeSegment[1] - timeSegment[0];
    const double t2 = d >= EPS
                          ? timeScaleSegment[0] + (t - timeSegment[0]) * (timeScaleSegment[1] - timeScaleSegment[0]) / d
                          : timeScaleSegment[0];
    addDependency(defaultNode_, t2, t);
    return defaultNode_->renderVideoToBuffer(block, t2, fps, frame, nullptr, 0, error, flags);
}

int UMP_Node::renderFields(UMP_RenderBlock* block, double t, double fps, TwVideoOne* frame, QString* error,
                           unsigned flags)
{
    const int code = frame->fields;
    const double saved1 = frame->frameTime, saved2 = frame->frameTime2;
    // The caller's frame gets its field code and stamps back on every path.
    auto restore = [&] {
        frame->fields = code;
        frame->frameTime = saved1;
        frame->frameTime2 = saved2;
    };
    frame->fields = TW_PROGRESSIVE;
    setStamps(frame, t - timeSegment[0]);
    int r = renderVideoToBuffer(block, t, fps, frame, nullptr, 0, error, flags);
    if (r == 0) {
        restore();
        return 0;
    }
    VideoPtr second(TwVideoOneCopy(nullptr, frame, false));
    if (!second) {
        restore();
        setError(error, QStringLiteral("Memory allocation error"));
        return 0;
    }
    second->fields = TW_PROGRESSIVE;
    const double t2 = t + 0.5 / fps;
    setStamps(second.get(), t2 - timeSegment[0]);
    r = renderVideoToBuffer(block, t2, fps, second.get(), nullptr, 0, error, flags);
    restore();
    if (r != 0) {
        TwVideoOne* done = code == TW_EVEN_FIRST ? TwVideoOneAssembleFields(frame, frame, second.get())
                                                 : TwVideoOneAssembleFields(frame, second.get(), frame);
        if (!done) {
            setError(error,
                     QStringLiteral("Fields of layout %1 cannot be assembled").arg(TwLayoutName(frame->layoutId)));
            r = 0;
        }
    }
    return r;
}

int UMP_Node::renderContainerVideo(UMP_RenderBlock* block, double t, double fps, TwVideoOne* frame, void* request,
                                   int requestLength, QString* error, unsigned flags)
{
    UMP_PluginCall call(this, block);
    fillVideoHost(call.hi(), this, t, fps, frame);
    call.requestIn(request, requestLength);
    auto failure = [&] {
        if (error)
            *error = call.isError() ? call.getError()
                                    : QStringLiteral("Effect %1 does not support layout ").arg(effect->name) +
                                          TwLayoutName(frame->layoutId);
        return 0;
    };
    if (!effect->ProbeVideoUMP) return failure();
    TwVideoOne proposal;
    std::memset(&proposal, 0, sizeof proposal);
    proposal.priv = &proposal;
    if (!TwVideoOneCopy(&proposal, frame, true)) {
        setError(error, QStringLiteral("Memory allocation error"));
        return 0;
    }
    const double local = t - timeSegment[0];
    setStamps(&proposal, local);
    const auto probe = reinterpret_cast<MakeVideoFn>(effect->ProbeVideoUMP);
    const auto make = reinterpret_cast<MakeVideoFn>(effect->MakeVideoUMP);
    const int p = call.run([&](t_XoHostInfo* h) { return probe(h, &proposal); });
    TwVideoOne* target = frame;
    if (p == 0) {
        if (call.isError()) return failure();
        if ((frame->fields == TW_ODD_FIRST || frame->fields == TW_EVEN_FIRST) && proposal.fields != frame->fields)
            return renderFields(block, t, fps, frame, error, flags);
        if (!TwVideoOneReallocFrame(&proposal)) {
            setError(error, QStringLiteral("Memory (re)allocation error"));
            return 0;
        }
        target = &proposal;
    }
    // The plug-in sees the frame's own stamps for the time of its make.
    const double keep1 = target->frameTime, keep2 = target->frameTime2;
    setStamps(target, local);
    int r = call.run([&](t_XoHostInfo* h) { return make(h, target); });
    if (target == frame) {
        frame->frameTime = keep1;
        frame->frameTime2 = keep2;
    }
    if (r == 0 && call.isError()) setError(error, call.getError());
    call.requestOut(request, requestLength);
    if (target != frame) {
        if (r > 0) r = TwVideoOneConvert(frame, target, 0, 0);
        TwVideoOneDeleteFrame(target);
    }
    return r;
}

int UMP_Node::renderBufferVideo(UMP_RenderBlock* block, double t, double fps, TwVideoOne* frame, void* request,
                                int requestLength, QString* error, unsigned flags)
{
    if (frame->fields == TW_ODD_FIRST || frame->fields == TW_EVEN_FIRST)
        return renderFields(block, t, fps, frame, error, flags);
    FramePtr own;
    TwVideoOne* working = frame;
    if (frame->layoutId != TW_LAYOUT_BGRA || frame->fields != TW_PROGRESSIVE || !frame->planeBuffer) {
        own.reset(takeFrame(frame->width, frame->height, frame->aspect));
        if (!own) {
            setError(error, QStringLiteral("Memory allocation error"));
            return 0;
        }
        working = own.get();
    }
    const int n = paramInputs();
    // Input containers have the working frame's description; every render fills them whole.
    FramePtr inA, inB;
    if (n >= 1) {
        UMP_Node* a = paramInputNode(0);
        if (!a) {
            setError(error, QStringLiteral("Illegal first input"));
            return 0;
        }
        addDependency(a, t, t);
        inA.reset(takeFrame(working->width, working->height, working->aspect));
        if (!inA) {
            setError(error, QStringLiteral("Memory allocation error"));
            return 0;
        }
        if (!a->renderVideoToBuffer(block, t, fps, inA.get(), nullptr, 0, error, flags)) return 0;
    }
    if (n >= 2) {
        inB.reset(takeFrame(working->width, working->height, working->aspect));
        if (!inB) {
            setError(error, QStringLiteral("Memory allocation error"));
            return 0;
        }
        UMP_Node* b = paramInputNode(1);
        if (!b) {
            std::memset(inB->frameBuffer, 0, inB->frameSize);
        } else {
            addDependency(b, t, t);
            if (!b->renderVideoToBuffer(block, t, fps, inB.get(), nullptr, 0, error, flags)) return 0;
        }
    }
    int r;
    {
        UMP_PluginCall call(this, block);
        t_XoHostInfo* h = call.hi();
        fillVideoHost(h, this, t, fps, working);
        h->bitsPerPixel = 32;
        h->inputA = inA ? inA->planeBuffer : nullptr;
        h->inputB = inB ? inB->planeBuffer : nullptr;
        h->output = working->planeBuffer;
        call.requestIn(request, requestLength);
        const auto fn = reinterpret_cast<RenderRTFn>(effect->RenderVideoFunctionRT);
        r = call.run([&](t_XoHostInfo* host) { return fn(host); });
        if (r <= 0 && call.isError()) setError(error, call.getError());
        call.requestOut(request, requestLength);
    }
    if (r > 0 && working != frame) r = TwVideoOneConvert(frame, working, 0, 0);
    return r;
}

int UMP_Node::renderPictureVideo(UMP_RenderBlock* block, double t, double fps, TwVideoOne* frame, void* request,
                                 int requestLength, QString* error, unsigned flags)
{
    (void)flags;
    UMP_PluginCall call(this, block);
    t_XoHostInfo* h = call.hi();
    fillVideoHost(h, this, t, fps, frame);
    h->bitsPerPixel = 32;
    call.requestIn(request, requestLength);
    const auto fn = reinterpret_cast<RenderPicFn>(effect->RenderVideoFunction);
    auto once = [&] { return call.run([&](t_XoHostInfo* host) { return fn(host); }); };
    t_XoPic* pic = nullptr;
    const int code = frame->fields;
    // A BGRA frame without line padding is offered to the first picture of its size: a plug-in
    // that makes it uncleared writes the frame in place, and nothing is copied for it.
    const TwVideoOne* owner = frame->priv ? frame->priv : frame;
    const bool offered = frame->layoutId == TW_LAYOUT_BGRA && frame->planeBuffer &&
                         frame->planeBuffer == owner->frameBuffer && frame->planeBytesPerLine == frame->width * 4 &&
                         frame->width >= 1 && frame->height >= 1 && frame->width <= 32767 && frame->height <= 32767;
    const XoPicFrameOffer offer(offered ? frame->planeBuffer : nullptr, int(frame->width), int(frame->height));
    if (code == TW_PROGRESSIVE || code == 13) {
        pic = once();
    } else if (code == 14) {
        h->time = t + 1.0 / fps;
        pic = once();
    } else {
        const double t2 = t + 0.5 / fps;
        const SecondField outer = t_secondField;
        t_secondField = {h, t2, umpPosition(timeSegment, t2), false};
        pic = once();
        const bool same = t_secondField.same;
        t_secondField = outer;
        // Both fields the same picture: it is the frame, as the two put together would be, and
        // it goes in by the conversion below.
        if (pic && !same) {
            h->time = t2;
            h->position = umpPosition(timeSegment, t2);
            t_XoPic* pic2 = once();
            if (!pic2) {
                XoPicDelete(pic);
                pic = nullptr;
            } else if (assembleFieldsInto(frame, pic, pic2, code == TW_ODD_FIRST)) {
                // The two pictures went straight into the frame, as the copy of the field and the
                // conversion below would have put them.
                XoPicDelete(pic2);
                XoPicDelete(pic);
                call.requestOut(request, requestLength);
                return 1;
            } else {
                XoPicCopyField(pic, pic2, code == TW_ODD_FIRST);
                XoPicDelete(pic2);
            }
        }
    }
    call.requestOut(request, requestLength);
    if (!pic) {
        if (call.isError()) setError(error, call.getError());
        return 0;
    }
    TwVideoOne desc;
    std::memset(&desc, 0, sizeof desc);
    desc.priv = &desc;
    desc.width = uint32_t(std::max<int>(0, pic->width));
    desc.height = uint32_t(std::max<int>(0, pic->height));
    desc.aspect = h->imageAspect;
    desc.layoutId = TW_LAYOUT_BGRA;
    desc.described = 1;
    desc.planeBuffer = desc.frameBuffer = reinterpret_cast<uint8_t*>(pic->pix32);
    desc.planeWidth = desc.width;
    desc.planeHeight = desc.height;
    desc.planeBytesPerLine = desc.width * 4;
    desc.planeOne = 1;
    desc.bytesPerPixel = 4;
    desc.frameSize = desc.width * desc.height * 4;
    setStamps(&desc, t);
    // A picture made in the frame is already what the conversion would make of it.
    const bool inPlace = offered && desc.frameBuffer == frame->planeBuffer && desc.width == frame->width &&
                         desc.height == frame->height;
    const int r = inPlace ? 1 : TwVideoOneConvert(frame, &desc, 0, 0);
    if (r == 0)
        setError(error, QStringLiteral("Conversion from ") + TwLayoutName(TW_LAYOUT_BGRA) + QStringLiteral(" to ") +
                            TwLayoutName(frame->layoutId) + QStringLiteral(" fails"));
    XoPicDelete(pic);
    return r;
}
