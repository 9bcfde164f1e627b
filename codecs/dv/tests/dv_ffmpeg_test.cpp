// The DV codec judged by ffmpeg: our frames decoded by its dvvideo decoder, its frames decoded by us.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "dv_test_util.h"
#include "dvcodec.h"
#include "ffjudge.h"

using namespace dvtest;

namespace {

struct SystemCase {
    const char* name;
    int h;
    const char* rate;
    uint32_t flags;
    const char* aspect;
};

const SystemCase kSystems[] = {
    {"pal", 576, "25/1", 0, "4:3"},
    {"pal169", 576, "25/1", DV_ENC_WIDE, "16:9"},
    {"ntsc", 480, "30000/1001", 0, "4:3"},
    {"ntsc169", 480, "30000/1001", DV_ENC_WIDE, "16:9"},
};

std::string writeFrames(const std::string& name, const std::vector<std::vector<uint8_t>>& frames)
{
    std::vector<uint8_t> all;
    for (const auto& f : frames) all.insert(all.end(), f.begin(), f.end());
    std::string path = vmtest::tempPath(name);
    vmtest::writeFile(path, all.data(), all.size());
    return path;
}

} // namespace

TEST(DvFfmpeg, OurFramesProbeAndDecodeCleanly)
{
    VM_REQUIRE_FFMPEG();
    for (const auto& sc : kSystems) {
        SCOPED_TRACE(sc.name);
        Planes p = makePicture(720, sc.h);
        auto uyvy = toUyvy(p);
        std::vector<std::vector<uint8_t>> frames = {encode(uyvy, 720, sc.h, fourcc('U', 'Y', 'V', 'Y'), sc.flags),
                                                    encode(toBgra(p), 720, sc.h, fourcc('B', 'G', 'R', 'A'), sc.flags)};
        ASSERT_EQ(frames[0].size(), sc.h == 576 ? 144000u : 120000u);
        std::string path = writeFrames(std::string("ours_") + sc.name + ".dif", frames);
        vmtest::Probe pr = vmtest::probe(path, true, {"-f", "dv"});
        ASSERT_TRUE(pr.ok) << pr.error;
        const vmtest::ProbeStream* v = pr.stream("video");
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->codecName(), "dvvideo");
        EXPECT_EQ(v->getInt("width"), 720);
        EXPECT_EQ(v->getInt("height"), sc.h);
        EXPECT_EQ(v->get("r_frame_rate"), sc.rate);
        EXPECT_EQ(v->get("display_aspect_ratio"), sc.aspect);
        EXPECT_EQ(v->getInt("nb_read_frames"), 2);
        auto res = vmtest::run({"ffmpeg", "-v", "error", "-f", "dv", "-i", path, "-f", "null", "-"}, true);
        EXPECT_EQ(res.status, 0);
        // The subcode blocks carry no time code pack (left 0xFF); the demuxer says so. Any other line is an error.
        std::string other;
        size_t at = 0;
        while (at < res.output.size()) {
            size_t nl = res.output.find('\n', at);
            std::string line = res.output.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
            if (!line.empty() && line.find("Detected timecode is invalid") == std::string::npos) other += line + "\n";
            at = nl == std::string::npos ? res.output.size() : nl + 1;
        }
        EXPECT_EQ(other, "") << "ffmpeg reported errors decoding our frames";
    }
}

// Planes of a yuv444p picture as ffmpeg wrote them.
struct Decoded444 {
    const uint8_t* y;
    const uint8_t* cb;
    const uint8_t* cr;
};
Decoded444 planes444(const std::vector<uint8_t>& raw, size_t n)
{
    return {raw.data(), raw.data() + n, raw.data() + 2 * n};
}

