// The multiplexer object: New, the Init forms, adding inputs, the step
// function with its lock, Done and Free.
#include "muxer_internal.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Carries a multiplexer through its life: New checks and copies the settings, an Init form
// attaches an output, inputs are added, mpegOutMux packs, and Done drains, closes and resets so
// that another Init can follow. Encoder-fed runs advance in small steps, called from the notice
// handlers as units arrive; file-fed runs pack everything in one call. The encoderFed flag chooses
// between the two. runLock lets one step run at a time, and Done waits for it before it takes the
// run apart.
int32_t noYield(void) { return 0; }

// Fields are reset one by one because the object holds runLock, which the caller has locked at
// this point. A new field with per-run state has to be added here, or its value leaks into the
// next run.
void resetRun(mpegMuxer* m)
{
    // Everything but the settings, the lock and the resource functions.
    const mpeg_m_settings set = m->set;
    const bool transport = m->transport;
    mpegMallocFn ma = m->malloc_fn;
    mpegFreeFn fr = m->free_fn;
    mpegPrintfFn e = m->err_printf, p = m->prg_printf, w = m->wrn_printf, i = m->inf_printf;
    int32_t (*y)(void) = m->yield;
    std::memset(&m->opt, 0, sizeof m->opt);
    m->encoderFed = m->setupDone = false;
    std::memset(m->video, 0, sizeof m->video);
    std::memset(m->audio, 0, sizeof m->audio);
    std::memset(m->subpic, 0, sizeof m->subpic);
    m->videoCount = m->audioCount = m->subpicCount = 0;
    m->out = nullptr;
    m->ownsOutput = false;
    m->failed = false;
    m->systemHeaderDue = true;
    m->vcdSystemHeaderStage = 0;
    m->packetsLeft = 1;
    m->packHeaderDue = false;
    m->packCounter = 0;
    m->clock = 0;
    m->iclock = 0;
    m->packDuration = m->packsPerSecond = m->vbrSkip = m->initialClock = 0;
    m->muxRate = 0;
    m->bytesPerSecond = m->outPos = m->filePos = 0;
    m->videoReorder = 0;
    m->haveReorder = false;
    m->refPeriod = 0;
    m->chosenVideo = m->chosenAudio = m->chosenSubpic = -1;
    m->audioNow = m->drain = m->stopFlag = m->endCodeWritten = false;
    m->stopTime = 0;
    m->segment = 1;
    m->breakRequested = m->restart = false;
    m->segmentPoint = m->threshold = 0;
    m->packLen = 0;
    m->svcd = nullptr;
    m->pendingScanOffset = m->pendingScanA = m->pendingScanAB = 0;
    m->set = set;
    m->transport = transport;
    m->malloc_fn = ma;
    m->free_fn = fr;
    m->err_printf = e;
    m->prg_printf = p;
    m->wrn_printf = w;
    m->inf_printf = i;
    m->yield = y;
}

// Does not clear what an earlier run left behind; that is resetRun's work, so a used object has to
// go through mpegOutMuxDone before the next Init.
void startRun(mpegMuxer* m, const mux_init_options* opt)
{
    if (opt)
        std::memcpy(&m->opt, opt, sizeof m->opt);
    else
        std::memset(&m->opt, 0, sizeof m->opt);
    mux_setup_streams(m);
}

bool addName(mpegMuxer* m, const char* name, int32_t delay, int32_t buffer, uint32_t kind, int32_t option)
{
    // A missing name counts as success, which makes each input optional; mpegOutMuxInitNames
    // checks afterwards that at least one was added.
    if (!name || !*name) return true;
    stream_settings ss{};
    ss.delay = delay;
    ss.buffer_size = buffer;
    ss.flags = kind;
    return mux_open_file_stream(m, &ss, name, option) == 0;
}

} // namespace

