// Opening a file: instance preparation, discovery, the frame count and the
// description-only open.
#include "mpegdec_internal.h"

#include <cmath>
#include <cstring>
#include <dlfcn.h>
#include <new>
#include <sys/stat.h>

mpegDecInfo* mpegdec_alloc_existing(get_rc rc);

namespace mpegdec {
namespace {

uint64_t search_window(mpegDecInfo* info)
{
    if (info->search_mb >= 1) return static_cast<uint64_t>(info->search_mb) * 1048576;
    return info->search_stop > 4 ? 104857600 : 2097152;
}

void prepare_instance(mpegDecInfo* info, int mode, int fd)
{
    Private* p = priv(info);
    p->open_mode = mode;
    p->caller_fd = fd;
    p->flags = info->flags;
    p->no_reorder = info->no_reorder;
    p->options3 = info->options3;
    p->buffer_size = info->buffer_size > 0 ? static_cast<uint32_t>(info->buffer_size) : 1048576;
    if (p->buffer_size < 4096) p->buffer_size = 4096;
    p->full_scan = !info->fast_index;
    p->recorder = mode == 0 && info->file_name && has_extension(info->file_name, ".vro");
    p->vro_size_change = false;
    p->vro_width = 0;
    if (!info->fourcc) {
        if ((info->flags & 3) == 3)
            std::memcpy(&info->fourcc, (info->flags & 11) == 11 ? "BGR3" : "BGRA", 4);
        else if (info->flags & 1)
            std::memcpy(&info->fourcc, "YV12", 4);
    }
    info->audio_type = info->seq_header_len = info->audio_header_len = info->audio_extra_len = 0;
    info->video_present = info->audio_present = info->subpic_present = 0;
    info->mpa_mask = info->mpa_count = info->video_mask = info->video_count = 0;
    info->ac3_mask = info->ac3_count = info->lpcm_mask = info->lpcm_count = 0;
    info->subpic_mask = info->subpic_count = 0;
    info->pes_audio88_mask = info->pes_audio88_count = info->pes_audio90_mask = info->pes_audio90_count = 0;
    info->stream_type = info->layer = info->growing = 0;
    info->sequence_found = info->gop_found = 0;
    info->video_avc = 0;
    info->packet_prefix = 0;
    info->picture_structure = 3;
    if (info->video_choice == 0) info->video_choice = 1;
    if (info->audio_choice == 0) info->audio_choice = 1;
    if (info->subpic_choice == 0) info->subpic_choice = 1;
    p->video = StreamReader{};
    p->audio = StreamReader{};
    p->subpic = StreamReader{};
    p->audio.kind = Kind::Audio;
    p->subpic.kind = Kind::Subpic;
    info->is_open = 1;
}

// The name of the open, kept by the library.
bool keep_name(mpegDecInfo* info)
{
    size_t n = std::strlen(info->file_name);
    if (n >= sizeof info->name_copy) {
        report(info, "Unable to open file %s", info->file_name);
        return false;
    }
    priv(info)->name = info->file_name;
    std::memcpy(info->name_copy, info->file_name, n + 1);
    info->file_name = info->name_copy;
    return true;
}

// The input file list of an open by name (a list file is read, anything else is one file).
int make_file_list(mpegDecInfo* info)
{
    Private* p = priv(info);
    p->inputs.clear();
    p->total_size = 0;
    if (has_extension(info->file_name, ".mzl")) {
        p->segment_list = true;
        return read_mzl(info);
    }
    if (has_extension(info->file_name, ".ifo")) return open_title_set(info);
    return add_segment(info, info->file_name, true);
}

int one_input_for_fd(mpegDecInfo* info, int fd)
{
    struct stat st;
    if (fstat(fd, &st) != 0) {
        report(info, "Unable to get the size of the input file");
        return 1;
    }
    Private* p = priv(info);
    InputFile f;
    f.name = "";
    f.size = static_cast<uint64_t>(st.st_size);
    f.last = f.size - 1;
    p->inputs.assign(1, f);
    p->total_size = f.size;
    p->end_position = f.size;
    info->stream_size = f.size;
    return 0;
}

int discover(mpegDecInfo* info)
{
    Private* p = priv(info);
    if (open_reader(info, p->video)) return 1;
    if (detect_input(info, search_window(info))) return 1;
    p->video.multiplexed = p->stream_kind;
    choose_streams(info);
    return 0;
}

// Sets the chosen audio stream's format from its first header: MPEG audio, else
// LPCM, else AC3.
void describe_audio(mpegDecInfo* info)
{
    Private* p = priv(info);
    if (!info->audio_present) return;
    if (!info->mpa_count && info->lpcm_count) {
        // LPCM is found and counted; its format comes with audio delivery.
        info->audio_type = 4;
        return;
    }
    if (!info->mpa_count && !info->ac3_count) return;
    if (open_reader(info, p->audio)) {
        info->audio_present = 0;
        return;
    }
    p->audio.multiplexed = p->stream_kind;
    if (!info->mpa_count) {
        // AC3 is described from its first frame; there is no decoder for it.
        info->audio_type = 5;
        if (find_ac3_sync(info, p->audio, static_cast<uint64_t>(info->data_start))) {
            info->audio_present = 0;
            close_reader(info, p->audio);
        }
        return;
    }
    seek_byte(info, p->audio, static_cast<uint64_t>(info->data_start));
    if (parse_audio_header(info, p->audio) || info->layer == 3 || info->mpa_id == 0) {
        info->audio_present = 0;
        close_reader(info, p->audio);
    }
}

// Every macroblock of the first, intra, picture takes at least one bit: a picture size claiming
// more macroblocks than the file has bits is refused before any picture buffer is made.
bool picture_fits_stream(mpegDecInfo* info)
{
    const int w = info->width, h = info->height;
    if (w <= 0 || h <= 0 || w > 16383 || h > 16383) return false;
    const uint64_t mbs = static_cast<uint64_t>((w + 15) / 16) * static_cast<uint64_t>((h + 15) / 16);
    const uint64_t size = priv(info)->total_size;
    return size == 0 || mbs <= size * 8;
}

} // namespace

// The open by name (mode 0) or over a descriptor (mode 1). With decode, streams
// that need the decoder library are dropped when it is missing.
int open_core(mpegDecInfo* info, int mode, int fd, bool decode)
{
    if (info->is_open) {
        report(info, "An MPEG file is already open");
        return 1;
    }
    prepare_instance(info, mode, fd);
    Private* p = priv(info);
    if (mode == 0) {
        if (!info->file_name || !info->file_name[0]) {
            report(info, "No filename specified");
            return 1;
        }
        if (!keep_name(info) || make_file_list(info)) return 1;
    } else if (one_input_for_fd(info, fd)) {
        return 1;
    }
    if (discover(info)) return 1;
    if (p->segment_list && (info->stream_type == 0 || !info->video_present)) {
        report(info, "Invalid MZL files, must not be elementary streams and must contain video");
        return 1;
    }
    if (!(info->flags & 11) && !info->fourcc && !info->no_reorder) info->video_present = 0;
    if (!(info->flags & 4)) info->audio_present = 0;
    info->frame_count = 0;
    if (info->video_present) {
        // A segment list gets its timestamp offsets first, then one index over the joined files.
        int failed = p->segment_list ? open_mzl(info) : 0;
        // A fast open counts from times; the full scan when asked for, or when that fails. Title
        // sets position frames through their index.
        if (!failed && (p->full_scan || p->segment_list || p->title || fast_open_video(info) != 0))
            failed = count_frames(info);
        if (!failed) take_sequence_header(info);
        if (failed || info->frame_count < 1) {
            info->frame_count = 0;
            info->video_present = 0;
        }
    }
    if (info->video_present && !picture_fits_stream(info)) {
        report(info, "Picture size %dx%d is more than the file could hold", info->width, info->height);
        info->frame_count = 0;
        info->video_present = 0;
    }
    describe_audio(info);
    if (!info->video_present && !info->audio_present) {
        report(info, "Unable to find any audio or video data in file %s", p->name.c_str());
        return 1;
    }
    classify_stream(info);
    if (info->video_present) info->gop_span = static_cast<int>(std::ceil(info->frame_rate));
    if (decode) {
        // Streams the decoder library cannot take are dropped.
        if (info->video_present && ((!info->fourcc && !info->no_reorder) || create_video_decoder(info))) {
            close_video_decoder(info);
            info->video_present = 0;
        }
        // MPEG audio goes through the decoder library; other audio is described only.
        if (info->audio_present && open_audio(info)) {
            close_audio(info);
            close_reader(info, p->audio);
            info->audio_present = 0;
        }
    }
    if (!info->video_present && !info->audio_present) {
        report(info, "Unable to decode any audio or video data in file %s", p->name.c_str());
        return 1;
    }
    return 0;
}

int open_with_index(mpegDecInfo* info, const char* audio_name, const char* video_name)
{
    Private* p = priv(info);
    prepare_instance(info, 0, -1);
    if (!keep_name(info)) return 1;
    if (has_extension(info->file_name, ".vro")) p->recorder = true;
    p->inputs.clear();
    p->total_size = 0;
    if (add_segment(info, info->file_name, true) || open_reader(info, p->video)) return 1;
    // Each index file given is read; a missing or short one is dropped.
    const int video = video_name && video_name[0] ? load_video_index(info, video_name) : 2;
    if (video == 1) return 1;
    std::vector<AudioIndexRecord> audio_records;
    const int audio = audio_name && audio_name[0] ? load_audio_index(info, audio_name, audio_records) : 2;
    if (audio == 1) return 1;
    if (video == 2 && audio == 2) {
        report(info, "Invalid index files");
        return 1;
    }
    p->video.multiplexed = p->stream_kind;
    choose_streams(info);
    if (video == 0) {
        info->gop_span = static_cast<int>(info->frame_rate + 0.5);
        // The group structure from the index.
        info->gop_m = info->gop_n = -1;
        int last_anchor = -1, last_i = -1, groups = 0;
        for (size_t c = 0; c < p->frames.size(); ++c) {
            const FrameEntry& e = p->frames[c];
            if (e.type == 1) {
                // The second group when a third begins (the first may lack its leading B pictures).
                if (last_i >= 0 && (info->gop_n < 0 || groups == 2)) info->gop_n = static_cast<int>(c) - last_i;
                last_i = static_cast<int>(c);
                ++groups;
            }
            if (e.type == 1 || e.type == 2) {
                if (last_anchor >= 0 && info->gop_m < 0) info->gop_m = e.display - last_anchor;
                last_anchor = e.display;
            }
        }
        if (info->gop_n < 0) info->gop_n = info->frame_count;
        if (info->gop_m < 0) info->gop_m = 1;
    } else {
        info->video_present = 0;
    }
    if (!(info->flags & 4)) info->audio_present = 0;
    if (info->video_present && !picture_fits_stream(info)) {
        report(info, "Picture size %dx%d is more than the file could hold", info->width, info->height);
        info->video_present = 0;
    }
    classify_stream(info);
    if (info->video_present && (!info->fourcc || create_video_decoder(info))) {
        close_video_decoder(info);
        info->video_present = 0;
    }
    if (info->audio_present) {
        bool failed = open_reader(info, p->audio) != 0;
        p->audio.multiplexed = p->stream_kind;
        if (failed || open_audio_indexed(info, &audio_records)) {
            close_audio(info);
            close_reader(info, p->audio);
            info->audio_present = 0;
        }
    }
    if (!info->video_present && !info->audio_present) {
        report(info, "Unable to find any audio or video data in file %s", p->name.c_str());
        return 1;
    }
    return 0;
}

int get_info(mpegDecInfo* info)
{
    Private* p = priv(info);
    p->describe_only = true;
    prepare_instance(info, 0, -1);
    if (!keep_name(info) || make_file_list(info) || discover(info)) return 1;
    info->frame_count = 0;
    info->sample_count = 0;
    if (info->video_present) {
        // The start of the video: sequence and group structure.
        StreamReader& r = p->video;
        seek_byte(info, r, static_cast<uint64_t>(info->data_start));
        reset_picture_state(info);
        int pictures = 0, last_anchor = -1, anchors = 0;
        info->gop_m = info->gop_n = -1;
        bool pulldown = false;
        int gop_start = -1;
        while (pictures < 200 && !next_picture(info, r)) {
            if (info->picture_type == 1) {
                if (gop_start >= 0 && info->gop_n < 0) info->gop_n = pictures - gop_start;
                gop_start = pictures;
            }
            if (info->picture_type == 1 || info->picture_type == 2) {
                // Anchor distance in display order, within one group.
                if (info->gop_found) last_anchor = -1;
                info->gop_found = 0;
                if (last_anchor >= 0 && info->gop_m < 0 && info->temporal_reference > last_anchor)
                    info->gop_m = info->temporal_reference - last_anchor;
                last_anchor = info->temporal_reference;
                ++anchors;
            }
            if (pictures == 0) info->first_top_field_first = info->top_field_first;
            if (info->repeat_first_field && !info->progressive_sequence) pulldown = true;
            ++pictures;
            if (info->gop_n > 0 && info->gop_m > 0 && pictures > 60) break;
        }
        if (!info->sequence_found) return 1;
        if (info->gop_n < 0) info->gop_n = pictures;
        if (info->gop_m < 0) info->gop_m = 1;
        info->film_rate = pulldown && info->frame_rate_code == 4 ? 24000.0 / 1001 : info->frame_rate;
    }
    describe_audio(info);
    // LPCM: its format from the first packet's header.
    if (info->audio_present && info->audio_type == 4 && find_pcm_sync(info)) info->audio_present = 0;
    classify_stream(info);
    return 0;
}

} // namespace mpegdec

