// Encoder stream, frame layout, fields, rate mode, capacity bounds and partial MCUs.
#include "mjpeg_internal.h"
#include "mjpeg_test_util.h"
#include "mjpegtables.h"

#include <gtest/gtest.h>

#include <string>

using namespace mjtest;

namespace {

// Returns exactly the bytes written; a refused or failed frame comes back as an empty vector. The
// buffer holds 6 bytes a pixel plus 8192, so these tests do not depend on a tight capacity.
// Passing a state lets rate mode carry its scale from call to call.
std::vector<uint8_t> encode(const std::vector<uint8_t>& in, int pitch, int w, int h, int q, uint32_t flags,
                            const char* fourcc, mjpg_frame_state* st = nullptr)
{
    std::vector<uint8_t> out(size_t(w) * h * 6 + 8192);
    int n = CompressBuffer_MJPG(in.data(), pitch, out.data(), int(out.size()), w, h, q, flags, cc(fourcc), nullptr, st);
    out.resize(size_t(std::max(n, 0)));
    return out;
}

std::vector<uint8_t> yuy2Picture(int w, int h, int seed = 0) { return packYuv(makePlanes(w, h, seed), false, 2 * w); }

// Offset of the first segment with this marker inside [from, to), or npos.
size_t findMarker(const std::vector<uint8_t>& d, uint8_t m, size_t from = 0, size_t to = std::string::npos)
{
    // Compares raw byte pairs without following segment lengths, so a payload byte pair can match
    // as well; callers narrow the range where that matters. Within entropy data a coded FF is
    // followed by 00 and does not match a marker.
    to = std::min(to, d.size());
    for (size_t i = from; i + 1 < to; ++i)
        if (d[i] == 0xFF && d[i + 1] == m) return i;
    return std::string::npos;
}

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// Expected quantisation step, natural index i, for a scale, from the base table.
int stepFor(const uint8_t* base, int i, int scale)
{
    int r = i / 8, c = i % 8;
    // Up to 74 the scale applies evenly. Above that, the excess grows with frequency, twice as
    // fast across as down: scale 100 stays 75 + (25 * 8 >> 3) = 100 at index 0 but becomes 75 +
    // (25 * 29 >> 3) = 165 at index 63.
    int s = scale <= 74 ? scale : 75 + (((scale - 75) * (r + 2 * c + 8)) >> 3);
    int v = std::clamp((s * base[i] + 50) / 100, 1, 255);
    // The three highest frequencies have minimum steps of 2, 2 and 3. This shows at fine scales:
    // scale 0 gives 50 / 100 = 0, clamped to 1, and these three are then raised.
    if (i == 55 || i == 62) v = std::max(v, 2);
    if (i == 63) v = std::max(v, 3);
    return v;
}

// Collects code words written as text of 0 and 1, first bit highest, so expected entropy data can
// be spelled out code by code.
struct BitString {
    std::vector<uint8_t> bytes;
    uint32_t acc = 0;
    int n = 0;
    void put(const char* bits)
    {
        for (const char* p = bits; *p; ++p) {
            acc = (acc << 1) | uint32_t(*p == '1');
            if (++n == 8) {
                bytes.push_back(uint8_t(acc));
                // JPEG byte stuffing: a 00 follows each FF in entropy data so that it cannot be
                // read as a marker.
                if (uint8_t(acc) == 0xFF) bytes.push_back(0);
                acc = 0;
                n = 0;
            }
        }
    }
    // Pads the last byte with ones, as JPEG requires. On a byte boundary n is already 0 and
    // nothing is added.
    void finish()
    {
        while (n) put("1");
    }
};

} // namespace

