// Decoder on corrupt and unusual streams, restart markers, and the alpha plane coder.
#include "mjpeg_internal.h"
#include "mjpeg_test_util.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace mjtest;

namespace {

// At 4:2:2 an MCU covers 16x8 pixels, so this picture has 2 x 2 = 4 MCUs. RestartMarkers relies on
// that: an interval of 3 still puts one RST0 into the scan, while an interval of 4 would put in
// none.
const int W = 32, H = 16;

std::vector<uint8_t> sourcePicture() { return packYuv(makePlanes(W, H, 5), false, 2 * W); }

std::vector<uint8_t> cleanFrame()
{
    std::vector<uint8_t> in = sourcePicture(), out(8192);
    int n =
        CompressBuffer_MJPG(in.data(), 2 * W, out.data(), int(out.size()), W, H, 90, 0, cc("YUY2"), nullptr, nullptr);
    out.resize(size_t(n));
    return out;
}

// Returns the index of the 0xFF byte, so callers count offsets from there: +2 and +3 hold the
// segment length, +4 the first payload byte. Scan data follows each 0xFF data byte with 0x00, so
// it does not yield a false match. A missing marker gives npos.
size_t find(const std::vector<uint8_t>& d, uint8_t m)
{
    // Written as i + 1 < size() because size() - 1 would wrap around on an empty vector.
    for (size_t i = 0; i + 1 < d.size(); ++i)
        if (d[i] == 0xFF && d[i + 1] == m) return i;
    return std::string::npos;
}

struct Decoded {
    std::vector<uint8_t> pixels;
    int32_t flags;
};

// The return value is expected to be 1 even for refused streams; only the state flags tell success
// from refusal. Pixels start as 0x33, so a caller can see whether the decoder wrote anything. An
// empty stream goes in as a null pointer with length 0.
Decoded decode(const std::vector<uint8_t>& d, int bytes = -1)
{
    Decoded r{std::vector<uint8_t>(size_t(2 * W * H), 0x33), 0};
    mjpg_frame_state st{0, 0};
    int n = bytes < 0 ? int(d.size()) : bytes;
    EXPECT_EQ(DecompressBuffer_MJPG(d.empty() ? nullptr : d.data(), n, r.pixels.data(), 2 * W, W, H, 0, cc("YUY2"),
                                    nullptr, &st),
              1);
    r.flags = st.flags;
    return r;
}

} // namespace