using namespace mpegdec;

extern "C" int mpegDecOpen(mpegDecInfo* info, const char* name)
{
    if (!info || !info->priv) return 1;
    Private* p = priv(info);
    // A second open starts afresh; the remembered name and what it keeps for a reopen stay.
    mpegDecClose(info);
    if (!name && p->last_name.empty()) {
        report(info, "No input file specified");
        return 1;
    }
    // The name may lie in the record itself (name_copy): taken before anything overwrites it.
    const std::string wanted = name ? std::string(name) : p->last_name;
    const bool same = !p->last_name.empty() && wanted == p->last_name;
    p->opening = wanted;
    info->file_name = p->opening.c_str();
    // The instance's last file, unchanged since its fast open: only readers and decoders.
    OpenKey key;
    const bool reusable = cache_key(info, key);
    if (same && reusable && reopen_last(info, key) == 0) return 0;
    p->last_name = wanted;
    info->file_name = p->opening.c_str();
    int rc = open_core(info, 0, -1, true);
    if (rc) {
        p->last_name.clear();
        p->reuse.reset();
        mpegDecClose(info);
    } else if (reusable) {
        remember_last(info, key);
    }
    return rc;
}

extern "C" int mpegDecOpenMPEG(mpegDecInfo* info)
{
    if (!info) {
        default_err_printf("Invalid mpegDecInfo parameter");
        return 1;
    }
    if (info->is_open) {
        report(info, "An MPEG file is already open");
        return 1;
    }
    // Recorder files go through their index files when these exist, and get them after.
    const bool recorder = info->file_name && has_extension(info->file_name, ".vro");
    if (recorder) {
        info->fast_index = 0;
        if (open_recorder(info) == 0) return 0;
    }
    OpenKey key;
    const bool cacheable = cache_key(info, key);
    if (cacheable && open_from_cache(info, key) == 0) return 0;
    info->priv = new (std::nothrow) Private;
    if (!info->priv) {
        report(info, "Unable to allocate memory for decoders");
        return 1;
    }
    int rc = open_core(info, 0, -1, true);
    if (rc) {
        mpegDecCloseMPEG(info);
    } else {
        if (cacheable) store_in_cache(info, key);
        if (recorder) save_recorder_index(info);
    }
    return rc;
}

