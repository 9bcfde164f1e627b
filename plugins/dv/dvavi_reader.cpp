// DV AVI type 2 reader: the header walk, frames and audio by the file's index ("indx", else
// "idx1") or by scanning the chunks, pictures decoded bottom-up BGRA or lent raw, PCM segments.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <set>

#include "dvavi.h"
#include "dvcodec.h"
#include "dvframe.h"
#include "regularfile.h"

namespace dvavi {

using dvplug::fourcc;
using dvplug::le16;
using dvplug::le32;
using dvplug::le64;
using dvplug::readAt;

namespace {

constexpr uint32_t kRIFF = fourcc("RIFF"), kAVI = fourcc("AVI "), kLIST = fourcc("LIST");
constexpr uint32_t kAvih = fourcc("avih"), kStrh = fourcc("strh"), kStrf = fourcc("strf");
constexpr uint32_t kIndx = fourcc("indx"), kIdx1 = fourcc("idx1"), kMovi = fourcc("movi");
constexpr uint32_t kVids = fourcc("vids"), kAuds = fourcc("auds"), kAudio = fourcc("01wb");
constexpr uint32_t kPG = fourcc("00PG");

// Video data ids that end the header walk ("00PG" is counted in scans but does not end it).
bool endsWalk(uint32_t id)
{
    static constexpr uint32_t ids[] = {fourcc("00iv"), fourcc("00vc"), fourcc("00db"), fourcc("00dc"),
                                       fourcc("00dx"), fourcc("00id"), fourcc("00xx"), fourcc("00AM")};
    return std::find(std::begin(ids), std::end(ids), id) != std::end(ids);
}

bool isVideoData(uint32_t id) { return endsWalk(id) || id == kPG; }

bool dvHandler(uint32_t h)
{
    return h == fourcc("dvsd") || h == fourcc("DVSD") || h == fourcc("dsvd") || h == fourcc("DSVD");
}

// Reads a whole body into a vector; false when it is cut short.
bool readBody(int fd, uint64_t at, uint32_t size, std::vector<uint8_t>& out)
{
    try {
        out.assign(size, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return readAt(fd, at, out.data(), size) == long(size);
}

// The chunk list of one stream from its super index: every standard index chunk is checked
// against its own size and the file. False refuses the file.
bool readSuperIndex(ModuleData* s, const std::vector<uint8_t>& super, std::vector<ChunkRef>& chunks)
{
    const uint32_t entries = le32(&super[4]);
    if (entries > uint32_t(kMaxIndexChunks) || 24 + uint64_t(entries) * 16 > super.size()) return false;
    chunks.clear();
    // An index chunk named again adds nothing and is not read again; every frame it lists is a
    // chunk of at least its 8 header bytes, so the lists together hold no more than that.
    std::set<uint64_t> read;
    const uint64_t mostChunks = s->file_size / 8;
    for (uint32_t i = 0; i < entries; ++i) {
        const uint8_t* e = &super[24 + size_t(i) * 16];
        const uint64_t at = le64(e);
        if (!read.insert(at).second) continue;
        // The standard index chunk's own header gives its size.
        uint8_t h[8];
        if (at > s->file_size || readAt(s->fd, at, h, 8) != 8) return false;
        const uint32_t size = le32(h + 4);
        if (size < 24 || size > kMaxIndexBytes || at + 8 + size > s->file_size) return false;
        std::vector<uint8_t> body;
        if (!readBody(s->fd, at + 8, size, body)) return false;
        const uint32_t n = le32(&body[4]);
        const uint64_t base = le64(&body[12]);
        if (24 + uint64_t(n) * 8 > size || chunks.size() + n > mostChunks) return false;
        for (uint32_t k = 0; k < n; ++k) {
            const uint32_t offset = le32(&body[24 + size_t(k) * 8]);
            // Bit 31 of the size marks a frame that is not a key frame.
            const uint32_t bytes = le32(&body[28 + size_t(k) * 8]) & 0x7FFFFFFFu;
            chunks.push_back({offset ? base + offset : 0, bytes});
        }
    }
    return true;
}

// Top-level chunks after the header: the "movi" list's position and the "idx1" body.
struct TopLevel {
    uint64_t movi = 0; // position of the list type "movi"
    uint64_t idx1 = 0; // body position
    uint32_t idx1Size = 0;
};

TopLevel walkTopLevel(const ModuleData* s)
{
    TopLevel top;
    uint64_t p = 12;
    for (int budget = 0; budget < 10000 && p + 8 <= s->file_size; ++budget) {
        uint8_t h[12];
        if (readAt(s->fd, p, h, 12) < 8) break;
        const uint32_t id = le32(h), size = le32(h + 4);
        if (p + 8 + size > s->file_size) break;
        if (id == kLIST && size >= 4 && le32(h + 8) == kMovi)
            top.movi = p + 8;
        else if (id == kIdx1) {
            top.idx1 = p + 8;
            top.idx1Size = size;
        }
        p += 8 + uint64_t(size) + (size & 1);
    }
    return top;
}

// The file's own "idx1" as chunk lists; false when there is none or it does not point at chunks.
bool readIdx1(ModuleData* s)
{
    const TopLevel top = walkTopLevel(s);
    if (!top.idx1 || top.idx1Size < 16 || top.idx1Size > kMaxIndexBytes) return false;
    std::vector<uint8_t> body;
    if (!readBody(s->fd, top.idx1, top.idx1Size, body)) return false;
    const size_t entries = body.size() / 16;
    // Offsets are absolute or relative to the "movi" list type; the first entry tells which.
    uint64_t base = 0;
    bool known = false;
    for (size_t i = 0; i < entries && !known; ++i) {
        const uint32_t id = le32(&body[i * 16]);
        if (!isVideoData(id) && id != kAudio) continue;
        const uint64_t offset = le32(&body[i * 16 + 8]);
        for (uint64_t candidate : {uint64_t(0), top.movi}) {
            uint8_t h[4];
            if (readAt(s->fd, candidate + offset, h, 4) == 4 && le32(h) == id) {
                base = candidate;
                known = true;
                break;
            }
        }
        break;
    }
    if (!known) return false;
    std::vector<ChunkRef> video, audio;
    for (size_t i = 0; i < entries; ++i) {
        const uint8_t* e = &body[i * 16];
        const uint32_t id = le32(e);
        const uint64_t at = base + le32(e + 8) + 8;
        const uint32_t size = le32(e + 12);
        if (at + size > s->file_size) break; // a cut file: what lies in it stays readable
        if (isVideoData(id))
            video.push_back({at, size});
        else if (id == kAudio)
            audio.push_back({at, size});
    }
    if (video.empty()) return false;
    s->video_index = std::move(video);
    s->audio_index = std::move(audio);
    return true;
}

void buildAudioStarts(ModuleData* s)
{
    s->audio_start.resize(s->audio_index.size() + 1);
    uint64_t at = 0;
    for (size_t i = 0; i < s->audio_index.size(); ++i) {
        s->audio_start[i] = at;
        at += s->audio_index[i].size;
    }
    s->audio_start.back() = at;
}

// The bytes the first frame's chunk takes, as a scan meets it among the first chunks; 8 (a bare
// chunk header) when none comes.
uint64_t firstFrameChunk(const ModuleData* s)
{
    uint64_t p = s->scan_start;
    for (int budget = 0; budget < 1000 && p + 8 <= s->file_size; ++budget) {
        uint8_t h[8];
        if (readAt(s->fd, p, h, 8) != 8) break;
        const uint32_t id = le32(h);
        uint32_t size = le32(h + 4);
        if (id == kLIST)
            size = 4;
        else if (id == kAudio)
            size &= 0x0FFFFFFF;
        else if (isVideoData(id))
            return 8 + uint64_t(size) + (size & 1);
        p += 8 + uint64_t(size) + (size & 1);
    }
    return 8;
}

bool audioIndexed(const ModuleData* s) { return (s->audio_super_index || s->has_idx1) && !s->audio_index.empty(); }

} // namespace

ModuleData::~ModuleData()
{
    if (fd >= 0) ::close(fd);
}

void freeModuleData(ModuleData* s) { delete s; }

ModuleData* parseAviHeaders(t_XoHostInfo* host, t_TwMedia* media)
{
    const std::string name = dvplug::mediaText(host, media, 0, "fullfname");
    if (name.empty()) return nullptr;
    auto* s = new (std::nothrow) ModuleData;
    if (!s) return nullptr;
    auto refuse = [s]() -> ModuleData* {
        freeModuleData(s);
        return nullptr;
    };
    // Only a regular file: opening a pipe or a device under the name would wait for ever.
    bool notRegular = false;
    s->fd = vmOpenRegular(name.c_str(), O_RDONLY, 0666, &notRegular);
    if (s->fd < 0) {
        dvplug::reportError(host, notRegular ? "Not a regular file" : "Could not open file");
        return refuse();
    }
    s->file_size = dvplug::fileSize(s->fd);
    uint8_t riff[12];
    if (readAt(s->fd, 0, riff, 12) != 12 || le32(riff) != kRIFF || le32(riff + 8) != kAVI) return refuse();

    bool videoKind = true, videoSeen = false, indexSeen = false, stop = false;
    uint32_t streamCount = 0, suggested = 0;
    std::vector<uint8_t> videoSuper, audioSuper;
    uint64_t p = 12;
    for (int handled = 0; handled < 99 && !stop; ++handled) {
        uint8_t h[8];
        if (readAt(s->fd, p, h, 8) != 8) return refuse();
        const uint32_t id = le32(h);
        uint32_t size = le32(h + 4);
        const uint64_t body = p + 8;
        // A header chunk must lie within the file (data chunks are never read here).
        const bool header = id == kAvih || id == kStrh || id == kStrf || id == kIndx;
        if (header && body + size > s->file_size) return refuse();
        if (id == kLIST) {
            uint8_t type[4];
            if (size < 4 || readAt(s->fd, body, type, 4) != 4) return refuse();
            size = 4;
        } else if (id == kAvih) {
            uint8_t a[56] = {};
            if (size < 40 || readAt(s->fd, body, a, std::min<uint32_t>(size, 56)) < 40) return refuse();
            s->frame_count = le32(a + 16);
            s->streams = le32(a + 24);
            s->width = int32_t(le32(a + 32));
            s->height = int32_t(le32(a + 36));
        } else if (id == kStrh) {
            std::memset(s->stream_header, 0, sizeof s->stream_header);
            if (size < 40 || readAt(s->fd, body, s->stream_header, std::min<uint32_t>(size, 64)) < 40) return refuse();
            const uint8_t* sh = s->stream_header;
            const uint32_t type = le32(sh);
            if (type == kVids) {
                videoKind = true;
                if (!dvHandler(le32(sh + 4))) return refuse();
                videoSeen = true;
                const uint32_t scale = le32(sh + 20), rate = le32(sh + 24);
                if (!scale || !rate) return refuse();
                s->frame_rate = double(rate) / double(scale);
            } else if (type == kAuds) {
                videoKind = false;
                suggested = le32(sh + 36);
            } else {
                return refuse();
            }
        } else if (id == kStrf) {
            if (videoKind) {
                uint8_t f[40] = {};
                if (size < 16 || readAt(s->fd, body, f, std::min<uint32_t>(size, 40)) < 16) return refuse();
                s->width = int32_t(le32(f + 4));
                s->height = int32_t(le32(f + 8));
                s->depth = le16(f + 14);
            } else {
                uint8_t f[20] = {};
                if (size < 16 || readAt(s->fd, body, f, std::min<uint32_t>(size, 20)) < 16) return refuse();
                s->channels = le16(f + 2);
                s->sample_rate = int32_t(le32(f + 4));
                s->bits = le16(f + 14);
                s->has_audio = le16(f) == 1;
            }
            ++streamCount;
            if (!indexSeen && streamCount == s->streams) stop = true;
        } else if (id == kIndx) {
            if (videoSeen) {
                if (size < 24 || size > kMaxIndexBytes) return refuse();
                std::vector<uint8_t>& target = videoKind ? videoSuper : audioSuper;
                if (!readBody(s->fd, body, size, target)) return refuse();
            }
            indexSeen = true;
            if (streamCount == s->streams) stop = true;
        } else if (endsWalk(id)) {
            stop = true;
        }
        p = body + size + (size & 1);
        s->scan_start = p;
    }
    if (!videoSeen || !(s->frame_rate > 0) || !std::isfinite(s->frame_rate)) return refuse();

    if (!videoSuper.empty()) {
        if (!readSuperIndex(s, videoSuper, s->video_index)) return refuse();
        s->video_super_index = true;
        s->frame_count = uint32_t(std::min<size_t>(s->video_index.size(), UINT32_MAX));
    }
    if (!audioSuper.empty()) {
        if (!readSuperIndex(s, audioSuper, s->audio_index)) return refuse();
        s->audio_super_index = true;
    }
    // Without "indx" the file's "idx1" is its index; only a file with neither is scanned.
    if (!s->video_super_index && readIdx1(s)) {
        s->has_idx1 = true;
        s->frame_count = uint32_t(std::min<size_t>(s->video_index.size(), UINT32_MAX));
        if (s->audio_super_index) s->has_idx1 = false; // never mix the two; the audio keeps its own index
    }
    if (!s->video_super_index && !s->has_idx1) {
        // Scanned: the header's frame count is believed only as far as the file can hold frames
        // of the first frame's size (a damaged header may claim billions).
        const uint64_t room = s->file_size > s->scan_start ? (s->file_size - s->scan_start) / firstFrameChunk(s) : 0;
        s->frame_count = uint32_t(std::min<uint64_t>(s->frame_count, room));
    }
    buildAudioStarts(s);

    if (s->has_audio) {
        // The buffer holds the largest indexed chunk, or a frame's worth when scanning.
        uint64_t want = 0;
        if (audioIndexed(s)) {
            for (const ChunkRef& c : s->audio_index) want = std::max<uint64_t>(want, c.size);
        } else if (s->sample_rate > 0) {
            want = uint64_t(double(s->sample_rate) / s->frame_rate + 0.00001) * 4;
            want = std::max<uint64_t>(want, suggested);
        }
        if (want > kMaxAudioChunk) return refuse();
        try {
            s->audio_buffer.assign(size_t(std::max<uint64_t>(want, 4)), 0);
        } catch (const std::bad_alloc&) {
            return refuse();
        }
    }
    s->duration = s->frame_count / s->frame_rate;
    return s;
}

uint32_t loadFrame(ModuleData* s, uint8_t* buffer, uint32_t n)
{
    if (s->video_super_index || s->has_idx1) {
        if (n >= s->video_index.size()) return 0;
        const ChunkRef& c = s->video_index[n];
        if (!c.offset || c.size > kFrameBufferBytes) return 0;
        const long got = readAt(s->fd, c.offset, buffer, c.size);
        return got > 0 ? uint32_t(got) : 0;
    }
    uint64_t p = s->scan_start, lastAt = 0;
    uint32_t count = 0, last = 0;
    {
        std::lock_guard<std::mutex> hold(s->scan_video_lock);
        if (s->scan_video_pos && n >= s->scan_video_count) {
            p = s->scan_video_pos;
            count = s->scan_video_count;
        }
    }
    while (p + 8 <= s->file_size) {
        uint8_t h[8];
        if (readAt(s->fd, p, h, 8) != 8) break;
        const uint32_t id = le32(h);
        uint32_t size = le32(h + 4);
        if (id == kLIST) {
            size = 4;
        } else if (id == kAudio) {
            size &= 0x0FFFFFFF;
        } else if (isVideoData(id)) {
            if (size > kFrameBufferBytes) return 0;
            // A frame the end of the file cuts short ends the file: what follows is the last whole one.
            if (p + 8 + uint64_t(size) > s->file_size) break;
            last = size;
            lastAt = p;
            if (count == n) {
                {
                    std::lock_guard<std::mutex> hold(s->scan_video_lock);
                    s->scan_video_pos = p;
                    s->scan_video_count = count;
                }
                const long got = readAt(s->fd, p + 8, buffer, size);
                return got == long(size) ? size : 0;
            }
            ++count;
        }
        p += 8 + uint64_t(size) + (size & 1);
    }
    // Past the last frame: the last one again (read here: the buffer is the thread's, not the
    // file's, and holds whatever this thread read last).
    if (last && readAt(s->fd, lastAt + 8, buffer, last) != long(last)) return 0;
    return last;
}

uint32_t loadAudioBuffer(ModuleData* s, uint8_t* buffer, uint32_t k, int64_t s0)
{
    if (audioIndexed(s)) {
        if (k >= s->audio_index.size()) return 0;
        const ChunkRef& c = s->audio_index[k];
        if (!c.offset || c.size > s->audio_buffer.size()) return 0;
        const long got = readAt(s->fd, c.offset, buffer, c.size);
        return got > 0 ? uint32_t(got) : 0;
    }
    if (s0 < 0) return 0;
    const uint64_t frameBytes = uint64_t(double(s->sample_rate) / s->frame_rate + 0.00001) * 4;
    uint64_t p = s->scan_start;
    uint64_t first = 0; // first sample frame of the chunk at p
    if (s->scan_audio_pos && uint64_t(s0) >= s->scan_audio_first) {
        p = s->scan_audio_pos;
        first = s->scan_audio_first;
    }
    while (p + 8 <= s->file_size) {
        uint8_t h[8];
        if (readAt(s->fd, p, h, 8) != 8) break;
        const uint32_t id = le32(h);
        uint32_t size = le32(h + 4);
        if (id == kLIST) {
            size = 4;
        } else if (id == kAudio) {
            const uint64_t frames = size / 4;
            if (uint64_t(s0) < first + frames) {
                s->scan_audio_pos = p;
                s->scan_audio_first = first;
                const uint64_t skip = (uint64_t(s0) - first) * 4;
                uint64_t length = std::min<uint64_t>(frameBytes, size - skip);
                length = std::min<uint64_t>(length, s->audio_buffer.size()) & ~uint64_t(3);
                // Whole sample frames only, so every read moves the position on.
                const long got = readAt(s->fd, p + 8 + skip, buffer, size_t(length));
                return got > 0 ? uint32_t(got) & ~3u : 0;
            }
            first += frames;
        }
        p += 8 + uint64_t(size) + (size & 1);
    }
    return 0;
}

} // namespace dvavi

using namespace dvavi;

namespace {

// Display select of the first frame: 1 when it is not 4:3.
int wideOf(uint8_t* frame, uint32_t bytes)
{
    tag_DVINFO info{};
    tr_dv_aux aux{};
    if (frame2dvinfo(frame, bytes, &info))
        dvinfo2r_dv_aux(&info, &aux);
    else
        analyze_fr0(&aux, frame, bytes);
    return aux.disp != 0 ? 1 : 0;
}

ModuleData* stateOf(void* state) { return static_cast<ModuleData*>(state); }

} // namespace

extern "C" int InputFormat_DVAVITYPE2_Probe(t_XoHostInfo* host, t_TwMedia* media)
{
    ModuleData* s = parseAviHeaders(host, media);
    if (!s) return 0;
    uint32_t audioStream = 0;
    if (s->width && s->height) {
        dvplug::setMediaInt(host, media, 0, "depth", uint32_t(s->depth));
        dvplug::setMediaInt(host, media, 0, "width", uint32_t(s->width));
        dvplug::setMediaInt(host, media, 0, "height", uint32_t(s->height));
        dvplug::setMediaDouble(host, media, 0, "timebase", s->frame_rate);
        dvplug::setMediaDouble(host, media, 0, "start", 0.0);
        dvplug::setMediaDouble(host, media, 0, "end", s->duration);
        dvplug::setMediaInt(host, media, 0, "fields", 2);
        dvplug::setMediaInt(host, media, 0, "streamtype", 1);
        audioStream = 1;
    }
    if (s->has_audio) {
        dvplug::setMediaInt(host, media, audioStream, "rate", uint32_t(s->sample_rate));
        dvplug::setMediaInt(host, media, audioStream, "bps", uint32_t(s->bits / 8));
        dvplug::setMediaInt(host, media, audioStream, "channels", uint32_t(s->channels));
        dvplug::setMediaDouble(host, media, audioStream, "start", 0.0);
        dvplug::setMediaDouble(host, media, audioStream, "end", s->duration);
        dvplug::setMediaInt(host, media, audioStream, "streamtype", 2);
    }
    freeModuleData(s);
    return 1;
}

extern "C" void* InputFormat_DVAVITYPE2_VideoOpen(t_XoHostInfo* host, t_TwMedia* media)
{
    ModuleData* s = parseAviHeaders(host, media);
    if (!s) return nullptr;
    uint8_t* first = dvplug::threadFrameBuffer(kFrameBufferBytes);
    const uint32_t size = first ? loadFrame(s, first, 0) : 0;
    if (!size) {
        freeModuleData(s);
        return nullptr;
    }
    s->wide = wideOf(first, size);
    s->fields = int32_t(dvplug::mediaInt(host, media, 0, "fields", 0));
    return s;
}

extern "C" void InputFormat_DVAVITYPE2_VideoClose(t_XoHostInfo*, void* state)
{
    if (state) freeModuleData(stateOf(state));
}

extern "C" void* InputFormat_DVAVITYPE2_AudioOpen(t_XoHostInfo* host, t_TwMedia* media)
{
    ModuleData* s = parseAviHeaders(host, media);
    if (!s) return nullptr;
    // The reader delivers the stream as stored and declares 16-bit stereo for it.
    if (!s->has_audio || s->bits != 16 || s->channels != 2 || s->sample_rate <= 0 || s->sample_rate > 192000) {
        freeModuleData(s);
        return nullptr;
    }
    return s;
}

extern "C" void InputFormat_DVAVITYPE2_AudioClose(t_XoHostInfo*, void* state)
{
    if (state) freeModuleData(stateOf(state));
}

extern "C" int InputFormat_DVAVITYPE2_VideoGetFrameBuf(t_XoHostInfo* host, void* state, double t, void* destination,
                                                       int w, int h, int pitch)
{
    ModuleData* s = stateOf(state);
    if (!s || !host) return 0;
    const double at = s->duration > 0 ? t * s->frame_count / s->duration + 0.001 : 0.001;
    if (!(at >= 0) || at >= 4294967296.0) return 0;
    const uint32_t n = uint32_t(at);
    s->current_frame.store(int32_t(n), std::memory_order_relaxed);
    uint8_t* frame = dvplug::threadFrameBuffer(kFrameBufferBytes);
    const uint32_t size = frame ? loadFrame(s, frame, n) : 0;
    if (!size) return 0;
    dvplug::RawRequest* r = dvplug::rawRequest(host);
    if (r->code == dvplug::kDvAviRequest && r->width == s->width && r->height == s->height && r->fields == s->fields &&
        r->wide == s->wide) {
        r->frame = frame;
        return -1;
    }
    if (w != s->width || h != s->height || w <= 0 || h <= 0 || pitch < w || !destination) return 0;
    uint32_t flags = 0;
    if (host->renderFlags & 1) flags |= 0x10000;
    if (host->renderFlags & 2) flags |= DV_DEC_PREVIEW;
    auto* last = static_cast<uint8_t*>(destination) + size_t(4) * size_t(pitch) * size_t(h - 1);
    DecompressBuffer_DV(frame, size, last, -4 * pitch, uint32_t(w), uint32_t(h), flags, DV_TAG('B', 'G', 'R', 'A'), 0,
                        nullptr);
    return 1;
}

extern "C" int InputFormat_DVAVITYPE2_ProbeAudioUMP(t_XoHostInfo*, void* state, TwAudioOne* segment)
{
    ModuleData* s = stateOf(state);
    if (!s || !segment) return 0;
    const bool fits = segment->rate == uint32_t(s->sample_rate) && segment->channels == 2 && segment->bits == 16 &&
                      segment->layoutId == TW_LAYOUT_RAW;
    segment->rate = uint32_t(s->sample_rate);
    segment->channels = 2;
    segment->bits = 16;
    segment->layoutId = TW_LAYOUT_RAW;
    return fits ? 1 : 0;
}

extern "C" int InputFormat_DVAVITYPE2_AudioGetSegmentUMP(t_XoHostInfo* host, void* state, TwAudioOne* segment)
{
    ModuleData* s = stateOf(state);
    if (!s) {
        dvplug::reportError(host, "Wrong pointer");
        return 0;
    }
    if (!segment) return 0;
    std::lock_guard<std::mutex> hold(s->lock);
    const int bytesPerFrame = s->channels * (s->bits / 8);
    const double t0 = segment->from, t1 = segment->to;
    const int64_t s0 = dvplug::truncated(s->sample_rate * t0 + 0.0001);
    const int64_t s1 = dvplug::truncated(s->sample_rate * t1 + 0.0001);
    const int64_t want = (s1 - s0) * bytesPerFrame;
    if (want <= 0) return 1;
    if (want > 0x7FFFFFFF) {
        dvplug::reportError(host, "No memory");
        return 0;
    }
    const size_t len = size_t(want);
    if (s->segment_buffer.size() != len) {
        try {
            s->segment_buffer.assign(len, 0);
        } catch (const std::bad_alloc&) {
            s->segment_buffer.clear();
            dvplug::reportError(host, "No memory");
            return 0;
        }
    }
    // What the stream does not fill stays silent.
    std::memset(s->segment_buffer.data(), 0, len);
    uint8_t* out = s->segment_buffer.data();
    const bool indexed = audioIndexed(s);
    const uint32_t chunkCount = indexed ? uint32_t(s->audio_index.size()) : s->frame_count;
    size_t written = 0, remaining = len;

    const bool continues = s->audio_left > 0 && std::fabs(t0 - s->last_segment_end) < 0.0001;
    if (continues) {
        const size_t left = size_t(s->audio_left);
        const size_t take = std::min(left, remaining);
        std::memcpy(out, s->audio_buffer.data() + s->audio_read_pos, take);
        written = take;
        remaining -= take;
        if (take < left) {
            s->audio_read_pos += int32_t(take);
            s->audio_left -= int32_t(take);
            s->last_segment_end = t1;
        } else {
            s->audio_read_pos = 0;
            s->audio_left = 0;
        }
    } else {
        s->audio_left = 0;
        s->audio_read_pos = 0;
        // The stream position of the first whole sample frame: a byte position taken from the
        // time itself could fall inside a frame, and every sample after it would be misread.
        const int64_t first = std::max<int64_t>(0, s0);
        const int64_t pos = first * bytesPerFrame;
        if (indexed) {
            // The chunk that holds the byte position, found by the chunks' own sizes.
            const auto it = std::upper_bound(s->audio_start.begin(), s->audio_start.end(), uint64_t(pos));
            const size_t k = size_t(it - s->audio_start.begin()) - 1;
            s->audio_chunk = uint32_t(std::min<size_t>(k, chunkCount));
            if (k < s->audio_index.size()) s->audio_read_pos = int32_t(uint64_t(pos) - s->audio_start[k]);
        } else {
            const double chunk = s->duration > 0 ? t0 * s->frame_count / s->duration + 0.0001 : 0.0;
            s->audio_chunk = uint32_t(std::clamp<double>(chunk, 0.0, double(chunkCount)));
            s->audio_sample = first; // the scan starts inside its chunk, at the asked sample
        }
    }
    // Without an index the scan ends where no chunk holds the next sample.
    while (remaining > 0 && (!indexed || s->audio_chunk < chunkCount)) {
        if (indexed && s->audio_index[s->audio_chunk].size == 0) {
            ++s->audio_chunk; // an empty chunk holds no samples
            continue;
        }
        const uint32_t loaded = loadAudioBuffer(s, s->audio_buffer.data(), s->audio_chunk, s->audio_sample);
        const int64_t got = int64_t(loaded) - s->audio_read_pos;
        if (got <= 0) break;
        const uint8_t* from = s->audio_buffer.data() + s->audio_read_pos;
        if (size_t(got) > remaining) {
            std::memcpy(out + written, from, remaining);
            s->audio_read_pos += int32_t(remaining);
            s->audio_left = int32_t(size_t(got) - remaining);
            s->last_segment_end = t1;
            remaining = 0;
        } else {
            std::memcpy(out + written, from, size_t(got));
            written += size_t(got);
            remaining -= size_t(got);
            s->audio_left = 0;
            s->audio_read_pos = 0;
        }
        // A scan read ends early where its chunk ends: the next read starts after what was read.
        s->audio_sample += loaded / 4;
        ++s->audio_chunk;
    }
    if (segment->buffer) {
        // A container longer than the asked range gets silence after it, never older bytes.
        const size_t room = dvplug::audioCapacity(segment), copied = std::min(len, room);
        std::memcpy(segment->buffer, out, copied);
        std::memset(segment->buffer + copied, 0, room - copied);
    }
    return 1;
}