extern "C" {

mpegMuxer* mpegOutMuxNew(get_rc rc, const mpeg_m_settings* settings)
{
    if (!settings) return nullptr;                 // "M000:Invalid mpeg_m_settings parameter" goes nowhere
    if (settings->mplex_type == 7) return nullptr; // "M001:Multiplexing type is set to NONE"
    // Only results above 0x7FFFF refuse the settings; lower nonzero ones are let through.
    if (mpegOutMuxChkSettings(rc, settings, 1) > 0x7FFFF) return nullptr;
    mpegKitResources res;
    mpegKitGetResources(rc, &res);
    void* place = res.malloc_fn(sizeof(mpegMuxer));
    if (!place) return nullptr; // "M002:Unable to allocate memory for a muxer object"
    std::memset(place, 0, sizeof(mpegMuxer));
    auto* m = new (place) mpegMuxer{};
    m->malloc_fn = res.malloc_fn;
    m->free_fn = res.free_fn;
    m->err_printf = res.err_printf;
    m->prg_printf = res.prg_printf;
    m->wrn_printf = res.wrn_printf;
    m->inf_printf = res.inf_printf;
    void* y = rc ? rc("yield") : nullptr;
    // The fallback returns 0, which means "go on", so runLocked can call yield without a null
    // test.
    m->yield = y ? reinterpret_cast<int32_t (*)(void)>(y) : noYield;
    m->set = *settings;
    m->set.computed_bitrate = 0;
    if (muxIsProgramType(settings->mplex_type)) {
        m->transport = false;
        // Scan offsets are kept only with a user mux rate from 1 to 6972.
        if (m->set.user_mux_rate < 1 || m->set.user_mux_rate > 6972) m->set.svcd_offsets = 0;
    } else {
        m->transport = true;
        // The fixed sizes replace whatever the caller gave, and options a transport stream does
        // not use are zeroed. Only the object's own copy changes.
        m->set.sector_size = 188;
        m->set.packets_per_pack = 1;
        m->set.reserved = m->set.align_sequence_headers = m->set.put_private2 = 0;
        m->set.write_pec = m->set.svcd_offsets = m->set.max_file_size = 0;
        m->set.mux_start_time = m->set.mux_stop_time = m->set.reset_clocks = 0;
        m->set.write_end_codes = m->set.set_broken_link = 0;
    }
    return m;
}

int32_t mpegOutMuxInit(mpegMuxer* m, bufstream* out, bufstream* audio, bufstream* video)
{
    if (!m) return 16;
    if (!out) {
        m->err_printf("M015:An output stream must be specified");
        return 16;
    }
    if (!audio && !video) {
        m->err_printf("M016:At least one input stream must be specified");
        return 16;
    }
    m->encoderFed = true;
    startRun(m, nullptr);
    // The output has to be in place before the inputs are opened, because the first video
    // allocates its navigation data or scan offsets only if m->out is set.
    m->out = out;
    if (video) {
        stream_settings ss{};
        ss.delay = m->set.video_delay;
        ss.buffer_size = m->set.video_buffer_size;
        ss.flags = MUX_KIND_VIDEO;
        if (mux_open_encoder_stream(m, video, &ss)) {
            // Done with abort closes an input that was already added and resets the run without
            // packing.
            mpegOutMuxDone(m, 1);
            return 16;
        }
    }
    if (audio) {
        stream_settings ss{};
        ss.delay = m->set.audio1_delay;
        ss.flags = MUX_KIND_AUDIO;
        if (mux_open_encoder_stream(m, audio, &ss)) {
            mpegOutMuxDone(m, 1);
            return 16;
        }
    }
    return 0;
}

// The caller keeps ownership of out: ownsOutput stays false, so Done does not close it.
int32_t mpegOutMuxInitStream(mpegMuxer* m, const mux_init_options* opt, bufstream* out)
{
    if (!m) return 16;
    if (!out) {
        m->err_printf("M015:An output stream must be specified");
        return 16;
    }
    m->encoderFed = true;
    startRun(m, opt);
    m->out = out;
    return 0;
}

int32_t mpegOutMuxInitFile(mpegMuxer* m, const mux_init_options* opt, const char* name)
{
    if (!m) return 16;
    if (!name || !*name) {
        m->err_printf("M004:An output filename must be specified");
        return 16;
    }
    startRun(m, opt);
    m->out = mux_open_file_writer(name, 32768, nullptr);
    if (!m->out) {
        m->err_printf("M014:Unable to open program file");
        return 16;
    }
    // Set only after the writer has opened, so Done closes the file that was opened here and no
    // other. encoderFed stays false, which selects the file-fed path.
    m->ownsOutput = true;
    return 0;
}

int32_t mpegOutMuxInitNames(mpegMuxer* m, const char* outName, const char* audio1, const char* audio2,
                            const char* video, int32_t videoOption)
{
    if (!m) {
        mpegOutMuxDone(nullptr, 1);
        return 16;
    }
    if (mpegOutMuxInitFile(m, nullptr, outName) != 0) {
        mpegOutMuxDone(m, 1);
        return 16;
    }
    const mpeg_m_settings& s = m->set;
    if (!addName(m, video, s.video_delay, s.video_buffer_size, MUX_KIND_VIDEO, videoOption) ||
        !addName(m, audio1, s.audio1_delay, 0, MUX_KIND_AUDIO, 0) ||
        !addName(m, audio2, s.audio2_delay, 0, MUX_KIND_AUDIO, 0)) {
        mpegOutMuxDone(m, 1);
        return 16;
    }
    // Reached when all three names were null or empty; the output file is already open by then, so
    // Done has to close it.
    if (m->videoCount + m->audioCount == 0) {
        m->err_printf("M003:No input filenames were specified");
        mpegOutMuxDone(m, 1);
        return 16;
    }
    return 0;
}

int32_t mpegOutMuxAddStream(mpegMuxer* m, const stream_settings* ss, bufstream* stream)
{
    if (!m) return 16;
    if (!ss) {
        m->err_printf("Invalid stream_settings parameter");
        return 16;
    }
    if (!stream) {
        m->err_printf("Invalid input stream parameter");
        return 16;
    }
    return mux_open_encoder_stream(m, stream, ss);
}

int32_t mpegOutMuxAddFile(mpegMuxer* m, const stream_settings* ss, const char* name, int32_t option)
{
    if (!m) return 16;
    if (!ss) {
        m->err_printf("Invalid stream_settings parameter");
        return 16;
    }
    if (!name || !*name) {
        m->err_printf("Invalid input filename parameter");
        return 16;
    }
    return mux_open_file_stream(m, ss, name, option);
}

static int32_t runLocked(mpegMuxer* m)
{
    if (!m->setupDone) {
        // Setup needs the first units of the inputs, so with encoders it is put off until they are
        // there. setupDone is set only when all steps succeed; otherwise the next call tries
        // again.
        if (m->encoderFed) {
            if (int r = mux_units_available(m)) return r;
        }
        if (int r = mux_read_units(m, 0)) return r;
        if (int r = mux_print_summary(m)) return r;
        m->setupDone = true;
    }
    if (m->encoderFed) {
        // Packs until units run short and hands that nonzero result to the caller. In a notice
        // only 16 counts as a failure, so other results just end the step.
        for (;;) {
            if (int r = mux_units_available(m)) return r;
            // Every input ended and packed: nothing to do until Done.
            if (!muxAnyData(m)) return 0;
            if (int r = mux_write_next_pack(m)) return r;
        }
    }
    int r = 0;
    int steps = 0;
    while (r == 0 && muxAnyData(m)) {
        ++steps;
        r = mux_write_next_pack(m);
        // Progress is printed and yield asked every 500 packs; a nonzero answer stops the run with
        // 16.
        if (steps % 500 == 0) {
            m->prg_printf(0, "Multiplexing access unit %d", steps);
            if (m->yield()) return 16;
        }
    }
    return r;
}

int32_t mpegOutMux(mpegMuxer* m)
{
    if (!m) return 16;
    if (!m->encoderFed && m->videoCount + m->audioCount == 0) {
        m->err_printf("M003:No input filenames were specified");
        return 16;
    }
    // A call that finds another running returns at once: its unit is queued
    // and the running call takes it up.
    std::unique_lock<std::mutex> lock(m->runLock, std::try_to_lock);
    // Returning 0 here means no error, not that the unit was packed. Waiting instead would hold up
    // an encoder's thread for the length of another's step.
    if (!lock.owns_lock()) return 0;
    if (m->failed) return 16;
    return runLocked(m);
}

int32_t mpegOutMuxDone(mpegMuxer* m, int32_t abort)
{
    if (!m) return 16;
    {
        // Waits for a step running on an encoder's thread.
        std::lock_guard<std::mutex> g(m->runLock);
        // Draining comes first, since it still needs the inputs, the scan offsets and the output
        // that are released below. Its result is not passed on: Done returns 0 for a non-null
        // object.
        mux_drain(m, abort);
        mux_svcd_release(m);
        mux_free_nav_info(m);
        while (m->audioCount) mux_close_audio_stream(m, m->audioCount - 1, abort);
        while (m->subpicCount) mux_close_subpic_stream(m, m->subpicCount - 1, abort);
        while (m->videoCount) mux_close_video_stream(m, m->videoCount - 1, abort);
        // An output handed in by the caller stays open.
        if (m->ownsOutput) mux_close_bufstream(&m->out, abort);
        // Has to be last, because it zeroes the tables, the counts and the output pointer that the
        // closing steps work from.
        resetRun(m);
    }
    return 0;
}

// Neither drains nor closes inputs or output, so mpegOutMuxDone has to come first. No step may
// still be running, as the lock is destroyed with the object.
void mpegOutMuxFree(mpegMuxer* m)
{
    if (!m) return;
    mux_free_nav_info(m);
    // The release function is copied out because the object cannot be read after its destructor
    // has run.
    mpegFreeFn release = m->free_fn;
    m->~mpegMuxer();
    release(m);
}

} // extern "C"
