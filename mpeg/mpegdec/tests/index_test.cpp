// Index files: saved after a scan, opened again in place of it, every field checked.
#include "mpegdec.h"

#include "ffjudge.h"

#include <cstring>
#include <functional>
#include <set>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// A clip of 40 pictures without audio, encoded by whichever test needs it first and then reused
// from the temporary directory.
std::string clip()
{
    std::string path = vmtest::tempPath("index.mpg");
    if (access(path.c_str(), R_OK) == 0) return path;
    auto res = vmtest::run({"timeout",
                            "60",
                            "ffmpeg",
                            "-nostdin",
                            "-v",
                            "error",
                            "-y",
                            "-f",
                            "lavfi",
                            "-i",
                            "testsrc=size=176x144:rate=25:duration=1.6",
                            "-c:v",
                            "mpeg2video",
                            "-g",
                            "12",
                            "-bf",
                            "2",
                            "-b:v",
                            "600k",
                            "-f",
                            "vob",
                            path},
                           true);
    return res.status == 0 ? path : "";
}

// Copies row by row and leaves out whatever lies between width and stride, so that equal pictures
// compare equal whatever their padding.
std::vector<uint8_t> luma(const mpegDecInfo& i)
{
    std::vector<uint8_t> out;
    for (int y = 0; y < i.height; ++y)
        out.insert(out.end(), i.plane_y + y * i.stride_y, i.plane_y + y * i.stride_y + i.width);
    return out;
}

// Prepares a record for opening with I420 output, whose luma plane luma() reads. The record keeps
// a pointer into path, so the string must outlive it.
void init(mpegDecInfo& info, const std::string& path)
{
    mpegDecInfoInit(&info);
    info.file_name = path.c_str();
    std::memcpy(&info.fourcc, "I420", 4);
}

TEST(MpegDecIndex, SavedAndReloadedGiveTheSameFrames)
{
    VM_REQUIRE_FFMPEG();
    std::string path = clip();
    ASSERT_FALSE(path.empty());
    std::string vdx = vmtest::tempPath("index.vdx");
    mpegDecInfo scan;
    init(scan, path);
    scan.fast_index = 0;
    ASSERT_EQ(mpegDecOpenMPEG(&scan), 0) << mpegDecGetLastErrString();
    EXPECT_EQ(mpegDecSaveIdx(&scan, "", vdx.c_str()), 0) << mpegDecGetLastErrString();
    // The refused save is given the name of the video index just written. The size check below
    // would also show if it had touched that file.
    EXPECT_EQ(mpegDecSaveIdx(&scan, vdx.c_str(), nullptr), 1); // no audio in this clip
    EXPECT_STREQ(mpegDecGetLastErrString(), "No audio indexes are present");
    EXPECT_EQ(mpegDecSaveIdx(&scan, nullptr, nullptr), 1);
    auto records = vmtest::readFile(vdx);
    // A header of 254 bytes and 32 bytes for each picture: 40 pictures make 1534 bytes.
    EXPECT_EQ(records.size(), 254u + 32u * static_cast<unsigned>(scan.frame_count));
    // Presentation times: a packet's timestamp goes to the first picture starting in it only.
    std::set<int64_t> times;
    int timed = 0;
    for (size_t at = 254; at + 32 <= records.size(); at += 32) {
        int64_t t = 0;
        // The time is the 64-bit little-endian number at offset 24 of a record, put together from
        // its highest byte down.
        for (int i = 7; i >= 0; --i) t = (t << 8) | records[at + 24 + static_cast<size_t>(i)];
        // -1 marks a picture without a timestamp of its own. Many pictures may share it, so it
        // must not reach the set.
        if (t == -1) continue;
        ++timed;
        EXPECT_TRUE(times.insert(t).second) << "frame " << (at - 254) / 32;
    }
    // Without a single timed picture the check for duplicates would pass without testing anything.
    EXPECT_GT(timed, 0);

    mpegDecInfo idx;
    init(idx, path);
    ASSERT_EQ(mpegDecOpenMPEGIdx(&idx, nullptr, vdx.c_str(), 1), 0) << mpegDecGetLastErrString();
    EXPECT_EQ(idx.frame_count, scan.frame_count);
    EXPECT_EQ(idx.width, scan.width);
    EXPECT_EQ(idx.height, scan.height);
    EXPECT_EQ(idx.frame_rate, scan.frame_rate);
    EXPECT_EQ(idx.mpeg2, 1);
    EXPECT_EQ(idx.stream_type, 2);
    EXPECT_EQ(idx.gop_n, scan.gop_n);
    EXPECT_EQ(idx.gop_m, scan.gop_m);
    EXPECT_EQ(idx.film_rate, scan.film_rate);
    // Out of order on purpose, so that a seek cannot lean on the one before. 11, 12 and 13 lie
    // around the start of the second group of 12 pictures, and 25 lies in the third.
    for (int n : {scan.frame_count - 1, 0, 13, 1, 25, 12, 11, 2}) {
        SCOPED_TRACE(n);
        ASSERT_EQ(mpegDecSeekFrame(&scan, n), 0);
        ASSERT_EQ(mpegDecSeekFrame(&idx, n), 0);
        EXPECT_EQ(luma(scan), luma(idx));
    }
    mpegDecCloseMPEG(&idx);
    {
        // An index saved from a source with 3:2 pulldown: the film rate and phase come back.
        auto pulled = records;
        // The clip itself has no pulldown, so the mark is set by hand in a copy of the saved
        // header.
        pulled[20] = 2;
        const std::string name = vmtest::tempPath("pulldown.vdx");
        ASSERT_TRUE(vmtest::writeFile(name, pulled.data(), pulled.size()));
        mpegDecInfo film;
        init(film, path);
        ASSERT_EQ(mpegDecOpenMPEGIdx(&film, nullptr, name.c_str(), 1), 0) << mpegDecGetLastErrString();
        EXPECT_EQ(film.pulldown, 1);
        EXPECT_EQ(film.film_rate, 24.0); // 25 frames a second coded
        mpegDecCloseMPEG(&film);
    }
    mpegDecCloseMPEG(&scan);
}

