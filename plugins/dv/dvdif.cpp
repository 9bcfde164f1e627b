// Raw DV import and export: the DIF test, frames by offset, pictures decoded bottom-up BGRA or lent
// raw, the frames' audio as host sounds, and the export of a range frame after frame.
#include "dvdif.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "dvcodec.h"
#include "regularfile.h"
#include "replacefile.h"
#include "xodecl.h"
#include "xoglue.h"

namespace dvdif {

// The state owns its descriptor, so the failure paths that delete a half-opened state close the
// file as well.
ModuleData::~ModuleData()
{
    if (fd >= 0) ::close(fd);
}

// The subcode of an encoded frame: in both subcode blocks of every DIF sequence six sync blocks,
// each a time code pack (BCD, non-drop, binary group flags set) of frame number n.
void stampTimeCode(uint8_t* frame, uint32_t frameSize, int64_t n, int framesPerSecond)
{
    // Holds two decimal digits, so v must lie in 0..99; 37 becomes 0x37.
    const auto bcd = [](int64_t v) { return uint8_t(((v / 10) << 4) | (v % 10)); };
    const int64_t ff = n % framesPerSecond, total = n / framesPerSecond;
    const uint8_t pack[5] = {0x13, bcd(ff), uint8_t(0x80 | bcd(total % 60)), uint8_t(0x80 | bcd(total / 60 % 60)),
                             uint8_t(0xC0 | bcd(total / 3600 % 24))};
    // A sequence is 150 blocks of 80 bytes, 12000 in all: 12 sequences in a 144000-byte frame, 10
    // in a 120000-byte one.
    const uint32_t sequences = frameSize / 12000;
    for (uint32_t seq = 0; seq < sequences; ++seq)
        for (int block = 1; block <= 2; ++block) {
            // Block 0 of a sequence is passed over; sequence 1, block 1 starts at (150 + 1) * 80 =
            // 12080.
            uint8_t* b = frame + (size_t(seq) * 150 + size_t(block)) * 80;
            for (int k = 0; k < 6; ++k) {
                // The sync blocks follow a 3-byte block header at 8 bytes each, so the last one
                // ends at byte 51 of the 80.
                uint8_t* ssyb = b + 3 + 8 * k;
                ssyb[0] = uint8_t((seq < sequences / 2 ? 0x80 : 0x00) | 0x0F); // first half of the channel
                ssyb[1] = uint8_t(0xF0 | k);
                ssyb[2] = 0xFF;
                std::memcpy(ssyb + 3, pack, sizeof pack);
            }
        }
}

// The caller must supply 8 bytes. Either pattern is enough: the one in bytes 4 to 7, or the one in
// the first four.
bool difTest(const uint8_t* b)
{
    if ((b[4] == 0x68 || b[4] == 0x78) && b[5] == 0x78 && b[6] == 0x78 && b[7] == 0x78) return true;
    // The mask ignores byte 1, the low half of byte 0 and the top bit of byte 3, so both 1F 07 00
    // 3F and 1F 07 00 BF pass.
    return (dvplug::le32(b) & 0x7FFF00F0u) == 0x3F000010u;
}

// Shared by the probe and both stream openers. The caller owns the result and must delete it; null
// means no name, no memory, an unreadable file or a failed DIF test.
ModuleData* openDif(t_XoHostInfo* host, t_TwMedia* media)
{
    const std::string name = dvplug::mediaText(host, media, 0, "fullfname");
    if (name.empty()) return nullptr;
    auto* s = new (std::nothrow) ModuleData;
    if (!s) return nullptr;
    // Only a regular file: opening a pipe or a device under the name would wait for ever.
    bool notRegular = false;
    s->fd = vmOpenRegular(name.c_str(), O_RDONLY, 0666, &notRegular);
    if (notRegular) dvplug::reportError(host, "Not a regular file");
    uint8_t first[8];
    if (s->fd < 0 || dvplug::readAt(s->fd, 0, first, 8) != 8 || !difTest(first)) {
        delete s;
        return nullptr;
    }
    // The standard isn't known yet, so the larger frame size is read. For a 480-line file the
    // buffer then runs into the second frame, which is why the size is cut back to frame_size
    // below. A shorter file is accepted here.
    const long got = dvplug::readAt(s->fd, 0, s->frame.buffer, 144000);
    s->frame.size = got > 0 ? uint32_t(got) : 0;
    s->is_pal = s->frame.IsPAL();
    s->frame_size = s->is_pal ? 144000 : 120000;
    s->frame.size = std::min<unsigned long>(s->frame.size, s->frame_size);
    // Whole frames only: 300000 bytes of PAL count as 2, and the last 12000 are left out. A file
    // shorter than one frame gives a count and a duration of 0, which is why the readers test
    // duration before dividing by it.
    s->frame_count = int64_t(dvplug::fileSize(s->fd) / s->frame_size);
    s->width = 720;
    s->height = s->is_pal ? 576 : 480;
    s->frame_rate = s->is_pal ? 25.0 : 30.0;
    s->duration = double(s->frame_count) / s->frame_rate;
    return s;
}

} // namespace dvdif

