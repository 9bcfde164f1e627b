// Timeline-to-graph builders: a time switch per track, an effect node per clip with its filter
// chain, a node per transition segment, two time scales per nested timeline.
#include "umpbuild.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

#include "dform.h"
#include "effect.h"
#include "paramaccess.h"
#include "twclip.h"
#include "twproject.h"
#include "twsplitarray.h"
#include "umpdep.h"
#include "umpproject.h"

namespace {

std::atomic<unsigned> g_ramProxy{8192000};
// Depth of nested timelines being built on this thread. Being thread-local, it keeps builds on
// other threads from counting towards the limit.
thread_local int t_nesting = 0;

// Field types that fillParams reads as integers; the next function lists those read as key curves.
bool isIntType(int t) { return t == 1 || t == 2 || t == 3 || t == 35 || t == 36 || t == 49; }
bool isCurveType(int t) { return t == 6 || t == 32 || t == 33 || t == 34 || t == 53; }

// Input resolution for the k-th input of a clip (field input or data-set item input).
UMP_Node* resolveInput(TwClip* clip, UMPcorrContent* list, UMP_Node* black, int k, int field, int item, bool fieldInput)
{
    // Without a list no track or clip can be looked up. TwClipToUMP passes neither list nor black,
    // so the inputs of its clip start out null.
    if (!list) return black;
    if (clip->owner && k <= 1) return nullptr; // the filter chain connects them
    // The first two inputs of a transition are the clips it joins. Their nodes must be listed
    // already, which is why TwTrackToNode builds all material clips before any transition.
    if (clip->isTransition() && k <= 1) {
        TwClip* side = k == 0 ? clip->sourceIn() : clip->sourceOut();
        UMP_Node* n = side ? list->clipNode(side) : nullptr;
        return n ? n : black;
    }
    VmTrack* t = clip->paramInputGet(field, item);
    // No track is chosen. A data-set item gets black. A field gets black only for the first input
    // of a type 2 effect or the first two of a type 3 effect, and only if the effect has no
    // MakeVideoUMP; otherwise the input stays null.
    if (!t) {
        if (!fieldInput) return black;
        const int type = clip->effect ? clip->effect->type : 0;
        const bool make = clip->effect && clip->effect->MakeVideoUMP;
        if (!make && ((k == 0 && type == 2) || (k <= 1 && type == 3))) return black;
        return nullptr;
    }
    // TRACKback is a marker, not a real track: it stands for the track above the clip's own.
    if (t == VmTrack::TRACKback) {
        VmTrack* own = clip->track();
        t = own ? own->above : nullptr;
    }
    // A track is listed only once its node is built, so a track not reached yet is not found. A
    // field input then falls back to black and a data-set item to null.
    UMP_Node* n = t ? list->trackNode(t) : nullptr;
    if (n) return n;
    return fieldInput ? black : nullptr;
}

// Fills an effect node's table from its clip's data block; false on a missing curve, media or value.
bool fillParams(UMP_Node* node, TwClip* clip, UMPcorrContent* list, UMP_Node* black)
{
    DForm* f = clip->form();
    // A clip without a form or data has nothing to fill, which is not an error.
    if (!f || !clip->data) return true;
    void* block = clip->data;
    // Counts inputs across fields and data-set items together: a field input followed by a data
    // set with two inputs gives k = 0, 1 and 2.
    int k = 0;
    const int fields = f->fieldsNumber();
    for (int i = 0; i < fields; ++i) {
        const int type = f->paramType(i);
        if (isIntType(type)) {
            node->paramSet(i, type, f->dataIntGet(block, i, 0));
        } else if (isCurveType(type)) {
            t_Keyfloat* kf = f->dataKfGet(block, i, 0);
            if (!kf) return false;
            double bottom = 0.0, top = 1.0;
            f->paramDimensions(i, &bottom, &top);
            node->paramSet(i, type, kf, bottom, top, f->paramFlags(i));
        } else if (type == 9 || type == 15 || type == 16) {
            double v[3] = {0, 0, 0};
            if (!f->dataVectorGet(block, i, 0, 0.0, v)) return false;
            // Only the first component of the vector reaches the node's table.
            node->paramSet(i, type, v[0]);
        } else if (type == 10) {
            node->paramSet(i, 10, clip->paramGeoGet(i, 0));
        } else if (type == 11 || type == 38) {
            const char* s = f->dataStringGet(block, i, 0, nullptr, nullptr);
            node->paramSet(i, type, static_cast<void*>(const_cast<char*>(s)));
        } else if (type == 54 || type == 55) {
            const unsigned short* s = f->dataWStringGet(block, i, 0, nullptr, nullptr);
            node->paramSet(i, type, static_cast<void*>(const_cast<unsigned short*>(s)));
        } else if (type == 14) {
            int size = 0;
            const void* bytes = f->dataAllocbufGet(block, i, 0, nullptr, &size);
            if (bytes && size > 0) {
                // The bytes are stored behind a four-byte length that includes itself: 10 bytes of
                // data make a block of 14 that starts with the number 14. An empty buffer becomes
                // a null pointer instead.
                std::vector<uint8_t> b(size_t(size) + 4);
                const uint32_t total = uint32_t(size) + 4;
                std::memcpy(b.data(), &total, 4);
                std::memcpy(b.data() + 4, bytes, size_t(size));
                node->paramSet(i, 14, static_cast<void*>(b.data()));
            } else {
                node->paramSet(i, 14, static_cast<void*>(nullptr));
            }
        } else if (type == 37) {
            t_TwMedia* m = f->dataMediaGet(block, i, 0);
            if (!m) return false;
            node->paramSet(i, 37, m);
        } else if (type == 30) {
            node->paramSet(i, 30, resolveInput(clip, list, black, k++, i, 0, true));
        } else if (type == 48) {
            const int count = f->DataSetItemsNumber(block, i);
            // Items have their own slots in the node's table, starting at first; slot i keeps only
            // that start and the count. With first = 12, item 2 is in slot 14.
            const int first = TwClipParamsNumber(clip, i);
            node->paramSet(i, 48, first, count);
            for (int j = 0; j < count; ++j) {
                const int it = f->DataSetItemType(block, i, j);
                // Item curves get the fixed range 0 to 1 and no flags, unlike field curves, whose
                // range comes from the form. Items that are neither curves nor inputs are passed
                // over.
                if (isCurveType(it)) {
                    t_Keyfloat* kf = f->dataKfGet(block, i, j);
                    if (!kf) return false;
                    node->paramSet(first + j, it, kf, 0.0, 1.0, 0);
                } else if (it == 30) {
                    node->paramSet(first + j, 30, resolveInput(clip, list, black, k++, i, j, false));
                }
            }
        }
    }
    return true;
}

// Stacks the clip's filters on stage; the last stage, or null when a filter fails.
UMP_Node* filterChain(TwClip* clip, UMP_Node* stage, UMP_Project* graph, UMPcorrContent* list, UMP_Node* black)
{
    // Stays on the clip's own node while stage moves up. For filters A and B on clip C, A falls
    // back to C and B to A, and B is returned; input 1 of both is whatever C falls back to.
    UMP_Node* clipNode = stage;
    for (TwClip* f = clip->filterFirst(); f; f = f->filterNext()) {
        UMP_Node* fn = TwClipToNode(f, graph, list, black, 1, nullptr);
        if (!fn) return nullptr;
        // Replaces the default node that TwClipToNode gave the filter, so this must come after the
        // filter is built.
        fn->defaultNodeSet(stage);
        fn->paramInputSet(0, stage);
        fn->paramInputSet(1, clipNode->defaultNode());
        stage = fn;
    }
    return stage;
}

// The node behind a clip: what its track falls back to.
UMP_Node* behindClip(TwClip* clip, UMPcorrContent* list, UMP_Node* behind)
{
    VmTrack* t = clip->track();
    // A clip with no track, or on the topmost track, has no track node to fall back to and takes
    // the node handed in by the caller.
    if (!t || !t->above) return behind;
    return list->trackNode(t->above);
}

// Raises the depth for the life of a scope, so that each early return in TwClipToNode lowers it
// again.
struct NestingGuard {
    NestingGuard() { ++t_nesting; }
    ~NestingGuard() { --t_nesting; }
};

} // namespace