// Builds the whole expected stream by hand and compares every byte. A flat picture makes this
// practical: after the first MCU, the DC differences are all zero.
TEST(MjpegStream, GreyPictureIsCodedByteForByte)
{
    const int w = 32, h = 16;
    std::vector<uint8_t> in(size_t(w) * h * 3, 128);
    std::vector<uint8_t> got = encode(in, 3 * w, w, h, 75, 0, "BGR3");
    // The APP0 segment starts with its two size fields (offsets 12 and 16) at zero; they are
    // filled in below once the lengths are known. The DRI segment carries interval 0, and the DQT
    // length 0x84 = 2 + 2 * 65 covers both tables.
    std::vector<uint8_t> e = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'A',  'V',  'I', '1',  0,
                              0,    0,    0,    0,    0,    0,    0,    0,    0,   0xFF, 0xDD,
                              0x00, 0x04, 0x00, 0x00, 0xFF, 0xDB, 0x00, 0x84, 0x00};
    for (int p = 0; p < 64; ++p) e.push_back(uint8_t(stepFor(mjpg::kBaseLuma, dezigzag[p], 50)));
    e.push_back(0x01);
    for (int p = 0; p < 64; ++p) e.push_back(uint8_t(stepFor(mjpg::kBaseChroma, dezigzag[p], 50)));
    // Luminance is sampled 2x1 (0x21), so an MCU covers 16 x 8 pixels and this 32 x 16 picture has
    // four.
    const uint8_t sof[] = {0xFF, 0xC0, 0x00, 0x11, 0x08, 0x00, 0x10, 0x00, 0x20, 0x03,
                           0x00, 0x21, 0x00, 0x01, 0x11, 0x01, 0x02, 0x11, 0x01};
    const uint8_t sos[] = {0xFF, 0xDA, 0x00, 0x0C, 0x03, 0x00, 0x00, 0x01, 0x11, 0x02, 0x11, 0x00, 0x3F, 0x00};
    e.insert(e.end(), std::begin(sof), std::end(sof));
    e.insert(e.end(), std::begin(sos), std::end(sos));
    // Y = 126 -> DC -2 at step 8; chroma 128 -> DC 0; no AC anywhere.
    BitString b;
    // The DC difference is 8 * (126 - 128) / 8 = -2. It needs two extra bits, and a negative value
    // v of size s is sent as v + 2^s - 1, here 1, or 01.
    b.put(
        "011"
        "01"
        "1010"); // DC size 2, value -2, EOB
    b.put(
        "00"
        "1010"); // right block: same DC
    b.put(
        "00"
        "00"); // Cb
    b.put(
        "00"
        "00"); // Cr
    // The other three MCUs repeat the same values, so each block is a zero DC difference followed
    // by end of block.
    for (int m = 1; m < 4; ++m)
        b.put(
            "001010"
            "001010"
            "0000"
            "0000");
    // 23 bits for the first MCU and 3 * 20 for the rest make 83, so five ones complete the
    // eleventh byte.
    b.finish();
    e.insert(e.end(), b.bytes.begin(), b.bytes.end());
    e.push_back(0xFF);
    e.push_back(0xD9);
    size_t toEoi = e.size();
    // At least 8 bytes of FF follow the EOI, plus enough to reach a multiple of 8: 206 bytes take
    // 10 more and end at 216.
    size_t fill = 8 + ((8 - e.size() % 8) % 8);
    e.insert(e.end(), fill, 0xFF);
    // Both fields are big-endian. The first counts the fill bytes (216), the second stops after
    // the EOI (206), so this must come after the fill is added.
    for (int i = 0; i < 4; ++i) {
        e[12 + size_t(i)] = uint8_t(e.size() >> (24 - 8 * i));
        e[16 + size_t(i)] = uint8_t(toEoi >> (24 - 8 * i));
    }
    EXPECT_EQ(got, e);
    EXPECT_EQ(got.size() % 8, 0u);
    EXPECT_EQ(got[0x1F], 8); // first luminance steps 8, 6, 6
    EXPECT_EQ(got[0x20], 6);
    EXPECT_EQ(got[0x21], 6);
}