using namespace dvdif;

namespace {

ModuleData* stateOf(void* state) { return static_cast<ModuleData*>(state); }

// Reads frame n into the frame storage for audio; its PCM bytes (0 when there is none).
int decodeAudioFrame(ModuleData* s, int64_t n)
{
    if (n < 0 || n >= s->frame_count) return 0;
    const long got = dvplug::readAt(s->fd, uint64_t(n) * s->frame_size, s->frame.buffer, s->frame_size);
    if (got != long(s->frame_size)) return 0;
    s->frame.size = uint32_t(s->frame_size);
    return s->frame.ExtractAudio(s->audio_buffer.data());
}

} // namespace

// Stream 0 describes the picture and stream 1 the sound. The state serves only to read these
// values and is deleted before returning; the openers build their own.
extern "C" int InputFormat_DVDIF_Probe(t_XoHostInfo* host, t_TwMedia* media)
{
    ModuleData* s = openDif(host, media);
    if (!s) return 0;
    dvplug::setMediaInt(host, media, 0, "fields", 2);
    dvplug::setMediaInt(host, media, 0, "depth", 32);
    dvplug::setMediaInt(host, media, 0, "width", uint32_t(s->width));
    dvplug::setMediaInt(host, media, 0, "height", uint32_t(s->height));
    dvplug::setMediaDouble(host, media, 0, "timebase", s->frame_rate);
    dvplug::setMediaDouble(host, media, 0, "start", 0.0);
    dvplug::setMediaDouble(host, media, 0, "end", s->duration);
    dvplug::setMediaText(host, media, 0, "codecname", "DV AVI DIF");
    dvplug::setMediaInt(host, media, 0, "streamtype", 1);
    AudioInfo info{};
    s->frame.GetAudioInfo(info);
    // A first frame that reports no frequency is announced as 32000 Hz.
    dvplug::setMediaInt(host, media, 1, "rate", uint32_t(info.frequency ? info.frequency : 32000));
    // Counted in bytes per sample, as in the exporter, which multiplies it by 8 to get bits.
    dvplug::setMediaInt(host, media, 1, "bps", 2);
    dvplug::setMediaInt(host, media, 1, "channels", 2);
    dvplug::setMediaDouble(host, media, 1, "start", 0.0);
    dvplug::setMediaDouble(host, media, 1, "end", s->duration);
    dvplug::setMediaInt(host, media, 1, "streamtype", 2);
    delete s;
    return 1;
}

