// Fast opens: the frame count from packet timestamps (multiplexed inputs) or from
// GOP time codes (elementary video), and frame seeks that search the input by
// time instead of reading a per-frame index.
#include "mpegdec_internal.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace mpegdec {
namespace {

// Ticks per second for the times in this code. A frame duration is kTicks divided by the frame
// rate, so 25 fps gives 1,080,000 ticks and 30000/1001 fps gives 900,900.
constexpr int64_t kTicks = 27000000;
// Bytes (5 MiB) that the open functions read from the data start while looking for a first picture
// with a known time. Past that they give up on the fast open.
constexpr uint64_t kFirstWindow = 0x500000;

// Exact comparison of the rates works because scan_video_start copies frame_rate into film_rate
// and changes it only after seeing repeated fields at certain frame rate codes.
bool pulldown_removed(mpegDecInfo* info) { return info->film_rate != info->frame_rate; }

// Presentation times of pictures read in coded order.
struct PictureClock {
    // A time of -1 means unknown. prev_tr and prev_rff describe the last picture read in coded
    // order. gop_limit is the highest temporal reference met in the current group plus one, and
    // kept_limit holds that value for the group before. gop_start comes from a GOP time code and
    // is filled in only for input without a system layer.
    bool multiplexed = false;
    int64_t duration = 0, half = 0;
    bool removal = false; // pulldown removed (and not frame rate code 6)
    int first_drop = -1;
    int64_t time = -1;
    int prev_tr = 0, prev_rff = 0;
    int gop_limit = 0, kept_limit = 0;
    int64_t gop_start = -1;
    int field_phase = 0;
    bool whole_gop = false; // the current group was read from its header
};

// pkt and off are what position_at_picture needs to return to this picture, while position is what
// byte comparisons use. time may be extrapolated by the clock; pts is set only from a packet
// timestamp, so the two can differ.
struct Picture {
    uint64_t pkt = 0;
    int64_t off = 0;
    int type = 0, tr = 0, rff = 0;
    int64_t time = -1, pts = -1; // pts: the picture's own packet time
    bool gop = false, closed = false;
    uint64_t position = 0; // the reader's position after the picture header
    PictureClock clock;    // the clock right after this picture
};

// Copies values that scan_video_start works out, so that scan has to run first. The new clock has
// no time yet: pictures stay at -1 until a packet timestamp or a group header supplies one.
PictureClock make_clock(mpegDecInfo* info)
{
    Private* p = priv(info);
    PictureClock c;
    c.multiplexed = p->video.multiplexed != 0;
    c.duration = p->frame_duration;
    c.half = p->half_duration;
    // Code 6 is left out because its repeats double whole frames. The start scan has already
    // doubled frame_duration for it, and adding half durations would count the repeats twice.
    c.removal = pulldown_removed(info) && info->frame_rate_code != 6;
    c.first_drop = p->first_drop_flag;
    return c;
}

// Ticks covered by d display steps. With pulldown removed, frames alternate between two and three
// fields, so two steps last five fields. With duration 900,900 and half 450,450, d = 5 gives
// 4,504,500 + 2 * 450,450 = 5,405,400, or 5,855,850 when odd_extra says the unpaired frame is a
// three-field one.
int64_t steps_time(const PictureClock& c, int64_t d, bool odd_extra)
{
    int64_t t = d * c.duration;
    if (c.removal) t += (d / 2) * c.half + ((d % 2) && odd_extra ? c.half : 0);
    return t;
}

// The next picture with its presentation time.
bool read_picture(mpegDecInfo* info, PictureClock& c, Picture& out)
{
    Private* p = priv(info);
    StreamReader& r = p->video;
    // Cleared before the read so that a nonzero value afterwards means a group header came just
    // before this picture, not before an earlier one.
    info->gop_found = 0;
    const int prev_tr = c.prev_tr, prev_rff = c.prev_rff;
    if (next_picture(info, r)) return false;
    out.pkt = p->pic_pkt;
    out.off = p->pic_off;
    out.type = info->picture_type;
    out.tr = info->temporal_reference;
    out.rff = info->repeat_first_field;
    out.gop = info->gop_found != 0;
    out.closed = info->closed_gop != 0;
    out.position = r.position;
    out.pts = p->pic_pts;
    if (out.gop && c.multiplexed && c.time != -1 && !c.whole_gop && p->pic_pts < 0) {
        // The previous group was entered in its middle: its length is not known.
        c.time = -1;
    }
    if (out.gop) {
        c.whole_gop = true;
        // The finished group's length has to be saved before gop_limit restarts for the new group,
        // because the step across the boundary below needs it.
        c.kept_limit = c.gop_limit;
        c.gop_limit = out.tr + 1;
        if (c.first_drop < 0) c.first_drop = info->drop_frame_flag;
    } else {
        c.gop_limit = std::max(c.gop_limit, out.tr + 1);
    }
    if (c.multiplexed && c.time != -1) {
        // A picture's own timestamp replaces the running time, so extrapolation errors do not
        // build up past it.
        if (p->pic_pts >= 0) {
            c.time = p->pic_pts;
        } else {
            const int64_t d = out.gop ? (c.kept_limit - prev_tr) + out.tr : out.tr - prev_tr;
            c.time += steps_time(c, d, prev_rff != 0);
        }
    } else {
        if (out.gop) {
            // Tells whether the even-numbered pictures of the group carry the repeated field,
            // assuming repeats alternate. Reference 2 with a repeat and reference 1 without one
            // both give 1.
            c.field_phase = out.rff ^ (out.tr & 1);
            if (!c.multiplexed) {
                // The time code counts whole frames at the rate rounded up. At 25 fps, 00:01:00
                // plus 5 pictures is 60 * 25 + 5 = 1505 frames, which is then multiplied by the
                // frame duration.
                const int64_t seconds = info->gop_hours * 3600 + info->gop_minutes * 60 + info->gop_seconds;
                const int64_t frames = (info->frame_rate_code == 4 && c.first_drop == 0)
                                           ? seconds * 30
                                           : seconds * static_cast<int64_t>(std::ceil(info->frame_rate));
                c.gop_start = (frames + info->gop_pictures) * c.duration;
            }
        }
        // Without a system layer the time is worked out afresh from the group's start for each
        // picture, so an error does not carry over to the next group. Before the first group
        // header it stays -1. For multiplexed input the first packet timestamp starts the clock,
        // and a negative one leaves it unknown.
        if (!c.multiplexed)
            c.time = c.gop_start < 0 ? -1 : c.gop_start + steps_time(c, out.tr, c.field_phase != 0);
        else
            c.time = p->pic_pts;
    }
    c.prev_tr = out.tr;
    c.prev_rff = out.rff;
    out.time = c.time;
    out.clock = c;
    return true;
}

void position_reader(mpegDecInfo* info, uint64_t position)
{
    Private* p = priv(info);
    StreamReader& r = p->video;
    if (info->stream_type == 3) {
        // Transport packets: start on a packet boundary of the data.
        const uint64_t size = 188 + static_cast<uint64_t>(info->packet_prefix);
        const uint64_t base = static_cast<uint64_t>(info->data_start);
        // Rounds down to a packet start counted from the data start. With 188-byte packets and a
        // base of 0, position 1000 becomes 940.
        if (position > base) position = base + (position - base) / size * size;
    }
    seek_byte(info, r, position);
    reset_picture_state(info);
    // Forgets the timestamp from the old position, which would otherwise be taken for that of the
    // next picture read here.
    p->pic_pts = -1;
}

// The start scan: frame duration, GOP structure, pulldown and film rate from the
// first GOPs. Fails (1) when the first I pictures' timestamps are not plausible.
int scan_video_start(mpegDecInfo* info)
{
    Private* p = priv(info);
    StreamReader& r = p->video;
    const uint64_t start = static_cast<uint64_t>(info->data_start);
    info->sequence_found = 0;
    p->pictures_scanned = 1;
    position_reader(info, start);
    info->gop_found = 0;
    if (next_picture(info, r) || !info->sequence_found || info->frame_rate <= 0) {
        report(info, "First sequence header not found, invalid MPEG file");
        return 1;
    }
    // Set afresh from the frame rate on each scan, so the doubling for codes 6 and 7 at the end
    // does not accumulate when the scan is run again.
    p->frame_duration = static_cast<int64_t>(kTicks / info->frame_rate);
    p->half_duration = p->frame_duration / 2;
    p->first_drop_flag = info->gop_found ? info->drop_frame_flag : -1;
    info->first_top_field_first = info->top_field_first;
    info->pulldown = info->repeat_first_field ^ (info->temporal_reference & 1);
    info->gop_n = info->gop_m = -1;
    info->gop_irregular = 0;
    p->repeated_timestamps = false;
    bool rff_seen = info->repeat_first_field != 0;
    int64_t noted = -1;
    bool after_i = info->picture_type == 1, counting_m = false;
    int gops = info->picture_type == 1 ? 1 : 0;
    if (info->picture_type == 1) {
        noted = p->pic_pts;
        info->gop_n = info->gop_m = 1;
    }
    const int wanted = std::max(0, info->start_gops) + 3;
    while (gops < wanted && !p->abort_word) {
        info->gop_found = 0;
        if (next_picture(info, r)) break;
        ++p->pictures_scanned;
        if (info->repeat_first_field) rff_seen = true;
        if (p->first_drop_flag < 0 && info->gop_found) p->first_drop_flag = info->drop_frame_flag;
        if (info->picture_type != 1) {
            ++info->gop_n;
            if (info->picture_type == 2) {
                if (after_i) {
                    info->gop_m = 1;
                    counting_m = true;
                } else {
                    counting_m = false;
                }
                after_i = false;
            } else if (counting_m) {
                ++info->gop_m;
            }
            if (noted >= 0 && p->pic_pts == noted) p->repeated_timestamps = true;
            continue;
        }
        if (p->video.multiplexed) {
            if (noted < 0) {
                noted = p->pic_pts;
            } else if (p->pic_pts >= 0 && !p->describe_only) {
                int64_t limit = (p->pictures_scanned + 2) * p->frame_duration;
                // At these two rates whole frames may be repeated, and frame_duration is not
                // doubled until the end of the scan, so the limit is doubled here.
                if (rff_seen && (info->frame_rate_code == 6 || info->frame_rate_code == 7)) limit *= 2;
                if (p->pic_pts - noted > limit) return 1;
            }
        }
        ++gops;
        after_i = true;
        counting_m = false;
        if (gops < wanted) info->gop_n = info->gop_m = 1;
    }
    if (info->gop_m > 0 && info->gop_n > 0)
        info->gop_irregular = info->gop_n % info->gop_m ? 1 : 0;
    else
        info->gop_n = info->gop_m = 0;
    // film_rate stays equal to the frame rate unless a repeated field was seen. That equality is
    // how pulldown_removed recognizes streams without pulldown.
    info->film_rate = info->frame_rate;
    if (rff_seen) {
        switch (info->frame_rate_code) {
            case 3:
            case 5:
                info->film_rate = 24.0;
                break;
            case 4:
                info->film_rate = 24000.0 / 1001;
                break;
            case 6:
                info->film_rate = 25.0;
                // At code 6 (50 fps) a film frame is shown for two whole frames, so a longer frame
                // duration is enough and no half-duration steps are needed.
                p->frame_duration *= 2;
                p->half_duration *= 2;
                break;
            case 7:
                // At code 7 (60000/1001 fps) film frames last two or three whole frames. Doubling
                // both durations lets the same two-and-three pattern used at code 4 apply.
                p->frame_duration *= 2;
                p->half_duration *= 2;
                info->film_rate = 24000.0 / 1001;
                break;
            default:
                break;
        }
    }
    return 0;
}

// Moves the first time back for the pictures of the first timed picture's group that
// are shown before it (not the B pictures of an open group).
int64_t earlier_pictures(mpegDecInfo* info, PictureClock& c, const Picture& timed, const std::vector<Picture>& before)
{
    int count = 0;
    bool rff_step = false;
    auto take = [&](const Picture& q) {
        if (q.tr < timed.tr && !(q.type == 3 && !q.closed)) {
            ++count;
            if (q.rff) rff_step = true;
        }
    };
    for (const Picture& q : before) take(q);
    Picture q;
    while (read_picture(info, c, q) && !q.gop) take(q);
    int64_t back = count * c.duration;
    if (c.removal) back += (count / 2) * c.half + ((count % 2) && rff_step ? c.half : 0);
    return back;
}

// Fast open of a multiplexed input.
void build_video_index_pts(mpegDecInfo* info)
{
    Private* p = priv(info);
    StreamReader& r = p->video;
    info->frame_count = 0;
    if (!info->quiet && info->inf_printf) info->inf_printf("Searching for video frames...");
    if (scan_video_start(info)) return;
    const uint64_t start = static_cast<uint64_t>(info->data_start);
    position_reader(info, start);
    PictureClock c = make_clock(info);
    Picture q, timed;
    std::vector<Picture> before;
    bool found = false;
    while (read_picture(info, c, q)) {
        if (q.time >= 0 && info->sequence_found) {
            timed = q;
            found = true;
            break;
        }
        before.push_back(q);
        if (r.position > start + kFirstWindow) break;
    }
    if (!found) return;
    const int decode_number = static_cast<int>(before.size());
    info->first_time = timed.time;
    p->first_i_time = -1;
    if (!before.empty() && before.front().type == 1) {
        int64_t k = decode_number - timed.tr;
        p->first_i_time = info->first_time + k * c.duration + (c.removal ? (k / 2) * c.half : 0);
    }
    info->first_time -= earlier_pictures(info, c, timed, before);

    // The last I picture: windows back from the end, each a quarter buffer earlier.
    const uint64_t end = p->end_position;
    const uint64_t bs = p->buffer_size;
    // With a 1 MiB buffer the windows begin 1 MiB, 1.25 MiB, 1.5 MiB and so on before the end,
    // down to the data start. After the first window, search_limit is set to where the previous
    // window began, so bytes already searched are not gone through again.
    uint64_t window = end - start > bs ? end - bs : start;
    uint64_t limit = 0;
    int64_t last_time = -1;
    int last_tr = 0;
    uint64_t found_window = 0;
    while (true) {
        position_reader(info, window);
        r.search_limit = limit;
        PictureClock wc = make_clock(info);
        while (read_picture(info, wc, q))
            if (q.type == 1 && q.pts >= 0 && q.pts > last_time) {
                last_time = q.pts;
                last_tr = q.tr;
                found_window = window;
            }
        // Has to be cleared before the loop is left, since the pass below reads from the found
        // window right to the end of the data.
        r.search_limit = 0;
        if (last_time >= 0 || window <= start) break;
        limit = window;
        window = window - start > bs / 4 ? window - bs / 4 : start;
    }
    if (last_time < 0) return;

    // The pictures shown after that I picture, to the end of the data.
    position_reader(info, found_window);
    PictureClock ec = make_clock(info);
    bool at_i = false;
    while (read_picture(info, ec, q))
        if (q.type == 1 && q.pts == last_time) {
            at_i = true;
            break;
        }
    if (!at_i) return;
    int after = 1;
    bool own_gop = true;
    p->video_end = std::max<uint64_t>(p->video_end, r.position);
    while (read_picture(info, ec, q)) {
        if (q.gop) own_gop = false;
        if (!own_gop || q.tr > last_tr) ++after;
        p->video_end = std::max<uint64_t>(p->video_end, r.position);
    }
    int64_t count = static_cast<int64_t>(
        std::floor(static_cast<double>(last_time - info->first_time) / kTicks * info->film_rate + 0.5));
    if (count >= p->pictures_scanned) {
        count += after;
        info->frame_count = static_cast<int>(count);
        info->last_time =
            info->first_time + static_cast<int64_t>(std::ceil(static_cast<double>(count) / info->film_rate * kTicks));
    }
}

// Fast open of an input without a system layer, from GOP time codes.
void build_video_index_es(mpegDecInfo* info)
{
    Private* p = priv(info);
    StreamReader& r = p->video;
    info->frame_count = 0;
    if (!info->quiet && info->inf_printf) info->inf_printf("Searching for video frames...");
    if (scan_video_start(info)) return;
    const uint64_t start = static_cast<uint64_t>(info->data_start);
    position_reader(info, start);
    PictureClock c = make_clock(info);
    Picture q, timed;
    std::vector<Picture> before;
    bool found = false;
    while (read_picture(info, c, q)) {
        if (q.time >= 0) {
            timed = q;
            found = true;
            break;
        }
        before.push_back(q);
        if (r.position > start + kFirstWindow) break;
    }
    if (!found) {
        report(info, "First gop header not found, unable to open file in fast mode");
        return;
    }
    info->first_time = timed.time - earlier_pictures(info, c, timed, before);
    if (info->first_time < 0) return;

    const uint64_t end = p->end_position;
    const uint64_t bs = p->buffer_size;
    uint64_t step_start = end - start > bs ? end - bs : start;
    int64_t last_time = -1;
    int64_t counter = 0;
    while (true) {
        position_reader(info, step_start);
        PictureClock wc = make_clock(info);
        int64_t previous_gop = -1;
        while (read_picture(info, wc, q)) {
            if (q.gop) {
                // A group that starts earlier than the one before it means the time codes run
                // backwards, so no length can be taken from them and the fast open fails.
                if (wc.gop_start < previous_gop) return;
                previous_gop = wc.gop_start;
            }
            if (q.type == 1 && q.time >= 0 && q.time > last_time) {
                last_time = q.time;
                counter = -q.tr;
            } else if (last_time >= 0) {
                ++counter;
            }
            p->video_end = std::max<uint64_t>(p->video_end, r.position);
        }
        if (last_time >= 0 || step_start <= start) break;
        step_start = step_start - start > bs ? step_start - bs : start;
    }
    if (last_time < 0) return;
    const double seconds =
        static_cast<double>(counter + 1) / info->film_rate + static_cast<double>(last_time - info->first_time) / kTicks;
    const uint64_t data_end = p->video_end;
    // In MPEG-1 a bit rate field of all ones marks a variable rate, which gives nothing to compare
    // the length with.
    if (!(info->mpeg2 == 0 && info->bit_rate_value == 0x3FFFF)) {
        // The field is in units of 400 bits per second, or 50 bytes. A value of 20,000 over 60 s
        // predicts 60,000,000 bytes, and with k = 2 a data end between 30,000,000 and 120,000,000
        // is accepted. A vbv_delay of 0xFFFF signals variable rate, so the margin widens to 16.
        const double expected = std::trunc(static_cast<double>(info->bit_rate_value) * 50 * seconds);
        const double k = info->vbv_delay == 0xFFFF ? 16 : 2;
        const double bytes = static_cast<double>(data_end);
        if (expected < bytes / k || expected > bytes * k) {
            if (info->bit_rate_value > 30000) {
                info->frame_count = 0;
            } else {
                // The time codes are dropped and the length comes from size over bit rate:
                // 60,000,000 bytes at 1,000,000 bytes per second and 25 fps give 1500 frames. The
                // flag set next makes fast_seek_frame search by byte position, since the times
                // cannot be relied on.
                info->frame_count = static_cast<int>(
                    std::ceil(static_cast<double>(data_end - start) / (info->bit_rate_value * 50.0) * info->film_rate));
                info->frame_count_estimated = 1;
            }
            return;
        }
    }
    const double frames = seconds * info->film_rate + 0.5;
    info->frame_count = frames > 0 ? static_cast<int>(frames) : 0;
    // Time codes that do not advance: the start scan alone met more pictures.
    if (info->frame_count < p->pictures_scanned) info->frame_count = 0;
    info->last_time =
        info->first_time +
        static_cast<int64_t>(std::ceil(static_cast<double>(info->frame_count) / info->film_rate * kTicks));
}

} // namespace

