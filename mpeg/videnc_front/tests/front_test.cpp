// The front library is loaded afresh in a child process per case, since it
// picks its build once, when the dynamic loader maps it.
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "videnc.h"

namespace {

// Checks which processor build the front library loads and what its exports answer with and
// without one. Each case forks a child through inChild, which forces the feature word, loads the
// front and sends its findings back as text over a pipe. The parent only compares strings. It must
// not load the front itself, because a forked child would inherit the mapping and the build
// already chosen.
const std::string kBin = VM_BIN_DIR;

// The processor build mapped into this process ("" when none).
std::string mappedBuild()
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        // "libvidenc." is 10 characters long, so the three characters from at + 10 are the build
        // number, such as 004. The front's own libvidenc.so does not match the search text.
        const auto at = line.find("libvidenc.00");
        if (at != std::string::npos) return line.substr(at + 10, 3);
    }
    return "";
}

// Runs body in a child with VM_CPU_FEATURES set (null: unset); returns what the
// child wrote, or "crash".
template <class F>
std::string inChild(const char* word, F body)
{
    int fds[2];
    if (pipe(fds) != 0) return "pipe";
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        // The variable has to be in place before body runs, since the front makes its choice
        // inside dlopen.
        if (word)
            setenv("VM_CPU_FEATURES", word, 1);
        else
            unsetenv("VM_CPU_FEATURES");
        const std::string out = body();
        (void)!write(fds[1], out.data(), out.size());
        // _exit skips the exit handlers and stdio flushing inherited from the test program, which
        // belong to the parent.
        _exit(0);
    }
    // The parent's copy of the write end must be closed, or the read loop below would never see
    // the end of the data.
    close(fds[1]);
    std::string got;
    char buf[256];
    // Reading to the end comes before waitpid: a child blocked on a full pipe could not exit while
    // the parent waited for it.
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) got.append(buf, size_t(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A signal or a non-zero exit status discards any text that did arrive.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "crash";
    return got;
}

template <class F>
F sym(void* h, const char* name)
{
    // A missing symbol comes back as null; calling it kills the child, and the case then reports
    // "crash".
    return reinterpret_cast<F>(dlsym(h, name));
}

} // namespace

TEST(VidencFront, ForcedFeatureWordLoadsItsBuild)
{
    // The combined words pin the order of the choice. 0x2a0 is 0x220 with 0x80 added and still
    // gives 004; 0xe0 is 0x60 with 0x80 added and gives 003 instead of 002. 0x40 alone is not
    // enough for 002.
    struct Row {
        const char* word;
        const char* build;
    } rows[] = {
        {"0x20", "001"},  {"0x60", "002"}, {"0x80", "003"}, {"0x220", "004"},
        {"0x2a0", "004"}, {"0xe0", "003"}, {"0x40", "001"}, {"0", "001"}, {"0x2000", "001"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.word);
        const std::string got = inChild(r.word, [] {
            void* h = dlopen((kBin + "/libvidenc.so").c_str(), RTLD_NOW | RTLD_LOCAL);
            if (!h) return std::string("no front");
            // The brackets keep a front that loaded without a build, "[]", apart from the other
            // outcomes.
            return "[" + mappedBuild() + "]";
        });
        EXPECT_EQ(got, std::string("[") + r.build + "]");
    }
}

