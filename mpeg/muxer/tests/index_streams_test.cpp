// The write-with-index stream, the index tap and the header information writer,
// driven through a recording stream; the index files of a real multiplex are
// read back by a reader of the .vdx and .adx layouts and matched with ffprobe.
#include "ffjudge.h"
#include "mux_fixtures.h"
#include "muxer.h"
#include "muxer_internal.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Keeps what is written and the notices; answers 0xF0010 with a settable position.
struct Recorder {
    // The braces leave each callback that the constructor does not set at null, so code under test
    // that starts to use another one needs it added here first.
    bufstream bs{};
    std::vector<uint8_t> data;
    std::vector<uint32_t> notices;
    int64_t position = 0;
    bool answers = true;
    // One fixed buffer that every request hands out from its start, whatever size was asked for. A
    // second request before the commit would overwrite the first one's bytes, and a unit may not
    // exceed 65536 bytes.
    uint8_t area[1 << 16];

    Recorder()
    {
        // The callbacks capture nothing, so that they convert to plain function pointers, and find
        // their recorder through this pointer. A copied or moved Recorder would still point at the
        // old object, so it has to stay where it was built.
        bs.priv = this;
        bs.available = [](bufstream*) -> uint32_t { return 1 << 16; };
        bs.request = [](bufstream* b, uint32_t) -> uint8_t* { return self(b)->area; };
        bs.commit = [](bufstream* b, uint32_t n) -> uint32_t {
            self(b)->data.insert(self(b)->data.end(), self(b)->area, self(b)->area + n);
            return n;
        };
        bs.copy = [](bufstream* b, void* p, uint32_t n) -> uint32_t {
            auto* c = static_cast<uint8_t*>(p);
            self(b)->data.insert(self(b)->data.end(), c, c + n);
            return n;
        };
        bs.capacity = [](bufstream*) -> uint32_t { return 1 << 16; };
        // The code is stored before it is answered, so position queries land in the notices list
        // too. With answers set to false the query fails with -1, as from a stream that cannot
        // tell its position.
        bs.notice = [](bufstream* b, uint32_t, uint32_t code, void* info, uint32_t size) -> int {
            Recorder* r = self(b);
            r->notices.push_back(code);
            if (code == 0xF0010) {
                if (!r->answers || size < 8) return -1;
                std::memcpy(info, &r->position, 8);
            }
            return 0;
        };
        bs.flush = [](bufstream*) { return 0; };
    }
    static Recorder* self(bufstream* b) { return static_cast<Recorder*>(b->priv); }
    // Takes the first 8 bytes of each fixed-size record as its offset. Bytes at the end that do
    // not fill a record are ignored, and the data must begin at a record, so a file header has to
    // be cleared away first.
    std::vector<int64_t> offsets(size_t recordSize) const
    {
        std::vector<int64_t> v;
        for (size_t i = 0; i + recordSize <= data.size(); i += recordSize) {
            int64_t o;
            std::memcpy(&o, &data[i], 8);
            v.push_back(o);
        }
        return v;
    }
};

void sendVideo(bufstream* w, int64_t offset)
{
    // Just the offset is filled in; the other 24 bytes stay zero, since these tests tell records
    // apart by offset alone.
    uint8_t r[32] = {};
    std::memcpy(r, &offset, 8);
    w->notice(w, 0, 0xF0200, r, 32);
}

