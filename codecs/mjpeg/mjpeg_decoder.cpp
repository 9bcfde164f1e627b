// JPEG decoder stream: marker segments up to SOS, the entropy-coded data reader
// (stuffed zero bytes removed, stops at markers), Huffman decoding MCU by MCU.
// Every read is checked against the end of the source.
#include "mjpeg_internal.h"
#include "mjpegtables.h"

#include <algorithm>
#include <cstring>

using namespace mjpg;

namespace {

// Reader: the next bits sit at the top of the 64-bit accumulator.
void fillBits(mjpg_decompress_state* s)
{
    // The loop ends with 57 to 64 valid bits. Once a marker or the end of the source is met, zero
    // bytes are added in place of data, so a caller always finds the bits it asks for.
    while (s->bitCount <= 56) {
        uint32_t b = 0;
        if (!s->marker && s->cursor < s->srcEnd) {
            // Four bytes are taken at once only when none is 0xFF, since a 0xFF may begin a
            // stuffed pair or a marker. With 24 bits held, the word is shifted by 32 - 24 = 8 and
            // the count becomes 56, which leaves room for one more byte.
            if (s->bitCount <= 24 && s->srcEnd - s->cursor >= 4) {
                const uint8_t* c = s->cursor;
                if (c[0] != 0xFF && c[1] != 0xFF && c[2] != 0xFF && c[3] != 0xFF) {
                    uint32_t w = (uint32_t(c[0]) << 24) | (uint32_t(c[1]) << 16) | (uint32_t(c[2]) << 8) | c[3];
                    s->bitAcc |= uint64_t(w) << (32 - s->bitCount);
                    s->bitCount += 32;
                    s->cursor += 4;
                    continue;
                }
            }
            b = *s->cursor++;
            if (b == 0xFF) {
                while (s->cursor < s->srcEnd && *s->cursor == 0xFF) ++s->cursor;
                // A zero after the 0xFF makes it data: the zero is skipped and b keeps the value
                // 0xFF.
                if (s->cursor < s->srcEnd && *s->cursor == 0x00) {
                    ++s->cursor;
                } else {
                    // A marker (or the end of the source): the data stops here, zeros follow.
                    s->marker = s->cursor < s->srcEnd ? 0x100 | *s->cursor++ : 0x300;
                    b = 0;
                }
            }
        }
        s->bitAcc |= uint64_t(b) << (56 - s->bitCount);
        s->bitCount += 8;
    }
}

// n must be 1 to 32; with 0 the shift would be by 64 bits, which C++ leaves undefined.
inline uint32_t peekBits(const mjpg_decompress_state* s, int n) { return uint32_t(s->bitAcc >> (64 - n)); }
inline void dropBits(mjpg_decompress_state* s, int n)
{
    // The shift brings in zeros below the valid bits; fillBits depends on that, because it ORs new
    // bytes into place.
    s->bitAcc <<= n;
    s->bitCount -= n;
}

inline uint32_t takeBits(mjpg_decompress_state* s, int n)
{
    if (n == 0) return 0;
    if (s->bitCount < n) fillBits(s);
    uint32_t v = peekBits(s, n);
    dropBits(s, n);
    return v;
}

void resetReader(mjpg_decompress_state* s)
{
    // Bits read ahead are thrown away without moving the cursor back, so this belongs only where
    // decoding resumes at a marker or a new header.
    s->bitAcc = 0;
    s->bitCount = 0;
}

// After the entropy data: moves the cursor to the marker that ends it. The cursor rests
// after an EOI, or on the 0xFF of any other marker so that a search can still find it.
void seekMarker(mjpg_decompress_state* s)
{
    // marker: 0 none, 0x1xx the reader stopped after marker xx, 0x2xx the cursor rests on
    // the 0xFF of marker xx, 0x300 the source ended.
    if (s->marker & 0x100) {
        if (s->marker != 0x1D9) {
            s->cursor -= 2;
            s->marker = 0x200 | (s->marker & 0xFF);
        }
        return;
    }
    if (s->marker) return;
    const uint8_t* p = s->cursor;
    while (p + 1 < s->srcEnd) {
        // A stuffed pair (0xFF 0x00) is data, and in a run of 0xFF only the last one, directly
        // before the code, counts as the start of the marker.
        if (p[0] == 0xFF && p[1] != 0x00 && p[1] != 0xFF) {
            if (p[1] == 0xD9) {
                s->marker = 0x1D9;
                s->cursor = p + 2;
            } else {
                s->marker = 0x200 | p[1];
                s->cursor = p;
            }
            return;
        }
        ++p;
    }
    s->marker = 0x300;
    s->cursor = s->srcEnd;
}

bool sameTable(const uint8_t* bits, const uint8_t* vals, const uint8_t* refBits, const uint8_t* refVals, int n)
{
    // The values are compared only after the 16 counts match. Equal counts mean the segment holds
    // as many values as the reference table, so the second comparison stays inside the bytes the
    // caller has checked.
    return std::memcmp(bits, refBits, 16) == 0 && std::memcmp(vals, refVals, size_t(n)) == 0;
}

} // namespace