// Beyond opening the file, this settles wide and fields, the two values that VideoGetFrameBuf
// compares with an exporter's request before lending a raw frame.
extern "C" void* InputFormat_DVDIF_VideoOpen(t_XoHostInfo* host, t_TwMedia* media)
{
    ModuleData* s = openDif(host, media);
    if (!s) return nullptr;
    uint8_t* first = dvplug::threadFrameBuffer(kFrameBytes);
    const long got = first ? dvplug::readAt(s->fd, 0, first, s->frame_size) : -1;
    if (got <= 0) {
        delete s;
        return nullptr;
    }
    tag_DVINFO info{};
    tr_dv_aux aux{};
    // The frame's own DV info is preferred; analyze_fr0 fills the same structure when that can't
    // be obtained.
    if (frame2dvinfo(first, uint32_t(got), &info))
        dvinfo2r_dv_aux(&info, &aux);
    else
        analyze_fr0(&aux, first, uint32_t(got));
    s->wide = aux.disp != 0 ? 1 : 0;
    s->fields = int32_t(dvplug::mediaInt(host, media, 0, "fields", 0));
    return s;
}

extern "C" void InputFormat_DVDIF_VideoClose(t_XoHostInfo*, void* state) { delete stateOf(state); }

extern "C" void* InputFormat_DVDIF_AudioOpen(t_XoHostInfo* host, t_TwMedia* media)
{
    ModuleData* s = openDif(host, media);
    if (!s) return nullptr;
    // The first frame's audio format is kept for the whole stream; AudioGetSegment takes its
    // sample rate from here.
    s->frame.GetAudioInfo(s->audio_info);
    // The allocation may throw, and no exception may leave a function the host calls through a C
    // interface.
    try {
        s->audio_buffer.assign(kAudioBufferBytes, 0);
    } catch (const std::bad_alloc&) {
        delete s;
        return nullptr;
    }
    return s;
}

extern "C" void InputFormat_DVDIF_AudioClose(t_XoHostInfo*, void* state) { delete stateOf(state); }

// Returns 0 on failure, 1 when the picture was decoded into destination, and -1 when the undecoded
// frame was lent through the raw request. It takes no lock: the frame goes into a buffer belonging
// to the calling thread and is read by offset.
extern "C" int InputFormat_DVDIF_VideoGetFrameBuf(t_XoHostInfo* host, void* state, double t, void* destination, int w,
                                                  int h, int pitch)
{
    ModuleData* s = stateOf(state);
    if (!s || !host) return 0;
    // The 0.001 makes up for rounding: a time that works out as frame 2.9999 still selects frame
    // 3.
    const double at = s->duration > 0 ? t * double(s->frame_count) / s->duration + 0.001 : 0.001;
    // Written as a negation so that NaN is refused too. The upper bound keeps the conversion to
    // int64_t and the byte offset in range.
    if (!(at >= 0) || at >= 9.0e15) return 0;
    const int64_t n = int64_t(at);
    s->current_frame.store(n, std::memory_order_relaxed);
    uint8_t* frame = dvplug::threadFrameBuffer(kFrameBytes);
    const long got = frame ? dvplug::readAt(s->fd, uint64_t(n) * s->frame_size, frame, s->frame_size) : -1;
    if (got <= 0) return 0;
    dvplug::RawRequest* r = dvplug::rawRequest(host);
    // The raw path needs an exact match of size, field order and aspect; otherwise the picture is
    // decoded and can be encoded anew.
    if (r->code == dvplug::kDifRequest && r->width == s->width && r->height == s->height && r->fields == s->fields &&
        r->wide == s->wide) {
        // This points into the thread's frame buffer, so the exporter must copy it before the next
        // frame is read on this thread.
        r->frame = frame;
        return -1;
    }
    // pitch is counted in pixels, not bytes, hence the factor of 4 below.
    if (w != s->width || h != s->height || pitch < w || !destination) return 0;
    uint32_t flags = 0;
    if (host->renderFlags & 1) flags |= 0x10000;
    if (host->renderFlags & 2) flags |= DV_DEC_PREVIEW;
    // Decoding starts at the last row in memory and steps backwards, which stores the picture
    // bottom-up. With 720x576 and a pitch of 720 the first line lands at byte 575 * 2880 =
    // 1656000.
    auto* last = static_cast<uint8_t*>(destination) + size_t(h - 1) * size_t(pitch) * 4;
    DecompressBuffer_DV(frame, uint32_t(s->frame_size), last, -pitch * 4, uint32_t(w), uint32_t(h), flags,
                        DV_TAG('B', 'G', 'R', 'A'), 0, nullptr);
    return 1;
}

