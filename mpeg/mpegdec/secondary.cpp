// Primary and secondary readers: a second reader on an open primary's input that
// takes the primary's description and index instead of scanning the file again.
#include "mpegdec_internal.h"
#include "title_set.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <type_traits>

namespace mpegdec {
namespace {

int silent_printf(const char*, ...) { return 0; }
int silent_prg_printf(int, const char*, ...) { return 0; }
void silent_progress(const char*, int*) {}
void* libc_malloc(size_t n) { return std::malloc(n); }
void libc_free(void* q) { std::free(q); }

// The allocator and printers from get_rc; what it does not answer gets a default.
void take_resources(mpegDecInfo* info, get_rc rc, bool keep_missing)
{
    auto take = [&](auto& slot, const char* name, auto fallback) {
        void* f = rc ? rc(name) : nullptr;
        if (f)
            slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(f);
        else if (!keep_missing || !slot)
            slot = fallback;
    };
    take(info->malloc, "malloc", libc_malloc);
    take(info->free, "free", libc_free);
    take(info->err_printf, "err_printf", silent_printf);
    take(info->prg_printf, "prg_printf", silent_prg_printf);
    take(info->wrn_printf, "wrn_printf", silent_printf);
    take(info->inf_printf, "inf_printf", silent_printf);
    if (!info->progress) info->progress = silent_progress;
}

// A reader's stream choice without its buffer or file.
void clear_reader_buffers(StreamReader& r)
{
    r.data = nullptr;
    r.capacity = 0;
    r.cur = r.data_end = 0;
    r.file_offset = -1;
    r.needs_seek = false;
    r.open = false;
    r.file = -1;
    r.sleeping = false;
    r.at_eof = r.at_end = false;
    r.bit_buffer = 0;
    r.bit_count = 0;
}

} // namespace

bool assign_description(Private& q, const Private& src, bool with_index)
{
    try {
        q.open_mode = src.open_mode;
        q.caller_fd = src.caller_fd;
        q.segment_list = src.segment_list;
        q.full_scan = src.full_scan;
        q.flags = src.flags;
        q.no_reorder = 0;
        q.options3 = src.options3;
        q.buffer_size = src.buffer_size;
        q.inputs = src.inputs;
        q.total_size = src.total_size;
        q.end_position = src.end_position;
        q.video = src.video;
        q.audio = src.audio;
        q.subpic = src.subpic;
        q.stream_kind = src.stream_kind;
        q.name = src.name;
        if (with_index) {
            q.frames = src.frames; // the index: a copy of its own
            q.display_to_coded = src.display_to_coded;
        }
        q.seq_pkt = src.seq_pkt;
        q.seq_off = src.seq_off;
        q.seq_kept = src.seq_kept;
        q.index_loaded = src.index_loaded;
        // A fast open has no per-frame index: its frames are found by their times.
        q.fast_opened = src.fast_opened;
        q.frame_duration = src.frame_duration;
        q.half_duration = src.half_duration;
        q.first_drop_flag = src.first_drop_flag;
        q.pictures_scanned = src.pictures_scanned;
        q.repeated_timestamps = src.repeated_timestamps;
        q.first_i_time = src.first_i_time;
        q.video_end = src.video_end;
        q.recorder = src.recorder;
        q.title = src.title; // shared: it lives as long as the last reader on it
    } catch (const std::bad_alloc&) {
        return false;
    }
    q.current_frame = -1;
    for (StreamReader* r : {&q.video, &q.audio, &q.subpic}) clear_reader_buffers(*r);
    return true;
}

Private* clone_description(const Private& src)
{
    auto* q = new (std::nothrow) Private;
    if (q && !assign_description(*q, src, true)) {
        delete q;
        return nullptr;
    }
    return q;
}

int start_clone(mpegDecInfo* info, const AudioState* audio, bool reuse)
{
    Private* p = priv(info);
    info->is_open = 1;
    info->picture = info->plane_y = info->plane_u = info->plane_v = nullptr;
    info->coded_frame = info->coded_audio = nullptr;
    info->coded_frame_size = info->coded_audio_size = 0;
    if (info->video_present) {
        if (open_reader(info, p->video)) return 1;
        seek_byte(info, p->video, static_cast<uint64_t>(info->data_start));
        if (create_video_decoder(info)) {
            report(info, "Unable to create video decoder");
            if (!reuse) return 1;
            // A reopen goes on with the audio alone.
            close_video_decoder(info);
            close_reader(info, p->video);
            info->video_present = 0;
        }
    }
    if (info->audio_present) {
        // The audio reader opens on the copied stream choice; the failure tells its own text.
        if (open_reader(info, p->audio) || open_audio_from(info, audio)) return 1;
    }
    if (!info->video_present && !info->audio_present) {
        report(info, "Unable to decode any audio or video data in file %s", p->name.c_str());
        return 1;
    }
    return 0;
}

} // namespace mpegdec

using namespace mpegdec;

