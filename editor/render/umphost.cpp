// Render-graph host services: parameters from the calling node's table, pulls of other nodes'
// pictures, sounds and containers (kept by the job), break flag, make-data word, user data.
#include "umphost.h"

#include <atomic>
#include <cstring>

#include "kernelcall.h"
#include "twaudioone.h"
#include "twvideoone.h"
#include "umpcall.h"
#include "umpproject.h"
#include "xopic.h"
#include "xosound.h"

namespace {

// Implements the services a plug-in calls back while an effect node renders, and
// umpHostInfoPrepare puts them into the function table of the call. Each service finds the node
// and render block through the render record of its host info, so that record must be in place
// before the plug-in runs. Parameter readers go through indexed and pulls through pullInput, which
// turn bad arguments into an error text and a null result. What a pull allocates is handed to the
// render record on success and deleted on failure.
UMP_RenderInfo* info(t_XoHostInfo* h) { return getRenderInfo(h); }

// The index test of the parameter readers: the node of a valid call record, or null.
UMP_Node* indexed(t_XoHostInfo* h, int index)
{
    // Without a call record the result is null and no error is set; a bad index sets an error that
    // names the node. The readers turn null into their neutral value.
    UMP_RenderInfo* ri = info(h);
    if (!ri || !ri->node) return nullptr;
    UMP_Node* n = ri->node;
    if (index < 0 || index >= n->paramCount) {
        TwHostInfoSetError(h, n->title() + QStringLiteral(" tried to access non-existent parameter") +
                                  QStringLiteral(" (%1).").arg(index));
        return nullptr;
    }
    return n;
}

// The common start of the pulls: the input node, or null with the pull's error text.
UMP_Node* pullInput(t_XoHostInfo* h, intptr_t input, const char* who)
{
    // The name in who starts each error text, so the plug-in's report shows which pull failed.
    UMP_RenderInfo* ri = info(h);
    if (!ri || !ri->node) {
        TwHostInfoSetError(h, QStringLiteral("%1: incorrect environment.").arg(QLatin1String(who)));
        return nullptr;
    }
    if (!input) {
        TwHostInfoSetError(h, QStringLiteral("%1: NULL XoTrack ptr.").arg(QLatin1String(who)));
        return nullptr;
    }
    UMP_Node* n = reinterpret_cast<UMP_Node*>(input);
    // The handle comes back from the plug-in as a plain integer, so the node's own project has to
    // know it before it is used as a node.
    if (!ri->node->project || !ri->node->project->valid(n)) {
        TwHostInfoSetError(h, QStringLiteral("%1: illegal XoTrack ptr.").arg(QLatin1String(who)));
        return nullptr;
    }
    return n;
}

TwGeo* umpParamGeoGet(t_XoHostInfo* h, int index, int)
{
    // The item argument has no effect here; the value depends on the index alone.
    UMP_Node* n = indexed(h, index);
    return n ? n->paramGeoGet(index) : nullptr;
}

double umpParamFloatGet(t_XoHostInfo* h, int index, int item, double t)
{
    UMP_Node* n = indexed(h, index);
    // info(h) can be dereferenced here because indexed returned a node, which it does only with a
    // record present.
    return n ? n->paramFloatGet(index, item, t, info(h)->block) : 0.0;
}

// The setters change nothing and return 0: a plug-in can read its node's parameters during a
// render but not write them.
int umpParamFloatSet(t_XoHostInfo*, int, int, double, double) { return 0; }
int umpParamTCBSet(t_XoHostInfo*, int, int, double, double, double, double) { return 0; }

int umpParamColorRGBGet(t_XoHostInfo* h, int index, int item, _color_t* out, double t)
{
    UMP_Node* n = indexed(h, index);
    return n ? n->paramColorRGBGet(index, item, out, t, info(h)->block) : 0;
}

int umpParamColorRGBSet(t_XoHostInfo*, int, int, _color_t*, double) { return 0; }

intptr_t umpParamInputGet(t_XoHostInfo* h, int index, int item)
{
    UMP_Node* n = indexed(h, index);
    // The node pointer travels as an integer handle, which the plug-in passes back to a pull,
    // where pullInput checks it.
    return n ? reinterpret_cast<intptr_t>(n->paramNodeGet(index, item)) : 0;
}

int umpParamInputSet(t_XoHostInfo*, int, int, intptr_t) { return 0; }

int umpParamIntGet(t_XoHostInfo* h, int index, int)
{
    UMP_Node* n = indexed(h, index);
    return n ? n->paramIntGet(index, info(h)->block) : 0;
}

int umpParamIntSet(t_XoHostInfo*, int, int, int) { return 0; }

char* umpParamTextGet(t_XoHostInfo* h, int index, int, char* dst, int* len)
{
    UMP_Node* n = indexed(h, index);
    if (!n) return nullptr;
    // Without len the caller gets the node's own pointer and dst is ignored. With len the text
    // goes to dst, and len holds the room on entry and the returned length afterwards. A negative
    // result gives null and leaves len unchanged.
    if (!len) return static_cast<char*>(n->paramPtrGet(index));
    const int got = n->paramStringGet(index, dst, *len);
    if (got < 0) return nullptr;
    *len = got;
    return dst;
}

int umpParamTextSet(t_XoHostInfo*, int, int, const char*) { return 0; }

t_TwMedia* umpParamMDGet(t_XoHostInfo* h, int index, int)
{
    UMP_Node* n = indexed(h, index);
    return n ? n->paramMDGet(index) : nullptr;
}

void* umpParamBufferGet(t_XoHostInfo* h, int index, int, void* dst, int* len)
{
    UMP_Node* n = indexed(h, index);
    if (!n) return nullptr;
    // Follows the same protocol as umpParamTextGet: the direct pointer without len, otherwise a
    // copy into dst with len updated.
    if (!len) return n->paramPtrGet(index);
    const int got = n->paramBufferGet(index, dst, *len);
    if (got < 0) return nullptr;
    *len = got;
    return dst;
}

int umpParamBufferSet(t_XoHostInfo*, int, int, const void*, int) { return 0; }

VmTrack* umpPreviousTrack(t_XoHostInfo* h)
{
    UMP_RenderInfo* ri = info(h);
    // The result is really a UMP_Node behind a VmTrack pointer. It serves as a handle for the
    // pulls and must not be read as a track.
    return ri && ri->node ? reinterpret_cast<VmTrack*>(ri->node->defaultNode()) : nullptr;
}

int umpRenderBreak(t_XoHostInfo* h)
{
    UMP_RenderInfo* ri = info(h);
    if (!ri || !ri->block) return 0;
    // The flag is a plain integer in the block, so atomic_ref lets it be polled while another
    // thread sets it atomically. Relaxed order is enough, as no other data is read on the strength
    // of the flag.
    return std::atomic_ref<uint32_t>(ri->block->breakFlag).load(std::memory_order_relaxed) ? 1 : 0;
}

t_XoPic* umpRenderPic(t_XoHostInfo* h, intptr_t input, double t)
{
    UMP_Node* in = pullInput(h, input, "XoRenderPic");
    if (!in) return nullptr;
    UMP_RenderInfo* ri = info(h);
    const int bits = h->bitsPerPixel;
    // Size and depth come from the calling host info. A depth other than 32 or 64 leaves pic null
    // and ends in the error below.
    t_XoPic* pic = bits == 32 || bits == 64 ? XoPicCreate(int(h->width), int(h->height), bits) : nullptr;
    if (!pic) {
        TwHostInfoSetError(h, QStringLiteral("XoRenderPic: memory allocation error."));
        return nullptr;
    }
    // Recorded before the render, so even a failed pull leaves the use of the input at t by this
    // node at the host's time.
    ri->node->addDependency(in, t, h->time);
    const int bpp = bits == 64 ? 8 : 4;
    TwVideoOne frame;
    std::memset(&frame, 0, sizeof frame);
    // The container lives on the stack and only describes the picture's memory, so the input
    // renders straight into pic and the container needs no cleanup.
    frame.priv = &frame;
    frame.width = h->width;
    frame.height = h->height;
    frame.aspect = h->imageAspect;
    frame.layoutId = bits == 64 ? TW_LAYOUT_BGRA64 : TW_LAYOUT_BGRA;
    auto* pixels = bits == 64 ? reinterpret_cast<uint8_t*>(pic->pix64) : reinterpret_cast<uint8_t*>(pic->pix32);
    frame.planeBuffer = frame.frameBuffer = pixels;
    frame.planeWidth = h->width;
    frame.planeHeight = h->height;
    // With a width of 1920 a line takes 7680 bytes at 32 bits and 15360 at 64 bits.
    frame.planeBytesPerLine = h->width * uint32_t(bpp);
    frame.planeOne = 1;
    frame.bytesPerPixel = uint32_t(bpp);
    frame.frameSize = uint32_t(pic->width) * uint32_t(pic->height) * uint32_t(bpp);
    QString err;
    if (in->renderVideoToBuffer(ri->block, t, h->timebase, &frame, nullptr, 0, &err, h->renderFlags)) {
        // From here the render record holds the picture; the plug-in can give it up earlier
        // through umpRenderPicFree.
        ri->keep(pic);
        return pic;
    }
    TwHostInfoSetError(h, err);
    XoPicDelete(pic);
    return nullptr;
}

t_XoSound* umpRenderSound(t_XoHostInfo* h, intptr_t input, double t0, double t1)
{
    UMP_Node* in = pullInput(h, input, "XoRenderSound");
    if (!in) return nullptr;
    UMP_RenderInfo* ri = info(h);
    // Rate and channel count come from the host info, and the sound covers t0 to t1 in the time of
    // the input.
    t_XoSound* snd = XoSoundCreate(t0, t1, h->audioRate, h->audioChannels);
    if (!snd) {
        TwHostInfoSetError(h, QStringLiteral("XoRenderSound: memory allocation error."));
        return nullptr;
    }
    QString err;
    // The 4 is the size of one float sample in bytes and has to agree with TW_LAYOUT_FLOATS.
    if (in->renderSoundToBuffer(ri->block, t0, t1, h->audioRate, h->audioChannels, 4, snd->data, TW_LAYOUT_FLOATS,
                                nullptr, 0, &err, h->renderFlags)) {
        ri->keep(snd);
        return snd;
    }
    XoSoundDelete(snd);
    TwHostInfoSetError(h, err);
    return nullptr;
}

void umpRenderPicFree(t_XoHostInfo* h, t_XoPic* pic)
{
    UMP_RenderInfo* ri = info(h);
    if (!ri) {
        TwHostInfoSetError(h, QStringLiteral("XoRenderPicFree: incorrect environment."));
        return;
    }
    // Goes through the render record, since that is where umpRenderPic left the picture.
    ri->del(pic);
}

uintptr_t umpRenderGetMakeData(t_XoHostInfo* h)
{
    UMP_RenderInfo* ri = info(h);
    // The word lives in the render block and not in the node, so calls that share a block see the
    // same value; without a block it reads as 0.
    return ri && ri->block ? ri->block->makeData : 0;
}

void umpRenderSetMakeData(t_XoHostInfo* h, uintptr_t value)
{
    UMP_RenderInfo* ri = info(h);
    if (ri && ri->block) ri->block->makeData = value;
}

int umpClipUserDataSet(t_XoHostInfo* h, void* value)
{
    UMP_RenderInfo* ri = info(h);
    // Both the node and the block are passed on, so the pointer is looked up for this node within
    // this render.
    return ri && ri->node ? ri->node->userDataSet(ri->block, value) : 0;
}

void* umpClipUserDataGet(t_XoHostInfo* h)
{
    UMP_RenderInfo* ri = info(h);
    return ri && ri->node ? ri->node->userDataGet(ri->block) : nullptr;
}

int umpParamKeyCount(t_XoHostInfo* h, int index, int)
{
    UMP_Node* n = indexed(h, index);
    // Key access is turned off in render graphs: a valid index sets this error, a bad one the
    // error from indexed, and the count is 0 either way.
    if (n) TwHostInfoSetError(h, n->title() + QStringLiteral(" tried to call disabled ParamKeyCount()."));
    return 0;
}

double umpParamKeyTime(t_XoHostInfo* h, int index, int, int)
{
    UMP_Node* n = indexed(h, index);
    if (n) TwHostInfoSetError(h, n->title() + QStringLiteral(" tried to call disabled umpParamKeyTime()."));
    return 0.0;
}

int umpParamVectorSet(t_XoHostInfo*, int, int, double, double*) { return 0; }

TwVideoOne* umpRenderVideoUMP(t_XoHostInfo* h, VmTrack* input, TwVideoOne* request)
{
    UMP_Node* in = pullInput(h, reinterpret_cast<intptr_t>(input), "RenderVideoUMP");
    if (!in) return nullptr;
    UMP_RenderInfo* ri = info(h);
    TwVideoOne* target = nullptr;
    bool made = false;
    // A request that has a frame buffer is filled in place and stays the caller's. One without a
    // buffer serves as a template for a new container, and made remembers that this function has
    // to keep or delete it.
    if (request && request->priv && request->priv->frameBuffer) {
        target = request;
    } else if (request && request->priv) {
        target = TwVideoOneCopy(nullptr, request, false);
        if (target && !target->frameBuffer && !TwVideoOneReallocFrame(target)) {
            TwVideoOneDelete(target);
            target = nullptr;
        }
        made = target != nullptr;
    }
    if (!target) {
        TwHostInfoSetError(h, QStringLiteral("RenderVideoUMP: memory allocation error."));
        return nullptr;
    }
    // frameTime counts from the start of the calling node's segment: with a segment starting at 10
    // and a frameTime of 2.5 the input is pulled at 12.5.
    const double t = target->frameTime + ri->node->timeSegment[0];
    ri->node->addDependency(in, t, h->time);
    QString err;
    if (in->renderVideoToBuffer(ri->block, t, h->timebase, target, nullptr, 0, &err, h->renderFlags)) {
        if (made) ri->keep(target);
        return target;
    }
    TwHostInfoSetError(h, err);
    // Only a container made here is deleted; a request filled in place goes back to its owner even
    // after an error.
    if (made) TwVideoOneDelete(target);
    return nullptr;
}

TwAudioOne* umpRenderAudioUMP(t_XoHostInfo* h, VmTrack* input, TwAudioOne* request)
{
    UMP_Node* in = pullInput(h, reinterpret_cast<intptr_t>(input), "RenderAudioUMP");
    if (!in) return nullptr;
    UMP_RenderInfo* ri = info(h);
    TwAudioOne* target = nullptr;
    bool made = false;
    // Same split as for video: a request with its own buffer is the target, another one only
    // supplies range, layout, rate, channels and bits for a new container.
    if (request && request->priv && request->priv->ownBuffer) {
        target = request;
    } else if (request && request->priv) {
        target = TwAudioOneCreate(request->from, request->to, request->layoutId, request->rate, request->channels,
                                  request->bits);
        made = target != nullptr;
    }
    if (!target) {
        TwHostInfoSetError(h, QStringLiteral("RenderAudioUMP: memory allocation error."));
        return nullptr;
    }
    // The container's local times count from the node's first sample (as the node's own request does).
    const double s = umpSoundTime(ri->node->timeSegment[0], target->rate);
    QString err;
    // At a rate of 48000 a segment start of 1.00001 falls in frame 48000, so s is 1.0 and a
    // container starting at 0.5 pulls from 1.5. The sample size is passed in bytes, so 32 bits
    // become 4.
    if (in->renderSoundToBuffer(ri->block, s + target->from, s + target->to, target->rate, target->channels,
                                target->bits / 8, target->buffer, unsigned(target->layoutId), nullptr, 0, &err,
                                h->renderFlags)) {
        if (made) ri->keep(target);
        return target;
    }
    TwHostInfoSetError(h, err);
    if (made) TwAudioOneDelete(target);
    return nullptr;
}

} // namespace

