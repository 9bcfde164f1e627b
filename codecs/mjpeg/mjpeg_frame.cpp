// Frame-level entry points: FourCC mapping, fields, quality and rate control on the
// encoder side, field placement and single-field expansion on the decoder side.
#include "mjpeg_internal.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

using namespace mjpg;

namespace {

constexpr uint32_t fourcc(char a, char b, char c, char d)
{
    // The first character lands in the lowest byte, so YUY2 becomes 0x32595559. The uint8_t casts
    // stop a negative char from spreading sign bits over the other bytes.
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}

// The lower limit of 1 matters beyond the tables: a stored quality of 0 makes CompressBuffer
// estimate a fresh scale.
int clampScale(int s) { return std::clamp(s, 1, 256); }

// The table percentage grows with the square of the scale: 40 gives 1608 >> 4 = 100 and 256 gives
// 4096.
void buildRateTables(mjpg_compress_state* cs, int s) { mjpg_set_linear_quality(cs, (s * s + 8) >> 4); }

// Codes one picture at dst + offset; retries once in rate mode when it misses the window.
int codePicture(mjpg_compress_state* cs, uint8_t* start, const uint8_t* top, int step, int polarity, int pad, int type,
                bool retry, uint32_t upper, uint32_t lower, int target, int* scale)
{
    cs->out = start;
    CompressField(cs, top, step, polarity, pad, type);
    int size = int(cs->out - start);
    // A size outside the window gets one correction only; the second result is kept whatever its
    // size.
    if (retry && (uint32_t(size) > upper || uint32_t(size) < lower)) {
        *scale = CalqQuality(size, target, *scale);
        buildRateTables(cs, *scale);
        // Rewinds over the first attempt and clears its overflow mark, since the new tables may
        // make the picture fit. The updated scale goes back to the caller, whose next prediction
        // must start from the tables really used.
        cs->out = start;
        cs->overflow = 0;
        CompressField(cs, top, step, polarity, pad, type);
        size = int(cs->out - start);
    }
    return size;
}

} // namespace