TEST(MjpegDecoder, CorruptHeadersFailCleanly)
{
    const std::vector<uint8_t> clean = cleanFrame();
    const Decoded good = decode(clean);
    ASSERT_EQ(good.flags, 0);
    // The offsets are measured once on the clean frame and stay valid because each case edits its
    // own fresh copy.
    const size_t sof = find(clean, 0xC0), dqt = find(clean, 0xDB), sos = find(clean, 0xDA), app0 = find(clean, 0xE0);
    using Edit = std::function<void(std::vector<uint8_t>&)>;
    // An edit usually breaks one header field. Counted from the SOF marker, +4 is the sample
    // precision, +7 and +8 the width, +9 the component count, +11 and +12 the first component's
    // sampling and quantisation table. In the SOS, +8 selects the second component's Huffman
    // tables and +13 is the successive approximation byte.
    const struct {
        const char* name;
        Edit edit;
        bool decodes;
    } cases[] = {
        {"no SOI", [](auto& d) { d[1] = 0xC8; }, false},
        {"four components", [&](auto& d) { d[sof + 9] = 4; }, false},
        {"200 components", [&](auto& d) { d[sof + 9] = 200; }, false},
        {"one component", [&](auto& d) { d[sof + 9] = 1; }, false},
        {"SOF length past the end", [&](auto& d) { d[sof + 2] = 0xFF; }, false},
        {"SOF length 2",
         [&](auto& d) {
             // The length counts its own two bytes, so 2 means a frame header with no fields at
             // all.
             d[sof + 2] = 0;
             d[sof + 3] = 2;
         },
         false},
        {"quantisation table 7", [&](auto& d) { d[sof + 12] = 7; }, false},
        {"DQT length past the end", [&](auto& d) { d[dqt + 2] = 0x7F; }, false},
        {"APP0 length 0",
         [&](auto& d) {
             // A length below 2 does not even cover the length field itself, so a parser that
             // stepped by it would land inside the segment header.
             d[app0 + 2] = 0;
             d[app0 + 3] = 0;
         },
         false},
        {"APP0 length 1",
         [&](auto& d) {
             d[app0 + 2] = 0;
             d[app0 + 3] = 1;
         },
         false},
        {"APP0 length too short leaves garbage", [&](auto& d) { d[app0 + 3] = 8; }, true},
        {"SOS length 8", [&](auto& d) { d[sos + 3] = 8; }, false},
        {"SOS successive approximation", [&](auto& d) { d[sos + 13] = 0x01; }, false},
        {"SOS length past the end", [&](auto& d) { d[sos + 2] = 0xFF; }, false},
        {"scan asks for other tables", [&](auto& d) { d[sos + 8] = 0x00; }, false},
        {"garbage between segments",
         [&](auto& d) {
             // None of these bytes is 0xFF, so they cannot pass for a marker; the decoder has to
             // skip ahead to the SOF.
             const uint8_t junk[] = {0x12, 0x34, 0x00, 0x56};
             d.insert(d.begin() + ptrdiff_t(sof), std::begin(junk), std::end(junk));
         },
         true},
        {"fill bytes before a marker", [&](auto& d) { d.insert(d.begin() + ptrdiff_t(sof), 3, 0xFF); }, true},
        {"unknown segment with a length",
         [&](auto& d) {
             // Length 5 is the two length bytes plus three payload bytes, so skipping it lands
             // exactly on the SOF.
             const uint8_t seg[] = {0xFF, 0xE5, 0x00, 0x05, 1, 2, 3};
             d.insert(d.begin() + ptrdiff_t(sof), std::begin(seg), std::end(seg));
         },
         true},
        {"progressive frame", [&](auto& d) { d[sof + 1] = 0xC2; }, false},
        {"4:2:0 sampling", [&](auto& d) { d[sof + 11] = 0x22; }, false},
        {"4:4:4 sampling", [&](auto& d) { d[sof + 11] = 0x11; }, false},
        {"12-bit samples", [&](auto& d) { d[sof + 4] = 12; }, false},
        {"zero width",
         [&](auto& d) {
             d[sof + 7] = 0;
             d[sof + 8] = 0;
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> d = clean;
        c.edit(d);
        Decoded r = decode(d);
        if (c.decodes) {
            EXPECT_EQ(r.flags, 0);
            EXPECT_EQ(r.pixels, good.pixels);
        } else {
            // Only this bit is tested, so other flags may accompany a refusal, whereas a good
            // decode must leave the flags at 0.
            EXPECT_NE(r.flags & MJPG_STATE_NOT_DECODED, 0);
            // The refusal has to come before the first pixel is written: all 2 * W * H bytes must
            // still be 0x33.
            EXPECT_EQ(std::count(r.pixels.begin(), r.pixels.end(), 0x33), ptrdiff_t(r.pixels.size()));
        }
    }
}

TEST(MjpegDecoder, EveryTruncationEndsCleanly)
{
    const std::vector<uint8_t> clean = cleanFrame();
    const size_t sos = find(clean, 0xDA);
    for (size_t n = 0; n < clean.size(); ++n) {
        // an exact-size copy, so a read past the end is caught
        std::vector<uint8_t> d(clean.begin(), clean.begin() + ptrdiff_t(n));
        Decoded r = decode(d);
        // The SOS segment takes 14 bytes, two for the marker and 12 for its contents. A shorter
        // stream has no complete headers and must be refused. From there on the scan is merely
        // cut, and only the return value inside decode() is checked.
        if (n < sos + 14) {
            EXPECT_NE(r.flags & MJPG_STATE_NOT_DECODED, 0) << n;
        }
    }
}

TEST(MjpegDecoder, CorruptEntropyDataNeverStalls)
{
    const std::vector<uint8_t> clean = cleanFrame();
    // Here sos is the first byte of entropy data, not the marker. Damage is confined to [sos,
    // eoi), which leaves the headers and the EOI intact.
    const size_t sos = find(clean, 0xDA) + 14, eoi = find(clean, 0xD9);
    // A fixed seed makes each run damage the same bytes, so a failing trial can be repeated.
    uint32_t seed = 1;
    for (int trial = 0; trial < 200; ++trial) {
        std::vector<uint8_t> d = clean;
        for (int k = 0; k < 4; ++k) {
            // The product wraps modulo 2^32. The first step gives 1103527590; position is then
            // 4310654 modulo the scan length and the value is 1052 & 0xFF = 28. The low bits of
            // such a generator repeat quickly, so neither uses them.
            seed = seed * 1103515245 + 12345;
            d[sos + (seed >> 8) % (eoi - sos)] = uint8_t(seed >> 20);
        }
        // No flags are compared, since damaged codes may still form a decodable scan. The call has
        // to return 1.
        decode(d);
    }
    std::vector<uint8_t> ones = clean;
    // The scan turns into one long run of fill bytes that ends in the EOI, with no coded data in
    // it.
    std::fill(ones.begin() + ptrdiff_t(sos), ones.begin() + ptrdiff_t(eoi), 0xFF);
    decode(ones);
}

TEST(MjpegDecoder, ForeignHuffmanTablesAreRefused)
{
    std::vector<uint8_t> in = sourcePicture(), out(8192);
    int n =
        CompressBuffer_MJPG(in.data(), 2 * W, out.data(), int(out.size()), W, H, 90, 0x1, cc("YUY2"), nullptr, nullptr);
    out.resize(size_t(n));
    EXPECT_EQ(decode(out).flags, 0); // the typical tables, written out, are fine
    // The 16 code counts start at dht + 5, after marker, length and table id, so the count for
    // length L sits at dht + 4 + L. The typical counts 0, 1, 5, 1 become 0, 1, 4, 2. The total
    // stays 12, so the symbol list and the segment length still fit.
    size_t dht = find(out, 0xC4);
    std::vector<uint8_t> other = out;
    // move one luminance DC code from length 3 to length 4: a valid but different table
    other[dht + 5 + 2] = 4;
    other[dht + 5 + 3] = 2;
    EXPECT_NE(decode(other).flags & MJPG_STATE_NOT_DECODED, 0);
    std::vector<uint8_t> broken = out;
    broken[dht + 5 + 15] = 200; // counts that run past the segment
    EXPECT_NE(decode(broken).flags & MJPG_STATE_NOT_DECODED, 0);
}

namespace {

// A picture coded with the encoder's steps and a restart interval.
std::vector<uint8_t> withRestarts(const std::vector<uint8_t>& in, int interval)
{
    auto cs = std::make_unique<mjpg_compress_state>();
    // Zeroing has to come before mjpg_set_defaults, whose values it would otherwise wipe. Fields
    // not set afterwards stay 0.
    std::memset(static_cast<void*>(cs.get()), 0, sizeof *cs);
    mjpg_set_defaults(cs.get());
    std::vector<uint8_t> out(16384);
    cs->width = W;
    cs->height = H;
    cs->layout = MJPG_LAYOUT_YUY2;
    cs->outStart = cs->out = out.data();
    cs->capacity = int(out.size());
    cs->restartInterval = interval;
    mjpg_set_quality(cs.get(), 90);
    CompressField(cs.get(), in.data(), 2 * W, 0, 0, 3);
    // The encoder advances cs->out as it writes, so its distance from the buffer start is the
    // stream length.
    out.resize(size_t(cs->out - out.data()));
    return out;
}

} // namespace

TEST(MjpegDecoder, RestartMarkers)
{
    std::vector<uint8_t> in = sourcePicture();
    // Restart markers alter only how the coefficients are coded, not their values, so the pixels
    // must match those of a frame without markers exactly.
    const Decoded plain = decode(cleanFrame());
    for (int interval : {1, 3}) {
        SCOPED_TRACE("interval " + std::to_string(interval));
        std::vector<uint8_t> d = withRestarts(in, interval);
        ASSERT_NE(find(d, 0xDD), std::string::npos);
        ASSERT_NE(find(d, 0xD0), std::string::npos);
        Decoded r = decode(d);
        EXPECT_EQ(r.flags, 0);
        EXPECT_EQ(r.pixels, plain.pixels);
        // a wrong restart number stops the decoding
        size_t rst = find(d, 0xD0);
        // Restart numbers count up from 0, so RST5 in place of the first marker is out of
        // sequence. MCUs ahead of it may already be decoded, so only the flag is checked, not the
        // pixels.
        d[rst + 1] = 0xD5;
        EXPECT_NE(decode(d).flags & MJPG_STATE_NOT_DECODED, 0);
    }
}

TEST(MjpegDecoder, ReturnsThePositionAfterTheLastEoi)
{
    const std::vector<uint8_t> clean = cleanFrame();
    std::vector<uint8_t> out(size_t(2 * W * H));
    const uint8_t* end =
        DecompressBuffer(clean.data(), int(clean.size()), out.data(), 2 * W, W, H, 0, MJPG_LAYOUT_YUY2, nullptr);
    // The EOI is two bytes long, hence the + 2.
    EXPECT_EQ(size_t(end - clean.data()), find(clean, 0xD9) + 2);
}

// Alpha plane coder.
namespace {

std::vector<uint8_t> alphaPicture(int w, int h, const std::function<uint8_t(int, int)>& a)
{
    // Colour bytes are 9, the same value the decode buffers are filled with. Whole pictures can
    // then be compared although the alpha decoder writes only every fourth byte.
    std::vector<uint8_t> p(size_t(w) * h * 4, 9);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) p[(size_t(y) * w + x) * 4 + 3] = a(x, y);
    return p;
}

// Reads bits from the most significant end of each byte. It stops at the end of the data, so a
// stream that is too short gives a shorter string and fails the comparison.
std::string bitsOf(const std::vector<uint8_t>& d, size_t n)
{
    std::string s;
    for (size_t i = 0; i < n && i / 8 < d.size(); ++i) s += (d[i / 8] >> (7 - i % 8)) & 1 ? '1' : '0';
    return s;
}

} // namespace

TEST(MjpegAlpha, CodesAndRoundTrips)
{
    // The expected bits show the code. Each value is a difference modulo 256 from the previous
    // pixel, starting from 0: 00 is +1, 01 is -1, and 10 precedes a full 8-bit difference. Repeats
    // are 110 plus three bits, or 111 plus twelve bits, holding the run length minus 1. Runs of 8
    // and 9 repeats are tested because the form changes between them.
    const struct {
        const char* name;
        int w, h;
        std::function<uint8_t(int, int)> a;
        // For the zero plane, 414720 pixels need 101 runs of 4096 and one of 1024. That is 102 *
        // 15 = 1530 bits, or 192 bytes. The ramp takes 16 * 2 bits = 4 bytes.
        int bytes;        // expected size, -1 = not checked
        // In the jump case, 200 is 10 11001000, and 7 - 200 = -193, which is 63 modulo 256, is 10
        // 00111111. The 3x4 picture has one run of 11 repeats, so runs do not stop at line ends.
        const char* head; // expected first bits
    } cases[] = {
        {"zero plane 720x576", 720, 576, [](int, int) { return uint8_t(0); }, 192, "111111111111111"},
        {"opaque", 64, 4, [](int, int) { return uint8_t(255); }, -1, "01111"},
        {"ramp", 16, 1, [](int x, int) { return uint8_t(x + 1); }, 4, "00000000000000000000000000000000"},
        {"run of 8", 9, 1, [](int, int) { return uint8_t(1); }, -1, "00110111"},
        {"run of 9", 10, 1, [](int, int) { return uint8_t(1); }, -1, "00111000000001000"},
        {"jump", 2, 1, [](int x, int) { return uint8_t(x ? 7 : 200); }, -1,
         "1011001000"
         "1000111111"},
        {"run across lines", 3, 4, [](int, int) { return uint8_t(1); }, -1, "00111000000001010"},
        {"noise", 33, 7, [](int x, int y) { return uint8_t((x * 91 + y * 37) ^ (x * y)); }, -1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> pic = alphaPicture(c.w, c.h, c.a);
        // A pixel takes at most 10 bits, so two bytes per pixel are always enough.
        std::vector<uint8_t> d(size_t(c.w) * c.h * 2 + 16);
        int n = CompressAlpha_BGRA(d.data(), int(d.size()), pic.data(), 4 * c.w, c.w, c.h);
        ASSERT_GT(n, 0);
        d.resize(size_t(n));
        if (c.bytes >= 0) {
            EXPECT_EQ(n, c.bytes);
        }
        std::string head = c.head;
        EXPECT_EQ(bitsOf(d, head.size()), head);
        std::vector<uint8_t> back(pic.size(), 9);
        const uint8_t* end = DecompressAlpha_BGRA(d.data(), n, back.data(), 4 * c.w, c.w, c.h);
        EXPECT_LE(end, d.data() + n);
        EXPECT_EQ(back, pic);
        // truncated data: decoding stops, later pixels keep their alpha bytes
        std::vector<uint8_t> part(d.begin(), d.begin() + n / 2);
        std::vector<uint8_t> cut(pic.size(), 9);
        end = DecompressAlpha_BGRA(part.data(), int(part.size()), cut.data(), 4 * c.w, c.w, c.h);
        EXPECT_EQ(end, part.data() + part.size());
        if (n > 1) {
            EXPECT_EQ(cut.back(), 9);
        }
        // a room too small reports 0 and writes nothing past it
        std::vector<uint8_t> small(size_t(n) + 16, 0xA5);
        EXPECT_EQ(CompressAlpha_BGRA(small.data(), n - 1, pic.data(), 4 * c.w, c.w, c.h), n > 1 ? 0 : 0);
        // Bytes below n - 1 lie inside the stated room and may hold partial output, so the check
        // starts at n - 1.
        for (size_t i = size_t(n - 1); i < small.size(); ++i) EXPECT_EQ(small[i], 0xA5);
    }
}

TEST(MjpegAlpha, BgraFramesCarryTheirAlphaPlane)
{
    // Height 24 is coded as one picture, while 600 is over 288 lines and is coded as two fields,
    // so alpha lines must also land in the right place there.
    for (int h : {24, 600}) {
        SCOPED_TRACE("height " + std::to_string(h));
        const int w = 40;
        std::vector<uint8_t> pic(size_t(w) * h * 4);
        // Alpha steps through 0, 40, ... 240, changing every 97 bytes. That makes runs of 24 or 25
        // pixels, which drift against the 40-pixel lines.
        for (size_t i = 0; i < pic.size(); ++i) pic[i] = uint8_t(i % 4 == 3 ? (i / 97) % 7 * 40 : 120);
        std::vector<uint8_t> d(pic.size() * 2 + 4096);
        int n =
            CompressBuffer_MJPG(pic.data(), 4 * w, d.data(), int(d.size()), w, h, 90, 0, cc("BGRA"), nullptr, nullptr);
        ASSERT_GT(n, 0);
        std::vector<uint8_t> back(pic.size(), 0);
        DecompressBuffer_MJPG(d.data(), n, back.data(), 4 * w, w, h, 0, cc("BGRA"), nullptr, nullptr);
        // Alpha is coded without loss and must match exactly; the JPEG-coded blue checked next may
        // be off by 3.
        for (size_t i = 3; i < pic.size(); i += 4) ASSERT_EQ(back[i], pic[i]) << i;
        for (size_t i = 0; i < pic.size(); i += 4) EXPECT_NEAR(back[i], pic[i], 3);
    }
}
