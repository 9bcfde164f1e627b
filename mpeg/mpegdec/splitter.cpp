// The splitter: cut points of a multiplexed file read through the caller's seek and
// read callbacks. Given a byte position or a time it reports the time of the picture
// (or audio frame) found there and the input positions of that picture and of the
// I picture a copy has to start from. Nothing is decoded; the indexes tell.
#include "mpegdec_internal.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <new>

namespace mpegdec {
namespace {

constexpr uint64_t kSearchWindow = 0x200000;

int parse_ac3_at(mpegDecInfo* info)
{
    return find_ac3_sync(info, priv(info)->audio, static_cast<uint64_t>(info->data_start));
}

void bind(mpegDecInfo* info, void* handle)
{
    Private* p = priv(info);
    if (handle) info->file_cb_user = handle;
    // The callbacks' file position is unknown: the next read seeks first.
    for (StreamReader* r : {&p->video, &p->audio}) {
        r->needs_seek = true;
        r->file_offset = -1;
        r->cur = r->data_end = 0;
    }
}

// The frame period in 27 MHz ticks; with 3:2 pulldown a frame lasts 2.5 field periods.
double picture_duration(mpegDecInfo* info)
{
    const double period = std::trunc(27000000.0 / info->frame_rate);
    if (info->film_rate == info->frame_rate || info->frame_rate_code == 6) return period;
    return 2.5 * (period / 2);
}

// The I picture decoding starts from for coded picture c (the nearest before it).
int i_frame_before(const std::vector<FrameEntry>& f, int c)
{
    int i = c;
    while (i > 0 && f[static_cast<size_t>(i)].type != 1) --i;
    return i;
}

// A picture's time from the stream's start: its display number in picture durations
// (packet timestamps name only the first picture that begins in a packet).
int64_t video_time(mpegDecInfo* info, const FrameEntry& e)
{
    return static_cast<int64_t>(std::llround(e.display * picture_duration(info)));
}

// The picture at an input position: the first one whose data begins there or later.
int time_for_byte(mpegDecInfo* info, uint64_t position, int64_t& time)
{
    Private* p = priv(info);
    if (position > p->end_position) {
        report(info, "Seek position is past the end of the file");
        return 2;
    }
    const std::vector<FrameEntry>& f = p->frames;
    int c = -1;
    for (size_t k = 0; k < f.size(); ++k)
        if (f[k].pkt >= position && f[k].type) {
            c = static_cast<int>(k);
            break;
        }
    if (c < 0) {
        report(info, "Unable to find timestamp for byte %u", static_cast<uint32_t>(position));
        return 1;
    }
    time = video_time(info, f[static_cast<size_t>(c)]);
    return 0;
}

// A program stream is cut at a pack: the last pack start at or before a packet's.
uint64_t pack_start(mpegDecInfo* info, uint64_t position)
{
    if (info->stream_type != 1 && info->stream_type != 2) return position;
    StreamReader& r = priv(info)->video;
    const uint64_t from = position - std::min<uint64_t>(position, 2048);
    const int kind = r.multiplexed;
    r.multiplexed = 0;
    seek_byte(info, r, from);
    uint64_t found = position;
    for (uint64_t at = from; at <= position && r.byte_real[0] && r.byte_real[3]; ++at) {
        if (show_bits(r, 32) == 0x1BA) found = at;
        flush_bits(info, r, 8);
    }
    r.multiplexed = kind;
    r.needs_seek = true;
    r.file_offset = -1;
    r.cur = r.data_end = 0;
    return found;
}

int seek_video_time(mpegDecInfo* info, int64_t frame, int64_t* t1, uint64_t* p1, int64_t* t2, uint64_t* p2)
{
    Private* p = priv(info);
    if (frame < 0 || frame >= info->frame_count) {
        report(info, "Invalid frame number %d, range is 0 .. %d", static_cast<int>(frame), info->frame_count - 1);
        return 2;
    }
    const int c = p->display_to_coded[static_cast<size_t>(frame)];
    const int i = i_frame_before(p->frames, c);
    const FrameEntry& e = p->frames[static_cast<size_t>(c)];
    const FrameEntry& ie = p->frames[static_cast<size_t>(i)];
    *t1 = video_time(info, e);
    *p1 = pack_start(info, e.pkt);
    *t2 = video_time(info, ie);
    *p2 = pack_start(info, ie.pkt);
    p->current_frame = static_cast<int>(frame);
    return 0;
}

int seek_audio_time(mpegDecInfo* info, int64_t time, int64_t* t1, uint64_t* p1, int64_t* t2, uint64_t* p2)
{
    const double tps = audio_ticks_per_sample(info);
    if (tps <= 0 || time < 0) return 1;
    const auto sample = static_cast<uint64_t>(static_cast<double>(time) / tps);
    if (sample >= info->sample_count) {
        report(info, "Requested sample (%u) is greater than the total number of samples (%u)",
               static_cast<uint32_t>(sample), static_cast<uint32_t>(info->sample_count));
        return 1;
    }
    int64_t at;
    uint64_t where;
    if (audio_sample_place(info, sample, at, where)) return 1;
    *t1 = *t2 = at - audio_start_time(info);
    *p1 = *p2 = where;
    return 0;
}

int common_checks(mpegDecInfo* info)
{
    if (!info->is_open) {
        report(info, "An MPEG file is not open");
        return 1;
    }
    if (!info->audio_present && !info->video_present) {
        report(info, "No audio or video streams available for searching");
        return 1;
    }
    return 0;
}

// Stream checks of the growing forms: the chosen stream must be set up.
int growing_checks(mpegDecInfo* info, bool audio)
{
    if (audio && !splitter_audio_ready(info)) {
        report(info, "Audio index data not yet initialized");
        return 1;
    }
    if (!audio && !splitter_video_ready(info)) {
        report(info, "Video index data not yet initialized");
        return 1;
    }
    return 0;
}

// The audio stream of a finished file, MPEG audio, else LPCM, else AC3: its format and
// frame index.
void open_split_audio(mpegDecInfo* info)
{
    Private* p = priv(info);
    if (!info->audio_present) return;
    if (info->mpa_count || info->ac3_count) {
        if (open_reader(info, p->audio)) {
            info->audio_present = 0;
            return;
        }
        p->audio.multiplexed = p->stream_kind;
    }
    if (info->mpa_count) {
        seek_byte(info, p->audio, static_cast<uint64_t>(info->data_start));
        if (parse_audio_header(info, p->audio) || info->layer == 3) {
            info->audio_present = 0;
            return;
        }
    } else if (info->lpcm_count) {
        info->audio_type = 4;
    } else if (info->ac3_count) {
        if (parse_ac3_at(info)) {
            info->audio_present = 0;
            return;
        }
    } else {
        info->audio_present = 0;
        return;
    }
    // The splitter's audio places need every frame: the full scan.
    const bool full = p->full_scan;
    p->full_scan = true;
    const int failed = open_audio(info);
    p->full_scan = full;
    if (failed) {
        close_audio(info);
        close_reader(info, p->audio);
        info->audio_present = 0;
    }
}

// The first audio sync header kept for copies: the AC3 frame's first bytes with its
// packet header, or the LPCM format with the first packet's header bytes.
int keep_audio_sync(mpegDecInfo* info)
{
    if (info->audio_type == 5) return parse_ac3_at(info);
    if (info->audio_type != 4) return 0; // MPEG audio keeps its header when it is read
    return find_pcm_sync(info);
}

int open_split(mpegDecInfo* info, void* handle)
{
    Private* p = priv(info);
    prepare_for_open(info, 2, -1);
    info->file_cb_user = handle;
    p->name = info->file_name ? info->file_name : "";
    one_callback_input(info);
    if (open_reader(info, p->video)) return 1;
    info->growing = 1;
    if (detect_input(info, kSearchWindow)) return 1;
    p->video.multiplexed = p->stream_kind;
    choose_streams(info);
    info->frame_count = 0;
    info->sample_count = 0;
    info->sample_count32 = 0;
    if (info->video_present) {
        if (count_frames(info) || info->frame_count < 1 || p->abort_word) {
            info->frame_count = 0;
            info->video_present = 0;
        } else {
            take_sequence_header(info);
        }
    }
    open_split_audio(info);
    if (!info->video_present && !info->audio_present) {
        report(info, "Unable to find any audio or video data in file %s", p->name.c_str());
        return 1;
    }
    if (info->audio_present && keep_audio_sync(info)) return 1;
    classify_stream(info);
    p->current_frame = -1;
    return 0;
}

int seek_byte_common(mpegDecInfo* info, int64_t position, int64_t* time, void* handle, int mode)
{
    bind(info, handle);
    const bool audio = (mode == 1 && info->audio_present) || !info->video_present;
    if (audio) {
        int64_t at;
        uint64_t where;
        if (audio_after_byte(info, static_cast<uint64_t>(position), at, where)) return 1;
        *time = at - audio_start_time(info);
        return 0;
    }
    return time_for_byte(info, static_cast<uint64_t>(position), *time) ? 1 : 0;
}

} // namespace
} // namespace mpegdec

