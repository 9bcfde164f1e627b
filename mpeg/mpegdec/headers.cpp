// Video headers (sequence, extensions, GOP, picture), the frame count and the
// classification of the input into the kit's target formats.
#include "mpegdec_internal.h"

#include <algorithm>
#include <cmath>

namespace mpegdec {
namespace {

// Indexed by frame_rate_code. Entry 0 yields a rate of 0. parse_sequence folds the four-bit codes
// above 8 with & 7, so 9 becomes 1 and 15 becomes 7, which keeps the index within the nine
// entries.
const double kFrameRates[9] = {0, 24000.0 / 1001, 24, 25, 30000.0 / 1001, 30, 50, 60000.0 / 1001, 60};

// Discards the 64 eight-bit entries. The read still has to happen, because the flag for the next
// matrix or the next header field starts right after them.
void read_matrix(mpegDecInfo* info, StreamReader& r)
{
    for (int i = 0; i < 64; ++i) get_bits(info, r, 8);
}

// Expects the 32-bit start code to be consumed already and reads the four-bit identifier itself.
// Identifiers 4 and 8 fall through without effect; a picture's coding extension (8) is picked out
// by next_coded_picture before it gets here.
void parse_extension(mpegDecInfo* info, StreamReader& r)
{
    int id = static_cast<int>(get_bits(info, r, 4));
    if (id == 1) {
        info->profile_and_level = static_cast<int>(get_bits(info, r, 8));
        info->progressive_sequence = static_cast<int>(get_bits(info, r, 1));
        info->chroma_format = static_cast<int>(get_bits(info, r, 2));
        // These are the high bits of fields whose low bits came with the sequence header, so that
        // header has to be parsed first.
        int hx = static_cast<int>(get_bits(info, r, 2));
        int vx = static_cast<int>(get_bits(info, r, 2));
        int brx = static_cast<int>(get_bits(info, r, 12));
        get_bits(info, r, 1);
        int vbvx = static_cast<int>(get_bits(info, r, 8));
        info->low_delay = static_cast<int>(get_bits(info, r, 1));
        info->frame_rate_ext_n = static_cast<int>(get_bits(info, r, 2));
        info->frame_rate_ext_d = static_cast<int>(get_bits(info, r, 5));
        info->mpeg2 = 1;
        // The low 12 bits are kept and the two extension bits go above them: a coded width of
        // 0x080 with hx = 1 becomes 0x1080, or 4224. Masking first means that a second pass
        // replaces the high bits and does not pile them up.
        info->width = (info->width & 0xFFF) | (hx << 12);
        info->height = (info->height & 0xFFF) | (vx << 12);
        info->bit_rate_value = (info->bit_rate_value & 0x3FFFF) | (brx << 18);
        info->vbv_size = (info->vbv_size & 0x3FF) | (vbvx << 10);
        // The rate is coded in units of 400 bit/s and must be worked out again now that the value
        // may be wider than 18 bits; 24500 gives 9800000.
        info->bit_rate = 400.0 * info->bit_rate_value;
        // The top bit marks an escape, where the other bits do not split into profile and level,
        // so both fields are left alone. Otherwise 0x48 gives profile 4 and level 8.
        if (!(info->profile_and_level & 0x80)) {
            info->profile = (info->profile_and_level >> 4) & 7;
            info->level = info->profile_and_level & 15;
        }
        // Scaling starts from the table and not from info->frame_rate, so the factor cannot be
        // applied twice. With both extension fields 0 the factor is 1 and the table rate stands.
        int code = info->frame_rate_code;
        info->frame_rate = kFrameRates[code] * (info->frame_rate_ext_n + 1) / (info->frame_rate_ext_d + 1);
    } else if (id == 2) {
        get_bits(info, r, 3);
        // The three colour codes are present when this flag is set; without it the fields keep
        // what they held before, while the display size below is read in both cases.
        if (get_bits(info, r, 1)) {
            info->colour_primaries = static_cast<int>(get_bits(info, r, 8));
            info->transfer_characteristics = static_cast<int>(get_bits(info, r, 8));
            info->matrix_coefficients = static_cast<int>(get_bits(info, r, 8));
        }
        info->display_horizontal_size = static_cast<int>(get_bits(info, r, 14));
        // A marker bit separates the two 14-bit sizes and has to be stepped over to keep the
        // second one aligned.
        get_bits(info, r, 1);
        info->display_vertical_size = static_cast<int>(get_bits(info, r, 14));
        info->has_display_extension = 1;
    } else if (id == 3) {
        // Quantiser matrices: each present one is 64 bytes.
        for (int i = 0; i < 4; ++i)
            if (get_bits(info, r, 1)) read_matrix(info, r);
    } else if (id == 7) {
        // Picture display extension: as many centre offsets as the picture shows fields or frames.
        int count = 1;
        // The count depends on flags set by parse_picture_coding, so that extension has to come
        // first in the stream. A frame picture in an interlaced sequence has 2 offsets, or 3 with
        // repeat_first_field; a single field has 1. Array entries past the count keep their
        // earlier values.
        if (info->progressive_sequence)
            count = info->repeat_first_field ? (info->top_field_first ? 3 : 2) : 1;
        else if (info->picture_structure == 3)
            count = info->repeat_first_field ? 3 : 2;
        for (int i = 0; i < count; ++i) {
            // The 16 bits are a signed number, so the cast turns 0xFFFF into -1; a marker bit
            // follows each offset.
            info->frame_centre_h_offset[i] = static_cast<int16_t>(get_bits(info, r, 16));
            get_bits(info, r, 1);
            info->frame_centre_v_offset[i] = static_cast<int16_t>(get_bits(info, r, 16));
            get_bits(info, r, 1);
        }
        info->has_picture_display_extension = 1;
    } else if (id == 5 || id == 9 || id == 10) {
        // There is no return value to carry the refusal. at_eof stands in for it, and
        // next_coded_picture tests that flag after an extension that follows a picture header.
        report(info, "%s scalability not supported", id == 5 ? "sequence" : id == 9 ? "spatial" : "temporal");
        r.at_eof = true;
    } else if (id != 4 && id != 8) {
        // An unknown identifier is no more than a warning. Its payload stays unread, and the
        // caller's next start code search passes over it.
        if (!info->quiet && info->wrn_printf)
            info->wrn_printf("reserved extension start code ID, 0x%08X", static_cast<unsigned>(id));
    }
}

// Picture coding extension after the four-bit identifier 8.
void parse_picture_coding(mpegDecInfo* info, StreamReader& r)
{
    // The four motion vector range codes, four bits each, then the two-bit DC precision; both are
    // skipped because this code has no use for them.
    get_bits(info, r, 16);
    get_bits(info, r, 2);
    // 1 is a top field, 2 a bottom field and 3 a whole frame. next_picture relies on these values
    // to pair fields.
    info->picture_structure = static_cast<int>(get_bits(info, r, 2));
    info->top_field_first = static_cast<int>(get_bits(info, r, 1));
    get_bits(info, r, 5); // frame_pred_frame_dct .. alternate_scan
    info->repeat_first_field = static_cast<int>(get_bits(info, r, 1));
    get_bits(info, r, 1); // chroma_420_type
    info->progressive_frame = static_cast<int>(get_bits(info, r, 1));
}

} // namespace

// Reads one sequence header, start code included. The first one fills the record; later ones are
// just compared with it, and a changed size or frame rate code is refused with 1. The stream may
// therefore repeat its header freely but not switch format.
int parse_sequence(mpegDecInfo* info, StreamReader& r)
{
    if (get_bits(info, r, 32) != 0x1B3) return 1;
    int w = static_cast<int>(get_bits(info, r, 12));
    int h = static_cast<int>(get_bits(info, r, 12));
    int aspect = static_cast<int>(get_bits(info, r, 4));
    int code = static_cast<int>(get_bits(info, r, 4));
    // Folded before the comparison below, so that a repeated header with the same out-of-range
    // code still matches the stored one.
    if (code > 8) code &= 7;
    int br = static_cast<int>(get_bits(info, r, 18));
    get_bits(info, r, 1);
    int vbv = static_cast<int>(get_bits(info, r, 10));
    int constrained = static_cast<int>(get_bits(info, r, 1));
    // Recorder files are described 704 wide whatever their headers code.
    const bool recorder = priv(info) && priv(info)->recorder;
    // Replaced before the comparison, so the stored 704 and the width of each repeated header
    // agree.
    if (recorder) w = 704;
    // A header carries the low 12 bits of each dimension, while the stored values may have been
    // widened by the sequence extension. Comparing without the mask would report a size change on
    // pictures wider or taller than 4095.
    if (info->sequence_found && (w != (info->width & 0xFFF) || h != (info->height & 0xFFF))) {
        report(info, "Frame size change is not yet supported");
        return 1;
    }
    if (info->sequence_found && code != info->frame_rate_code) {
        report(info, "Frame rate change is not yet supported");
        return 1;
    }
    // The second flag lies behind the first matrix when there is one, so the order of these two
    // lines matters.
    if (get_bits(info, r, 1)) read_matrix(info, r);
    if (get_bits(info, r, 1)) read_matrix(info, r);
    // Skipped for repeated headers: storing the short fields again would wipe the high bits and
    // the scaled frame rate that parse_extension added, and the caller does not parse a repeated
    // sequence extension.
    if (!info->sequence_found) {
        info->width = w;
        info->height = h;
        info->aspect_code = aspect;
        info->frame_rate_code = code;
        info->bit_rate_value = br;
        info->vbv_size = vbv;
        info->constrained = constrained;
        info->bit_rate = 400.0 * br;
        info->frame_rate = kFrameRates[code];
        info->film_rate = info->frame_rate;
        // The value for a stream without a sequence extension, as in MPEG-1; parse_extension
        // overwrites it when one follows.
        info->progressive_sequence = 1;
    }
    info->sequence_found = 1;
    return 0;
}

namespace {

// Advances to the next picture header and reads it with its coding extension;
// sequence and GOP headers on the way are taken. 0: a picture was read.
int next_coded_picture(mpegDecInfo* info, StreamReader& r)
{
    // Each pass handles one start code. The search leaves the code itself unread, so every branch
    // below has to consume it, or the loop would find the same one again.
    while (true) {
        uint32_t code = next_start_code(info, r, 0xFFFFFF00, 0x100);
        if (!code) return 1;
        Private* p = priv(info);
        // The place of the first sequence header is noted while its start code is still at the
        // front of the reader; take_sequence_header goes back to it later.
        if (code == 0x1B3 && !p->seq_kept) {
            p->seq_kept = true;
            p->seq_pkt = r.byte_pkt[0];
            p->seq_off = r.byte_off[0];
        }
        if (code == 0x1B3) {
            // Taken before the call, because parse_sequence sets sequence_found.
            bool first = !info->sequence_found;
            if (parse_sequence(info, r)) return 1;
            // The extensions that follow belong to this sequence header.
            while (true) {
                uint32_t c = next_start_code(info, r, 0xFFFFFF00, 0x100);
                // Another start code ends the run. It is still unread, so the outer loop meets it
                // again and handles it.
                if (c != 0x1B5 && c != 0x1B2) break;
                get_bits(info, r, 32);
                // For a repeated sequence header, the sequence extension (identifier 1) is passed
                // over and the other extensions are still read. show_bits looks at the identifier
                // without taking it, since parse_extension reads it itself.
                if (c == 0x1B5 && (first || (show_bits(r, 4) != 1))) parse_extension(info, r);
            }
            continue;
        }
        if (code == 0x1B8) {
            get_bits(info, r, 32);
            info->drop_frame_flag = static_cast<int>(get_bits(info, r, 1));
            info->gop_hours = static_cast<int>(get_bits(info, r, 5));
            info->gop_minutes = static_cast<int>(get_bits(info, r, 6));
            get_bits(info, r, 1);
            info->gop_seconds = static_cast<int>(get_bits(info, r, 6));
            info->gop_pictures = static_cast<int>(get_bits(info, r, 6));
            info->closed_gop = static_cast<int>(get_bits(info, r, 1));
            info->broken_link = static_cast<int>(get_bits(info, r, 1));
            // Raised here and lowered by count_frames, which thereby learns that a group header
            // stood before the picture it has just received.
            info->gop_found = 1;
            continue;
        }
        if (code == 0x100) {
            // The unit position, packet and offset must be taken before the start code is read, as
            // reading moves the front of the reader on.
            r.unit_position = front_position(r);
            p->pic_pkt = r.byte_pkt[0];
            p->pic_off = r.byte_off[0];
            // A packet's timestamp belongs to the first picture that starts in it.
            uint64_t pts = front_pts(r);
            // When several pictures start in one packet, the later ones see the same timestamp as
            // pts_taken and are stored with kNoPts.
            if (pts != kNoPts && pts == r.pts_taken) pts = kNoPts;
            if (pts != kNoPts) r.pts_taken = pts;
            p->pic_pts = static_cast<int64_t>(pts);
            get_bits(info, r, 32);
            info->temporal_reference = static_cast<int>(get_bits(info, r, 10));
            info->picture_type = static_cast<int>(get_bits(info, r, 3));
            info->vbv_delay = static_cast<int>(get_bits(info, r, 16));
            // Values for a picture without a coding extension: a whole progressive frame. Setting
            // them for each picture keeps the flags of the previous one from leaking into this
            // one.
            info->picture_structure = 3;
            info->repeat_first_field = 0;
            info->top_field_first = 0;
            info->progressive_frame = 1;
            // Every extension and user data after the picture header.
            while (true) {
                const uint32_t c = next_start_code(info, r, 0xFFFFFF00, 0x100);
                // The first slice normally ends this loop. Its start code stays unread and is
                // skipped by the next call.
                if (c != 0x1B5 && c != 0x1B2) break;
                get_bits(info, r, 32);
                if (c == 0x1B2) continue;
                // parse_picture_coding starts after the identifier, so it is consumed here;
                // parse_extension wants it still unread.
                if (show_bits(r, 4) == 8) {
                    get_bits(info, r, 4);
                    parse_picture_coding(info, r);
                } else {
                    parse_extension(info, r);
                    if (r.at_eof) return 1;
                }
            }
            return 0;
        }
        // Slices and other codes of no interest: taking the 32 bits moves the search past them.
        get_bits(info, r, 32);
    }
}

} // namespace

// The next picture; two field pictures with one temporal reference make one picture
// of the first field's type and place, a field without its pair is dropped.
int next_picture(mpegDecInfo* info, StreamReader& r)
{
    // H.264 has its own reader, and the field pairing below does not apply to it.
    if (info->video_avc) return next_picture_h264(info, r, 0);
    Private* p = priv(info);
    bool pending = false;
    int first_type = 0, first_tr = 0, first_structure = 0;
    uint64_t first_pkt = 0;
    int64_t first_off = 0, first_pts = -1;
    uint64_t first_unit = 0;
    while (true) {
        if (next_coded_picture(info, r)) return 1;
        // A whole frame is returned at once. A field still waiting for its partner is dropped
        // here, as it is when the stream ends.
        if (info->picture_structure == 3) return 0;
        if (pending && info->temporal_reference == first_tr) {
            info->picture_type = first_type;
            info->picture_structure = first_structure;
            info->top_field_first = first_structure == 1 ? 1 : 0;
            p->pic_pkt = first_pkt;
            p->pic_off = first_off;
            p->pic_pts = first_pts;
            r.unit_position = first_unit;
            return 0;
        }
        // Reached for a first field and also for one whose temporal reference does not match the
        // waiting field; in the second case the new field takes the old one's place.
        pending = true;
        first_type = info->picture_type;
        first_tr = info->temporal_reference;
        first_structure = info->picture_structure;
        first_pkt = p->pic_pkt;
        first_off = p->pic_off;
        first_pts = p->pic_pts;
        first_unit = r.unit_position;
    }
}

// Counts the pictures of the chosen video stream and takes its group structure:
// anchor distance (M) and pictures per group (N) from the first groups.
int count_frames(mpegDecInfo* info)
{
    Private* p = priv(info);
    StreamReader& r = p->video;
    // The count runs over the whole stream, so the reader goes back to the start of the data
    // whatever was read before.
    seek_byte(info, r, static_cast<uint64_t>(info->data_start));
    int frames = 0;
    int gop_pictures = 0, groups = 0, first_group = 0;
    int last_anchor = -1;
    bool pulldown = false;
    // -1 means not yet known; both are filled from the pictures below, or by the fallbacks after
    // the loop.
    info->gop_m = info->gop_n = -1;
    p->frames.clear();
    int group_base = 0, group_size = 0;
    bool closed = false;
    // Clears a flag left over from earlier reading, which would otherwise count as a group header
    // of this pass.
    info->gop_found = 0;
    while (!next_picture(info, r)) {
        // Temporal references restart at 0 in each group, so the size of the finished group is
        // added to the base. After a group with references 0 to 14 the base rises by 15, and
        // reference 2 in the next group is shown as 17.
        if (info->gop_found || (frames == 0)) {
            // A new group: display numbers restart from its temporal references.
            group_base += group_size;
            group_size = 0;
            // The first group counts as closed even if its header says otherwise, since nothing
            // before it can be referred to.
            closed = info->closed_gop != 0 || frames == 0;
            info->gop_found = 0;
        }
        FrameEntry e;
        e.pkt = p->pic_pkt;
        e.off = p->pic_off;
        e.pts = p->pic_pts;
        // Pictures that start in the same packet are numbered in succession, so packet and number
        // together tell them apart.
        if (!p->frames.empty() && p->frames.back().pkt == e.pkt) e.number = p->frames.back().number + 1;
        e.type = info->picture_type;
        e.tr = info->temporal_reference;
        e.display = group_base + info->temporal_reference;
        e.closed = closed;
        p->frames.push_back(e);
        group_size = std::max(group_size, info->temporal_reference + 1);
        if (frames == 0) {
            info->first_top_field_first = info->top_field_first;
            info->first_time = static_cast<int64_t>(front_pts(r));
        }
        if (info->picture_type == 1 && frames > 0) {
            // The second group, when the stream has one that ends, is a whole one
            // (the first of an open-GOP stream lacks the leading B pictures).
            if (groups == 1) first_group = gop_pictures;
            if (groups == 2) info->gop_n = gop_pictures;
            ++groups;
            gop_pictures = 0;
        } else if (info->picture_type == 1) {
            groups = 1;
        }
        if (info->picture_type == 1 || info->picture_type == 2) {
            // Anchor distance in display order.
            if (last_anchor >= 0 && info->gop_m < 0 && e.display > last_anchor) info->gop_m = e.display - last_anchor;
            last_anchor = e.display;
        }
        if (info->repeat_first_field && !info->progressive_sequence) pulldown = true;
        ++gop_pictures;
        ++frames;
        // A stop ends the scan, but what follows still runs, so the frames found so far form a
        // consistent list.
        if (p->abort_word) break;
    }
    // With fewer than two finished groups the first one's length serves, and failing that the
    // number of pictures seen.
    if (info->gop_n < 0) info->gop_n = first_group > 0 ? first_group : gop_pictures;
    if (info->gop_m < 0) info->gop_m = 1;
    // 15 pictures with a distance of 3 are regular; 14 leave a remainder of 2 and set the flag.
    info->gop_irregular = (info->gop_m > 0 && info->gop_n % info->gop_m) ? 1 : 0;
    if (pulldown && info->frame_rate_code == 4)
        info->film_rate = 24000.0 / 1001;
    else if (pulldown && (info->frame_rate_code == 3 || info->frame_rate_code == 5))
        info->film_rate = 24.0;
    else
        info->film_rate = info->frame_rate;
    info->frame_count = frames;
    // Display order from the temporal references; a stream where they do not give
    // every frame once is shown in coded order.
    p->display_to_coded.assign(static_cast<size_t>(frames), -1);
    bool ok = true;
    for (int i = 0; i < frames && ok; ++i) {
        int d = p->frames[static_cast<size_t>(i)].display;
        // A position out of range or claimed twice fails the check. If all frames pass, as many
        // distinct positions as frames are filled, so the table has no gaps and can be used
        // without testing for -1.
        if (d < 0 || d >= frames || p->display_to_coded[static_cast<size_t>(d)] >= 0)
            ok = false;
        else
            p->display_to_coded[static_cast<size_t>(d)] = i;
    }
    if (!ok)
        for (int i = 0; i < frames; ++i) {
            // Every entry is rewritten, because the failed attempt may have filled part of the
            // table.
            p->display_to_coded[static_cast<size_t>(i)] = i;
            p->frames[static_cast<size_t>(i)].display = i;
        }
    // Has to come after the display numbers are final, since the links are made of them.
    link_references(p->frames);
    return frames > 0 ? 0 : 1;
}

// Reference links in display numbers: P the previous anchor, B the earlier of its two.
void link_references(std::vector<FrameEntry>& frames)
{
    // The display numbers of the two latest anchors met in coded order; -1 means there is none
    // yet.
    int last = -1, before_last = -1;
    for (FrameEntry& e : frames) {
        if (e.type == 1) {
            e.ref = -1;
        } else if (e.type == 2) {
            // Stays -1 for a P picture with no anchor before it.
            e.ref = last;
        } else {
            e.ref = before_last >= 0 && !e.closed ? before_last : last;
            if (e.closed && e.display < (last >= 0 ? last : 0)) e.ref = last;
        }
        if (e.type == 1 || e.type == 2) {
            // Updated after the link is made, so an anchor cannot refer to itself.
            before_last = last;
            last = e.display;
        }
    }
}

// The first 150 bytes of the video from its first sequence header.
void take_sequence_header(mpegDecInfo* info)
{
    Private* p = priv(info);
    if (!p->seq_kept) return;
    StreamReader& r = p->video;
    // Moves the video reader away from where it stood; later reading has to seek first.
    position_at(info, r, p->seq_pkt, p->seq_off);
    for (int i = 0; i < 150; ++i) info->seq_header[i] = static_cast<uint8_t>(get_bits(info, r, 8));
    info->seq_header_len = 150;
    if (p->recorder) {
        // The kept header states a horizontal size of 704.
        info->seq_header[4] = 0x2C;
        info->seq_header[5] &= 0x0F;
    }
}

// Searches from the start of the data and does not use the kept position, so no earlier scan is
// needed, and the bytes are given as the stream has them, without the 704 width. On failure out
// may be partly filled. The video reader is moved.
int read_stream_sequence_header(mpegDecInfo* info, uint8_t out[150])
{
    Private* p = priv(info);
    StreamReader& r = p->video;
    if (!r.data) return 1;
    seek_byte(info, r, static_cast<uint64_t>(info->data_start));
    if (r.at_eof || !next_start_code(info, r, 0xFFFFFFFF, 0x1B3)) return 1;
    for (int i = 0; i < 150; ++i) out[i] = static_cast<uint8_t>(get_bits(info, r, 8));
    return r.at_eof ? 1 : 0;
}

// Works in three stages: the video properties propose a class, the audio may lower it, and the
// container kind has the last word. It reads gop_m and gop_n, so count_frames or an equivalent has
// to supply them beforehand for the group limits to mean anything.
void classify_stream(mpegDecInfo* info)
{
    int code = 0;
    double br = info->bit_rate;
    int w = info->width, h = info->height, frc = info->frame_rate_code;
    if (!info->video_present) {
        info->format_class = 0;
        return;
    }
    if (!info->mpeg2) {
        // As the rate is a multiple of 400, the window admits coded values from 2850 (1140000) to
        // 2879 (1151600); 2880 would give 1152000 and fall outside.
        if (info->constrained && w == 352 && br >= 1140000 && br <= 1151929 &&
            ((h == 240 && (frc == 4 || frc == 1)) || (h == 288 && frc == 3)))
            code = 1;
    } else {
        // The general MPEG-2 result, which stands when none of the narrower sets of conditions is
        // met.
        code = 2;
        bool svcd_size = w == 480 && ((h == 480 && frc == 4) || (h == 576 && frc == 3));
        if (svcd_size) {
            // The group limits of 18 and 15 pictures both come to about 0.6 seconds at their frame
            // rates. A stream of this size that fails here stays at 2, as no later test accepts a
            // width of 480.
            if (info->gop_m <= 3 && info->profile == 4 && info->level == 8 && !info->progressive_sequence &&
                (info->aspect_code == 2 || info->aspect_code == 3) && info->vbv_size <= 112 &&
                info->gop_n <= (frc == 4 ? 18 : 15))
                code = 3;
        } else if (frc == 4 || frc == 3) {
            // Each following line can turn ok off but not on again, so all conditions have to hold
            // together.
            bool ok = frc == 4 ? (info->gop_n <= 18 && (h == 480 || h == 240))
                               : (info->gop_n <= 15 && (h == 288 || h == 576));
            ok = ok && (info->profile == 4 || info->profile == 5) && info->level == 8;
            ok = ok && (h != 240 || info->progressive_sequence);
            ok = ok && (info->aspect_code == 2 || info->aspect_code == 3) && !(info->aspect_code == 3 && w == 352);
            ok = ok && br <= 9800000;
            // Narrows the heights allowed above by width: 352 by 480 passes the earlier test but
            // fails here.
            ok = ok && ((w == 352 && h <= 288) || ((w == 704 || w == 720) && h >= 480));
            // The colour and display conditions apply when the stream carried a display extension;
            // a stream without one is not held to them.
            if (ok && info->has_display_extension) {
                if (frc == 4)
                    ok = (info->transfer_characteristics == 6 || info->transfer_characteristics == 4) &&
                         (info->colour_primaries == 6 || info->colour_primaries == 4);
                else
                    ok = info->transfer_characteristics == 5 && info->colour_primaries == 5;
                ok = ok && (info->matrix_coefficients == 5 || info->matrix_coefficients == 6);
                ok = ok && info->display_vertical_size == h;
                if (w == 352)
                    ok = ok && (info->display_horizontal_size == 360 || info->display_horizontal_size == 352);
                else
                    ok = ok && (info->display_horizontal_size == 540 || info->display_horizontal_size == 720);
            }
            if (ok && info->has_picture_display_extension) {
                for (int i = 0; i < 3 && ok; ++i) {
                    bool hpass = true;
                    if (w == 720)
                        hpass = static_cast<uint32_t>(info->frame_centre_h_offset[i] + 1440) <= 2880;
                    else if (w == 704)
                        hpass = static_cast<uint32_t>(info->frame_centre_h_offset[i] + 1312) <= 2624;
                    ok = hpass && info->frame_centre_v_offset[i] == 0;
                }
            }
            if (ok) code = 4;
        }
        // Streams still at 2 are tried against the larger formats, the first match winning.
        if (code == 2) {
            int pr = info->profile, lv = info->level, ps = info->progressive_sequence, ar = info->aspect_code;
            // Exact comparison of a double works here, since the rate is a whole multiple of 400:
            // 12000000 is the coded value 30000.
            if (w == 720 && ((h == 480 && frc == 4) || (h == 576 && frc == 3)) && pr == 4 && lv == 8 && br == 12000000)
                code = 9;
            else if (w == 1280 && h == 720 && pr == 4 && (lv == 6 || lv == 4) && ps == 1 && ar == 3)
                code = br <= 19850000 ? 18 : 10;
            else if (w == 1440 && h == 1080 && pr == 4 && lv == 6 && ps == 0 && ar == 3)
                code = br == 25000000 ? 19 : 10;
            else if (w == 1920 && h == 1080 && pr == 4 && (lv == 6 || lv == 4) && ar == 3)
                code = 10;
        }
    }
    // Without audio the class found from the video stands.
    if (info->audio_present) {
        int L = info->layer, m = info->audio_mode, bi = info->mpa_bitrate_index, sr = info->sample_rate;
        switch (code) {
            case 1:
                // Layer II at bit rate index 11, which is 224 kbit/s. This class drops to 0 and
                // not to 2 on failure, because the stream is not MPEG-2.
                if (!(L == 2 && (m == 0 || m == 3) && bi == 11 && sr == 44100)) code = 0;
                break;
            case 3:
                // Mode 3 is a single channel and may use indexes 1 to 10 (32 to 192 kbit/s); the
                // other modes need more than 3, thus 64 kbit/s or above.
                if (!(L == 2 && !info->mpa_protection && !info->mpa_emphasis && sr == 44100 &&
                      (m == 3 ? (bi >= 1 && bi <= 10) : bi > 3)))
                    code = 2;
                break;
            case 4:
                // The mpa_count test lets streams with other kinds of audio keep class 4 without
                // meeting the MPEG audio conditions.
                if (info->mpa_count && !(L == 2 && !info->mpa_protection && !info->mpa_emphasis && !info->mpa_private &&
                                         sr == 48000 && m != 2 && (m == 3 ? (bi >= 4 && bi <= 10) : bi > 3)))
                    code = 2;
                break;
            case 9:
                if (!(L == 2 && bi == 12 && !info->mpa_emphasis && !info->mpa_private && sr == 48000)) code = 2;
                break;
            case 18:
            case 19:
                // These two classes need MPEG audio; with another kind they become the broader
                // class 10.
                if (!info->mpa_count) code = 10;
                break;
            default:
                break;
        }
    }
    // Each class belongs to one container kind. In another one, class 1 becomes 0 and the rest
    // become 2, while 2 itself is accepted in any.
    int kind = info->stream_type;
    if (code == 1 && kind != 1)
        code = 0;
    else if ((code == 3 || code == 4) && kind != 2)
        code = 2;
    else if ((code == 9 || code == 10 || code == 18 || code == 19) && kind != 3)
        code = 2;
    info->format_class = code;
}

} // namespace mpegdec

void mpegdec_classify_stream(mpegDecInfo* info) { mpegdec::classify_stream(info); }
int mpegdec_next_picture(mpegDecInfo* info, int mode)
{
    // mode has an effect for H.264 alone; the MPEG path ignores it.
    mpegdec::StreamReader& r = mpegdec::priv(info)->video;
    if (info->video_avc) return mpegdec::next_picture_h264(info, r, mode);
    return mpegdec::next_picture(info, r);
}
