/*
 * Runs ffprobe and ffmpeg as child processes and turns what they print into stream fields, packet
 * sizes, pixels or samples that tests can check. The probing and decoding helpers build an
 * argument list and hand it to run, which passes it through ffmpegArgs before forking, so a caller
 * need not add the repeatable settings itself. Those settings follow one process-wide flag and an
 * environment variable, both read again for each command. Signal measures and a temporary folder
 * shared by the whole process complete the set.
 */
#include "ffjudge.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace vmtest {

namespace {

// Initialised with a constant, so it is already true before initialisers in other source files
// run; the call made in ffjudge_native.cpp at start-up is therefore not overwritten later.
bool machineFree = true;

// ffmpeg's options that take no value (every other option takes one).
bool takesNoValue(const std::string& o)
{
    // ffmpegArgs needs this to tell values from output files: without "-y" here, "-y out.avi"
    // would read out.avi as the value of -y, and that output would get no settings.
    static const std::set<std::string> none = {
        "-y", "-n", "-nostdin", "-stdin", "-hide_banner", "-an", "-vn", "-sn", "-dn", "-shortest", "-nostats",
        "-stats", "-copyts", "-start_at_zero", "-re", "-accurate_seek", "-noaccurate_seek", "-autorotate",
        "-noautorotate", "-benchmark", "-benchmark_all", "-ignore_unknown", "-copy_unknown", "-xerror", "-report",
        "-dump", "-hex", "-vstats", "-debug_ts", "-fix_sub_duration", "-autoscale", "-noautoscale", "-intra",
        "-version", "-buildconf", "-formats", "-muxers", "-demuxers", "-devices", "-codecs", "-decoders",
        "-encoders", "-bsfs", "-protocols", "-filters", "-pix_fmts", "-layouts", "-sample_fmts", "-colors",
        "-hwaccels", "-L", "-dts_delta_threshold_unset", "-sameq", "-same_quant", "-deinterlace", "-psnr",
        "-vstats_unset", "-stream_group_unset", "-noexit_on_error"};
    return none.count(o) != 0;
}

} // namespace

void setFfmpegMachineFree(bool on) { machineFree = on; }

// The environment word wins over setFfmpegMachineFree, and an empty one counts as unset. Nothing
// is cached, so a change made by a test takes effect on the next command.
std::string ffmpegCpuFlags()
{
    const char* v = std::getenv("VM_FFMPEG_CPUFLAGS");
    if (v && *v) return v;
    return machineFree ? "0" : "native";
}

