// libpcmwrite: settings, checks and the writer that cuts PCM into 1/600 s frames.
#include "pcmwrite.h"

#include <algorithm>
#include <cstring>

#include "common/bswriter.h"

#pragma pack(push, 1)
// Handed to bsAlign after the bytes it describes. Packing puts time at offset 4, right behind
// length; with int64_t aligned to 8 the record would grow to 16 bytes and readers that copy by
// offset would break.
struct pcm_unit_info {
    int32_t length;
    int64_t time; // 27 MHz, -1 for the stream header
};
#pragma pack(pop)
static_assert(sizeof(pcm_unit_info) == 12);

struct pcm_writer {
    int32_t channels, emphasis, mute, quantization, headerByte; // settings words 0, 2, 3, 4, 5
    int32_t options;
    int32_t sampleRate;
    int32_t samplesPerFrame;
    int32_t bytesPerSampleFrame;
    int32_t bytesPerFrame;
    int32_t frameCount;
    int64_t timeStep;
    // One frame of PCM, owned by the writer: allocated in pcmOutAudioInit, released in closeRun,
    // null outside a run.
    uint8_t* frame;
    // Input bytes waiting in frame. Between calls it stays below bytesPerFrame, because a frame is
    // written as soon as it is full.
    int32_t fill;
    int32_t started; // stream header written in this run
    int32_t running;
    bsWriter writer;
    mpegPrintfFn err_printf, prg_printf, wrn_printf, inf_printf;
    mpegMallocFn malloc_fn;
    mpegFreeFn free_fn;
};

namespace {

// Runs a list of checks and keeps the code of the first that fails. Flag bit 1 lets later rules
// still run and print, but first does not change again.
struct Rules {
    mpegPrintfFn print;
    int32_t flags;
    int32_t first = 0;
    bool stop = false;
    template <typename... A>
    void rule(bool ok, int32_t code, const char* fmt, A... args)
    {
        if (stop || ok) {
            return;
        }
        print(fmt, args...);
        if (!first) {
            first = code;
        }
        if (!(flags & 2)) {
            stop = true;
        }
    }
};

// Expects a full frame buffer and swaps it in place, so the caller must refill it before the next
// call. The header must already be out, or the units would be in the wrong order.
void writeFrame(pcm_writer* w)
{
    if (!(w->options & 1)) {
        for (int i = 0; i + 1 < w->bytesPerFrame; i += 2) {
            uint8_t t = w->frame[i];
            w->frame[i] = w->frame[i + 1];
            w->frame[i + 1] = t;
        }
    }
    bsPutBytes(&w->writer, uint32_t(w->bytesPerFrame), w->frame);
    // The time is taken before the count goes up, so the first frame gets 0 and the third 2 *
    // 45000 = 90000.
    pcm_unit_info info{w->bytesPerFrame, int64_t(w->frameCount) * w->timeStep};
    bsAlign(&w->writer, &info);
    ++w->frameCount;
}

// Can be called in any state: running guards the bit writer and the null check guards the buffer,
// so a second call does nothing. An unfinished frame is dropped here; padding is up to
// pcmOutAudioDone.
void closeRun(pcm_writer* w)
{
    if (w->running) {
        bsCloseWriter(&w->writer);
        w->running = 0;
    }
    if (w->frame) {
        w->free_fn(w->frame);
        w->frame = nullptr;
    }
}

} // namespace