// Builds one stretch of 16-bit stereo from three sources in turn: the leftover of the previous
// call, freshly decoded frames, and silence for whatever remains. The lock covers the read
// position, the leftover and both buffers, which successive calls share.
extern "C" t_XoSound* InputFormat_DVDIF_AudioGetSegment(t_XoHostInfo* host, void* state, double start, double end)
{
    ModuleData* s = stateOf(state);
    if (!s || !host) return nullptr;
    std::lock_guard<std::mutex> hold(s->lock);
    const int rate = s->audio_info.frequency;
    // Both ends are turned into sample numbers and then subtracted, so adjoining requests neither
    // overlap nor leave a gap.
    const int64_t first = dvplug::truncated(start * rate + 0.00001);
    const int64_t frames = std::max<int64_t>(0, dvplug::truncated(end * rate + 0.00001) - first);
    if (frames * 4 > 0x7FFFFFFF) return nullptr;
    const size_t bytes = size_t(frames) * 4;
    if (s->segment_buffer.size() < bytes) {
        try {
            s->segment_buffer.assign(bytes, 0);
        } catch (const std::bad_alloc&) {
            s->segment_buffer.clear();
            return nullptr;
        }
    }
    // An empty vector may return a null data pointer, so an empty request gets this address
    // instead.
    static uint8_t none[4];
    uint8_t* out = bytes ? s->segment_buffer.data() : none;
    // Clearing first means that a request running past the end of the file, or stopping at an
    // unreadable frame, ends in silence instead of samples from an earlier call.
    std::memset(out, 0, bytes);
    size_t written = 0;

    // A leftover belongs only to the request that continues the last one; any other request
    // starts in the frame that holds its start, at its own sample.
    const bool continues = s->audio_left > 0 && std::fabs(start - s->last_segment_end) < 0.0001;
    size_t skip = 0;
    if (continues) {
        // The leftover may be longer than the request; the remainder then stays for the next call
        // and the decoding loop doesn't run.
        const size_t take = std::min(size_t(s->audio_left), bytes);
        std::memcpy(out, s->audio_buffer.data() + s->audio_read_pos, take);
        written = take;
        s->audio_left -= int32_t(take);
        s->audio_read_pos = s->audio_left ? s->audio_read_pos + int32_t(take) : 0;
    } else {
        s->audio_left = 0;
        s->audio_read_pos = 0;
        if (s->duration > 0 && start > 0) {
            // Example for PAL at 48000 Hz: start 0.1 lies in frame 2, whose first sample is 3840.
            // The request begins at sample 4800, so 960 samples, or 3840 bytes, are skipped.
            s->audio_frame = dvplug::truncated(double(s->frame_count) * start / s->duration + 0.00001);
            const int64_t frameFirst = dvplug::truncated(double(s->audio_frame) / s->frame_rate * rate + 0.00001);
            skip = size_t(std::max<int64_t>(0, first - frameFirst)) * 4;
        } else {
            s->audio_frame = 0;
        }
    }
    while (written < bytes && s->audio_frame < s->frame_count) {
        const int got = decodeAudioFrame(s, s->audio_frame);
        if (got <= 0) break;
        // Advanced before the samples are used, so audio_frame names the next frame to decode even
        // when part of this one is left over.
        ++s->audio_frame;
        // The frame ends before the requested start; it is dropped whole and the rest of the skip
        // carries into the next one.
        if (skip >= size_t(got)) {
            skip -= size_t(got);
            continue;
        }
        const size_t have = size_t(got) - skip;
        const size_t take = std::min(have, bytes - written);
        std::memcpy(out + written, s->audio_buffer.data() + skip, take);
        written += take;
        // Example with 7680 bytes per frame: a request for 19200 bytes takes two frames and 3840
        // bytes of the third, leaving 3840 at position 3840. The position includes skip, so it
        // must be set before skip is cleared.
        if (take < have) {
            s->audio_read_pos = int32_t(skip + take);
            s->audio_left = int32_t(have - take);
        }
        skip = 0;
    }
    s->last_segment_end = end;
    XoHostFunctions* f = host->functions;
    // The sound is created in the host's rate and channel count, while the samples are handed over
    // with the file's own rate, as 16-bit stereo.
    t_XoSound* sound = f->XoSoundCreate ? f->XoSoundCreate(start, end, host->audioRate, host->audioChannels) : nullptr;
    if (sound && f->XoSoundEnsample) f->XoSoundEnsample(sound, out, long(bytes), uint32_t(rate), 2, 16);
    return sound;
}

