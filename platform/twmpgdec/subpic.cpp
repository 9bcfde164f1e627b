// DVD subpicture stream of the decoder library: subpicture units come in through
// copy(), are parsed (control sequences, run-length coded fields) and drawn onto
// the caller's picture at the time it names, blended by the unit's contrast.
#include "twmpgdec.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <limits>
#include <new>
#include <vector>

namespace {

// Bytes given to sub_copy() gather in one buffer until the size in their first two bytes is
// reached; take_unit() then has parse() turn them into a bitmap with start and stop times and
// queues the result. draw() picks the unit current at the picture time and blends it in.
// Everything hangs from one SubpicDecoder, reached through bs->priv, and sub_notice() sets its
// times and palette. The data time has to be set before the copy that completes a unit, and the
// picture time before the draw. kNone stands for no time and sorts below every real one.
constexpr int64_t kNone = std::numeric_limits<int64_t>::min();
// 27 MHz is 300 times 90 kHz, so one delay step of 1024 / 90000 s is 307200 ticks; a delay of 10
// is 3072000.
constexpr int64_t kTicksPerDelay = 1024 * 300; // control sequence delays: 1024 / 90000 s
constexpr int kMaxSize = 2048;                 // widest and tallest subpicture taken

// memcpy keeps the bytes in memory order, so the result compares equal to a code stored as four
// characters whatever the machine's byte order.
uint32_t fourcc(const char* s)
{
    uint32_t v;
    std::memcpy(&v, s, 4);
    return v;
}

// One parsed subpicture. A stop of kNone means it stays up until a later unit replaces it.
struct Unit {
    int64_t start = kNone, stop = kNone; // 27 MHz
    int x = 0, y = 0, width = 0, height = 0;
    uint8_t colour[4] = {0, 1, 2, 3}; // palette entry per pixel value
    uint8_t alpha[4] = {0, 15, 15, 15};
    std::vector<uint8_t> pixels; // pixel values 0..3, width x height
};

struct SubpicDecoder {
    bufstream bs{};
    std::vector<uint8_t> unit; // the unit being assembled
    // Stays 0 until two bytes have arrived, and is at least 4 from then on.
    uint32_t need = 0;         // its size from the first two bytes
    // Set once a unit has ended, also when parse() refused it. The next copy with data clears it
    // together with the buffer.
    bool complete = false;
    int64_t data_time = kNone; // time of the data fed next
    int64_t last_fed = kNone;  // time of the last unit taken in
    int64_t draw_time = 0;
    std::deque<Unit> units; // taken in, by time
    // Entries are 0, Y, Cr, Cb. There is no initialiser here, so the opening function has to fill
    // it before any draw.
    uint8_t palette[16][4];
};

SubpicDecoder* of(bufstream* bs) { return static_cast<SubpicDecoder*>(bs->priv); }

// Gives 0..65535, or -1 when the two bytes are not both inside the buffer; callers test the sign.
int be16(const std::vector<uint8_t>& u, size_t at) { return at + 2 <= u.size() ? u[at] << 8 | u[at + 1] : -1; }

// One field of run-length coded lines: every other row from row `first`.
void decode_field(const std::vector<uint8_t>& u, size_t offset, size_t end, Unit& s, int first)
{
    // Positions count half bytes, high half first, so byte offset 4 starts at nibble 8.
    size_t nibble = offset * 2;
    const size_t last = end * 2;
    auto next = [&]() -> int {
        if (nibble >= last) return -1;
        const uint8_t b = u[nibble / 2];
        const int v = (nibble & 1) ? b & 15 : b >> 4;
        ++nibble;
        return v;
    };
    for (int row = first; row < s.height; row += 2) {
        int x = 0;
        uint8_t* line = s.pixels.data() + static_cast<size_t>(row) * static_cast<size_t>(s.width);
        while (x < s.width) {
            int code = next();
            // When the data runs out the remaining pixels keep the value 0 that parse() filled in.
            if (code < 0) return;
            // 4, 8, 12 or 16 bits: two bits of pixel value behind the run length.
            for (int bits = 4; code < (1 << (bits / 2)) && bits < 16; bits += 4) {
                // A small value so far means leading zeros, which announce a longer code: below 4
                // after one nibble, 16 after two, 64 after three. Nibbles 1 and 5 give 1, which is
                // below 4, then 21, which is not below 16: run 5 of value 1.
                const int more = next();
                if (more < 0) return;
                code = code << 4 | more;
            }
            int run = code >> 2;
            // Only a full 16-bit code can have run 0; 0x0002 fills the rest of the row with value
            // 2.
            if (run == 0) run = s.width - x; // to the end of the line
            // Keeps memset inside the row. The run is at least 1 here, so the loop advances.
            run = std::min(run, s.width - x);
            std::memset(line + x, code & 3, static_cast<size_t>(run));
            x += run;
        }
        if (nibble & 1) ++nibble; // lines start on a byte
    }
}

// Parses a whole unit: its control sequences, then the two fields of its bitmap.
bool parse(const std::vector<uint8_t>& u, int64_t time, Unit& s)
{
    const int size = be16(u, 0), table = be16(u, 2);
    // The first four bytes are the unit size and the control table's offset, so neither may be
    // below 4.
    if (size < 4 || table < 4 || table >= size || static_cast<size_t>(size) > u.size()) return false;
    int top = -1, bottom = -1, x2 = -1, y2 = -1;
    int at = table;
    // Offsets of the sequences must rise, which rules out cycles; the guard also caps their number
    // at 256.
    for (int guard = 0; guard < 256; ++guard) {
        const int delay = be16(u, static_cast<size_t>(at)), next = be16(u, static_cast<size_t>(at) + 2);
        if (delay < 0 || next < 0) break;
        size_t c = static_cast<size_t>(at) + 4;
        // Delays count from the unit's own data time, not from the previous sequence. Without a
        // data time both start and stop stay kNone.
        const int64_t when = time == kNone ? kNone : time + delay * kTicksPerDelay;
        bool end = false;
        while (!end && c < static_cast<size_t>(size)) {
            const uint8_t cmd = u[c++];
            auto has = [&](size_t n) { return c + n <= static_cast<size_t>(size); };
            switch (cmd) {
                case 0x00:
                case 0x01:
                    s.start = when;
                    break;
                case 0x02:
                    s.stop = when;
                    break;
                case 0x03:
                case 0x04:
                    if (!has(2)) return false;
                    {
                        // The nibbles come with value 3 first: bytes 0x32 0x10 set entries 3, 2,
                        // 1, 0 to 3, 2, 1, 0. A unit holds one set, so a later sequence overwrites
                        // an earlier one.
                        uint8_t* to = cmd == 3 ? s.colour : s.alpha;
                        to[3] = u[c] >> 4;
                        to[2] = u[c] & 15;
                        to[1] = u[c + 1] >> 4;
                        to[0] = u[c + 1] & 15;
                    }
                    c += 2;
                    break;
                case 0x05:
                    if (!has(6)) return false;
                    // Four 12-bit numbers, first and last column, then first and last row. Bytes
                    // 00 60 2D give x = 6 and x2 = 45, a width of 40 since both ends count.
                    s.x = u[c] << 4 | u[c + 1] >> 4;
                    x2 = (u[c + 1] & 15) << 8 | u[c + 2];
                    s.y = u[c + 3] << 4 | u[c + 4] >> 4;
                    y2 = (u[c + 4] & 15) << 8 | u[c + 5];
                    c += 6;
                    break;
                case 0x06:
                    if (!has(4)) return false;
                    top = u[c] << 8 | u[c + 1];
                    bottom = u[c + 2] << 8 | u[c + 3];
                    c += 4;
                    break;
                case 0xFF:
                    end = true;
                    break;
                default:
                    return false; // a command we cannot pass over
            }
        }
        if (next <= at) break; // the last sequence points at itself
        at = next;
    }
    // The -1 starting values make a unit without an area or offset command fail here.
    if (x2 < s.x || y2 < s.y || top < 4 || bottom < 4 || top >= size || bottom >= size) return false;
    s.width = x2 - s.x + 1;
    s.height = y2 - s.y + 1;
    if (s.width > kMaxSize || s.height > kMaxSize) return false;
    s.pixels.assign(static_cast<size_t>(s.width) * static_cast<size_t>(s.height), 0);
    // Both fields may read up to the unit's end; a field stops by its row count, not at the
    // other's offset.
    decode_field(u, static_cast<size_t>(top), static_cast<size_t>(size), s, 0);
    decode_field(u, static_cast<size_t>(bottom), static_cast<size_t>(size), s, 1);
    return true;
}

// A refused unit still sets last_fed and complete, so the caller moves on to the next one.
void take_unit(SubpicDecoder* d)
{
    Unit s;
    if (parse(d->unit, d->data_time, s)) {
        // A unit without a start command is never shown; one without a time shows at once.
        if (s.start == kNone && d->data_time == kNone) s.start = kNone + 1;
        // An untimed unit gets kNone + 1, the lowest time that is not the marker, so it drops all
        // later-starting units from the queue below.
        if (s.start != kNone) {
            while (!d->units.empty() && d->units.back().start > s.start) d->units.pop_back();
            // Dropping units that start later keeps the queue sorted by start, which draw() relies
            // on.
            d->units.push_back(std::move(s));
        }
    }
    if (d->data_time != kNone) d->last_fed = d->data_time;
    d->complete = true;
}

uint32_t sub_copy(bufstream* bs, void* data, uint32_t n)
{
    SubpicDecoder* d = of(bs);
    if (!data || !n) return 0;
    // Clearing waits until here so that TWDEC_STATUS can report the finished unit in between. An
    // empty call returns earlier and leaves the result standing.
    if (d->complete) {
        d->complete = false;
        d->unit.clear();
        d->need = 0;
    }
    const auto* p = static_cast<const uint8_t*>(data);
    uint32_t taken = 0;
    while (taken < n && (d->unit.size() < 2 || d->unit.size() < d->need)) {
        d->unit.push_back(p[taken++]);
        // Sizes 0 to 3 are raised to 4, so the whole header is consumed before parse() turns the
        // unit down.
        if (d->unit.size() == 2) d->need = std::max<uint32_t>(static_cast<uint32_t>(be16(d->unit, 0)), 4);
    }
    // At most one unit ends per call; the bytes behind it are not counted in the return value and
    // remain the caller's.
    if (d->unit.size() >= 2 && d->unit.size() >= d->need) take_unit(d);
    return taken;
}

// Blends value c into v by alpha a (0..15).
inline uint8_t mix(uint8_t v, int c, int a) { return static_cast<uint8_t>((v * (15 - a) + c * a + 7) / 15); }

// Adding 0.5 rounds to nearest, and clamping comes before the cast because converting an
// out-of-range double is undefined.
uint8_t clamp8(double v) { return static_cast<uint8_t>(std::clamp(v + 0.5, 0.0, 255.0)); }

// Picture times should run forward: units that a newer one has overtaken are popped, so a later
// call with an earlier time no longer finds them.
int draw(SubpicDecoder* d, const twFrameDesc& f)
{
    // The latest unit begun by the drawing time; older ones are done with.
    const Unit* s = nullptr;
    while (d->units.size() > 1 && d->units[1].start <= d->draw_time) d->units.pop_front();
    if (!d->units.empty() && d->units.front().start <= d->draw_time) s = &d->units.front();
    // The stop time is exclusive. Nothing to show returns 0, just like a drawn picture.
    if (!s || (s->stop != kNone && d->draw_time >= s->stop) || !f.planes[0]) return 0;
    const uint32_t fc = f.fourcc;
    const bool planar = fc == fourcc("I420") || fc == fourcc("YV12");
    const bool yuyv = fc == fourcc("YUY2") || fc == fourcc("YUYV") || fc == fourcc("YuYv");
    const bool uyvy = fc == fourcc("UYVY");
    // Bytes per pixel, doubling as the flag for an RGB layout.
    const int rgb = fc == fourcc("BGR3")                                                     ? 3
                    : (fc == fourcc("BGR4") || fc == fourcc("BGRA") || fc == fourcc("R32C")) ? 4
                                                                                             : 0;
    if (!planar && !yuyv && !uyvy && !rgb) return 0;
    const int x0 = std::max(0, s->x), y0 = std::max(0, s->y);
    // Clipping to the picture: a unit at column 60, 40 wide, covers only 60..63 of a 64-wide
    // picture. No overlap gives empty loops.
    const int x1 = std::min(f.width, s->x + s->width), y1 = std::min(f.height, s->y + s->height);
    auto at = [&](int x, int y, int& colour, int& alpha) {
        const int v = s->pixels[static_cast<size_t>(y - s->y) * static_cast<size_t>(s->width) + (x - s->x)];
        colour = s->colour[v];
        alpha = s->alpha[v];
    };
    for (int y = y0; y < y1; ++y) {
        // The signed offset lets a negative stride address bottom-up pictures.
        uint8_t* row = f.planes[0] + static_cast<ptrdiff_t>(y) * f.strides[0];
        for (int x = x0; x < x1; ++x) {
            int c, a;
            at(x, y, c, a);
            if (!a) continue;
            const uint8_t* e = d->palette[c]; // 0, Y, Cr, Cb
            if (planar) {
                row[x] = mix(row[x], e[1], a);
            } else if (yuyv || uyvy) {
                // Two pixels share four bytes. Column 5 in YUY2 starts from byte 8 and has its Y
                // two bytes on, at byte 10.
                uint8_t* px = row + 2 * (x & ~1);
                const int yo = yuyv ? (x & 1) * 2 : 1 + (x & 1) * 2;
                px[yo] = mix(px[yo], e[1], a);
                // The even column decides the pair's chroma; a unit starting on an odd column
                // leaves that first pair's chroma as it was.
                if (!(x & 1)) {
                    const int uo = yuyv ? 1 : 0, vo = yuyv ? 3 : 2;
                    px[uo] = mix(px[uo], e[3], a);
                    px[vo] = mix(px[vo], e[2], a);
                }
            } else {
                const double yy = 1.164 * (e[1] - 16), cr = e[2] - 128, cb = e[3] - 128;
                const uint8_t bgr[3] = {clamp8(yy + 2.018 * cb), clamp8(yy - 0.813 * cr - 0.391 * cb),
                                        clamp8(yy + 1.596 * cr)};
                uint8_t* px = row + rgb * x;
                // Only B, G and R are blended, so the fourth byte of 4-byte pixels keeps its
                // value.
                for (int k = 0; k < 3; ++k) px[k] = mix(px[k], bgr[k], a);
            }
        }
    }
    if (planar) {
        // Chroma from the top-left pixel of each 2x2 block.
        const bool yv12 = fc == fourcc("YV12");
        uint8_t* u = yv12 ? f.planes[2] : f.planes[1];
        uint8_t* v = yv12 ? f.planes[1] : f.planes[2];
        const int su = yv12 ? f.strides[2] : f.strides[1], sv = yv12 ? f.strides[1] : f.strides[2];
        // The luma is already drawn by now; only the chroma is skipped.
        if (!u || !v) return 0;
        // Starts are rounded up to even, because pixels before the unit's edge have no value to
        // read: first row 5 becomes 6, chroma row 3.
        for (int y = (y0 + 1) & ~1; y < y1; y += 2)
            for (int x = (x0 + 1) & ~1; x < x1; x += 2) {
                int c, a;
                at(x, y, c, a);
                if (!a) continue;
                uint8_t& pu = u[static_cast<ptrdiff_t>(y / 2) * su + x / 2];
                uint8_t& pv = v[static_cast<ptrdiff_t>(y / 2) * sv + x / 2];
                pu = mix(pu, d->palette[c][3], a);
                pv = mix(pv, d->palette[c][2], a);
            }
    }
    return 0;
}

int sub_notice(bufstream* bs, uint32_t, uint32_t code, void* info, uint32_t size)
{
    SubpicDecoder* d = of(bs);
    switch (code) {
        // The palette, the data time and the picture time survive a reset.
        case TWDEC_RESET:
            // A new position: nothing assembled or taken in before it counts.
            d->unit.clear();
            d->need = 0;
            d->complete = false;
            d->units.clear();
            d->last_fed = kNone;
            return 0;
        case TWDEC_STATUS:
            return d->complete ? TWDEC_ST_RESULT : 0;
        case TWDEC_SUBPIC_DRAW:
            if (!info || size < sizeof(twFrameDesc)) return -1;
            return draw(d, *static_cast<const twFrameDesc*>(info));
        case TWDEC_SUBPIC_DUE:
            if (!info || size < 8) return -1;
            // INT64_MIN is handed out until a unit with a time has been taken in.
            std::memcpy(info, &d->last_fed, 8);
            return 0;
        case TWDEC_SUBPIC_PALETTE:
            if (!info || size < 64) return -1;
            std::memcpy(d->palette, info, 64);
            return 0;
        case TWDEC_SUBPIC_DATA_TIME:
            if (!info || size < 8) return -1;
            std::memcpy(&d->data_time, info, 8);
            // Negative times all mean that the data has no time.
            if (d->data_time < 0) d->data_time = kNone;
            return 0;
        case TWDEC_SUBPIC_PICTURE_TIME:
            if (!info || size < 8) return -1;
            std::memcpy(&d->draw_time, info, 8);
            return 0;
        default:
            return -1;
    }
}

void sub_done(bufstream*, int) {}
// bs is a member of the object deleted here, so the pointer is dead afterwards.
void sub_release(bufstream* bs) { delete of(bs); }
// One more than 65535, the largest size a unit's two-byte field can state.
uint32_t sub_capacity(bufstream*) { return 1u << 16; }

} // namespace

extern "C" bufstream* open_MPEGdec_Subpic_stream(get_rc, int, int)
{
    auto* d = new (std::nothrow) SubpicDecoder;
    if (!d) return nullptr;
    // Until the caller gives one: grey levels, entry 0 black.
    for (int i = 0; i < 16; ++i) {
        d->palette[i][0] = 0;
        // Steps run over studio range: entry 1 is 30, entry 15 is 235.
        d->palette[i][1] = static_cast<uint8_t>(16 + i * 219 / 15);
        d->palette[i][2] = d->palette[i][3] = 128;
    }
    d->bs.priv = d;
    d->bs.copy = sub_copy;
    d->bs.notice = sub_notice;
    d->bs.done = sub_done;
    d->bs.release = sub_release;
    d->bs.capacity = sub_capacity;
    d->bs.kitWord = 1;
    return &d->bs;
}