// Walks the words left to right, copying options with their values and inserting the per-file
// settings just before each "-i" or bare word, because ffmpeg applies options to the file that
// follows them.
std::vector<std::string> ffmpegArgs(const std::vector<std::string>& argv)
{
    if (!argv.empty() && std::filesystem::path(argv[0]).filename() == "timeout") {
        // timeout [-k D] [-s SIG] [--flags] DURATION ffmpeg ...: the command after it.
        size_t i = 1;
        // For "timeout -s KILL 60 ffmpeg", i goes from 1 to 3 and stops at the duration "60"; the
        // first four words are copied and the rest is handled as a command of its own.
        while (i < argv.size() && argv[i].size() > 1 && argv[i][0] == '-')
            i += (argv[i] == "-k" || argv[i] == "-s") ? 2 : 1;
        // Nothing follows the duration, so there is no inner command to change.
        if (i + 1 >= argv.size()) return argv;
        std::vector<std::string> out(argv.begin(), argv.begin() + std::ptrdiff_t(i + 1));
        const std::vector<std::string> inner = ffmpegArgs({argv.begin() + std::ptrdiff_t(i + 1), argv.end()});
        out.insert(out.end(), inner.begin(), inner.end());
        return out;
    }
    if (argv.empty() || std::filesystem::path(argv[0]).filename() != "ffmpeg") return argv;
    const std::string cpu = ffmpegCpuFlags();
    if (cpu == "native") return argv;
    std::vector<std::string> out = {argv[0], "-cpuflags", cpu, "-filter_threads", "1", "-filter_complex_threads", "1"};
    // The file's own flag options met since the last file: their values get ours added.
    std::map<std::string, size_t> given;
    // Extends the file's own value where there is one: "+ilme" becomes "+ilme+bitexact". A second
    // -flags option could replace the first value instead of adding to it.
    const auto addFlags = [&](const char* option, const char* flags) {
        const auto it = given.find(option);
        if (it != given.end())
            out[it->second] += flags;
        else
            out.insert(out.end(), {option, flags});
    };
    const auto fileSettings = [&](bool output) {
        // Placed after the file's own options, so that this value overrides a -threads given
        // earlier for the same file.
        out.insert(out.end(), {"-threads", "1"});
        addFlags("-flags", "+bitexact");
        if (output) {
            addFlags("-fflags", "+bitexact");
            addFlags("-sws_flags", "+bitexact+accurate_rnd");
        }
        // Flags belong to one file only; a stale index would add the next file's flags to this
        // file's value.
        given.clear();
    };
    for (size_t i = 1; i < argv.size(); ++i) {
        const std::string& a = argv[i];
        // A trailing "-i" without a name fails this test and is copied as it stands by the general
        // option branch.
        if (a == "-i" && i + 1 < argv.size()) {
            fileSettings(false);
            out.insert(out.end(), {a, argv[++i]});
        } else if (a == "-cpuflags" || a == "-filter_threads" || a == "-filter_complex_threads") {
            ++i; // the command's own word gives way to the settings'
        } else if (a.size() > 1 && a[0] == '-') {
            out.push_back(a);
            if (takesNoValue(a) || i + 1 >= argv.size()) continue;
            out.push_back(argv[++i]);
            // An index, not a pointer, since out may reallocate as it grows. When an option is
            // repeated, the last value is the one extended.
            if (a == "-flags" || a == "-fflags" || a == "-sws_flags") given[a] = out.size() - 1;
        } else {
            fileSettings(true); // an output file ("-" is standard output)
            out.push_back(a);
        }
    }
    return out;
}

// The status is also -1 for an empty argv, a failed pipe or fork, and a child ended by a signal. A
// program that cannot be started gives 127.
CommandResult run(const std::vector<std::string>& argvIn, bool mergeErr)
{
    CommandResult res;
    if (argvIn.empty()) return res;
    const std::vector<std::string> argv = ffmpegArgs(argvIn);
    int fds[2];
    if (pipe(fds) != 0) return res;
    pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return res;
    }
    if (pid == 0) {
        dup2(fds[1], 1);
        if (mergeErr) dup2(fds[1], 2);
        close(fds[0]);
        close(fds[1]);
        std::vector<char*> args;
        // The pointers lead into argv's strings, which stay alive until execvp replaces the
        // process.
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // Reached only when execvp fails. _exit skips the static destructors, which in this copy
        // of the process would otherwise delete the parent's temporary folder.
        _exit(127);
    }
    // While the parent holds a write end open, read never reports end of file and the loop below
    // would not finish.
    close(fds[1]);
    char buf[65536];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) res.output.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int st = 0;
    // Waiting comes after the output is drained: a child with more output than the pipe holds
    // blocks until someone reads it, and would never exit.
    waitpid(pid, &st, 0);
    res.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return res;
}

bool haveFfmpeg()
{
    // -1 means not asked yet; the answer is then kept for the life of the process, so both
    // programs are started at most once each.
    static int have = -1;
    if (have < 0) {
        have = run({"ffprobe", "-version"}).status == 0 && run({"ffmpeg", "-version"}).status == 0;
    }
    return have == 1;
}

bool judgeRequired()
{
    const char* ci = std::getenv("CI");
    if (!ci) return false;
    std::string v(ci);
    // The cast matters because tolower is undefined for negative values other than EOF, which a
    // signed char can hold.
    for (char& c : v) c = char(std::tolower(static_cast<unsigned char>(c)));
    return v == "true" || v == "1" || v == "yes";
}

// Unlike VM_REQUIRE_FFMPEG, this leaves the running test going, so the caller has to skip its
// judge step on false.
bool judgeAvailable()
{
    if (haveFfmpeg()) return true;
    if (judgeRequired()) ADD_FAILURE() << "ffmpeg/ffprobe not found; CI runs need every judge (scripts/deps.sh)";
    return false;
}

