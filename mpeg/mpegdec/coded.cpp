// Coded-frame access and secondary readers: the bytes of one coded picture by its
// display number, and a second reader on a primary's source.
#include "mpegdec_internal.h"

#include <cstring>
#include <type_traits>

namespace mpegdec {

namespace {

// A GOP header with a zero time code, for I pictures: it carries the group's
// closed flag to whoever takes the picture.
void put_gop_header(std::vector<uint8_t>& out, bool closed)
{
    const uint8_t h[8] = {0, 0, 1, 0xB8, 0, 0x08, 0, uint8_t(closed ? 0x40 : 0)};
    out.insert(out.end(), h, h + 8);
}

// True when a start code that ends a picture begins at out[i].
bool ends_picture(const std::vector<uint8_t>& out, size_t i)
{
    if (out[i] || out[i + 1] || out[i + 2] != 1) return false;
    const uint8_t c = out[i + 3];
    return c == 0x00 || c == 0xB3 || c == 0xB8 || c == 0xB7;
}

} // namespace

int coded_frame(mpegDecInfo* info, int n, std::vector<uint8_t>& out)
{
    Private* p = priv(info);
    clear_last_error();
    if (p && info->is_open && ensure_frame_index(info)) return 1;
    if (!info->is_open || !p || n < 0 || n >= info->frame_count || static_cast<size_t>(n) >= p->display_to_coded.size())
        return 2;
    const int c = p->display_to_coded[static_cast<size_t>(n)];
    FrameEntry& e = p->frames[static_cast<size_t>(c)];
    StreamReader& r = p->video;
    position_at_picture(info, r, e);
    if (r.bit_buffer != 0x100) {
        report(info, "Unable to find frame %d", n);
        return 1;
    }
    // The group's closed flag: that of the I picture the frame's group starts with.
    int g = c;
    while (g > 0 && p->frames[static_cast<size_t>(g)].type != 1) --g;
    const bool closed = p->frames[static_cast<size_t>(g)].closed;
    out.clear();
    if (e.type == 1) put_gop_header(out, closed);
    const size_t start = out.size();
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(r.bit_buffer >> (24 - 8 * i)));
    r.bit_count = 0;
    r.bit_buffer = 0;
    size_t scanned = start + 4;
    bool done = false;
    while (!done) {
        if (r.multiplexed && r.payload_left <= 0 && !next_payload(info, r)) break;
        if (r.cur >= r.data_end && fill_buffer(info, r) <= 0) break;
        int64_t k = r.data_end - r.cur;
        if (r.multiplexed) k = std::min(k, r.payload_left);
        out.insert(out.end(), r.data + r.cur, r.data + r.cur + k);
        r.cur += static_cast<uint32_t>(k);
        r.position += static_cast<uint64_t>(k);
        if (r.multiplexed) r.payload_left -= k;
        for (; scanned + 4 <= out.size(); ++scanned)
            if (ends_picture(out, scanned)) {
                out.resize(scanned);
                done = true;
                break;
            }
    }
    // The decoder stands elsewhere now: the next frame seek starts afresh.
    reset_decoder_position(info);
    p->current_frame = -1;
    info->picture_type = e.type;
    info->temporal_reference = e.tr;
    info->closed_gop = closed ? 1 : 0;
    return 0;
}

} // namespace mpegdec

extern "C" int mpegDecSeekCodedFrame(mpegDecInfo* info, int frame)
{
    if (!info || !info->priv) return 1;
    mpegdec::Private* p = mpegdec::priv(info);
    if (info->decode_on_seek) {
        info->force_seek = 1;
        const int r = mpegDecSeekFrame(info, frame);
        info->force_seek = 0;
        if (r != 0) return r;
    }
    const int r = mpegdec::coded_frame(info, frame, p->coded);
    info->coded_frame = r == 0 ? p->coded.data() : nullptr;
    info->coded_frame_size = r == 0 ? static_cast<int32_t>(p->coded.size()) : 0;
    return r;
}

extern "C" int mpegDecOpenSecondary(mpegDecInfo* secondary, mpegDecInfo* primary)
{
    if (!secondary || !primary || !primary->is_open) return 1;
    const uint32_t fourcc = secondary->fourcc;
    const get_rc rc = secondary->get_rc;
    // A reader of its own on the primary's source, with the primary's inputs and choices.
    std::memcpy(secondary, primary, offsetof(mpegDecInfo, is_open));
    secondary->fourcc = fourcc;
    secondary->nr_picture_desc = nullptr;
    secondary->no_reorder = 0;
    secondary->progress = primary->progress;
    std::memset(reinterpret_cast<uint8_t*>(secondary) + offsetof(mpegDecInfo, is_open), 0,
                offsetof(mpegDecInfo, state_size) - offsetof(mpegDecInfo, is_open));
    // Resources: the secondary's own get_rc where it answers, else the primary's.
    secondary->state_size = primary->state_size;
    secondary->malloc = primary->malloc;
    secondary->free = primary->free;
    secondary->err_printf = primary->err_printf;
    secondary->wrn_printf = primary->wrn_printf;
    secondary->inf_printf = primary->inf_printf;
    secondary->prg_printf = primary->prg_printf;
    secondary->get_rc = rc ? rc : primary->get_rc;
    secondary->priv = nullptr;
    if (rc) {
        auto take = [&](auto& slot, const char* name) {
            if (void* f = rc(name)) slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(f);
        };
        take(secondary->malloc, "malloc");
        take(secondary->free, "free");
        take(secondary->err_printf, "err_printf");
        take(secondary->wrn_printf, "wrn_printf");
        take(secondary->inf_printf, "inf_printf");
        take(secondary->prg_printf, "prg_printf");
    }
    return mpegDecOpenMPEG(secondary) == 0 ? 0 : 1;
}

extern "C" void mpegDecCloseSecondary(mpegDecInfo* secondary)
{
    if (!secondary) return;
    mpegDecCloseMPEG(secondary);
    secondary->is_open = 0;
}