// What plug-ins look up by name (dlsym): the serial of the node whose call this is, 0 outside a
// render-graph call (see UMP_Node::serial). Executables that link the render graph publish it
// (see renderexports.list).
extern "C" __attribute__((visibility("default"), used)) uint64_t VmHostNodeSerial(t_XoHostInfo* host)
{
    // Plug-ins call this directly and not through the function table, so a null host is tested
    // before the record is looked up.
    UMP_RenderInfo* ri = host ? info(host) : nullptr;
    return ri && ri->node ? ri->node->serial() : 0;
}

int umpHostInfoPrepare(VaVavureCall* call, UMP_RenderBlock*)
{
    // UMP_PluginCall runs this before it stores its render record. That order works because the
    // services look the record up when they are called, not when they are installed.
    XoHostFunctions* f = call->table();
    f->myParamGeoGet = umpParamGeoGet;
    f->myParamFloatGet = umpParamFloatGet;
    f->myParamFloatSet = umpParamFloatSet;
    f->myParamTCBSet = umpParamTCBSet;
    f->myParamColorRGBGet = umpParamColorRGBGet;
    f->myParamColorRGBSet = umpParamColorRGBSet;
    f->myParamInputGet = umpParamInputGet;
    f->myParamInputSet = umpParamInputSet;
    f->myParamIntGet = umpParamIntGet;
    f->myParamIntSet = umpParamIntSet;
    f->myParamTextGet = umpParamTextGet;
    f->myParamTextSet = umpParamTextSet;
    f->myParamMDGet = umpParamMDGet;
    f->myParamBufferGet = umpParamBufferGet;
    f->myParamBufferSet = umpParamBufferSet;
    f->myPreviousTrack = umpPreviousTrack;
    f->myRenderBreak = umpRenderBreak;
    f->myRenderPic = umpRenderPic;
    // Set to null on purpose of the table, so the slot holds no function from an earlier setup.
    f->myRenderPicBits = nullptr;
    f->myRenderSound = umpRenderSound;
    f->myRenderPicFree = umpRenderPicFree;
    f->umpMakeDataGet = umpRenderGetMakeData;
    f->umpMakeDataSet = umpRenderSetMakeData;
    f->myClipUserDataSet = umpClipUserDataSet;
    f->myClipUserDataGet = umpClipUserDataGet;
    f->myParamKeyCount = umpParamKeyCount;
    f->myParamKeyTime = umpParamKeyTime;
    f->myParamVectorSet = umpParamVectorSet;
    f->myRenderVideoUMP = umpRenderVideoUMP;
    f->myRenderAudioUMP = umpRenderAudioUMP;
    return 1;
}
