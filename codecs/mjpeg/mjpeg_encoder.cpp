// JPEG encoder stream: quantisation tables, marker segments, band and MCU loop and
// Huffman coding of the quantised blocks. Every byte written is bounded by the capacity.
#include "mjpeg_internal.h"
#include "mjpeg_kernels.h"
#include "mjpegtables.h"

#include <algorithm>
#include <cstring>

using namespace mjpg;

namespace {

inline uint8_t* outEnd(mjpg_compress_state* s) { return s->outStart + s->capacity; }

inline void putByte(mjpg_compress_state* s, uint8_t b)
{
    // out never passes the end of the buffer. A byte that does not fit is dropped and recorded in
    // overflow, which encodeBand and CompressField check to stop early.
    if (s->out < outEnd(s))
        *s->out++ = b;
    else
        s->overflow = 1;
}

void putBytes(mjpg_compress_state* s, const uint8_t* p, size_t n)
{
    size_t room = size_t(outEnd(s) - s->out);
    if (n > room) {
        // The part that fits is still copied, which leaves the buffer full so that later writes
        // fail as well.
        std::memcpy(s->out, p, room);
        s->out += room;
        s->overflow = 1;
        return;
    }
    std::memcpy(s->out, p, n);
    s->out += n;
}

inline void put16(mjpg_compress_state* s, int v)
{
    putByte(s, uint8_t(v >> 8));
    putByte(s, uint8_t(v));
}

// Entropy-coded bytes: a 0x00 follows every 0xFF.
inline void putEntropyByte(mjpg_compress_state* s, uint8_t b)
{
    putByte(s, b);
    // Without the zero, a decoder would take the 0xFF in the data for the start of a marker.
    if (b == 0xFF) putByte(s, 0);
}

inline void putBits(mjpg_compress_state* s, uint32_t bits, int n)
{
    // Here the newest bits sit at the bottom, the reverse of the decoder. bits must have nothing
    // set above its low n bits. At most 31 bits wait between calls, so a code with its extra bits
    // fits easily in 64.
    s->bitAcc = (s->bitAcc << n) | bits;
    s->bitCount += n;
    if (s->bitCount >= 32) {
        s->bitCount -= 32;
        uint32_t w = uint32_t(s->bitAcc >> s->bitCount);
        bool anyFF = ((w & 0xFF) == 0xFF) || ((w & 0xFF00) == 0xFF00) || ((w & 0xFF0000) == 0xFF0000) ||
                     ((w & 0xFF000000) == 0xFF000000);
        // The word is stored directly only if it needs no stuffing and fits whole; otherwise the
        // bytes go one by one through the checked path.
        if (!anyFF && outEnd(s) - s->out >= 4) {
            s->out[0] = uint8_t(w >> 24);
            s->out[1] = uint8_t(w >> 16);
            s->out[2] = uint8_t(w >> 8);
            s->out[3] = uint8_t(w);
            s->out += 4;
        } else {
            putEntropyByte(s, uint8_t(w >> 24));
            putEntropyByte(s, uint8_t(w >> 16));
            putEntropyByte(s, uint8_t(w >> 8));
            putEntropyByte(s, uint8_t(w));
        }
    }
}

// Completes the last byte with 1 bits and empties the accumulator.
void flushBits(mjpg_compress_state* s)
{
    // With 13 bits waiting, pad is 3 and three 1 bits complete the second byte. On a byte boundary
    // pad is 0 and nothing is added.
    int pad = (8 - (s->bitCount & 7)) & 7;
    if (pad) putBits(s, (1u << pad) - 1, pad);
    while (s->bitCount >= 8) {
        s->bitCount -= 8;
        putEntropyByte(s, uint8_t(s->bitAcc >> s->bitCount));
    }
    s->bitAcc = 0;
    s->bitCount = 0;
}

inline int bitSize(int v)
{
    unsigned a = unsigned(v < 0 ? -v : v);
    // The number of bits in the magnitude: 5 and -5 both give 3. Zero is handled apart because
    // __builtin_clz(0) is undefined.
    return a ? 32 - __builtin_clz(a) : 0;
}

inline void putValue(mjpg_compress_state* s, uint32_t word, int v, int size)
{
    // Negative values are sent as the low bits of v - 1: -5 with size 3 becomes -6 & 7 = 2, binary
    // 010, while 5 is sent as 101. The word holds the code length in its low 8 bits and the code
    // above them.
    uint32_t extra = uint32_t(v < 0 ? v - 1 : v) & ((1u << size) - 1);
    int len = int(word & 0xFF);
    putBits(s, ((word >> 8) << size) | extra, len + size);
}

bool isPairLayout(uint32_t layout)
{
    return layout == MJPG_LAYOUT_YUY2 || layout == MJPG_LAYOUT_UYVY || layout == MJPG_LAYOUT_VYUY;
}

} // namespace