extern "C" {

// Returns 0 for a format the encoder does not take, which CompressBuffer_MJPG treats as failure.
uint32_t mjpg_encoder_layout(uint32_t cc)
{
    switch (cc) {
        case fourcc('Y', 'U', 'Y', '2'):
            return MJPG_LAYOUT_YUY2;
        case fourcc('U', 'Y', 'V', 'Y'):
            return MJPG_LAYOUT_UYVY;
        case 0x59555956u:
            return MJPG_LAYOUT_VYUY;
        case fourcc('B', 'G', 'R', '3'):
            return MJPG_LAYOUT_BGR3;
        case fourcc('B', 'G', 'R', '4'):
            return MJPG_LAYOUT_BGR4;
        case fourcc('B', 'G', 'R', 'A'):
            return MJPG_LAYOUT_BGRA;
        case fourcc('R', '5', '5', '5'):
            return MJPG_LAYOUT_R555;
        default:
            return 0;
    }
}

// The accepted set differs from the encoder's: YUYV is an alias of YUY2 and R565 is allowed, but
// there is no VYUY.
uint32_t mjpg_decoder_layout(uint32_t cc)
{
    switch (cc) {
        case fourcc('Y', 'U', 'Y', '2'):
        case fourcc('Y', 'U', 'Y', 'V'):
            return MJPG_LAYOUT_YUY2;
        case fourcc('U', 'Y', 'V', 'Y'):
            return MJPG_LAYOUT_UYVY;
        case fourcc('B', 'G', 'R', '3'):
            return MJPG_LAYOUT_BGR3;
        case fourcc('B', 'G', 'R', '4'):
            return MJPG_LAYOUT_BGR4;
        case fourcc('B', 'G', 'R', 'A'):
            return MJPG_LAYOUT_BGRA;
        case fourcc('R', '5', '5', '5'):
            return MJPG_LAYOUT_R555;
        case fourcc('R', '5', '6', '5'):
            return MJPG_LAYOUT_R565;
        default:
            return 0;
    }
}

int StartQuality(int height, int, int target)
{
    // Handles -1 first because it would make the divisor below zero; it selects the coarsest
    // scale.
    if (target == -1) return 256;
    // The first guess falls as the byte budget grows: height 288 with target 20000 gives 576000 /
    // 20001 = 28. Clamping in 64 bits comes before narrowing to int.
    return clampScale(int(std::clamp<int64_t>(int64_t(2000) * height / (int64_t(target) + 1), -1, 1000)));
}

// Moves the scale by about three quarters of the relative size error, which damps swings between
// pictures. Scale 40 with 30000 bytes against a target of 20000 gives 4440000 / 80001 = 55, not
// the proportional 60; a size equal to the target leaves 40 unchanged.
int CalqQuality(int size, int target, int scale)
{
    int64_t num = int64_t(scale) * (3 * int64_t(size) + target) + 2 * int64_t(target);
    int64_t den = 4 * int64_t(target) + 1;
    return clampScale(int(std::clamp<int64_t>(num / den, -1, 1000)));
}

int CompressBuffer(uint8_t* dst, int dstCapacity, const uint8_t* src, int srcStride, int width, int height,
                   uint32_t flags, uint32_t layoutCode, mjpg_frame_state* state, int quality)
{
    if (!dst || !src || dstCapacity <= 0 || width <= 0 || height <= 0 || width > 65535) return 0;
    mjpg_frame_state local{0x100, 0};
    // Without a caller's state a temporary one is used, so nothing carries over to the next frame.
    if (!state) state = &local;
    const int T = quality;
    // The accepted window is lopsided, from a quarter below to a sixteenth above: 15000 to 21250
    // bytes for a target of 20000.
    uint32_t upper = uint32_t(T + (T >> 4)), lower = uint32_t(T - (T >> 2));
    int type = int((flags >> 20) & 0xF);
    if (type < 1 || type > 5) type = 0;
    const bool fields = flags & MJPG_ENC_FIELDS;
    const bool oneField = fields && (flags & MJPG_ENC_ONE_FIELD);
    const bool rate = flags & MJPG_ENC_RATE;
    const bool retry = (flags & (MJPG_ENC_RATE | MJPG_ENC_RETRY)) == (MJPG_ENC_RATE | MJPG_ENC_RETRY);

    int step = srcStride, fieldHeight = height, pol1 = 0, pol2 = 0, target = T;
    const uint8_t* first = src;
    const uint8_t* second = nullptr;
    if (fields) {
        step = 2 * srcStride;
        fieldHeight = height >> 1;
        // The two flags cancel when both are set, so the even lines come first only if exactly one
        // of them is.
        bool evenFirst = ((flags & MJPG_ENC_EVEN_FIRST) != 0) != ((flags & MJPG_ENC_INVERT_FIELDS) != 0);
        first = evenFirst ? src : src + srcStride;
        second = evenFirst ? src + srcStride : src;
        pol1 = (flags & MJPG_ENC_ONE_FIELD) ? 0 : (flags & MJPG_ENC_INVERT_FIELDS) ? 2 : 1;
        pol2 = (flags & MJPG_ENC_INVERT_FIELDS) ? 1 : 2;
        // Two fields share the frame's budget, so window and target are halved; a single field
        // keeps all of it.
        if (!oneField) {
            upper >>= 1;
            lower >>= 1;
            target = T >> 1;
        }
    }
    // A height of 1 in field mode halves to 0 and ends here.
    if (fieldHeight <= 0) return 0;
    // Rounds the coded height up to whole blocks: 243 lines get 5 more and are coded as 248. The
    // count is also handed to CompressField, because the source has no such lines.
    const int pad = fieldHeight % 8 ? 8 - fieldHeight % 8 : 0;
    if (fieldHeight + pad > 65535) return 0;

    // The working record lives on this call's stack.
    mjpg_compress_state record;
    mjpg_compress_state* cs = &record;
    // Has to come before mjpg_set_defaults, or it would wipe the defaults.
    std::memset(static_cast<void*>(cs), 0, sizeof *cs);
    mjpg_set_defaults(cs);
    cs->width = width;
    cs->height = fieldHeight + pad;
    cs->layout = layoutCode;
    cs->outStart = dst;
    cs->out = dst;
    cs->capacity = dstCapacity;
    cs->writeDht = flags & MJPG_ENC_DHT ? 1 : 0;
    if (mjpg_init_color(cs)) return 0;

    int scale = 0;
    if (rate) {
        // Continues from the scale predicted after the previous frame and estimates one only when
        // none is stored.
        scale = state->quality ? clampScale(state->quality) : StartQuality(height, width, target);
        buildRateTables(cs, scale);
    } else {
        mjpg_set_quality(cs, T);
    }
    int size = codePicture(cs, dst, first, step, pol1, pad, type, retry, upper, lower, target, &scale);
    if (fields && !oneField && !cs->overflow) {
        if (rate) {
            // The first field's size predicts the scale for the second, so a miss is corrected
            // within the same frame.
            scale = CalqQuality(size, target, scale);
            buildRateTables(cs, scale);
        } else {
            mjpg_set_quality(cs, T);
        }
        // Starts at the current output position, which places the second picture directly behind
        // the first.
        size = codePicture(cs, cs->out, second, step, pol2, pad, type, retry, upper, lower, target, &scale);
    }
    // Checked before the state is updated, so a frame that overflowed does not disturb the stored
    // scale.
    if (cs->overflow) return 0;
    if (rate) state->quality = CalqQuality(size, target, scale);
    return int(cs->out - dst);
}

int CompressBuffer_MJPG(const void* src, int srcStride, void* dst, int dstCapacity, int width, int height, int quality,
                        uint32_t flags, uint32_t fourcc_, void*, mjpg_frame_state* state)
{
    uint32_t layout = mjpg_encoder_layout(fourcc_);
    if (!layout) return 0;
    // Pictures taller than 288 lines are coded as two fields even if the caller did not ask for
    // it.
    if (std::abs(height) > 288) flags |= MJPG_ENC_FIELDS;
    const uint8_t* s = static_cast<const uint8_t*>(src);
    uint8_t* d = static_cast<uint8_t*>(dst);
    int n = CompressBuffer(d, dstCapacity, s, srcStride, width, height, flags, layout, state, quality);
    if (n <= 0) return 0;
    if (layout == MJPG_LAYOUT_BGRA) {
        // The alpha data follows the colour picture in the same buffer and gets only the space
        // left. If it fails, the whole frame fails.
        int a = CompressAlpha_BGRA(d + n, dstCapacity - n, s, srcStride, width, height);
        if (a <= 0) return 0;
        n += a;
    }
    return n;
}

} // extern "C"