TEST(MjpegStream, QualityScalesTheTables)
{
    // Below 50 the scale is 5000 / quality, from there on 200 - 2 * quality: 25 gives 200 and 75
    // gives 50. Out-of-range input is held to 1..100, so 0 acts as 1 and 250 as 100.
    const struct {
        int quality, scale;
    } cases[] = {{50, 100}, {25, 200}, {100, 0}, {1, 5000}, {75, 50}, {0, 5000}, {250, 0}};
    std::vector<uint8_t> in = yuy2Picture(16, 8);
    for (const auto& c : cases) {
        SCOPED_TRACE("quality " + std::to_string(c.quality));
        std::vector<uint8_t> d = encode(in, 32, 16, 8, c.quality, 0, "YUY2");
        size_t q = findMarker(d, 0xDB);
        ASSERT_NE(q, std::string::npos);
        for (int p = 0; p < 64; ++p) {
            // Offset 5 skips the marker, the length and the first table's id byte. The second
            // table starts 64 steps and one id byte later, at 70.
            EXPECT_EQ(d[q + 5 + size_t(p)], stepFor(mjpg::kBaseLuma, dezigzag[p], c.scale)) << p;
            EXPECT_EQ(d[q + 70 + size_t(p)], stepFor(mjpg::kBaseChroma, dezigzag[p], c.scale)) << p;
        }
    }
    // quality 100: 1 everywhere except 2, 2 and 3 at (6,7), (7,6), (7,7)
    std::vector<uint8_t> d = encode(in, 32, 16, 8, 100, 0, "YUY2");
    size_t q = findMarker(d, 0xDB);
    int ones = 0;
    for (int p = 0; p < 64; ++p) ones += d[q + 5 + size_t(p)] == 1;
    EXPECT_EQ(ones, 61);
    EXPECT_EQ(d[q + 5 + 63], 3);
}

TEST(MjpegStream, MarkerSetTypes)
{
    std::vector<uint8_t> in = yuy2Picture(32, 16);
    // The type travels in bits 20 to 23 of the flags and selects the APP0 form and the optional
    // segments. Type 9 is expected to behave like type 0.
    const struct {
        int type;
        int app0Len;
        bool jfif, com, dri, sizes;
    } cases[] = {{0, 16, false, false, true, true},   {1, 10, false, true, false, false},
                 {2, 10, false, false, false, false}, {3, 16, false, false, false, true},
                 {4, 16, false, false, true, true},   {5, 16, true, false, false, false},
                 {9, 16, false, false, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type));
        std::vector<uint8_t> d = encode(in, 64, 32, 16, 80, uint32_t(c.type) << 20, "YUY2");
        ASSERT_GT(d.size(), 20u);
        EXPECT_EQ(d[2], 0xFF);
        EXPECT_EQ(d[3], 0xE0);
        EXPECT_EQ(d[5], c.app0Len);
        EXPECT_EQ(std::string(d.begin() + 6, d.begin() + 10), c.jfif ? "JFIF" : "AVI1");
        // The scan header bounds the search for COM and DRI, so entropy data is left out of it.
        size_t sos = findMarker(d, 0xDA);
        EXPECT_EQ(findMarker(d, 0xFE, 0, sos) != std::string::npos, c.com);
        EXPECT_EQ(findMarker(d, 0xDD, 0, sos) != std::string::npos, c.dri);
        if (c.com) {
            size_t p = findMarker(d, 0xFE);
            const uint8_t body[] = {0x00, 0x0A, 0x44, 0x43, 0x33, 0x30, 0x04, 0x01, 0x00, 0x00};
            EXPECT_TRUE(std::equal(std::begin(body), std::end(body), d.begin() + ptrdiff_t(p + 2)));
        }
        size_t eoi = findMarker(d, 0xD9);
        if (c.sizes) {
            EXPECT_EQ(be32(&d[12]), d.size());
            EXPECT_EQ(be32(&d[16]), eoi + 2);
        } else if (!c.jfif) {
            EXPECT_EQ(d[11], 0); // short form: three zero bytes end it
        }
        EXPECT_EQ(d.size() % 8, 0u);
        // The fill is 8 bytes plus 0 to 7 for alignment, which gives the range 8 to 15.
        EXPECT_GE(d.size() - (eoi + 2), 8u);
        EXPECT_LE(d.size() - (eoi + 2), 15u);
        for (size_t i = eoi + 2; i < d.size(); ++i) EXPECT_EQ(d[i], 0xFF);
    }
    std::vector<uint8_t> dht = encode(in, 64, 32, 16, 80, 0x1, "YUY2");
    size_t p = findMarker(dht, 0xC4);
    ASSERT_NE(p, std::string::npos);
    // One DHT segment holds all four tables: 0x01A2 = 418 = 2 + 2 * 29 + 2 * 179. A DC table takes
    // 1 + 16 + 12 = 29 bytes and an AC table 1 + 16 + 162 = 179, which gives the offsets of the
    // class and id bytes checked here.
    EXPECT_EQ(dht[p + 2], 0x01);
    EXPECT_EQ(dht[p + 3], 0xA2);
    EXPECT_EQ(dht[p + 4], 0x00);
    EXPECT_EQ(dht[p + 4 + 29], 0x10);
    EXPECT_EQ(dht[p + 4 + 29 + 179], 0x01);
    EXPECT_EQ(dht[p + 4 + 29 + 179 + 29], 0x11);
}

