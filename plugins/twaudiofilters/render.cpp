// Init defaults and the three render frames: the delays' sample frame, the frequency filters'
// streaming frame (look-ahead pulled from the input) and the spectral pair's container frame.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "cells.h"
#include "xofields.h"

namespace {

XoHostFunctions* fn(t_XoHostInfo* h) { return h->functions; }
void setInt(t_XoHostInfo* h, int id, int v) { fn(h)->myParamIntSet(h, id, 0, v); }
void setFloat(t_XoHostInfo* h, int id, double v) { fn(h)->myParamFloatSet(h, id, 0, 0.0, v); }
int getInt(t_XoHostInfo* h, int id) { return fn(h)->myParamIntGet(h, id, 0); }
double getFloat(t_XoHostInfo* h, int id) { return fn(h)->myParamFloatGet(h, id, 0, 0.0); }

// One tag per filter: a record is taken only by the filter that made it.
const char g_tags[11] = {};

// Lookup and creation of records are one step, so that two first calls of one instance on two
// threads make one record between them.
std::mutex g_making;

// Finds the instance's record through the host's user data word, or makes one when `make` is set.
// The word is cast only after the register confirms it together with this filter's tag, and the
// tag says nothing of T, so each filterIndex must always go with the same T: 0 to 3 are the
// delays, 4 to 8 the frequency filters, 9 and 10 the spectral pair.
template <typename T>
T* record(t_XoHostInfo* h, int filterIndex, bool make)
{
    std::lock_guard<std::mutex> making(g_making);
    void* word = fn(h)->myClipUserDataGet ? fn(h)->myClipUserDataGet(h) : nullptr;
    // The address of the tag element is the filter's identity here, not its content.
    if (word && xo::liveRecords().contains(word, &g_tags[filterIndex])) return static_cast<T*>(word);
    if (!make) return nullptr;
    // Anything else in the word belongs to another effect: left alone, replaced.
    auto* r = new T;
    // A record the host can't hold could not be found by the next call, so it is deleted at once;
    // only a stored one enters the register.
    if (!fn(h)->myClipUserDataSet || !fn(h)->myClipUserDataSet(h, r)) {
        delete r;
        return nullptr;
    }
    xo::liveRecords().add(r, &g_tags[filterIndex]);
    return r;
}

// Detaches the record from the instance and hands it to the caller, who must delete it. Null when
// there is none of this filter.
template <typename T>
T* takeRecord(t_XoHostInfo* h, int filterIndex)
{
    // record() takes g_making itself and the mutex is not recursive, so this call has to come
    // before the lock below. Another thread may take the record between the two, which is why the
    // register is asked again.
    T* r = record<T>(h, filterIndex, false);
    std::lock_guard<std::mutex> making(g_making);
    if (!r || !xo::liveRecords().contains(r, &g_tags[filterIndex])) return nullptr;
    xo::liveRecords().remove(r);
    if (fn(h)->myClipUserDataSet) fn(h)->myClipUserDataSet(h, nullptr);
    return r;
}

// ---- delays ----

struct DelayPreset {
    // Only the first `echoes` entries of the arrays count; the entries a row leaves out are zero.
    double outgain, wetness;
    int lowpass, echoes;
    int delays[5];
    double decays[5];
    int types[5];
    double depths[5], speeds[5];
};

// The same numbers stand in the modulation type parameters, as in the defaults of delayInit.
enum { NONE = 0, SINE = 1, TRI = 2 };
const DelayPreset kChorusRows[] = {
    {0.5,
     0.8,
     5000,
     5,
     {150, 300, 450, 600, 750},
     {0.5, 0.4, 0.3, 0.2, 0.1},
     {TRI, TRI, SINE, SINE, SINE},
     {1.0, 1.5, 2.1, 2.4, 2.6},
     {1.0, 0.6, 0.6, 0.4, 0.2}},
    {0.6,
     0.8,
     6000,
     5,
     {400, 800, 1200, 1600, 2000},
     {0.4, 0.3, 0.2, 0.2, 0.05},
     {SINE, SINE, SINE, SINE, SINE},
     {0.5, 0.4, 0.3, 0.2, 0.1},
     {0.5, 0.4, 0.3, 0.2, 0.1}},
};
const DelayPreset kEchoRows[] = {
    {0.6, 0.9, 20000, 5, {10, 20, 30, 40, 50}, {0.5, 0.4, 0.3, 0.2, 0.1}, {}, {}, {}},
    {0.6, 0.8, 2000, 5, {300, 600, 900, 1200, 1500}, {0.5, 0.4, 0.3, 0.2, 0.1}, {}, {}, {}},
    {0.8, 0.8, 5000, 3, {700, 1400, 2000}, {0.4, 0.2, 0.05}, {}, {}, {}},
};
const DelayPreset kPhaserRows[] = {
    {0.5, 1.0, 5000, 3, {60, 170, 300}, {0.4, 0.3, 0.2}, {SINE, SINE, SINE}, {3.0, 6.0, 9.0}, {4.0, 3.0, 2.0}},
    {0.6, 1.0, 8000, 2, {100, 200}, {0.5, 0.4}, {SINE, TRI}, {10.0, 10.0}, {2.5, 2.5}},
};
const DelayPreset kReverbRows[] = {
    {0.5, 1.0, 8000, 5, {400, 300, 200, 100, 50}, {0.4, 0.25, 0.15, 0.1, 0.05}, {}, {}, {}},
    {0.9, 1.0, 2000, 2, {500, 1000}, {0.35, 0.25}, {}, {}, {}},
    {0.7, 1.0, 4000, 4, {20, 40, 80, 100}, {0.49, 0.28, 0.15, 0.05}, {}, {}, {}},
};
// One row for each delay filter, indexed by `which`. `count` is also the first preset value that
// means the instance's own parameters; `feedback` picks the phaser core over the chorus core, and
// `modulated` says whether the types, depths and speeds are set at all.
struct DelaySpec {
    const DelayPreset* rows;
    unsigned count;
    bool feedback, modulated;
};
const DelaySpec kDelaySpecs[4] = {{kChorusRows, 2, false, true},
                                  {kEchoRows, 3, false, false},
                                  {kPhaserRows, 2, true, true},
                                  {kReverbRows, 3, true, false}};

// Compares all five echoes, used or not. Entries past the echo count are not written by a render,
// so they equal their own snapshot and cause no rebuild.
bool sameSettings(const actor_data& a, const actor_data& b)
{
    return a.preset == b.preset && a.norm == b.norm && a.outgain == b.outgain && a.wetness == b.wetness &&
           a.echoes == b.echoes && a.lowpass == b.lowpass && a.kind == b.kind && a.reverbTime == b.reverbTime &&
           std::equal(a.delays, a.delays + 5, b.delays) && std::equal(a.decays, a.decays + 5, b.decays) &&
           std::equal(a.types, a.types + 5, b.types) && std::equal(a.depths, a.depths + 5, b.depths) &&
           std::equal(a.speeds, a.speeds + 5, b.speeds);
}

// Takes the settings only. The lock and the cores stay behind, so a snapshot never shares a core
// with the record.
void copySettings(actor_data& to, const actor_data& from)
{
    to.preset = from.preset;
    to.outgain = from.outgain;
    to.wetness = from.wetness;
    to.echoes = from.echoes;
    to.lowpass = from.lowpass;
    to.kind = from.kind;
    to.reverbTime = from.reverbTime;
    std::copy(from.delays, from.delays + 5, to.delays);
    std::copy(from.decays, from.decays + 5, to.decays);
    std::copy(from.types, from.types + 5, to.types);
    std::copy(from.depths, from.depths + 5, to.depths);
    std::copy(from.speeds, from.speeds + 5, to.speeds);
}

// The caller holds the record's lock. Clearing the pointers matters when the rebuild after it
// fails: the next render then sees no core and tries again.
void releaseDelay(actor_data* r)
{
    endChorus(r->chorusCore);
    endPhaser(r->phaserCore);
    r->chorusCore = nullptr;
    r->phaserCore = nullptr;
}

// Renders the input over the call's range, brings the record's settings up to date and runs the
// core over the sound. The core is kept from call to call while the settings, the rate and the
// channel count stay the same, which is how echoes of one call's sound reach into the next.
t_XoSound* delayRender(t_XoHostInfo* h, int which)
{
    const DelayCells& c = g_delay[which];
    const DelaySpec& spec = kDelaySpecs[which];
    const intptr_t input = fn(h)->myParamInputGet(h, c.input, 0);
    if (!input) {
        xo::fail(h, "Input is not assigned");
        return nullptr;
    }
    // The input is rendered before the record's lock is taken, so the lock is not held while the
    // effects upstream work.
    t_XoSound* in = fn(h)->myRenderSound(h, input, h->rangeStart, h->rangeEnd);
    if (!in) {
        xo::fail(h, "Could not retrieve input object for current time frame");
        return nullptr;
    }
    actor_data* r = record<actor_data>(h, which, true);
    if (!r) return nullptr;
    std::lock_guard<std::mutex> lock(r->lock);
    const int rate = int(in->rate), channels = int(in->channels);
    // The snapshot has to be made before the settings below are overwritten; the comparison with
    // it decides on a new core.
    actor_data was;
    copySettings(was, *r);
    // As unsigned, a negative preset becomes a huge number and so falls to the instance's own
    // parameters, like any value past the table.
    const unsigned preset = unsigned(getInt(h, c.preset));
    if (preset < spec.count) {
        const DelayPreset& p = spec.rows[preset];
        r->outgain = p.outgain;
        r->wetness = p.wetness;
        r->lowpass = p.lowpass;
        r->echoes = p.echoes;
        for (int i = 0; i < p.echoes; ++i) {
            r->delays[i] = p.delays[i];
            r->decays[i] = p.decays[i];
            if (spec.modulated) {
                r->types[i] = p.types[i];
                r->depths[i] = p.depths[i];
                r->speeds[i] = p.speeds[i];
            }
        }
    } else {
        r->outgain = getFloat(h, c.outgain);
        r->wetness = getFloat(h, c.wetness);
        r->lowpass = getInt(h, c.cutfreq);
        r->echoes = xo::intIn(h, c.numechoes, 1, 5);
        if (spec.feedback)
            r->reverbTime = getInt(h, c.phasertime);
        else
            r->reverbTime = 0;
        for (int i = 0; i < r->echoes; ++i) {
            r->delays[i] = getInt(h, c.delay[i]);
            r->decays[i] = getFloat(h, c.decay[i]);
            if (spec.modulated) {
                r->types[i] = getInt(h, c.modtype[i]);
                r->depths[i] = getFloat(h, c.moddepth[i]);
                r->speeds[i] = getFloat(h, c.modspeed[i]);
            }
        }
    }
    r->kind = spec.feedback ? 1 : 0;
    r->preset = int(preset);
    // The low-pass is limited to half the rate before the comparison, so that a clamped value
    // compares equal on the next call even where the write back stores nothing.
    if (r->lowpass > rate / 2) {
        // At a rate of 8000 the first echo preset's 20000 becomes 4000 on every call, and the
        // snapshot already holds the 4000 of the call before, so the core survives.
        r->lowpass = rate / 2;
        fn(h)->myParamIntSet(h, c.cutfreq, 0, r->lowpass);
    }
    const bool hasCore = spec.feedback ? r->phaserCore != nullptr : r->chorusCore != nullptr;
    // The rate and channel count are compared apart from the settings, since a core is built for
    // one of each.
    if (!sameSettings(was, *r) || !hasCore || r->coreRate != rate || r->coreChannels != channels) {
        // The old core goes first, and with it the echoes still sounding: changed settings start
        // from silence.
        releaseDelay(r);
        if (spec.feedback)
            r->phaserCore = initPhaser(rate, channels, r->lowpass, -1.0, r->outgain, r->wetness, r->echoes, r->delays,
                                       r->decays, r->reverbTime, r->types, r->depths, r->speeds);
        else
            r->chorusCore = initChorus(rate, channels, r->lowpass, -1.0, r->outgain, r->wetness, r->echoes, r->delays,
                                       r->decays, r->types, r->depths, r->speeds);
        r->coreRate = rate;
        r->coreChannels = channels;
        // The core's own reason is reported where it gives one. With the pointer null, the next
        // call tries to build again even if nothing changed.
        if (!(spec.feedback ? (void*)r->phaserCore : (void*)r->chorusCore)) {
            const char* why = coreRefusal();
            xo::fail(h, why ? why : "Invalid settings");
            return nullptr;
        }
    }
    t_XoSound* out = fn(h)->XoSoundCreate(in->from, in->to, in->rate, in->channels);
    if (!out) return nullptr;
    // The host may count the new sound's frames differently from the input's, so the smaller count
    // keeps both buffers within bounds.
    const int frames = int(std::min(in->samples, out->samples));
    r->result = spec.feedback ? doPhaser(r->phaserCore, in->data, out->data, frames)
                              : doChorus(r->chorusCore, in->data, out->data, frames);
    return out;
}

void delayInit(t_XoHostInfo* h, int which)
{
    const DelayCells& c = g_delay[which];
    static const int presets[4] = {2, 3, 2, 3};
    static const int delays[5] = {150, 300, 450, 600, 750};
    static const double decays[5] = {0.5, 0.4, 0.3, 0.2, 0.1};
    static const int types[5] = {2, 2, 1, 1, 1};
    static const double depths[5] = {1.0, 1.5, 2.1, 2.4, 2.6};
    static const double speeds[5] = {1.0, 0.6, 0.6, 0.4, 0.2};
    // Each number equals the filter's preset count in kDelaySpecs, so a new instance starts on its
    // own parameters. A row added to a preset table moves that value and has to be followed here.
    setInt(h, c.preset, presets[which]);
    setFloat(h, c.outgain, 0.8);
    setFloat(h, c.wetness, 0.5);
    setInt(h, c.cutfreq, 5000);
    if (kDelaySpecs[which].feedback) setInt(h, c.phasertime, 400);
    setInt(h, c.numechoes, 5);
    for (int i = 0; i < 5; ++i) {
        setInt(h, c.delay[i], delays[i]);
        setFloat(h, c.decay[i], decays[i]);
        // Written under the same condition as delayRender reads them.
        if (kDelaySpecs[which].modulated) {
            setInt(h, c.modtype[i], types[i]);
            setFloat(h, c.moddepth[i], depths[i]);
            setFloat(h, c.modspeed[i], speeds[i]);
        }
    }
}

void delayDelete(t_XoHostInfo* h, int which)
{
    if (!h) return;
    // Taking the record out of the register and the host's word first keeps later calls from
    // finding it.
    actor_data* r = takeRecord<actor_data>(h, which);
    if (!r) return;
    {
        // Waits for a render that holds the record. The inner scope ends the lock before the
        // delete, because the mutex is part of the record.
        std::lock_guard<std::mutex> lock(r->lock);
        releaseDelay(r);
    }
    delete r;
}

// ---- frequency filters ----

const int kTaps[3] = {129, 257, 513};
// Start and end frequency of each band preset. The row counts of this table and of kCuts must
// match kFilterPresets, which bounds the index into them.
const int kRanges[5][2] = {{100, 600}, {100, 1200}, {400, 1200}, {1200, 5000}, {5000, 7000}};
const int kCuts[4] = {60, 200, 3000, 10000};
// Table presets by filter; a preset value at or above the count means the instance's own
// parameters.
const unsigned kFilterPresets[5] = {5, 5, 4, 4, 2};

// The core's type is known only from `which`, so it must be the same number the core was built
// with. The caller holds the record's lock.
void releaseFilter(filter_data* r, int which)
{
    if (which == 4)
        endNotchFilter(r->core);
    else
        endFilter(r->core);
    r->core = nullptr;
}

// Fields a filter does not use are compared too; they are not written by its render and so stay
// equal to the snapshot.
bool sameFilter(const filter_data& a, const filter_data& b)
{
    return a.quality == b.quality && a.radius == b.radius && a.count == b.count &&
           std::equal(a.frequencies, a.frequencies + 10, b.frequencies) && a.preset == b.preset && a.start == b.start &&
           a.end == b.end && a.cut == b.cut;
}

// The stream position and the core are left out: they are not settings and must not be duplicated.
void copyFilter(filter_data& to, const filter_data& from)
{
    to.quality = from.quality;
    to.radius = from.radius;
    to.count = from.count;
    std::copy(from.frequencies, from.frequencies + 10, to.frequencies);
    to.preset = from.preset;
    to.start = from.start;
    to.end = from.end;
    to.cut = from.cut;
}

// Makes the core for a record's settings, or returns null when the core refuses them. Frequencies
// are limited in local copies only, so the record keeps the values asked for and the comparison on
// the next call is not disturbed.
void* buildFilter(const filter_data& r, int which, int rate, int channels)
{
    if (which == 4) {
        // Frequencies above half the rate are limited to it rather than refused.
        int f[10];
        for (int i = 0; i < 10; ++i) f[i] = std::min(r.frequencies[i], rate / 2);
        return initNotchFilter(rate, channels, r.radius, r.count, f);
    }
    // Quality 0, 1 or 2 gives 129, 257 or 513 taps; the clamp keeps the index inside the table.
    const int taps = kTaps[std::clamp(r.quality, 0, 2)];
    if (which < 2) {
        // The ends may come in either order. A negative one turns huge as unsigned, sorts last and
        // is limited to half the rate: -5 and 1000 at 44100 give the band 1000 to 22050.
        unsigned a = unsigned(r.start), b = unsigned(r.end);
        if (a > b) std::swap(a, b);
        const int f1 = int(std::min(a, unsigned(rate / 2))), f2 = int(std::min(b, unsigned(rate / 2)));
        return initFilter(rate, channels, which == 0 ? FILTER_BANDPASS : FILTER_BANDSTOP, taps, f1, f2);
    }
    // These two kinds have one edge, passed as both frequencies.
    const int cut = std::min(r.cut, rate / 2);
    return initFilter(rate, channels, which == 2 ? FILTER_HIGHPASS : FILTER_LOWPASS, taps, cut, cut);
}

// The frame of a time at a rate, as the host counts the frames of a sound.
int64_t frameAt(double t, int rate) { return int64_t(std::trunc(t * rate + 0.0001)); }

// Input frames [first, first + count) at a rate.
t_XoSound* pullFrames(t_XoHostInfo* h, intptr_t input, int64_t first, int64_t count, int rate)
{
    // A frame number divided by the rate may come out a hair low as a double; the 0.0001 that
    // frameAt adds brings it back to the same frame.
    return fn(h)->myRenderSound(h, input, double(first) / rate, double(first + count) / rate);
}

// `which` is 0 band-pass, 1 band-stop, 2 high-pass, 3 low-pass, 4 notch. The record's `read` is
// the next input frame to pull and `expected` the frame a following call must start at; `read`
// runs ahead by what the core holds back. If that is 128 frames, a first call for 1000 gets 872
// from its first block, pulls 128 more and ends with `read` at 1128. The next call pulls 1000 from
// there and gets 1000 at once.
t_XoSound* filterRender(t_XoHostInfo* h, int which)
{
    const FilterCells& c = g_filter[which];
    // Filters take the tags after the four delays.
    filter_data* r = record<filter_data>(h, 4 + which, true);
    if (!r) return nullptr;
    std::lock_guard<std::mutex> lock(r->lock);
    const intptr_t input = fn(h)->myParamInputGet(h, c.input, 0);
    if (!input) {
        xo::fail(h, "Input is not assigned");
        return nullptr;
    }
    // A call goes on from the last when its first frame is the one the last ended before, on the
    // sample grid of the last call's sound: times made by different sums of one frame period
    // seldom compare equal as doubles.
    bool reset = !(r->streamRate > 0 && frameAt(h->rangeStart, r->streamRate) == r->expected);
    t_XoSound* in = nullptr;
    if (!reset) {
        // The length is the difference of two grid positions, not a rounded duration, so the calls
        // add up without drift. With 1471.47 frames a call, three calls from 0 ask for 1471, 1471
        // and 1472.
        const int rate = r->streamRate;
        in = pullFrames(h, input, r->read, frameAt(h->rangeEnd, rate) - frameAt(h->rangeStart, rate), rate);
        // Sound of another rate starts a new stream.
        if (in && int(in->rate) != rate) reset = true;
    }
    // Also replaces a sound just pulled at another rate, whose position was reckoned on the old
    // grid.
    if (reset) in = fn(h)->myRenderSound(h, input, h->rangeStart, h->rangeEnd);
    if (!in) {
        xo::fail(h, "Could not retrieve input object for current time frame");
        return nullptr;
    }
    const int rate = int(in->rate), channels = int(in->channels);
    // A new stream counts from the call's own start; a running one keeps its place ahead of the
    // output.
    if (reset) r->read = frameAt(h->rangeStart, rate);
    r->read += in->samples;
    // Set before the work is known to succeed, so the failure returns below put -1 in its place, a
    // frame no call starting at time 0 or later begins at.
    r->expected = frameAt(h->rangeEnd, rate);
    r->streamRate = rate;
    filter_data was;
    copyFilter(was, *r);
    const unsigned preset = unsigned(getInt(h, c.preset));
    if (preset < kFilterPresets[which]) {
        if (which == 4) {
            r->radius = 0.98;
            r->count = 2;
            r->frequencies[0] = preset == 0 ? 50 : 60;
            r->frequencies[1] = preset == 0 ? 100 : 120;
        } else {
            r->quality = 1;
            if (which < 2) {
                r->start = kRanges[preset][0];
                r->end = kRanges[preset][1];
            } else {
                r->cut = kCuts[preset];
            }
        }
    } else if (which == 4) {
        r->radius = getFloat(h, c.poleradius);
        r->count = xo::intIn(h, c.numfilters, 1, 10);
        for (int i = 0; i < 10; ++i) r->frequencies[i] = getInt(h, c.freq[i]);
    } else {
        r->quality = xo::selectorIn(h, c.quality, 3);
        if (which < 2) {
            r->start = getInt(h, c.startfreq);
            r->end = getInt(h, c.endfreq);
        } else {
            r->cut = getInt(h, c.cutfreq);
        }
    }
    r->preset = int(preset);
    // The core holds the stream's history, so a new stream needs a new core even when the settings
    // are the same.
    if (!sameFilter(was, *r) || reset || !r->core || r->coreRate != rate || r->coreChannels != channels) {
        // A new core starts with an empty history: its input starts again at this call's start.
        if (!reset) {
            in = fn(h)->myRenderSound(h, input, h->rangeStart, h->rangeEnd);
            if (!in) {
                r->expected = -1;
                xo::fail(h, "Could not retrieve input object for current time frame");
                return nullptr;
            }
            // What earlier calls pulled ahead went into the core now being dropped, so the place
            // is counted again from this call's start.
            r->read = frameAt(h->rangeStart, rate) + in->samples;
        }
        releaseFilter(r, which);
        r->core = buildFilter(*r, which, rate, channels);
        r->coreRate = rate;
        r->coreChannels = channels;
        if (!r->core) {
            r->expected = -1; // the next call starts again
            xo::fail(h,
                     which == 4 ? "Invalid notch settings (pole radius or frequencies)" : "Invalid filter frequencies");
            return nullptr;
        }
    }
    // The result spans the call's own range, not that of `in`, which lies further on in a running
    // stream.
    t_XoSound* out = fn(h)->XoSoundCreate(h->rangeStart, h->rangeEnd, in->rate, in->channels);
    if (!out) {
        // The input already counted in `read` did not reach the core, so going on from there would
        // leave a gap.
        r->expected = -1;
        return nullptr;
    }
    // The core writes straight into the result where all it produces fits there.
    auto step = which == 4 ? doNotchFilterInto : doFilterInto;
    uint32_t filled = 0;
    // Each round feeds the core one block and appends what it gives; `filled` counts frames, not
    // samples.
    while (filled < out->samples) {
        // An empty block would let the loop pull without end, and a core takes only the channel
        // count it was built for.
        if (in->samples < 1 || int(in->channels) != channels) break;
        int n = 0;
        float* at = out->data + size_t(filled) * channels;
        // The core is told the room left and returns where its n frames lie, either at `at` or in
        // a buffer of its own; null or n = 0 means it has nothing to give yet.
        float* got = step(r->core, in->data, int(in->samples), at, int(out->samples - filled), n);
        if (got && n > 0) {
            const uint32_t take = std::min<uint32_t>(uint32_t(n), out->samples - filled);
            // Needed only for the core's own buffer; frames written in place are already where
            // they belong.
            if (got != at) std::memcpy(at, got, size_t(take) * channels * sizeof(float));
            filled += take;
        }
        // Leaves before another pull, which would advance `read` past input the core has seen.
        if (filled >= out->samples) break;
        // The frames still due; a block shorter than the look-ahead produces nothing yet and is
        // followed by more input rather than leaving the result short.
        const uint32_t due = out->samples - filled;
        in = pullFrames(h, input, r->read, due, rate);
        if (!in) {
            r->expected = -1;
            // The unfinished result is still owned here, so it is given back before the error
            // return.
            fn(h)->XoSoundDelete(out);
            xo::fail(h, "Could not retrieve input object for current time frame");
            return nullptr;
        }
        r->read += in->samples;
    }
    return out;
}

void filterInit(t_XoHostInfo* h, int which)
{
    const FilterCells& c = g_filter[which];
    if (which == 4) {
        // 2 is the notch's preset count, so the parameters set below are in force from the start.
        setInt(h, c.preset, 2);
        setFloat(h, c.poleradius, 0.98);
        setInt(h, c.numfilters, 1);
        for (int i = 0; i < 10; ++i) setInt(h, c.freq[i], i == 0 ? 50 : i == 1 ? 100 : 0);
        return;
    }
    // Again the preset counts of kFilterPresets, which select the instance's own parameters.
    setInt(h, c.preset, which < 2 ? 5 : 4);
    setInt(h, c.quality, 1);
    if (which < 2) {
        setInt(h, c.startfreq, 1000);
        setInt(h, c.endfreq, 5000);
    } else {
        setInt(h, c.cutfreq, 1000);
    }
}

void filterDelete(t_XoHostInfo* h, int which)
{
    if (!h) return;
    // Same order as in delayDelete: out of the register, core released under the lock, lock
    // dropped, record deleted.
    filter_data* r = takeRecord<filter_data>(h, 4 + which);
    if (!r) return;
    {
        std::lock_guard<std::mutex> lock(r->lock);
        releaseFilter(r, which);
    }
    delete r;
}

// ---- spectral pair ----

int probe(TwAudioOne* ao)
{
    // Returns 1 when the container already holds floats; otherwise asks for that layout and
    // returns 0. spectralMake refuses any other layout.
    if (ao->layoutId == TW_LAYOUT_FLOATS) return 1;
    ao->layoutId = TW_LAYOUT_FLOATS;
    return 0;
}

// Output comes d.blocks containers after its input, so the input is pulled that far ahead. With 2
// blocks of 1000 frames, a first call at frame 0 feeds 0 to 1000 and 1000 to 2000 for their
// history alone, then 2000 to 3000, whose run yields the output for 0 to 1000. The next call, at
// frame 1000, pulls only 3000 to 4000. Record must be the type that belongs to tagIndex.
template <typename Record, typename Process>
int spectralMake(t_XoHostInfo* h, TwAudioOne* ao, int input_id, int tagIndex, Process&& process)
{
    const intptr_t input = fn(h)->myParamInputGet(h, input_id, 0);
    if (!input) {
        fn(h)->TwErrorSet(h, "Input is not assigned");
        return 0;
    }
    if (ao->layoutId != TW_LAYOUT_FLOATS || ao->channels < 1 || ao->samples < 1 || ao->rate < 1)
        return xo::fail(h, "Unsupported layout");
    // A scratch container of the same format, so that input from other times can be rendered
    // without touching the caller's times or buffer. Every return below has to delete it.
    TwAudioOne* copy = fn(h)->myTwAudioOneCopy(h, nullptr, ao);
    if (!copy) {
        fn(h)->TwErrorSet(h, "No memory");
        return 0;
    }
    Record* r = record<Record>(h, tagIndex, true);
    if (!r) {
        fn(h)->myTwAudioOneDelete(h, copy);
        return 0;
    }
    std::lock_guard<std::mutex> lock(r->lock);
    auto& d = r->data;
    const long n = long(ao->samples) * long(ao->channels);
    const int rate = int(ao->rate);
    // Blocks on the sample grid: block k of the stream ahead starts k containers after this one.
    const int64_t first = frameAt(ao->from, rate), frames = ao->samples;
    // Both ends come from whole frame numbers, so block k ends exactly where block k + 1 starts.
    auto aim = [&](int64_t k) {
        copy->from = double(first + k * frames) / rate;
        copy->to = double(first + (k + 1) * frames) / rate;
    };
    // A container that does not follow the last on the sample grid starts a new stream: the
    // history is filled from the input ahead, so that the output of every call is the processed
    // input of its own time.
    if (!d.ready() || d.n != n || d.channels != int(ao->channels) || d.streamRate != rate || first != d.nextFrame) {
        // The buffers depend on the sample and channel counts; ready() is asked again because it
        // tells whether they could be had.
        d.InitData(n, long(ao->channels));
        if (!d.ready()) {
            fn(h)->myTwAudioOneDelete(h, copy);
            fn(h)->TwErrorSet(h, "No memory");
            return 0;
        }
        // What comes out while the history fills belongs to times before this container.
        std::vector<float> discard(static_cast<size_t>(n));
        for (int k = 0; k < d.blocks; ++k) {
            aim(k);
            // Cleared before each pull, so that whatever the input leaves unwritten is silence and
            // not the block before.
            std::memset(copy->buffer, 0, size_t(n) * sizeof(float));
            fn(h)->myRenderAudioUMP(h, reinterpret_cast<VmTrack*>(input), copy);
            d.run(reinterpret_cast<float*>(copy->buffer), discard.data(), process);
        }
    }
    // The one pull a running stream needs: the block d.blocks containers after this one.
    aim(d.blocks);
    std::memset(copy->buffer, 0, size_t(n) * sizeof(float));
    fn(h)->myRenderAudioUMP(h, reinterpret_cast<VmTrack*>(input), copy);
    d.run(reinterpret_cast<float*>(copy->buffer), reinterpret_cast<float*>(ao->buffer), process);
    // Moved on only after the output is made; a call that returned early leaves the stream where
    // it was.
    d.nextFrame = first + frames;
    d.streamRate = rate;
    fn(h)->myTwAudioOneDelete(h, copy);
    return 1;
}

template <typename Record>
void spectralDelete(t_XoHostInfo* h, int tagIndex)
{
    if (!h) return;
    // Record must be the type spectralMake used with this tag, since the register checks the tag
    // alone.
    Record* r = takeRecord<Record>(h, tagIndex);
    if (!r) return;
    {
        std::lock_guard<std::mutex> lock(r->lock);
        r->data.DeleteData();
    }
    delete r;
}

} // namespace