// Keeps entries in order of adding and also indexes them, by clip if there is one and otherwise by
// track. Adding a key again makes the index point to the newer node, while the older entry stays
// in the sequence.
void UMPcorrContent::add(UMP_Node* node, VmTrack* track, TwClip* clip)
{
    entries_.push_back({node, track, clip});
    if (clip)
        byClip_[clip] = node;
    else
        byTrack_[track] = node;
}

UMP_Node* UMPcorrContent::trackNode(const VmTrack* track) const
{
    const auto it = byTrack_.find(track);
    return it == byTrack_.end() ? nullptr : it->second;
}

UMP_Node* UMPcorrContent::clipNode(const TwClip* clip) const
{
    if (!clip) { // an entry without clip matches: the last one
        for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
            if (!it->clip) return it->node;
        return nullptr;
    }
    const auto it = byClip_.find(clip);
    return it == byClip_.end() ? nullptr : it->second;
}

void UMPcorrContent::reserve(size_t clips)
{
    entries_.reserve(clips);
    byClip_.reserve(clips);
}

// Tells whether an entry exists, whatever its node: a clip listed with a null node counts here,
// while clipNode would return null for it.
bool UMPcorrContent::clipListed(const TwClip* clip) const
{
    if (!clip) {
        for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
            if (!it->clip) return true;
        return false;
    }
    return byClip_.count(clip) != 0;
}