TEST(MjpegFrame, FieldsAndPictureSizes)
{
    // With flags 0, the 576-line frame is split into two fields and the 288-line one is not;
    // 0x20000 asks for the split at smaller heights. The coded height is rounded up to whole MCUs:
    // 486 lines give fields of 243, coded as 248. Flag 0x20 swaps the two polarity bytes. A pol2
    // of -1 marks a row with one picture and is never compared.
    const struct {
        int w, h;
        uint32_t flags;
        size_t pictures;
        int sofHeight;
        int pol1, pol2;
    } cases[] = {{720, 576, 0, 2, 288, 1, 2},    {720, 288, 0, 1, 288, 0, -1},   {64, 486, 0x20000, 2, 248, 1, 2},
                 {64, 40, 0x20000, 2, 24, 1, 2}, {64, 40, 0x20020, 2, 24, 2, 1}, {64, 40, 0x20002, 1, 24, 0, -1},
                 {64, 20, 0, 1, 24, 0, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " flags " + std::to_string(c.flags));
        std::vector<uint8_t> in(size_t(c.w) * 3 * c.h, 90);
        std::vector<uint8_t> d = encode(in, 3 * c.w, c.w, c.h, 60, c.flags, "BGR3");
        auto pics = pictures(d.data(), d.size());
        ASSERT_EQ(pics.size(), c.pictures);
        EXPECT_EQ(d.size() % 8, 0u);
        for (size_t k = 0; k < pics.size(); ++k) {
            size_t sof = findMarker(d, 0xC0, pics[k].first);
            EXPECT_EQ(d[sof + 5] * 256 + d[sof + 6], c.sofHeight);
            EXPECT_EQ(d[pics[k].first + 10], k == 0 ? c.pol1 : c.pol2);
            // The fill after a picture counts as part of it, so its size field must lead exactly
            // to the next picture or to the end of the data.
            size_t next = k + 1 < pics.size() ? pics[k + 1].first : d.size();
            EXPECT_GE(next - pics[k].second, 8u);
            EXPECT_LE(next - pics[k].second, 15u);
            EXPECT_EQ(next % 8, 0u);
            EXPECT_EQ(be32(&d[pics[k].first + 12]), next - pics[k].first);
        }
    }
}

namespace {

// A picture whose every line has its own flat luma, so lines can be told apart.
std::vector<uint8_t> stripes(int w, int h)
{
    std::vector<uint8_t> b(size_t(w) * 2 * h);
    for (int r = 0; r < h; ++r)
        for (int x = 0; x < w; ++x) {
            // For 48 lines, the even ones run from 40 to 86 and the odd ones from 199 down to 153.
            // A line taken from the wrong field is thus off by at least 67, far outside the
            // tolerance of 3.
            b[size_t(r) * 2 * w + 2 * x] = uint8_t(r % 2 ? 200 - r : 40 + r);
            b[size_t(r) * 2 * w + 2 * x + 1] = 128;
        }
    return b;
}

// Takes one luma sample from the middle of the line; in YUY2 the even bytes are luma.
int lineLuma(const std::vector<uint8_t>& b, int w, int r) { return b[size_t(r) * 2 * w + 2 * (w / 2)]; }

} // namespace

TEST(MjpegFrame, FieldOrderRoundTrips)
{
    const int w = 32, h = 48;
    std::vector<uint8_t> in = stripes(w, h);
    // The stream has to be decoded with the flags that match its encoding: 0x4 pairs with 0x400
    // and 0x20 with 0x2000. The last row combines both.
    const struct {
        uint32_t enc, dec;
    } cases[] = {{0x20000, 0}, {0x20004, 0x400}, {0x20020, 0x2000}, {0x20024, 0x2400}};
    for (const auto& c : cases) {
        SCOPED_TRACE("flags " + std::to_string(c.enc));
        std::vector<uint8_t> d = encode(in, 2 * w, w, h, 95, c.enc, "YUY2");
        std::vector<uint8_t> out(in.size(), 0);
        mjpg_frame_state st{0, 0};
        ASSERT_EQ(
            DecompressBuffer_MJPG(d.data(), int(d.size()), out.data(), 2 * w, w, h, c.dec, cc("YUY2"), nullptr, &st),
            1);
        EXPECT_EQ(st.flags, 0);
        for (int r = 0; r < h; ++r) EXPECT_NEAR(lineLuma(out, w, r), lineLuma(in, w, r), 3) << "line " << r;
    }
}

