/*
 * Builds the growing-file tests' inputs: ffmpeg makes short elementary streams, the multiplexer
 * joins them, and the output goes through two hand-built byte streams. Each of those streams fills
 * a bufstream's callback table and stores its own address in priv, from which the callbacks
 * recover their object. The media bytes go straight to a descriptor, while index bytes can collect
 * in memory until a test consumes them. One finished file is also decoded once per process, giving
 * frame checksums and audio samples to compare against.
 */
#include "growing_fixture.h"

#include "ffjudge.h"
#include "muxer.h"
#include "muxer_internal.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace growtest {

namespace {

DirectWriter* writer(bufstream* b) { return static_cast<DirectWriter*>(b->priv); }
IndexPipe* pipe(bufstream* b) { return static_cast<IndexPipe*>(b->priv); }

// Repeats after a short write until all n bytes are taken, and stops on an error or a zero return.
// The hook runs once per call, after the count is updated, so it sees the total length on disk and
// not the size of this piece.
void put(DirectWriter* w, const void* data, uint32_t n)
{
    const auto* p = static_cast<const uint8_t*>(data);
    uint32_t done = 0;
    while (done < n) {
        ssize_t k = ::write(w->fd, p + done, n - done);
        if (k <= 0) break;
        done += uint32_t(k);
    }
    w->written += done;
    if (w->hook) w->hook(w->written);
}

// The name is the cache key: a file already readable under it is returned whatever args say, so
// changed arguments need a new name or a cleared temp directory.
std::string make(const std::string& name, const std::vector<std::string>& args)
{
    const std::string path = vmtest::tempPath(name);
    if (access(path.c_str(), R_OK) == 0) return path;
    std::vector<std::string> argv = {"timeout", "60", "ffmpeg", "-nostdin", "-v", "error", "-y"};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(path);
    return vmtest::run(argv, true).status == 0 ? path : "";
}

int printError(const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    std::vfprintf(stderr, format, ap);
    va_end(ap);
    std::fputc('\n', stderr);
    return 0;
}

// Looks a service up by name for the multiplexer; every name except the error printer gets null.
void* resources(const char* name)
{
    if (!std::strcmp(name, "err_printf")) return reinterpret_cast<void*>(printError);
    return nullptr;
}

} // namespace

DirectWriter::DirectWriter(const std::string& path)
{
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // The callbacks reach the writer through this address, so the object must stay where it was
    // constructed.
    bs.priv = this;
    bs.kitWord = 1;
    bs.available = [](bufstream*) -> uint32_t { return 1 << 16; };
    // Hands out the one shared area, so a second request before commit returns the same memory.
    // 65536 bytes fit; 65537 gets null.
    bs.request = [](bufstream* b, uint32_t n) -> uint8_t* { return n <= (1u << 16) ? writer(b)->area : nullptr; };
    bs.commit = [](bufstream* b, uint32_t n) -> uint32_t {
        put(writer(b), writer(b)->area, n);
        return n;
    };
    bs.copy = [](bufstream* b, void* p, uint32_t n) -> uint32_t {
        put(writer(b), p, n);
        return n;
    };
    bs.capacity = [](bufstream*) -> uint32_t { return 1 << 16; };
    bs.notice = [](bufstream* b, uint32_t, uint32_t code, void* info, uint32_t size) -> int {
        if (code == 0xF0010 && info && size >= 8) std::memcpy(info, &writer(b)->written, 8);
        return 0;
    };
    bs.flush = [](bufstream*) { return 0; };
}

DirectWriter::~DirectWriter()
{
    if (fd >= 0) ::close(fd);
}

IndexPipe::IndexPipe()
{
    bs.priv = this;
    bs.kitWord = 1;
    bs.available = [](bufstream* b) -> uint32_t { return uint32_t(pipe(b)->data.size() - pipe(b)->read); };
    // The pointer leads into the vector itself, so a later copy() may reallocate and invalidate
    // it. With 100 bytes held and 40 read, request(60) succeeds and request(61) gives null.
    bs.request = [](bufstream* b, uint32_t n) -> uint8_t* {
        IndexPipe* p = pipe(b);
        return p->data.size() - p->read >= n ? p->data.data() + p->read : nullptr;
    };
    // Moves only the read position, stopping at the end of the data; consumed bytes stay in the
    // vector.
    bs.commit = [](bufstream* b, uint32_t n) -> uint32_t {
        IndexPipe* p = pipe(b);
        p->read += std::min<size_t>(n, p->data.size() - p->read);
        return n;
    };
    bs.copy = [](bufstream* b, void* d, uint32_t n) -> uint32_t {
        auto* c = static_cast<uint8_t*>(d);
        pipe(b)->data.insert(pipe(b)->data.end(), c, c + n);
        return n;
    };
    bs.capacity = [](bufstream*) -> uint32_t { return 1 << 16; };
    bs.notice = [](bufstream*, uint32_t, uint32_t, void*, uint32_t) -> int { return 0; };
}

std::string videoSource()
{
    return make("grow.m2v",
                {"-f", "lavfi", "-i", "testsrc=size=352x288:rate=25:duration=3", "-c:v", "mpeg2video", "-g", "12",
                 "-bf", "2", "-b:v", "1500k", "-maxrate", "2500k", "-bufsize", "1835008", "-f", "mpeg2video"});
}