// DV is fixed-rate: our encoder's quality on a source against ffmpeg's own encoder on the same source,
// every plane decoded by ffmpeg and compared with the source (chroma upsampled by ffmpeg to 4:4:4).
TEST(DvFfmpeg, QualityPerPlaneBesideFfmpegEncoder)
{
    VM_REQUIRE_FFMPEG();
    // Floors just below what the encoder reaches on this picture (Y, Cb, Cr in dB).
    struct Floor {
        const char* name;
        double y, cb, cr;
    };
    const Floor floors[] = {{"pal", 50.5, 49.7, 49.1}, {"ntsc", 50.5, 51.8, 46.6}};
    for (const auto& sc : kSystems) {
        if (sc.flags) continue;
        SCOPED_TRACE(sc.name);
        const Floor& fl = floors[sc.h == 576 ? 0 : 1];
        Planes p = makePicture(720, sc.h, 3);
        // The UYVY source carries the chroma of the even pixel; the reference repeats it on the odd one.
        std::vector<uint8_t> srcCb = p.cb, srcCr = p.cr;
        for (size_t k = 0; k + 1 < srcCb.size(); k += 2) {
            srcCb[k + 1] = srcCb[k];
            srcCr[k + 1] = srcCr[k];
        }
        auto uyvy = toUyvy(p);
        std::string src = vmtest::tempPath(std::string("src_") + sc.name + ".uyvy");
        vmtest::writeFile(src, uyvy.data(), uyvy.size());
        std::string ours =
            writeFrames(std::string("q_") + sc.name + ".dif", {encode(uyvy, 720, sc.h, fourcc('U', 'Y', 'V', 'Y'))});
        std::string theirs = vmtest::tempPath(std::string("q_") + sc.name + "_ff.dv");
        std::string size = "720x" + std::to_string(sc.h);
        auto r =
            vmtest::run({"ffmpeg",   "-v",      "error", "-y",      "-f",       "rawvideo",
                         "-pix_fmt", "uyvy422", "-s",    size,      "-r",       sc.rate,
                         "-i",       src,       "-c:v",  "dvvideo", "-pix_fmt", sc.h == 576 ? "yuv420p" : "yuv411p",
                         "-f",       "dv",      theirs},
                        true);
        ASSERT_EQ(r.status, 0) << r.output;
        auto a = vmtest::decodeVideo(ours, "yuv444p", {"-f", "dv"});
        auto b = vmtest::decodeVideo(theirs, "yuv444p", {"-f", "dv"});
        ASSERT_TRUE(a && b);
        size_t n = p.y.size();
        ASSERT_EQ(a->size(), 3 * n);
        ASSERT_EQ(b->size(), 3 * n);
        Decoded444 da = planes444(*a, n), db = planes444(*b, n);
        double oy = vmtest::psnr8(da.y, p.y.data(), n), ocb = vmtest::psnr8(da.cb, srcCb.data(), n),
               ocr = vmtest::psnr8(da.cr, srcCr.data(), n);
        double ty = vmtest::psnr8(db.y, p.y.data(), n), tcb = vmtest::psnr8(db.cb, srcCb.data(), n),
               tcr = vmtest::psnr8(db.cr, srcCr.data(), n);
        std::printf("%s: PSNR ours Y %.2f Cb %.2f Cr %.2f dB, ffmpeg encoder Y %.2f Cb %.2f Cr %.2f dB\n", sc.name, oy,
                    ocb, ocr, ty, tcb, tcr);
        // ffmpeg's encoder searches the quantiser per segment; ours keeps the fixed choice of its tables,
        // which puts its luma about 5.5 dB and its chroma about 3 dB behind.
        EXPECT_GT(oy, ty - 6.0);
        EXPECT_GT(ocb, tcb - 4.0);
        EXPECT_GT(ocr, tcr - 4.0);
        EXPECT_GT(oy, fl.y);
        EXPECT_GT(ocb, fl.cb);
        EXPECT_GT(ocr, fl.cr);
    }
}

