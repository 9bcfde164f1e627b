// DV AVI type 2 export: the RIFF chunk writer, the settings check and the export of a range,
// one "01wb" sound chunk then one "00dc" DV frame per frame, an "idx1" index at the end.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "dvavi.h"
#include "dvcodec.h"
#include "encodeworkers.h"
#include "replacefile.h"
#include "sizewarning.h"
#include "xodecl.h"
#include "xoglue.h"

using dvplug::fourcc;
using dvplug::put16;
using dvplug::put32;

namespace {

int g_videoModeId = -1, g_fieldsId = -1, g_samplingId = -1, g_screenModeId = -1;

constexpr const char* kCreator =
    "AVI created by Velmira, a non-linear video editor for Linux.  For further information check our Web Page at";
constexpr const char* kWebPage = "http://www.velmira.org";
constexpr uint32_t kJunkBytes = 191;

struct OpenList {
    uint32_t id;
    uint32_t size; // bytes counted so far, the list type included
    uint32_t type;
    uint64_t size_pos; // file position of the size field
};

struct IndexEntry {
    uint32_t id, flags, offset, size;
};
static_assert(sizeof(IndexEntry) == 16, "idx1 entry");

// The state of one export; every write goes straight to the descriptor.
struct ModuleData_Export {
    OpenList list_stack[100];
    int list_top = -1;
    uint8_t main_header[56] = {};
    uint8_t video_header[56] = {};
    uint8_t audio_header[56] = {};
    uint8_t video_format[40] = {};
    uint8_t audio_format[16] = {};
    std::vector<IndexEntry> index;
    uint64_t main_header_pos = 0, video_header_pos = 0, audio_header_pos = 0;
    uint64_t frames_written = 0;
    uint64_t audio_bytes = 0;
    int fd = -1;
    uint64_t pos = 0; // current position
    // The one data chunk open between openChunk and closeChunk.
    struct {
        uint64_t header_pos = 0;
        uint32_t id = 0;
        uint32_t bytes = 0;
    } chunk;