extern "C" {

// Big-endian, as in all JPEG segments: 0x01 0xA2 gives 418. The caller must have checked that two
// bytes are there.
int GetShort(const uint8_t* p) { return p[0] * 256 + p[1]; }

// Decodes one block through staged lookup tables and stores the values in natural order. Only
// coded coefficients are written, so the caller must zero the block first. *pred carries the DC
// value from one block of a component to the next.
void sr_decode_one_block(mjpg_decompress_state* s, int16_t* block, int32_t* pred, const uint32_t* dc,
                         const uint32_t* ac)
{
    // 32 bits are enough for a whole symbol: the longest AC path looks at 5 + 4 + 7 = 16 code
    // bits, and at most 15 extra bits follow.
    if (s->bitCount < 32) fillBits(s);
    uint32_t e = dc[peekBits(s, 5)];
    // An entry with an empty upper half means the code is longer than this stage. Four bits are
    // dropped and the next part of the table is indexed with 5 fresh bits, then the same again
    // after two more.
    if (!(e >> 16)) {
        dropBits(s, 4);
        e = dc[32 + peekBits(s, 5)];
        if (!(e >> 16)) {
            dropBits(s, 2);
            e = dc[64 + peekBits(s, 5)];
        }
    }
    dropBits(s, int(e & 15));
    uint32_t base = e >> 16;
    uint32_t extra = (e >> 8) & 15;
    // The table entry gives a base index and the extra bits select the value from there in
    // ad_bits. The mask limits the index to 4095, and the cast wraps the sum to 16 bits.
    int v = int16_t(*pred + ad_bits[(base + takeBits(s, int(extra))) & 4095]);
    *pred = v;
    block[0] = int16_t(v);
    int k = 0;
    for (;;) {
        if (s->bitCount < 32) fillBits(s);
        e = ac[peekBits(s, 8)];
        if (!(e >> 16)) {
            dropBits(s, 5);
            e = ac[256 + peekBits(s, 7)];
            if (!(e >> 16)) {
                dropBits(s, 4);
                e = ac[384 + peekBits(s, 7)];
            }
        }
        dropBits(s, int(e & 15));
        // Bits 10 to 15 hold the distance from the previous coefficient, with k = 0 standing for
        // DC. A distance that leads past 63 ends the block before dezigzag_t is indexed.
        k += int((e >> 10) & 63);
        if (k > 63) break;
        uint32_t idx = (e >> 16) + takeBits(s, int((e >> 6) & 15));
        block[dezigzag_t[k]] = ad_bits[idx & 4095];
        // A block whose last coefficient is coded has no end-of-block code, so reading on would
        // consume the next block's bits.
        if (k == 63) break;
    }
}

const uint8_t* SkipMarker(const uint8_t* seg, const uint8_t* end)
{
    if (end - seg < 2) return end;
    int len = GetShort(seg);
    // The length counts its own two bytes, so less than 2 is invalid. Returning end is how the
    // segment functions report failure, and it also stops the loop in ParseHeader.
    if (len < 2 || len > end - seg) return end;
    return seg + len;
}

int mjpg_create_decompress(mjpg_decompress_state* s)
{
    // This wipes the whole state, so source pointers, layout and output size have to be set after
    // this call.
    std::memset(static_cast<void*>(s), 0, sizeof *s);
    return 0;
}

const uint8_t* DecodeFrameInfo(const uint8_t* seg, const uint8_t* end, mjpg_decompress_state* s)
{
    if (end - seg < 8) return end;
    int len = GetShort(seg);
    if (len < 8 || len > end - seg) return end;
    int count = seg[7];
    // Each component takes 3 bytes after the 8 fixed ones, so three components need a length of at
    // least 17.
    if (count > 4 || 8 + 3 * count > len) return end;
    s->precision = seg[2];
    s->codedHeight = GetShort(seg + 3);
    s->codedWidth = GetShort(seg + 5);
    s->numComponents = count;
    for (int c = 0; c < count; ++c) {
        const uint8_t* e = seg + 8 + 3 * c;
        // The number later indexes the four quantisation tables, so anything above 3 is refused
        // here.
        if (e[2] > 3) return end;
        mjpg_component& m = s->comp[c];
        m.id = e[0];
        m.h = e[1] >> 4;
        m.v = e[1] & 15;
        m.quant = e[2];
        m.dc = m.ac = m.quant == 0 ? 0 : 1;
    }
    s->sawFrame = 1;
    return seg + len;
}

const uint8_t* DecodeQuantTables(const uint8_t* seg, const uint8_t* end, mjpg_decompress_state* s)
{
    if (end - seg < 2) return end;
    int len = GetShort(seg);
    if (len < 2 || len > end - seg) return end;
    const uint8_t* segEnd = seg + len;
    const uint8_t* p = seg + 2;
    while (p < segEnd && *p != 0xFF) {
        int prec = *p >> 4, num = *p & 15;
        if (num > 3) break;
        int need = prec ? 128 : 64;
        // A table that does not fit ends the loop, but tables already stored are kept and parsing
        // goes on after the segment.
        if (segEnd - (p + 1) < need) break;
        ++p;
        mjpg_quant_table& q = s->quant[num];
        for (int k = 0; k < 64; ++k) {
            int v = prec ? GetShort(p + 2 * k) : p[k];
            // The file lists steps in zigzag order; they are stored in natural order, the order in
            // which blocks are decoded.
            q.step[dezigzag_t[k]] = uint16_t(v);
        }
        // In the decoder the flag means that the table has been loaded; mjpg_start_decompress
        // requires it for both tables in use.
        q.flag = 1;
        p += need;
    }
    return segEnd;
}

const uint8_t* DecodeDRI(const uint8_t* seg, const uint8_t* end, mjpg_decompress_state* s)
{
    if (end - seg < 4) return end;
    int len = GetShort(seg);
    if (len < 4 || len > end - seg) return end;
    s->restartInterval = GetShort(seg + 2);
    return seg + len;
}

const uint8_t* DecodeScanInfo(const uint8_t* seg, const uint8_t* end, mjpg_decompress_state* s)
{
    if (end - seg < 12) return end;
    int len = GetShort(seg);
    // The 12 bytes are the length (2), the count (1), three components of 2 bytes and three
    // closing parameter bytes.
    if (len < 12 || len > end - seg) return end;
    if (seg[11] != 0) return end;
    s->scanComponents = seg[2];
    for (int c = 0; c < 3; ++c) {
        int t = seg[4 + 2 * c];
        s->comp[c].dc = t >> 4;
        s->comp[c].ac = t & 15;
        s->lastDc[c] = 0;
    }
    // Blocks are decoded with the luminance tables for the first component and the
    // chrominance tables for the other two; a scan asking otherwise is not supported.
    if (s->comp[0].dc != 0 || s->comp[0].ac != 0) s->badScanTables = 1;
    for (int c = 1; c < 3; ++c)
        if (s->comp[c].dc != 1 || s->comp[c].ac != 1) s->badScanTables = 1;
    return seg + len;
}

const uint8_t* DecodeHuffmanTables(const uint8_t* seg, const uint8_t* end, mjpg_decompress_state* s)
{
    const uint8_t* segEnd = SkipMarker(seg, end);
    // SkipMarker returns end both for a bad length and for a segment that exactly fills the
    // source; this test lets the second case through.
    if (segEnd == end && (end - seg < 2 || GetShort(seg) != end - seg)) return end;
    const uint8_t* p = seg + 2;
    while (p < segEnd) {
        if (segEnd - p < 17) return end;
        int tc = *p >> 4, th = *p & 15;
        const uint8_t* bits = p + 1;
        int n = 0;
        for (int i = 0; i < 16; ++i) n += bits[i];
        // The counts come from the file, so their sum is checked before the values are touched. An
        // accepted table advances p by 17 + n, for example 17 + 162 = 179.
        if (n > 256 || segEnd - (p + 17) < n) return end;
        const uint8_t* vals = p + 17;
        if (th <= 1) {
            bool same;
            if (tc == 0)
                same = th == 0 ? sameTable(bits, vals, kDcLumaBits, kDcLumaVals, 12)
                               : sameTable(bits, vals, kDcChromaBits, kDcChromaVals, 12);
            else
                same = th == 0 ? sameTable(bits, vals, kAcLumaBits, kAcLumaVals, 162)
                               : sameTable(bits, vals, kAcChromaBits, kAcChromaVals, 162);
            // Tables from the file are only compared, never loaded, because decoding uses the
            // built-in ones. A difference makes mjpg_start_decompress refuse the picture, while a
            // stream without any tables is accepted.
            if (!same) s->foreignHuffman = 1;
        }
        p += 17 + n;
    }
    return segEnd;
}

const uint8_t* ParseHeader(const uint8_t* p, const uint8_t* end, mjpg_decompress_state* s)
{
    while (p < end && *p != 0xFF) ++p;
    while (p < end && *p == 0xFF) ++p;
    if (p >= end) return end;
    // The first marker has to be the start of image; nullptr tells this apart from running out of
    // data.
    if (*p != 0xD8) return nullptr;
    ++p;
    while (p < end) {
        if (*p != 0xFF) {
            // Bytes between segments: resynchronise on the next 0xFF.
            while (p < end && *p != 0xFF) ++p;
            continue;
        }
        while (p < end && *p == 0xFF) ++p;
        if (p >= end) return end;
        int m = *p++;
        switch (m) {
            case 0xC0:
                p = DecodeFrameInfo(p, end, s);
                break;
            case 0xDB:
                p = DecodeQuantTables(p, end, s);
                break;
            case 0xDD:
                p = DecodeDRI(p, end, s);
                break;
            case 0xC4:
                p = DecodeHuffmanTables(p, end, s);
                break;
            case 0xDA:
                p = DecodeScanInfo(p, end, s);
                // The extra bit lets mjpg_read_header tell a parsed scan header from a stop at the
                // end-of-image marker; it is removed there.
                if (p != end) s->scanComponents |= 0x100; // scan header read
                return p;
            case 0xD9:
                return p;
            case 0x00:
            case 0x01:
            case 0xD0:
            case 0xD1:
            case 0xD2:
            case 0xD3:
            case 0xD4:
            case 0xD5:
            case 0xD6:
            case 0xD7:
            case 0xD8:
                break; // markers without a length
            // Other frame types are skipped here too, so sawFrame stays unset and a progressive
            // picture is refused later.
            default:
                p = SkipMarker(p, end);
                break;
        }
    }
    return p;
}

int mjpg_read_header(mjpg_decompress_state* s)
{
    resetReader(s);
    s->marker = 0;
    const uint8_t* p = ParseHeader(s->cursor, s->srcEnd, s);
    // On failure the cursor stays where it was; it moves to the first entropy-coded byte only on
    // success.
    if (!p || p >= s->srcEnd || !(s->scanComponents & 0x100)) return 1;
    s->scanComponents &= 0xFF;
    s->cursor = p;
    s->bytesLeft = int32_t(s->srcEnd - p);
    s->marker = 0;
    return 0;
}

int mjpg_start_decompress(mjpg_decompress_state* s)
{
    if (!s->sawFrame || s->numComponents != 3 || s->scanComponents != 3 || s->precision != 8) return 1;
    if (s->codedWidth <= 0 || s->codedHeight <= 0) return 1;
    int maxH = std::max({s->comp[0].h, s->comp[1].h, s->comp[2].h});
    int maxV = std::max({s->comp[0].v, s->comp[1].v, s->comp[2].v});
    if (maxH != 2) return 1;
    // 4:2:2 in MCUs of 16 x 8 (two luminance blocks, one of each chrominance) or, as other
    // encoders write it, of 16 x 16 (four luminance blocks, two of each chrominance).
    if (s->comp[0].h != 2 || s->comp[1].h != 1 || s->comp[2].h != 1) return 1;
    if (maxV != 1 && maxV != 2) return 1;
    if (s->comp[0].v != maxV || s->comp[1].v != maxV || s->comp[2].v != maxV) return 1;
    if (s->foreignHuffman || s->badScanTables) return 1;
    const int tl = s->comp[0].quant, tc = s->comp[1].quant;
    if (s->comp[2].quant != tc || !s->quant[tl].flag || !s->quant[tc].flag) return 1;
    s->maxH = 2;
    s->maxV = maxV;
    // Both counts round up: a width of 700 gives 44 MCUs, and a height of 243 gives 31 lines of
    // MCUs with maxV 1 or 16 with maxV 2.
    s->mcusPerLine = (s->codedWidth + 15) / 16;
    s->mcuLines = (s->codedHeight + 8 * maxV - 1) / (8 * maxV);
    s->linesDelivered = 0;
    s->restartLeft = s->restartInterval;
    s->nextRestart = 0;
    switch (s->layout) {
        case MJPG_LAYOUT_R555:
            s->output = mjpg_output_r555;
            break;
        case MJPG_LAYOUT_R565:
            s->output = mjpg_output_r565;
            break;
        case MJPG_LAYOUT_YUY2:
            s->output = mjpg_output_yuy2;
            break;
        case MJPG_LAYOUT_UYVY:
            s->output = mjpg_output_uyvy;
            break;
        case MJPG_LAYOUT_BGR3:
            s->output = mjpg_output_bgr3;
            break;
        case MJPG_LAYOUT_BGR4:
            s->output = mjpg_output_bgr4;
            break;
        case MJPG_LAYOUT_BGRA:
            s->output = mjpg_output_bgra;
            break;
        default:
            s->output = mjpg_output_none;
            break;
    }
    for (int i = 0; i < 64; ++i) {
        s->dequant[0][i] = int16_t(16 * s->quant[tl].step[i]);
        s->dequant[1][i] = int16_t(16 * s->quant[tc].step[i]);
    }
    return 0;
}

// Decodes one line of MCUs and writes `count` of its lines; 1 on a restart error.
int mjpg_decode_mcu_row(mjpg_decompress_state* s, uint8_t** lines, int count)
{
    const int bpp = bytesPerPixel(s->layout);
    const int halves = s->maxV; // 8-line halves of an MCU
    alignas(16) int16_t block[64];
    // samples[h]: left Y, right Y, Cb, Cr of the 8 lines of half h
    alignas(16) uint8_t samples[2][256];
    for (int m = 0; m < s->mcusPerLine; ++m) {
        if (s->restartInterval && s->restartLeft == 0) {
            // The padding bits before a restart marker are dropped first. The marker must then
            // carry the expected number, so after restart 2 only 0x2D3 is accepted, and a lost
            // interval is reported as an error.
            resetReader(s);
            seekMarker(s);
            if (s->marker != (0x200 | (0xD0 + s->nextRestart))) return 1;
            s->cursor += 2; // past the restart marker
            s->marker = 0;
            s->nextRestart = (s->nextRestart + 1) & 7;
            for (int c = 0; c < 3; ++c) s->lastDc[c] = 0;
            s->restartLeft = s->restartInterval;
        }
        // The stream order is fixed: left and right luminance of each half, then all Cb blocks,
        // then all Cr blocks.
        for (int h = 0; h < halves; ++h)
            for (int b = 0; b < 2; ++b) {
                std::memset(block, 0, sizeof block);
                sr_decode_one_block(s, block, &s->lastDc[0], sr_dctbl0, sr_actbl0);
                ifast8x8(samples[h] + 64 * b, block, s->dequant[0], 8);
            }
        for (int c = 0; c < 2; ++c)
            for (int h = 0; h < halves; ++h) {
                std::memset(block, 0, sizeof block);
                sr_decode_one_block(s, block, &s->lastDc[1 + c], sr_dctbl1, sr_actbl1);
                ifast8x8(samples[h] + 128 + 64 * c, block, s->dequant[1], 8);
            }
        // MCUs beyond the output width are still decoded, since the bit position and DC
        // predictions depend on them, but nothing is written for them.
        const int left = s->writeWidth - 16 * m;
        for (int h = 0; h < halves; ++h) {
            int n = std::min(count - 8 * h, 8);
            if (n <= 0) break;
            uint8_t** lp = lines + 8 * h;
            if (left >= 16) {
                s->output(lp, 16, samples[h], 16, n);
            } else if (left > 0) {
                // Sixteen pixels of up to 4 bytes fill a 64-byte row. With a width of 700, MCU 43
                // has 700 - 688 = 12 pixels left, and only those are copied out.
                alignas(16) uint8_t tmp[8][64];
                uint8_t* tp[8];
                for (int y = 0; y < 8; ++y) tp[y] = tmp[y];
                s->output(tp, 16, samples[h], 16, n);
                for (int y = 0; y < n; ++y) std::memcpy(lp[y], tmp[y], size_t(left * bpp));
            }
        }
        if (s->restartInterval) --s->restartLeft;
    }
    return 0;
}

int mjpg_read_scanlines(mjpg_decompress_state* s, uint8_t** lines, int count)
{
    // Each call consumes a full line of MCUs, so callers should pass 8 * maxV lines; only the
    // bottom of the picture is cut short. Once everything is delivered, the call does nothing and
    // returns 0.
    int n = std::min(count, s->writeHeight - s->linesDelivered);
    if (n <= 0) return 0;
    if (mjpg_decode_mcu_row(s, lines, n)) return 1;
    s->linesDelivered += n;
    return 0;
}

int mjpg_finish_decompress(mjpg_decompress_state* s)
{
    // Leaves the cursor where mjpg_read_header can look for a following picture.
    seekMarker(s);
    return 0;
}

int mjpg_destroy_decompress(mjpg_decompress_state*) { return 0; }

} // extern "C"
