// Smart rendering judged by ffmpeg: an unchanged re-export keeps the source's
// coded pictures, rendered frames and the structure around them are re-encoded,
// and the decision's edge cases.
#include "smartwrap.h"

#include "common/mpegkit.h"
#include "ffjudge.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Guards g_errors. Each helper that touches the list takes it for its whole body, and std::mutex
// is not recursive, so none of them may call another while holding it.
std::mutex g_lock;
std::vector<std::string> g_errors;

// The message sink that rc hands out under "err_printf". Each call becomes one entry in g_errors
// with no newline added, and vsnprintf cuts a message at 1023 characters.
int errPrintf(const char* fmt, ...)
{
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    std::lock_guard<std::mutex> g(g_lock);
    g_errors.emplace_back(buf);
    return 0;
}

// Resolver passed to smartWrapperNew: the library asks for a function by name and gets its
// address. A name not listed here yields nullptr.
void* rc(const char* name)
{
    if (!std::strcmp(name, "err_printf")) return reinterpret_cast<void*>(&errPrintf);
    if (!std::strcmp(name, "malloc")) return reinterpret_cast<void*>(&std::malloc);
    if (!std::strcmp(name, "free")) return reinterpret_cast<void*>(&std::free);
    return nullptr;
}

std::string errors()
{
    std::lock_guard<std::mutex> g(g_lock);
    std::string s;
    for (auto& e : g_errors) s += e + "\n";
    return s;
}

// The list is shared by all tests in the process, so it has to be emptied just before the call
// whose message is checked; otherwise an older entry could satisfy printed().
void clearErrors()
{
    std::lock_guard<std::mutex> g(g_lock);
    g_errors.clear();
}

// Compares whole entries, not substrings: the text must match the formatted message exactly,
// including any trailing newline.
bool printed(const std::string& text)
{
    std::lock_guard<std::mutex> g(g_lock);
    for (auto& e : g_errors)
        if (e == text) return true;
    return false;
}

// Encodes a test pattern to a raw MPEG-2 elementary stream and returns its path, or an empty
// string if ffmpeg fails, which callers must check before opening a Reader.
std::string makeSource(const std::string& name, int frames, const std::vector<std::string>& options)
{
    const std::string path = vmtest::tempPath(name);
    std::vector<std::string> argv = {"ffmpeg",    "-v",
                                     "error",     "-y",
                                     "-f",        "lavfi",
                                     "-i",        "testsrc2=size=352x288:rate=25",
                                     "-frames:v", std::to_string(frames),
                                     "-c:v",      "mpeg2video",
                                     "-b:v",      "2000k"};
    // ffmpeg applies output options to the next file named, so the extra options go in before the
    // path, which has to stay last.
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), {"-f", "mpeg2video", path});
    return vmtest::run(argv, true).status == 0 ? path : "";
}

// Keeps a source open for the life of the object. info.file_name points into the caller's string,
// so that string has to outlive the Reader; the tests use a named local declared earlier.
struct Reader {
    mpegDecInfo info;
    bool ok = false;
    explicit Reader(const std::string& path)
    {
        mpegDecInfoInit(&info);
        info.file_name = path.c_str();
        // Copies the four characters without a terminator. On a little-endian machine this gives
        // 0x30323449, the same value the tests pass as fourcc to PutFrame.
        std::memcpy(&info.fourcc, "I420", 4);
        info.buffer_size = 65536;
        ok = mpegDecOpenMPEG(&info) == 0;
    }
    ~Reader() { mpegDecCloseMPEG(&info); }
};