// A missing key and an empty value both give an empty string.
std::string ProbeStream::get(const std::string& key) const
{
    auto it = fields.find(key);
    return it == fields.end() ? std::string() : it->second;
}

// The pointer leads into streams, so it is valid only while this Probe lives and its streams are
// not changed.
const ProbeStream* Probe::stream(const std::string& type) const
{
    for (const ProbeStream& s : streams)
        if (s.codecType() == type) return &s;
    return nullptr;
}

// Reads the leading number only: "25/1" gives 25. Text without leading digits leaves end at the
// start and gives the fallback.
long long ProbeStream::getInt(const std::string& key, long long fallback) const
{
    std::string v = get(key);
    if (v.empty() || v == "N/A") return fallback;
    char* end = nullptr;
    long long r = std::strtoll(v.c_str(), &end, 10);
    return end == v.c_str() ? fallback : r;
}

Probe probe(const std::string& path, bool countFrames, const std::vector<std::string>& extraArgs)
{
    Probe p;
    std::vector<std::string> argv = {"ffprobe", "-v", "error"};
    if (countFrames) argv.push_back("-count_frames");
    argv.insert(argv.end(), {"-show_streams", "-show_format"});
    argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
    argv.push_back(path);
    // Standard error is merged so that a failed probe can report ffprobe's own message in error.
    CommandResult r = run(argv, true);
    if (r.status != 0) {
        p.error = r.output.empty() ? "ffprobe failed" : r.output;
        return p;
    }
    std::istringstream in(r.output);
    std::string line;
    std::map<std::string, std::string>* cur = nullptr;
    while (std::getline(in, line)) {
        if (line == "[STREAM]") {
            p.streams.emplace_back();
            // Set again after each emplace_back, since growing the vector may move the earlier
            // streams.
            cur = &p.streams.back().fields;
        } else if (line == "[FORMAT]") {
            cur = &p.format;
        } else if (line.size() > 1 && line[0] == '[' && line[1] == '/') {
            cur = nullptr;
        } else if (cur) {
            auto eq = line.find('=');
            // Splits at the first '=', so a value may contain more of them: "a=b=c" gives key "a"
            // and value "b=c".
            if (eq != std::string::npos) (*cur)[line.substr(0, eq)] = line.substr(eq + 1);
        } else if (!line.empty()) {
            p.error += line + "\n"; // warnings printed outside sections
        }
    }
    // Follows the exit status alone; error may still hold warnings.
    p.ok = true;
    return p;
}

// A failed ffprobe and a stream without packets both give an empty list. Any type but "audio"
// selects the first video stream.
std::vector<int> packetSizes(const std::string& path, const std::string& type,
                             const std::vector<std::string>& extraArgs)
{
    std::vector<std::string> argv = {
        "ffprobe",       "-v",          "error", "-select_streams", type == "audio" ? "a:0" : "v:0",
        "-show_entries", "packet=size", "-of",   "csv=p=0"};
    argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
    argv.push_back(path);
    std::vector<int> sizes;
    CommandResult r = run(argv);
    if (r.status != 0) return sizes;
    std::istringstream in(r.output);
    std::string line;
    while (std::getline(in, line))
        if (!line.empty()) sizes.push_back(std::atoi(line.c_str()));
    return sizes;
}

// No value means ffmpeg failed; an empty vector means it succeeded without writing a picture.
// Standard error stays out of the pipe's data, where its text would mix with the pixels.
std::optional<std::vector<uint8_t>> decodeVideo(const std::string& path, const std::string& pixFmt,
                                                const std::vector<std::string>& inputArgs,
                                                const std::vector<std::string>& outputArgs)
{
    std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-v", "error"};
    argv.insert(argv.end(), inputArgs.begin(), inputArgs.end());
    argv.insert(argv.end(), {"-i", path});
    argv.insert(argv.end(), outputArgs.begin(), outputArgs.end());
    argv.insert(argv.end(), {"-f", "rawvideo", "-pix_fmt", pixFmt, "-"});
    CommandResult r = run(argv);
    if (r.status != 0) return std::nullopt;
    return std::vector<uint8_t>(r.output.begin(), r.output.end());
}

