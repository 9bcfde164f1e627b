// Already-coded pictures through the exported life cycle: ffmpeg-made MPEG-2
// with open and closed GOPs, copied through or coded again, judged by ffmpeg.
#include "common/mpegthread.h"
#include "rawpic_support.h"
#include "run_support.h"

#include <memory>
#include <thread>

using namespace runtest;
using rawtest::Source;

namespace {

// Source streams from ffmpeg are split into coded pictures and handed to the encoder in display
// order, each with a descriptor that receives its reconstruction. The saved output is then
// compared with the source in two ways: slice bytes in stream order, and decoded pixels in display
// order. Whether pictures are copied or coded again depends on the bit rate given to
// codedSettings. The last test takes another path: it encodes raw frames and hashes what the
// project's own decoder makes of them.
const Source kOpen = {"open GOP", "mpeg2video", {"-b:v", "2000k", "-g", "12", "-bf", "2"}};
const Source kClosed = {"closed GOP",
                        "mpeg2video",
                        {"-b:v", "2000k", "-g", "9", "-bf", "2", "-flags", "+cgop", "-sc_threshold", "1000000000"}};

// n has to match the source's -g value; the P distance of 3 matches its -bf 2, two B pictures
// between references.
mpeg_v_settings codedSettings(int w, int h, int n, double rate)
{
    mpeg_v_settings s;
    // Fills the uninitialised struct, so it must come before the assignments below, which override
    // single fields.
    mpegOutVideoDefaults(&s, 2, 1);
    s.horizontal_size = s.display_horizontal_size = w;
    s.vertical_size = s.display_vertical_size = h;
    s.i_frame_distance = n;
    s.p_frame_distance = 3;
    s.progressive_sequence = s.progressive_frame = 1;
    s.topfirst = 0;
    // A progressive sequence may use only frame prediction and frame DCT, so each entry goes with
    // the progressive flags above.
    for (auto& t : s.frame_pred_dct_tab) t = 1;
    s.bit_rate = s.max_bit_rate = s.avg_bit_rate = rate;
    s.min_bit_rate = 0;
    s.write_seq_end_code = 0;
    mpegOutVideoPerformance(&s, 0, 16, 0);
    return s;
}

// shown and flags run in parallel: index f in both is the f-th picture put. Both stay empty if the
// run stops early.
struct CodedRun {
    std::string path;                        // our stream
    std::vector<std::vector<uint8_t>> shown; // 0x2000 descriptors, display order
    std::vector<uint32_t> flags;             // their flags
    // Stays -1 when creation, init or a put fails, so a check for 0 also catches runs that never
    // reached the end.
    int result = -1;
};

// Puts the stream's pictures in display order as coded pictures.
CodedRun putCoded(const mpeg_v_settings& s, const std::vector<uint8_t>& es, const std::string& name)
{
    CodedRun out;
    const int w = s.horizontal_size, h = s.vertical_size;
    const auto pics = rawtest::splitPictures(es);
    // Holds indexes into pics, which is in stream order. Pictures stored as I P B B are shown as I
    // B B P, giving 0, 2, 3, 1.
    const auto order = rawtest::displayOrder(pics);
    EncodeRun run(s, 5);
    if (!run.enc || run.init() != 0) return out;
    // Held through pointers because the vectors grow while earlier pictures may still be pending:
    // growth moves the pointers, but the stores and descriptors keep their addresses.
    std::vector<std::unique_ptr<std::vector<uint8_t>>> stores;
    std::vector<std::unique_ptr<videoOutputDescriptor>> descs;
    for (size_t i : order) {
        const rawtest::CodedPicture& p = pics[i];
        videoCodedPicture coded{};
        // Points into es without copying, so es has to outlive the run.
        coded.data = es.data() + p.start;
        coded.length = uint32_t(p.end - p.start);
        stores.push_back(std::make_unique<std::vector<uint8_t>>());
        descs.push_back(std::make_unique<videoOutputDescriptor>(planarDescriptor("I420", w, h, *stores.back())));
        // One entry for each flag in the call below: the descriptor for 0x2000, then the coded
        // picture for 0x40000. No raw picture is passed, hence the null pointer and zero pitch.
        void* list[2] = {descs.back().get(), &coded};
        if (mpegOutVideoPutFrame(run.enc, nullptr, 0, w, h, 0, 0x40000 | 0x2000, list) != 0) return out;
    }
    // B pictures wait for a later reference, so the last reconstructions and flags may be filled
    // in only here. Stores and descriptors are therefore read after this call, not after each put.
    out.result = mpegOutVideoDone(run.enc, 0);
    out.path = run.save(name);
    for (size_t i = 0; i < stores.size(); ++i) {
        out.shown.push_back(*stores[i]);
        out.flags.push_back(descs[i]->flags);
    }
    return out;
}

// The slice data of a picture: from its first slice start code to its end.
std::vector<uint8_t> sliceBytes(const std::vector<uint8_t>& es, const rawtest::CodedPicture& p)
{
    // Slice start codes end in 01 to AF, so extension and user data headers are passed over. The
    // bound keeps es[i + 3] inside the picture.
    for (size_t i = p.picture + 4; i + 4 <= p.end; ++i)
        if (!es[i] && !es[i + 1] && es[i + 2] == 1 && es[i + 3] >= 0x01 && es[i + 3] <= 0xAF) {
            // Zeros are trimmed so that a different amount of stuffing does not count as a changed
            // slice: 5A 00 00 ends after 5A in both streams.
            size_t end = p.end;
            while (end > i && es[end - 1] == 0) --end; // stuffing before the next start code
            return std::vector<uint8_t>(es.begin() + long(i), es.begin() + long(end));
        }
    return {};
}

// Returns void because the ASSERT macros need it. A failed ASSERT leaves only this helper, so the
// caller still goes on to its next source.
void expectCopiedAndExact(const Source& src, int w, int h, int frames, int n, const std::string& tag)
{
    SCOPED_TRACE(src.name);
    const std::vector<uint8_t> es = rawtest::makeStream(src, w, h, frames, tag + ".m2v");
    ASSERT_FALSE(es.empty());
    // Passthrough stops ffmpeg from repeating or dropping frames to fit a rate, so the output size
    // gives the true picture count.
    const auto ref = vmtest::decodeVideo(vmtest::tempPath(tag + ".m2v"), "yuv420p", {}, {"-fps_mode", "passthrough"});
    ASSERT_TRUE(ref.has_value());
    const size_t fsize = size_t(w) * h * 3 / 2;
    ASSERT_EQ(ref->size(), fsize * size_t(frames));

    printed().clear();
    // 8 Mbit/s is four times the source's 2000k, which leaves the pictures room to be copied.
    const CodedRun run = putCoded(codedSettings(w, h, n, 8e6), es, tag + "_out.m2v");
    ASSERT_EQ(run.result, 0) << printed().errors();
    std::string msg;
    EXPECT_TRUE(decodesStrictly(run.path, &msg)) << msg;

    // Every picture was copied: its slices are the source's, byte for byte.
    const std::vector<uint8_t> outEs = vmtest::readFile(run.path);
    const auto srcPics = rawtest::splitPictures(es), outPics = rawtest::splitPictures(outEs);
    ASSERT_EQ(outPics.size(), srcPics.size());
    for (size_t i = 0; i < srcPics.size(); ++i) {
        EXPECT_EQ(outPics[i].type, srcPics[i].type) << "picture " << i;
        EXPECT_TRUE(sliceBytes(outEs, outPics[i]) == sliceBytes(es, srcPics[i])) << "picture " << i;
    }
    // ffmpeg decodes our stream exactly as the source; our reconstruction is within
    // the inverse DCTs' difference of it, with no drift over the GOPs.
    const auto ours = vmtest::decodeVideo(run.path, "yuv420p", {}, {"-fps_mode", "passthrough"});
    ASSERT_TRUE(ours.has_value());
    EXPECT_TRUE(*ours == *ref);
    ASSERT_EQ(run.shown.size(), size_t(frames));
    double worst = 99;
    for (int f = 0; f < frames; ++f) {
        EXPECT_EQ(run.flags[f], 0x120u) << "frame " << f;
        const double p = rawtest::framePsnr(run.shown[f].data(), ref->data() + size_t(f) * fsize, w, h);
        worst = std::min(worst, p);
        EXPECT_GE(p, 48.0) << "frame " << f;
    }
    ::testing::Test::RecordProperty(src.name, std::to_string(worst));
}

} // namespace