extern "C" mpegDecInfo* mpegDecOpenExisting(get_rc rc, int fd)
{
    mpegDecInfo* info = mpegdec_alloc_existing(rc);
    if (!info) return nullptr;
    info->priv = new (std::nothrow) Private;
    if (!info->priv) {
        report(info, "Unable to allocate memory for decoders");
        info->free(info);
        return nullptr;
    }
    if (open_core(info, 1, fd, true)) {
        mpegDecCloseExisting(info);
        return nullptr;
    }
    return info;
}

extern "C" int mpegDecGetInfo(mpegDecInfo* info)
{
    if (!info) {
        default_err_printf("Invalid mpegDecInfo parameter");
        return 1;
    }
    if (info->is_open) {
        report(info, "An MPEG file is already open");
        return 1;
    }
    if (!info->file_name || !info->file_name[0]) {
        report(info, "No filename specified");
        return 1;
    }
    info->priv = new (std::nothrow) Private;
    if (!info->priv) {
        report(info, "Unable to allocate memory for decoders");
        return 1;
    }
    int rc = get_info(info);
    // AC3 is described but cannot be delivered.
    if (info->audio_type == 5) info->audio_present = 0;
    mpegDecCloseMPEG(info);
    return rc;
}

namespace mpegdec {
void prepare_for_open(mpegDecInfo* info, int mode, int fd) { prepare_instance(info, mode, fd); }
} // namespace mpegdec
