// The rules of a run: pulldown cadences, descriptors, source filters, frame drop,
// field shift, hold-back, slot counts, convert-only, completion records, Init
// options, mode lines, statistics, refused puts and the encoding thread's start.
#include "run_support.h"
#include "videnc_run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

using namespace runtest;
using namespace videnc;

namespace {

// Joins the planes in I420 order: Y, then U, then V, with no padding between them. The result can
// be compared byte for byte with the store of an I420 planarDescriptor, and it is also the layout
// that the filter model reads.
std::vector<uint8_t> planesOf(const Yuv& p)
{
    std::vector<uint8_t> b = p.y;
    b.insert(b.end(), p.u.begin(), p.u.end());
    b.insert(b.end(), p.v.begin(), p.v.end());
    return b;
}

// ---- pulldown ----

struct PulldownCase {
    const char* name;
    int pulldown, progressiveSequence, frameRateCode;
    // Entries are joined with '|', in the order the decoder reports the frames.
    const char* cadence; // top_field_first,repeat_pict per frame
};

// In the interlaced 2 and 1 cases a frame lasts 2 + repeat_pict fields. "1,1|0,0|0,1|1,0" gives 3,
// 2, 3 and 2 fields: four frames fill ten fields. A three-field frame ends on the field it began
// with, so the next frame must start with the other one; that is why top_field_first flips after
// each repeat. Pulldown 1 is the same cycle entered at its last entry, and 5 and 4 are likewise
// one cycle with two starting points.
const PulldownCase kPulldown[] = {
    {"p2_interlaced", 2, 0, 4, "1,1|0,0|0,1|1,0|1,1|0,0|0,1|1,0"},
    {"p1_interlaced", 1, 0, 4, "1,0|1,1|0,0|0,1|1,0|1,1|0,0|0,1"},
    // ffmpeg counts a progressive sequence's repeats in half frames: 4 shows the
    // frame three times, 2 twice.
    {"p5_progressive", 5, 1, 4, "1,4|0,2|1,4|0,2|1,4|0,2|1,4|0,2"},
    {"p4_progressive", 4, 1, 4, "0,2|1,4|0,2|1,4|0,2|1,4|0,2|1,4"},
    {"p6_interlaced", 6, 0, 3, "0,1|0,1|0,1|0,1|0,1|0,1|0,1|0,1"},
};

class RunPulldown : public ::testing::TestWithParam<PulldownCase> {};

// Encodes eight frames with a pulldown mode and reads the cadence back through ffmpeg, so the
// flags are judged as a decoder sees them in the stream and not from the encoder's own state.
TEST_P(RunPulldown, CadenceAsDecoded)
{
    VM_REQUIRE_FFMPEG();
    const PulldownCase& tc = GetParam();
    mpeg_v_settings s = intraSettings(2, 0);
    s.horizontal_size = s.display_horizontal_size = 352;
    s.vertical_size = s.display_vertical_size = 240;
    s.level = 8;
    s.pulldown = tc.pulldown;
    s.progressive_sequence = tc.progressiveSequence;
    s.progressive_frame = 1;
    s.frame_rate_code = tc.frameRateCode;
    s.repeatfirst = 1;
    // In a progressive sequence top_field_first is no field order: together with
    // repeat_first_field it selects three showings of the frame instead of two. The other cases
    // keep the order that came with the settings.
    s.topfirst = tc.progressiveSequence ? 1 : s.topfirst;
    // MPEG-2 wants frame prediction and frame DCT for pictures marked progressive, so the three
    // entries must agree with progressive_frame above.
    for (int t = 0; t < 3; ++t) s.frame_pred_dct_tab[t] = 1;
    ASSERT_LT(mpegOutVideoChkSettings(nullptr, &s, 1, nullptr), 0x20000) << tc.name;
    EncodeRun run(s);
    ASSERT_NE(run.enc, nullptr);
    ASSERT_EQ(run.init(), 0);
    // Eight frames run through the four-frame cycle twice, so a cadence that goes wrong when it
    // wraps shows up as well.
    for (int f = 0; f < 8; ++f) ASSERT_EQ(run.put(packFrame(makeYuv(352, 240, f), "I420"), 352, 240), 0);
    ASSERT_EQ(mpegOutVideoDone(run.enc, 0), 0);
    const std::string path = run.save(std::string(tc.name) + ".m2v");
    std::string cadence;
    // The entries can end in commas. They are stripped before joining, so "1,1," followed by
    // "0,0," becomes "1,1|0,0", the form used in the table.
    for (std::string l : frameEntries(path, "top_field_first,repeat_pict")) {
        while (!l.empty() && l.back() == ',') l.pop_back();
        cadence += (cadence.empty() ? "" : "|") + l;
    }
    EXPECT_EQ(cadence, tc.cadence) << tc.name;
    std::string out;
    EXPECT_TRUE(decodesStrictly(path, &out)) << out;
}

// The case name becomes part of the test name, so it must be unique in the table and use just
// letters, digits and underscores. It also names the saved stream.
INSTANTIATE_TEST_SUITE_P(Cases, RunPulldown, ::testing::ValuesIn(kPulldown),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- descriptors ----

// The decoded-picture descriptor holds what a decoder shows; the source
// descriptor holds the imported frame.
TEST(RunDescriptors, DecodedEqualsFfmpegAndSourceEqualsInput)
{
    VM_REQUIRE_FFMPEG();
    mpeg_v_settings s = intraSettings(4, 1);
    EncodeRun run(s);
    ASSERT_EQ(run.init(), 0);
    constexpr int kN = 3, W = 720, H = 576;
    std::vector<uint8_t> decStore[kN], srcStore[kN];
    // The descriptors and their stores are declared outside the loop because they must outlive the
    // puts: the results are read after Done, when the queued frames have been worked off.
    videoOutputDescriptor dec[kN], src[kN];
    std::vector<Yuv> pics;
    for (int f = 0; f < kN; ++f) {
        pics.push_back(makeYuv(W, H, f));
        dec[f] = planarDescriptor("I420", W, H, decStore[f]);
        src[f] = planarDescriptor("YV12", W, H, srcStore[f]);
        // List entries follow the flag bits from low to high: 0x1000 takes the source descriptor
        // and 0x2000 the decoded one. Swapping them would put each picture in the other's store.
        void* list[2] = {&src[f], &dec[f]};
        ASSERT_EQ(run.put(packFrame(pics.back(), "I420"), W, H, 0x3000, list), 0)
            << "frame " << f << " error " << run.enc->run->error << " " << printed().errors();
    }
    ASSERT_EQ(mpegOutVideoDone(run.enc, 0), 0);
    // Passthrough keeps ffmpeg from duplicating or dropping frames to hold a constant rate.
    // Without it, frame f of the output might not be picture f.
    auto decoded = vmtest::decodeVideo(run.save("descriptors.m2v"), "yuv420p", {}, {"-fps_mode", "passthrough"});
    ASSERT_TRUE(decoded.has_value());
    // 8-bit 4:2:0 takes one and a half bytes per pixel: 720 * 576 * 3 / 2 = 622080 bytes for a
    // frame.
    const size_t frame = size_t(W) * H * 3 / 2;
    ASSERT_EQ(decoded->size(), frame * kN);
    for (int f = 0; f < kN; ++f) {
        // 0x100 marks the descriptor as given back and 0x20 says that a picture was written. A
        // descriptor given back empty shows 0x100 alone, as LayoutWithoutWriterIsGivenBackEmpty
        // checks.
        EXPECT_EQ(dec[f].flags, 0x120u);
        EXPECT_EQ(src[f].flags, 0x120u);
        // Close agreement is enough here, since two decoders may round the inverse DCT
        // differently. The source descriptor below involves no coding and has to match exactly.
        EXPECT_GT(vmtest::psnr8(decoded->data() + f * frame, decStore[f].data(), frame), 50.0) << "frame " << f;
        // YV12: V before U.
        std::vector<uint8_t> want = pics[f].y;
        want.insert(want.end(), pics[f].v.begin(), pics[f].v.end());
        want.insert(want.end(), pics[f].u.begin(), pics[f].u.end());
        EXPECT_EQ(srcStore[f], want) << "frame " << f;
    }
}

// ---- source filters against an independent model ----

struct FilterCase {
    const char* name;
    int progressive;
    int noiseLevel; // Init bit 0x2 with this noise_level
    bool filter161;
};

const FilterCase kFilters[] = {
    {"noise_progressive", 1, 6, false},
    {"noise_interlaced", 0, 3, false},
    {"filter161", 1, 0, true},
    {"noise_and_filter161_interlaced", 0, 12, true},
};

class RunFilters : public ::testing::TestWithParam<FilterCase> {};

// The source descriptor receives the picture after the filters, so the encoder's prefiltering can
// be compared exactly with a separate Python model without any coding loss in between.
TEST_P(RunFilters, SourceDescriptorEqualsModel)
{
    if (std::system("python3 -c '' 2>/dev/null") != 0) GTEST_SKIP() << "python3 not installed";
    const FilterCase& tc = GetParam();
    constexpr int W = 352, H = 288;
    mpeg_v_settings s = intraSettings(2, 1);
    s.horizontal_size = s.display_horizontal_size = W;
    s.vertical_size = s.display_vertical_size = H;
    s.level = 8;
    s.progressive_sequence = s.progressive_frame = tc.progressive;
    // Progressive cases need frame prediction and frame DCT; interlaced ones keep what
    // intraSettings chose.
    for (int t = 0; t < 3; ++t) s.frame_pred_dct_tab[t] = tc.progressive ? 1 : s.frame_pred_dct_tab[t];
    s.noise_level = tc.noiseLevel;
    EncodeRun run(s);
    ASSERT_NE(run.enc, nullptr);
    // The noise filter needs both the level in the settings and Init bit 0x2. The filter161 case
    // has level 0 and leaves the bit clear, so that filter runs alone.
    ASSERT_EQ(run.init(tc.noiseLevel ? 0x2 : 0), 0);
    const Yuv pic = makeYuv(W, H, 1);
    std::vector<uint8_t> store;
    videoOutputDescriptor d = planarDescriptor("I420", W, H, store);
    void* list[1] = {&d};
    // Bit 0x200 asks for the 161 filter on this put, unlike the noise filter, which is chosen at
    // Init. 0x1000 hands over the source descriptor.
    ASSERT_EQ(run.put(packFrame(pic, "I420"), W, H, 0x1000 | (tc.filter161 ? 0x200 : 0), list), 0);
    ASSERT_EQ(mpegOutVideoDone(run.enc, 0), 0);
    ASSERT_EQ(d.flags, 0x120u);

    const std::string in = vmtest::tempPath(std::string(tc.name) + ".in"), out = in + ".out";
    const std::vector<uint8_t> planes = planesOf(pic);
    ASSERT_TRUE(vmtest::writeFile(in, planes.data(), planes.size()));
    const std::string model = std::string(VM_SOURCE_DIR) + "/tests/models/prefilter.py";
    // The model takes its arguments by position: input, output, width, height, noise level,
    // progressive, filter161. It reads the unfiltered planes and writes the filtered ones in the
    // same I420 order.
    vmtest::CommandResult r =
        vmtest::run({"python3", model, in, out, std::to_string(W), std::to_string(H), std::to_string(tc.noiseLevel),
                     std::to_string(tc.progressive), tc.filter161 ? "1" : "0"},
                    true);
    ASSERT_EQ(r.status, 0) << r.output;
    const std::vector<uint8_t> want = vmtest::readFile(out);
    // The sizes must match before the loop, which indexes both buffers with the same counter.
    ASSERT_EQ(want.size(), store.size());
    size_t differ = 0;
    // Counting the differing bytes makes a failure report one number instead of printing two whole
    // pictures.
    for (size_t i = 0; i < want.size(); ++i) differ += want[i] != store[i];
    EXPECT_EQ(differ, 0u) << tc.name;
    // Guards against an empty success: if the model and the encoder both passed the picture
    // through unchanged, the comparison above would hold and prove nothing.
    EXPECT_NE(want, planes) << "the filters changed nothing";
}

INSTANTIATE_TEST_SUITE_P(Cases, RunFilters, ::testing::ValuesIn(kFilters),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- intake ----

mpeg_v_settings smallSettings()
{
    mpeg_v_settings s = intraSettings(0, 1);
    s.horizontal_size = s.display_horizontal_size = 64;
    s.vertical_size = s.display_vertical_size = 48;
    return s;
}

struct DropCase {
    int period;
    const char* kept; // 'x' dropped, 'o' kept, frames 1 to 8
};

// In these strings frame f, counted from 1, is dropped when f % period equals period / 2 in
// integer division. Period 4 drops frames 2 and 6, period 3 drops 1, 4 and 7, and period 1 drops
// them all because f % 1 and 1 / 2 are both 0. Period 0 switches dropping off.
TEST(RunIntake, FrameDropPeriods)
{
    const DropCase cases[] = {{0, "oooooooo"}, {1, "xxxxxxxx"}, {2, "xoxoxoxo"}, {3, "xooxooxo"}, {4, "oxoooxoo"}};
    for (const DropCase& c : cases) {
        mpeg_v_settings s = smallSettings();
        s.frame_drop_period = c.period;
        EncodeRun run(s);
        ASSERT_EQ(run.init(), 0);
        // The records start zeroed. A kept frame ends with flags 0x100, while a dropped one leaves
        // its record at 0, which is how the two are told apart after Done.
        videoCompletionRecord done[8]{};
        for (int f = 0; f < 8; ++f) {
            void* list[1] = {&done[f]};
            // A dropped frame is no error: its put returns 0 like the others.
            ASSERT_EQ(run.put(packFrame(makeYuv(64, 48, f), "I420"), 64, 48, 0x10000, list), 0);
        }
        ASSERT_EQ(mpegOutVideoDone(run.enc, 0), 0);
        std::string kept;
        // A flags value other than the two expected ones becomes '?', which matches no table entry
        // and so fails the comparison.
        for (auto& d : done) kept += d.flags == 0x100 ? 'o' : d.flags == 0 ? 'x' : '?';
        EXPECT_EQ(kept, c.kept) << "period " << c.period;
        // The records and the stream must agree: one access unit for each kept frame, and none at
        // all for period 1.
        EXPECT_EQ(run.accessUnits(), int(std::count(kept.begin(), kept.end(), 'o'))) << "period " << c.period;
    }
}

struct ShiftCase {
    const char* name;
    uint32_t frameFlags;
    uint32_t optionFlags;
    int expected; // rows the picture moved: -1 up, 1 down, 0 none
};

// When the source has the other field order than the encoder, the picture is moved by one row so
// that its fields come out in the encoder's order. Flags on the frame state the order directly;
// with none there, the option flags of the settings decide. Progressive sources stay where they
// are.
TEST(RunIntake, FieldShiftOfSourcesInTheOtherOrder)
{
    const ShiftCase cases[] = {
        {"top_first_source", 0x10, 0, -1},
        {"bottom_first_source", 0x20, 0, 0},
        {"progressive_source", 0x30, 0, 0},
        {"settings_top_first", 0, 0x100000, -1},
        {"settings_both_progressive", 0, 0x300000, 0},
        {"encoder_order", 0, 0, 0},
    };
    for (const ShiftCase& c : cases) {
        mpeg_v_settings s = intraSettings(4, 1);
        s.topfirst = 0; // bottom field first
        s.option_flags |= c.optionFlags;
        EncodeRun run(s);
        ASSERT_EQ(run.init(), 0) << c.name;
        const Yuv pic = makeYuv(720, 576, 0);
        std::vector<uint8_t> store;
        videoOutputDescriptor d = planarDescriptor("I420", 720, 576, store);
        void* list[1] = {&d};
        ASSERT_EQ(run.put(packFrame(pic, "I420"), 720, 576, 0x1000 | c.frameFlags, list), 0) << c.name;
        ASSERT_EQ(mpegOutVideoDone(run.enc, 0), 0);
        // Copies out row r of a plane that starts at off and has w bytes in a row. The stores are
        // unpadded, so the width is also the pitch.
        auto rowOf = [&](const std::vector<uint8_t>& p, size_t off, int w, int r) {
            return std::vector<uint8_t>(p.begin() + off + size_t(r) * w, p.begin() + off + size_t(r + 1) * w);
        };
        const size_t uOff = 720 * 576;
        for (int r : {0, 1, 100, 574, 575}) {
            // Output row r comes from input row r - expected. For a shift up, row 0 shows input
            // row 1 and row 574 shows 575; row 575 would need 576, so the clamp expects the last
            // row to be repeated.
            const int from = std::clamp(r - c.expected, 0, 575);
            EXPECT_EQ(rowOf(store, 0, 720, r), rowOf(pic.y, 0, 720, from)) << c.name << " luma row " << r;
        }
        // Chroma moves by one row of its own 288-row plane, not by half a luma shift, and its last
        // row is repeated in the same way.
        for (int r : {0, 50, 287}) {
            const int from = std::clamp(r - c.expected, 0, 287);
            EXPECT_EQ(rowOf(store, uOff, 360, r), rowOf(pic.u, 0, 360, from)) << c.name << " chroma row " << r;
        }
    }
}

// With option 0x20 two frames are held back, so dispatching starts with the third put. Done has to
// release the held frames, or the stream would end up short.
TEST(RunIntake, HoldBackDispatchesTheFirstFrameWithTheThird)
{
    mpeg_v_settings s = smallSettings();
    s.option_flags |= 0x20;
    EncodeRun run(s);
    ASSERT_EQ(run.init(), 0);
    videoRun* r = run.enc->run;
    ASSERT_EQ(r->H, 2);
    // The dispatch position starts at 1, as slot 1 is the first one used. Puts 1 and 2 leave it
    // there, put 3 sends the first frame and moves it to 2, and put 4 moves it to 3.
    const int dispatched[4] = {1, 1, 2, 3};
    for (int f = 0; f < 4; ++f) {
        ASSERT_EQ(run.put(packFrame(makeYuv(64, 48, f), "I420"), 64, 48), 0);
        EXPECT_EQ(r->qDispatch.load(), dispatched[f]) << "after put " << f + 1;
    }
    ASSERT_EQ(mpegOutVideoDone(run.enc, 0), 0);
    EXPECT_EQ(run.accessUnits(), 4);
}

TEST(RunIntake, SlotCounts)
{
    // Without the option the counts are 2 * M + 1, so 8 gives 17. With 0x20 they fit 2 * min(M +
    // 1, 8) + 1: 3 gives 9, 7 gives 17, and 8 stays at 17 because of the upper bound.
    const struct {
        int M;
        uint32_t options;
        int slots;
    } cases[] = {{1, 0, 3}, {2, 0, 5}, {8, 0, 17}, {8, 0x20, 17}, {7, 0x20, 17}, {3, 0x20, 9}};
    for (auto& c : cases) {
        mpeg_v_settings s = smallSettings();
        s.p_frame_distance = c.M;
        s.i_frame_distance = 2 * c.M;
        for (auto& m : s.motion_data) m = mpeg_v_motion_data{2, 2, 8, 8, 2, 2, 8, 8};
        s.option_flags |= c.options;
        // Cleared for each case, so that the message shown when creation fails belongs to this
        // case and not to an earlier one.
        printed().clear();
        EncodeRun run(s);
        ASSERT_NE(run.enc, nullptr) << "M " << c.M << ": " << (printed().err.empty() ? "" : printed().err[0]);
        ASSERT_EQ(run.init(), 0);
        EXPECT_EQ(run.enc->run->N, c.slots) << "M " << c.M << " options " << c.options;
        EXPECT_EQ(mpegOutVideoDone(run.enc, 1), 0);
    }
}

// Bit 0x4000 on top of the two descriptor bits turns the put into a conversion. Both descriptors
// are complete when the call returns, so they can be checked before Done.
TEST(RunIntake, ConvertOnlyWritesBothDescriptorsAndQueuesNothing)
{
    mpeg_v_settings s = smallSettings();
    EncodeRun run(s);
    ASSERT_EQ(run.init(), 0);
    const Yuv pic = makeYuv(64, 48, 2);
    std::vector<uint8_t> a, b;
    videoOutputDescriptor d1 = planarDescriptor("I420", 64, 48, a);
    videoOutputDescriptor d2 = planarDescriptor("YV12", 64, 48, b);
    void* list[2] = {&d1, &d2};
    ASSERT_EQ(run.put(packFrame(pic, "I420"), 64, 48, 0x7000, list), 0);
    EXPECT_EQ(d1.flags, 0x120u);
    EXPECT_EQ(d2.flags, 0x120u);
    EXPECT_EQ(a, planesOf(pic));
    // The write position of a fresh run is 1, so this value shows that the convert-only put took
    // no slot.
    EXPECT_EQ(run.enc->run->qWrite.load(), 1);
    // Without a list the bits are cleared and the frame is queued.
    ASSERT_EQ(run.put(packFrame(pic, "I420"), 64, 48, 0x7000, nullptr), 0);
    EXPECT_EQ(run.enc->run->qWrite.load(), 2);
    ASSERT_EQ(mpegOutVideoDone(run.enc, 0), 0);
    EXPECT_EQ(run.accessUnits(), 1);
}

// The callbacks are plain function pointers and can capture nothing, so they count in globals. The
// counters are atomic because a callback may run on the encoding thread.
std::atomic<int> gCompletions{0};
std::atomic<int> gFrameRecords{0};

TEST(RunIntake, CompletionRecordsAndFrameRecords)
{
    mpeg_v_settings s = smallSettings();
    EncodeRun run(s);
    ASSERT_EQ(run.init(), 0);
    // Globals keep their values when the tests are repeated in one process, so the counters are
    // reset here.
    gCompletions = 0;
    gFrameRecords = 0;
    // A record with a callback is reported through the callback and its flags stay 0; a record
    // without one gets flags 0x100 instead. The checks after Done cover both ways.
    videoCompletionRecord withCallback{0, [](videoCompletionRecord*) { gCompletions.fetch_add(1); }};
    videoCompletionRecord withFlag{};
    const Frame f = packFrame(makeYuv(64, 48, 0), "I420");
    void* l1[1] = {&withCallback};
    void* l2[1] = {&withFlag};
    ASSERT_EQ(run.put(f, 64, 48, 0x10000, l1), 0);
    ASSERT_EQ(run.put(f, 64, 48, 0x10000, l2), 0);
    videoFrameRecord rec{f.bytes.data(), f.pitch, 64, 48,
                         f.fourcc,       0,       0,  [](videoFrameRecord*) { gFrameRecords.fetch_add(1); }};
    ASSERT_EQ(mpegOutVideoPutFrameV(run.enc, &rec), 0);
    // Checked before Done: the frame record is released by the time the put returns. The
    // completion records are checked after Done, once their frames are finished.
    EXPECT_EQ(gFrameRecords.load(), 1);
    ASSERT_EQ(mpegOutVideoDone(run.enc, 0), 0);
    EXPECT_EQ(gCompletions.load(), 1);
    EXPECT_EQ(withCallback.flags, 0u);
    EXPECT_EQ(withFlag.flags, 0x100u);
    EXPECT_EQ(run.accessUnits(), 3);
}

mpeg_v_settings cifSettings()
{
    mpeg_v_settings s = intraSettings(0, 1);
    s.horizontal_size = s.display_horizontal_size = 352;
    s.vertical_size = s.display_vertical_size = 288;
    return s;
}

// A put without pixels and with flag 0x100 codes the previous picture again. The two decoded
// frames are compared with each other, not with the input, so the coding loss of the first does
// not count.
TEST(RunIntake, RepeatFrameCopiesThePreviousPicture)
{
    VM_REQUIRE_FFMPEG();
    mpeg_v_settings s = cifSettings();
    EncodeRun run(s);
    ASSERT_EQ(run.init(), 0);
    const Yuv pic = makeYuv(352, 288, 0);
    ASSERT_EQ(run.put(packFrame(pic, "I420"), 352, 288), 0);
    ASSERT_EQ(mpegOutVideoPutFrame(run.enc, nullptr, 0, 352, 288, fourccOf("I420"), 0x100, nullptr), 0);
    ASSERT_EQ(mpegOutVideoDone(run.enc, 0), 0);
    auto decoded = vmtest::decodeVideo(run.save("repeat.m1v"), "yuv420p", {}, {"-fps_mode", "passthrough"});
    ASSERT_TRUE(decoded.has_value());
    const size_t frame = 352 * 288 * 3 / 2;
    ASSERT_EQ(decoded->size(), 2 * frame);
    EXPECT_GT(vmtest::psnr8(decoded->data(), decoded->data() + frame, frame), 60.0);
}

// ---- refused puts ----

struct RefusedCase {
    const char* name;
    const char* message; // start of the err_printf line, or ""
};

// A refused put returns 2 and must leave no trace in the queue. Four different refusals are
// followed by one good frame, and the stream must then hold exactly one access unit.
TEST(RunRefused, PutsThatCannotBeCodedFailAndCodeNothing)
{
    mpeg_v_settings s = smallSettings();
    EncodeRun run(s);
    ASSERT_EQ(run.init(), 0);
    const Frame good = packFrame(makeYuv(64, 48, 0), "I420");
    printed().clear();
    // A layout the import refuses.
    Frame argb = good;
    // Just the fourcc is changed. The bytes are still valid I420, so the layout code is the reason
    // for the refusal.
    argb.fourcc = fourccOf("ARGB");
    EXPECT_EQ(run.put(argb, 64, 48), 2);
    // Coded pictures whose bytes are not handed over, or without a picture header.
    const uint8_t noPicture[16] = {0, 0, 1, 0xB3, 1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 1, 0xB8};
    // The 16 bytes hold a sequence start code (B3) and a GOP start code (B8), but no picture start
    // code 00 00 01 00. Both records use these bytes, and they differ in the flag alone.
    videoCodedPicture notCopied{0x1000000, 0, noPicture, sizeof noPicture, 0};
    videoCodedPicture noHeader{0, 0, noPicture, sizeof noPicture, 0};
    void* l1[1] = {&notCopied};
    void* l2[1] = {&noHeader};
    EXPECT_EQ(mpegOutVideoPutFrame(run.enc, nullptr, 0, 64, 48, 0, 0x40000, l1), 2);
    EXPECT_EQ(mpegOutVideoPutFrame(run.enc, nullptr, 0, 64, 48, 0, 0x40000, l2), 2);
    // A coded picture larger than the ring buffer.
    std::vector<uint8_t> huge(size_t(8) << 20, 0x55);
    // A well-formed picture header, so that size is what gets the picture refused. After the start
    // code, the bits of 00 0F FF F8 read: temporal reference 0 in ten bits, coding type 1 (I) in
    // three, and a vbv_delay of 0xFFFF in sixteen.
    const uint8_t header[8] = {0, 0, 1, 0, 0, 0x0F, 0xFF, 0xF8};
    std::copy(header, header + 8, huge.begin());
    videoCodedPicture tooBig{0, 0, huge.data(), uint32_t(huge.size()), 0};
    void* l3[1] = {&tooBig};
    EXPECT_EQ(mpegOutVideoPutFrame(run.enc, nullptr, 0, 64, 48, 0, 0x40000, l3), 2);
    {
        // The printed lines are shared with the encoder's threads, and the run is still open here,
        // so they are read under their lock.
        std::lock_guard<std::mutex> g(printed().m);
        bool found = false;
        // rfind with position 0 is a prefix test; the requested size that follows in the message
        // is left open.
        for (auto& l : printed().err) found |= l.rfind("no free space in raw_fifo_ref, requested", 0) == 0;
        EXPECT_TRUE(found);
    }
    // The run goes on: a good frame after the refused ones is coded alone.
    EXPECT_EQ(run.put(good, 64, 48), 0);
    ASSERT_EQ(mpegOutVideoDone(run.enc, 0), 0);
    EXPECT_EQ(run.accessUnits(), 1);
}

// Before Init there is no run, so puts and Done return 2 and the maximum bitrate is 0. Sequence
// user data is the exception: it is kept in the instance and can be handed over early.
TEST(RunRefused, CallsOutsideARun)
{
    mpeg_v_settings s = smallSettings();
    EncodeRun run(s);
    const Frame f = packFrame(makeYuv(64, 48, 0), "I420");
    EXPECT_EQ(run.put(f, 64, 48), 2);
    EXPECT_EQ(mpegOutVideoPut(run.enc, f.bytes.data()), 2);
    EXPECT_EQ(mpegOutVideoDone(run.enc, 0), 2);
    EXPECT_EQ(mpegOutVideoGetMaxBitrate(run.enc), 0u);
    // These three entry points answer 1 where the other refused calls answer 2, and the second
    // does so for a null argument too.
    EXPECT_EQ(mpegOutVideoPut_UD(run.enc, 1, 2), 1);
    EXPECT_EQ(mpegOutVideoPutFrame_UD(nullptr), 1);
    EXPECT_EQ(mpegOutVideoPutFrameV_UD(run.enc), 1);
    const uint8_t ud[4] = {1, 2, 3, 4};
    EXPECT_EQ(mpegOutVideoPutSeqUD(run.enc, ud, 4, 1), 0);
    // An empty length or a null pointer is refused, and the four bytes stored by the call before
    // stay as they are, which the size check at the end confirms.
    EXPECT_EQ(mpegOutVideoPutSeqUD(run.enc, ud, 0, 1), 2);
    EXPECT_EQ(mpegOutVideoPutSeqUD(run.enc, nullptr, 4, 1), 2);
    EXPECT_EQ(run.enc->seqUserData.size(), 4u);
}

TEST(RunRefused, EncodingThreadThatCannotStart)
{
    mpeg_v_settings s = smallSettings();
    EncodeRun run(s);
    printed().clear();
    // Makes the next thread creation fail, so Init has to undo what it had set up by then. The
    // count goes back to 0 afterwards so that the second Init can start its thread.
    thrFailNextCreates(1);
    EXPECT_EQ(run.init(), 2);
    thrFailNextCreates(0);
    // A failed Init leaves no run behind, so the put and Done that follow are refused just as
    // before a first Init.
    EXPECT_EQ(run.enc->run, nullptr);
    const Frame f = packFrame(makeYuv(64, 48, 0), "I420");
    EXPECT_EQ(run.put(f, 64, 48), 2);
    EXPECT_EQ(mpegOutVideoDone(run.enc, 0), 2);
    // The instance is whole: the next Init runs.
    ASSERT_EQ(run.init(), 0);
    EXPECT_EQ(run.put(f, 64, 48), 0);
    EXPECT_EQ(mpegOutVideoDone(run.enc, 0), 0);
    EXPECT_EQ(run.accessUnits(), 1);
}

// ---- creation and Init options ----

TEST(RunOptions, SimdModeLines)
{
    // The mode picks both the name line and the set of processor flags, regardless of the machine
    // the test runs on. Modes 0 and 7 both end in plain code with the flags off.
    const struct {
        int mode;
        const char* line;
        const char* flags;
    } cases[] = {
        {1, " Vanilla MMX\n", "MMX:y SSE:n SSE2:n 28:0 3DNowExt:n 3DNow:n CMOV:n"},
        {2, " 3DNOW\n", "MMX:y SSE:n SSE2:n 28:0 3DNowExt:n 3DNow:y CMOV:n"},
        {3, " Intel SSE\n", "MMX:y SSE:y SSE2:n 28:0 3DNowExt:y 3DNow:n CMOV:y"},
        {4, " AMD 3DNOWEXT\n", "MMX:y SSE:y SSE2:n 28:0 3DNowExt:y 3DNow:y CMOV:y"},
        {5, " Unsupported MMX-Mode (5)", "MMX:y SSE:y SSE2:y 28:0 3DNowExt:y 3DNow:n CMOV:y"},
        {0, " Plain code without processor-specific kernels (unsupported)\n",
         "MMX:n SSE:n SSE2:n 28:0 3DNowExt:n 3DNow:n CMOV:n"},
        {7, " Plain code without processor-specific kernels (unsupported)\n",
         "MMX:n SSE:n SSE2:n 28:0 3DNowExt:n 3DNow:n CMOV:n"},
    };
    const mpeg_v_settings s = smallSettings();
    for (auto& c : cases) {
        printed().clear();
        videoEncoder* enc = mpegOutVideoNew(testRc, &s, nullptr, c.mode, 0, 0);
        ASSERT_NE(enc, nullptr);
        {
            std::lock_guard<std::mutex> g(printed().m);
            // Checked before indexing: the mode line must come first and the flag line second
            // among the printed information.
            ASSERT_GE(printed().inf.size(), 2u);
            EXPECT_EQ(printed().inf[0], c.line) << "simd_mode " << c.mode;
            EXPECT_EQ(printed().inf[1], c.flags) << "simd_mode " << c.mode;
        }
        mpegOutVideoFree(enc);
    }
}

// The callback argument is null as well, so a refusal has to work without anywhere to report to.
TEST(RunOptions, RefusedSettingsGiveNoInstance)
{
    mpeg_v_settings s = smallSettings();
    s.chroma_format = 9;
    EXPECT_EQ(mpegOutVideoNew(nullptr, &s, nullptr, 0, 0, 0), nullptr);
    EXPECT_EQ(mpegOutVideoNew(nullptr, nullptr, nullptr, 0, 0, 0), nullptr);
}

// Several Init flags each take one entry of the values array, from the lowest bit upwards. A flag
// that skipped its entry would shift the later ones. With 0x3010, bit 0x10 takes the leading 0,
// 0x1000 takes the GOP list and 0x2000 the start record.
TEST(RunOptions, ValuesAreConsumedInOrder)
{
    const int32_t gopList[2] = {-1, 0};
    videoStartState start{};
    start.gopPictures = 3;
    start.iPosition = 5;
    // One stream serves both multi-pass cases. It belongs to the test, which releases it after the
    // last run is gone.
    bufstream* rate = bsMemStreamNew(1024);
    const struct {
        uint32_t flags;
        intptr_t values[4];
        bool list, record;
        int pass;
    } cases[] = {
        {0x3000, {intptr_t(gopList), intptr_t(&start), 0, 0}, true, true, 0},
        {0x3010, {0, intptr_t(gopList), intptr_t(&start), 0}, true, true, 0},
        {0x1000, {intptr_t(gopList), 0, 0, 0}, true, false, 0},
        {0xF00, {intptr_t(rate), 0, 0, 0}, false, false, 2},
        {0x900, {intptr_t(rate), 0, 0, 0}, false, false, 1},
    };
    for (auto& c : cases) {
        mpeg_v_settings s = smallSettings();
        EncodeRun run(s);
        ASSERT_EQ(run.init(c.flags, c.values), 0) << std::hex << c.flags;
        EXPECT_EQ(run.enc->forcedGopList, c.list ? gopList : nullptr) << std::hex << c.flags;
        if (c.record) {
            EXPECT_EQ(run.enc->run->trBase, -3);
            EXPECT_EQ(run.enc->run->gopIDisplay, 2);
        }
        EXPECT_EQ(run.enc->passNumber, c.pass) << std::hex << c.flags;
        if (c.pass) {
            EXPECT_EQ(run.enc->rateStream, rate);
            // The whole mode field is kept, while passNumber is derived from it: 0xF00 gives pass
            // 2 and 0x900 gives pass 1.
            EXPECT_EQ(run.enc->multiPassMode, c.flags & 0xF00);
        }
        EXPECT_EQ(mpegOutVideoDone(run.enc, 1), 0);
    }
    rate->release(rate);
}

// With Init bit 0x800 and no stream handed over, the rate data goes to files in a folder below
// TMPDIR that carries the user id. The second half checks that a link in place of that folder
// makes Init fail.
TEST(RunOptions, SideFilesLiveInAPrivateFolder)
{
    const std::string base = vmtest::tempPath("sidefiles");
    ASSERT_EQ(mkdir(base.c_str(), 0755), 0);
    const char* old = std::getenv("TMPDIR");
    // The text is copied because the pointer from getenv may become invalid once setenv changes
    // the variable.
    const std::string oldValue = old ? old : "";
    setenv("TMPDIR", base.c_str(), 1);
    const std::string folder = base + "/velmira-videnc-" + std::to_string(getuid());
    {
        mpeg_v_settings s = smallSettings();
        EncodeRun run(s);
        ASSERT_EQ(run.init(0x800), 0);
        ASSERT_EQ(run.put(packFrame(makeYuv(64, 48, 0), "I420"), 64, 48), 0);
        EXPECT_EQ(mpegOutVideoDone(run.enc, 0), 0);
        EXPECT_EQ(run.enc->sideFileStream, nullptr);
    }
    struct stat st;
    // lstat looks at the entry itself and does not follow links, so a link to a folder would fail
    // the directory check.
    ASSERT_EQ(lstat(folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(access((folder + "/vbrdata.md" + std::to_string(i)).c_str(), F_OK), 0) << i;
    // Nothing may be left in the working directory either.
    EXPECT_NE(access("vbrdata.md0", F_OK), 0);

    // A folder of that name that is a link is not used.
    const std::string other = vmtest::tempPath("sidefiles-link");
    ASSERT_EQ(mkdir(other.c_str(), 0755), 0);
    const std::string target = other + "-target";
    // The target is a real folder with mode 0700, so being reached through a link is the one thing
    // that sets it apart from an acceptable folder.
    ASSERT_EQ(mkdir(target.c_str(), 0700), 0);
    ASSERT_EQ(symlink(target.c_str(), (other + "/velmira-videnc-" + std::to_string(getuid())).c_str()), 0);
    setenv("TMPDIR", other.c_str(), 1);
    {
        mpeg_v_settings s = smallSettings();
        EncodeRun run(s);
        EXPECT_EQ(run.init(0x800), 2);
    }
    // The refusal has to come before a file is created through the link.
    EXPECT_NE(access((target + "/vbrdata.md0").c_str(), F_OK), 0);
    // TMPDIR belongs to the whole process and later tests use it. An unset variable is removed
    // again instead of being left as an empty string.
    if (old)
        setenv("TMPDIR", oldValue.c_str(), 1);
    else
        unsetenv("TMPDIR");
}

// ---- statistics ----

TEST(RunStatistics, AbortAndFlush)
{
    {
        mpeg_v_settings s = smallSettings();
        EncodeRun run(s);
        ASSERT_EQ(run.init(), 0);
        for (int f = 0; f < 3; ++f) ASSERT_EQ(run.put(packFrame(makeYuv(64, 48, f), "I420"), 64, 48), 0);
        // Drops the lines printed so far, so the checks below see the output from here on.
        printed().clear();
        // An aborted run still returns 0 but prints the abort line in place of the averages. The
        // second block checks the reverse for a flushed run.
        EXPECT_EQ(mpegOutVideoDone(run.enc, 1), 0);
        EXPECT_TRUE(printed().infStartsWith("   aborted: 1, frames encoded: "));
        EXPECT_FALSE(printed().infStartsWith("   Frame size avg"));
    }
    {
        mpeg_v_settings s = smallSettings();
        EncodeRun run(s);
        ASSERT_EQ(run.init(), 0);
        EXPECT_EQ(mpegOutVideoGetMaxBitrate(run.enc), 0u);
        for (int f = 0; f < 3; ++f) ASSERT_EQ(run.put(packFrame(makeYuv(64, 48, f), "I420"), 64, 48), 0);
        printed().clear();
        EXPECT_EQ(mpegOutVideoDone(run.enc, 0), 0);
        EXPECT_TRUE(printed().infStartsWith("   Frame size avg = "));
        EXPECT_TRUE(printed().infStartsWith("   Bitrate avg = "));
        EXPECT_TRUE(printed().infStartsWith("   Mquant avg  ="));
        EXPECT_TRUE(printed().infStartsWith("   Total size  = "));
        EXPECT_TRUE(printed().infStartsWith("   I:mquant="));
        EXPECT_TRUE(printed().infStartsWith("   Total time: "));
        EXPECT_FALSE(printed().infStartsWith("   aborted"));
        // No rate window was counted: the average rate of the run.
        const double bits = 8.0 * double(bsMemStreamSize(run.out));
        const double avg = bits * 25.0 / 3.0;
        EXPECT_NEAR(double(mpegOutVideoGetMaxBitrate(run.enc)), avg, avg * 0.02);
    }
}

// ---- joining an earlier stream ----

TEST(RunJoin, StartStatePictureIsTheLastAnchor)
{
    VM_REQUIRE_FFMPEG();
    mpeg_v_settings s = cifSettings();
    EncodeRun earlier(s);
    ASSERT_EQ(earlier.init(), 0);
    // Pictures 7 to 9 are coded first, so picture 9 is the one handed over as the start picture
    // below.
    for (int f = 7; f < 10; ++f) ASSERT_EQ(earlier.put(packFrame(makeYuv(352, 288, f), "I420"), 352, 288), 0);
    ASSERT_EQ(mpegOutVideoDone(earlier.enc, 0), 0);
    EncodeRun run(s);
    const Frame last = packFrame(makeYuv(352, 288, 9), "I420");
    videoStartState start{};
    start.gopPictures = 2;
    start.iPosition = 0;
    start.width = 352;
    start.height = 288;
    start.fourcc = last.fourcc;
    start.picture = last.bytes.data();
    start.pitch = last.pitch;
    const intptr_t values[1] = {intptr_t(&start)};
    ASSERT_EQ(run.init(0x2000, values), 0);
    videoRun* r = run.enc->run;
    // The start picture occupies slot 1 as a finished anchor. Reading and writing therefore begin
    // at slot 2, where a fresh run begins at 1.
    EXPECT_EQ(r->qLastAnchor.load(), 1);
    EXPECT_EQ(r->qRead.load(), 2);
    EXPECT_EQ(r->qWrite.load(), 2);
    for (int f = 0; f < 3; ++f) ASSERT_EQ(run.put(packFrame(makeYuv(352, 288, f), "I420"), 352, 288), 0);
    ASSERT_EQ(mpegOutVideoDone(run.enc, 0), 0);
    // The joined run continues the earlier stream.
    std::vector<uint8_t> both(bsMemStreamData(earlier.out),
                              bsMemStreamData(earlier.out) + bsMemStreamSize(earlier.out));
    both.insert(both.end(), bsMemStreamData(run.out), bsMemStreamData(run.out) + bsMemStreamSize(run.out));
    const std::string path = vmtest::tempPath("joined.m1v");
    ASSERT_TRUE(vmtest::writeFile(path, both.data(), both.size()));
    vmtest::Probe pr = vmtest::probe(path, true);
    ASSERT_TRUE(pr.ok);
    // Three frames from each run; a smaller number would mean that the decoder lost pictures at
    // the join.
    EXPECT_EQ(pr.streams.at(0).getInt("nb_read_frames"), 6);
    std::string out;
    EXPECT_TRUE(decodesStrictly(path, &out)) << out;
}

} // namespace

// ---- coded input ----

namespace {

// Collects the stream positions of the access unit notices, skipping other kinds. Each position is
// where a unit ends, so unit i covers the bytes from ends[i - 1] to ends[i], and unit 0 starts at
// the beginning of the stream.
std::vector<uint64_t> unitEnds(bufstream* out)
{
    std::vector<uint64_t> ends;
    for (size_t i = 0; i < bsMemStreamNoticeCount(out); ++i) {
        uint32_t code = 0, size = 0;
        uint64_t pos = 0;
        bsMemStreamNoticeAt(out, i, &code, &pos, &size, nullptr, 0);
        if (code == MPEG_NOTICE_ACCESS_UNIT) ends.push_back(pos);
    }
    return ends;
}

} // namespace

// Takes the second unit of one run and feeds it, already coded, as the second picture of another
// run with the same settings. Both streams must then decode to the same pictures.
TEST(RunCodedInput, CodedPictureIsPassedThrough)
{
    VM_REQUIRE_FFMPEG();
    const mpeg_v_settings s = cifSettings();
    EncodeRun first(s);
    ASSERT_EQ(first.init(), 0);
    for (int f = 0; f < 3; ++f) ASSERT_EQ(first.put(packFrame(makeYuv(352, 288, f), "I420"), 352, 288), 0);
    ASSERT_EQ(mpegOutVideoDone(first.enc, 0), 0);
    const std::vector<uint64_t> ends = unitEnds(first.out);
    ASSERT_EQ(ends.size(), 3u);
    const uint8_t* data = bsMemStreamData(first.out);
    // The second unit: GOP header, then the picture.
    std::vector<uint8_t> unit(data + ends[0], data + ends[1]);

    EncodeRun second(s);
    ASSERT_EQ(second.init(), 0);
    ASSERT_EQ(second.put(packFrame(makeYuv(352, 288, 0), "I420"), 352, 288), 0);
    videoCodedPicture coded{0, 0, unit.data(), uint32_t(unit.size()), 7};
    videoCompletionRecord done{};
    // 0x50000 combines 0x10000 for the completion record and 0x40000 for the coded picture, so the
    // list has them in that order. No pixels are passed for this put.
    void* list[2] = {&done, &coded};
    ASSERT_EQ(mpegOutVideoPutFrame(second.enc, nullptr, 0, 352, 288, 0, 0x50000, list), 0);
    ASSERT_EQ(second.put(packFrame(makeYuv(352, 288, 2), "I420"), 352, 288), 0);
    ASSERT_EQ(mpegOutVideoDone(second.enc, 0), 0);
    EXPECT_EQ(done.flags, 0x100u);

    auto a = vmtest::decodeVideo(first.save("coded_first.m1v"), "yuv420p", {}, {"-fps_mode", "passthrough"});
    const std::string path = second.save("coded_second.m1v");
    std::string msg;
    EXPECT_TRUE(decodesStrictly(path, &msg)) << msg;
    auto b = vmtest::decodeVideo(path, "yuv420p", {}, {"-fps_mode", "passthrough"});
    ASSERT_TRUE(a && b);
    ASSERT_EQ(a->size(), b->size());
    const size_t frame = 352 * 288 * 3 / 2;
    // The outer frames are coded from the same input in both runs and the middle one is the same
    // coded data, so the bar is far higher than the thresholds used against other pictures.
    for (int f = 0; f < 3; ++f)
        EXPECT_EQ(vmtest::psnr8(a->data() + f * frame, b->data() + f * frame, frame), 99.0) << "frame " << f;
}

// A descriptor whose layout has no writer is given back without a picture.
TEST(RunDescriptors, LayoutWithoutWriterIsGivenBackEmpty)
{
    mpeg_v_settings s = smallSettings();
    EncodeRun run(s);
    ASSERT_EQ(run.init(), 0);
    const Frame f = packFrame(makeYuv(64, 48, 0), "I420");
    std::vector<uint8_t> a, b, c, d;
    videoOutputDescriptor convertGood = planarDescriptor("I420", 64, 48, a);
    videoOutputDescriptor convertBad = planarDescriptor("I420", 64, 48, b);
    // The buffers were set up for I420 and just the layout code is exchanged, so the descriptor is
    // otherwise valid.
    convertBad.fourcc = fourccOf("VUYA");
    void* l1[2] = {&convertGood, &convertBad};
    ASSERT_EQ(run.put(f, 64, 48, 0x7000, l1), 0);
    EXPECT_EQ(convertGood.flags, 0x120u);
    // 0x100 without 0x20: given back, but with no picture in it. The put itself still succeeds and
    // the other descriptor is filled.
    EXPECT_EQ(convertBad.flags, 0x100u);
    videoOutputDescriptor queuedGood = planarDescriptor("YV12", 64, 48, c);
    videoOutputDescriptor queuedBad = planarDescriptor("I420", 64, 48, d);
    queuedBad.fourcc = fourccOf("UyVy");
    // The unusable descriptor comes first here, so this also checks that it does not keep the next
    // one in the list from being filled.
    void* l2[2] = {&queuedBad, &queuedGood};
    ASSERT_EQ(run.put(f, 64, 48, 0x3000, l2), 0);
    ASSERT_EQ(mpegOutVideoDone(run.enc, 0), 0);
    EXPECT_EQ(queuedBad.flags, 0x100u);
    EXPECT_EQ(queuedGood.flags, 0x120u);
    // The store is still all zeros, so not even part of a picture was written.
    EXPECT_EQ(d, std::vector<uint8_t>(d.size(), 0));
}

// The statistics record handed to a picture report callback.
std::mutex gReportLock;
// Filled from the report callback and guarded by gReportLock, since the callback may run on the
// encoding thread.
std::vector<videoPictureStats> gReports;

TEST(RunDescriptors, PictureReports)
{
    mpeg_v_settings s = smallSettings();
    EncodeRun run(s);
    ASSERT_EQ(run.init(), 0);
    gReports.clear();
    auto collect = [](const videoPictureStats* st) {
        std::lock_guard<std::mutex> g(gReportLock);
        // The record is copied, not its address, because it is read again long after the callback
        // has returned.
        gReports.push_back(*st);
    };
    // The reports live outside the loop, as the encoder may use them until Done has returned.
    videoPictureReport reports[3];
    for (int f = 0; f < 3; ++f) {
        reports[f] = videoPictureReport{0, uint32_t(10 + f), uint32_t(20 + f), collect};
        void* list[1] = {&reports[f]};
        ASSERT_EQ(run.put(packFrame(makeYuv(64, 48, f), "I420"), 64, 48, 0x80000, list), 0);
    }
    ASSERT_EQ(mpegOutVideoDone(run.enc, 0), 0);
    std::lock_guard<std::mutex> g(gReportLock);
    ASSERT_EQ(gReports.size(), 3u);
    for (int f = 0; f < 3; ++f) {
        const int32_t* w = gReports[f].words;
        EXPECT_EQ(w[0], 3);
        // The two numbers given with the report come back unchanged, which lets a caller match a
        // report to its picture: 10 and 20 for the first, 12 and 22 for the third.
        EXPECT_EQ(w[1], 10 + f);
        EXPECT_EQ(w[2], 20 + f);
        EXPECT_EQ(w[6], 1);  // I picture
        EXPECT_EQ(w[7], 0);  // temporal_reference: each picture opens its GOP
        EXPECT_EQ(w[9], f);  // coded-picture count
        EXPECT_EQ(w[10], f); // temporal-reference base
        // Quantiser value: constant quality around 2 x vbr_quantiser, shaped by activity.
        EXPECT_GE(w[11], 2);
        EXPECT_LE(w[11], 12);
    }
}