using namespace mpegdec;

namespace {

// What every splitter open asks first: services filled, nothing open, both callbacks given.
int split_open_checks(mpegDecInfo* info)
{
    if (!info) return 1;
    fill_services(info);
    if (info->is_open) {
        report(info, "An MPEG file is already open");
        return 1;
    }
    if (!info->stream_seek || !info->stream_read) {
        report(info, "Invalid seek or read callback");
        return 1;
    }
    return 0;
}

} // namespace

extern "C" int mpegSplit(void) { return 0; }
extern "C" int mpegSplitOpenStream(mpegDecInfo*) { return 1; }
extern "C" int mpegSplitSeekFrame(mpegDecInfo*) { return 1; }
extern "C" int mpegSplitSeekSample(mpegDecInfo*) { return 1; }

extern "C" void mpegSplitClose(mpegDecInfo* info) { mpegDecCloseMPEG(info); }

extern "C" int mpegSplitOpenFile(mpegDecInfo* info, void* handle)
{
    if (split_open_checks(info)) return 1;
    if (info->stream_size == 0) {
        report(info, "Invalid file length");
        return 1;
    }
    info->priv = new (std::nothrow) Private;
    if (!info->priv) {
        report(info, "Unable to allocate memory for decoders");
        return 1;
    }
    if (open_split(info, handle)) {
        mpegDecCloseMPEG(info);
        return 1;
    }
    return 0;
}