std::string audioSource()
{
    return make("grow.mp2", {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=3", "-ac", "2", "-c:a",
                             "mp2", "-b:a", "192k", "-f", "mp2"});
}

std::string lpcmSource()
{
    // The two channels carry different tones, 440 and 97 Hz, so swapping them would change the
    // samples.
    return make("grow.wav", {"-f", "lavfi", "-i", "aevalsrc=sin(440*2*PI*t)*0.5|sin(97*2*PI*t)*0.3:s=48000:d=3", "-c:a",
                             "pcm_s16le", "-f", "wav"});
}

std::string ac3Source()
{
    return make("grow.ac3", {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=3", "-ac", "2", "-c:a",
                             "ac3", "-b:a", "192k", "-f", "ac3"});
}

bool multiplex(bufstream* main, bufstream* audioIndex, bufstream* videoIndex, bool withAudio, int format,
               const std::string& audioFile)
{
    // The default audio source is made even when withAudio is false, so its failure fails a
    // video-only run too.
    const std::string video = videoSource(), audio = audioFile.empty() ? audioSource() : audioFile;
    if (video.empty() || audio.empty()) {
        ADD_FAILURE() << "ffmpeg could not make the sources";
        return false;
    }
    bufstream* w = open_bufstream_write_with_index(main, audioIndex, videoIndex, nullptr);
    if (!w) return false;
    mpeg_m_settings set;
    mpegOutMuxDefaults(&set, format);
    mpegMuxer* m = mpegOutMuxNew(resources, &set);
    bool ok = m && mpegOutMuxInitStream(m, nullptr, w) == 0;
    if (ok) {
        m->encoderFed = false;
        stream_settings v{};
        v.flags = MUX_KIND_VIDEO;
        ok = mpegOutMuxAddFile(m, &v, video.c_str(), 0) == 0;
        if (ok && withAudio) {
            stream_settings a{};
            a.flags = MUX_KIND_AUDIO;
            ok = mpegOutMuxAddFile(m, &a, audio.c_str(), 0) == 0;
        }
        ok = ok && mpegOutMux(m) == 0;
        // The call stands left of && so that it runs after a failed step as well, then receiving 1
        // instead of 0.
        ok = mpegOutMuxDone(m, ok ? 0 : 1) == 0 && ok;
    }
    if (m) mpegOutMuxFree(m);
    // The muxer was initialised on this stream, so it is freed before the stream is closed.
    mux_close_bufstream(&w, 0);
    return ok;
}

// Each byte is xored in and multiplied, so the order of bytes counts; overflow wraps, as unsigned
// arithmetic defines. Only the visible width of each row is read, so stride padding cannot alter
// the sum.
uint64_t frameSum(const mpegDecInfo& info)
{
    uint64_t h = 1469598103934665603ull;
    auto add = [&](const uint8_t* base, int stride, int w, int rows) {
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < w; ++x) h = (h ^ base[ptrdiff_t(y) * stride + x]) * 1099511628211ull;
    };
    add(info.plane_y, info.stride_y, info.width, info.height);
    add(info.plane_u, info.stride_uv, info.width / 2, info.height / 2);
    add(info.plane_v, info.stride_uv, info.width / 2, info.height / 2);
    return h;
}

// The record keeps a pointer into path, so that string must outlive every use of the record; a
// temporary would leave it dangling.
void initRecord(mpegDecInfo& info, const std::string& path)
{
    std::memset(&info, 0, sizeof info);
    mpegDecInfoInit(&info);
    info.file_name = path.c_str();
    info.flags = 1 | 4;
    std::memcpy(&info.fourcc, "I420", 4);
}

const Finished& finished()
{
    static Finished f;
    static std::once_flag once;
    // A failed attempt also counts as done and is not retried: later callers get the same record
    // with ts empty, as the paths are set last.
    std::call_once(once, [] {
        const std::string ts = vmtest::tempPath("grow_done.ts");
        const std::string vdx = vmtest::tempPath("grow_done.vdx"), adx = vmtest::tempPath("grow_done.adx");
        {
            // The writers live in this inner scope so that their descriptors are closed before the
            // decoder opens the file.
            DirectWriter main(ts), v(vdx), a(adx);
            if (!multiplex(&main.bs, &a.bs, &v.bs)) {
                ADD_FAILURE() << "multiplexing failed";
                return;
            }
        }
        mpegDecInfo info;
        initRecord(info, ts);
        if (mpegDecOpenMPEG(&info) != 0) {
            ADD_FAILURE() << "finished file: " << mpegDecGetLastErrString();
            return;
        }
        for (int n = 0; n < info.frame_count && mpegDecSeekFrame(&info, n) == 0; ++n)
            f.frames.push_back(frameSum(info));
        if (info.audio_present) {
            std::vector<int16_t> block(1152 * 2);
            int got;
            // The count is per channel and the samples are interleaved stereo: 1152 returned means
            // 2304 values appended.
            while ((got = mpegDecGetNextSample(&info, block.data(), 1152)) > 0)
                f.samples.insert(f.samples.end(), block.begin(), block.begin() + got * 2);
        }
        mpegDecCloseMPEG(&info);
        f.ts = ts;
        f.vdx = vdx;
        f.adx = adx;
    });
    return f;
}

} // namespace growtest