namespace mjpg {

// Converts and codes one band of MCUs; the last MCU of a partial line is read through a
// padded copy so that no byte past the line's width is read.
void encodeBand(mjpg_compress_state* s, uint8_t** lines)
{
    const int bpp = bytesPerPixel(s->layout);
    alignas(16) uint8_t band[256];
    const HuffEncTable& dcL = dcEncTable(0);
    const HuffEncTable& acL = acEncTable(0);
    const HuffEncTable& dcC = dcEncTable(1);
    const HuffEncTable& acC = acEncTable(1);
    // VYUY goes through the UYVY converter, which leaves the two chrominance lanes exchanged.
    // Picking lane 3 for Cb and lane 2 for Cr puts them back in stream order.
    const int cbLane = s->layout == MJPG_LAYOUT_VYUY ? 3 : 2;
    const int crLane = 5 - cbLane;
    for (int m = 0; m < s->mcusPerLine; ++m) {
        // The marker goes out only when another MCU follows, so none is written after the last one
        // of the picture.
        if (s->restartInterval && s->restartLeft == 0) mjpg_emit_restart(s, s->nextRestart);
        int avail = s->width - 16 * m;
        if (avail >= 16) {
            s->convert(lines, 16, band, 16, 8);
        } else {
            alignas(16) uint8_t tmp[8][64];
            uint8_t* tp[8];
            for (int y = 0; y < 8; ++y) {
                uint8_t* t = tmp[y];
                if (isPairLayout(s->layout)) {
                    // A pair of pixels shares 4 bytes, so 5 remaining pixels need 3 pairs.
                    int pairs = (avail + 1) / 2;
                    std::memcpy(t, lines[y], size_t(pairs) * 4);
                    // With an odd width the second luminance sample of the last pair lies outside
                    // the picture, so the first one replaces it: byte 0 to byte 2 for YUY2, byte 1
                    // to byte 3 for the others.
                    if (avail & 1)
                        t[4 * (pairs - 1) + 2 + (s->layout == MJPG_LAYOUT_YUY2 ? 0 : 1)] =
                            t[4 * (pairs - 1) + (s->layout == MJPG_LAYOUT_YUY2 ? 0 : 1)];
                    for (int j = pairs; j < 8; ++j) std::memcpy(t + 4 * j, t + 4 * (pairs - 1), 4);
                } else {
                    std::memcpy(t, lines[y], size_t(avail * bpp));
                    // Repeating the last pixel fills the 16 columns without a hard edge, which
                    // would cost bits and disturb the visible part of the block.
                    for (int j = avail; j < 16; ++j) std::memcpy(t + j * bpp, t + (avail - 1) * bpp, size_t(bpp));
                }
                tp[y] = t;
            }
            s->convert(tp, 16, band, 16, 8);
        }
        // The four blocks of the MCU are transformed together, one per lane. The runs must be
        // computed from these coefficients before any block is coded.
        fDCT_4x8x8(band, &s->laneRecip[0][0], &s->laneRound[0][0], &s->coef[0][0]);
        rl_srg(&s->coef[0][0], &s->runs[0][0]);
        sr_encode_one_block(s, 0, &s->lastDc[0], dcL.word, acL.word);
        // Both luminance blocks share one DC prediction, so the left block has to be coded before
        // the right one.
        sr_encode_one_block(s, 1, &s->lastDc[0], dcL.word, acL.word);
        sr_encode_one_block(s, cbLane, &s->lastDc[1], dcC.word, acC.word);
        sr_encode_one_block(s, crLane, &s->lastDc[2], dcC.word, acC.word);
        if (s->restartInterval) {
            // The counter is reloaded only after the MCU behind the marker is coded, and that MCU
            // is then counted as the first of the new interval.
            if (s->restartLeft == 0) {
                s->restartLeft = s->restartInterval;
                s->nextRestart = (s->nextRestart + 1) & 7;
            }
            --s->restartLeft;
        }
        if (s->overflow) return;
    }
}

} // namespace mjpg