// Settings for an unchanged re-export of the source.
mpeg_v_settings settingsFor(const mpegDecInfo& src, double rate = 8e6)
{
    mpeg_v_settings s;
    mpegOutVideoDefaults(&s, 2, 1);
    s.horizontal_size = s.display_horizontal_size = src.width;
    s.vertical_size = s.display_vertical_size = src.height;
    s.i_frame_distance = src.gop_n;
    s.p_frame_distance = src.gop_m;
    // A vbv_delay of 0xFFFF is MPEG's mark for a variable rate stream. The flag has to follow the
    // source, since flipping it alone makes the input check report SMARTWRAP_RATE_MODE.
    s.fixed_vbv_delay = src.vbv_delay == 0xFFFF ? 1 : 0;
    s.progressive_sequence = s.progressive_frame = src.progressive_frame;
    s.topfirst = src.top_field_first;
    for (auto& t : s.frame_pred_dct_tab) t = 1;
    s.frame_rate_code = src.frame_rate_code;
    // The rate need not match for copying: a different one only adds
    // SMARTWRAP_VIDEO_COPY_OTHER_RATE. The default of 8e6 is well above the 2000k that makeSource
    // asks for.
    s.bit_rate = s.max_bit_rate = s.avg_bit_rate = rate;
    s.min_bit_rate = 0;
    s.write_seq_end_code = 0;
    mpegOutVideoPerformance(&s, 0, 16, 0);
    return s;
}

// Owns a wrapper and the memory stream it writes to. The test itself must call Init, then Attach,
// the PutFrame calls and Done.
struct Wrapped {
    smartwrapper_tt* w = nullptr;
    bufstream* out = nullptr;
    explicit Wrapped(const mpeg_v_settings& s)
    {
        w = smartWrapperNew(rc, &s, nullptr, 5, 0, 0);
        out = bsMemStreamNew(64 * 1024);
    }
    ~Wrapped()
    {
        // The wrapper was given the stream at Init, so it goes first and the stream is released
        // after it.
        smartWrapperFree(w);
        if (out) out->release(out);
    }
    // Writes out whatever the memory stream holds at this moment, so call it after Done, when the
    // output is complete.
    std::string save(const std::string& name)
    {
        const std::string path = vmtest::tempPath(name);
        vmtest::writeFile(path, bsMemStreamData(out), bsMemStreamSize(out));
        return path;
    }
};

// Strict decode: "explode" makes ffmpeg stop on a detected bitstream error, and at "-v error" any
// output is a complaint. Both the exit status and the empty output are needed, as ffmpeg can
// report an error and still exit with 0.
bool decodesSilently(const std::string& path, std::string* output)
{
    vmtest::CommandResult r = vmtest::run(
        {"ffmpeg", "-v", "error", "-err_detect", "+bitstream+buffer+explode", "-i", path, "-f", "null", "-"}, true);
    *output = r.output;
    return r.status == 0 && r.output.empty();
}

std::optional<std::vector<uint8_t>> decode(const std::string& path)
{
    // Passthrough keeps ffmpeg from duplicating or dropping pictures to suit timestamps, so frame
    // n of the result starts at n times the frame size.
    return vmtest::decodeVideo(path, "yuv420p", {}, {"-fps_mode", "passthrough"});
}

// The slice bytes of a coded frame (everything after its picture header's first bytes).
std::vector<uint8_t> slices(const uint8_t* data, int size)
{
    // Looks for the first start code 00 00 01 xx with xx from 01 to AF, the slice range. Picture
    // (00) and extension (B5) start codes fall outside it, so header fields that differ between
    // two streams do not affect the comparison.
    for (int i = 0; i + 4 <= size; ++i)
        if (!data[i] && !data[i + 1] && data[i + 2] == 1 && data[i + 3] >= 1 && data[i + 3] <= 0xAF)
            return std::vector<uint8_t>(data + i, data + size);
    // No slice found. Callers must reject an empty result, as two empty vectors would compare
    // equal.
    return {};
}

// Open GOPs of 12 pictures, two B pictures between anchors.
const std::vector<std::string> kSourceOptions = {"-g", "12", "-bf", "2"};

// Display numbers of the source's I pictures.
std::vector<int> iPictures(mpegDecInfo& info)
{
    // Each seek overwrites info's picture_type and coded frame, so nothing read from info earlier
    // survives this call. The numbers come out in ascending order; frames whose seek fails are
    // left out.
    std::vector<int> out;
    for (int n = 0; n < info.frame_count; ++n)
        if (mpegDecSeekCodedFrame(&info, n) == 0 && info.picture_type == 1) out.push_back(n);
    return out;
}

} // namespace