    ~ModuleData_Export()
    {
        if (fd >= 0) ::close(fd);
    }
};

bool put(ModuleData_Export& s, const void* data, size_t bytes)
{
    if (!dvplug::writeAll(s.fd, data, bytes)) return false;
    s.pos += bytes;
    return true;
}

void addToList(ModuleData_Export& s, uint64_t bytes)
{
    if (s.list_top >= 0) s.list_stack[s.list_top].size += uint32_t(bytes);
}

bool push(ModuleData_Export& s, uint32_t id, uint32_t type)
{
    if (s.list_top + 1 >= 100) return false;
    OpenList& l = s.list_stack[++s.list_top];
    l = {id, 4, type, s.pos + 4};
    uint8_t h[12];
    put32(h, id);
    put32(h + 4, 4);
    put32(h + 8, type);
    return put(s, h, 12);
}

bool pop(ModuleData_Export& s)
{
    if (s.list_top < 0) return false;
    const OpenList l = s.list_stack[s.list_top--];
    uint8_t size[4];
    put32(size, l.size);
    const bool ok = dvplug::writeAllAt(s.fd, l.size_pos, size, 4);
    addToList(s, uint64_t(l.size) + 8);
    return ok;
}

bool openChunk(ModuleData_Export& s, uint32_t id)
{
    s.chunk.header_pos = s.pos;
    s.chunk.id = id;
    s.chunk.bytes = 0;
    uint8_t h[8];
    put32(h, id);
    put32(h + 4, 0);
    return put(s, h, 8);
}

// 0, or 1 when the write did not take all bytes.
int writeChunkData(ModuleData_Export& s, const void* data, uint64_t length)
{
    const bool ok = put(s, data, size_t(length));
    s.chunk.bytes += uint32_t(length);
    return ok ? 0 : 1;
}

bool closeChunk(ModuleData_Export& s)
{
    const uint32_t pad = s.chunk.bytes & 1;
    bool ok = true;
    if (pad) {
        const uint8_t zero = 0;
        ok = put(s, &zero, 1);
    }
    uint8_t h[8];
    put32(h, s.chunk.id);
    put32(h + 4, s.chunk.bytes);
    ok = dvplug::writeAllAt(s.fd, s.chunk.header_pos, h, 8) && ok;
    addToList(s, uint64_t(s.chunk.bytes) + pad + 8);
    return ok;
}

int writeChunk(ModuleData_Export& s, uint32_t id, const void* data, uint64_t length)
{
    uint8_t h[8];
    put32(h, id);
    put32(h + 4, uint32_t(length));
    const uint32_t pad = length & 1;
    bool ok = put(s, h, 8) && (length == 0 || put(s, data, size_t(length)));
    if (ok && pad) {
        const uint8_t zero = 0;
        ok = put(s, &zero, 1);
    }
    addToList(s, length + pad + 8);
    return ok ? 0 : 1;
}

int writeVideoInfo(ModuleData_Export& s, int width, int height, double)
{
    if (!push(s, fourcc("LIST"), fourcc("strl"))) return 1;
    put32(s.video_header, fourcc("vids"));
    put32(s.video_header + 4, fourcc("dvsd"));
    put32(s.video_header + 40, 0xFFFFFFFF); // dwQuality
    s.video_header_pos = s.pos + 8;
    if (writeChunk(s, fourcc("strh"), s.video_header, 56)) return 1;
    if (!openChunk(s, fourcc("strf"))) return 1;
    put32(s.video_format, 40);
    put32(s.video_format + 4, uint32_t(width));
    put32(s.video_format + 8, uint32_t(height));
    put16(s.video_format + 12, 1);
    put16(s.video_format + 14, 32);
    put32(s.video_format + 16, fourcc("dvsd"));
    put32(s.video_format + 20, uint32_t(width * height * 4));
    if (writeChunkData(s, s.video_format, 40) || !closeChunk(s)) return 1;
    return pop(s) ? 0 : 1;
}

int writeAudioInfo(ModuleData_Export& s, int rate, int bits, int channels)
{
    if (!push(s, fourcc("LIST"), fourcc("strl"))) return 1;
    const uint32_t align = uint32_t(bits / 8 * channels);
    put32(s.audio_header, fourcc("auds"));
    put32(s.audio_header + 20, 1);              // dwScale
    put32(s.audio_header + 24, uint32_t(rate)); // dwRate
    put32(s.audio_header + 40, 0xFFFFFFFF);     // dwQuality
    put32(s.audio_header + 44, align);          // dwSampleSize
    s.audio_header_pos = s.pos + 8;
    if (writeChunk(s, fourcc("strh"), s.audio_header, 56)) return 1;
    put16(s.audio_format, 1);
    put16(s.audio_format + 2, uint16_t(channels));
    put32(s.audio_format + 4, uint32_t(rate));
    put32(s.audio_format + 8, uint32_t(rate) * align);
    put16(s.audio_format + 12, uint16_t(align));
    put16(s.audio_format + 14, uint16_t(bits));
    if (writeChunk(s, fourcc("strf"), s.audio_format, 16)) return 1;
    return pop(s) ? 0 : 1;
}

int param(t_XoHostInfo* host, int id)
{
    return host->functions->myParamIntGet ? host->functions->myParamIntGet(host, id, 0) : 0;
}

struct Mode {
    int height;
    double rate;
    uint32_t frameBytes;
};
Mode modeOf(int videoMode) { return videoMode == 0 ? Mode{576, 25.0, 144000} : Mode{480, 29.97, 120000}; }

// Picture and sound containers, given back to the host on every way out.
struct Containers {
    t_XoHostInfo* host;
    TwVideoOne* picture = nullptr;
    TwAudioOne* sound = nullptr;
    ~Containers()
    {
        if (picture) host->functions->myTwVideoOneDelete(host, picture);
        if (sound) host->functions->myTwAudioOneDelete(host, sound);
    }
};

// How the host codes the pictures it renders ahead: as this export codes them.
struct PictureCoding {
    uint32_t frameBytes, height, flags;
};

int codePicture(void* user, TwVideoOne* p, uint8_t* out, uint32_t bytes)
{
    const auto* c = static_cast<const PictureCoding*>(user);
    if (bytes < c->frameBytes || p->layoutId != TW_LAYOUT_BGRA || p->width != 720 || p->planeHeight < c->height ||
        p->planeBytesPerLine < 720 * 4)
        return 0;
    CompressBuffer_DV(dvplug::topLine(p), -int32_t(p->planeBytesPerLine), out, c->frameBytes, 720, c->height, 100,
                      c->flags, DV_TAG('B', 'G', 'R', 'A'));
    return 1;
}

// The coder named to the host (when it offers to code what it renders ahead) for one export,
// taken back, and its codings waited for, on every way out.
struct HostCoding {
    using Coder = int (*)(void*, TwVideoOne*, uint8_t*, uint32_t);
    using SetFn = int (*)(t_XoHostInfo*, Coder, void*, uint32_t);
    using GetFn = int (*)(t_XoHostInfo*, uint8_t*, uint32_t);
    t_XoHostInfo* host;
    SetFn set = reinterpret_cast<SetFn>(dlsym(RTLD_DEFAULT, "VmHostExportCoderSet"));
    GetFn get = reinterpret_cast<GetFn>(dlsym(RTLD_DEFAULT, "VmHostExportCodedGet"));
    using OnlyFn = int (*)(t_XoHostInfo*, int);
    OnlyFn only = reinterpret_cast<OnlyFn>(dlsym(RTLD_DEFAULT, "VmHostExportCodedOnly"));
    using HoldFn = const uint8_t* (*)(t_XoHostInfo*, uint32_t);
    using ReleaseFn = void (*)(t_XoHostInfo*, const uint8_t*);
    HoldFn hold = reinterpret_cast<HoldFn>(dlsym(RTLD_DEFAULT, "VmHostExportCodedHold"));
    ReleaseFn release = reinterpret_cast<ReleaseFn>(dlsym(RTLD_DEFAULT, "VmHostExportCodedRelease"));
    bool on = false;
    HostCoding(t_XoHostInfo* h, PictureCoding* coding) : host(h)
    {
        on = set && get && set(h, &codePicture, coding, coding->frameBytes) == 1;
        // A picture that comes coded is only written: its pixels need not cross to this thread.
        if (on && only) only(h, 1);
    }
    HostCoding(const HostCoding&) = delete;
    HostCoding& operator=(const HostCoding&) = delete;
    ~HostCoding()
    {
        if (on) set(host, nullptr, nullptr, 0);
    }
    // Whether the picture just given came coded: its bytes held by the host in *held (given
    // back by let), or else copied to out.
    bool coded(uint8_t* out, uint32_t bytes, const uint8_t** held) const
    {
        if (!on) return false;
        if (hold && release && (*held = hold(host, bytes))) return true;
        return get(host, out, bytes) == 1;
    }
    // Gives back bytes held, once written.
    void let(const uint8_t*& held) const
    {
        if (held) release(host, held);
        held = nullptr;
    }
};

// The picture containers of the frames in flight.
struct PictureSet {
    t_XoHostInfo* host;
    std::vector<TwVideoOne*> all;
    explicit PictureSet(t_XoHostInfo* h) : host(h) {}
    PictureSet(const PictureSet&) = delete;
    PictureSet& operator=(const PictureSet&) = delete;
    ~PictureSet()
    {
        for (TwVideoOne* p : all) host->functions->myTwVideoOneDelete(host, p);
    }
};

} // namespace

