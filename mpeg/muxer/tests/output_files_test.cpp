// Output files: the file writer's numbered segment names and notices, the
// segment list (.mzl), and program streams split by size into files that each
// decode on their own.
#include "ffjudge.h"
#include "mux_fixtures.h"
#include "muxer.h"
#include "muxer_internal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Drives the file writer by hand through its copy, flush and notice calls, then puts the segment
// list writer on top of it, then runs the whole multiplexer into that pair. splitRun builds such a
// run and gathers the files it left, and the Splitting tests judge each file alone and add the
// frame counts up against the source. Sizes, contents and the list are read back from disk only
// after the writers are closed. The list writer sits on the file writer, so it is closed first.
std::string readText(const std::string& path)
{
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Any nonzero result becomes an empty string, so a refused query fails the comparison with the
// expected name. The area of 2048 bytes holds the longest name the writer accepts, 2047 characters
// and the terminator.
std::string currentName(bufstream* w)
{
    char name[2048];
    return w->notice(w, 0, 0xF00002, name, sizeof name) == 0 ? std::string(name) : std::string();
}

TEST(FileWriter, NumberedSegmentsAndNotices)
{
    const std::string dir = vmtest::tempPath("fw.d");
    std::filesystem::create_directories(dir);
    const std::string first = dir + "/movie.mpg";
    // With a 64-byte buffer the 10-byte copy fits and the 100-byte copy does not, so both ways of
    // writing are used. The count must cover both: 10 + 100 = 110.
    bufstream* w = mux_open_file_writer(first.c_str(), 64, nullptr);
    ASSERT_NE(w, nullptr);
    uint8_t data[100] = {1, 2, 3};
    EXPECT_EQ(w->copy(w, data, 10), 10u);
    EXPECT_EQ(w->copy(w, data, 100), 100u); // past the buffer: straight to the file
    uint64_t count = 0;
    EXPECT_EQ(w->notice(w, 0, 0xF0010, &count, 8), 0);
    EXPECT_EQ(count, 110u);
    // Ends the current file and opens the next one. The number goes in front of the extension, and
    // the byte count starts again for the new file.
    EXPECT_EQ(w->notice(w, 0, 0xF0040, nullptr, 0), 0);
    EXPECT_EQ(w->notice(w, 0, 0xF0010, &count, 8), 0);
    EXPECT_EQ(count, 0u); // per file
    EXPECT_EQ(currentName(w), dir + "/movie001.mpg");
    // Starts at -1 so that a call which stores nothing cannot pass. After one split the answer is
    // 1, though two files exist by then.
    int32_t segments = -1;
    EXPECT_EQ(w->notice(w, 0, 0xF00001, &segments, 4), 0);
    EXPECT_EQ(segments, 1);
    // An area without room for the terminator.
    std::string name = currentName(w);
    // Exactly as long as the name, so one byte short of what the name and its terminator need.
    std::vector<char> area(name.size());
    EXPECT_EQ(w->notice(w, 0, 0xF00002, area.data(), uint32_t(area.size())), -1);
    EXPECT_EQ(w->copy(w, data, 5), 5u);
    // A flush splits too, just like notice 0xF0040: the five bytes stay in movie001.mpg and
    // movie002.mpg is opened.
    EXPECT_EQ(w->flush(w), 0);
    EXPECT_EQ(currentName(w), dir + "/movie002.mpg");
    mux_close_bufstream(&w, 0);
    EXPECT_EQ(std::filesystem::file_size(first), 110u);
    EXPECT_EQ(std::filesystem::file_size(dir + "/movie001.mpg"), 5u);
    // The last split opened a file that received nothing; it still exists, with size 0.
    EXPECT_EQ(std::filesystem::file_size(dir + "/movie002.mpg"), 0u);

    // The last dot of the whole name is used, even in a folder part.
    const std::string dotted = dir + "/out.d";
    std::filesystem::create_directories(dotted);
    const std::string plain = dotted + "/movie";
    w = mux_open_file_writer(plain.c_str(), 64, nullptr);
    ASSERT_NE(w, nullptr);
    w->flush(w); // "out" + "001" + ".d/movie": that folder does not exist
    // The name moves on to the numbered one although that file could not be opened, and from then
    // on copy takes no bytes. Closing the writer must still work in this state.
    EXPECT_EQ(currentName(w), dir + "/out001.d/movie");
    EXPECT_EQ(w->copy(w, data, 5), 0u) << "no file after a failed split";
    mux_close_bufstream(&w, 0);
}

TEST(FileWriter, LongNamesAreRefused)
{
    // Folders of 200 characters reach the length (a single name may have at most 255).
    std::string dir = vmtest::tempPath("long.d");
    while (dir.size() < 1800) dir += "/" + std::string(200, 'd');
    // Each pass adds 201 characters, so the folder path ends between 1800 and 2000 long. That
    // leaves 47 to 247 characters for the last name below, within the limit of 255.
    std::filesystem::create_directories(dir);
    const std::string longName = dir + "/" + std::string(2048 - dir.size() - 1, 'a');
    ASSERT_EQ(longName.size(), 2048u);
    EXPECT_EQ(mux_open_file_writer(longName.c_str(), 64, nullptr), nullptr);
    // A name that fits but whose numbered form would not.
    const std::string edge = dir + "/" + std::string(2047 - dir.size() - 1 - 4, 'b') + ".mpg";
    ASSERT_EQ(edge.size(), 2047u);
    bufstream* w = mux_open_file_writer(edge.c_str(), 64, nullptr);
    ASSERT_NE(w, nullptr);
    // The three digits would make 2047 + 3 = 2050 characters. Only the split fails; the first file
    // was opened under its own name and stays.
    EXPECT_EQ(w->flush(w), -1);
    mux_close_bufstream(&w, 0);
    EXPECT_TRUE(std::filesystem::exists(edge));

    mpeg_m_settings set;
    mpegOutMuxDefaults(&set, 2);
    mpegMuxer* m = mpegOutMuxNew(nullptr, &set);
    // The same name refused through the multiplexer, which reports it as error 16. The multiplexer
    // is still freed by the caller after a failed init.
    EXPECT_EQ(mpegOutMuxInitFile(m, nullptr, longName.c_str()), 16);
    mpegOutMuxFree(m);
}

// A link planted under an output name (the first file, a numbered split, the segment list) is
// refused, never written through.
TEST(FileWriter, PlantedLinksAreRefused)
{
    const std::string dir = vmtest::tempPath("fwlink.d");
    std::filesystem::create_directories(dir);
    const std::string victim = dir + "/victim";
    std::ofstream(victim) << "keep";
    for (const char* linked : {"/movie.mpg", "/movie001.mpg"}) {
        SCOPED_TRACE(linked);
        // Both names are cleared in each round, since create_symlink fails on a name that exists.
        // Removing a link takes away the link itself and leaves the victim alone.
        std::filesystem::remove(dir + "/movie.mpg");
        std::filesystem::remove(dir + "/movie001.mpg");
        std::filesystem::create_symlink(victim, dir + linked);
        bufstream* w = mux_open_file_writer((dir + "/movie.mpg").c_str(), 64, nullptr);
        // Noted before the close, which gets the address of w, so the check below does not depend
        // on what w holds afterwards.
        const bool opened = w != nullptr;
        if (w) {
            uint8_t data[100] = {1, 2, 3};
            w->copy(w, data, 100);
            w->flush(w); // the split opens movie001.mpg
            w->copy(w, data, 100);
            mux_close_bufstream(&w, 0);
        }
        // A link under the first name must stop the open itself. With the link under movie001.mpg
        // the open succeeds and the refusal comes at the split, so there only the victim's text
        // shows it.
        EXPECT_EQ(std::string(linked) == "/movie.mpg", !opened);
        EXPECT_EQ(readText(victim), "keep");
    }
    mpeg_m_settings set;
    mpegOutMuxDefaults(&set, 2);
    mpegMuxer* m = mpegOutMuxNew(nullptr, &set);
    std::filesystem::remove(dir + "/movie.mpg");
    std::filesystem::create_symlink(victim, dir + "/movie.mpg");
    EXPECT_NE(mpegOutMuxInitFile(m, nullptr, (dir + "/movie.mpg").c_str()), 0);
    mpegOutMuxFree(m);
    EXPECT_EQ(readText(victim), "keep");
}

TEST(SegmentList, OneLinePerFile)
{
    const std::string dir = vmtest::tempPath("sl.d");
    std::filesystem::create_directories(dir);
    const std::string name = dir + "/movie.mpg";
    bufstream* w = mux_open_file_writer(name.c_str(), 64, nullptr);
    bufstream* l = mux_open_segment_list_writer(w, nullptr);
    ASSERT_NE(l, nullptr);
    uint8_t data[300] = {};
    l->copy(l, data, 300);
    l->notice(l, 0, 0xF0040, nullptr, 0);
    l->copy(l, data, 20);
    mux_close_bufstream(&l, 0);
    mux_close_bufstream(&w, 0);
    // The list takes the first file's name with .mzl as extension. After the DZMP line each file
    // has its full path and the bytes copied while it was current: 300 before the split, 20 after
    // it.
    EXPECT_EQ(readText(dir + "/movie.mzl"), "DZMP\n" + name + "; 300\n" + dir + "/movie001.mpg; 20\n");
}

struct Split {
    std::vector<std::string> files;
    std::string list;
};

// Uses EXPECT throughout because the fatal ASSERT macros of gtest only work in functions that
// return void. A failed step is therefore recorded and the run goes on to its cleanup.
Split splitRun(const std::string& tag, int format, int maxMiB, const std::string& video, const std::string& audio,
               int resetClocks = 0)
{
    Split result;
    const std::string dir = vmtest::tempPath(tag);
    std::filesystem::create_directories(dir);
    const std::string name = dir + "/split.mpg";
    mpeg_m_settings set;
    mpegOutMuxDefaults(&set, format);
    set.max_file_size = maxMiB;
    // The rate counts units of 50 bytes a second: 16000 * 50 = 800,000.
    set.user_mux_rate = 16000; // 800,000 bytes/s: a file is cut near 250 KB
    set.reset_clocks = resetClocks;
    mpegMuxer* m = mpegOutMuxNew(nullptr, &set);
    bufstream* w = mux_open_file_writer(name.c_str(), 32768, nullptr);
    bufstream* l = mux_open_segment_list_writer(w, nullptr);
    EXPECT_EQ(mpegOutMuxInitStream(m, nullptr, l), 0);
    m->encoderFed = false; // file-fed inputs into a caller's output stream
    stream_settings v{};
    v.flags = MUX_KIND_VIDEO;
    EXPECT_EQ(mpegOutMuxAddFile(m, &v, video.c_str(), 0), 0);
    stream_settings a{};
    a.flags = MUX_KIND_AUDIO;
    EXPECT_EQ(mpegOutMuxAddFile(m, &a, audio.c_str(), 0), 0);
    EXPECT_EQ(mpegOutMux(m), 0);
    EXPECT_EQ(mpegOutMuxDone(m, 0), 0);
    // Taken down from the top: the multiplexer writes to l and l passes the data to w, so each
    // goes before the one it uses.
    mpegOutMuxFree(m);
    mux_close_bufstream(&l, 0);
    mux_close_bufstream(&w, 0);
    result.files.push_back(name);
    // Numbers are tried from split001.mpg upwards and the first missing one ends the search, so
    // the files come back in playing order.
    for (int i = 1;; ++i) {
        char n[32];
        std::snprintf(n, sizeof n, "/split%03d.mpg", i);
        if (!std::filesystem::exists(dir + n)) break;
        result.files.push_back(dir + n);
    }
    result.list = readText(dir + "/split.mzl");
    return result;
}

TEST(Splitting, SegmentsDecodeAndAddUp)
{
    VM_REQUIRE_FFMPEG();
    // Closed groups are needed here: pictures of an open group may refer to the group before,
    // which a cut leaves in another file.
    const std::string video = muxtest::elementary("m2v_cgop");
    const std::string audio = muxtest::elementary("mp2_48k");
    ASSERT_FALSE(video.empty() || audio.empty());
    const Split s = splitRun("split2", 2, 1, video, audio);
    // With a single file nothing was split and the sums below would prove little.
    ASSERT_GE(s.files.size(), 2u) << std::filesystem::file_size(s.files[0]) << " bytes, "
                                  << muxtest::frameCount(s.files[0], "video") << " frames\n"
                                  << s.list;
    long long frames = 0, audioFrames = 0;
    std::string list = "DZMP\n";
    for (const std::string& f : s.files) {
        const std::vector<uint8_t> d = vmtest::readFile(f);
        ASSERT_GE(d.size(), 4u);
        EXPECT_TRUE(d[0] == 0 && d[1] == 0 && d[2] == 1 && d[3] == 0xBA) << f << " starts with a pack";
        pscheck::Options opt;
        opt.sectorSize = 2048;
        pscheck::Report r = pscheck::check(d, opt);
        EXPECT_TRUE(r.errors.empty()) << f << "\n" << r.summary();
        EXPECT_EQ(muxtest::decodeErrors(f), "") << f;
        frames += muxtest::frameCount(f, "video");
        audioFrames += muxtest::frameCount(f, "audio");
        // The expected list is rebuilt from the sizes on disk, so the comparison covers names,
        // order and byte counts at once.
        list += f + "; " + std::to_string(d.size()) + "\n";
    }
    // Equal sums mean that no frame was lost or written twice at a cut.
    EXPECT_EQ(frames, muxtest::frameCount(video, "video"));
    EXPECT_EQ(audioFrames, muxtest::frameCount(audio, "audio"));
    EXPECT_EQ(s.list, list);
}

// System clock reference of the MPEG-2 pack header at p, 27 MHz.
int64_t scrAt(const uint8_t* p)
{
    // The 33-bit base lies in three pieces of 3, 15 and 15 bits with marker bits between them; the
    // masks drop the markers. Needs ten readable bytes.
    const uint64_t base = (uint64_t(p[4] & 0x38) << 27) | (uint64_t(p[4] & 3) << 28) | (uint64_t(p[5]) << 20) |
                          (uint64_t(p[6] & 0xF8) << 12) | (uint64_t(p[6] & 3) << 13) | (uint64_t(p[7]) << 5) |
                          (p[8] >> 3);
    // The extension has 9 bits, two from p[8] and seven from p[9]. A base unit is 300 ticks, so
    // base 90000 with extension 0 gives 27,000,000, one second.
    return int64_t(base * 300 + uint64_t(((p[8] & 3) << 7) | (p[9] >> 1)));
}

// With "reset clocks" every file starts at the pack delay again and its video
// at the first file's first decoding time; without it the clock runs on.
TEST(Splitting, ResetClocksStartsEveryFileAgain)
{
    VM_REQUIRE_FFMPEG();
    const std::string video = muxtest::elementary("m2v_cgop");
    const std::string audio = muxtest::elementary("mp2_48k");
    ASSERT_FALSE(video.empty() || audio.empty());
    for (int reset : {0, 1}) {
        const Split s = splitRun("split_reset" + std::to_string(reset), 2, 1, video, audio, reset);
        ASSERT_GE(s.files.size(), 2u);
        int64_t firstScr = -1, firstDts = -1, lastScr = -1;
        long long frames = 0;
        for (size_t k = 0; k < s.files.size(); ++k) {
            const std::string& f = s.files[k];
            const std::vector<uint8_t> d = vmtest::readFile(f);
            pscheck::Options opt;
            opt.sectorSize = 2048;
            pscheck::Report r = pscheck::check(d, opt);
            EXPECT_TRUE(r.errors.empty()) << f << "\n" << r.summary();
            EXPECT_EQ(muxtest::decodeErrors(f), "") << f;
            frames += muxtest::frameCount(f, "video");
            // At least one whole sector must be there, or the size / 2048 - 1 below would wrap
            // around.
            ASSERT_GE(d.size(), 2048u);
            const int64_t scr = scrAt(d.data());
            const auto& units = r.streams[0xE0].units;
            ASSERT_FALSE(units.empty()) << f;
            // A negative dts means the unit carries none; in MPEG streams it is left out when it
            // equals the PTS, so the PTS stands in.
            const int64_t dts = units[0].dts >= 0 ? units[0].dts : units[0].pts;
            if (k == 0) {
                firstScr = scr;
                firstDts = dts;
            } else if (reset) {
                EXPECT_EQ(scr, firstScr) << f;
                EXPECT_NEAR(double(dts), double(firstDts), 1.0) << f;
            } else {
                EXPECT_GT(scr, lastScr) << f; // the clock runs on
                EXPECT_GT(dts, firstDts) << f;
            }
            // The division rounds down, so a trailing end code is skipped: 409,604 bytes give 200
            // sectors and the last pack starts at 199 * 2048. The next file's first clock value is
            // held against this one.
            lastScr = scrAt(d.data() + (d.size() / 2048 - 1) * 2048); // (an end code may follow)
        }
        EXPECT_EQ(frames, muxtest::frameCount(video, "video")) << reset;
    }
}

} // namespace