TEST(MjpegFrame, SingleFieldStreamsAreExpanded)
{
    const int w = 32, h = 48;
    std::vector<uint8_t> in = stripes(w, h);
    std::vector<uint8_t> one = encode(in, 2 * w, w, h, 95, 0x20002, "YUY2");
    ASSERT_EQ(pictures(one.data(), one.size()).size(), 1u);
    // The state is deliberately shared by the calls below. The first decode starts with bit 0
    // clear and has to find out by itself that the stream carries one field a frame; later ones
    // start from what it left.
    mjpg_frame_state st{0, 0};
    std::vector<uint8_t> first(in.size(), 0);
    DecompressBuffer_MJPG(one.data(), int(one.size()), first.data(), 2 * w, w, h, 0, cc("YUY2"), nullptr, &st);
    EXPECT_EQ(st.flags & 1, 1);
    for (int r = 0; r < h; r += 2) {
        EXPECT_NEAR(lineLuma(first, w, r + 1), lineLuma(in, w, r + 1), 3); // the field holds lines 1, 3, 5, ...
        EXPECT_TRUE(
            std::equal(first.begin() + r * 2 * w, first.begin() + (r + 1) * 2 * w, first.begin() + (r + 1) * 2 * w));
    }
    // With the bit set: repeated lines, or interpolated ones with 0x100.
    std::vector<uint8_t> rep(in.size(), 0), interp(in.size(), 0);
    DecompressBuffer_MJPG(one.data(), int(one.size()), rep.data(), 2 * w, w, h, 0, cc("YUY2"), nullptr, &st);
    EXPECT_EQ(st.flags & 1, 1);
    EXPECT_EQ(rep, first);
    DecompressBuffer_MJPG(one.data(), int(one.size()), interp.data(), 2 * w, w, h, 0x100, cc("YUY2"), nullptr, &st);
    for (int r = 0; r < h / 2; ++r) {
        const uint8_t* cur = &first[size_t(2 * r + 1) * 2 * w];
        const uint8_t* above = r ? &first[size_t(2 * r - 1) * 2 * w] : cur;
        for (int i = 0; i < 2 * w; ++i) {
            EXPECT_EQ(interp[size_t(2 * r + 1) * 2 * w + size_t(i)], cur[i]);
            EXPECT_EQ(interp[size_t(2 * r) * 2 * w + size_t(i)], (above[i] + cur[i]) / 2);
        }
    }
    // Packed 16-bit layouts are never interpolated: their bytes are not samples.
    {
        std::vector<uint8_t> r555(size_t(w) * 2 * h);
        for (size_t i = 0; i < r555.size(); i += 2) {
            int line = int(i / (2 * w));
            // Each channel changes from line to line, so averaging the packed bytes of two lines
            // would not reproduce the line below.
            int word = ((line * 3) & 31) << 10 | ((31 - line) & 31) << 5 | (line & 31);
            r555[i] = uint8_t(word);
            r555[i + 1] = uint8_t(word >> 8);
        }
        std::vector<uint8_t> f = encode(r555, 2 * w, w, h, 95, 0x20002, "R555");
        // Starts with bit 0 set, the same state in which the YUY2 decode above interpolated.
        mjpg_frame_state rs{1, 0};
        std::vector<uint8_t> o(r555.size(), 0);
        DecompressBuffer_MJPG(f.data(), int(f.size()), o.data(), 2 * w, w, h, 0x100, cc("R555"), nullptr, &rs);
        for (int r = 0; r < h; r += 2)
            EXPECT_TRUE(std::equal(o.begin() + r * 2 * w, o.begin() + (r + 1) * 2 * w, o.begin() + (r + 1) * 2 * w))
                << r;
    }
    // A two-field frame clears the bit again.
    std::vector<uint8_t> two = encode(in, 2 * w, w, h, 95, 0x20000, "YUY2");
    std::vector<uint8_t> out(in.size(), 0);
    DecompressBuffer_MJPG(two.data(), int(two.size()), out.data(), 2 * w, w, h, 0, cc("YUY2"), nullptr, &st);
    EXPECT_EQ(st.flags & 1, 0);
    for (int r = 0; r < h; ++r) EXPECT_NEAR(lineLuma(out, w, r), lineLuma(in, w, r), 3) << "line " << r;
    // Flag 0x200 decodes only the first field and expands it.
    std::vector<uint8_t> half(in.size(), 0);
    DecompressBuffer_MJPG(two.data(), int(two.size()), half.data(), 2 * w, w, h, 0x200, cc("YUY2"), nullptr, &st);
    // The first field holds the odd source lines, so even output line r is compared with source
    // line r + 1.
    for (int r = 0; r < h; r += 2) EXPECT_NEAR(lineLuma(half, w, r), lineLuma(in, w, r + 1), 3);
}