namespace {

// Ids of the export settings. They stay -1 until the script run by XoDeclare writes the real ones
// through these variables' addresses.
int g_typeId = -1, g_videoModeId = -1, g_screenModeId = -1, g_fieldsId = -1, g_samplingId = -1;

int param(t_XoHostInfo* host, int id)
{
    // A host without this function makes every setting read as 0.
    return host->functions->myParamIntGet ? host->functions->myParamIntGet(host, id, 0) : 0;
}

// Frees the host's picture and sound on every way out of the exporter, including the return taken
// when only one of them could be created.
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

} // namespace

extern "C" int OutputFormat_DVDIF_Init(t_XoHostInfo* host)
{
    XoHostFunctions* f = host->functions;
    if (!f->myParamIntSet) return 1;
    // The defaults, in terms of the selectors in XoDeclare: DVCPRO, PAL, 4:3, lower field first,
    // 48000 Hz.
    f->myParamIntSet(host, g_typeId, 0, 1);
    f->myParamIntSet(host, g_videoModeId, 0, 0);
    f->myParamIntSet(host, g_screenModeId, 0, 0);
    f->myParamIntSet(host, g_fieldsId, 0, 2);
    f->myParamIntSet(host, g_samplingId, 0, 48000);
    return 1;
}

// Forces the host's settings to what the chosen modes need. It returns 0 when nothing had to be
// altered, otherwise the code of the last correction made.
extern "C" int OutputFormat_DVDIF_CheckoutSettings(t_XoHostInfo* host)
{
    const int videoMode = param(host, g_videoModeId);
    const int screenMode = param(host, g_screenModeId);
    const int fields = param(host, g_fieldsId);
    const int sampling = param(host, g_samplingId);
    int change = 0;
    if (videoMode == 0 || videoMode == 1) {
        const bool pal = videoMode == 0;
        const uint32_t height = pal ? 576 : 480;
        if (host->width != 720 || host->height != height) {
            host->width = 720;
            host->height = height;
            change = 1;
        }
        // Compared in whole hundredths, so 30000/1001 (29.97003) counts as 2997 and is left as it
        // is.
        if (dvplug::truncated((host->timebase + 0.001) * 100) != (pal ? 2500 : 2997)) {
            host->timebase = pal ? 25.0 : 29.97;
            change = 1;
        }
        if (screenMode == 0 || screenMode == 1) {
            const bool wide = screenMode == 1;
            // The image aspect is height over width: 0.75 for 4:3 and 0.5625 for 16:9. The pixel
            // aspect follows from it; for PAL 4:3, (576 / 720) / 0.75 = 1.0667.
            const double device = wide ? 0.5625 : 0.75;
            const double pixel = wide ? (pal ? 1.4221 : 1.1851) : (pal ? 1.06666666 : 0.8888888);
            if (std::fabs(host->imageAspect - device) > 0.0001) {
                host->imageAspect = device;
                change = 2;
            }
            if (std::fabs(host->pixelAspect - pixel) > 0.001) {
                host->pixelAspect = pixel;
                change = 3;
            }
        }
    }
    if (host->fields != fields) {
        host->fields = fields;
        change = 1;
    }
    if (host->audioRate != uint32_t(sampling)) {
        host->audioRate = uint32_t(sampling);
        change = 1;
    }
    if (host->audioChannels != 2) {
        host->audioChannels = 2;
        change = 1;
    }
    return change;
}

