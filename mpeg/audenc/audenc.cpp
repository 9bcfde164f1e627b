// libaudenc interface: settings defaults and checks, encoder life cycle and the frame loop.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "audenc_internal.h"
#include "cpufeatures.h"

using namespace audenc;

namespace {

struct Checker {
    mpegPrintfFn print;
    int32_t flags;
    int32_t first = 0;
    bool stop = false;

    // Records a failing rule; returns true when checking must stop.
    template <typename... A>
    bool fail(int32_t code, const char* fmt, A... args)
    {
        print(fmt, args...);
        if (!first) {
            first = code;
        }
        if (!(flags & 2)) {
            stop = true;
        }
        return stop;
    }
};

int kbpsForMessage(const mpeg_a_settings* s) { return bitrateKbps(s->audio_layer == 1 ? 1 : 2, s->audio_bitrate); }

int32_t rangeRules(Checker& c, const mpeg_a_settings* s, int32_t rate)
{
    if (rate != 32000 && rate != 44100 && rate != 48000 &&
        c.fail(0x40009, "A021:Invalid audio sample rate (%d), should be 32000, 44100 or 48000", rate)) {
        return c.first;
    }
    if (uint32_t(s->audio_mode) > 3 &&
        c.fail(0x40000, "A022:Invalid audio mode (%d), range is %d .. %d", s->audio_mode, 0, 3)) {
        return c.first;
    }
    if (s->audio_layer != 1 && s->audio_layer != 2 &&
        c.fail(0x40001, "A023:Invalid audio layer (%d), range is 1 .. 2", s->audio_layer)) {
        return c.first;
    }
    if (s->psych_model != 1 && s->psych_model != 2 &&
        c.fail(0x40002, "A024:Invalid audio psychoacoustic model (%d), range is 1 .. 2", s->psych_model)) {
        return c.first;
    }
    int code = s->audio_bitrate;
    if (code < 1 || code > 14) {
        if (c.fail(0x40003, "A025:Invalid audio bitrate code (%d), range is %d .. %d", code, 1, 14)) {
            return c.first;
        }
    } else {
        const char* msg = "A025:Invalid audio bitrate code (%d), range is %d .. %d";
        bool mono = s->audio_mode == 3;
        if (s->audio_layer == 1) {
            if (mono && code < 3 && c.fail(0x40003, msg, code, 3, 14)) {
                return c.first;
            }
            if (!mono && code < 4 && c.fail(0x40003, msg, code, 4, 14)) {
                return c.first;
            }
        } else if (s->audio_layer == 2 && !mono) {
            if (code < 4 && c.fail(0x40003, msg, code, 4, 14)) {
                return c.first;
            }
            if (code == 5 && c.fail(0x40003, msg, 5, 6, 14)) {
                return c.first;
            }
        }
    }
    if (s->emphasis != 0 && s->emphasis != 1 && s->emphasis != 3 &&
        c.fail(0x40004, "A026:Invalid audio emphasis (%d), should be 0, 1 or 3", s->emphasis)) {
        return c.first;
    }
    if (uint32_t(s->private_bit) > 1 &&
        c.fail(0x40005, "A027:Invalid audio private bit (%d), range is 0 .. 1", s->private_bit)) {
        return c.first;
    }
    if (uint32_t(s->error_protection) > 1 &&
        c.fail(0x40006, "A028:Invalid audio CRC state (%d), range is 0 .. 1", s->error_protection)) {
        return c.first;
    }
    if (uint32_t(s->copyright) > 1 &&
        c.fail(0x40007, "A029:Invalid audio copyright setting (%d), range is 0 .. 1", s->copyright)) {
        return c.first;
    }
    if (uint32_t(s->original) > 1 &&
        c.fail(0x40008, "A030:Invalid audio original setting (%d), range is 0 .. 1", s->original)) {
        return c.first;
    }
    return c.first;
}

// Format rules; returns the first failing code (0 when none).
int32_t formatRules(Checker& c, const mpeg_a_settings* s, int format, int32_t rate)
{
    int32_t first = 0;
    bool stop = false;
    auto rule = [&](bool ok, int32_t code, const char* fmt, auto... args) {
        if (stop || ok) {
            return;
        }
        c.print(fmt, args...);
        if (!first) {
            first = code;
        }
        if (!(c.flags & 2)) {
            stop = true;
        }
    };
    const int kbps = kbpsForMessage(s);
    const int code = s->audio_bitrate;
    const bool mono = s->audio_mode == 3;
    switch (format) {
        case 1:
            rule(s->audio_layer == 2, 0x200, "A003:Invalid audio layer (%d) for VCD, should be 2", s->audio_layer);
            rule(s->audio_mode == 0 || mono, 0x201, "A004:Invalid audio mode for VCD, should be stereo or mono");
            rule(code == 11, 0x202, "A005:Invalid audio bitrate (%d kbps) for VCD, should be 224 kbps", kbps);
            rule(rate == 44100, 0x203, "A006:Invalid audio sample rate (%d) for VCD, should be 44100", rate);
            break;
        case 3:
            rule(s->audio_layer == 2, 0x1000, "A007:Invalid audio layer (%d) for SVCD, should be 2", s->audio_layer);
            rule(s->error_protection == 1, 0x1001,
                 "A008:Invalid audio CRC state (disabled) for SVCD, should be enabled");
            rule(s->emphasis == 0, 0x1002, "A009:Invalid audio emphasis for SVCD, should be none");
            if (mono) {
                rule(code >= 1 && code <= 10, 0x1003,
                     "A010:Invalid mono audio bitrate (%d kbps) for SVCD, range is 32 kbps .. 192 kbps", kbps);
            } else {
                rule(code >= 4, 0x1003, "A011:Invalid audio bitrate (%d kbps) for SVCD, range is 64 kbps .. 384 kbps",
                     kbps);
            }
            rule(rate == 44100, 0x1004, "A012:Invalid audio sample rate (%d) for SVCD, should be 44100", rate);
            break;
        case 4:
        case 13:
        case 14:
        case 15: {
            rule(s->audio_layer == 2, 0x8000, "A013:Invalid audio layer (%d) for DVD, should be 2", s->audio_layer);
            rule(s->error_protection == 1, 0x8001,
                 "A014:Invalid audio CRC state (disabled) for DVD, should be enabled");
            rule(s->emphasis == 0, 0x8002, "A015:Invalid audio emphasis for DVD, should be none");
            rule(s->private_bit == 0, 0x8003, "A016:Invalid private bit setting (%d) for DVD, should be 0",
                 s->private_bit);
            bool dual = s->audio_mode == 2;
            if ((format == 4 || format == 13) && dual) {
                rule(false, 0x8005,
                     "A018:Invalid audio mode (dual channel) for DVD, should be stereo, joint stereo or mono");
            } else if (mono) {
                rule(code >= 4 && code <= 10, 0x8004,
                     "A017:Invalid mono audio bitrate (%d kbps) for DVD, range is 64 kbps .. 192 kbps", kbps);
            } else {
                rule(code >= 4, 0x8004, "A019:Invalid audio bitrate (%d kbps) for DVD, range is 64 kbps .. 384 kbps",
                     kbps);
            }
            rule(rate == 48000, 0x8006, "A020:Invalid audio sample rate (%d) for DVD, should be 48000", rate);
            break;
        }
        case 8:
            rule(s->audio_layer == 1 || s->audio_layer == 2, 0x12100,
                 "A032:Invalid audio layer (%d) for DVB, should be 1 or 2", s->audio_layer);
            rule(s->error_protection == 1, 0x12101,
                 "A033:Invalid audio CRC state (disabled) for DVB, should be enabled");
            rule(s->emphasis == 0, 0x12102, "A034:Invalid audio emphasis for DVB, should be none");
            break;
        case 9:
            rule(s->audio_layer == 2, 0x13100, "A035:Invalid audio layer (%d) for MicroMV, should be 2",
                 s->audio_layer);
            rule(s->error_protection == 1, 0x13101,
                 "A036:Invalid audio CRC state (disabled) for MicroMV, should be enabled");
            rule(s->emphasis == 0, 0x13102, "A037:Invalid audio emphasis for MicroMV, should be none");
            rule(rate == 48000, 0x13103, "A038:Invalid audio sample rate (%d) for MicroMV, should be 48000", rate);
            rule(code == 12, 0x13104, "A039:Invalid audio bitrate (%d kbps) for MicroMV, should be 256 kbps", kbps);
            break;
        case 10:
            rule(s->audio_layer == 1 || s->audio_layer == 2, 0x14100,
                 "A040:Invalid audio layer (%d) for DVHS, should be 1 or 2", s->audio_layer);
            rule(s->error_protection == 1, 0x14101,
                 "A041:Invalid audio CRC state (disabled) for DVHS, should be enabled");
            rule(s->emphasis == 0, 0x14102, "A042:Invalid audio emphasis for DVHS, should be none");
            rule(!(s->audio_layer == 2 && (code == 2 || code == 3 || code == 5 || code == 7)), 0x14103,
                 "A043:Invalid audio bitrate (%d kbps) for DVHS, must not be 48, 56, 80 or 112 kbps", kbps);
            break;
        case 18:
        case 19:
            rule(s->audio_layer == 2, 0x16100, "A044:Invalid audio layer (%d) for HDV, should be 2", s->audio_layer);
            rule(s->error_protection == 1, 0x16101,
                 "A045:Invalid audio CRC state (disabled) for HDV, should be enabled");
            rule(s->emphasis == 0, 0x16102, "A046:Invalid audio emphasis for HDV, should be none");
            rule(rate == 48000, 0x16103, "A047:Invalid audio sample rate (%d) for HDV, should be 48000", rate);
            rule(code == 14, 0x16104, "A048:Invalid audio bitrate (%d kbps) for HDV, should be 384 kbps", kbps);
            break;
        default:
            break;
    }
    return first;
}

void writeUnit(audenc_object* e, int frameBytes)
{
    bsWriter* w = e->bw;
    const uint8_t* b = e->frameBytes;
    uint32_t word = (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
    bsPutStartCode(w, word, &e->header);
    bsPutBytes(w, uint32_t(frameBytes - 4), b + 4);
}

int frameLoop(audenc_object* e, const uint8_t* pcm, uint32_t bytes, bool flush)
{
    if (!e->running) {
        return 2;
    }
    if (!pcm) {
        flush = true;
    }
    const int need = (e->set.audio_layer == 1 ? 384 : 1152) * e->channels;
    const uint32_t values = flush ? 0 : bytes / 2;
    const double fsKhz = e->sampleRate / 1000.0;
    const int kbps = bitrateKbps(e->set.audio_layer, e->set.audio_bitrate);
    for (;;) {
        if (!flush) {
            const uint32_t take = std::min(uint32_t(need - std::min(e->stagingFill, need)),
                                           values - std::min(uint32_t(e->readIndex), values));
            std::memcpy(e->staging + e->stagingFill, pcm + 2 * size_t(e->readIndex), 2 * size_t(take));
            e->stagingFill += int32_t(take);
            e->readIndex += int32_t(take);
            if (e->stagingFill < need) {
                e->readIndex = 0;
                return 0;
            }
        } else {
            if (e->stagingFill == 0) {
                return 0;
            }
            std::memset(e->staging + e->stagingFill, 0, sizeof(int16_t) * size_t(need - e->stagingFill));
        }
        e->stagingFill = 0;

        const int n = need / e->channels;
        const int base = e->set.audio_layer == 1 ? 64 : 0;
        for (int ch = 0; ch < 2; ++ch) {
            int16_t* cb = e->chanBuf[ch];
            if (base) {
                std::memmove(cb, cb + 384, 64 * sizeof(int16_t));
            }
            for (int i = 0; i < n; ++i) {
                cb[base + i] = ch < e->channels ? e->staging[i * e->channels + ch] : 0;
            }
        }
        if (e->bw->error) {
            e->err_printf("A002:Could not write to audio file");
            e->readIndex = 0;
            return 2;
        }
        ++e->frameCount;
        if (e->fracSlots != 0) {
            if (e->slotLag <= e->fracSlots - 1.0) {
                e->padding = 1;
                e->slotLag += 1.0 - e->fracSlots;
            } else {
                e->padding = 0;
                e->slotLag -= e->fracSlots;
            }
        }
        e->availableBits = (e->wholeSlots + e->padding) * e->bitsPerSlot;
        int frameBytes = codeFrame(e);
        writeUnit(e, frameBytes);

        double sent = double(e->bw->bitCount) - e->totalBits;
        long bits = long(sent);
        if (bits % e->bitsPerSlot) {
            e->inf_printf("Sent %ld bits = %ld slots plus %ld\n", bits, bits / e->bitsPerSlot, bits % e->bitsPerSlot);
        }
        e->lastFrameBits = uint32_t(bits);
        e->totalBits += bits;

        audenc_unit_info info;
        double factor = e->set.audio_layer == 1 ? 12.0 : 144.0;
        int slots = int(factor * kbps / fsKhz + e->padding);
        info.length = slots * (e->set.audio_layer == 1 ? 4 : 1);
        info.time = int64_t(double(e->frameCount - 1) * e->samplesPerFrame * 90.0 * 300.0 / fsKhz);
        bsAlign(e->bw, &info);
        if (flush) {
            return 0;
        }
    }
}

void closeRun(audenc_object* e)
{
    if (e->running) {
        bsCloseWriter(e->bw);
        e->running = 0;
    }
}

} // namespace

extern "C" {

mpeg_a_settings* mpegOutAudioDefaults(mpeg_a_settings* set, int format)
{
    if (!set) {
        return set;
    }
    set->audio_mode = 0;
    set->audio_layer = 2;
    set->psych_model = 2;
    set->emphasis = 0;
    set->private_bit = 0;
    set->copyright = 0;
    set->original = 0;
    switch (format) {
        case 9:
            set->audio_bitrate = 12;
            set->error_protection = 1;
            break;
        case 18:
        case 19:
            set->audio_bitrate = 14;
            set->error_protection = 1;
            break;
        case 3:
        case 4:
        case 8:
        case 10:
        case 13:
        case 14:
        case 15:
            set->audio_bitrate = 11;
            set->error_protection = 1;
            break;
        default:
            set->audio_bitrate = 11;
            set->error_protection = 0;
            break;
    }
    return set;
}

int32_t mpegOutAudioChkSettings(get_rc rc, const mpeg_a_settings* set, int format, int32_t sampleRate, int32_t flags,
                                void*)
{
    Checker c{mpegKitErrPrintf(rc), flags};
    if (!set) {
        c.print("A031:Invalid mpeg_a_settings parameter");
        return 2;
    }
    int32_t range = rangeRules(c, set, sampleRate);
    if ((range == 0 || (flags & 2)) && !(flags & 1)) {
        int32_t fmt = formatRules(c, set, format, sampleRate);
        if (!range) {
            return fmt;
        }
    }
    return range;
}

int32_t mpegOutAudioCheckSettings(const mpeg_a_settings* set, int format, int32_t sampleRate)
{
    return mpegOutAudioChkSettings(nullptr, set, format, sampleRate, 0, nullptr);
}

int32_t mpegOutAudioCheckFirst(get_rc rc, const mpeg_a_settings* set, int format, int32_t sampleRate)
{
    return mpegOutAudioChkSettings(rc, set, format, sampleRate, 0, nullptr);
}

int32_t mpegOutAudioCheckNext(void) { return 0; }

const char* mpegOutAudioGetLastErrString(void) { return ""; }

audenc_object* mpegOutAudioNew(get_rc rc, const mpeg_a_settings* set, int32_t, int32_t, int32_t sampleRate)
{
    if (!set || mpegOutAudioChkSettings(rc, set, 0, sampleRate, 1, nullptr) > 0x1FFFF) {
        return nullptr;
    }
    mpegKitResources res;
    mpegKitGetResources(rc, &res);
    auto* e = static_cast<audenc_object*>(res.malloc_fn(sizeof(audenc_object)));
    if (!e) {
        res.err_printf("A000:Unable to allocate memory for audio object");
        return nullptr;
    }
    std::memset(static_cast<void*>(e), 0, sizeof *e);
    e->malloc_fn = res.malloc_fn;
    e->free_fn = res.free_fn;
    e->err_printf = res.err_printf;
    e->prg_printf = res.prg_printf;
    e->wrn_printf = res.wrn_printf;
    e->inf_printf = res.inf_printf;
    e->set = *set;
    e->sampleRate = sampleRate;
    e->bw = &e->writer;
    e->tableNumber = -1;
    const audenc::Forms forms = audenc::formsFor(vmCpuFeatures());
    e->wide = forms.wide;
    e->fused = forms.fused;
    return e;
}

int32_t mpegOutAudioInit(audenc_object* e, bufstream* out)
{
    if (!e) {
        return 2;
    }
    closeRun(e);
    bsStreamInit(e->bw, out);
    e->running = 1;
    e->stagingFill = 0;
    e->readIndex = 0;
    std::memset(e->chanBuf, 0, sizeof e->chanBuf);
    coderInit(e);
    e->frameCount = 0;
    e->totalBits = 0;
    e->padding = 0;

    int fsi = fsIndexOf(e->sampleRate);
    if (fsi < 0) {
        e->err_printf("A001:Unknown audio sampling rate");
        closeRun(e);
        return 2;
    }
    if (e->set.psych_model == 1) {
        model1Init(e);
    } else {
        model2Init(e);
    }
    const int layer = e->set.audio_layer;
    audenc_frame_header& h = e->header;
    h.ID = 1;
    h.layer = layer;
    h.error_protection = e->set.error_protection;
    h.bitrate_index = e->set.audio_bitrate;
    h.sampling_frequency = fsi;
    h.padding_bit = 0;
    h.private_bit = e->set.private_bit;
    h.mode = e->set.audio_mode;
    h.mode_extension = 0;
    h.copyright = e->set.copyright;
    h.original = e->set.original;
    h.emphasis = e->set.emphasis;
    e->actualMode = e->set.audio_mode;
    e->channels = e->set.audio_mode == 3 ? 1 : 2;
    const int kbps = bitrateKbps(layer, e->set.audio_bitrate);
    if (layer == 2) {
        e->tableNumber = chooseAllocTable(kbps, e->channels, e->sampleRate);
        e->allocTable = &kAllocTables[e->tableNumber];
        e->sblimit = e->allocTable->sblimit;
    } else {
        e->tableNumber = -1;
        e->allocTable = nullptr;
        e->sblimit = 32;
    }
    e->jsbound = e->set.audio_mode == 1 ? 4 : e->sblimit;
    e->bitsPerSlot = layer == 1 ? 32 : 8;
    e->samplesPerFrame = layer == 1 ? 384 : 1152;
    e->avgSlots = (e->samplesPerFrame / (e->sampleRate / 1000.0)) * (kbps / double(e->bitsPerSlot));
    e->wholeSlots = int32_t(e->avgSlots);
    e->fracSlots = e->avgSlots - e->wholeSlots;
    // rates whose average is a whole number of slots up to rounding never pad
    if (std::fabs(e->fracSlots) < 1e-9) {
        e->fracSlots = 0;
    }
    e->slotLag = -e->fracSlots;
    return 0;
}

int32_t mpegOutAudioPutBytes(audenc_object* e, const void* pcm, uint32_t bytes)
{
    if (!e) {
        return 2;
    }
    if (!pcm) {
        return e->running ? 0 : 2;
    }
    return frameLoop(e, static_cast<const uint8_t*>(pcm), bytes, false);
}

int32_t mpegOutAudioDone(audenc_object* e, int32_t abort)
{
    if (!e || !e->running) {
        return 0;
    }
    if (!abort) {
        frameLoop(e, nullptr, 0, true);
        if (e->frameCount) {
            double frames = e->frameCount;
            double bps = e->totalBits / (frames * e->samplesPerFrame);
            e->inf_printf("Avg slots/frame = %.3f; b/smp = %.2f; br = %.3f kbps.",
                          e->totalBits / (frames * e->bitsPerSlot), bps, bps * (e->sampleRate / 1000.0));
        } else {
            e->inf_printf("Avg slots/frame = no frame encoded");
        }
    }
    closeRun(e);
    return 0;
}

void mpegOutAudioFree(audenc_object* e)
{
    if (e) {
        closeRun(e);
        e->free_fn(e);
    }
}

} // extern "C"