// ffmpeg-made frames decoded by us: every plane against the source beside ffmpeg's own decode of them
// (the two inverse transforms differ, so fidelity is compared), and close to ffmpeg's decode.
TEST(DvFfmpeg, FfmpegFramesDecodeLikeFfmpeg)
{
    VM_REQUIRE_FFMPEG();
    struct Case {
        const char* name;
        int h;
        const char* rate;
        const char* pixfmt;
        const char* aspect;
        double floorY, floorC;                       // just below what our decode reaches against the source
        double floorHalfY, floorHalfCb, floorHalfCr; // the same for the half-size decode against ffmpeg's
    };
    const Case cases[] = {{"pal", 576, "25", "yuv420p", "4:3", 57.0, 52.0, 33.7, 30.6, 26.1},
                          {"ntsc", 480, "30000/1001", "yuv411p", "4:3", 57.3, 51.4, 33.4, 29.9, 23.2},
                          {"pal169", 576, "25", "yuv420p", "16:9", 57.0, 52.0, 0, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = vmtest::tempPath(std::string("ff_") + c.name + ".dv");
        std::string rawSrc = vmtest::tempPath(std::string("ff_") + c.name + ".yuv");
        std::string size = "720x" + std::to_string(c.h);
        std::string src = "testsrc=size=" + size + ":rate=" + c.rate;
        auto r = vmtest::run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", src, "-frames:v", "2", "-pix_fmt",
                              c.pixfmt, "-f", "rawvideo", rawSrc},
                             true);
        ASSERT_EQ(r.status, 0) << r.output;
        r = vmtest::run({"ffmpeg", "-v", "error", "-y",   "-f",      "rawvideo", "-pix_fmt", c.pixfmt, "-s", size, "-r",
                         c.rate,   "-i", rawSrc,  "-c:v", "dvvideo", "-aspect",  c.aspect,   "-f",     "dv", path},
                        true);
        ASSERT_EQ(r.status, 0) << r.output;
        auto source = vmtest::readFile(rawSrc);
        auto file = vmtest::readFile(path);
        size_t frameBytes = c.h == 576 ? 144000 : 120000;
        ASSERT_EQ(file.size(), 2 * frameBytes);
        auto ref = vmtest::decodeVideo(path, c.pixfmt, {"-f", "dv"});
        ASSERT_TRUE(ref);
        size_t ySize = size_t(720) * c.h;
        int cw = c.h == 576 ? 360 : 180, ch = c.h == 576 ? c.h / 2 : c.h;
        size_t cSize = size_t(cw) * ch;
        ASSERT_EQ(ref->size(), 2 * (ySize + 2 * cSize));
        ASSERT_EQ(source.size(), ref->size());
        // ffmpeg's decode with its chroma brought to every pixel: the half-size judge below reads 2 x 2 means of it.
        auto ref444 = vmtest::decodeVideo(path, "yuv444p", {"-f", "dv"});
        ASSERT_TRUE(ref444);
        ASSERT_EQ(ref444->size(), 2 * 3 * ySize);
        uint32_t sys = get_DV_system(file.data(), uint32_t(frameBytes));
        EXPECT_EQ(sys & 0xFF, c.h == 576 ? 0u : 3u);
        EXPECT_EQ((sys & 0x1000) != 0, std::string(c.aspect) == "16:9");
        for (int f = 0; f < 2; ++f) {
            std::vector<uint8_t> frame(file.begin() + f * frameBytes, file.begin() + (f + 1) * frameBytes);
            auto ours = decode(frame, 720, c.h, fourcc('V', 'U', 'Y', 'A'), 4);
            const uint8_t* ry = ref->data() + f * (ySize + 2 * cSize);
            const uint8_t* rcb = ry + ySize;
            const uint8_t* rcr = rcb + cSize;
            const uint8_t* sy = source.data() + f * (ySize + 2 * cSize);
            const uint8_t* scb = sy + ySize;
            const uint8_t* scr = scb + cSize;
            std::vector<uint8_t> oy(ySize), ocb(cSize), ocr(cSize);
            for (size_t k = 0; k < ySize; ++k) oy[k] = ours[4 * k + 2];
            for (int j = 0; j < ch; ++j)
                for (int i = 0; i < cw; ++i) {
                    int line, col;
                    if (c.h == 576) {
                        // Chroma row k of a 16-line macroblock row sits on lines 4 (k div 2) + k mod 2 (and + 2).
                        int k = j % 8;
                        line = (j / 8) * 16 + 4 * (k / 2) + k % 2;
                        col = 2 * i;
                    } else {
                        line = j;
                        col = 4 * i;
                    }
                    size_t o = (size_t(line) * 720 + col) * 4;
                    ocr[size_t(j) * cw + i] = ours[o + 0];
                    ocb[size_t(j) * cw + i] = ours[o + 1];
                }
            double qy = vmtest::psnr8(oy.data(), ry, ySize);
            double qcb = vmtest::psnr8(ocb.data(), rcb, cSize);
            double qcr = vmtest::psnr8(ocr.data(), rcr, cSize);
            std::printf("%s frame %d: PSNR against ffmpeg's decode Y %.2f Cb %.2f Cr %.2f dB\n", c.name, f, qy, qcb,
                        qcr);
            EXPECT_GT(qy, 50.0);
            EXPECT_GT(qcb, 50.0);
            EXPECT_GT(qcr, 50.0);
            double sqy = vmtest::psnr8(oy.data(), sy, ySize), sqcb = vmtest::psnr8(ocb.data(), scb, cSize),
                   sqcr = vmtest::psnr8(ocr.data(), scr, cSize);
            double fy = vmtest::psnr8(ry, sy, ySize), fcb = vmtest::psnr8(rcb, scb, cSize),
                   fcr = vmtest::psnr8(rcr, scr, cSize);
            std::printf(
                "%s frame %d: PSNR against the source ours Y %.2f Cb %.2f Cr %.2f dB, ffmpeg Y %.2f Cb %.2f Cr %.2f "
                "dB\n",
                c.name, f, sqy, sqcb, sqcr, fy, fcb, fcr);
            // Our integer inverse transform costs about 2.5 dB of luma against ffmpeg's.
            EXPECT_GT(sqy, fy - 2.8);
            EXPECT_GT(sqcb, fcb - 0.5);
            EXPECT_GT(sqcr, fcr - 0.5);
            EXPECT_GT(sqy, c.floorY);
            EXPECT_GT(sqcb, c.floorC);
            EXPECT_GT(sqcr, c.floorC);

            // Half size (a 360-pixel destination; 16:9 frames are letterboxed there): every plane against 2 x 2
            // means of ffmpeg's full decode.
            if (std::string(c.aspect) != "4:3") continue;
            const int hw = 360, hh = c.h / 2;
            auto half = decode(frame, hw, hh, fourcc('V', 'U', 'Y', 'A'), 4);
            const uint8_t* full = ref444->data() + size_t(f) * 3 * ySize;
            double hq[3];
            for (int pl = 0; pl < 3; ++pl) {
                const uint8_t* fp = full + pl * ySize;
                std::vector<uint8_t> mean(size_t(hw) * hh), got(mean.size());
                for (int l = 0; l < hh; ++l)
                    for (int x = 0; x < hw; ++x) {
                        const uint8_t* q = fp + size_t(2 * l) * 720 + 2 * x;
                        mean[size_t(l) * hw + x] = uint8_t((q[0] + q[1] + q[720] + q[721] + 2) / 4);
                        // VUYA bytes: Cr, Cb, Y, alpha
                        got[size_t(l) * hw + x] = half[(size_t(l) * hw + x) * 4 + (pl == 0 ? 2 : pl == 1 ? 1 : 0)];
                    }
                hq[pl] = vmtest::psnr8(got.data(), mean.data(), mean.size());
            }
            std::printf("%s frame %d: half size against ffmpeg's decode Y %.2f Cb %.2f Cr %.2f dB\n", c.name, f, hq[0],
                        hq[1], hq[2]);
            EXPECT_GT(hq[0], c.floorHalfY);
            // The half-size decode keeps 4 x 4 chroma samples a macroblock, so its chroma stays well below its luma.
            EXPECT_GT(hq[1], c.floorHalfCb);
            EXPECT_GT(hq[2], c.floorHalfCr);
        }
    }
}