#define DELAY_CB(N, I)                                                       \
    int N##Init(t_XoHostInfo* h)                                             \
    {                                                                        \
        delayInit(h, I);                                                     \
        return 1;                                                            \
    }                                                                        \
    t_XoSound* N##RenderAudio(t_XoHostInfo* h) { return delayRender(h, I); } \
    void N##DeleteUserData(t_XoHostInfo* h) { delayDelete(h, I); }
DELAY_CB(AfxDelayChorus, 0)
DELAY_CB(AfxDelayEcho, 1)
DELAY_CB(AfxDelayPhaser, 2)
DELAY_CB(AfxDelayReverb, 3)
#define FILTER_CB(N, I)                                                       \
    int N##Init(t_XoHostInfo* h)                                              \
    {                                                                         \
        filterInit(h, I);                                                     \
        return 1;                                                             \
    }                                                                         \
    t_XoSound* N##RenderAudio(t_XoHostInfo* h) { return filterRender(h, I); } \
    void N##DeleteUserData(t_XoHostInfo* h) { filterDelete(h, I); }
FILTER_CB(AfxFiltersBandpass, 0)
FILTER_CB(AfxFiltersBandstop, 1)
FILTER_CB(AfxFiltersHighpass, 2)
FILTER_CB(AfxFiltersLowpass, 3)
FILTER_CB(AfxFiltersNotch, 4)