extern "C" {

// One block of lane `lane`: DC difference against *pred, then the AC runs.
void sr_encode_one_block(mjpg_compress_state* s, int lane, int32_t* pred, const uint32_t* dc, const uint32_t* ac)
{
    int v = s->coef[0][lane];
    int diff = v - *pred;
    *pred = v;
    // The limit keeps the size at 11 or less, the largest DC category in the 12-value table.
    diff = std::clamp(diff, -2047, 2047);
    int size = bitSize(diff);
    putValue(s, dc[size], diff, size);
    int p = 0;
    for (;;) {
        int run = s->runs[p][lane];
        int q = p + 1 + run;
        if (q >= 64) {
            // An end-of-block code is needed only when zeros remain. If the coefficient at 63 was
            // coded, run is 0, q is 64 and nothing more is written.
            if (run) putBits(s, ac[0x00] >> 8, int(ac[0x00] & 0xFF));
            break;
        }
        // One code carries at most 15 zeros, so longer runs are split: a run of 35 emits two 0xF0
        // codes for 16 zeros each and leaves 3.
        while (run > 15) {
            putBits(s, ac[0xF0] >> 8, int(ac[0xF0] & 0xFF));
            run -= 16;
        }
        int c = std::clamp(int(s->coef[q][lane]), -1023, 1023);
        int sz = bitSize(c);
        // The symbol joins run and size: 3 zeros before a value of size 2 gives 0x32. The clamp
        // above holds the size to 10.
        putValue(s, ac[(run << 4) | sz], c, sz);
        p = q;
    }
}

mjpg_compress_state* mjpg_set_defaults(mjpg_compress_state* s)
{
    s->precision = 8;
    s->numComponents = 3;
    s->restartInterval = 0;
    // Huffman tables are left out by default. This decoder can still read such a stream, as it
    // uses its built-in tables.
    s->writeDht = 0;
    s->comp[0] = {0, 2, 1, 0, 0, 0};
    s->comp[1] = {1, 1, 1, 1, 1, 1};
    s->comp[2] = {2, 1, 1, 1, 1, 1};
    return s;
}

void mjpg_scale_quant_table(mjpg_compress_state* s, int table, const uint8_t* base, int scale)
{
    mjpg_quant_table& q = s->quant[table & 3];
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j) {
            // Up to 74 the scale is the same everywhere; above that it grows towards high
            // frequencies. With scale 100, position (0,0) gets 100, while (7,7) gets 75 + ((25 *
            // 29) >> 3) = 165.
            int sc = scale <= 74 ? scale : 75 + (((scale - 75) * (i + 2 * j + 8)) >> 3);
            int v = (sc * base[8 * i + j] + 50) / 100;
            if (v <= 0) v = 1;
            // Steps are written as single bytes in the table segment, so 255 is the upper limit; a
            // step of 0 is raised to 1.
            if (v > 255) v = 255;
            if ((i == 6 && j == 7) || (i == 7 && j == 6)) v = std::max(v, 2);
            if (i == 7 && j == 7) v = std::max(v, 3);
            q.step[8 * i + j] = uint16_t(v);
        }
    // In the encoder the flag means that the table was already sent; clearing it makes
    // mjpg_pass_startup write the new steps.
    q.flag = 0;
}

