// Immediate renderers of tracks and clips.
#include "umpimmediate.h"

#include <cstring>
#include <mutex>

#include "dform.h"
#include "effect.h"
#include "kernelcall.h"
#include "paramaccess.h"
#include "twproject.h"
#include "umpbuild.h"
#include "umpproject.h"
#include "xoaccess.h"
#include "xopic.h"

namespace {

// Renders at once into buffers or pictures, through a render graph. The track functions build a
// temporary graph from the track's timeline under the access lock, release the lock, render one
// frame or one sound span and delete the graph. The clip function assembles its graph by hand: the
// clip's node gets up to two source nodes, whose internal effect runs myVideoFunction on a picture
// attached as extra data. A ready graph is rendered as it stands and is left to the caller.
const char kInternalSign[] = "TwRenderClip_internal";

// Finds the effect by its sign and builds it on a miss. The mutex covers both steps, so two
// threads calling at once cannot both miss and build two.
TwEffect* internalEffect()
{
    static std::mutex m;
    std::lock_guard<std::mutex> lock(m);
    if (TwEffect* e = TwEffect::TwEffectFindSign(kInternalSign, nullptr)) return e;
    auto* e = new (std::nothrow) TwEffect(QStringLiteral("TwRenderClip Internal"), kInternalSign, 0, nullptr);
    if (!e) return nullptr;
    e->df = new (std::nothrow) DForm;
    e->hasCode = true;
    e->RenderVideoFunctionRT = reinterpret_cast<void*>(&myVideoFunction);
    e->addList(nullptr);
    return e;
}

VmTimeline* timelineOf(VmTrack* track) { return track ? track->timeline : nullptr; }

} // namespace

extern "C" int myVideoFunction(t_XoHostInfo* host)
{
    auto* pic = static_cast<t_XoPic*>(host->functions->myClipUserDataGet(host));
    if (!pic || !pic->pix32 || !host->output || pic->width < 1 || pic->height < 1) return 0;
    const int w = int(host->width), h = int(host->height);
    // Equal sizes go over as one block at 4 bytes a pixel, 320 by 240 being 307200 bytes, which
    // relies on rows without padding on both sides.
    if (pic->width == w && pic->height == h) {
        std::memcpy(host->output, pic->pix32, size_t(w) * size_t(h) * 4);
        return 1;
    }
    // Another size is scaled to the frame, never copied past it.
    return XoBufferScale32(pic->pix32, pic->width, pic->width, pic->height, static_cast<_color_t*>(host->output), w, w,
                           h, 1)
               ? 1
               : 0;
}

int TwumpRenderPicReady(UMP_Project* graph, void* buffer, int layout, double t, int fields, int width, int height,
                        double pixelAspect, double fps, QString* error, unsigned flags)
{
    if (!graph) return 0;
    return graph->renderVideoToBuffer(t, fields, width, height, pixelAspect, fps, buffer, layout, nullptr, 0, error,
                                      flags);
}

int TwumpRenderPicNow(t_XoHostInfo* host, VmTrack* track, double t, int fields, int width, int height,
                      double pixelAspect, int, double fps)
{
    UMP_Project* graph;
    {
        // The lock covers reading the project only. It ends with this scope, so a long render does
        // not hold up other users of the project.
        XoAccessLocker lock;
        VmTimeline* tl = timelineOf(track);
        if (!tl) return 0;
        graph = TwProjectToUMP(tl, t, t);
    }
    if (!graph) {
        TwHostInfoSetError(host, QStringLiteral("Project to UMP conversion failed"));
        return 0;
    }
    TwumpDependencySet(graph);
    QString err;
    const int r = graph->renderVideoToBuffer(t, fields, width, height, pixelAspect, fps, host->output, 1, host->request,
                                             32, &err, host->renderFlags);
    // The error text is passed on whenever there is one, whatever the render returned.
    if (!err.isEmpty()) TwHostInfoSetError(host, err);
    delete graph;
    return r;
}

int TwumpRenderSoundNow(t_XoHostInfo* host, VmTrack* track, double t0, double t1, unsigned rate, unsigned channels,
                        float* buffer)
{
    UMP_Project* graph;
    {
        XoAccessLocker lock;
        VmTimeline* tl = timelineOf(track);
        if (!tl) return 0;
        graph = TwProjectToUMP(tl, t0, t1);
    }
    if (!graph) return 0;
    QString err;
    // The 4 is the bytes per sample and matches the float buffer. Without a host the flags are 0
    // and an error text is dropped.
    const int r = graph->renderSoundToBuffer(t0, t1, rate, channels, 4, buffer, 101, nullptr, 0, &err,
                                             host ? host->renderFlags : 0);
    if (!err.isEmpty() && host) TwHostInfoSetError(host, err);
    delete graph;
    return r;
}

int TwRenderClip(TwClip* clip, t_XoPic** pictures, int count, int width, int height, t_XoPic* a, t_XoPic* b)
{
    TwEffect* internal = internalEffect();
    if (!internal || !clip || !pictures) return 0;
    auto* graph = new (std::nothrow) UMP_Project;
    if (!graph) return 0;
    // The node enters the graph's list in its constructor, and its destructor deletes the access
    // object given here.
    auto side = [&](t_XoPic* pic) -> UMP_Node* {
        auto* n = new UMP_Node(graph, internal);
        n->extraDataAccessSet(new TwLocalParamAccess(pic));
        return n;
    };
    UMP_Node* A = a ? side(a) : nullptr;
    UMP_Node* B = b ? side(b) : nullptr;
    UMP_Node* c;
    {
        XoAccessLocker lock;
        c = TwClipToNode(clip, graph, nullptr, nullptr, 1, nullptr);
    }
    if (!c) {
        delete graph;
        return 0;
    }
    c->paramInputSet(0, A);
    c->paramInputSet(1, B);
    c->timeSegmentSet(0.0, 1.0);
    graph->renderVideoNodeSet(c);
    for (int i = 0; i < count; ++i) {
        // Times divide the segment 0..1 evenly and stop short of its end: a count of 4 gives 0,
        // 0.25, 0.5 and 0.75.
        const double t = double(i) / count;
        t_XoPic* p = XoPicCreate(width, height, 32);
        if (!p) {
            delete graph;
            return 0;
        }
        pictures[i] = p;
        // Neither the text nor the result is looked at, so the function still returns 1 after a
        // failed frame.
        QString err;
        // A frame that fails stays cleared.
        graph->renderVideoToBuffer(t, 0, width, height, 1.0, 25.0, p->pix32, 1, nullptr, 0, &err, 3);
    }
    delete graph;
    return 1;
}