// Checks all settings before creating a file, then for each frame fetches a picture, raw or
// rendered, embeds its sound and writes it. The loop is left only by break, so the cleanup after
// it always runs.
extern "C" void OutputFormat_DVDIF_VASaver(t_XoHostInfo* host, t_TwMedia* media, void*, void*, void* exportState)
{
    XoHostFunctions* f = host->functions;
    std::string name = dvplug::mediaText(host, media, 0, "fpath/fname");
    if (name.empty()) {
        dvplug::reportError(host, "Output file name not specified");
        return;
    }
    name += ".dif";
    const int screenMode = param(host, g_screenModeId);
    const int type = param(host, g_typeId);
    const double start = dvplug::mediaDouble(host, media, 0, "start");
    const double end = dvplug::mediaDouble(host, media, 0, "end");
    const double timebase = dvplug::mediaDouble(host, media, 0, "timebase");
    const uint32_t width = dvplug::mediaInt(host, media, 0, "width");
    const uint32_t height = dvplug::mediaInt(host, media, 0, "height");
    const int32_t fields = int32_t(dvplug::mediaInt(host, media, 0, "fields"));
    const uint32_t channels = dvplug::mediaInt(host, media, 1, "channels");
    const uint32_t rate = dvplug::mediaInt(host, media, 1, "rate");
    const uint32_t bps = dvplug::mediaInt(host, media, 1, "bps");
    if (width != 720 || (height != 576 && height != 480)) {
        dvplug::reportError(host, "Video resolution not supported !");
        return;
    }
    if (rate != 48000 && rate != 44100 && rate != 32000) {
        dvplug::reportError(host, "Audio frequency not supported !");
        return;
    }
    if (channels != 2) {
        dvplug::reportError(host, "Number of audio channels not supported !");
        return;
    }
    if (bps * 8 != 16) {
        dvplug::reportError(host, "Audio bitrate not supported !");
        return;
    }
    // Also refuses NaN; the loop divides by this value.
    if (!(timebase > 0)) {
        dvplug::reportError(host, "Video resolution not supported !");
        return;
    }
    // Part of a frame at the end is dropped: 0.1 s at 25 fps is 2.5 and gives 2 frames. The small
    // addend keeps a product just under a whole number from losing a frame.
    const int64_t count = std::max<int64_t>(0, dvplug::truncated((end - start) * timebase + 0.0001));
    const uint32_t frameSize = height == 576 ? 144000 : 120000;
    uint32_t flags = type == 1 ? 8 : 0;
    int32_t wide = 0;
    if (screenMode == 1) {
        flags |= DV_ENC_WIDE;
        wide = 1;
    }
    // Written beside the name and renamed over it once whole.
    VmReplaceFile out(name);
    const int fd = out.open(O_RDWR);
    // From here the descriptor is closed by this function: by Closer on an early return, or by the
    // checked close at the end.
    out.disown();
    if (fd < 0) {
        dvplug::reportError(host, "Could not create output file");
        return;
    }
    struct Closer {
        int fd;
        ~Closer()
        {
            if (fd >= 0) ::close(fd);
        }
    } closer{fd};
    // Kept on the heap because the frame's buffer alone takes at least 144000 bytes.
    auto frame = std::make_unique<Frame>();
    Containers c{host};
    c.picture = f->myTwVideoOneCreate ? f->myTwVideoOneCreate(host, TW_LAYOUT_BGRA, int(width), int(height)) : nullptr;
    c.sound = f->myTwAudioOneCreate ? f->myTwAudioOneCreate(host, 0.0, 1.0, TW_LAYOUT_RAW, int(host->audioRate),
                                                            int(host->audioChannels), 16)
                                    : nullptr;
    // The encoder reads height rows of width * 4 bytes, so a smaller picture from the host must
    // not reach it.
    if (!c.picture || !c.sound || !c.picture->planeBuffer || c.picture->planeBytesPerLine < width * 4 ||
        c.picture->planeHeight < height) {
        dvplug::reportError(host, "Memory allocation failure");
        return;
    }
    c.picture->aspect = host->imageAspect;
    c.picture->fields = host->fields;
    TwAudioOne* sound = c.sound;
    const size_t soundRoom = dvplug::audioCapacity(sound);
    bool written = true;
    int64_t i = 0;
    for (; i < count; ++i) {
        // Computed from the index instead of adding up steps, so rounding errors don't build up
        // over a long export.
        const double t = start + double(i) * (1.0 / timebase);
        dvplug::RawRequest* r = dvplug::rawRequest(host);
        // The request is filled in again for each frame, with the pointer cleared so that an
        // earlier frame can't be taken for the answer to this one.
        r->code = dvplug::kDifRequest;
        r->width = int32_t(width);
        r->height = int32_t(height);
        r->fields = fields;
        r->wide = wide;
        r->frame = nullptr;
        c.picture->frameTime = t;
        c.picture->frameTime2 = t;
        const int got = f->PicReturnerUMP ? f->PicReturnerUMP(host, exportState, c.picture) : 0;
        if (got == 0) break;
        if (got == -1) {
            if (!r->frame) break;
            // Copied at once because the lent buffer is reused. A frame passed through this way
            // keeps its own time code; only newly encoded ones are stamped.
            std::memcpy(frame->buffer, r->frame, frameSize);
        } else {
            // A negative stride from the top line walks through the bottom-up picture in display
            // order.
            CompressBuffer_DV(dvplug::topLine(c.picture), -int32_t(c.picture->planeBytesPerLine), frame->buffer,
                              frameSize, width, height, 100, flags, DV_TAG('B', 'G', 'R', 'A'));
            // The number comes from the time t, not from i, so an export starting at 2.0 s at 25
            // fps begins at 00:00:02:00.
            dvdif::stampTimeCode(frame->buffer, frameSize, dvplug::truncated(t * timebase + 0.5),
                                 height == 576 ? 25 : 30);
        }
        frame->size = frameSize;
        const double tEnd = std::min(t + 1.0 / timebase, end);
        sound->from = t;
        sound->to = tEnd;
        // Subtracting truncated end points keeps the total exact: at 29.97 fps and 48000 Hz the
        // frames get 1601, 1602, 1601 samples and so on, with no drift.
        sound->samples = uint32_t(std::max<int64_t>(
            0, dvplug::truncated(tEnd * sound->rate + 0.0001) - dvplug::truncated(t * sound->rate + 0.0001)));
        if (!f->SoundReturnerUMP || !f->SoundReturnerUMP(host, exportState, sound)) break;
        const size_t b = size_t(sound->bits / 8) * sound->samples * sound->channels;
        // The byte count is capped at the room measured in the sound's buffer, in case the sample
        // count asks for more.
        frame->EmbedAudio(sound->buffer, int(std::min(b, soundRoom)), int(host->audioRate));
        if (!dvplug::writeAll(fd, frame->buffer, frameSize)) {
            dvplug::reportError(host, "Could not write output file");
            written = false;
            break;
        }
        dvplug::processEvents();
    }
    // Withdraws the request; left standing, it could make a later picture call return a raw frame
    // to a caller expecting pixels.
    dvplug::rawRequest(host)->code = 0;
    // The descriptor is closed explicitly below, where the result can be checked, so Closer must
    // not close it a second time.
    closer.fd = -1;
    // A file whose writes failed, or whose source stopped (a failed or cancelled export), is not
    // put under the name: the file there stays as it was.
    if (i < count) written = false;
    // close comes first and in every case, since a delayed write error may only show there. The
    // rename happens only if both the writing and the close succeeded.
    if (::close(fd) != 0 || (written && !out.commit())) dvplug::reportError(host, "Could not write output file");
}

