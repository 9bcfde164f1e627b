// H.264 byte streams (described, not decoded): sequence and picture parameter sets,
// slice headers up to the order count, picture boundaries, picture order counts.
#include "mpegdec_internal.h"

#include <algorithm>
#include <cmath>

namespace mpegdec {

// Finds pictures in an H.264 byte stream and fills the caller's info record, without decoding any
// picture data. next_picture_h264 walks from start code to start code, gathers a unit's bytes with
// nal_payload and reads them bit by bit through Rbsp. Parameter sets fill the H264State, which
// must happen before slices can be read, as the sets fix the widths and presence of slice header
// fields. Each slice header is compared with the one before it, and a difference starts a picture
// whose order count comes from order_count. The state lives across calls until free_h264_state.
struct H264State {
    // Sequence parameter set.
    bool have_sps = false;
    // Width in bits of frame_num in slice headers; read_sps keeps it within 4 to 16.
    int log2_max_frame_num = 4;
    int poc_type = 0;
    int log2_max_poc_lsb = 4;
    bool delta_always_zero = false;
    int64_t offset_non_ref = 0, offset_top_bottom = 0;
    // Order count steps of one cycle of reference frames; filled for order count type 1 and empty
    // otherwise.
    std::vector<int64_t> cycle;
    bool frame_mbs_only = true;
    bool separate_planes = false;
    // Picture parameter sets: the sequence set and the order-present flag of each.
    bool pic_order_present[256] = {};
    // The previous slice, to tell where a picture begins.
    bool have_previous = false;
    int frame_num = 0, pps_id = 0, idr_pic_id = 0, poc_lsb = 0;
    int64_t delta_bottom = 0, delta0 = 0, delta1 = 0;
    bool field = false, bottom = false, reference = false, idr = false;
    // Order count state of the previous pictures.
    int64_t prev_poc_msb = 0;
    // For order count type 0, both halves move on at reference pictures only.
    int prev_poc_lsb = 0;
    int prev_frame_num = 0;
    int64_t prev_frame_num_offset = 0;
    // A first field waiting for its second.
    bool field_pending = false;
    // Picture type of the first field, reported once the second has arrived.
    int pending_type = 0;
};

namespace {

// Bit reader, most significant bit first. It holds a reference, so the vector must outlive it.
// Once over is set it stays set, so a caller can read many fields and check once at the end.
struct Rbsp {
    const std::vector<uint8_t>& b;
    size_t bit = 0;
    bool over = false;
    uint32_t u(int n)
    {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i, ++bit) {
            if (bit / 8 >= b.size()) {
                over = true;
                // Missing bits count as zeros, so the bits already read keep their places.
                v <<= 1;
                continue;
            }
            v = (v << 1) | ((b[bit / 8] >> (7 - bit % 8)) & 1);
        }
        return v;
    }
    // Unsigned Exp-Golomb code: count the zeros up to the first 1, then read as many bits again.
    // For 00101 there are two zeros, the rest is 01, and the result is 3 + 1 = 4.
    uint32_t ue()
    {
        int zeros = 0;
        while (!over && u(1) == 0 && zeros < 32) ++zeros;
        // A shift by 32 would be undefined, so such a long prefix is treated like running off the
        // end.
        if (zeros >= 32) {
            over = true;
            return 0;
        }
        return (zeros ? ((1u << zeros) - 1 + u(zeros)) : 0);
    }
    int32_t se()
    {
        // Signed values alternate around zero: 1, 2, 3, 4 become 1, -1, 2, -2.
        uint32_t k = ue();
        return (k & 1) ? static_cast<int32_t>((k + 1) / 2) : -static_cast<int32_t>(k / 2);
    }
};

// The NAL unit's payload after its header byte, emulation prevention bytes taken
// out, at most max bytes; the reader stops in front of the next start code.
std::vector<uint8_t> nal_payload(mpegDecInfo* info, StreamReader& r, size_t max)
{
    std::vector<uint8_t> out;
    int zeros = 0;
    while (out.size() < max && r.byte_real[0] && !r.at_eof) {
        // In front of the next start code, 3 or 4 bytes long.
        if ((r.byte_real[2] && show_bits(r, 24) == 1) || (r.byte_real[3] && show_bits(r, 32) == 1)) break;
        const int b = static_cast<int>(get_bits(info, r, 8));
        // The bytes 00 00 03 01 come out as 00 00 01. The zero count starts afresh after the
        // dropped 3, and that byte does not count towards max.
        if (zeros >= 2 && b == 3) {
            zeros = 0;
            continue;
        }
        out.push_back(static_cast<uint8_t>(b));
        zeros = b == 0 ? zeros + 1 : 0;
    }
    return out;
}

// Moves past a scaling list without keeping it; the values are worked out only because they decide
// how many codes follow.
void skip_scaling_list(Rbsp& s, int size)
{
    int last = 8, next = 8;
    for (int j = 0; j < size && !s.over; ++j) {
        // A next of 0 ends the codes, and the rest of the list reads nothing. With last at 8, a
        // delta of -8 gives 256 % 256 = 0. Adding 256 keeps the sum from going negative for deltas
        // down to -128.
        if (next != 0) next = (last + s.se() + 256) % 256;
        last = next == 0 ? last : next;
    }
}

// Frame rate code of a rate: the nearest of the MPEG table's codes, else 0.
int rate_code(double rate)
{
    // Rounding brings 23.976 and 24 to the same case, and the comparison parts them again: 23.976
    // gives 1, 24.0 gives 2.
    switch (static_cast<int>(std::lround(rate))) {
        case 24:
            return rate >= 24.0 ? 2 : 1;
        case 25:
            return 3;
        case 30:
            return rate >= 30.0 ? 5 : 4;
        case 50:
            return 6;
        case 60:
            return rate >= 60.0 ? 8 : 7;
        default:
            return 0;
    }
}

void read_sps(mpegDecInfo* info, H264State& h, const std::vector<uint8_t>& b)
{
    Rbsp s{b};
    info->profile = static_cast<int>(s.u(8));
    s.u(8); // constraint flags and reserved bits
    info->level = static_cast<int>(s.u(8));
    s.ue(); // set identifier
    h.separate_planes = false;
    // Profiles whose sets carry the chroma format, bit depths and scaling lists. Missing one here
    // would shift every later field.
    static const int kHigh[] = {100, 110, 122, 244, 44, 83, 86, 118, 128, 138, 139, 134, 135};
    if (std::find(std::begin(kHigh), std::end(kHigh), info->profile) != std::end(kHigh)) {
        const uint32_t chroma = s.ue();
        info->chroma_format = static_cast<int>(chroma);
        if (chroma == 3) h.separate_planes = s.u(1) != 0;
        // Luma and chroma bit depths, then the transform bypass flag, read only to keep the
        // position.
        s.ue();
        s.ue();
        s.u(1);
        // Six 4x4 lists come first, then the 8x8 lists: two, or six with chroma format 3.
        if (s.u(1))
            for (int i = 0; i < (chroma == 3 ? 12 : 8) && !s.over; ++i)
                if (s.u(1)) skip_scaling_list(s, i < 6 ? 16 : 64);
    } else {
        // Without the field the format is 4:2:0.
        info->chroma_format = 1;
    }
    // The cap of 16 bits keeps the shifts in order_count within an int.
    h.log2_max_frame_num = static_cast<int>(std::min<uint32_t>(s.ue(), 12)) + 4;
    h.poc_type = static_cast<int>(s.ue());
    // Steps of an earlier set must not remain, since order_count uses the size as the cycle
    // length.
    h.cycle.clear();
    if (h.poc_type == 0) {
        h.log2_max_poc_lsb = static_cast<int>(std::min<uint32_t>(s.ue(), 12)) + 4;
    } else if (h.poc_type == 1) {
        h.delta_always_zero = s.u(1) != 0;
        h.offset_non_ref = s.se();
        h.offset_top_bottom = s.se();
        const uint32_t n = std::min<uint32_t>(s.ue(), 255);
        for (uint32_t i = 0; i < n && !s.over; ++i) h.cycle.push_back(s.se());
    }
    s.ue(); // reference frames
    s.u(1); // gaps allowed
    const uint32_t width_mbs = s.ue() + 1, height_units = s.ue() + 1;
    h.frame_mbs_only = s.u(1) != 0;
    if (!h.frame_mbs_only) s.u(1);
    s.u(1); // direct 8x8
    if (s.u(1))
        for (int i = 0; i < 4; ++i) s.ue(); // cropping, not applied
    // Sizes are counted in 16-sample macroblocks: 120 gives 1920. With field coding allowed a
    // height unit covers two rows, so 34 units give 34 * 16 * 2 = 1088. The caps hold the products
    // in range.
    info->width = static_cast<int>(std::min<uint32_t>(width_mbs, 1024) * 16);
    info->height = static_cast<int>(std::min<uint32_t>(height_units, 1024) * 16 * (h.frame_mbs_only ? 1 : 2));
    info->progressive_sequence = h.frame_mbs_only ? 1 : 0;
    bool signal_type = false, timing = false;
    int video_format = 5;
    uint32_t units = 0, scale = 0;
    if (s.u(1)) {
        // The value 255 announces an explicit ratio of two 16-bit numbers.
        if (s.u(1) && s.u(8) == 255) s.u(32); // aspect ratio
        if (s.u(1)) s.u(1);                   // overscan
        if (s.u(1)) {
            signal_type = true;
            video_format = static_cast<int>(s.u(3));
            s.u(1);
            if (s.u(1)) {
                info->colour_primaries = static_cast<int>(s.u(8));
                info->transfer_characteristics = static_cast<int>(s.u(8));
                info->matrix_coefficients = static_cast<int>(s.u(8));
            }
        }
        if (s.u(1)) {
            s.ue();
            s.ue();
        }
        if (s.u(1)) {
            units = s.u(32);
            scale = s.u(32);
            s.u(1);
            // Zero units would divide by zero below, and a truncated set gives no usable timing.
            timing = !s.over && units > 0 && scale > 0;
        }
    }
    if (timing) {
        // A tick is a field period: two ticks a frame.
        info->frame_rate = static_cast<double>(scale) / (2.0 * units);
        info->frame_rate_code = rate_code(info->frame_rate);
    } else if (signal_type) {
        // Formats 1 and 3 are PAL and SECAM, both 25 frames a second; the others are taken as
        // 29.97.
        const bool pal = video_format == 1 || video_format == 3;
        info->frame_rate = pal ? 25.0 : 30000.0 / 1001;
        info->frame_rate_code = pal ? 3 : 4;
    } else {
        // With neither timing nor a video format, the height alone decides.
        const bool pal = info->height == 288 || info->height == 576;
        info->frame_rate = pal ? 25.0 : 30000.0 / 1001;
        info->frame_rate_code = pal ? 3 : 4;
    }
    info->film_rate = info->frame_rate;
    h.have_sps = !s.over || info->width > 0;
}

void read_pps(H264State& h, const std::vector<uint8_t>& b)
{
    Rbsp s{b};
    const uint32_t id = s.ue();
    s.ue(); // sequence set
    s.u(1); // entropy coding mode
    const bool present = s.u(1) != 0;
    // A truncated set or an identifier outside the table leaves the flags as they were.
    if (!s.over && id < 256) h.pic_order_present[id] = present;
}

// The picture order count of a picture's first slice (clause 8.2.1).
int64_t order_count(H264State& h, int frame_num, bool reference, bool idr)
{
    // frame_num counts modulo this value.
    const int max_frame_num = 1 << h.log2_max_frame_num;
    int64_t poc = 0;
    if (h.poc_type == 0) {
        const int max_lsb = 1 << h.log2_max_poc_lsb;
        if (idr) h.prev_poc_msb = h.prev_poc_lsb = 0;
        // The low bits wrap, so a jump of half the range or more means the high part changed. With
        // max_lsb 16, going from 14 to 2 adds 16 and gives 18; going from 2 to 14 takes 16 off and
        // gives -2.
        int64_t msb = h.prev_poc_msb;
        if (h.poc_lsb < h.prev_poc_lsb && h.prev_poc_lsb - h.poc_lsb >= max_lsb / 2)
            msb += max_lsb;
        else if (h.poc_lsb > h.prev_poc_lsb && h.poc_lsb - h.prev_poc_lsb > max_lsb / 2)
            msb -= max_lsb;
        const int64_t top = msb + h.poc_lsb;
        if (!h.field)
            poc = std::min(top, top + h.delta_bottom);
        else
            poc = top;
        // Other pictures leave the anchor alone, so the next one is still measured from the last
        // reference picture.
        if (reference) {
            h.prev_poc_msb = msb;
            h.prev_poc_lsb = h.poc_lsb;
        }
        return poc;
    }
    int64_t offset = 0;
    // A smaller frame_num means it wrapped: from 15 to 0 with a maximum of 16, the offset grows by
    // 16. An IDR picture starts again from 0.
    if (!idr) offset = h.prev_frame_num > frame_num ? h.prev_frame_num_offset + max_frame_num : h.prev_frame_num_offset;
    if (h.poc_type == 1) {
        const int64_t n = static_cast<int64_t>(h.cycle.size());
        int64_t abs = n ? offset + frame_num : 0;
        if (!reference && abs > 0) --abs;
        int64_t expected = 0;
        if (abs > 0) {
            int64_t delta = 0;
            for (int64_t v : h.cycle) delta += v;
            // abs above 0 implies n above 0, so the division is defined. With steps 2 and 4 and
            // abs 5, two whole cycles give 12 and the first step adds 2, making 14.
            const int64_t cycles = (abs - 1) / n, in_cycle = (abs - 1) % n;
            expected = cycles * delta;
            for (int64_t i = 0; i <= in_cycle; ++i) expected += h.cycle[static_cast<size_t>(i)];
        }
        if (!reference) expected += h.offset_non_ref;
        const int64_t top = expected + h.delta0;
        if (!h.field)
            poc = std::min(top, top + h.offset_top_bottom + h.delta1);
        else
            poc = h.bottom ? expected + h.offset_top_bottom + h.delta0 : top;
    } else {
        // Type 2 puts output in decoding order: a sum of 3 gives 6 for a reference picture and 5
        // for another.
        poc = idr ? 0 : 2 * (offset + frame_num) - (reference ? 0 : 1);
    }
    h.prev_frame_num = frame_num;
    h.prev_frame_num_offset = offset;
    return poc;
}

} // namespace