std::optional<std::vector<int16_t>> decodeAudio(const std::string& path, const std::vector<std::string>& inputArgs,
                                                const std::vector<std::string>& outputArgs)
{
    std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-v", "error"};
    argv.insert(argv.end(), inputArgs.begin(), inputArgs.end());
    argv.insert(argv.end(), {"-i", path});
    argv.insert(argv.end(), outputArgs.begin(), outputArgs.end());
    argv.insert(argv.end(), {"-f", "s16le", "-acodec", "pcm_s16le", "-"});
    CommandResult r = run(argv);
    if (r.status != 0) return std::nullopt;
    // An odd last byte is dropped.
    std::vector<int16_t> s(r.output.size() / 2);
    // Low byte first: 0x34 0x12 gives 0x1234. The casts to uint8_t keep a negative char from
    // spreading its sign into the high byte.
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<int16_t>(static_cast<uint8_t>(r.output[2 * i]) |
                                    (static_cast<uint8_t>(r.output[2 * i + 1]) << 8));
    return s;
}

// With four bytes and a single difference of 1, se is 1 and the result is 10*log10(65025*4), about
// 54.15 dB. Empty buffers give 0.
double psnr8(const uint8_t* a, const uint8_t* b, size_t n)
{
    if (n == 0) return 0;
    double se = 0;
    for (size_t i = 0; i < n; ++i) {
        double d = double(a[i]) - double(b[i]);
        se += d * d;
    }
    if (se == 0) return 99.0;
    return 10.0 * std::log10(255.0 * 255.0 * double(n) / se);
}

double snr16(const int16_t* ref, const int16_t* test, size_t n)
{
    double sig = 0, noise = 0;
    for (size_t i = 0; i < n; ++i) {
        double d = double(ref[i]) - double(test[i]);
        sig += double(ref[i]) * ref[i];
        noise += d * d;
    }
    // Tested before sig, so two silent signals, or n of 0, count as identical; silence against any
    // noise gives -99.
    if (noise == 0) return 99.0;
    if (sig == 0) return -99.0;
    return 10.0 * std::log10(sig / noise);
}

bool expectPalDvAvi(const std::string& path, long long frames)
{
    const Probe p = probe(path, true);
    EXPECT_TRUE(p.ok) << path << ": " << p.error;
    const ProbeStream* video = p.stream("video");
    const ProbeStream* audio = p.stream("audio");
    EXPECT_TRUE(video && audio) << path;
    // The checks above do not leave the function, so this return protects the pointer uses below.
    // Later mismatches are recorded as failures and still return true.
    if (!p.ok || !video || !audio) return false;
    EXPECT_EQ(video->codecName(), "dvvideo") << path;
    EXPECT_EQ(video->getInt("width"), 720) << path;
    EXPECT_EQ(video->getInt("height"), 576) << path;
    EXPECT_EQ(video->get("r_frame_rate"), "25/1") << path;
    EXPECT_EQ(video->getInt("nb_read_frames"), frames) << path;
    EXPECT_EQ(audio->codecName(), "pcm_s16le") << path;
    EXPECT_EQ(audio->getInt("sample_rate"), 48000) << path;
    EXPECT_EQ(audio->getInt("channels"), 2) << path;
    return true;
}

namespace {
struct TempDir {
    std::filesystem::path dir;
    TempDir()
    {
        dir = std::filesystem::temp_directory_path() / ("vmtest-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
    }
    ~TempDir()
    {
        // Any value keeps the files, even an empty one. The error code form of remove_all keeps a
        // failed removal from throwing out of the destructor.
        if (!std::getenv("VM_KEEP_TEST_FILES")) {
            std::error_code ec;
            std::filesystem::remove_all(dir, ec);
        }
    }
};
} // namespace

std::string tempPath(const std::string& name)
{
    // Created on the first call; later calls share the folder, so equal names give the same path.
    static TempDir t;
    return (t.dir / name).string();
}

bool writeFile(const std::string& path, const void* data, size_t size)
{
    std::ofstream f(path, std::ios::binary);
    f.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    return bool(f);
}

// A file that cannot be opened gives an empty vector, just as an empty file does.
std::vector<uint8_t> readFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

} // namespace vmtest