TEST(SmartWrap, UnchangedReExportKeepsTheCodedPictures)
{
    VM_REQUIRE_FFMPEG();
    const std::string src = makeSource("sw_source.m2v", 30, kSourceOptions);
    ASSERT_FALSE(src.empty());
    Reader primary(src);
    ASSERT_TRUE(primary.ok) << mpegDecGetLastErrString();
    const int frames = primary.info.frame_count;
    ASSERT_EQ(frames, 30);
    Wrapped w(settingsFor(primary.info));
    ASSERT_NE(w.w, nullptr) << errors();
    ASSERT_EQ(smartWrapperInit(w.w, w.out, 0), 0);
    const int flags = smartWrapperInputAttach(w.w, &primary.info);
    // The result is a set of bits on success and exactly 2 (SMARTWRAP_PARAMETER_ERROR) on failure,
    // so both checks are needed to tell an error from a refused copy.
    ASSERT_NE(flags, 2) << errors();
    EXPECT_TRUE(flags & SMARTWRAP_VIDEO_COPY) << std::hex << flags;
    // No picture is supplied for any frame, so each one has to come from the attached source.
    for (int n = 0; n < frames; ++n) ASSERT_EQ(smartWrapperPutFrame(w.w, n, 0, nullptr, 0, 0, 0, 0, 0), 0) << errors();
    ASSERT_EQ(smartWrapperDone(w.w, 0), 0) << errors();
    const std::string out = w.save("sw_unchanged.m2v");
    std::string msg;
    EXPECT_TRUE(decodesSilently(out, &msg)) << msg;
    // Read back through the reader: every coded picture is the source's.
    Reader back(out);
    ASSERT_TRUE(back.ok) << mpegDecGetLastErrString();
    ASSERT_EQ(back.info.frame_count, frames);
    for (int n = 0; n < frames; ++n) {
        ASSERT_EQ(mpegDecSeekCodedFrame(&primary.info, n), 0);
        const auto a = slices(primary.info.coded_frame, primary.info.coded_frame_size);
        const int typeA = primary.info.picture_type;
        ASSERT_EQ(mpegDecSeekCodedFrame(&back.info, n), 0);
        const auto b = slices(back.info.coded_frame, back.info.coded_frame_size);
        EXPECT_EQ(back.info.picture_type, typeA) << "frame " << n;
        EXPECT_FALSE(a.empty());
        EXPECT_TRUE(a == b) << "frame " << n;
    }
    const auto ref = decode(src), ours = decode(out);
    ASSERT_TRUE(ref && ours);
    // Comparing decoded pictures also covers what slices() skips: a wrong header field could
    // change the picture although the slice bytes are equal.
    EXPECT_TRUE(*ref == *ours);
}

TEST(SmartWrap, RenderedFramesAndTheirNeighboursAreReEncoded)
{
    VM_REQUIRE_FFMPEG();
    const std::string src = makeSource("sw_source.m2v", 30, kSourceOptions);
    ASSERT_FALSE(src.empty());
    const auto ref = decode(src);
    ASSERT_TRUE(ref.has_value());
    Reader primary(src);
    ASSERT_TRUE(primary.ok);
    const int w = primary.info.width, h = primary.info.height, frames = primary.info.frame_count;
    // I420 holds a full luma plane and two quarter-size chroma planes, hence 3/2: 352 x 288 gives
    // 152064 bytes.
    const size_t fsize = size_t(w) * h * 3 / 2;
    Wrapped wr(settingsFor(primary.info));
    ASSERT_EQ(smartWrapperInit(wr.w, wr.out, 0), 0);
    ASSERT_TRUE(smartWrapperInputAttach(wr.w, &primary.info) & SMARTWRAP_VIDEO_COPY);
    const std::vector<int> is = iPictures(primary.info);
    ASSERT_GE(is.size(), 3u);
    // The B picture after the second I picture is rendered: the caller's picture
    // is the source picture itself.
    const int r = is[1] + 1;
    const uint32_t i420 = 0x30323449;
    for (int n = 0; n < frames; ++n) {
        const int rendered = n == r;
        const uint8_t* pic = ref->data() + size_t(n) * fsize;
        ASSERT_EQ(smartWrapperPutFrame(wr.w, n, rendered, rendered ? pic : nullptr, w, w, h, i420, 0), 0) << errors();
    }
    ASSERT_EQ(smartWrapperDone(wr.w, 0), 0) << errors();
    const std::string out = wr.save("sw_rendered.m2v");
    std::string msg;
    EXPECT_TRUE(decodesSilently(out, &msg)) << msg;
    const auto ours = decode(out);
    ASSERT_TRUE(ours.has_value());
    // Equal sizes show that no frame was lost or added, and keep the offsets in the loop below
    // inside both buffers.
    ASSERT_EQ(ours->size(), ref->size());
    // Copied: up to the second I picture and from the third (the leading B picture
    // of the third predicts from re-encoded pictures, so it is re-encoded too).
    for (int n = 0; n < frames; ++n) {
        const uint8_t* a = ours->data() + size_t(n) * fsize;
        const uint8_t* b = ref->data() + size_t(n) * fsize;
        if (n <= is[1] || n >= is[2])
            EXPECT_TRUE(std::equal(a, a + fsize, b)) << "copied frame " << n;
        else
            EXPECT_GE(vmtest::psnr8(a, b, size_t(w) * h), 35.0) << "re-encoded frame " << n;
    }
}