// Forgets the previous slice, a waiting field and the order history but keeps the parameter sets,
// so slices can still be read without a new set.
void reset_picture_state(mpegDecInfo* info)
{
    Private* p = priv(info);
    if (!p || !p->h264) return;
    H264State& h = *p->h264;
    h.have_previous = false;
    h.field_pending = false;
    h.prev_poc_msb = h.prev_poc_lsb = 0;
    h.prev_frame_num = h.prev_frame_num_offset = 0;
}

void free_h264_state(Private* p)
{
    delete p->h264;
    // The cleared pointer makes a second call harmless and lets next_picture_h264 allocate a new
    // state.
    p->h264 = nullptr;
}

// Returns 0 with a picture described, or after a sequence set in modes 1 and 2, and 1 when the
// stream runs out.
int next_picture_h264(mpegDecInfo* info, StreamReader& r, int mode)
{
    Private* p = priv(info);
    if (!p->h264) p->h264 = new H264State;
    H264State& h = *p->h264;
    info->gop_found = 0;
    // Once a set has been seen in this call, the following picture leaves unit_position at the set
    // in front of it.
    bool parameter_set = false;
    while (true) {
        // NAL units begin after 00 00 01, with or without a zero byte in front: encoders
        // put the short form before every unit that does not start an access unit.
        if (!next_start_code(info, r, 0xFFFFFF00, 0x00000100)) return 1;
        // Position and time stamp are taken before get_bits moves the front past the start code.
        const uint64_t at = front_position(r);
        const uint64_t pkt = r.byte_pkt[0];
        const int64_t off = r.byte_off[0];
        const uint64_t pts = front_pts(r);
        get_bits(info, r, 24);
        if (!r.byte_real[0]) return 1;
        const int head = static_cast<int>(get_bits(info, r, 8));
        const int type = head & 31, ref_idc = (head >> 5) & 3;
        if ((head & 0x80) || type > 8) continue;
        if (type == 7) {
            if (!r.multiplexed) r.unit_position = at;
            read_sps(info, h, nal_payload(info, r, 512));
            parameter_set = true;
            info->sequence_found = 1;
            info->gop_found = 1;
            if (mode == 1 || mode == 2) return 0;
            continue;
        }
        if (type == 8) {
            if (!r.multiplexed && !parameter_set) r.unit_position = at;
            read_pps(h, nal_payload(info, r, 64));
            parameter_set = true;
            continue;
        }
        if ((type != 1 && type != 2 && type != 5) || !h.have_sps) continue;
        // Only the start of the slice is needed, so the copy is kept short.
        const std::vector<uint8_t> b = nal_payload(info, r, 64);
        Rbsp s{b};
        s.ue(); // first macroblock
        // Types 5 to 9 mean the same as 0 to 4, with the added promise that all slices of the
        // picture are alike.
        const int slice_type = static_cast<int>(s.ue() % 5);
        const uint32_t pps_id = s.ue();
        if (h.separate_planes) s.u(2);
        const int frame_num = static_cast<int>(s.u(h.log2_max_frame_num));
        bool field = false, bottom = false;
        if (!h.frame_mbs_only) {
            field = s.u(1) != 0;
            if (field) bottom = s.u(1) != 0;
        }
        const bool idr = type == 5;
        const int idr_pic_id = idr ? static_cast<int>(s.ue()) : 0;
        const bool present = pps_id < 256 && h.pic_order_present[pps_id];
        int lsb = 0;
        int64_t delta_bottom = 0, delta0 = 0, delta1 = 0;
        if (h.poc_type == 0) {
            lsb = static_cast<int>(s.u(h.log2_max_poc_lsb));
            if (present && !field) delta_bottom = s.se();
        } else if (h.poc_type == 1 && !h.delta_always_zero) {
            delta0 = s.se();
            if (present && !field) delta1 = s.se();
        }
        // Dropped before the state changes, so a broken header cannot pass for the previous slice.
        if (s.over || pps_id >= 256) continue;
        const bool reference = ref_idc != 0;
        // A new picture begins where these differ from the previous slice.
        const bool first = !h.have_previous || frame_num != h.frame_num || static_cast<int>(pps_id) != h.pps_id ||
                           field != h.field || (field && bottom != h.bottom) || reference != h.reference ||
                           (h.poc_type == 0 && (lsb != h.poc_lsb || delta_bottom != h.delta_bottom)) ||
                           (h.poc_type == 1 && (delta0 != h.delta0 || delta1 != h.delta1)) || idr != h.idr ||
                           (idr && idr_pic_id != h.idr_pic_id);
        h.have_previous = true;
        h.frame_num = frame_num;
        h.pps_id = static_cast<int>(pps_id);
        h.field = field;
        h.bottom = bottom;
        h.reference = reference;
        h.poc_lsb = lsb;
        h.delta_bottom = delta_bottom;
        h.delta0 = delta0;
        h.delta1 = delta1;
        h.idr = idr;
        h.idr_pic_id = idr_pic_id;
        // In other modes the slices are tracked, but no order count is worked out.
        if (!first || mode != 0) continue;
        // Kept within the record's 32-bit field.
        const int64_t poc =
            std::clamp<int64_t>(order_count(h, frame_num, reference, idr), -(int64_t{1} << 31), (int64_t{1} << 31) - 2);
        const int picture = slice_type == 0 || slice_type == 3 ? 2 : slice_type == 1 ? 3 : 1;
        if (field && !h.field_pending) {
            // The first field: its pair completes the picture.
            h.field_pending = true;
            h.pending_type = picture;
            if (!r.multiplexed && !parameter_set) r.unit_position = at;
            p->pic_pkt = pkt;
            p->pic_off = off;
            p->pic_pts = static_cast<int64_t>(pts);
            // Order counts usually step by two a frame, so a count of 8 becomes 4.
            info->temporal_reference = static_cast<int>(poc / 2);
            continue;
        }
        if (field) {
            // Position, time stamp, type and temporal reference stay those of the first field; the
            // second field's count only moved the history on.
            h.field_pending = false;
            info->picture_type = h.pending_type;
        } else {
            // A whole frame ends the wait for a second field.
            h.field_pending = false;
            if (!r.multiplexed && !parameter_set) r.unit_position = at;
            p->pic_pkt = pkt;
            p->pic_off = off;
            p->pic_pts = static_cast<int64_t>(pts);
            info->picture_type = picture;
            info->temporal_reference = static_cast<int>(poc / 2);
        }
        info->picture_structure = field ? 1 : 0; // the field flag
        info->top_field_first = bottom ? 0 : 1;
        info->progressive_frame = field ? 0 : 1;
        info->repeat_first_field = 0;
        return 0;
    }
}

} // namespace mpegdec