void mjpg_set_linear_quality(mjpg_compress_state* s, int scale)
{
    mjpg_scale_quant_table(s, 0, kBaseLuma, scale);
    mjpg_scale_quant_table(s, 1, kBaseChroma, scale);
}

void mjpg_set_quality(mjpg_compress_state* s, int quality)
{
    // The lower limit also prevents a division by zero. Quality 25 gives scale 200, 50 gives 100,
    // and 100 gives 0, where the minimum steps apply.
    quality = std::clamp(quality, 1, 100);
    mjpg_set_linear_quality(s, quality < 50 ? 5000 / quality : 200 - 2 * quality);
}

int mjpg_start_compress(mjpg_compress_state* s)
{
    s->maxH = 2;
    s->maxV = 1;
    putByte(s, 0xFF);
    putByte(s, 0xD8);
    s->Ss = 0;
    s->Se = 63;
    s->Ah = s->Al = 0;
    s->scanComponents = 3;
    s->restartWritten = 0;
    s->mcuLines = (s->height + 7) / 8;
    s->mcusPerLine = (s->width + 15) / 16;
    for (int c = 0; c < s->scanComponents; ++c) {
        int t = s->comp[c].quant & 3;
        quantiserTables(s->quant[t].step, s->reciprocal[t], s->rounding[t]);
    }
    for (int i = 0; i < 64; ++i)
        for (int l = 0; l < 4; ++l) {
            // Lanes 0 and 1 are luminance. Lanes 2 and 3 both take the table of component 1, so
            // the two chrominance components must share a table.
            int t = l < 2 ? s->comp[0].quant & 3 : s->comp[1].quant & 3;
            s->laneRecip[i][l] = s->reciprocal[t][i];
            s->laneRound[i][l] = s->rounding[t][i];
        }
    for (int l = 0; l < 4; ++l) {
        s->lastDc[l] = 0;
        s->coef[64][l] = 0x7FFF;
    }
    s->bitAcc = 0;
    s->bitCount = 0;
    s->restartLeft = s->restartInterval;
    s->nextRestart = 0;
    s->nextLine = 0;
    return mjpg_init_color(s);
}

int mjpg_init_color(mjpg_compress_state* s)
{
    switch (s->layout) {
        case MJPG_LAYOUT_YUY2:
            s->convert = mjpg_convert_yuy2;
            return 0;
        case MJPG_LAYOUT_UYVY:
        case MJPG_LAYOUT_VYUY:
            s->convert = mjpg_convert_uyvy;
            return 0;
        case MJPG_LAYOUT_BGR3:
            s->convert = mjpg_convert_bgr3;
            return 0;
        case MJPG_LAYOUT_BGR4:
        case MJPG_LAYOUT_BGRA:
            s->convert = mjpg_convert_bgr4;
            return 0;
        case MJPG_LAYOUT_R555:
            s->convert = mjpg_convert_r555;
            return 0;
        default:
            return 1;
    }
}