int TwClipParamsNumber(TwClip* clip, int fields)
{
    if (!clip || !clip->form()) return 0;
    return UMP_Node::paramsNumberTranslate(clip->form(), clip->data, fields);
}

UMP_Project* TwProjectToUMP(VmTimeline* timeline, double, double)
{
    auto* graph = new (std::nothrow) UMP_Project;
    if (!graph) return nullptr;
    // The effect-less node behind everything: the topmost track falls back to it.
    auto* black = new (std::nothrow) UMP_Node(graph, UMP_Node::Effect, nullptr);
    if (!black) {
        delete graph;
        return nullptr;
    }
    if (timeline && timeline->bottom) {
        UMPcorrContent list;
        size_t entries = 0;
        // Counts all clips, transitions included, to size the list before it fills.
        for (VmTrack* t = timeline->bottom; t; t = t->above)
            for (TwClip* c = t->first; c; c = c->next) ++entries;
        list.reserve(entries);
        UMP_Node* behind = black;
        // Goes from the upper track down, since each track needs the node above it as its
        // background. With tracks U, M and B from top to bottom, U falls back to black, M to U and
        // B to M. The last node set, B's, is the one the graph renders.
        for (VmTrack* t = timeline->upperTrack(); t; t = t->below) {
            UMP_Node* n = TwTrackToNode(t, graph, &list, black, behind);
            if (!n) break;
            list.add(n, t, nullptr);
            graph->renderVideoNodeSet(n);
            behind = n;
        }
    }
    // A failed track has raised this counter, so a half-built graph is dropped rather than
    // returned.
    if (graph->buildErrors > 0) {
        delete graph;
        return nullptr;
    }
    return graph;
}