// Returns 0 when the input can be used without a per-frame index and 1 when the caller has to open
// it another way. AVC video and segment lists are turned down at once.
int fast_open_video(mpegDecInfo* info)
{
    Private* p = priv(info);
    p->video_end = static_cast<uint64_t>(info->data_start);
    info->frame_count_estimated = 0;
    if (info->video_avc || p->segment_list) return 1;
    if (info->stream_type == 0)
        build_video_index_es(info);
    else
        build_video_index_pts(info);
    if (info->frame_count < 1) {
        info->frame_count_estimated = 0;
        return 1;
    }
    if (p->video_end <= static_cast<uint64_t>(info->data_start)) p->video_end = p->end_position;
    // The per-frame tables are emptied because the fast open does not fill them. The fast_opened
    // flag is what later lets ensure_frame_index know that a full count is still to be done.
    p->frames.clear();
    p->display_to_coded.clear();
    p->fast_opened = true;
    return 0;
}

// Replaces the fast open's figures with a full count, and does nothing if that was already done.
// On failure the earlier count and times are put back and 1 is returned, with fast_opened still
// set, so fast seeks can go on.
int ensure_frame_index(mpegDecInfo* info)
{
    Private* p = priv(info);
    if (!p->fast_opened) return 0;
    const int estimated = info->frame_count;
    const int64_t first = info->first_time, last = info->last_time;
    if (count_frames(info) || info->frame_count < 1) {
        info->frame_count = estimated;
        info->first_time = first;
        info->last_time = last;
        return 1;
    }
    p->fast_opened = false;
    info->frame_count_estimated = 0; // the scan counted every frame
    reset_decoder_position(info);
    return 0;
}

