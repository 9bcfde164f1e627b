// Subpicture overlay: keeps the decoder library's subpicture stream supplied with
// the units of the chosen subpicture stream and draws the one due onto every
// delivered picture (a copy of it: the decoded pictures stay as they were).
#include "mpegdec_internal.h"
#include "title_set.h"

#include "twmpgdec/twmpgdec.h"

#include <cstring>
#include <dlfcn.h>
#include <new>

namespace mpegdec {

using SubpicEntry = bufstream* (*)(get_rc, int, int);

struct SubpicState {
    void* library = nullptr;
    bufstream* decoder = nullptr;
    bool failed = false;    // no decoder: the overlay is off
    int selected = 0;       // the stream in use (1-based), 0 none yet
    bool exhausted = false; // no further units in the input
    int last_frame = -2;    // display number of the last picture drawn
    std::vector<uint8_t> canvas;
    ~SubpicState()
    {
        if (decoder) {
            decoder->done(decoder, 1);
            decoder->release(decoder);
        }
        if (library) dlclose(library);
    }
};

namespace {

uint32_t fc(const char* s)
{
    uint32_t v;
    std::memcpy(&v, s, 4);
    return v;
}

bool is_rgb(uint32_t f)
{
    return f == fc("R565") || f == fc("R555") || f == fc("BGR3") || f == fc("BGR4") || f == fc("BGRA") ||
           f == fc("R32C");
}

int control(SubpicState& s, uint32_t code, void* data = nullptr, uint32_t size = 0)
{
    return s.decoder->notice(s.decoder, 0, code, data, size);
}

void send_palette(mpegDecInfo* info, SubpicState& s)
{
    if (!info->subpic_palette_set) return;
    control(s, TWDEC_SUBPIC_PALETTE, info->subpic_palette, sizeof info->subpic_palette);
    info->subpic_palette_set = 0;
}

bool stopped(const StreamReader& r) { return r.at_eof || r.at_end || !r.byte_real[0]; }

// The timestamp of the first byte in the window, in title time for title sets (their cells'
// timestamps may start afresh).
uint64_t unit_pts(mpegDecInfo* info, const StreamReader& r)
{
    const uint64_t t = front_pts(r);
    return t == kNoPts ? t : t + static_cast<uint64_t>(title_offset(info, front_position(r)));
}

// Selects the subpicture stream by subpic_choice (out of range: the first).
void select_stream(mpegDecInfo* info, SubpicState& s)
{
    Private* p = priv(info);
    if (info->subpic_choice < 1 || info->subpic_choice > info->subpic_count) info->subpic_choice = 1;
    int n = info->subpic_choice, bit = 0;
    for (int b = 0; b < 32; ++b)
        if ((info->subpic_mask & (1 << b)) && --n == 0) {
            bit = b;
            break;
        }
    StreamReader& r = p->subpic;
    r.stream_id = 0xBD;
    r.substream_id = info->stream_type == 3 ? -1 : 0x20 + bit;
    r.pid = info->stream_type == 3 ? info->subpic_pid[bit] : -1;
    s.selected = info->subpic_choice;
    s.exhausted = false;
}

SubpicState* setup(mpegDecInfo* info)
{
    Private* p = priv(info);
    if (p->subpic_state) return p->subpic_state.get();
    p->subpic_state.reset(new (std::nothrow) SubpicState);
    SubpicState* s = p->subpic_state.get();
    if (!s) return nullptr;
    s->failed = true;
    s->library = open_decoder_library();
    auto entry = s->library ? reinterpret_cast<SubpicEntry>(dlsym(s->library, "open_MPEGdec_Subpic_stream")) : nullptr;
    if (entry) s->decoder = entry(info->get_rc, info->frame_rate_code == 3 ? 1 : 0, 0);
    if (!s->decoder) {
        report(info, "Unable to create subpicture decoder");
        return s;
    }
    if (open_reader(info, p->subpic)) return s;
    p->subpic.multiplexed = p->stream_kind;
    s->failed = false;
    return s;
}

// Feeds the decoder from the subpicture reader until it has taken in a whole unit.
int feed(mpegDecInfo* info, SubpicState& s)
{
    StreamReader& r = priv(info)->subpic;
    if (r.bit_count == 0 && r.multiplexed && r.payload_left <= 0 && !next_payload(info, r)) return 1;
    int64_t time = static_cast<int64_t>(r.bit_count ? front_pts(r) : r.packet_pts);
    if (time >= 0) time += title_offset(info, r.bit_count ? front_position(r) : r.position);
    control(s, TWDEC_SUBPIC_DATA_TIME, &time, 8);
    if (r.bit_count) {
        // Bytes still in the bit window go first.
        uint8_t head[4];
        int n = 0;
        for (int i = 0; i < r.bit_count / 8 && i < 4; ++i)
            if (r.byte_real[i]) head[n++] = static_cast<uint8_t>(r.bit_buffer >> (24 - 8 * i));
        if (s.decoder->copy(s.decoder, head, static_cast<uint32_t>(n)) < static_cast<uint32_t>(n)) return 1;
        r.bit_count = 0;
        r.bit_buffer = 0;
        for (bool& b : r.byte_real) b = false;
        if (control(s, TWDEC_STATUS) & TWDEC_ST_RESULT) return 0;
    }
    while (true) {
        if (r.multiplexed && r.payload_left <= 0 && !next_payload(info, r)) return 1;
        if (r.cur >= r.data_end && fill_buffer(info, r) <= 0) return 1;
        int64_t available = r.data_end - r.cur;
        if (r.multiplexed) available = std::min(available, r.payload_left);
        if (available <= 0) {
            report(info, "overlaySubpic, bytes to process <= 0, %d", static_cast<int>(available));
            return 1;
        }
        const uint32_t taken = s.decoder->copy(s.decoder, r.data + r.cur, static_cast<uint32_t>(available));
        r.cur += taken;
        r.position += taken;
        r.pkt_off += taken;
        if (r.multiplexed) r.payload_left -= taken;
        if (control(s, TWDEC_STATUS) & TWDEC_ST_RESULT) return 0;
        if (!taken) {
            report(info, "Could not advance video pointer in overlaySubpic");
            return 1;
        }
    }
}

// Restarts the decoder at a position: the unit that begins there is taken in.
int restart_at(mpegDecInfo* info, SubpicState& s, uint64_t position)
{
    StreamReader& r = priv(info)->subpic;
    seek_byte(info, r, position);
    control(s, TWDEC_RESET);
    send_palette(info, s);
    s.exhausted = false;
    if (!r.byte_real[0]) return 1;
    if (feed(info, s)) {
        s.exhausted = true;
        return 1;
    }
    return 0;
}

// The subpicture sync address of the chosen stream in the navigation pack of the VOBU
// that holds a title time, with the pack's sector. False when no VOBU holds the time.
bool title_sync(mpegDecInfo* info, const SubpicState& s, int64_t t, uint32_t& address, uint64_t& sector,
                int64_t& vobu, int& cell)
{
    vobu = mpegdec_find_vobu(info, t, &cell);
    NavPack nav;
    if (vobu < 0 || !read_nav_pack(info, static_cast<uint64_t>(vobu), nav)) return false;
    const int stream = std::max(1, std::min(s.selected, 32));
    address = mpegdec_read_be32(nav.dsi + 418 + 4 * (stream - 1));
    sector = mpegdec_read_be32(nav.dsi + 4);
    return true;
}

int search_back(mpegDecInfo* info, SubpicState& s, int64_t t, uint64_t pos);

// Title sets: the unit shown at a time found through the navigation pack of its VOBU:
// the colours of the cell's program chain, then the unit its sync address points back
// to, or a search from the VOBU when the address names none near.
int catch_up_title(mpegDecInfo* info, SubpicState& s, int64_t t)
{
    const TitleSet& ts = *priv(info)->title;
    uint32_t address = 0;
    uint64_t sector = 0;
    int64_t vobu = -1;
    int cell = 0;
    if (!title_sync(info, s, t, address, sector, vobu, cell)) return 1;
    const Cell& c = ts.cells[static_cast<size_t>(cell)];
    if (static_cast<size_t>(c.pgc) + 164 + 64 <= ts.ifo.size()) {
        uint8_t colours[64];
        std::memcpy(colours, ts.ifo.data() + c.pgc + 164, sizeof colours);
        control(s, TWDEC_SUBPIC_PALETTE, colours, sizeof colours);
    }
    if (address == 0) {
        // Nothing to show in this VOBU.
        control(s, TWDEC_RESET);
        s.exhausted = true;
        return 0;
    }
    const uint32_t back = address & 0x7FFFFFFF;
    if (back < 0x7FFFFFFF && back <= sector) return restart_at(info, s, (sector - back) * 2048);
    return search_back(info, s, t, static_cast<uint64_t>(vobu));
}

int catch_up(mpegDecInfo* info, SubpicState& s, int64_t t)
{
    Private* p = priv(info);
    if (p->title) return catch_up_title(info, s, t);
    return search_back(info, s, t, p->video.position);
}

// The last unit that starts before a time, searched from a position backwards by
// whole buffers, then forwards.
int search_back(mpegDecInfo* info, SubpicState& s, int64_t t, uint64_t pos)
{
    Private* p = priv(info);
    StreamReader& r = p->subpic;
    const auto start = static_cast<uint64_t>(info->data_start);
    const uint64_t end = p->end_position, step = p->buffer_size;
    int64_t found = -1;
    while (true) {
        if (pos > end) pos = end > step ? end - step : 0;
        if (pos < start) pos = start;
        seek_byte(info, r, pos);
        while (unit_pts(info, r) == kNoPts && !stopped(r)) flush_bits(info, r, 8);
        // A unit due at the time counts; no data after the position counts as none
        // before the time: step back.
        if (!stopped(r) && static_cast<int64_t>(unit_pts(info, r)) <= t) {
            found = static_cast<int64_t>(unit_pts(info, r));
            break;
        }
        if (pos <= start) return 1;
        pos = pos > start + step ? pos - step : start;
    }
    int64_t best = found;
    uint64_t best_pkt = r.byte_pkt[0];
    while (!stopped(r) && static_cast<int64_t>(unit_pts(info, r)) <= t) {
        const auto ts = static_cast<int64_t>(unit_pts(info, r));
        if (unit_pts(info, r) != kNoPts && ts > best) {
            best = ts;
            best_pkt = r.byte_pkt[0];
        }
        flush_bits(info, r, 8);
    }
    return restart_at(info, s, best_pkt);
}

int first_time(mpegDecInfo* info)
{
    StreamReader& r = priv(info)->subpic;
    seek_byte(info, r, static_cast<uint64_t>(info->data_start));
    while (unit_pts(info, r) == kNoPts && !stopped(r)) flush_bits(info, r, 8);
    if (stopped(r)) return 1;
    info->subpic_first_time = static_cast<int64_t>(unit_pts(info, r));
    return 0;
}

int restart(mpegDecInfo* info, SubpicState& s, int64_t t)
{
    select_stream(info, s);
    if (first_time(info)) return 1;
    send_palette(info, s);
    return catch_up(info, s, std::max(t, info->subpic_first_time));
}

// The destination: the delivered picture as the record describes it.
twFrameDesc destination(mpegDecInfo* info)
{
    twFrameDesc d{};
    d.width = info->width;
    d.height = info->height;
    d.fourcc = info->fourcc;
    if (is_rgb(info->fourcc)) {
        d.planes[0] = info->picture;
        d.strides[0] = info->picture_stride;
        return d;
    }
    d.planes[0] = info->plane_y;
    d.strides[0] = info->stride_y;
    if (info->plane_u) {
        const bool yv12 = info->fourcc == fc("YV12");
        d.planes[1] = yv12 ? info->plane_v : info->plane_u;
        d.planes[2] = yv12 ? info->plane_u : info->plane_v;
        d.strides[1] = d.strides[2] = info->stride_uv;
    }
    return d;
}

// Copies the delivered picture into the drawing buffer and points the record at it.
bool take_copy(mpegDecInfo* info, SubpicState& s)
{
    struct Plane {
        uint8_t** base;
        int stride, rows;
    };
    Plane planes[3];
    int n = 0;
    if (is_rgb(info->fourcc)) {
        planes[n++] = {&info->picture, info->picture_stride, info->height};
    } else {
        planes[n++] = {&info->plane_y, info->stride_y, info->lines_y};
        if (info->plane_u) {
            planes[n++] = {&info->plane_u, info->stride_uv, info->lines_uv};
            planes[n++] = {&info->plane_v, info->stride_uv, info->lines_uv};
        }
    }
    size_t total = 0;
    for (int i = 0; i < n; ++i) {
        if (!*planes[i].base || planes[i].rows <= 0) return false;
        total += static_cast<size_t>(std::abs(planes[i].stride)) * static_cast<size_t>(planes[i].rows);
    }
    s.canvas.resize(total);
    size_t at = 0;
    for (int i = 0; i < n; ++i) {
        const size_t row = static_cast<size_t>(std::abs(planes[i].stride)), rows = static_cast<size_t>(planes[i].rows);
        // A negative stride: the pointer names the last row in memory.
        const size_t to_top = planes[i].stride < 0 ? row * (rows - 1) : 0;
        std::memcpy(s.canvas.data() + at, *planes[i].base - to_top, row * rows);
        *planes[i].base = s.canvas.data() + at + to_top;
        at += row * rows;
    }
    return true;
}

SubpicState* ready_state(mpegDecInfo* info)
{
    Private* p = info ? priv(info) : nullptr;
    if (!p || !info->subpic_present) return nullptr;
    SubpicState* s = setup(info);
    return s && !s->failed ? s : nullptr;
}

} // namespace

void overlay_delivered(mpegDecInfo* info, int frame)
{
    if (!info->overlay_subpic || !info->subpic_present || info->frame_rate <= 0) return;
    SubpicState* s = ready_state(info);
    if (!s || !take_copy(info, *s)) return;
    const int64_t t = info->first_time + static_cast<int64_t>(frame * (27000000.0 / info->frame_rate));
    if (s->selected != info->subpic_choice)
        restart(info, *s, t);
    else if (frame != s->last_frame + 1)
        catch_up(info, *s, t);
    s->last_frame = frame;
    overlaySubpic(info, t);
}

} // namespace mpegdec