extern "C" {

void pcmOutAudioDefaults(pcm_a_settings* set)
{
    if (!set) {
        return;
    }
    set->channels = 1;
    set->audio_type = 4;
    set->emphasis = 0;
    set->mute = 0;
    set->quantization = 0;
    set->header_byte = 128;
}

int32_t pcmOutAudioChkSettings(get_rc rc, const pcm_a_settings* s, int format, int32_t rate, int32_t flags, void*)
{
    Rules r{mpegKitErrPrintf(rc), flags};
    if (!s) {
        r.print("P012:Invalid pcm_a_settings parameter");
        return 2;
    }
    r.rule(rate == 48000 || rate == 96000, 0x100000,
           "P006:Invalid PCM audio sample rate (%d), should be 48000 or 96000", rate);
    // The unsigned cast rejects negative values with the same comparison: -1 becomes 4294967295.
    r.rule(uint32_t(s->channels) <= 1, 0x100001, "P007:Invalid number of PCM audio channels (%d), range is %d .. %d",
           s->channels, 0, 1);
    r.rule(uint32_t(s->mute) <= 1, 0x100002, "P008:Invalid PCM audio mute flag (%d), range is %d .. %d", s->mute, 0, 1);
    r.rule(s->quantization == 0, 0x100003, "P009:Invalid PCM audio quantization (%d), must be %d", s->quantization, 0);
    r.rule(uint32_t(s->emphasis) <= 1, 0x100004, "P010:Invalid PCM audio emphasis (%d), range is %d .. %d", s->emphasis,
           0, 1);
    r.rule(!(s->emphasis == 1 && rate != 48000), 0x100004,
           "P011:Invalid PCM audio emphasis for 96kHz audio, must be off");
    const int32_t range = r.first;
    // Format rules run when the basic rules passed, or when flag bit 1 asks for all messages; flag
    // bit 0 skips them. A basic code takes precedence in the result, so a format failure is then
    // printed but not returned.
    if ((range == 0 || (flags & 2)) && !(flags & 1)) {
        Rules f{r.print, flags};
        switch (format) {
            case 1:
                f.rule(false, 0x200, "P004:Invalid audio type (PCM) for VCD, should be MPEG");
                break;
            case 3:
                f.rule(false, 0x1000, "P005:Invalid audio type (PCM) for SVCD, should be MPEG");
                break;
            case 10:
                f.rule(s->channels == 1, 0x14104,
                       "P013:Invalid number of PCM audio channels (%d) for DVHS, should be 2", s->channels + 1);
                f.rule(s->emphasis == 0, 0x14105, "P014:Invalid PCM emphasis for DVHS, should be off");
                f.rule(s->quantization == 0, 0x14106, "P015:Invalid PCM bit depth for DVHS, should be 16 bits");
                f.rule(rate == 48000, 0x14107, "P016:Invalid PCM frequency for DVHS, should be 48 kHz");
                break;
            case 14:
            case 15:
                f.rule(rate == 48000, 0x8009, "P017:Invalid PCM frequency for DVD-VR, should be 48 kHz");
                // Can fail only with flag bit 1 set; otherwise P007 has already kept such a value
                // from getting here.
                f.rule(uint32_t(s->channels) <= 1, 0x8007,
                       "P018:Invalid number of PCM audio channels (%d) for DVD-VR, range is %d .. %d", s->channels, 0,
                       1);
                f.rule(s->quantization == 0, 0x8008, "P019:Invalid PCM audio quantization (%d) for DVD-VR, must be %d",
                       s->quantization, 0);
                break;
            case 18:
            case 19:
                f.rule(false, 0x16105, "P020:Invalid PCM audio for HDV, should be MPEG-1 audio");
                break;
            default:
                break;
        }
        if (!range) {
            return f.first;
        }
    }
    return range;
}

int32_t pcmOutAudioCheckSettings(const pcm_a_settings* set, int format, int32_t rate)
{
    return pcmOutAudioChkSettings(nullptr, set, format, rate, 0, nullptr);
}

int32_t pcmOutAudioCheckFirst(get_rc rc, const pcm_a_settings* set, int format, int32_t rate)
{
    return pcmOutAudioChkSettings(rc, set, format, rate, 0, nullptr);
}

int32_t pcmOutAudioCheckNext(void) { return 0; }

const char* pcmOutAudioGetLastErrString(void) { return ""; }

pcm_writer* pcmOutAudioNew(get_rc rc, const pcm_a_settings* set, int32_t options, int32_t, int32_t rate)
{
    // Flag 1 leaves out the format rules, as the target format is not known here. The basic codes
    // start at 0x100000, above the limit, so each of them refuses the writer.
    if (!set || pcmOutAudioChkSettings(rc, set, 0, rate, 1, nullptr) > 0x1FFFF) {
        return nullptr;
    }
    mpegKitResources res;
    mpegKitGetResources(rc, &res);
    auto* w = static_cast<pcm_writer*>(res.malloc_fn(sizeof(pcm_writer)));
    if (!w) {
        res.err_printf("P000:Unable to allocate memory for audio object");
        return nullptr;
    }
    // Leaves running at 0 and frame null, which closeRun relies on if Init or Free comes next.
    std::memset(static_cast<void*>(w), 0, sizeof *w);
    w->malloc_fn = res.malloc_fn;
    w->free_fn = res.free_fn;
    w->err_printf = res.err_printf;
    w->prg_printf = res.prg_printf;
    w->wrn_printf = res.wrn_printf;
    w->inf_printf = res.inf_printf;
    w->channels = set->channels;
    w->emphasis = set->emphasis;
    w->mute = set->mute;
    w->quantization = set->quantization;
    w->headerByte = set->header_byte;
    w->options = options;
    w->sampleRate = rate;
    return w;
}

int32_t pcmOutAudioInit(pcm_writer* w, bufstream* out)
{
    if (!w) {
        return 2;
    }
    // Ends a run that is still open, so calling Init again does not leak its frame buffer.
    closeRun(w);
    bsStreamInit(&w->writer, out);
    // Set before the allocation so that closeRun also closes the bit writer if malloc_fn fails.
    w->running = 1;
    // Both counts last 1/600 s: 160 / 96000 and 80 / 48000. In 27 MHz ticks that is 27000000 / 600
    // = 45000, the timeStep below.
    w->samplesPerFrame = w->sampleRate == 96000 ? 160 : 80;
    w->bytesPerSampleFrame = w->channels ? 4 : 2;
    w->bytesPerFrame = w->samplesPerFrame * w->bytesPerSampleFrame;
    w->frameCount = 0;
    w->fill = 0;
    w->started = 0;
    w->timeStep = 45000;
    w->frame = static_cast<uint8_t*>(w->malloc_fn(size_t(w->bytesPerFrame)));
    if (!w->frame) {
        w->err_printf("P001:Could not allocate memory for PCM audio sample buffer");
        closeRun(w);
        return 2;
    }
    return 0;
}

int32_t pcmOutAudioPutBytes(pcm_writer* w, const void* data, uint32_t bytes)
{
    if (!w || !w->running) {
        return 2;
    }
    const uint8_t* in = static_cast<const uint8_t*>(data);
    // Null data counts as an empty call, which still writes the stream header if it is due.
    if (!in) {
        bytes = 0;
    }
    if (!w->started) {
        uint8_t head[4];
        head[0] = 0x43;
        head[1] = w->emphasis ? 0x51 : 0x50;
        // Stereo at 48 kHz with mute gives 0x80 | 0x04 = 0x84; stereo at 96 kHz without mute gives
        // 0x04 | 0x01 = 0x05.
        head[2] = uint8_t(((w->mute & 1) << 7) | ((w->quantization & 3) << 5) | ((w->channels & 7) << 2) |
                          (w->sampleRate == 96000 ? 1 : 0));
        head[3] = uint8_t(w->headerByte);
        bsPutBytes(&w->writer, 4, head);
        pcm_unit_info info{4, -1};
        bsAlign(&w->writer, &info);
        w->started = 1;
    }
    if (w->fill) {
        // An error raised by the last frame of one call is reported by a later call, since the
        // error is tested before a frame is filled, not after it is written.
        if (w->writer.error) {
            w->err_printf("P002:Could not write previous PCM buffer to audio file");
            return 2;
        }
        // Tops up the waiting frame first to keep the byte order. With 100 of 320 bytes waiting, a
        // call with 300 uses 220 to finish the frame and leaves 80.
        uint32_t take = std::min<uint32_t>(bytes, uint32_t(w->bytesPerFrame - w->fill));
        std::memcpy(w->frame + w->fill, in, take);
        w->fill += int32_t(take);
        in += take;
        bytes -= take;
        if (w->fill == w->bytesPerFrame) {
            writeFrame(w);
            w->fill = 0;
        }
    }
    while (bytes >= uint32_t(w->bytesPerFrame)) {
        if (w->writer.error) {
            w->err_printf("P003:Could not write current PCM buffer to audio file");
            return 2;
        }
        std::memcpy(w->frame, in, size_t(w->bytesPerFrame));
        writeFrame(w);
        in += w->bytesPerFrame;
        bytes -= uint32_t(w->bytesPerFrame);
    }
    // Bytes left over here mean fill is 0: either no frame was waiting or it was just completed.
    // The rest is shorter than a frame, so it fits.
    if (bytes) {
        std::memcpy(w->frame + w->fill, in, bytes);
        w->fill += int32_t(bytes);
    }
    return 0;
}

int32_t pcmOutAudioDone(pcm_writer* w, int32_t abort)
{
    if (!w || !w->running) {
        return 0;
    }
    // Zeros fill up the last frame, so its unit has the full length and the swap sees no stale
    // bytes. An abort or a stream error drops the partial frame instead, and the result is still
    // 0.
    if (!abort && w->fill && !w->writer.error) {
        std::memset(w->frame + w->fill, 0, size_t(w->bytesPerFrame - w->fill));
        writeFrame(w);
        w->fill = 0;
    }
    closeRun(w);
    return 0;
}

void pcmOutAudioFree(pcm_writer* w)
{
    if (w) {
        closeRun(w);
        w->free_fn(w);
    }
}

} // extern "C"
