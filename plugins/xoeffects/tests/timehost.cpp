/*
 * Replaces entries of the host function table with fakes that answer from maps a test fills and
 * that record what was asked of them. The constructor first saves the base host's picture render
 * and float read, because two of the fakes pass on to them what they do not answer themselves. The
 * fakes get back to their Host from the host-info pointer, so results, counters, logs and the
 * error text are kept on that object.
 */
#include "timehost.h"

#include <cstring>

namespace timehost {

namespace {

// The downcast is unchecked, so h must belong to a timehost::Host and not to a plain base host.
Host* self(t_XoHostInfo* h) { return static_cast<Host*>(reinterpret_cast<fakehost::Host*>(h)); }

t_XoPic* (*g_basePic)(t_XoHostInfo*, intptr_t, double) = nullptr;
double (*g_baseFloat)(t_XoHostInfo*, int, int, double) = nullptr;

t_XoPic* renderPic(t_XoHostInfo* h, intptr_t input, double t)
{
    Host* me = self(h);
    me->renderTimes.push_back(t);
    // A pending null wins over picAt and sets no error text: with nulls[7] = 2 the first two
    // renders of handle 7 return null and the third is looked up in picAt.
    auto n = me->nulls.find(input);
    if (n != me->nulls.end() && n->second > 0) {
        --n->second;
        return nullptr;
    }
    auto it = me->picAt.find(input);
    if (it == me->picAt.end()) return g_basePic(h, input, t);
    // Handle 0 gets here only when picAt has an entry for it; otherwise the base function has
    // answered already.
    if (!input) {
        me->error = "Input is not connected";
        return nullptr;
    }
    t_XoPic* p = it->second(t);
    if (!p) me->error = "Render failed";
    return p ? me->keep(p) : nullptr;
}

// Only counts: pictures from picAt are deleted in ~Host, and deleting them here too would free
// them twice.
void picFree(t_XoHostInfo* h, t_XoPic*) { ++self(h)->freedPictures; }

TwVideoOne* renderVideo(t_XoHostInfo* h, VmTrack* track, TwVideoOne* f)
{
    Host* me = self(h);
    const auto input = reinterpret_cast<intptr_t>(track);
    me->renderTimes.push_back(f->frameTime);
    auto it = me->video.find(input);
    // The filler runs last in this condition, so it is called only for a known non-zero handle.
    if (!input || it == me->video.end() || !it->second(f->frameTime, f)) {
        me->error = "Render failed";
        return nullptr;
    }
    return f;
}

TwVideoOne* videoCopy(t_XoHostInfo* h, TwVideoOne* target, TwVideoOne* source)
{
    TwVideoOne* c = TwVideoOneCopy(target, source, false);
    // Only a copy into a null target makes a new container; copying into an existing one leaves
    // the count alone.
    if (c && !target) ++self(h)->videoContainers;
    return c;
}

void videoDelete(t_XoHostInfo* h, TwVideoOne* f)
{
    if (!f) return;
    --self(h)->videoContainers;
    TwVideoOneDelete(f);
}

TwAudioOne* audioCreate(t_XoHostInfo* h, double from, double to, int layout, int rate, int channels, int bits)
{
    ++self(h)->audioContainers;
    return TwAudioOneCreate(from, to, layout, uint32_t(rate), uint32_t(channels), uint32_t(bits));
}

void audioDelete(t_XoHostInfo* h, TwAudioOne* a)
{
    --self(h)->audioContainers;
    TwAudioOneDelete(a);
}

TwAudioOne* renderAudio(t_XoHostInfo* h, VmTrack* track, TwAudioOne* a)
{
    Host* me = self(h);
    auto it = me->audio.find(reinterpret_cast<intptr_t>(track));
    if (it == me->audio.end()) {
        me->error = "Render failed";
        return nullptr;
    }
    it->second(a);
    return a;
}

uintptr_t makeGet(t_XoHostInfo* h) { return self(h)->makeData; }
void makeSet(t_XoHostInfo* h, uintptr_t v) { self(h)->makeData = v; }

int tcbSet(t_XoHostInfo* h, int field, int, double t, double a, double b, double c)
{
    // to_string prints six decimals, so field 6 at time 0 with 0, -1, 0 is logged as "tcb 6
    // 0.000000 0.000000 -1.000000 0.000000".
    self(h)->calls.push_back("tcb " + std::to_string(field) + " " + std::to_string(t) + " " + std::to_string(a) + " " +
                             std::to_string(b) + " " + std::to_string(c));
    return 1;
}

int colourSet(t_XoHostInfo* h, int field, int, _color_t* c, double)
{
    self(h)->colours[field] = *c;
    return 1;
}

int errorGet(t_XoHostInfo* h, char*, int) { return self(h)->error.empty() ? 0 : 1; }

int dsItems(t_XoHostInfo* h, int field) { return self(h)->items[field]; }
int inputAdd(t_XoHostInfo* h, int field)
{
    ++self(h)->items[field];
    self(h)->calls.push_back("add " + std::to_string(field));
    return 1;
}
void dsReset(t_XoHostInfo* h, int field)
{
    self(h)->items[field] = 0;
    self(h)->calls.push_back("reset " + std::to_string(field));
}
int dsAdd(t_XoHostInfo* h, int field, const char* kind, const char* name, _color_t* c, double* lo, double* hi)
{
    ++self(h)->items[field];
    self(h)->calls.push_back("item " + std::to_string(field) + " " + kind + " " + name + " " + std::to_string(c->g) +
                             " " + std::to_string(*lo) + " " + std::to_string(*hi));
    return 1;
}
int update(t_XoHostInfo* h, int field, int item)
{
    self(h)->calls.push_back("update " + std::to_string(field) + " " + std::to_string(item));
    return 1;
}
int reset(t_XoHostInfo* h, int field, int item)
{
    self(h)->calls.push_back("rebuild " + std::to_string(field) + " " + std::to_string(item));
    return 1;
}
intptr_t itemAdd(t_XoHostInfo* h, int field, int, const char* text, uint32_t v)
{
    self(h)->calls.push_back("popup " + std::to_string(field) + " " + text + " " + std::to_string(v));
    return 1;
}
int floatSetItem(t_XoHostInfo* h, int field, int item, double, double v)
{
    // The time is dropped, so a value holds for all times and a later call replaces it.
    if (item == 0) self(h)->floats[field] = v;
    self(h)->itemFloats[{field, item}] = v;
    return 1;
}
double floatGetItem(t_XoHostInfo* h, int field, int item, double p)
{
    auto it = self(h)->itemFloats.find({field, item});
    // Item 0 goes to the base function even though floatSetItem also stored it in itemFloats, and
    // so does an item that was never set.
    if (item != 0 && it != self(h)->itemFloats.end()) return it->second;
    return g_baseFloat(h, field, item, p);
}

} // namespace

Host::Host()
{
    // Must come before the assignments below: saved afterwards, the fallbacks would point at the
    // fakes, which would then call themselves without end.
    g_basePic = table.myRenderPic;
    g_baseFloat = table.myParamFloatGet;
    table.myRenderPic = &renderPic;
    table.myRenderPicFree = &picFree;
    table.myRenderVideoUMP = &renderVideo;
    table.myTwVideoOneCopy = &videoCopy;
    table.myTwVideoOneDelete = &videoDelete;
    table.myTwAudioOneCreate = &audioCreate;
    table.myTwAudioOneDelete = &audioDelete;
    table.myRenderAudioUMP = &renderAudio;
    table.umpMakeDataGet = &makeGet;
    table.umpMakeDataSet = &makeSet;
    table.myParamTCBSet = &tcbSet;
    table.myParamColorRGBSet = &colourSet;
    table.TwErrorGet = &errorGet;
    table.myParamDSItems = &dsItems;
    table.myParamInputAdd = &inputAdd;
    table.myParamDSReset = &dsReset;
    table.myParamDSAdd = &dsAdd;
    table.myParamUpdate = &update;
    table.myParamReset = &reset;
    table.myParamItemAddStr = &itemAdd;
    table.myParamFloatSet = &floatSetItem;
    table.myParamFloatGet = &floatGetItem;
    hi.timebase = 25.0;
    hi.pixelAspect = 1.0;
    hi.bitsPerPixel = 32;
}

Host::~Host()
{
    for (t_XoPic* p : pictures_) fakehost::del(p);
}

TwVideoOne* frame(uint32_t width, uint32_t height, double time)
{
    TwVideoOne* f = TwVideoOneCreate(TW_LAYOUT_BGRA, width, height);
    f->frameTime = f->frameTime2 = time;
    return f;
}

} // namespace timehost