TEST(SmartWrap, DecisionEdges)
{
    VM_REQUIRE_FFMPEG();
    const std::string src = makeSource("sw_source.m2v", 30, kSourceOptions);
    ASSERT_FALSE(src.empty());
    const auto ref = decode(src);
    ASSERT_TRUE(ref.has_value());
    Reader primary(src);
    ASSERT_TRUE(primary.ok);
    const int w = primary.info.width, h = primary.info.height;
    const size_t fsize = size_t(w) * h * 3 / 2;
    const mpeg_v_settings s = settingsFor(primary.info);

    {
        SCOPED_TRACE("PutFrame before Attach");
        Wrapped wr(s);
        clearErrors();
        // The result is 2 both before Init and after Init without a source; only the message tells
        // the two cases apart, so the list is cleared before each call.
        EXPECT_EQ(smartWrapperPutFrame(wr.w, 0, 0, nullptr, 0, 0, 0, 0, 0), 2);
        EXPECT_TRUE(printed("Video output settings not yet initialized"));
        ASSERT_EQ(smartWrapperInit(wr.w, wr.out, 0), 0);
        clearErrors();
        EXPECT_EQ(smartWrapperPutFrame(wr.w, 0, 0, nullptr, 0, 0, 0, 0, 0), 2);
        EXPECT_TRUE(printed("Smart rendering not available and rendered = false"));
        EXPECT_EQ(smartWrapperInputAttach(wr.w, nullptr), 2);
        EXPECT_TRUE(printed("Invalid mpegDecInfo parameter"));
        // Unlike Attach, which returns the check bits, Open is expected to return plain 0 on
        // success.
        EXPECT_EQ(smartWrapperInputOpen(wr.w, &primary.info), 0);
        EXPECT_EQ(smartWrapperDone(wr.w, 1), 0);
    }
    {
        SCOPED_TRACE("jump from 10 to 20");
        Wrapped wr(s);
        ASSERT_EQ(smartWrapperInit(wr.w, wr.out, 0), 0);
        ASSERT_TRUE(smartWrapperInputAttach(wr.w, &primary.info) & SMARTWRAP_VIDEO_COPY);
        const std::vector<int> is = iPictures(primary.info);
        ASSERT_EQ(mpegDecSeekCodedFrame(&primary.info, 10), 0);
        ASSERT_EQ(primary.info.picture_type, 3); // held when the jump comes
        std::vector<int> sequence;
        for (int n = 0; n <= 10; ++n) sequence.push_back(n);
        for (int n = 20; n < 30; ++n) sequence.push_back(n);
        for (int n : sequence) ASSERT_EQ(smartWrapperPutFrame(wr.w, n, 0, nullptr, 0, 0, 0, 0, 0), 0) << errors();
        ASSERT_EQ(smartWrapperDone(wr.w, 0), 0) << errors();
        const std::string out = wr.save("sw_jump.m2v");
        std::string msg;
        EXPECT_TRUE(decodesSilently(out, &msg)) << msg;
        const auto ours = decode(out);
        ASSERT_TRUE(ours.has_value());
        ASSERT_EQ(ours->size(), fsize * sequence.size());
        // Output position and source number part at the jump: k = 10 is frame 10, but k = 11 is
        // frame 20. Ours is indexed by k and ref by n.
        for (size_t k = 0; k < sequence.size(); ++k) {
            const int n = sequence[k];
            const uint8_t* a = ours->data() + k * fsize;
            const uint8_t* b = ref->data() + size_t(n) * fsize;
            // The held B pictures 9 and 10 are re-encoded at the jump; 20 on until the next I picture.
            if (n <= 8 || n >= is[2])
                EXPECT_TRUE(std::equal(a, a + fsize, b)) << "copied frame " << n;
            else
                EXPECT_GE(vmtest::psnr8(a, b, size_t(w) * h), 35.0) << "re-encoded frame " << n;
        }
    }
    {
        SCOPED_TRACE("a failing seek");
        Wrapped wr(s);
        ASSERT_EQ(smartWrapperInit(wr.w, wr.out, 0), 0);
        ASSERT_TRUE(smartWrapperInputAttach(wr.w, &primary.info) & SMARTWRAP_VIDEO_COPY);
        ASSERT_EQ(smartWrapperPutFrame(wr.w, 0, 0, nullptr, 0, 0, 0, 0, 0), 0);
        // Frame 500 does not exist: without a picture the frame fails, with one it is encoded.
        EXPECT_EQ(smartWrapperPutFrame(wr.w, 500, 0, nullptr, 0, 0, 0, 0, 0), 2);
        // The picture handed in as frame 501 is source frame 1, which is why the second output
        // frame is compared with ref at fsize.
        EXPECT_EQ(smartWrapperPutFrame(wr.w, 501, 0, ref->data() + fsize, w, w, h, 0x30323449, 0), 0);
        ASSERT_EQ(smartWrapperDone(wr.w, 0), 0) << errors();
        const auto ours = decode(wr.save("sw_seekfail.m2v"));
        ASSERT_TRUE(ours.has_value());
        // Two frames, 0 and 501: the refused frame 500 leaves nothing in the output.
        ASSERT_EQ(ours->size(), 2 * fsize);
        EXPECT_TRUE(std::equal(ours->begin(), ours->begin() + long(fsize), ref->begin()));
        EXPECT_GE(vmtest::psnr8(ours->data() + fsize, ref->data() + fsize, size_t(w) * h), 35.0);
    }
}