UMP_Node* TwTrackToNode(VmTrack* track, UMP_Project* graph, UMPcorrContent* list, UMP_Node* black, UMP_Node* behind)
{
    UMP_Node* node = nullptr;
    // Counting the error in the graph matters as much as the null result: TwProjectToUMP and the
    // nested branch of TwClipToNode stop their loops on null but decide by the counter.
    auto failure = [&]() -> UMP_Node* {
        graph->buildErrors += 1;
        delete node;
        return nullptr;
    };
    if (!track || !graph || !list) return failure();
    // Cutting at each clip's start and end leaves segments within which the set of covering clips
    // cannot change, so one lookup per segment is enough.
    TwSplitArray split;
    for (TwClip* c = track->first; c; c = c->next) {
        split.add(c->start);
        split.add(c->end);
    }
    const int S = split.segments();
    node = new (std::nothrow) UMP_Node(graph, UMP_Node::TimeSwitch, nullptr);
    if (!node) return failure();
    node->depTag = track;
    node->defaultNodeSet(track->above ? list->trackNode(track->above) : behind);
    // An empty track is a switch without segments, which hands everything to its default node.
    if (S == 0) return node;
    if (!node->tsSegmentsSet(S)) return failure();
    // Material clips come first and are listed, because transitions and the segment loop below
    // find them through the list.
    for (TwClip* c = track->clipMatFirst(); c; c = c->nextMat()) {
        UMP_Node* cn = TwClipToNode(c, graph, list, black, 1, behind);
        if (!cn) return failure();
        list->add(cn, nullptr, c);
    }
    // The segments' middles grow: each chain is walked once.
    VmTrackFinder transitions(track, VmTrackFinder::Transition);
    VmTrackFinder materials(track, VmTrackFinder::Material);
    for (int i = 0; i < S; ++i) {
        double a = 0, b = 0;
        split.segment(i, &a, &b);
        // The middle avoids the edges, where two clips can touch: segment 4 to 5 is looked up at
        // 4.5.
        const double m = (a + b) * 0.5;
        // A transition wins over the material clips it overlaps. It is entered with its own start
        // and end, while a material clip gets the bounds of the segment.
        if (TwClip* tr = transitions.find(m)) {
            UMP_Node* tn = TwClipToNode(tr, graph, list, black, 1, behind);
            if (!tn) return failure();
            tn->depTag = track;
            node->tsSegmentSet(i, tr->start, tr->end, tn);
        } else if (TwClip* mc = materials.find(m)) {
            // A clip cut into several segments uses one shared node for all of them.
            UMP_Node* cn = list->clipNode(mc);
            if (!cn) return failure();
            cn->depTag = track;
            node->tsSegmentSet(i, a, b, cn);
        } else {
            node->tsSegmentSet(i, a, b, node->defaultNode());
        }
    }
    return node;
}