extern "C" int mpegSplitSeekByte(mpegDecInfo* info, int64_t position, int64_t* time, void* handle, int mode)
{
    if (!info) return 1;
    if (!time || position < 0) {
        report(info, "Invalid parameter");
        return 1;
    }
    if (common_checks(info)) return 1;
    return seek_byte_common(info, position, time, handle, mode);
}

extern "C" int mpegSplitSeekTime(mpegDecInfo* info, int64_t time, int64_t* time1, uint64_t* position1, int64_t* time2,
                                 uint64_t* position2, void* handle, int mode)
{
    if (!info) return 1;
    if (info->frame_count_estimated) {
        report(info, "No time seeking is available");
        return 1;
    }
    if (!time1 || !position1 || !time2 || !position2) {
        report(info, "Invalid parameter");
        return 1;
    }
    if (common_checks(info)) return 1;
    bind(info, handle);
    const bool audio = (mode != 0 && info->audio_present) || !info->video_present;
    if (audio) return seek_audio_time(info, time, time1, position1, time2, position2) ? 1 : 0;
    // The nearest picture: half a picture and more goes to the next one.
    const auto frame = static_cast<int64_t>(std::floor(static_cast<double>(time) / picture_duration(info) + 0.5));
    return seek_video_time(info, frame, time1, position1, time2, position2) ? 1 : 0;
}

extern "C" int mpegSplitOpenFileTSFile(mpegDecInfo* info, void* handle, const char* audio_index,
                                       const char* video_index, int keep_in_memory)
{
    if (split_open_checks(info)) return 1;
    // Only names that are not empty count.
    const char* names[2] = {audio_index && audio_index[0] ? audio_index : nullptr,
                            video_index && video_index[0] ? video_index : nullptr};
    bufstream* none[2] = {};
    if (open_growing(info, true, names, none, keep_in_memory, 2, handle)) return 1;
    info->growing = 1;
    return 0;
}

extern "C" int mpegSplitOpenFileTSStream(mpegDecInfo* info, void* handle, bufstream* audio_index,
                                         bufstream* video_index)
{
    if (split_open_checks(info)) return 1;
    const char* none[2] = {};
    bufstream* streams[2] = {audio_index, video_index};
    if (open_growing(info, false, none, streams, 1, 2, handle)) return 1;
    info->growing = 1;
    return 0;
}

extern "C" int mpegSplitInitTS(mpegDecInfo* info)
{
    if (!info || !info->priv || !priv(info)->growing) return 1;
    const int rc = init_growing(info, true);
    if (rc == 1) mpegSplitClose(info);
    return rc;
}

extern "C" int mpegSplitSeekByteTS(mpegDecInfo* info, int64_t position, int64_t* time, void* handle, int mode)
{
    if (!info) return 1;
    if (!time) {
        report(info, "Invalid parameter");
        return 1;
    }
    if (common_checks(info)) return 1;
    const bool audio = (mode == 1 && info->audio_present) || !info->video_present;
    if (growing_checks(info, audio)) return 1;
    if (splitter_index_files(info) && (audio ? mpegdec_refresh_audio_index(info) : mpegdec_refresh_video_index(info)))
        return 1;
    return seek_byte_common(info, position, time, handle, mode);
}

extern "C" int mpegSplitSeekTimeTS(mpegDecInfo* info, int64_t time, int64_t* time1, uint64_t* position1, int64_t* time2,
                                   uint64_t* position2, void* handle, int mode)
{
    if (!info) return 1;
    if (!time1 || !position1 || !time2 || !position2) {
        report(info, "Invalid parameter");
        return 1;
    }
    if (common_checks(info)) return 1;
    const bool audio = (mode != 0 && info->audio_present) || !info->video_present;
    if (growing_checks(info, audio)) return 1;
    const bool files = splitter_index_files(info);
    bind(info, handle);
    if (audio) {
        const double tps = audio_ticks_per_sample(info);
        if (tps <= 0 || time < 0) return 1;
        const auto sample = static_cast<uint64_t>(static_cast<double>(time) / tps);
        if (files && sample > static_cast<uint64_t>(0.75 * static_cast<double>(info->sample_count)) &&
            mpegdec_refresh_audio_index(info))
            return 1;
        if (sample >= info->sample_count) return 2;
        return seek_audio_time(info, time, time1, position1, time2, position2) ? 1 : 0;
    }
    // Whole pictures only: the picture under way at the time.
    const auto frame = static_cast<int64_t>(std::trunc(static_cast<double>(time) / picture_duration(info)));
    if (files && frame > static_cast<int64_t>(0.75 * info->frame_count) && mpegdec_refresh_video_index(info)) return 1;
    return seek_video_time(info, frame, time1, position1, time2, position2);
}