TEST(SmartWrap, EighthHeldBPictureIsRefused)
{
    VM_REQUIRE_FFMPEG();
    // Seven B pictures between anchors (the encoder's limit); the third anchor is
    // made a B picture, so frames 9 to 16 are eight B pictures in a row.
    const std::string made = makeSource("sw_manyb.m2v", 50, {"-g", "24", "-bf", "7", "-b_strategy", "0"});
    ASSERT_FALSE(made.empty());
    std::vector<uint8_t> es = vmtest::readFile(made);
    int anchors = 0;
    // Finds picture headers (00 00 01 00). The coding type is bits 3 to 5 of the second byte after
    // the start code, below the last two bits of the temporal reference. Because && stops early,
    // anchors counts only pictures that are not B (3), in coded order.
    for (size_t i = 0; i + 6 < es.size(); ++i)
        if (!es[i] && !es[i + 1] && es[i + 2] == 1 && es[i + 3] == 0 && ((es[i + 5] >> 3) & 7) != 3 && ++anchors == 3) {
            ASSERT_EQ((es[i + 5] >> 3) & 7, 2);
            // Changes only the three type bits; the neighbouring temporal reference and vbv_delay
            // bits stay. For example 0x57 has type 2 (P): masked it is 0x47, and with 3 << 3 added
            // it becomes 0x5F, type 3 (B).
            es[i + 5] = uint8_t((es[i + 5] & ~0x38) | (3 << 3));
            break;
        }
    ASSERT_EQ(anchors, 3);
    const std::string src = vmtest::tempPath("sw_manyb_patched.m2v");
    vmtest::writeFile(src, es.data(), es.size());
    Reader primary(src);
    ASSERT_TRUE(primary.ok);
    Wrapped wr(settingsFor(primary.info));
    ASSERT_NE(wr.w, nullptr) << errors();
    ASSERT_EQ(smartWrapperInit(wr.w, wr.out, 0), 0);
    ASSERT_TRUE(smartWrapperInputAttach(wr.w, &primary.info) & SMARTWRAP_VIDEO_COPY) << errors();
    clearErrors();
    int result = 0, n = 0;
    // ++n still runs after the failing call, before result is tested, so n ends one past the
    // refused frame.
    for (; n < primary.info.frame_count && result == 0; ++n)
        result = smartWrapperPutFrame(wr.w, n, 0, nullptr, 0, 0, 0, 0, 0);
    EXPECT_EQ(result, 2);
    EXPECT_EQ(n, 17); // frame 16, the eighth held B picture, is refused
    EXPECT_TRUE(printed("Maximum B frame capability (7) exceeded")) << errors();
    smartWrapperDone(wr.w, 1);
}