TEST(CodedInput, OpenAndClosedGopsAreCopiedThrough)
{
    VM_REQUIRE_FFMPEG();
    // 26 pictures at 12 a GOP, and 20 at 9, both reach into a third GOP, so the copy is tested
    // across GOP boundaries.
    expectCopiedAndExact(kOpen, 352, 288, 26, 12, "coded_open");
    expectCopiedAndExact(kClosed, 352, 288, 20, 9, "coded_closed");
}

TEST(CodedInput, LargePicturesAreCodedAgainFromTheirDecode)
{
    VM_REQUIRE_FFMPEG();
    const int w = 352, h = 288, frames = 14;
    const std::vector<uint8_t> es = rawtest::makeStream(kOpen, w, h, frames, "coded_small.m2v");
    ASSERT_FALSE(es.empty());
    const auto ref =
        vmtest::decodeVideo(vmtest::tempPath("coded_small.m2v"), "yuv420p", {}, {"-fps_mode", "passthrough"});
    ASSERT_TRUE(ref.has_value());
    // At a fifth of the source's rate no picture fits its target.
    printed().clear();
    const CodedRun run = putCoded(codedSettings(w, h, 12, 4e5), es, "coded_small_out.m2v");
    ASSERT_EQ(run.result, 0) << printed().errors();
    std::string msg;
    EXPECT_TRUE(decodesStrictly(run.path, &msg)) << msg;
    const std::vector<uint8_t> outEs = vmtest::readFile(run.path);
    // The target rate is a fifth of the source's; the bound of a half leaves the rate control
    // slack over only 14 pictures.
    EXPECT_LT(outEs.size(), es.size() / 2);
    const auto ours = vmtest::decodeVideo(run.path, "yuv420p", {}, {"-fps_mode", "passthrough"});
    ASSERT_TRUE(ours.has_value());
    const size_t fsize = size_t(w) * h * 3 / 2;
    ASSERT_EQ(ours->size(), fsize * size_t(frames));
    // Compares luma only, w * h bytes at the start of each frame. The limit is far below the 48 dB
    // for copied pictures because coding again loses detail.
    for (int f = 0; f < frames; ++f)
        EXPECT_GE(vmtest::psnr8(ours->data() + size_t(f) * fsize, ref->data() + size_t(f) * fsize, size_t(w) * h), 25.0)
            << "frame " << f;
}