using namespace mpegdec;

extern "C" int mpegdec_subpic_first_time(mpegDecInfo* info)
{
    SubpicState* s = ready_state(info);
    if (!s) return 1;
    if (!s->selected) select_stream(info, *s);
    return first_time(info);
}

extern "C" int mpegdec_subpic_restart(mpegDecInfo* info)
{
    SubpicState* s = ready_state(info);
    if (!s) return 1;
    const int64_t t =
        priv(info)->current_frame < 0 || info->frame_rate <= 0
            ? info->first_time
            : info->first_time + static_cast<int64_t>(priv(info)->current_frame * (27000000.0 / info->frame_rate));
    return restart(info, *s, t);
}

extern "C" int mpegdec_subpic_catch_up(mpegDecInfo* info, int64_t time)
{
    SubpicState* s = ready_state(info);
    if (!s) return 1;
    if (!s->selected) select_stream(info, *s);
    return catch_up(info, *s, time);
}

extern "C" int mpegdec_subpic_feed(mpegDecInfo* info)
{
    SubpicState* s = ready_state(info);
    return s ? feed(info, *s) : 1;
}

extern "C" int overlaySubpic(mpegDecInfo* info, int64_t time)
{
    SubpicState* s = ready_state(info);
    if (!s) return 1;
    if (!s->selected) select_stream(info, *s);
    int64_t due = 0;
    control(*s, TWDEC_SUBPIC_DUE, &due, 8);
    if (time >= due && priv(info)->title) {
        // Title sets: the VOBU's navigation pack tells whether the stream shows anything.
        uint32_t address = 0;
        uint64_t sector = 0;
        int64_t vobu = -1;
        int cell = 0;
        if (title_sync(info, *s, time, address, sector, vobu, cell) && address == 0) return 0;
        const uint32_t back = address & 0x7FFFFFFF;
        if (address && back < 0x7FFFFFFF && back <= sector) {
            StreamReader& r = priv(info)->subpic;
            seek_byte(info, r, (sector - back) * 2048);
            s->exhausted = false;
        }
    }
    // When the input holds no further unit the last one goes on being drawn.
    if (time >= due && !s->exhausted && feed(info, *s)) s->exhausted = true;
    twFrameDesc d = destination(info);
    send_palette(info, *s);
    control(*s, TWDEC_SUBPIC_PICTURE_TIME, &time, 8);
    return control(*s, TWDEC_SUBPIC_DRAW, &d, sizeof d);
}

int mpegdec_find_subpic(mpegDecInfo* info, int64_t time)
{
    if (!info || !info->priv || !priv(info)->title) return 1;
    return mpegdec_subpic_catch_up(info, time);
}