// Writes the application segment for the given type. The returned pointer lets CompressField fill
// in sizes later; the JFIF form has no such fields and yields nullptr.
uint8_t* mjpg_emit_app0(mjpg_compress_state* s, int polarity, int type)
{
    uint8_t* app0 = s->out;
    if (type == 5) {
        static const uint8_t jfif[18] = {0xFF, 0xE0, 0x00, 0x10, 'J',  'F',  'I',  'F',  0x00,
                                         0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00};
        putBytes(s, jfif, sizeof jfif);
        return nullptr;
    }
    const bool shortForm = type == 1 || type == 2;
    const int len = shortForm ? 10 : 16;
    // The bytes not listed are zero. In the long form, offsets 10 to 17 hold the place of two
    // 32-bit sizes.
    uint8_t seg[18] = {0xFF, 0xE0, 0x00, uint8_t(len), 'A', 'V', 'I', '1', uint8_t(polarity)};
    putBytes(s, seg, size_t(len + 2));
    if (type == 1) {
        static const uint8_t com[12] = {0xFF, 0xFE, 0x00, 0x0A, 0x44, 0x43, 0x33, 0x30, 0x04, 0x01, 0x00, 0x00};
        putBytes(s, com, sizeof com);
    } else if (type != 2 && type != 3) {
        putByte(s, 0xFF);
        putByte(s, 0xDD);
        put16(s, 4);
        put16(s, s->restartInterval);
    }
    return app0;
}

void mjpg_pass_startup(mjpg_compress_state* s)
{
    // DQT: the tables of the scan components not yet sent, each once.
    int tables[2], n = 0;
    for (int c = 0; c < s->scanComponents && n < 2; ++c) {
        int t = s->comp[c].quant & 3;
        if (s->quant[t].flag) continue;
        // Components sharing a table must not send it twice; the flag is no help yet, as it is set
        // only when the table is written.
        if (n == 1 && tables[0] == t) continue;
        tables[n++] = t;
    }
    if (n) {
        putByte(s, 0xFF);
        putByte(s, 0xDB);
        // Each table takes one number byte and 64 steps, so two tables give a length of 132.
        put16(s, 65 * n + 2);
        for (int k = 0; k < n; ++k) {
            mjpg_quant_table& q = s->quant[tables[k]];
            putByte(s, uint8_t(tables[k]));
            for (int p = 0; p < 64; ++p) putByte(s, uint8_t(q.step[dezigzag[p]]));
            q.flag = 1;
        }
    }
    // SOF0
    putByte(s, 0xFF);
    putByte(s, 0xC0);
    put16(s, 3 * s->numComponents + 8);
    putByte(s, uint8_t(s->precision));
    put16(s, s->height);
    put16(s, s->width);
    putByte(s, uint8_t(s->numComponents));
    for (int c = 0; c < s->numComponents; ++c) {
        putByte(s, uint8_t(s->comp[c].id));
        putByte(s, uint8_t(s->comp[c].h * 16 + s->comp[c].v));
        putByte(s, uint8_t(s->comp[c].quant));
    }
    if (s->writeDht) {
        putByte(s, 0xFF);
        putByte(s, 0xC4);
        // 418 bytes: 2 for the length, 2 * (17 + 12) for the DC tables and 2 * (17 + 162) for the
        // AC tables.
        put16(s, 0x1A2);
        struct T {
            uint8_t tcth;
            const uint8_t* bits;
            const uint8_t* vals;
            int n;
        } t[4] = {{0x00, kDcLumaBits, kDcLumaVals, 12},
                  {0x10, kAcLumaBits, kAcLumaVals, 162},
                  {0x01, kDcChromaBits, kDcChromaVals, 12},
                  {0x11, kAcChromaBits, kAcChromaVals, 162}};
        for (const T& x : t) {
            putByte(s, x.tcth);
            putBytes(s, x.bits, 16);
            putBytes(s, x.vals, size_t(x.n));
        }
    }
    // mjpg_start_compress sets restartWritten to 0, so an interval of 0 writes no segment here.
    if (s->restartInterval != s->restartWritten) {
        putByte(s, 0xFF);
        putByte(s, 0xDD);
        put16(s, 4);
        put16(s, s->restartInterval);
        s->restartWritten = s->restartInterval;
    }
    putByte(s, 0xFF);
    putByte(s, 0xDA);
    put16(s, 2 * s->scanComponents + 6);
    putByte(s, uint8_t(s->scanComponents));
    for (int c = 0; c < s->scanComponents; ++c) {
        putByte(s, uint8_t(s->comp[c].id));
        putByte(s, uint8_t(s->comp[c].dc * 16 + s->comp[c].ac));
    }
    putByte(s, uint8_t(s->Ss));
    putByte(s, uint8_t(s->Se));
    putByte(s, uint8_t(s->Ah * 16 + s->Al));
}