UMP_Node* TwClipToNode(TwClip* clip, UMP_Project* graph, UMPcorrContent* list, UMP_Node* black, int withFilters,
                       UMP_Node* behind)
{
    if (!clip || !graph) return nullptr;
    // A nested timeline sits between two time scales. The outer one turns the clip's time into
    // nested time, and the inner one turns it back for whatever lies behind the clip. For a clip
    // at 10 to 14 showing 100 to 104, outer maps 11 to 101 and inner maps 101 to 11.
    if (clip->nested) {
        NestingGuard guard;
        // The guard has already counted this level, so exactly TW_NESTING_LIMIT levels are
        // accepted. Without the limit, a timeline that contains itself would recurse without end.
        if (t_nesting > TW_NESTING_LIMIT) {
            graph->buildErrors += 1;
            return nullptr;
        }
        auto* outer = new (std::nothrow) UMP_Node(graph, UMP_Node::TimeScale, nullptr);
        if (!outer) return nullptr;
        outer->depTag = clip->track();
        VmTrack* own = clip->track();
        UMP_Node* d = (clip->owner || !list || !own || !own->above) ? behind : list->trackNode(own->above);
        auto* inner = new (std::nothrow) UMP_Node(graph, UMP_Node::TimeScale, nullptr);
        if (!inner) {
            delete outer;
            return nullptr;
        }
        inner->defaultNodeSet(d);
        inner->timeSegmentSet(clip->sourceInT, clip->sourceOutT);
        inner->timeScaleSegmentSet(clip->start, clip->end);
        // Nested tracks need a list to find each other, even when the caller has none.
        UMPcorrContent local;
        UMPcorrContent* l = list ? list : &local;
        const bool audioTrack = own && own->kind > 1;
        for (VmTrack* nt = clip->nested->upperTrack(); nt; nt = nt->below) {
            // inner is the background here, so the topmost nested track shows through to what is
            // behind the clip. As in TwProjectToUMP, the last track built becomes the one that
            // outer renders.
            UMP_Node* tn = TwTrackToNode(nt, graph, l, black, inner);
            if (!tn) break;
            l->add(tn, nt, nullptr);
            outer->defaultNodeSet(tn);
            if (audioTrack && nt->kind <= 1) tn->videoIgnored = 1;
        }
        outer->timeSegmentSet(clip->start, clip->end);
        outer->timeScaleSegmentSet(clip->sourceInT, clip->sourceOutT);
        // A nested track that failed only broke the loop, so the error counter is checked before
        // the filters are stacked. These filters get no list, and their looked-up inputs become
        // black.
        UMP_Node* top =
            graph->buildErrors > 0 ? nullptr : (withFilters ? filterChain(clip, outer, graph, nullptr, black) : outer);
        if (!top) {
            delete outer;
            return nullptr;
        }
        return top;
    }
    auto* node = new (std::nothrow) UMP_Node(graph, clip->effect);
    if (!node) return nullptr;
    node->depTag = clip->track();
    const int n = TwClipParamsNumber(clip, -1);
    // The table must have its full size, data-set items included, before fillParams writes to it
    // by index.
    if (n > 0 && !node->paramsSet(n)) {
        delete node;
        return nullptr;
    }
    node->timeSegmentSet(clip->start, clip->end);
    // A filter starts on black until filterChain connects it to its stage. Without a list, no
    // default node is set for an ordinary clip.
    if (clip->owner)
        node->defaultNodeSet(black);
    else if (list)
        node->defaultNodeSet(behindClip(clip, list, behind));
    node->extraDataAccessSet(new TwClipParamAccess(clip, 0, 0));
    if (!fillParams(node, clip, list, black)) {
        delete node;
        return nullptr;
    }
    UMP_Node* top = withFilters ? filterChain(clip, node, graph, list, black) : node;
    if (!top) {
        delete node;
        return nullptr;
    }
    return top;
}

UMP_Project* TwClipToUMP(TwClip* clip, int withFilters)
{
    auto* graph = new (std::nothrow) UMP_Project;
    if (!graph) return nullptr;
    UMP_Node* n = TwClipToNode(clip, graph, nullptr, nullptr, withFilters, nullptr);
    if (!n) {
        delete graph;
        return nullptr;
    }
    // With filters, n is the last filter's node, so it is given the range of the clip itself.
    n->timeSegmentSet(clip->start, clip->end);
    graph->renderVideoNodeSet(n);
    return graph;
}

int AddDependencyCBFun(void*, void* usedTag, double usedTime, void* userTag, double userTime)
{
    return twCorrector.add(usedTag, usedTime, userTag, userTime);
}

void TwumpDependencySet(UMP_Project* graph)
{
    if (!graph) return;
    graph->dependencyCallback = AddDependencyCBFun;
    graph->dependencyData = nullptr;
}

void TwumpSplitMake(VmTimeline* timeline)
{
    // The two outer limits are always present, even without a timeline. Times are passed on in
    // track order, neither sorted nor freed of duplicates here.
    std::vector<double> times = {0.0, TW_TIME_END};
    if (timeline)
        for (VmTrack* t = timeline->bottom; t; t = t->above)
            for (TwClip* c = t->first; c; c = c->next) {
                times.push_back(c->start);
                times.push_back(c->end);
            }
    twCorrector.splitPointsSet(times.data(), int(times.size()));
}

void TwRenderRamProxySet(unsigned v) { g_ramProxy.store(v); }
unsigned TwRenderRamProxyGet() { return g_ramProxy.load(); }
void TwRenderSoundPause(int) {}