// The audio index file beside the video one: saved, reloaded, the same samples.
TEST(MpegDecIndex, AudioIndexSavedAndReloaded)
{
    VM_REQUIRE_FFMPEG();
    // Unlike clip(), this file is encoded anew on each run and overwrites an older one.
    std::string path = vmtest::tempPath("index-audio.mpg");
    ASSERT_EQ(vmtest::run({"timeout",
                           "60",
                           "ffmpeg",
                           "-nostdin",
                           "-v",
                           "error",
                           "-y",
                           "-f",
                           "lavfi",
                           "-i",
                           "testsrc=size=176x144:rate=25:duration=1.2",
                           "-f",
                           "lavfi",
                           "-i",
                           "sine=sample_rate=48000:duration=1.2",
                           "-c:v",
                           "mpeg2video",
                           "-g",
                           "12",
                           "-bf",
                           "2",
                           "-c:a",
                           "mp2",
                           "-b:a",
                           "192k",
                           "-f",
                           "vob",
                           path},
                          true)
                  .status,
              0);
    std::string adx = vmtest::tempPath("index.adx"), vdx = vmtest::tempPath("index-audio.vdx");
    mpegDecInfo scan;
    init(scan, path);
    scan.fast_index = 0;
    ASSERT_EQ(mpegDecOpenMPEG(&scan), 0) << mpegDecGetLastErrString();
    ASSERT_EQ(scan.audio_present, 1);
    // A stop asked through the progress callback ends each save.
    scan.progress = [](const char*, int* stop) { *stop = 1; };
    // Audio and video are saved separately here, so that each of them is shown to obey the stop.
    EXPECT_EQ(mpegDecSaveIdx(&scan, adx.c_str(), nullptr), 1);
    EXPECT_EQ(mpegDecSaveIdx(&scan, nullptr, vdx.c_str()), 1);
    // The callback stays in place between calls, so it has to be replaced by one that asks for
    // nothing before the save that must succeed.
    scan.progress = [](const char*, int*) {};
    ASSERT_EQ(mpegDecSaveIdx(&scan, adx.c_str(), vdx.c_str()), 0) << mpegDecGetLastErrString();
    auto file = vmtest::readFile(adx);
    // A Layer II frame holds 1152 samples and takes one record of 20 bytes: 57600 samples would be
    // 50 frames and a file of 1208 bytes.
    const uint64_t frames = scan.sample_count / 1152;
    ASSERT_EQ(file.size(), 208u + 20u * frames);
    auto get32 = [&](size_t at) {
        return static_cast<uint32_t>(file[at] | file[at + 1] << 8 | file[at + 2] << 16 | file[at + 3] << 24);
    };
    EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "AINF");
    EXPECT_EQ(get32(4), 208u);
    EXPECT_EQ(get32(8), 2u);      // program stream
    EXPECT_EQ(get32(12), 0x1C0u); // the audio stream
    EXPECT_EQ(get32(24), 2u);     // Layer II
    EXPECT_EQ(get32(108), 4u);    // the kept header
    // The kept header is that of an audio frame, which begins with the sync byte 0xFF.
    EXPECT_EQ(file[112], 0xFF);
    EXPECT_EQ(get32(208 + 8), 1u); // the first frame is the first of its packet

    // Reads up to 700 samples from a position and cuts the result to what was delivered. A failed
    // seek gives an empty vector, which is why the expected side is checked for emptiness before
    // the comparison.
    auto samples = [](mpegDecInfo& i, uint64_t at) {
        std::vector<int16_t> out(2 * 700);
        int got = mpegDecSeekSample64(&i, out.data(), at, 700);
        out.resize(got > 0 ? static_cast<size_t>(got) * 2 : 0);
        return out;
    };
    {
        mpegDecInfo idx;
        init(idx, path);
        ASSERT_EQ(mpegDecOpenMPEGIdx(&idx, adx.c_str(), vdx.c_str(), 1), 0) << mpegDecGetLastErrString();
        EXPECT_EQ(idx.sample_count, scan.sample_count);
        EXPECT_EQ(idx.sample_rate, 48000);
        EXPECT_EQ(idx.audio_bit_rate, 192);
        EXPECT_EQ(idx.frame_count, scan.frame_count);
        // 1152 * 7 + 3 lies three samples into the eighth frame, so a seek has to decode a frame
        // and skip part of it. The last position ends exactly with the final sample.
        for (uint64_t at : {uint64_t{30000}, uint64_t{0}, uint64_t{1152 * 7 + 3}, scan.sample_count - 700}) {
            SCOPED_TRACE(at);
            auto want = samples(scan, at), got = samples(idx, at);
            ASSERT_FALSE(want.empty());
            EXPECT_EQ(got, want);
        }
        mpegDecCloseMPEG(&idx);
    }
    {
        // The audio index alone opens the audio.
        mpegDecInfo idx;
        init(idx, path);
        ASSERT_EQ(mpegDecOpenMPEGIdx(&idx, adx.c_str(), nullptr, 1), 0) << mpegDecGetLastErrString();
        // The file does contain pictures, but without a video index the reader does not offer
        // them.
        EXPECT_EQ(idx.video_present, 0);
        EXPECT_EQ(idx.audio_present, 1);
        EXPECT_EQ(samples(idx, 20000), samples(scan, 20000));
        mpegDecCloseMPEG(&idx);
    }
    auto put32 = [](std::vector<uint8_t>& d, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) d[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
    };
    struct Row {
        const char* name;
        size_t at;
        uint32_t value;
        const char* error; // null: refused without a message
    };
    // Each row changes one 32-bit number in a copy of the good file, so a refusal can only come
    // from that number. The last row alters record 1, in the upper half of the 64-bit position it
    // begins with.
    const Row rows[] = {
        {"AC3 type", 24, 5, nullptr},
        {"Layer III type", 24, 3, nullptr},
        {"stream type differs from the video index", 8, 3,
         "Program stream mismatch between audio and video index files"},
        {"header length", 108, 5, "Invalid audio index header information"},
        {"record past the file", 208 + 20 + 4, 0x7F000000, "Invalid audio index entry 1"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto bad = file;
        put32(bad, row.at, row.value);
        std::string name = vmtest::tempPath("bad-audio.adx");
        ASSERT_TRUE(vmtest::writeFile(name, bad.data(), bad.size()));
        mpegDecInfo info;
        init(info, path);
        mpegDecGetLastErrString();
        EXPECT_EQ(mpegDecOpenMPEGIdx(&info, name.c_str(), vdx.c_str(), 1), 1);
        // For the rows without a message only the refusal itself is checked.
        if (row.error) {
            EXPECT_STREQ(mpegDecGetLastErrString(), row.error);
        }
    }
    mpegDecCloseMPEG(&scan);
}

