// Every processor build exports the whole life cycle, and a run driven through
// the symbols of a loaded build writes a stream that decodes.
#include "kernels.h"
#include "run_support.h"

#include <dlfcn.h>

using namespace runtest;

namespace {

// Each build is loaded as a shared library and its functions are looked up by name, as a host
// program would do. One test checks which names are visible; the other encodes two pictures
// through the looked-up pointers, saves the stream and has ffmpeg decode it. Library keeps the
// build loaded while those pointers are in use.
const char* const kLifeCycle[] = {
    "mpegOutVideoNew",          "mpegOutVideoInit",        "mpegOutVideoPutFrame", "mpegOutVideoPutFrameV",
    "mpegOutVideoPut",          "mpegOutVideoPutSeqUD",    "mpegOutVideoPut_UD",   "mpegOutVideoPutFrame_UD",
    "mpegOutVideoPutFrameV_UD", "mpegOutVideoDone",        "mpegOutVideoFree",     "mpegOutVideoGetMaxBitrate",
    "mpegOutVideoDefaults",     "mpegOutVideoChkSettings",
};

// RTLD_NOW makes unresolved functions fail at load, not at the first call, and RTLD_LOCAL keeps
// one build's symbols from serving another. A failed load leaves h null.
struct Library {
    void* h;
    explicit Library(const std::string& build)
        : h(dlopen((std::string(VM_BIN_DIR) + "/libvidenc." + build + ".so").c_str(), RTLD_NOW | RTLD_LOCAL))
    {
    }
    // Pointers obtained from get are dead after this, so they must not outlive the Library.
    ~Library()
    {
        if (h) dlclose(h);
    }
    // The compiler cannot check F against the real function, so a changed signature must be
    // changed here by hand too. Check h first: with glibc a null handle searches the whole program
    // instead of the build.
    template <typename F>
    F get(const char* name)
    {
        return reinterpret_cast<F>(dlsym(h, name));
    }
};

TEST(VidencExports, EveryBuildExportsTheLifeCycle)
{
    for (const char* build : {"001", "002", "003", "004"}) {
        Library lib(build);
        ASSERT_NE(lib.h, nullptr) << build << ": " << dlerror();
        for (const char* name : kLifeCycle) EXPECT_NE(dlsym(lib.h, name), nullptr) << build << " " << name;
        // Internal routines stay inside.
        EXPECT_EQ(dlsym(lib.h, "importPicture"), nullptr) << build;
        // dlsym on a handle also searches the libraries it depends on, so the name must not be
        // visible there either.
        EXPECT_EQ(dlsym(lib.h, "thrCreate"), nullptr) << build;
    }
}

TEST(VidencExports, RunThroughALoadedBuild)
{
    VM_REQUIRE_FFMPEG();
    for (const char* build : {"001", "004"}) {
        Library lib(build);
        ASSERT_NE(lib.h, nullptr) << dlerror();
        auto defaults = lib.get<const char* (*)(mpeg_v_settings*, int, int)>("mpegOutVideoDefaults");
        auto create =
            lib.get<videoEncoder* (*)(get_rc, const mpeg_v_settings*, void*, int, int, int)>("mpegOutVideoNew");
        auto init = lib.get<int (*)(videoEncoder*, bufstream*, uint32_t, const intptr_t*)>("mpegOutVideoInit");
        auto putV = lib.get<int (*)(videoEncoder*, videoFrameRecord*)>("mpegOutVideoPutFrameV");
        auto put = lib.get<int (*)(videoEncoder*, const uint8_t*)>("mpegOutVideoPut");
        auto done = lib.get<int (*)(videoEncoder*, int)>("mpegOutVideoDone");
        auto release = lib.get<void (*)(videoEncoder*)>("mpegOutVideoFree");
        auto maxRate = lib.get<uint32_t (*)(videoEncoder*)>("mpegOutVideoGetMaxBitrate");
        ASSERT_TRUE(defaults && create && init && putV && put && done && release && maxRate);
        mpeg_v_settings s;
        defaults(&s, 4, 1);
        s.i_frame_distance = s.p_frame_distance = 1;
        s.write_seq_end_code = 0;
        videoEncoder* enc = create(nullptr, &s, nullptr, -1, 0, 0);
        ASSERT_NE(enc, nullptr);
        // The stream belongs to the test, not the encoder: its data is still read after the
        // encoder is released, and it is released last.
        bufstream* out = bsMemStreamNew(64 * 1024);
        ASSERT_EQ(init(enc, out, 0, nullptr), 0);
        const Yuv pic = makeYuv(720, 576, 0);
        Frame f = packFrame(pic, "YUY2");
        videoFrameRecord rec{f.bytes.data(), f.pitch, 720, 576, f.fourcc, 0, 0, nullptr};
        ASSERT_EQ(putV(enc, &rec), 0);
        // mpegOutVideoPut: BGR4 rows 4 x the coded width apart.
        Frame bgra = packFrame(pic, "BGRA");
        // This call takes no size or pitch, so rows must be packed at 720 * 4 = 2880 bytes.
        ASSERT_EQ(put(enc, bgra.bytes.data()), 0);
        ASSERT_EQ(done(enc, 0), 0);
        EXPECT_GT(maxRate(enc), 0u);
        release(enc);
        const std::string path = vmtest::tempPath(std::string("loaded_") + build + ".m2v");
        ASSERT_TRUE(vmtest::writeFile(path, bsMemStreamData(out), bsMemStreamSize(out)));
        out->release(out);
        vmtest::Probe pr = vmtest::probe(path, true);
        ASSERT_TRUE(pr.ok) << pr.error;
        EXPECT_EQ(pr.streams.at(0).getInt("nb_read_frames"), 2) << build;
        std::string msg;
        EXPECT_TRUE(decodesStrictly(path, &msg)) << msg;
        auto decoded = vmtest::decodeVideo(path, "yuv420p", {}, {"-fps_mode", "passthrough"});
        ASSERT_TRUE(decoded.has_value());
        // Two 4:2:0 pictures of 720 * 576 * 3 / 2 = 622080 bytes each.
        ASSERT_EQ(decoded->size(), size_t(720 * 576 * 3));
        // The kernels the feature word picks: a SIMD class, or the plain code (a forced 0),
        // whose own transforms lose a little more.
        const double bound = videnc::kernelClassOf(videnc::cpuFlagsOfSimdMode(-1)) != videnc::kClassPlain ? 33.0 : 32.0;
        const double first = vmtest::psnr8(pic.y.data(), decoded->data(), pic.y.size());
        // Both puts carried the same picture, so the second is compared with the same luma, one
        // picture size further on.
        const double second = vmtest::psnr8(pic.y.data(), decoded->data() + 720 * 576 * 3 / 2, pic.y.size());
        std::printf("build %s: %.2f dB, %.2f dB\n", build, first, second);
        EXPECT_GT(first, bound) << build;
        EXPECT_GT(second, bound) << build;
    }
}

} // namespace