TEST(MjpegFrame, WideFramesAreCroppedToTheOutput)
{
    const int w = 64, h = 24;
    std::vector<uint8_t> in = yuy2Picture(w, h, 3);
    std::vector<uint8_t> d = encode(in, 2 * w, w, h, 90, 0, "YUY2");
    std::vector<uint8_t> full(in.size());
    DecompressBuffer_MJPG(d.data(), int(d.size()), full.data(), 2 * w, w, h, 0, cc("YUY2"), nullptr, nullptr);
    // The widths cover a cut inside the third MCU, one inside the second, and an odd width smaller
    // than a single MCU. The output height of 20 also cuts the last MCU line.
    for (int ow : {40, 24, 7}) {
        SCOPED_TRACE("width " + std::to_string(ow));
        // Six spare bytes a line keep their 0xEE only if the decoder stops at the requested width.
        const int pitch = 2 * ow + 6;
        std::vector<uint8_t> out(size_t(pitch) * 20, 0xEE);
        DecompressBuffer_MJPG(d.data(), int(d.size()), out.data(), pitch, ow, 20, 0, cc("YUY2"), nullptr, nullptr);
        for (int r = 0; r < 20; ++r) {
            EXPECT_TRUE(
                std::equal(out.begin() + r * pitch, out.begin() + r * pitch + 2 * ow, full.begin() + r * 2 * w));
            for (int i = 2 * ow; i < pitch; ++i) EXPECT_EQ(out[size_t(r * pitch + i)], 0xEE);
        }
    }
}

TEST(MjpegFrame, FourCCs)
{
    std::vector<uint8_t> in(64 * 8 * 4, 100), out(64 * 8 * 4);
    // The two directions accept different sets: YUYV is refused here but is accepted by the
    // decoder in the round trips below. Likewise, 0x59555956 can be encoded but not decoded.
    for (const char* f : {"R565", "YUYV", "NV12", "I420"})
        EXPECT_EQ(
            CompressBuffer_MJPG(in.data(), 256, out.data(), int(out.size()), 64, 8, 80, 0, cc(f), nullptr, nullptr), 0)
            << f;
    EXPECT_EQ(CompressBuffer_MJPG(in.data(), 256, out.data(), int(out.size()), 64, 8, 80, 0, 0x59555956, nullptr,
                                  nullptr) > 0,
              true);
    EXPECT_EQ(DecompressBuffer_MJPG(out.data(), 100, in.data(), 256, 64, 8, 0, 0x59555956, nullptr, nullptr), 0);
    EXPECT_EQ(DecompressBuffer_MJPG(out.data(), 100, in.data(), 256, 64, 8, 0, cc("NV12"), nullptr, nullptr), 0);
    // Every accepted layout round-trips a flat colour.
    const struct {
        const char* enc;
        const char* dec;
        int bpp;
    } rt[] = {{"YUY2", "YUYV", 2}, {"UYVY", "UYVY", 2}, {"BGR3", "BGR3", 3},
              {"BGR4", "BGR4", 4}, {"BGRA", "BGRA", 4}, {"R555", "R555", 2}};
    for (const auto& c : rt) {
        SCOPED_TRACE(c.enc);
        std::vector<uint8_t> src(size_t(32) * c.bpp * 16);
        // The R555 word is 0x3DEF, which holds 15 in each of its three channels. The other layouts
        // get 128 in byte 1 of each pixel and 150 elsewhere.
        for (size_t i = 0; i < src.size(); ++i)
            src[i] = uint8_t(c.bpp == 2 && std::string(c.enc) == "R555" ? (i % 2 ? 0x3D : 0xEF)
                                                                        : (i % size_t(c.bpp) == 1 ? 128 : 150));
        std::vector<uint8_t> d = encode(src, 32 * c.bpp, 32, 16, 95, 0, c.enc);
        ASSERT_FALSE(d.empty());
        std::vector<uint8_t> back(src.size(), 0);
        EXPECT_EQ(DecompressBuffer_MJPG(d.data(), int(d.size()), back.data(), 32 * c.bpp, 32, 16, 0, cc(c.dec), nullptr,
                                        nullptr),
                  1);
        if (std::string(c.enc) == "R555") {
            for (size_t i = 0; i < src.size(); i += 2) {
                int a = src[i] | src[i + 1] << 8, b = back[i] | back[i + 1] << 8;
                for (int sh : {0, 5, 10}) EXPECT_NEAR((a >> sh) & 31, (b >> sh) & 31, 1);
            }
        } else if (std::string(c.enc) == "BGR4") {
            // BGR4 has no alpha plane, so its fourth byte comes back as 0, while BGRA must return
            // the 150 it was given.
            for (size_t i = 0; i < src.size(); ++i) EXPECT_NEAR(back[i], i % 4 == 3 ? 0 : src[i], 3) << i;
        } else {
            for (size_t i = 0; i < src.size(); ++i) EXPECT_NEAR(back[i], src[i], 3) << i;
        }
    }
}