TEST(CodedInput, TwoEncodersOfDifferentSizesAtOnce)
{
    VM_REQUIRE_FFMPEG();
    struct Job {
        int w, h;
        std::vector<uint8_t> es;
        std::optional<std::vector<uint8_t>> ref;
        CodedRun run;
    } jobs[2] = {{352, 288, {}, {}, {}}, {320, 240, {}, {}, {}}};
    const int frames = 13;
    for (int i = 0; i < 2; ++i) {
        const std::string file = "coded_pair" + std::to_string(i) + ".m2v";
        jobs[i].es = rawtest::makeStream(kOpen, jobs[i].w, jobs[i].h, frames, file);
        ASSERT_FALSE(jobs[i].es.empty());
        jobs[i].ref = vmtest::decodeVideo(vmtest::tempPath(file), "yuv420p", {}, {"-fps_mode", "passthrough"});
        ASSERT_TRUE(jobs[i].ref.has_value());
    }
    std::thread t[2];
    // Each thread gets its own i by value and writes only its own job's run. Failures come back as
    // a result of -1 and are asserted after the join; an ASSERT returning before it would destroy
    // running threads and end the process.
    for (int i = 0; i < 2; ++i)
        t[i] = std::thread([&jobs, i] {
            jobs[i].run = putCoded(codedSettings(jobs[i].w, jobs[i].h, 12, 8e6), jobs[i].es,
                                   "coded_pair_out" + std::to_string(i) + ".m2v");
        });
    for (auto& th : t) th.join();
    for (auto& j : jobs) {
        SCOPED_TRACE(j.w);
        ASSERT_EQ(j.run.result, 0);
        const auto ours = vmtest::decodeVideo(j.run.path, "yuv420p", {}, {"-fps_mode", "passthrough"});
        ASSERT_TRUE(ours.has_value());
        EXPECT_TRUE(*ours == *j.ref);
        const size_t fsize = size_t(j.w) * j.h * 3 / 2;
        ASSERT_EQ(j.run.shown.size(), size_t(frames));
        for (int f = 0; f < frames; ++f)
            EXPECT_GE(rawtest::framePsnr(j.run.shown[f].data(), j.ref->data() + size_t(f) * fsize, j.w, j.h), 48.0);
    }
}