TEST(WriteWithIndex, RecordsWaitForTheMainStream)
{
    Recorder main, video, audio;
    // The argument order is main, audio, video. Swapping the last two compiles without complaint
    // and sends the records to the wrong recorder.
    bufstream* w = open_bufstream_write_with_index(&main.bs, &audio.bs, &video.bs, nullptr);
    ASSERT_NE(w, nullptr);
    uint8_t header[254] = {'V', 'I', 'N', 'F'};
    w->notice(w, 0, 0xF0100, header, 254);
    EXPECT_EQ(video.data.size(), 254u);
    EXPECT_TRUE(main.notices.empty()) << "headers never reach the main stream";
    // The 254 header bytes are not a multiple of 32 and would shift every offset read below.
    video.data.clear();

    main.position = 4000;
    // The offsets step back from 5000 to 3000, as happens when display order differs from coded
    // order. The first record may leave once the main stream has passed a later one, and 5000 is
    // still ahead of 4000.
    for (int64_t o : {0, 5000, 3000, 9000}) sendVideo(w, o);
    EXPECT_TRUE(video.data.empty()) << "0 waits: its next record (5000) is not passed";
    // Changing the position does nothing by itself; the stream can see it at the next call, which
    // is the record sent below. At 6000 the offset 3000 is already passed, so a rule that looked
    // just at the following record would let 5000 out. Expecting 0 alone shows that the lower
    // offset is not taken as its candidate.
    main.position = 6000;
    sendVideo(w, 12000);
    EXPECT_EQ(video.offsets(32), std::vector<int64_t>({0})) << "5000 waits: its candidate is 9000";
    main.position = 20000;
    sendVideo(w, 13000);
    EXPECT_EQ(video.offsets(32), std::vector<int64_t>({0, 5000, 3000, 9000, 12000})); // 13000 waits

    // Audio: written once the next record's offset is passed; the last waits.
    uint8_t a[20] = {};
    // The main stream still stands at 20000, so both offsets are already passed. What holds 200
    // back is that no record follows it.
    for (int64_t o : {100, 200}) {
        std::memcpy(a, &o, 8);
        w->notice(w, 0, 0xF0800, a, 20);
    }
    EXPECT_EQ(audio.offsets(20), std::vector<int64_t>({100}));
    // A segment end empties both rings and is passed on.
    w->notice(w, 0, 0xF0040, nullptr, 0);
    EXPECT_EQ(audio.offsets(20), std::vector<int64_t>({100, 200}));
    // Five records were out before the segment end, and 13000 is the sixth.
    EXPECT_EQ(video.offsets(32).size(), 6u);
    // The last entry is compared, not the whole list, because the position queries were recorded
    // as well.
    EXPECT_EQ(main.notices.back(), 0xF0040u);
    mux_close_bufstream(&w, 0);
}

TEST(WriteWithIndex, FullRingAndAbort)
{
    Recorder main, video;
    // Without a position no record can be shown to be passed, so writing starts when the ring has
    // no room left. After 300 records one is out and 299 are pending.
    main.answers = false;
    bufstream* w = open_bufstream_write_with_index(&main.bs, nullptr, &video.bs, nullptr);
    for (int i = 0; i < 300; ++i) sendVideo(w, i * 100);
    EXPECT_EQ(video.offsets(32).size(), 1u) << "299 pending: the 300th forces the oldest out";
    // The second argument chooses the ending: 1 drops the pending records, 0 writes them out, as
    // the second half of this test shows with a fresh recorder.
    mux_close_bufstream(&w, 1);
    EXPECT_EQ(video.offsets(32).size(), 1u) << "an abort discards";

    Recorder v2;
    w = open_bufstream_write_with_index(&main.bs, nullptr, &v2.bs, nullptr);
    for (int i = 0; i < 10; ++i) sendVideo(w, i * 100);
    mux_close_bufstream(&w, 0);
    EXPECT_EQ(v2.offsets(32).size(), 10u) << "done writes what is pending";
    EXPECT_EQ(open_bufstream_write_with_index(nullptr, nullptr, nullptr, nullptr), nullptr);
}

TEST(IndexTap, CountsAndRemembers)
{
    Recorder main, index;
    bufstream* t = mux_open_index_tap(&main.bs, &index.bs, nullptr);
    for (int32_t k = 1; k <= 3; ++k) {
        // The first value is ten times the counter, so the two queries below cannot be confused:
        // the count is 3 while the remembered value is 30.
        int32_t r[4] = {k * 10, k, 0, 0};
        t->notice(t, 0, 0xE0002, r, 16);
    }
    int32_t v = 0;
    t->notice(t, 0, 0xE0009, &v, 4);
    EXPECT_EQ(v, 3);
    t->notice(t, 0, 0xE0008, &v, 4);
    EXPECT_EQ(v, 30);
    // Three records of 16 bytes reach the index as they are.
    EXPECT_EQ(index.data.size(), 48u);
    EXPECT_EQ(std::count(main.notices.begin(), main.notices.end(), 0xE0002u), 3);
    // Records travel on to the main stream, but the count query is answered by the tap and goes no
    // further.
    EXPECT_EQ(std::count(main.notices.begin(), main.notices.end(), 0xE0009u), 0);
    mux_close_bufstream(&t, 0);
}