TEST(MjpegFrame, RateModeReachesItsWindow)
{
    const int w = 720, h = 576;
    std::vector<uint8_t> in = yuy2Picture(w, h, 11);
    const int T = 60000;
    // First scale from the frame height: clamp(2000 x 576 / (30000 + 1)) = 38, tables from (38^2 + 8) >> 4 = 90.
    mjpg_frame_state st{0, 0};
    std::vector<uint8_t> d = encode(in, 2 * w, w, h, T, 0x10000, "YUY2", &st);
    size_t q = findMarker(d, 0xDB);
    // 90 lies above 74, but at index 0 the frequency formula leaves it unchanged: 75 + (15 * 8 >>
    // 3) = 90.
    EXPECT_EQ(d[q + 5], (90 * 16 + 50) / 100);
    EXPECT_NE(st.quality, 0);
    EXPECT_EQ(StartQuality(576, 720, 30000), 38);
    // A size on target keeps the scale, and a larger size raises it, which means coarser steps.
    // 256 is the ceiling, also for a negative target.
    EXPECT_EQ(CalqQuality(30000, 30000, 40), 40);
    EXPECT_GT(CalqQuality(60000, 30000, 40), 40);
    EXPECT_EQ(CalqQuality(100000000, 1, 200), 256);
    EXPECT_EQ(StartQuality(576, 720, -1), 256);
    // The window runs from a quarter below the target to a sixteenth above it: 45000 to 63750
    // bytes for 60000.
    auto inWindow = [&](size_t n) { return n <= size_t(T + (T >> 4)) && n >= size_t(T - (T >> 2)); };
    // Without the retry flag the scale is corrected through st from frame to frame, so a few
    // frames are allowed before the size is checked.
    for (int frame = 0; frame < 5; ++frame) d = encode(in, 2 * w, w, h, T, 0x10000, "YUY2", &st);
    EXPECT_TRUE(inWindow(d.size())) << d.size();
    // With the retry flag a cold start already lands in the window.
    mjpg_frame_state cold{0, 0};
    d = encode(in, 2 * w, w, h, T, 0x10080, "YUY2", &cold);
    EXPECT_TRUE(inWindow(d.size())) << d.size();
    // One field with the whole target.
    mjpg_frame_state one{0, 0};
    for (int frame = 0; frame < 5; ++frame) d = encode(in, 2 * w, w, h, T / 2, 0x30082, "YUY2", &one);
    EXPECT_EQ(pictures(d.data(), d.size()).size(), 1u);
    EXPECT_TRUE(d.size() <= size_t(T / 2 + (T / 2 >> 4)) && d.size() >= size_t(T / 2 - (T / 2 >> 2))) << d.size();
}