// Streams of our own encoder (deterministic on every machine) decode to the pictures they
// decoded to before the decoder was made faster: progressive frames, and interlaced frames with
// field and frame transforms and predictions, each with I, P and B pictures.
TEST(CodedInput, DecodedPicturesKeepTheirDigests)
{
    struct Case {
        const char* name;
        bool progressive;
        uint64_t digest; // FNV-1a of the pictures in display order
    };
    const Case cases[] = {{"progressive", true, 0xf4bf6765bb61ee39ull}, {"interlaced", false, 0x1962931cba85aa22ull}};
    const int w = 352, h = 288, frames = 15;
    // The motion search's row bands, and so the bytes, follow the processor count: eight bands
    // (the most it makes) on every machine.
    thrSetCpuCountOverride(8);
    // The destructor resets the override even when an ASSERT returns early, so later tests do not
    // inherit the eight processors.
    struct Restore {
        ~Restore() { thrSetCpuCountOverride(0); }
    } restore;
    for (const Case& c : cases) {
        mpeg_v_settings s = codedSettings(w, h, 12, 1.5e6);
        // Clearing frame_pred_dct_tab lets macroblocks choose field transforms and predictions.
        // The changes must precede EncodeRun, which is built from s.
        if (!c.progressive) {
            s.progressive_sequence = s.progressive_frame = 0;
            s.topfirst = 1;
            for (auto& t : s.frame_pred_dct_tab) t = 0;
        }
        EncodeRun run(s, 5);
        ASSERT_NE(run.enc, nullptr) << c.name;
        ASSERT_EQ(run.init(), 0) << c.name;
        for (int f = 0; f < frames; ++f) ASSERT_EQ(run.put(packFrame(makeYuv(w, h, f), "I420"), w, h), 0) << c.name;
        ASSERT_EQ(mpegOutVideoDone(run.enc, 0), 0) << c.name;
        const std::vector<uint8_t> es(bsMemStreamData(run.out), bsMemStreamData(run.out) + bsMemStreamSize(run.out));
        const auto pictures = rawtest::decodeStream(es, w, h, true, c.progressive);
        ASSERT_EQ(pictures.size(), size_t(frames)) << c.name;
        uint64_t d = 1469598103934665603ull;
        // One hash runs on through the pictures without a restart, so their order counts as well
        // as their bytes.
        for (const auto& p : pictures) {
            EXPECT_EQ(p.error, 0u) << c.name;
            for (uint8_t b : p.bytes) d = (d ^ b) * 1099511628211ull;
        }
        EXPECT_EQ(d, c.digest) << c.name << std::hex << " digest 0x" << d;
    }
}