// A program stream split at a pack boundary and joined again by a list file.
TEST(MpegDecIndex, SplitAtPackJoinedByList)
{
    VM_REQUIRE_FFMPEG();
    std::string path = clip();
    ASSERT_FALSE(path.empty());
    auto data = vmtest::readFile(path);
    // Starting in the middle puts the cut inside the stream, so that both parts hold pictures.
    size_t cut = data.size() / 2;
    // Moves on to the next pack start code, 00 00 01 BA, so that the second part begins with a
    // pack like a stream of its own.
    while (cut + 4 < data.size() &&
           !(data[cut] == 0 && data[cut + 1] == 0 && data[cut + 2] == 1 && data[cut + 3] == 0xBA))
        ++cut;
    // The search can also stop because the data ran out, and the cut would then not be at a pack.
    ASSERT_LT(cut + 4, data.size());
    std::string a = vmtest::tempPath("part1.mpg"), b = vmtest::tempPath("part2.mpg");
    ASSERT_TRUE(vmtest::writeFile(a, data.data(), cut));
    ASSERT_TRUE(vmtest::writeFile(b, data.data() + cut, data.size() - cut));
    std::string list = vmtest::tempPath("parts.mzl");
    // After the DZMP line comes one line per part with its name and size in bytes. The names have
    // no directory; the parts lie beside the list file.
    std::string text =
        "DZMP\npart1.mpg; " + std::to_string(cut) + "\npart2.mpg; " + std::to_string(data.size() - cut) + "\n";
    ASSERT_TRUE(vmtest::writeFile(list, text.data(), text.size()));
    mpegDecInfo whole, joined;
    init(whole, path);
    init(joined, list);
    ASSERT_EQ(mpegDecOpenMPEG(&whole), 0);
    ASSERT_EQ(mpegDecOpenMPEG(&joined), 0) << mpegDecGetLastErrString();
    EXPECT_EQ(joined.frame_count, whole.frame_count);
    // The two frames around the middle are close to the cut, where the data wanted may begin in
    // one part and end in the other.
    for (int n : {whole.frame_count - 1, whole.frame_count / 2, 0, whole.frame_count / 2 + 1}) {
        SCOPED_TRACE(n);
        ASSERT_EQ(mpegDecSeekFrame(&whole, n), 0);
        ASSERT_EQ(mpegDecSeekFrame(&joined, n), 0);
        EXPECT_EQ(luma(whole), luma(joined));
    }
    mpegDecCloseMPEG(&whole);
    mpegDecCloseMPEG(&joined);
}