TEST(MjpegFrame, WritesStayWithinTheCapacity)
{
    const int w = 48, h = 24;
    std::vector<uint8_t> in(size_t(w) * 4 * h);
    for (size_t i = 0; i < in.size(); ++i) in[i] = uint8_t((i * 37) ^ (i >> 3));
    for (const char* f : {"YUY2", "BGRA"}) {
        SCOPED_TRACE(f);
        const int pitch = std::string(f) == "BGRA" ? 4 * w : 2 * w;
        std::vector<uint8_t> big(100000);
        int n =
            CompressBuffer_MJPG(in.data(), pitch, big.data(), int(big.size()), w, h, 90, 0x1, cc(f), nullptr, nullptr);
        ASSERT_GT(n, 0);
        // The small values run out of room in the headers, n / 2 partway through, and the last
        // ones at the very end. A frame that does not fit must return 0, not a shortened size, and
        // exactly n bytes must be enough.
        for (int cap : {1, 2, 17, 100, n / 2, n - 40, n - 1, n}) {
            std::vector<uint8_t> out(size_t(cap) + 256, 0xA5);
            int r = CompressBuffer_MJPG(in.data(), pitch, out.data(), cap, w, h, 90, 0x1, cc(f), nullptr, nullptr);
            EXPECT_EQ(r, cap == n ? n : 0) << "capacity " << cap;
            // The 256 guard bytes behind the stated capacity must be untouched, whether or not the
            // call succeeded.
            for (size_t i = size_t(cap); i < out.size(); ++i) ASSERT_EQ(out[i], 0xA5) << "capacity " << cap;
            if (cap == n) {
                EXPECT_TRUE(std::equal(out.begin(), out.begin() + n, big.begin()));
            }
        }
        EXPECT_EQ(CompressBuffer_MJPG(in.data(), pitch, big.data(), 0, w, h, 90, 0, cc(f), nullptr, nullptr), 0);
        EXPECT_EQ(CompressBuffer_MJPG(in.data(), pitch, big.data(), -5, w, h, 90, 0, cc(f), nullptr, nullptr), 0);
    }
}

TEST(MjpegFrame, PartialMcusReadOnlyTheLine)
{
    // Tight buffers: a byte read past any line's end (of the last line at least) is caught.
    const struct {
        const char* f;
        int w, h, bpp;
    } cases[] = {{"BGR3", 20, 9, 3}, {"BGR4", 3, 8, 4}, {"R555", 17, 5, 2}, {"YUY2", 22, 7, 2}, {"UYVY", 5, 16, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.f);
        // 4:2:2 layouts store pixels in pairs, so an odd width is rounded up: 5 pixels take 6 * 2
        // = 12 bytes. The other layouts use exactly width times bytes per pixel.
        int pitch = c.bpp == 2 && std::string(c.f) != "R555" ? 2 * ((c.w + 1) & ~1) : c.w * c.bpp;
        // Allocated to the exact size, so that a memory checker can report a read past the last
        // line.
        auto in = std::make_unique<uint8_t[]>(size_t(pitch) * c.h);
        for (int r = 0; r < c.h; ++r)
            for (int i = 0; i < pitch; ++i)
                in[size_t(r * pitch + i)] = uint8_t(
                    std::string(c.f) == "R555" ? (i % 2 ? 0x29 : 0x4A) : (i % c.bpp == 1 ? 128 : 60 + r * 5 + i / 8));
        std::vector<uint8_t> out(size_t(pitch) * c.h * 8 + 4096);
        int n = CompressBuffer_MJPG(in.get(), pitch, out.data(), int(out.size()), c.w, c.h, 95, 0, cc(c.f), nullptr,
                                    nullptr);
        ASSERT_GT(n, 0);
        std::vector<uint8_t> back(size_t(pitch) * c.h, 0);
        DecompressBuffer_MJPG(out.data(), n, back.data(), pitch, c.w, c.h, 0, cc(c.f), nullptr, nullptr);
        if (std::string(c.f) == "R555" || std::string(c.f) == "BGR4") continue; // channel packing checked elsewhere
        for (int r = 0; r < c.h; ++r)
            for (int i = 0; i < c.w * c.bpp; ++i) // the decoder writes bytes per pixel x width a line
                EXPECT_NEAR(back[size_t(r * pitch + i)], in[size_t(r * pitch + i)], 5) << r << " " << i;
    }
}