namespace {

// An estimated frame count: frame n is the picture at n / frame_count of the video's
// bytes, decoded from the I pictures before it (two of them, so that the leading B
// pictures of an open group have both references).
int byte_seek_frame(mpegDecInfo* info, int n)
{
    Private* p = priv(info);
    StreamReader& r = p->video;
    const uint64_t start = static_cast<uint64_t>(info->data_start);
    const uint64_t end = std::max<uint64_t>(p->video_end, start + 1);
    // At least 4, so that a quarter of it is at least one byte and stepping back makes progress.
    const uint64_t bs = std::max<uint32_t>(p->buffer_size, 4);
    const uint64_t step = bs / 4;
    // The product is formed in 128 bits because a byte length times a frame number can exceed 64.
    // For 8,000,000 bytes and 2000 frames, frame 500 aims 2,000,000 bytes past the start.
    const uint64_t target =
        start + static_cast<uint64_t>(static_cast<unsigned __int128>(end - start) * static_cast<uint64_t>(n) /
                                      static_cast<uint64_t>(info->frame_count));
    const auto back = [&](uint64_t from, uint64_t by) { return from - start > by ? from - by : start; };
    const auto no_i_frame = [&] {
        report(info, "Unable to find an I frame for byte %u", static_cast<unsigned>(target));
        return 1;
    };
    uint64_t pos = target;
    Picture first;
    bool found = false;
    for (int attempt = 0; attempt < 4096 && !found; ++attempt) {
        if (pos > end) pos = back(end, bs);
        if (pos < start) pos = start;
        const bool at_start = pos == start;
        position_reader(info, pos);
        PictureClock c = make_clock(info);
        Picture q;
        if (!read_picture(info, c, q)) {
            if (at_start) {
                report(info, "Unable to find frame %d", n);
                return 1;
            }
            pos = back(pos, bs);
            continue;
        }
        // Without a system layer a picture is entered through its group's header.
        bool entered = q.gop || r.multiplexed;
        while (!entered && read_picture(info, c, q)) entered = q.gop;
        if (!entered) {
            if (at_start) {
                report(info, "Unable to find frame %d", n);
                return 1;
            }
            pos = back(pos, step);
            continue;
        }
        bool retry = false;
        while (true) {
            if (q.type == 1 && (q.position <= target || at_start)) {
                first = q;
                found = true;
                break;
            }
            if (q.position > target && !at_start) {
                retry = true;
                break;
            }
            if (!read_picture(info, c, q)) {
                if (at_start) return no_i_frame();
                retry = true;
                break;
            }
        }
        if (retry) pos = back(pos, step);
    }
    if (!found) return no_i_frame();

    // The last two I pictures before the target byte.
    Picture older, newer = first, q;
    int count = 1;
    {
        PictureClock c = make_clock(info);
        while (r.position < target && read_picture(info, c, q)) {
            if (q.position >= target) break;
            if (q.type != 1) continue;
            older = newer;
            newer = q;
            count = 2;
        }
    }
    const Picture& from = count == 2 ? older : newer;
    FrameEntry at;
    at.pkt = from.pkt;
    at.off = from.off;

    // The target: the picture whose header reaches the target byte, counted in coded order.
    position_at_picture(info, r, at);
    reset_picture_state(info);
    PictureClock c = make_clock(info);
    Picture last;
    int pictures = 0, i_seen = 0;
    bool have = false;
    while (read_picture(info, c, q)) {
        if (q.type == 1) ++i_seen;
        last = q;
        have = true;
        if (i_seen >= count && q.position >= target) break;
        ++pictures;
    }
    if (!have || i_seen < count) return no_i_frame();
    if (pictures > 0 && last.position < target) --pictures; // the data ended first: its last picture
    // A leading B picture of an open group reached from its own I picture alone has no
    // forward reference: that I picture is delivered instead.
    if (count == 1 && last.type == 3 && !newer.closed && last.tr < newer.tr) {
        pictures = 0;
        last = newer;
    }
    position_at_picture(info, r, at);
    reset_picture_state(info);
    const int result = info->no_reorder ? Decode_To_Target_Frame_No_Reorder(info, pictures, last.tr)
                                        : Decode_To_Target_Frame(info, pictures, last.tr);
    info->delivered_picture_type = info->picture_type;
    if (result) {
        report(info, "Unable to find frame %d", n);
        return 1;
    }
    return 0;
}

} // namespace