// A whole program stream written through the index stream: the records read
// back from the two index files name every picture and audio frame.
TEST(WriteWithIndex, IndexFilesOfAMultiplex)
{
    VM_REQUIRE_FFMPEG();
    const std::string video = muxtest::elementary("m2v_d1");
    const std::string audio = muxtest::elementary("mp2_48k");
    ASSERT_FALSE(video.empty() || audio.empty());
    const std::string out = vmtest::tempPath("indexed.mpg");
    const std::string vdx = vmtest::tempPath("indexed.vdx"), adx = vmtest::tempPath("indexed.adx");
    bufstream* file = mux_open_file_writer(out.c_str(), 32768, nullptr);
    bufstream* vfile = mux_open_file_writer(vdx.c_str(), 4096, nullptr);
    bufstream* afile = mux_open_file_writer(adx.c_str(), 4096, nullptr);
    bufstream* w = open_bufstream_write_with_index(file, afile, vfile, nullptr);
    mpeg_m_settings set;
    mpegOutMuxDefaults(&set, 2);
    mpegMuxer* m = mpegOutMuxNew(nullptr, &set);
    ASSERT_EQ(mpegOutMuxInitStream(m, nullptr, w), 0);
    m->encoderFed = false; // file-fed inputs into a caller's output stream
    stream_settings v{};
    v.flags = MUX_KIND_VIDEO;
    ASSERT_EQ(mpegOutMuxAddFile(m, &v, video.c_str(), 0), 0);
    stream_settings a{};
    a.flags = MUX_KIND_AUDIO;
    ASSERT_EQ(mpegOutMuxAddFile(m, &a, audio.c_str(), 0), 0);
    ASSERT_EQ(mpegOutMux(m), 0);
    ASSERT_EQ(mpegOutMuxDone(m, 0), 0);
    mpegOutMuxFree(m);
    // The index stream is closed before the files because its close still writes pending records
    // into them. It leaves the three writers open, so they are closed here, and that must happen
    // before the files are read back.
    mux_close_bufstream(&w, 0);
    for (bufstream** s : {&file, &vfile, &afile}) mux_close_bufstream(s, 0);

    // .vdx: "VINF", header size 254, then 32-byte records in display order.
    const std::vector<uint8_t> vd = vmtest::readFile(vdx);
    ASSERT_GE(vd.size(), 254u);
    EXPECT_EQ(std::string(vd.begin(), vd.begin() + 4), "VINF");
    // The header size is stored with its low byte first.
    EXPECT_EQ(vd[4] | (vd[5] << 8), 254);
    EXPECT_EQ(vd[12], 0xE0);
    // A copy of the MPEG sequence header, recognised by its start code 00 00 01 B3, sits at byte
    // 104 of the file header.
    EXPECT_TRUE(vd[104] == 0 && vd[105] == 0 && vd[106] == 1 && vd[107] == 0xB3);
    ASSERT_EQ((vd.size() - 254) % 32, 0u);
    const long long frames = muxtest::frameCount(out, "video");
    // One record per picture: the count that ffprobe finds in the finished multiplex must equal
    // the number of 32-byte records.
    EXPECT_EQ((long long)(vd.size() - 254) / 32, frames);
    const int64_t size = int64_t(vmtest::readFile(out).size());
    int iCount = 0;
    for (size_t i = 254; i + 32 <= vd.size(); i += 32) {
        int64_t pos;
        int32_t display;
        std::memcpy(&pos, &vd[i], 8);
        std::memcpy(&display, &vd[i + 20], 4);
        EXPECT_EQ(display, int32_t((i - 254) / 32)) << "display order";
        // Each position has to be the start of a 2048-byte pack inside the file. Positions are not
        // compared with one another, since records in display order may point backwards.
        EXPECT_TRUE(pos >= 0 && pos < size && pos % 2048 == 0) << pos;
        // Byte 9 holds the picture type, 1 to 3 for I, P and B.
        EXPECT_TRUE(vd[i + 9] >= 1 && vd[i + 9] <= 3);
        iCount += vd[i + 9] == 1;
    }
    EXPECT_EQ(iCount, 9); // 4 s of 12-picture groups
    // .adx: "AINF", 208, then 20-byte records.
    const std::vector<uint8_t> ad = vmtest::readFile(adx);
    ASSERT_GE(ad.size(), 208u);
    EXPECT_EQ(std::string(ad.begin(), ad.begin() + 4), "AINF");
    EXPECT_EQ((long long)(ad.size() - 208) / 20, muxtest::frameCount(out, "audio"));
}