namespace {

struct Target {
    uint8_t* base; // first output line of this picture
    // Signed, and twice the stride for a field, so that successive picture lines skip the other
    // field's lines.
    ptrdiff_t step;
};

// Reads the header at the record's cursor and sets the output limits; false on failure.
bool openPicture(mjpg_decompress_state* s, int width, int heightLimit)
{
    if (mjpg_read_header(s)) return false;
    // The output limits need the coded size from the header and are set before decompression
    // starts; DecompressBuffer keeps the same order for the first picture.
    s->writeWidth = std::min(s->codedWidth, std::abs(width));
    s->writeHeight = std::min(s->codedHeight, heightLimit);
    return mjpg_start_decompress(s) == 0;
}

bool decodeDirect(mjpg_decompress_state* s, Target t)
{
    // The pointer arrays hold 16 entries, so this relies on maxV being at most 2.
    const int band = 8 * s->maxV;
    while (s->linesDelivered < s->writeHeight) {
        uint8_t* lines[16];
        // Rebuilt for each band from the number of lines delivered so far, which is also what ends
        // the loop.
        for (int k = 0; k < band; ++k) lines[k] = t.base + ptrdiff_t(s->linesDelivered + k) * t.step;
        if (mjpg_read_scanlines(s, lines, band)) return false;
    }
    return true;
}

// One field to the full frame: field line r goes to output lines 2r and 2r + 1.
bool decodeExpanded(mjpg_decompress_state* s, uint8_t* dst, int dstStride, bool interpolate)
{
    const int bpp = bytesPerPixel(s->layout);
    const size_t lineBytes = size_t(bpp) * size_t(std::max(s->writeWidth, 0));
    // Rounds the row up to a multiple of 32 bytes: 1080 bytes become 1088.
    const size_t rowLen = (std::max<size_t>(lineBytes, 1) + 31) & ~size_t(31);
    const int band = 8 * s->maxV;
    // The band's lines plus a copy of the previous band's last line for interpolation.
    std::unique_ptr<uint8_t[]> buf(new (std::nothrow) uint8_t[rowLen * size_t(band + 1)]);
    // Without the buffer, the field goes to the odd lines alone and the even lines keep their old
    // content.
    if (!buf) return decodeDirect(s, {dst + dstStride, ptrdiff_t(2) * dstStride});
    uint8_t* prev = buf.get() + rowLen * size_t(band);
    int r = 0;
    while (s->linesDelivered < s->writeHeight) {
        uint8_t* lines[16];
        for (int k = 0; k < band; ++k) lines[k] = buf.get() + size_t(k) * rowLen;
        int before = s->linesDelivered;
        if (mjpg_read_scanlines(s, lines, band)) return false;
        int n = s->linesDelivered - before;
        for (int k = 0; k < n; ++k, ++r) {
            const uint8_t* cur = buf.get() + k * rowLen;
            // The line above is the line itself at the top of the picture, the saved copy at the
            // start of a later band, and otherwise the previous row in the buffer.
            const uint8_t* above = r == 0 ? cur : k == 0 ? prev : cur - rowLen;
            uint8_t* even = dst + ptrdiff_t(2 * r) * dstStride;
            uint8_t* odd = even + dstStride;
            std::memcpy(odd, cur, lineBytes);
            if (interpolate) {
                // Averages byte by byte, which only works where a byte is a whole component: 100
                // above 120 gives 110. DecompressBuffer turns this off for the 16-bit RGB layouts,
                // whose fields cross byte borders.
                for (size_t i = 0; i < lineBytes; ++i) even[i] = uint8_t((above[i] + cur[i]) >> 1);
            } else {
                std::memcpy(even, cur, lineBytes);
            }
        }
        // Saves the last line before the next band overwrites the buffer.
        if (n > 0) std::memcpy(prev, buf.get() + (n - 1) * rowLen, lineBytes);
    }
    return true;
}

const uint8_t* findSoi(const uint8_t* p, const uint8_t* end)
{
    // Looks for the JPEG start-of-image marker and needs at least one more byte after it.
    for (; end - p >= 3; ++p)
        if (p[0] == 0xFF && p[1] == 0xD8) return p;
    return nullptr;
}

} // namespace