extern "C" int OutputFormat_DVAVITYPE2_Init(t_XoHostInfo* host)
{
    if (!host->functions->myParamIntSet) return 1;
    host->functions->myParamIntSet(host, g_videoModeId, 0, 0);
    host->functions->myParamIntSet(host, g_fieldsId, 0, 2);
    host->functions->myParamIntSet(host, g_samplingId, 0, 48000);
    return 1;
}

extern "C" int OutputFormat_DVAVITYPE2_CheckoutSettings(t_XoHostInfo* host)
{
    const int videoMode = param(host, g_videoModeId);
    const int fields = param(host, g_fieldsId);
    const int sampling = param(host, g_samplingId);
    const int screenMode = param(host, g_screenModeId);
    const bool pal = videoMode == 0;
    int change = 0;
    const uint32_t height = pal ? 576 : 480;
    if (host->width != 720 || host->height != height) {
        host->width = 720;
        host->height = height;
        change = 1;
    }
    const int64_t rate100 = dvplug::truncated((host->timebase + 0.001) * 100);
    if (rate100 != (pal ? 2500 : 2997)) {
        host->timebase = pal ? 25.0 : 29.97;
        change = 1;
    }
    // The display and pixel aspects of the screen mode and system.
    const bool wide = screenMode == 1;
    const double device = wide ? 0.5625 : 0.75;
    const double pixel = wide ? (pal ? 1.4221 : 1.1851) : (pal ? 1.06666666 : 0.8888888);
    if (std::fabs(host->imageAspect - device) > 0.0001) {
        host->imageAspect = device;
        change = 2;
    }
    if (std::fabs(host->pixelAspect - pixel) > 0.0001) {
        host->pixelAspect = pixel;
        change = 3;
    }
    if (host->fields != fields) {
        host->fields = fields;
        change = 4;
    }
    if (host->audioRate != uint32_t(sampling)) {
        host->audioRate = uint32_t(sampling);
        change = 5;
    }
    if (host->audioChannels != 2) {
        host->audioChannels = 2;
        change = 6;
    }
    return change;
}