int fast_seek_frame(mpegDecInfo* info, int n)
{
    Private* p = priv(info);
    if (info->frame_count_estimated) return byte_seek_frame(info, n);
    StreamReader& r = p->video;
    const bool removal = pulldown_removed(info) && info->frame_rate_code != 6;
    const int64_t dur = p->frame_duration, half = p->half_duration;
    // Display time of frame n. With pulldown removed each pair of frames adds one half duration.
    // For n = 5 and duration 900,900 that is 4,504,500 + 2 * 450,450, plus one more half if the
    // stream begins with a three-field frame.
    int64_t T = info->first_time + n * dur;
    if (removal) T += (n / 2) * half + ((n & 1) && info->first_top_field_first && info->pulldown ? half : 0);
    const uint64_t start = static_cast<uint64_t>(info->data_start);
    const uint64_t end = std::max<uint64_t>(p->video_end, start + 1);
    const uint64_t bs = p->buffer_size;
    const double per_frame = static_cast<double>(end - start) / info->frame_count;
    const double bytes_per_second = std::trunc(per_frame * info->film_rate);
    const double rate = removal ? info->film_rate : info->frame_rate;
    const int back_off = static_cast<int>(std::ceil(1.3 * rate));
    const int64_t quarter = static_cast<int64_t>(dur / 4);
    const int64_t near = T - quarter;

    int64_t pos = static_cast<int64_t>(start + static_cast<uint64_t>(per_frame * std::max(n - back_off, 0)));
    bool stepped_back = false, jumped = false;
    int64_t jump_from = -1, back_from = -1;
    Picture decode_start;
    bool have_start = false;
    for (int attempt = 0; attempt < 256 && !have_start; ++attempt) {
        if (pos > static_cast<int64_t>(end)) {
            pos = static_cast<int64_t>(end) - static_cast<int64_t>(bs);
            stepped_back = true;
        }
        if (pos < static_cast<int64_t>(start)) pos = static_cast<int64_t>(start);
        const bool at_start = pos == static_cast<int64_t>(start);
        position_reader(info, static_cast<uint64_t>(pos));
        PictureClock c = make_clock(info);
        if (at_start && p->first_i_time >= 0) c.time = -1;
        Picture q, newer, older;
        int timed_i = 0;
        int64_t stop_time = -1;
        bool ended = false;
        while (true) {
            if (!read_picture(info, c, q)) {
                ended = true;
                break;
            }
            if (q.type == 1 && q.time < 0 && at_start && p->first_i_time >= 0 && timed_i == 0) {
                q.time = p->first_i_time;
                q.clock.time = q.time;
                c.time = q.time;
            }
            if (q.type == 1 && q.time >= 0 && q.time <= near) {
                older = newer;
                newer = q;
                ++timed_i;
                continue;
            }
            if (q.time >= 0 && (q.type == 1 ? q.time >= near : q.time >= T) && timed_i == 0) {
                stop_time = q.time;
                break;
            }
            if (q.type == 1 && q.time >= near) break;
            if (q.time > T + 2 * kTicks) break;
        }
        if (timed_i == 0) {
            if (at_start) {
                // The target lies before the first timed I picture: start at the first one.
                position_reader(info, start);
                PictureClock sc = make_clock(info);
                while (read_picture(info, sc, q))
                    if (q.type == 1) {
                        if (q.time < 0 && p->first_i_time >= 0) {
                            q.time = p->first_i_time;
                            q.clock.time = q.time;
                        }
                        newer = q;
                        timed_i = 1;
                        break;
                    }
                if (!timed_i) break;
            } else {
                // Step back: by the estimated distance when far past the target.
                int64_t back = static_cast<int64_t>(bs / 4);
                if (!ended && T > info->first_time + 2 * kTicks && stop_time > T + 2 * kTicks) {
                    // Turns the overshoot into bytes: 10 s past the target at 1,000,000 bytes per
                    // second steps back 10,000,000. After a forward jump, an estimate reaching as
                    // far back as the previous step is replaced by a quarter buffer, so the search
                    // does not swing between the same two places.
                    int64_t estimate =
                        static_cast<int64_t>(static_cast<double>(stop_time - T) * bytes_per_second / kTicks);
                    if (!(jumped && back_from >= 0 && pos - estimate <= back_from)) back = estimate;
                    back_from = pos;
                }
                pos -= std::max<int64_t>(back, 1);
                stepped_back = true;
                continue;
            }
        }
        if (T > info->first_time + 2 * kTicks && newer.time < T - 2 * kTicks) {
            const int64_t J =
                static_cast<int64_t>(static_cast<double>((T - newer.time) / kTicks - 1) * bytes_per_second);
            if (J > 0 && (!stepped_back || !jumped || pos + J < jump_from)) {
                jump_from = pos;
                jumped = true;
                pos += J;
                continue;
            }
        }
        decode_start = newer;
        have_start = true;
    }
    if (!have_start) {
        report(info, "Unable to find frame %d", n);
        return 1;
    }

    // From the I picture to the target, in coded order.
    int count = 0, target_tr = decode_start.tr;
    if (std::llabs(T - decode_start.time) > dur / 2) {
        FrameEntry at;
        at.pkt = decode_start.pkt;
        at.off = decode_start.off;
        position_at_picture(info, r, at);
        reset_picture_state(info);
        PictureClock c = decode_start.clock;
        Picture q;
        info->gop_found = 0;
        if (next_picture(info, r)) {
            report(info, "Unable to find frame %d", n);
            return 1;
        }
        // Half a frame either way. With pulldown removed a frame can last three fields, so the
        // margin grows from 450,450 to 675,675 ticks at duration 900,900.
        const int64_t tolerance = (removal ? dur + half : dur) / 2;
        bool found = false;
        while (read_picture(info, c, q)) {
            ++count;
            // The frame count is rounded, so the computed time of the last frame may miss its
            // picture. For that frame the first picture past the target time is accepted too.
            if (q.time >= 0 && (std::llabs(T - q.time) <= tolerance || (n == info->frame_count - 1 && q.time > T))) {
                target_tr = q.tr;
                found = true;
                break;
            }
            if (q.time > T + 2 * kTicks) break;
        }
        if (!found) {
            report(info, "Unable to find frame %d", n);
            return 1;
        }
    }
    FrameEntry at;
    at.pkt = decode_start.pkt;
    at.off = decode_start.off;
    position_at_picture(info, r, at);
    reset_picture_state(info);
    const int result = info->no_reorder ? Decode_To_Target_Frame_No_Reorder(info, count, target_tr)
                                        : Decode_To_Target_Frame(info, count, target_tr);
    info->delivered_picture_type = info->picture_type;
    if (result) {
        report(info, "Unable to find frame %d", n);
        return 1;
    }
    return 0;
}

} // namespace mpegdec

// Entry points outside the namespace. They run just the index search and leave the result in info;
// fast_opened is not set, as that is done by fast_open_video.
void mpegdec_build_video_index_pts(mpegDecInfo* info) { mpegdec::build_video_index_pts(info); }
void mpegdec_build_video_index_es(mpegDecInfo* info) { mpegdec::build_video_index_es(info); }