TEST(VidencFront, ForwardsToTheBuild)
{
    const std::string got = inChild("0x220", [] {
        void* h = dlopen((kBin + "/libvidenc.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!h) return std::string("no front");
        auto defaults = sym<decltype(&mpegOutVideoDefaults)>(h, "mpegOutVideoDefaults");
        auto chk = sym<decltype(&mpegOutVideoChkSettings)>(h, "mpegOutVideoChkSettings");
        auto create = sym<decltype(&mpegOutVideoNew)>(h, "mpegOutVideoNew");
        auto release = sym<decltype(&mpegOutVideoFree)>(h, "mpegOutVideoFree");
        mpeg_v_settings s;
        std::memset(&s, 0, sizeof s);
        const char* name = defaults(&s, 4, 1);
        std::string out = name ? "named " : "unnamed ";
        out += std::to_string(chk(nullptr, &s, 0, nullptr)) + " ";
        // Null settings give 2, which is also the front's own answer for an unbound export. The 0
        // before it, "named" and "new" are what prove that a build was reached.
        out += std::to_string(chk(nullptr, nullptr, 0, nullptr)) + " ";
        videoEncoder* e = create(nullptr, &s, nullptr, 0, 0, 0);
        out += e ? "new" : "null";
        release(e);
        return out;
    });
    EXPECT_EQ(got, "named 0 2 new");
}

namespace {

// The answers of every forwarder, from a front library at path.
std::string failureValues(const std::string& path)
{
    // The calls below append their answers in the order that kUnbound lists them, so a call added
    // or moved here needs the same change there.
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) return std::string("no front");
    mpeg_v_settings s;
    std::memset(&s, 0, sizeof s);
    std::string out = "[" + mappedBuild() + "] ";
    out += sym<decltype(&mpegOutVideoNew)>(h, "mpegOutVideoNew")(nullptr, &s, nullptr, 0, 0, 0) ? "new " : "null ";
    out +=
        std::to_string(sym<decltype(&mpegOutVideoChkSettings)>(h, "mpegOutVideoChkSettings")(nullptr, &s, 0, nullptr));
    // The answer goes straight into a std::string, so the export must return an empty string and
    // not null when nothing is bound.
    out += " [" + std::string(sym<decltype(&mpegOutVideoGetLastErrString)>(h, "mpegOutVideoGetLastErrString")()) + "] ";
    out += sym<decltype(&mpegOutVideoDefaults)>(h, "mpegOutVideoDefaults")(&s, 2, 1) ? "named " : "unnamed ";
    out += std::to_string(sym<decltype(&mpegOutVideoCheckNext)>(h, "mpegOutVideoCheckNext")()) + " ";
    out += std::to_string(sym<decltype(&mpegOutVideoCheckSettings)>(h, "mpegOutVideoCheckSettings")(&s)) + " ";
    out += std::to_string(sym<decltype(&mpegOutVideoCheckFirst)>(h, "mpegOutVideoCheckFirst")(nullptr, &s)) + " ";
    out += std::to_string(sym<decltype(&mpegOutVideoPerformance)>(h, "mpegOutVideoPerformance")(&s, 0, 0, 0)) + " ";
    out += std::to_string(sym<decltype(&mpegOutVideoInit)>(h, "mpegOutVideoInit")(nullptr, nullptr, 0, nullptr)) + " ";
    out += std::to_string(sym<decltype(&mpegOutVideoPutFrame)>(h, "mpegOutVideoPutFrame")(nullptr, nullptr, 0, 0, 0, 0,
                                                                                          0, nullptr)) +
           " ";
    out += std::to_string(sym<decltype(&mpegOutVideoPut)>(h, "mpegOutVideoPut")(nullptr, nullptr)) + " ";
    out += std::to_string(sym<decltype(&mpegOutVideoPutFrameV)>(h, "mpegOutVideoPutFrameV")(nullptr, nullptr)) + " ";
    out += std::to_string(sym<decltype(&mpegOutVideoDone)>(h, "mpegOutVideoDone")(nullptr, 0)) + " ";
    out += std::to_string(sym<decltype(&mpegOutVideoGetMaxBitrate)>(h, "mpegOutVideoGetMaxBitrate")(nullptr));
    // Adds no text; it only has to return without crashing on an unbound slot.
    sym<decltype(&mpegOutVideoFree)>(h, "mpegOutVideoFree")(nullptr);
    return out;
}

// In call order: no build mapped, null encoder, 2 from the settings check, empty error text, no
// defaults name, 0 from CheckNext, eight exports answering 2, and a maximum bitrate of 0.
const char* kUnbound = "[] null 2 [] unnamed 0 2 2 2 2 2 2 2 2 0";

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
// Clang reports sanitizers through __has_feature. The test sits in its own nested #if because a
// preprocessor without that feature could not parse the expression.
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

} // namespace

TEST(VidencFront, NoBuildGivesTheFailureValues)
{
    // A copy of the front alone: its run path finds no build beside it. (The
    // sanitizers' dlopen interceptor searches with the test program's run path,
    // which holds the builds, so this needs a plain build.)
    if (kSanitized) GTEST_SKIP() << "the sanitizers' dlopen finds the builds beside the test program";
    // The process id in the name keeps test runs going on at the same time out of each other's
    // directory.
    const auto dir = std::filesystem::temp_directory_path() / ("vidfront_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::filesystem::copy_file(kBin + "/libvidenc.so", dir / "libvidenc.so",
                               std::filesystem::copy_options::overwrite_existing);
    const std::string path = (dir / "libvidenc.so").string();
    // 0x220 selects build 004 in the tests above, so an empty result here comes from the absent
    // file and not from the word.
    const std::string got = inChild("0x220", [&] { return failureValues(path); });
    // inChild has already waited for the child, so the copy is no longer in use when it is
    // removed.
    std::filesystem::remove_all(dir);
    EXPECT_EQ(got, kUnbound);
}