extern "C" void OutputFormat_DVAVITYPE2_VASaver(t_XoHostInfo* host, t_TwMedia* media, void*, void*, void* exportState)
{
    XoHostFunctions* f = host->functions;
    std::string name = dvplug::mediaText(host, media, 0, "fpath/fname");
    if (name.empty()) {
        dvplug::reportError(host, "Output file name not specified");
        return;
    }
    name += ".avi";
    const double start = dvplug::mediaDouble(host, media, 0, "start");
    const double end = dvplug::mediaDouble(host, media, 0, "end");
    const int videoMode = param(host, g_videoModeId);
    const int fields = param(host, g_fieldsId);
    const int sampling = param(host, g_samplingId);
    const int screenMode = param(host, g_screenModeId);
    const Mode mode = modeOf(videoMode);

    int64_t count = std::max<int64_t>(0, dvplug::truncated((end - start) * mode.rate + 0.0001));
    const int64_t asked = count;
    const int64_t limit = int64_t(dvplug::videoLimitBytes() / mode.frameBytes);
    if (count > limit) {
        count = limit;
        static const char* const kLines =
            "The project you want to export to DV AVI Type 2 is larger than 2 GB,\n"
            "so the render process will be stopped when this file size is reached.\n"
            "Then the rest of the project will not appear in the exported video.\n"
            "To render a project which is larger than 2 GBs, please chosse another\n"
            "export format, such as DV AVI Type 1 Multifile.\n"
            "Click 'Ignore' to start the render process anyway or press 'Abort' to\n"
            "return to the Export window.";
        if (!dvplug::askSizeWarning("DV AVI Type 2 Export", kLines)) return;
    }

    ModuleData_Export s;
    try {
        s.index.reserve(size_t(count) * 2);
    } catch (const std::bad_alloc&) {
        dvplug::reportError(host, "Memory allocation failure");
        return;
    }
    // Written beside the name and renamed over it once whole.
    VmReplaceFile out(name);
    s.fd = out.open(O_WRONLY);
    out.disown();
    if (s.fd < 0) {
        dvplug::reportError(host, "Could not create output file");
        return;
    }
    const uint32_t usPerFrame = uint32_t(1000.0 / mode.rate * 1000.0);
    put32(s.main_header, usPerFrame);
    put32(s.main_header + 24, 2);
    put32(s.main_header + 32, 720);
    put32(s.main_header + 36, uint32_t(mode.height));
    bool ok = push(s, fourcc("RIFF"), fourcc("AVI ")) && push(s, fourcc("LIST"), fourcc("hdrl"));
    s.main_header_pos = s.pos + 8;
    ok = ok && !writeChunk(s, fourcc("avih"), s.main_header, 56) && !writeVideoInfo(s, 720, mode.height, mode.rate) &&
         !writeAudioInfo(s, sampling, 16, 2);
    char junk[kJunkBytes];
    std::memset(junk, ' ', sizeof junk);
    std::snprintf(junk, sizeof junk, "%s %s", kCreator, kWebPage);
    junk[std::strlen(junk)] = ' ';
    junk[kJunkBytes - 1] = 0;
    ok = ok && !writeChunk(s, fourcc("JUNK"), junk, kJunkBytes) && pop(s) && push(s, fourcc("LIST"), fourcc("movi"));
    if (!ok) {
        dvplug::reportError(host, "Could not write output file");
        return;
    }

    // Frames in flight: each slot holds a frame's sound bytes, its rendered picture and its DV
    // frame. Frames are asked for here in frame order. A frame the host rendered ahead comes
    // coded from the thread that rendered it (see HostCoding); one rendered here is encoded on
    // the workers meanwhile, and every frame is written here in order once encoded.
    const int threads = dvplug::exportThreads();
    const int workerCount = threads > 1 ? threads - 1 : 0;
    const size_t slotCount = workerCount ? size_t(workerCount) + 2 : 1;
    struct Slot {
        TwVideoOne* picture = nullptr;
        std::vector<uint8_t> frame, sound;
        bool hasFrame = false;
        // The host's coded bytes of the frame, held until written; null: they are in frame.
        const uint8_t* held = nullptr;
        const uint8_t* frameBytes() const { return held ? held : frame.data(); }
        bool done = true;
        double encodeSeconds = -1; // of the encode on a worker, until its cost is taken in
        // With a writer thread: the chunks' headers, and whether the writer is done and all
        // went out.
        uint8_t soundHead[8] = {}, frameHead[8] = {};
        bool written = true, writeOk = true;
    };
    std::vector<Slot> inFlight;
    Containers c{host};
    c.sound = f->myTwAudioOneCreate ? f->myTwAudioOneCreate(host, 0.0, 1.0, TW_LAYOUT_RAW, int(host->audioRate),
                                                            int(host->audioChannels), 16)
                                    : nullptr;
    PictureSet pictures{host};
    try {
        inFlight.resize(slotCount);
        pictures.all.reserve(slotCount);
        for (Slot& slot : inFlight) {
            slot.picture =
                f->myTwVideoOneCreate ? f->myTwVideoOneCreate(host, TW_LAYOUT_BGRA, 720, mode.height) : nullptr;
            if (slot.picture) pictures.all.push_back(slot.picture);
            TwVideoOne* p = slot.picture;
            if (!p || !p->planeBuffer || p->planeBytesPerLine < 720 * 4 || p->planeHeight < uint32_t(mode.height))
                break;
            p->fields = host->fields;
            p->aspect = host->imageAspect;
            slot.frame.assign(dvavi::kFrameBufferBytes, 0);
        }
    } catch (const std::bad_alloc&) {
        dvplug::reportError(host, "Memory allocation failure");
        return;
    }
    if (!c.sound || !inFlight.back().picture || inFlight.back().frame.empty()) {
        dvplug::reportError(host, "Memory allocation failure");
        return;
    }
    TwAudioOne* sound = c.sound;
    const size_t soundRoom = dvplug::audioCapacity(sound);
    const uint32_t encodeFlags = screenMode == 1 ? DV_ENC_WIDE : 0;
    auto encode = [&mode, encodeFlags](Slot* slot) {
        const auto start = std::chrono::steady_clock::now();
        TwVideoOne* p = slot->picture;
        CompressBuffer_DV(dvplug::topLine(p), -int32_t(p->planeBytesPerLine), slot->frame.data(), mode.frameBytes, 720,
                          uint32_t(mode.height), 100, encodeFlags, DV_TAG('B', 'G', 'R', 'A'));
        slot->encodeSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    // Every frame goes to a worker once the first one is measured: this thread asks for the
    // frames, writes them and keeps the interface alive, and it is the export's bottleneck even
    // for pictures that code in a fraction of a millisecond. Not while the host codes the
    // pictures it renders ahead (see sinceHostCoded).
    constexpr double kWorkerWorthSeconds = 0.0;
    // Pictures the host renders on its own threads come coded from there.
    PictureCoding coding{mode.frameBytes, uint32_t(mode.height), encodeFlags};
    HostCoding hostCoding(host, &coding);
    dvplug::WorkCost encodeCost;
    std::unique_ptr<dvplug::EncodeWorkers> workers; // started by the first frame worth a worker

    // Pictures came coded from the host's own threads of late: they keep the cores busy, and a
    // picture rendered here is encoded here too, from this core's caches.
    constexpr int kHostCodedLately = 8;
    int sinceHostCoded = kHostCodedLately;
    size_t head = 0, pending = 0; // the oldest slot in flight and how many are
    bool writeFailed = false;     // after a failed write nothing more is written
    bool written = true;          // every chunk went out: the file may take the name
    // With other threads, the chunks go out on a thread of their own, in order: the copy into
    // the file's pages is off the thread that asks for the frames. The file's layout is worked
    // out here as each slot is handed over, so the bytes are those written here.
    std::unique_ptr<dvplug::EncodeWorkers> writer;
    if (workerCount) writer = std::make_unique<dvplug::EncodeWorkers>(1);
    // Whether the writer is done with the slot and all its bytes went out; a failure is reported.
    auto slotWritten = [&](Slot& slot) -> bool {
        if (!writer) return true;
        writer->wait(&slot.written);
        if (slot.writeOk) return true;
        slot.writeOk = true;
        if (!writeFailed) dvplug::reportError(host, "Chunk write error");
        writeFailed = true;
        return false;
    };
    // Hands the slot's chunks to the writer: the sound chunk, then the frame when it has one.
    auto handOver = [&](Slot& slot) {
        const uint64_t b = slot.sound.size();
        const uint32_t soundPad = uint32_t(b & 1), framePad = mode.frameBytes & 1;
        put32(slot.soundHead, fourcc("01wb"));
        put32(slot.soundHead + 4, uint32_t(b));
        s.index.push_back({fourcc("01wb"), 0, uint32_t(s.pos), uint32_t(b)});
        s.pos += 8 + b + soundPad;
        addToList(s, b + soundPad + 8);
        s.audio_bytes += b;
        if (slot.hasFrame) {
            put32(slot.frameHead, fourcc("00dc"));
            put32(slot.frameHead + 4, mode.frameBytes);
            s.index.push_back({fourcc("00dc"), 0x10, uint32_t(s.pos), mode.frameBytes});
            s.pos += 8 + uint64_t(mode.frameBytes) + framePad;
            addToList(s, uint64_t(mode.frameBytes) + framePad + 8);
            ++s.frames_written;
        }
        static const uint8_t zero = 0;
        const int fd = s.fd;
        Slot* at = &slot;
        const bool frame = slot.hasFrame;
        writer->submit(
            [fd, at, frame, b, soundPad, framePad, bytes = mode.frameBytes] {
                const dvplug::Piece pieces[] = {{at->soundHead, 8}, {at->sound.data(), size_t(b)}, {&zero, soundPad},
                                                {at->frameHead, 8}, {at->frameBytes(), bytes},     {&zero, framePad}};
                at->writeOk = dvplug::writePieces(fd, pieces, frame ? 6 : 3);
            },
            &slot.written);
    };
    // Waits for the oldest slot and writes its sound chunk, then its frame when it has one.
    auto writeOldest = [&]() -> bool {
        Slot& slot = inFlight[head];
        if (workers) workers->wait(&slot.done);
        if (slot.encodeSeconds >= 0) encodeCost.add(slot.encodeSeconds);
        slot.encodeSeconds = -1;
        head = (head + 1) % slotCount;
        --pending;
        if (writeFailed) return false;
        if (writer) {
            handOver(slot);
            return true;
        }
        const uint64_t b = slot.sound.size();
        const uint64_t soundAt = s.pos;
        if (writeChunk(s, fourcc("01wb"), slot.sound.data(), b)) {
            dvplug::reportError(host, "Chunk write error");
            writeFailed = true;
            return false;
        }
        s.index.push_back({fourcc("01wb"), 0, uint32_t(soundAt), uint32_t(b)});
        s.audio_bytes += b;
        if (!slot.hasFrame) return true;
        const uint64_t frameAt = s.pos;
        if (!openChunk(s, fourcc("00dc")) || writeChunkData(s, slot.frameBytes(), mode.frameBytes)) {
            closeChunk(s);
            dvplug::reportError(host, "Chunk write error");
            writeFailed = true;
            return false;
        }
        if (!closeChunk(s)) {
            dvplug::reportError(host, "Chunk write error");
            writeFailed = true;
            return false;
        }
        s.index.push_back({fourcc("00dc"), 0x10, uint32_t(frameAt), mode.frameBytes});
        ++s.frames_written;
        return true;
    };

    int64_t i = 0;
    for (; i < count; ++i) {
        if (pending == slotCount && !writeOldest()) break;
        Slot& slot = inFlight[(head + pending) % slotCount];
        if (!slotWritten(slot)) break;
        hostCoding.let(slot.held);
        const double t = double(i) * (1.0 / mode.rate) + start;
        dvplug::RawRequest* r = dvplug::rawRequest(host);
        r->code = dvplug::kDvAviRequest;
        r->width = 720;
        r->height = mode.height;
        r->fields = fields;
        r->wide = screenMode == 1 ? 1 : 0;
        r->frame = nullptr;

        const double tEnd = std::min(t + 1.0 / mode.rate, end);
        sound->from = t;
        sound->to = tEnd;
        sound->samples = uint32_t(std::max<int64_t>(
            0, dvplug::truncated(sound->rate * tEnd + 0.0001) - dvplug::truncated(sound->rate * t + 0.0001)));
        if (!f->SoundReturnerUMP || !f->SoundReturnerUMP(host, exportState, sound)) break;
        const uint64_t b = uint64_t(sound->bits / 8) * sound->samples * sound->channels;
        if (b > soundRoom) {
            dvplug::reportError(host, "Chunk write error");
            written = false;
            break;
        }
        // The sound chunk is written even when the picture then fails.
        slot.sound.assign(sound->buffer, sound->buffer + b);
        slot.hasFrame = false;
        ++pending;

        slot.picture->frameTime = t;
        slot.picture->frameTime2 = t;
        const int got = f->PicReturnerUMP ? f->PicReturnerUMP(host, exportState, slot.picture) : 0;
        if (got == 0) break;
        if (sinceHostCoded < kHostCodedLately) ++sinceHostCoded;
        if (got == -1) {
            if (!r->frame) break;
            std::memcpy(slot.frame.data(), r->frame, mode.frameBytes);
        } else if (hostCoding.coded(slot.frame.data(), mode.frameBytes, &slot.held)) {
            // Coded where it was rendered.
            sinceHostCoded = 0;
        } else if (workerCount && sinceHostCoded == kHostCodedLately && encodeCost.worthAWorker(kWorkerWorthSeconds)) {
            if (!workers) workers = std::make_unique<dvplug::EncodeWorkers>(workerCount);
            workers->submit([&encode, &slot] { encode(&slot); }, &slot.done);
        } else {
            encode(&slot);
            encodeCost.add(slot.encodeSeconds);
            slot.encodeSeconds = -1;
        }
        slot.hasFrame = true;
        // Frames already encoded are written at once; with none in flight the next frame takes
        // the first slot again, whose memory is still in the caches.
        bool writing = true;
        while (writing && pending && (!workers || workers->isDone(&inFlight[head].done))) writing = writeOldest();
        if (!writing) break;
        // (The writer may still hold the first slot.)
        if (pending == 0 && !writer) head = 0;
        dvplug::processEvents();
    }
    while (pending) writeOldest();
    for (Slot& slot : inFlight) slotWritten(slot);
    writer.reset();
    for (Slot& slot : inFlight) hostCoding.let(slot.held);
    workers.reset();
    if (writeFailed) written = false;
    // A source that stopped (a failed or cancelled export) leaves the file under the name as it
    // was: what was written goes with the temporary file.
    if (i < count) written = false;
    dvplug::rawRequest(host)->code = 0;

    // Index, list sizes and the three headers with what was written.
    ok = pop(s) && !writeChunk(s, fourcc("idx1"), s.index.data(), uint64_t(s.index.size()) * 16) && pop(s);
    const uint32_t frames = uint32_t(s.frames_written);
    const uint32_t imageBytes = 720u * uint32_t(mode.height) * 4;
    put32(s.main_header + 4, 4 * imageBytes); // dwMaxBytesPerSec
    put32(s.main_header + 12, 0x10);          // has an index
    put32(s.main_header + 16, frames);
    put32(s.main_header + 40, usPerFrame);
    put32(s.main_header + 44, 1000000);
    put32(s.main_header + 48, 0);
    put32(s.main_header + 52, frames);
    put32(s.video_header + 20, usPerFrame);
    put32(s.video_header + 24, 1000000);
    put32(s.video_header + 32, frames);
    const uint32_t sampleSize = dvplug::le32(s.audio_header + 44);
    put32(s.audio_header + 32, uint32_t(sampleSize ? s.audio_bytes / sampleSize : s.audio_bytes));
    ok = ok && dvplug::writeAllAt(s.fd, s.main_header_pos, s.main_header, 56) &&
         dvplug::writeAllAt(s.fd, s.video_header_pos, s.video_header, 56) &&
         dvplug::writeAllAt(s.fd, s.audio_header_pos, s.audio_header, 56);
    const int fd = s.fd;
    s.fd = -1;
    ok = ::close(fd) == 0 && ok;
    ok = ok && (!written || out.commit());
    if (!ok) {
        dvplug::reportError(host, "Could not write output file");
    } else if (int64_t(s.frames_written) == count && count < asked) {
        // The file is whole, but the range is not: the export did not do what it was asked.
        char text[320];
        std::snprintf(text, sizeof text,
                      "The DV AVI Type 2 file reached its size limit (2 GB): %lld of the %lld frames of the range "
                      "were written, the rest is not in the file.",
                      static_cast<long long>(count), static_cast<long long>(asked));
        dvplug::reportError(host, text);
    }
}

namespace {

struct Selector {
    int* cell;
    const char* name;
    const char* label;
    std::vector<std::pair<const char*, uint32_t>> items;
};

} // namespace

extern "C" int OutputFormat_DVAVITYPE2_Declare(t_XoHostInfo* host)
{
    XoScriptExecuteHi(host,
                      "XoOutputFormat obj; obj.Name = \"%s\"; obj.Sign = \"%s\"; obj.Version = 0x%X; "
                      "obj.FileExt = \"%s\";",
                      "Output formats/DV AVI Type 2 (max. 2 GB)", "DV AVI Type 2 Export Module", 1u, "avi");
    XoScriptExecuteHi(host, "obj.InitFunction = " XO_ADDR ";", XO_PTR(&OutputFormat_DVAVITYPE2_Init));
    XoScriptExecuteHi(host, "obj.VASaver = " XO_ADDR ";", XO_PTR(&OutputFormat_DVAVITYPE2_VASaver));
    XoScriptExecuteHi(host, "obj.CheckoutSettings = " XO_ADDR ";", XO_PTR(&OutputFormat_DVAVITYPE2_CheckoutSettings));
    const Selector selectors[] = {
        {&g_videoModeId, "VideoMode", "Video mode", {{"PAL 720x576, 25.0 fps", 0}, {"NTSC 720x480, 29.97 fps", 1}}},
        {&g_fieldsId,
         "Fields",
         "Fields",
         {{"No fields (progressive frame)", 0}, {"Upper field first", 1}, {"Lower field first", 2}}},
        {&g_samplingId,
         "Sampling",
         "Audio sampling rate",
         {{"32000 Hz", 32000}, {"44100 Hz", 44100}, {"48000 Hz", 48000}}},
        {&g_screenModeId, "ScreenMode", "Screen mode", {{"4:3", 0}, {"16:9 (widescreen)", 1}}},
    };
    for (const Selector& sel : selectors) {
        XoScriptExecuteHi(host, "*((int *)" XO_ADDR ") = XoDataFieldAdd( &obj.df, \"Selector\", \"%s\", \"%s\", %s );",
                          XO_PTR(sel.cell), sel.name, sel.label, "XodfNone");
        for (const auto& [label, value] : sel.items)
            XoScriptExecuteHi(host, "DataFieldSelItemAddById( &obj.df, %d, \"%s\", 0x%X );", *sel.cell, label, value);
    }
    XoScriptExecuteHi(host, "OutputFormatAdd( obj );");
    return 1;
}