namespace {

// One drop-down of the export dialog: cell receives the id of the new field, and each item pairs a
// label with the value that param later returns.
struct Selector {
    int* cell;
    const char* name;
    const char* label;
    std::vector<std::pair<const char*, uint32_t>> items;
};

} // namespace

// Registers both formats by running script lines in the host. The lines build on one another
// through the script variable obj, so each object must be declared, filled in and added in this
// order.
XO_EXPORT int XoDeclare(t_XoHostInfo* host)
{
    XoScriptExecuteHi(host,
                      "XoInputFormat obj; obj.Name = \"%s\"; obj.Sign = \"%s\"; obj.Version = 0x%X; obj.Flags = 0x%X; "
                      "obj.FileExts = \"%s\";",
                      "Input formats/DV DIF", "DV DIF Import Module", 2u, 0u, "dif,dv");
    XoScriptExecuteHi(host, "obj.Probe = " XO_ADDR ";", XO_PTR(&InputFormat_DVDIF_Probe));
    XoScriptExecuteHi(host, "obj.VideoOpen = " XO_ADDR ";", XO_PTR(&InputFormat_DVDIF_VideoOpen));
    XoScriptExecuteHi(host, "obj.VideoClose = " XO_ADDR ";", XO_PTR(&InputFormat_DVDIF_VideoClose));
    XoScriptExecuteHi(host, "obj.VideoGetFrameBuf = " XO_ADDR ";", XO_PTR(&InputFormat_DVDIF_VideoGetFrameBuf));
    XoScriptExecuteHi(host, "obj.AudioOpen = " XO_ADDR ";", XO_PTR(&InputFormat_DVDIF_AudioOpen));
    XoScriptExecuteHi(host, "obj.AudioGetSegment = " XO_ADDR ";", XO_PTR(&InputFormat_DVDIF_AudioGetSegment));
    XoScriptExecuteHi(host, "obj.AudioClose = " XO_ADDR ";", XO_PTR(&InputFormat_DVDIF_AudioClose));
    XoScriptExecuteHi(host, "InputFormatAdd( obj );");
    XoScriptExecuteHi(host,
                      "XoOutputFormat obj; obj.Name = \"%s\"; obj.Sign = \"%s\"; obj.Version = 0x%X; "
                      "obj.FileExt = \"%s\";",
                      "Output formats/DV DIF", "DV DIF Export Module", 2u, "dif");
    XoScriptExecuteHi(host, "obj.InitFunction = " XO_ADDR ";", XO_PTR(&OutputFormat_DVDIF_Init));
    XoScriptExecuteHi(host, "obj.VASaver = " XO_ADDR ";", XO_PTR(&OutputFormat_DVDIF_VASaver));
    XoScriptExecuteHi(host, "obj.CheckoutSettings = " XO_ADDR ";", XO_PTR(&OutputFormat_DVDIF_CheckoutSettings));
    const Selector selectors[] = {
        {&g_typeId, "Video Type", "Compression type", {{"STANDARD", 0}, {"DVCPRO", 1}}},
        {&g_videoModeId, "VideoMode", "Video mode", {{"PAL 720x576, 25.0 fps", 0}, {"NTSC 720x480, 29.97 fps", 1}}},
        {&g_screenModeId, "ScreenMode", "Screen mode", {{"4:3", 0}, {"16:9 (widescreen)", 1}}},
        {&g_fieldsId, "Fields", "Fields", {{"Upper field first", 1}, {"Lower field first", 2}}},
        {&g_samplingId,
         "Sampling",
         "Audio sampling rate",
         {{"32000 Hz", 32000}, {"44100 Hz", 44100}, {"48000 Hz", 48000}}},
    };
    for (const Selector& sel : selectors) {
        // The script stores the new field's id through the address of the cell, so this must run
        // before the item lines, which read that id back.
        XoScriptExecuteHi(host, "*((int *)" XO_ADDR ") = XoDataFieldAdd( &obj.df, \"Selector\", \"%s\", \"%s\", %s );",
                          XO_PTR(sel.cell), sel.name, sel.label, "XodfNone");
        for (const auto& [label, value] : sel.items)
            XoScriptExecuteHi(host, "DataFieldSelItemAddById( &obj.df, %d, \"%s\", 0x%X );", *sel.cell, label, value);
    }
    // Added last, once obj.df holds all the selectors.
    XoScriptExecuteHi(host, "OutputFormatAdd( obj );");
    return 1;
}