extern "C" int mpegDecOpenPrimary(get_rc rc, mpegDecInfo* info)
{
    if (!info) {
        default_err_printf("Invalid mpegDecInfo parameter");
        return 1;
    }
    if (rc) {
        info->get_rc = rc;
        take_resources(info, rc, false);
    } else {
        info->get_rc = library_get_rc;
        take_resources(info, nullptr, true);
    }
    return mpegDecOpenMPEG(info);
}

namespace {

std::string g_failing_step; // tests: the allocation whose message this is fails

// One allocation step of a secondary open: false, with the step's own message, when it fails.
template <typename F>
bool allocation(mpegDecInfo* info, const char* message, F&& step)
{
    bool ok = g_failing_step != message;
    if (ok) {
        try {
            step();
        } catch (const std::bad_alloc&) {
            ok = false;
        }
    }
    if (!ok) report(info, "%s", message);
    return ok;
}

} // namespace

namespace mpegdec {
void fail_secondary_allocation(const char* message) { g_failing_step = message ? message : ""; }

bool secondary_allocation_fails(const char* message) { return !g_failing_step.empty() && g_failing_step == message; }
} // namespace mpegdec

extern "C" int mpegDecOpenSecondary(mpegDecInfo* secondary, mpegDecInfo* primary)
{
    if (!secondary || !primary) {
        default_err_printf("Invalid mpegDecInfo parameter");
        return 1;
    }
    if (!primary->is_open || !primary->priv) {
        report(primary, "The primary reader is not open");
        return 1;
    }
    const uint32_t fourcc = secondary->fourcc;
    const get_rc rc = secondary->get_rc;
    const bool had_progress = secondary->progress != nullptr;
    std::memcpy(static_cast<void*>(secondary), primary, sizeof *secondary);
    if (fourcc) secondary->fourcc = fourcc;
    if (rc) {
        secondary->get_rc = rc;
        take_resources(secondary, rc, false);
    }
    if (had_progress) secondary->progress = silent_progress;
    if (primary->file_name) {
        // The name lives in the secondary's own record.
        std::strncpy(secondary->name_copy, primary->file_name, sizeof secondary->name_copy - 1);
        secondary->name_copy[sizeof secondary->name_copy - 1] = 0;
        secondary->file_name = secondary->name_copy;
    }
    secondary->priv = nullptr;
    secondary->is_open = 0;
    secondary->no_reorder = 0;
    secondary->nr_picture_desc = nullptr;
    secondary->flip_rows = 0;
    secondary->decode_on_seek = secondary->decode_audio_on_seek = 0;
    const Private& from = *priv(primary);
    Private* q = g_failing_step == "Unable to allocate memory for decoders" ? nullptr : new (std::nothrow) Private;
    if (q && !assign_description(*q, from, false)) {
        delete q;
        q = nullptr;
    }
    if (!q) {
        default_err_printf("Unable to allocate memory for decoders");
        report(nullptr, "Unable to allocate memory for decoders");
        return 1;
    }
    secondary->priv = q;
    secondary->is_open = 1;
    // Every failure from here on closes the secondary: the caller has nothing to release.
    const auto fail = [&] {
        mpegDecCloseSecondary(secondary);
        return 1;
    };
    if (!allocation(secondary, "Unable to allocate memory for decoders",
                    [&] { q->raw = std::make_shared<RawState>(); }))
        return fail();
    // A VBV size of 0 (unknown) gets room for any picture of a main-level stream.
    const int vbv = secondary->vbv_size > 0 ? secondary->vbv_size : 1024;
    q->raw->limit = static_cast<uint32_t>(vbv) * 2048;
    if (secondary->video_present && (!allocation(secondary, "Unable to allocate memory for video index data", [&] {
            q->frames = from.frames;
            q->display_to_coded = from.display_to_coded;
        }) || !allocation(secondary, "raw_buffer[0] malloc failed", [&] {
            q->raw->pictures[0].assign(q->raw->limit + 8, 0);
        }) || !allocation(secondary, "raw_buffer[1] malloc failed", [&] {
            q->raw->pictures[1].assign(q->raw->limit + 8, 0);
        })))
        return fail();
    if (secondary->audio_present &&
        !allocation(secondary, "raw_aud_buffer malloc failed", [&] { q->raw->audio.assign(kRawAudioBytes + 8, 0); }))
        return fail();
    if (start_clone(secondary, from.audio_state, false)) return fail();
    // A fast-opened description has no frame index: the secondary builds its own, the
    // primary stays as it is.
    if (secondary->video_present && ensure_frame_index(secondary)) return fail();
    return 0;
}

extern "C" void mpegDecCloseSecondary(mpegDecInfo* secondary)
{
    if (!secondary) {
        default_err_printf("Invalid mpegDecInfo parameter");
        return;
    }
    if (!secondary->is_open || !secondary->priv) {
        secondary->is_open = 0;
        return;
    }
    // Only what the secondary owns: the title set stays while its primary holds it.
    mpegDecCloseMPEG(secondary);
    secondary->coded_frame = secondary->coded_audio = nullptr;
    secondary->coded_frame_size = secondary->coded_audio_size = 0;
}