extern "C" {

const uint8_t* DecompressBuffer(const uint8_t* src, int srcBytes, uint8_t* dst, int dstStride, int width, int height,
                                uint32_t flags, uint32_t layoutCode, mjpg_frame_state* state)
{
    mjpg_frame_state local{0x100, 0};
    if (!state) state = &local;
    // Clears the previous frame's failure mark; every failing exit below sets it again.
    state->flags &= ~int32_t(MJPG_STATE_NOT_DECODED);
    if (!src || srcBytes <= 0 || !dst || width == 0 || height == 0) {
        state->flags |= MJPG_STATE_NOT_DECODED;
        return src;
    }
    const uint8_t* end = src + srcBytes;
    const int absHeight = std::abs(height);
    bool swap = flags & MJPG_DEC_EVEN_FIRST;
    bool interlaced = false;

    // Field polarity from the AVI1 segment near the start.
    const int last = srcBytes > 128 ? 122 : srcBytes - 6;
    for (int i = 0; i <= last; ++i) {
        uint32_t w =
            uint32_t(src[i]) | uint32_t(src[i + 1]) << 8 | uint32_t(src[i + 2]) << 16 | uint32_t(src[i + 3]) << 24;
        if (w == fourcc('A', 'V', 'I', '1') || w == fourcc('A', 'V', 'I', '2') || w == fourcc('S', 'W', 'C', '1')) {
            // The byte after AVI1 gives the polarity: non-zero marks a field picture, and 2
            // reverses the line order if the caller allows it. The other two tags just end the
            // search.
            if (w == fourcc('A', 'V', 'I', '1') && src[i + 4] != 0) {
                interlaced = true;
                if ((flags & MJPG_DEC_POLARITY_SWAP) && src[i + 4] == 2) swap = !swap;
            }
            break;
        }
    }

    mjpg_decompress_state record;
    mjpg_decompress_state* ds = &record;
    mjpg_create_decompress(ds);
    ds->srcStart = src;
    ds->srcEnd = end;
    ds->cursor = src;
    ds->layout = layoutCode;
    if (mjpg_read_header(ds)) {
        state->flags |= MJPG_STATE_NOT_DECODED;
        return ds->cursor;
    }
    // A coded picture shorter than the output is taken as one field: 288 coded lines for a
    // 576-line frame switch to two-field placement.
    if (ds->codedHeight < absHeight) interlaced = true;
    const int heightLimit = interlaced ? absHeight >> 1 : absHeight;
    ds->writeWidth = std::min(ds->codedWidth, std::abs(width));
    ds->writeHeight = std::min(ds->codedHeight, heightLimit);
    Target firstT{dst, dstStride}, secondT{dst, dstStride};
    if (interlaced) {
        firstT = {swap ? dst : dst + dstStride, ptrdiff_t(2) * dstStride};
        secondT = {swap ? dst + dstStride : dst, ptrdiff_t(2) * dstStride};
    }
    if (mjpg_start_decompress(ds)) {
        state->flags |= MJPG_STATE_NOT_DECODED;
        return ds->cursor;
    }
    bool ok;
    // The flag remembered from an earlier frame says that the stream carries one field per frame,
    // so that field is spread over both line sets.
    if (interlaced && ((state->flags & MJPG_STATE_SINGLE_FIELD) || (flags & MJPG_DEC_FIRST_FIELD_ONLY))) {
        const bool interpolate =
            (flags & MJPG_DEC_INTERPOLATE) && layoutCode != MJPG_LAYOUT_R555 && layoutCode != MJPG_LAYOUT_R565;
        ok = decodeExpanded(ds, dst, dstStride, interpolate);
    } else {
        ok = decodeDirect(ds, firstT);
    }
    if (!ok) {
        state->flags |= MJPG_STATE_NOT_DECODED;
        return ds->cursor;
    }
    mjpg_finish_decompress(ds);
    mjpg_destroy_decompress(ds);
    const uint8_t* pos = ds->cursor;
    if (!interlaced || (flags & MJPG_DEC_FIRST_FIELD_ONLY)) return pos;

    const uint8_t* soi = findSoi(pos, end);
    if (soi) {
        state->flags &= ~int32_t(MJPG_STATE_SINGLE_FIELD);
    } else {
        // The expansion above has already filled both line sets, so there is nothing left to
        // decode.
        if (state->flags & MJPG_STATE_SINGLE_FIELD) return pos;
        state->flags |= MJPG_STATE_SINGLE_FIELD;
        // On the first frame without a second picture, the same picture is decoded again into the
        // other lines; the flag just set makes later frames use the expansion, provided the caller
        // keeps the state.
        soi = src;
    }
    mjpg_create_decompress(ds);
    ds->srcStart = src;
    ds->srcEnd = end;
    ds->cursor = soi;
    ds->layout = layoutCode;
    if (!openPicture(ds, width, absHeight >> 1) || !decodeDirect(ds, secondT)) {
        state->flags |= MJPG_STATE_NOT_DECODED;
        return ds->cursor;
    }
    mjpg_finish_decompress(ds);
    mjpg_destroy_decompress(ds);
    return ds->cursor;
}

// The result only tells whether the format is supported; a decoding failure shows in the state
// flags.
int DecompressBuffer_MJPG(const void* src, int srcBytes, void* dst, int dstStride, int width, int height,
                          uint32_t flags, uint32_t fourcc_, void*, mjpg_frame_state* state)
{
    uint32_t layout = mjpg_decoder_layout(fourcc_);
    if (!layout) return 0;
    const uint8_t* s = static_cast<const uint8_t*>(src);
    uint8_t* d = static_cast<uint8_t*>(dst);
    const uint8_t* p = DecompressBuffer(s, srcBytes, d, dstStride, width, height, flags, layout, state);
    if (layout == MJPG_LAYOUT_BGRA && p && s && d && srcBytes > 0) {
        ptrdiff_t off = (p - s) + 8;
        // Alpha is looked for at least 8 bytes past the end of the picture, rounded up to a
        // multiple of 8 from the buffer start: an end at 1001 gives 1016.
        off = (off + 7) & ~ptrdiff_t(7);
        if (off < srcBytes)
            DecompressAlpha_BGRA(s + off, int(srcBytes - off), d, dstStride, std::abs(width), std::abs(height));
    }
    return 1;
}

} // extern "C"