// A hand-made group: sequence and group headers, three pictures with slices.
std::vector<uint8_t> picture(int tr, int type)
{
    // The temporal reference is 10 bits wide, with eight bits in byte 4 and two at the top of byte
    // 5, followed by three bits of type. For tr 14 and type 2 the bytes are 3 and 0x90.
    std::vector<uint8_t> p = {0, 0, 1, 0, uint8_t(tr >> 2), uint8_t(((tr & 3) << 6) | (type << 3)), 0xFF, 0xF8};
    const uint8_t slice[8] = {0, 0, 1, 1, 0x12, 0x34, 0x56, 0x78};
    p.insert(p.end(), slice, slice + 8);
    return p;
}

std::string base64Of(const std::vector<uint8_t>& in)
{
    static const char abc[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // The counter starts at -6 so that a character comes out as soon as six bits are there. The
    // byte 0x4D leaves 2, gives 77 >> 2 = 19, which is T, and drops to -4.
    int val = 0, bits = -6;
    for (uint8_t c : in) {
        val = (val << 8) + c;
        bits += 8;
        while (bits >= 0) {
            out.push_back(abc[(val >> bits) & 63]);
            bits -= 6;
        }
    }
    // Bits left over are filled up with zeros: after 0x4D the last four bits... give 16, which is
    // Q, and padding makes it TQ==. After a multiple of three bytes the counter is back at -6 and
    // nothing is added.
    if (bits > -6) out.push_back(abc[((val << 8) >> (bits + 8)) & 63]);
    while (out.size() % 4) out.push_back('=');
    return out;
}

TEST(HeaderInfoWriter, DescribesGroups)
{
    Recorder main, text;
    bufstream* h = mux_open_header_info_writer(&main.bs, &text.bs, nullptr);
    ASSERT_NE(h, nullptr);
    int32_t seq[5] = {0, 4, 0, 0, 0}; // 29.97 Hz
    h->notice(h, 0, 0x1B3, seq, 20);
    // A 12-byte sequence header for 720x576 with rate code 4, matching the notice above, then an
    // 8-byte group header.
    const std::vector<uint8_t> headers = {0,    0,    1, 0xB3, 0x2D, 0x02, 0x40, 0x14, 0xFF, 0xFF,
                                          0xE0, 0xA0, 0, 0,    1,    0xB8, 0x00, 0x08, 0x00, 0x40};
    std::vector<std::vector<uint8_t>> pictures;
    int64_t position = 0;
    for (int group = 0; group < 2; ++group)
        for (int k = 0; k < 15; ++k) {
            std::vector<uint8_t> unit = k == 0 ? headers : std::vector<uint8_t>();
            const int tr = k == 0 ? 0 : k;
            std::vector<uint8_t> pic = picture(tr, k == 0 ? 1 : 2);
            // Keeps the 8-byte picture header without the slice, which is what the description is
            // expected to quote.
            if (group == 0) pictures.push_back(std::vector<uint8_t>(pic.begin(), pic.begin() + 8));
            unit.insert(unit.end(), pic.begin(), pic.end());
            uint8_t* area = h->request(h, uint32_t(unit.size()));
            std::memcpy(area, unit.data(), unit.size());
            h->commit(h, uint32_t(unit.size()));
            muxVideoEntry e{};
            e.size = int32_t(unit.size());
            e.flags = int16_t(k == 0 ? 3 : 0);
            // Times count in 27 MHz units, where one picture at 29.97 Hz lasts 900900. The
            // description uses 90 kHz, so 15 pictures make 15 * 900900 / 300 = 45045, and the two
            // groups together 90090.
            e.pts = (group * 15 + k) * 900900LL;
            // The entry is sent after its bytes are committed, so the writer has already seen the
            // unit it describes.
            h->notice(h, 0, 0xF0001, &e, sizeof e);
            position += int64_t(unit.size());
        }
    mux_close_bufstream(&h, 0);
    EXPECT_EQ(main.data.size(), size_t(position)) << "the data passes unchanged";
    const std::string xml(text.data.begin(), text.data.end());
    EXPECT_NE(xml.find("<Duration>45045</Duration>"), std::string::npos) << xml.substr(0, 400);
    EXPECT_NE(xml.find("<UnitType>SEQ</UnitType>"), std::string::npos);
    EXPECT_NE(xml.find("<HeaderData>" + base64Of(headers) + "</HeaderData>"), std::string::npos);
    EXPECT_NE(xml.find("<HeaderData>" + base64Of(pictures[3]) + "</HeaderData>"), std::string::npos);
    char size[64];
    // A group is one unit of 36 bytes and 14 of 16, 260 in all, so the expected size is 520.
    std::snprintf(size, sizeof size, "<StreamSize>%lld</StreamSize>", (long long)position);
    EXPECT_NE(xml.find(size), std::string::npos);
    EXPECT_NE(xml.find("<StreamDuration>90090</StreamDuration>"), std::string::npos);
    // Well-formed by xmllint when it is there.
    const std::string path = vmtest::tempPath("headers.xml");
    vmtest::writeFile(path, xml.data(), xml.size());
    vmtest::CommandResult lint = vmtest::run({"xmllint", "--noout", path}, true);
    if (lint.status == -1 || lint.status == 127) GTEST_SKIP() << "xmllint not installed";
    EXPECT_EQ(lint.status, 0) << lint.output;
}

TEST(HeaderInfoWriter, LongHeadersAndNoUnits)
{
    Recorder main, text;
    bufstream* h = mux_open_header_info_writer(&main.bs, &text.bs, nullptr);
    // 3000 header bytes: longer than any fixed line would hold.
    std::vector<uint8_t> unit(3000, 0x55);
    // The filler 0x55 cannot form a start code, so everything up to the picture at byte 3000
    // counts as header and becomes 4000 base64 characters.
    unit[0] = 0, unit[1] = 0, unit[2] = 1, unit[3] = 0xB3;
    std::vector<uint8_t> pic = picture(0, 1);
    unit.insert(unit.end(), pic.begin(), pic.end());
    std::memcpy(h->request(h, uint32_t(unit.size())), unit.data(), unit.size());
    h->commit(h, uint32_t(unit.size()));
    muxVideoEntry e{};
    e.size = int32_t(unit.size());
    e.flags = 1;
    h->notice(h, 0, 0xF0001, &e, sizeof e);
    mux_close_bufstream(&h, 0);
    const std::string xml(text.data.begin(), text.data.end());
    EXPECT_NE(xml.find(base64Of(std::vector<uint8_t>(unit.begin(), unit.begin() + 3000))), std::string::npos);

    Recorder empty;
    h = mux_open_header_info_writer(&main.bs, &empty.bs, nullptr);
    // Closing without a single unit still has to produce a complete document with zero totals.
    mux_close_bufstream(&h, 0);
    EXPECT_EQ(std::string(empty.data.begin(), empty.data.end()),
              "<Stream>\n <StreamDuration>0</StreamDuration>\n <StreamSize>0</StreamSize>\n</Stream>\n");
}

// A growth of the description that fails ends the description; the data
// still passes through whole.
TEST(HeaderInfoWriter, FailedGrowthEndsOnlyTheDescription)
{
    Recorder main, text;
    bufstream* h = mux_open_header_info_writer(&main.bs, &text.bs, nullptr);
    ASSERT_NE(h, nullptr);
    size_t total = 0, textBefore = 0;
    for (int k = 0; k < 6; ++k) {
        if (k == 3) {
            textBefore = text.data.size();
            // From here on the description cannot grow. Three units were described normally
            // before, which is why some text must already exist.
            mux_header_info_fail_growth(h);
        }
        std::vector<uint8_t> unit = {0, 0, 1, 0xB3, 0x2D, 0x02, 0x40, 0x14, 0xFF, 0xFF, 0xE0, 0xA0};
        std::vector<uint8_t> pic = picture(0, 1);
        unit.insert(unit.end(), pic.begin(), pic.end());
        unit.resize(unit.size() + 500, uint8_t(k));
        std::memcpy(h->request(h, uint32_t(unit.size())), unit.data(), unit.size());
        h->commit(h, uint32_t(unit.size()));
        muxVideoEntry e{};
        e.size = int32_t(unit.size());
        e.flags = 1;
        e.pts = k * 900900LL;
        // The failure must not show in the return value, or a caller would stop a multiplex whose
        // data is intact.
        EXPECT_EQ(h->notice(h, 0, 0xF0001, &e, sizeof e), 0);
        total += unit.size();
    }
    mux_close_bufstream(&h, 0);
    EXPECT_EQ(main.data.size(), total);
    EXPECT_GT(textBefore, 0u);
    EXPECT_LE(text.data.size(), textBefore + 512); // at most the line being written when it failed
    const std::string xml(text.data.begin(), text.data.end());
    // The total size belongs to the closing part of the document, so its absence shows that
    // nothing was appended at close.
    EXPECT_EQ(xml.find("<StreamSize>"), std::string::npos) << "the description ended";
}

} // namespace