TEST(MpegDecIndex, DamagedFilesAreRefused)
{
    VM_REQUIRE_FFMPEG();
    std::string path = clip();
    ASSERT_FALSE(path.empty());
    std::string vdx = vmtest::tempPath("good.vdx");
    {
        mpegDecInfo scan;
        init(scan, path);
        ASSERT_EQ(mpegDecOpenMPEG(&scan), 0);
        ASSERT_EQ(mpegDecSaveIdx(&scan, nullptr, vdx.c_str()), 0);
        mpegDecCloseMPEG(&scan);
    }
    auto good = vmtest::readFile(vdx);
    ASSERT_GT(good.size(), 254u + 64u);
    auto put32 = [](std::vector<uint8_t>& d, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) d[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
    };
    struct Row {
        const char* name;
        // Changes a fresh copy of the good file in place, so the rows do not affect each other.
        std::function<void(std::vector<uint8_t>&)> damage;
        const char* error;
    };
    // The record fields touched here are the 64-bit position at offset 0, the picture type at 9,
    // the link to another picture at 12 and the coding number at 16.
    std::vector<Row> rows = {
        {"magic", [](auto& d) { d[0] = 'X'; }, "Invalid video index header information"},
        {"sequence start", [](auto& d) { d[104 + 3] = 0xB5; }, "Invalid video index sequence header"},
        {"header length", [&](auto& d) { put32(d, 100, 400); }, "Invalid video index header information"},
        {"link out of range", [&](auto& d) { put32(d, 254 + 32 + 12, 100000); }, "Invalid video index entry 1"},
        {"links loop",
         [&](auto& d) {
             // Frame 1 names frame 2 and frame 2 names frame 1, neither an I frame.
             put32(d, 254 + 32 + 12, 2);
             put32(d, 254 + 64 + 12, 1);
             d[254 + 32 + 9] = 2;
             d[254 + 64 + 9] = 2;
         },
         "Invalid video index entry"},
        {"coding number twice", [&](auto& d) { put32(d, 254 + 32 + 16, d[254 + 16]); }, "Invalid video index entry 1"},
        {"position past the file", [&](auto& d) { d[254 + 7] = 0x7F; }, "Invalid video index entry 0"},
        {"short", [](auto& d) { d.resize(100); }, "Invalid index files"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto bad = good;
        row.damage(bad);
        std::string name = vmtest::tempPath("bad.vdx");
        ASSERT_TRUE(vmtest::writeFile(name, bad.data(), bad.size()));
        mpegDecInfo info;
        init(info, path);
        EXPECT_EQ(mpegDecOpenMPEGIdx(&info, nullptr, name.c_str(), 1), 1);
        // Searched for as a part of the message, because the loop row does not say which entry
        // will be named.
        EXPECT_NE(std::string(mpegDecGetLastErrString()).find(row.error), std::string::npos)
            << mpegDecGetLastErrString();
        // A refused open leaves nothing attached to the record, which is why this loop has no
        // close.
        EXPECT_EQ(info.priv, nullptr);
    }

    // An audio index header whose kept header length is none of 4, 7, 20 and 84.
    std::vector<uint8_t> adx(208, 0);
    // Name and header size are right, so the check gets as far as the kept header length.
    std::memcpy(adx.data(), "AINF", 4);
    put32(adx, 4, 208);
    put32(adx, 108, 5000);
    std::string aname = vmtest::tempPath("bad.adx");
    ASSERT_TRUE(vmtest::writeFile(aname, adx.data(), adx.size()));
    mpegDecInfo info;
    init(info, path);
    EXPECT_EQ(mpegDecOpenMPEGIdx(&info, aname.c_str(), nullptr, 1), 1);
}

} // namespace