TEST(SmartWrap, InputCheckBits)
{
    VM_REQUIRE_FFMPEG();
    const std::string src = makeSource("sw_source.m2v", 30, kSourceOptions);
    ASSERT_FALSE(src.empty());
    Reader primary(src);
    ASSERT_TRUE(primary.ok);
    const mpegDecInfo& info = primary.info;
    // Takes the source's own bit rate instead of the default, so that the unchanged row does not
    // carry the other-rate bit.
    const mpeg_v_settings same = settingsFor(info, info.bit_rate);
    struct Row {
        const char* name;
        void (*tweak)(mpeg_v_settings&);
        // Each value includes 0x300000 (audio differs, no audio settings), as no audio settings
        // are passed. A copyable row adds 0x10; a mismatch replaces that with 0x100 plus the
        // field's own bit, so width gives 0x300000 + 0x100 + 0x400 = 0x300500.
        int want;
    } rows[] = {
        {"identical", [](mpeg_v_settings&) {}, 0x300010},
        {"identical, other rate", [](mpeg_v_settings& v) { v.bit_rate = v.max_bit_rate = 1234567; }, 0x300050},
        {"width", [](mpeg_v_settings& v) { v.horizontal_size = 320; }, 0x300500},
        {"height", [](mpeg_v_settings& v) { v.vertical_size = 240; }, 0x300900},
        {"I distance", [](mpeg_v_settings& v) { v.i_frame_distance = 15; }, 0x302100},
        {"P distance", [](mpeg_v_settings& v) { v.p_frame_distance = 1; }, 0x301100},
        {"MPEG-1 target", [](mpeg_v_settings& v) { v.video_type = 0; }, 0x304100},
        {"fixed vbv_delay", [](mpeg_v_settings& v) { v.fixed_vbv_delay ^= 1; }, 0x308100},
        {"frame rate", [](mpeg_v_settings& v) { v.frame_rate_code = 4; }, 0x340100},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Each row starts from a fresh copy, so one row's change cannot leak into the next.
        mpeg_v_settings v = same;
        r.tweak(v);
        EXPECT_EQ(smartWrapperInputCheck(&v, nullptr, &info, 0), r.want)
            << std::hex << smartWrapperInputCheck(&v, nullptr, &info, 0);
    }
    // The check needs the source info and at least one of the two settings; without either it
    // returns only the parameter error.
    EXPECT_EQ(smartWrapperInputCheck(nullptr, nullptr, &info, 0), 2);
    EXPECT_EQ(smartWrapperInputCheck(&same, nullptr, nullptr, 0), 2);
    EXPECT_EQ(smartWrapperInputCheck(nullptr, nullptr, nullptr, 0), 2);
    // Audio settings alone are a valid call. The mask 0x100300 picks audio differs, video differs
    // and no video settings, leaving the single audio field bits unchecked.
    mpeg_a_settings a;
    mpegOutAudioDefaults(&a, 2);
    // The source has no audio: every audio field differs from its zeros.
    EXPECT_EQ(smartWrapperInputCheck(nullptr, &a, &info, 48000) & 0x100300, 0x100300);
}