void process_data_h2v1(mjpg_compress_state* s, uint8_t** lines, int* counter, int lines_)
{
    // Any count other than one full band is ignored and leaves the counter unchanged.
    if (lines_ != 8 * s->maxV) return;
    encodeBand(s, lines);
    *counter += lines_;
}

int mjpg_write_scanlines(mjpg_compress_state* s, uint8_t** lines, int count)
{
    int n = std::min(count, s->height - s->nextLine);
    if (n <= 0) return 0;
    int before = s->nextLine;
    // A whole band is coded whatever count says, so lines must hold 8 valid pointers. The counter
    // moves by 8 and is then corrected to the lines that belong to the picture: at height 243 the
    // last call counts 3.
    process_data_h2v1(s, lines, &s->nextLine, 8);
    if (s->nextLine > before) s->nextLine = before + n;
    return n;
}

void mjpg_finsh_compress(mjpg_compress_state* s)
{
    flushBits(s);
    putByte(s, 0xFF);
    putByte(s, 0xD9);
}

int mjpg_emit_restart(mjpg_compress_state* s, int number)
{
    // Waiting bits belong before the marker. The predictions restart at 0 because the decoder
    // clears its own at the same point.
    flushBits(s);
    putByte(s, 0xFF);
    putByte(s, uint8_t(0xD0 + (number & 7)));
    for (int c = 0; c < s->scanComponents; ++c) s->lastDc[c] = 0;
    return 1;
}

void CompressField(mjpg_compress_state* s, const uint8_t* top, int lineStep, int polarity, int pad, int type)
{
    // The start is taken from the current position, so the sizes below cover this field alone even
    // if the buffer already holds another.
    uint8_t* start = s->out;
    mjpg_start_compress(s);
    uint8_t* app0 = mjpg_emit_app0(s, polarity, type);
    mjpg_pass_startup(s);
    while (s->nextLine < s->height && !s->overflow) {
        uint8_t* lp[8];
        const bool last = s->nextLine + 8 >= s->height;
        const int real = last ? 8 - pad : 8;
        for (int k = 0; k < 8; ++k) {
            // In the last band the final pad lines have no source, so the last real line is
            // repeated: with pad 3, entries 5 to 7 point to the same line as entry 4.
            int line = s->nextLine + std::min(k, real - 1);
            lp[k] = const_cast<uint8_t*>(top + ptrdiff_t(line) * lineStep);
        }
        mjpg_write_scanlines(s, lp, 8);
    }
    mjpg_finsh_compress(s);
    uint8_t* eoi = s->out;
    size_t written = size_t(s->out - s->outStart);
    // At least 8 fill bytes follow, and the total becomes a multiple of 8: 1003 bytes written get
    // 8 + 5 = 13, giving 1016.
    int fill = 8 + int((8 - (written & 7)) & 7);
    for (int i = 0; i < fill; ++i) putByte(s, 0xFF);
    // Only the 16-byte form has room for the sizes. After an overflow the segment itself may be
    // cut off, so it is not touched.
    if (app0 && !s->overflow && app0[3] == 16) {
        uint32_t withFill = uint32_t(s->out - start), toEoi = uint32_t(eoi - start);
        for (int i = 0; i < 4; ++i) {
            app0[10 + i] = uint8_t(withFill >> (24 - 8 * i));
            app0[14 + i] = uint8_t(toEoi >> (24 - 8 * i));
        }
    }
}

} // extern "C"