int AfxEqualizerInit(t_XoHostInfo* h)
{
    // 0.0 stands for a gain of 1, which leaves the band as it is.
    for (int i = 0; i < 6; ++i) setFloat(h, g_eq.band[i], 0.0);
    return 1;
}
int AfxEqualizerProbeAudioUMP(t_XoHostInfo*, TwAudioOne* ao) { return probe(ao); }
int AfxEqualizerMakeAudioUMP(t_XoHostInfo* h, TwAudioOne* ao)
{
    double gains[6];
    // The parameter is an offset from unity: -1 silences a band, 0 keeps it and 1 doubles it. It
    // is read at the current position, so the gains can change over time without restarting the
    // stream.
    for (int i = 0; i < 6; ++i) gains[i] = 1.0 + xo::floatIn(h, g_eq.band[i], h->position, -1.0, 1.0);
    return spectralMake<EqualizerRecord>(h, ao, g_eq.input, 9,
                                         [&](quenlo::AudioSpectrum& s, SpectralStream&) { s.Equalize(gains, 6); });
}
void AfxEqualizerDeleteUserData(t_XoHostInfo* h) { spectralDelete<EqualizerRecord>(h, 9); }

int AfxPitchInit(t_XoHostInfo* h)
{
    setInt(h, g_pitch.updown, 0);
    setFloat(h, g_pitch.shift, 0.0);
    return 1;
}
int AfxPitchProbeAudioUMP(t_XoHostInfo*, TwAudioOne* ao) { return probe(ao); }
int AfxPitchMakeAudioUMP(t_XoHostInfo* h, TwAudioOne* ao)
{
    const double s = xo::floatIn(h, g_pitch.shift, h->position, -100.0, 100.0) / 100.0;
    // Down and up reach an octave each: -100 gives 0.5, -50 gives 0.75, 0 gives 1, 50 gives 1.5
    // and 100 gives 2.
    const double factor = s < 0 ? 1 + s / 2 : 1 + s;
    return spectralMake<PitchRecord>(h, ao, g_pitch.input, 10, [&](quenlo::AudioSpectrum& sp, SpectralStream& st) {
        // The cast holds only because this function is used with PitchRecord, whose stream carries
        // the analysis and synthesis state.
        auto& p = static_cast<ModuleData_PITCH&>(st);
        // Analysis has to come before the shift, and both keep their state in the stream, so it
        // carries over from one call to the next.
        sp.Analyse(p.analysis);
        sp.Shift(factor, p.synthesis);
    });
}
void AfxPitchDeleteUserData(t_XoHostInfo* h) { spectralDelete<PitchRecord>(h, 10); }
