// The smart-rendering wrapper: copies the coded pictures of unchanged source
// frames into the new encoding and re-encodes where the structure needs it.
#include "smartwrap.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kMaxHeld = 7;

uint32_t fourcc(const char* s)
{
    uint32_t v;
    std::memcpy(&v, s, 4);
    return v;
}

int silentPrintf(const char*, ...) { return 0; }
int silentPrg(int, const char*, ...) { return 0; }

// Formats the message and discards it.
int discardPrintf(const char* format, ...)
{
    char text[512];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    return 0;
}

void* builtinMalloc(size_t n) { return std::malloc(n); }
void builtinFree(void* p) { std::free(p); }

// The resource function of a wrapper made without one.
void* builtinRc(const char* name)
{
    std::printf("%s\n", name);
    if (!std::strcmp(name, "malloc")) return reinterpret_cast<void*>(&builtinMalloc);
    if (!std::strcmp(name, "free")) return reinterpret_cast<void*>(&builtinFree);
    if (!std::strcmp(name, "err_printf") || !std::strcmp(name, "wrn_printf"))
        return reinterpret_cast<void*>(&discardPrintf);
    if (!std::strcmp(name, "prg_printf")) return reinterpret_cast<void*>(&silentPrg);
    if (!std::strcmp(name, "inf_printf")) return reinterpret_cast<void*>(&silentPrintf);
    std::printf("NotInitialized: %s\n", name);
    return nullptr;
}

} // namespace

// Owns the encoder, the secondary reader and the held buffers. It is made by a plain allocation
// and memset, with no constructor run, so its members must stay types for which all-zero bytes are
// a valid start.
struct smartwrapper_tt {
    mpeg_v_settings settings; // first: callers may read the wrapper as its settings
    uint8_t audioSettings[36];
    videoEncoder* video;
    void* audio; // never set: audio encoders are not made through the wrapper
    mpegDecInfo reader;
    uint32_t state; // 1 initialised, 2 a source is attached
    int smart, audioCopy;
    // A B picture waiting for its next reference picture. data serves when it is copied, frame
    // when it must be decoded again and re-encoded. capacity stays with the buffer, so later
    // pictures can reuse the slot.
    struct Held {
        int frame;
        uint8_t* data;
        uint32_t capacity;
        uint32_t length;
    } held[kMaxHeld];
    // Slots below heldCount hold waiting pictures. Setting it to 0 drops the pictures but keeps
    // the buffers, which smartWrapperFree releases.
    int heldCount;
    int reencode; // 1 frames are encoded from pictures, 0 copied as coded data
    int last;     // last source frame, -1 none
    int audioRate;
    mpegPrintfFn err, wrn;
    mpegMallocFn malloc;
    mpegFreeFn free;
    get_rc rc;
};

static_assert(offsetof(smartwrapper_tt, settings) == 0);

namespace {

bool readerOpen(const smartwrapper_tt* w) { return w->reader.is_open != 0; }

void closeReader(smartwrapper_tt* w)
{
    if (readerOpen(w)) mpegDecCloseSecondary(&w->reader);
    w->reader.is_open = 0;
}

void printReaderError(smartwrapper_tt* w) { w->err("%s", mpegDecGetLastErrString()); }

// Seeks the secondary reader to source frame n: coded data when coded is set, the
// decoded picture when decode is set. False when the seek failed (its text printed).
bool seekSource(smartwrapper_tt* w, int n, bool decode, bool coded)
{
    mpegDecInfo* r = &w->reader;
    r->decode_on_seek = decode ? 1 : 0;
    int result;
    if (coded) {
        result = mpegDecSeekCodedFrame(r, n);
    } else {
        // force_seek holds for this one call and is cleared at once, as is decode_on_seek below,
        // so that neither setting carries over into a later seek.
        r->force_seek = 1;
        result = mpegDecSeekFrame(r, n);
        r->force_seek = 0;
    }
    r->decode_on_seek = 0;
    if (result != 0) printReaderError(w);
    return result == 0;
}

// Passes on the picture now in the reader, so a successful seekSource with decode set must come
// directly before.
int putDecoded(smartwrapper_tt* w, void* const* descriptors)
{
    const mpegDecInfo& r = w->reader;
    return mpegOutVideoPutFrame(w->video, r.plane_y, r.stride_y, r.width, r.height, fourcc("YV12"), 0, descriptors);
}

// Hands the encoder a picture that is already coded: the frame buffer is null and the data travels
// in a one-entry descriptor list, together with flag 0x40000. The list lives on the stack and is
// gone once this returns.
int putCoded(smartwrapper_tt* w, const uint8_t* data, uint32_t length)
{
    videoCodedPicture coded{};
    coded.data = data;
    coded.length = length;
    void* list[1] = {&coded};
    return mpegOutVideoPutFrame(w->video, nullptr, 0, w->settings.horizontal_size, w->settings.vertical_size,
                                fourcc("YV12"), 0x40000, list);
}

// Re-encodes the held B pictures in order; the first failure is the result. A
// held picture that cannot be read back fails rather than coding another frame.
int emitHeldReencoded(smartwrapper_tt* w)
{
    int result = 0;
    for (int i = 0; i < w->heldCount && result == 0; ++i) {
        // Decoding again moves the reader, so coded data fetched before this call must not be used
        // after it.
        if (!seekSource(w, w->held[i].frame, true, false)) {
            result = 2;
            break;
        }
        result = putDecoded(w, nullptr);
    }
    w->heldCount = 0;
    return result;
}

// Sends the stored bytes and does not touch the reader. decide depends on this, as it sends the
// reader's current coded picture right afterwards.
int emitHeldCoded(smartwrapper_tt* w)
{
    int result = 0;
    for (int i = 0; i < w->heldCount && result == 0; ++i) result = putCoded(w, w->held[i].data, w->held[i].length);
    w->heldCount = 0;
    return result;
}

int holdCoded(smartwrapper_tt* w, int n)
{
    if (w->heldCount >= kMaxHeld) {
        w->err("Maximum B frame capability (%d) exceeded", kMaxHeld);
        return 2;
    }
    smartwrapper_tt::Held& h = w->held[w->heldCount];
    const uint32_t length = uint32_t(w->reader.coded_frame_size);
    // A slot's buffer only grows. With a capacity of 9000, a picture of 4000 bytes reuses it and
    // one of 12000 replaces it; the old content may go first because it would be overwritten
    // anyway.
    if (!h.data || h.capacity < length) {
        if (h.data) w->free(h.data);
        // malloc(0) may return null, which would look like a lack of memory, so an empty picture
        // asks for 1 byte.
        h.data = static_cast<uint8_t*>(w->malloc(length ? length : 1));
        h.capacity = h.data ? length : 0;
        if (!h.data) {
            w->err("Unable to allocate memory for raw B frame #%d", w->heldCount);
            return 2;
        }
    }
    std::memcpy(h.data, w->reader.coded_frame, length);
    h.length = length;
    h.frame = n;
    ++w->heldCount;
    return 0;
}

struct CallerPicture {
    const uint8_t* buffer;
    int stride, width, height;
    uint32_t fourcc, flags;
    void* const* descriptors;
};

int putCaller(smartwrapper_tt* w, const CallerPicture& p)
{
    return mpegOutVideoPutFrame(w->video, p.buffer, p.stride, p.width, p.height, p.fourcc, p.flags, p.descriptors);
}

// Chooses per source frame between the caller's picture, copied coded data and re-encoding of the
// decoded source. During a copied run each B picture is held until its following reference picture
// is copied too, since it can be predicted from both sides. If the run breaks first, the held
// pictures are re-encoded instead. Callers enter only with smart set.
int decide(smartwrapper_tt* w, int n, int rendered, const CallerPicture& pic)
{
    // The caller's picture replaces the source here, so the run breaks and the held pictures go
    // out first to keep the frame order. last stays as it was: after copied frame 9 and rendered
    // frame 10, frame 11 counts as a jump.
    if (rendered) {
        if (int e = emitHeldReencoded(w)) return e;
        w->reencode = 1;
        return putCaller(w, pic);
    }
    // B1: a jump ends the run of copied pictures.
    if (w->last >= 0 && n != w->last + 1) {
        if (int e = emitHeldReencoded(w)) return e;
        if (w->reencode == 0) {
            if (w->last != n) seekSource(w, w->last, true, false);
            w->reencode = 1;
        }
    }
    w->last = n;
    // The coded data is fetched in both modes, because while re-encoding it is examined to find
    // where copying can start. Decoding is asked for only when the picture itself may have to be
    // encoded.
    if (!seekSource(w, n, w->reencode == 1, true)) {
        // Nothing trustworthy of frame n: its own picture when the caller gave one.
        if (!pic.buffer) return 2;
        if (int e = emitHeldReencoded(w)) return e;
        w->reencode = 1;
        return putCaller(w, pic);
    }
    const mpegDecInfo& r = w->reader;
    // No B pictures are held in this mode: each change to reencode = 1 comes after the list was
    // emptied.
    if (w->reencode == 1) {
        const bool qualifies =
            (r.closed_gop && w->settings.planning_option == 1) ? r.temporal_reference == 0 : r.picture_type == 1;
        if (qualifies) {
            w->reencode = 0;
            return putCoded(w, r.coded_frame, uint32_t(r.coded_frame_size));
        }
        return putDecoded(w, pic.descriptors);
    }
    // A B picture, picture_type 3, may depend on a later picture, so it waits. The call returns 0
    // although the encoder has received nothing.
    if (r.picture_type == 3) return holdCoded(w, n);
    // A reference picture completes the group: the held pictures go out before it, which keeps the
    // source order.
    if (int e = emitHeldCoded(w)) return e;
    return putCoded(w, r.coded_frame, uint32_t(r.coded_frame_size));
}

// The tests every put makes first; 0 when the frame may go on.
int putTests(smartwrapper_tt* w, int rendered)
{
    if (!w || !w->video) {
        (w ? w->err : silentPrintf)("Invalid smartwrapper_tt parameter");
        return 2;
    }
    if (!(w->state & 1)) {
        w->err("Video output settings not yet initialized");
        return 2;
    }
    if (!rendered && !w->smart) {
        w->err("Smart rendering not available and rendered = false");
        return 2;
    }
    return 0;
}

// Leaves bit 1 of state, so the encoder still counts as initialised. Held pictures are dropped,
// not encoded, and the reader is not closed; callers that need either do it first.
void resetAttachment(smartwrapper_tt* w)
{
    w->state &= ~2u;
    w->heldCount = 0;
    w->reader.decode_on_seek = 0;
    w->reencode = 1;
    w->last = -1;
    w->smart = w->audioCopy = 0;
}

int detach(smartwrapper_tt* w)
{
    if (!w) {
        silentPrintf("Invalid smartwrapper_tt parameter");
        return 2;
    }
    // Has to run while the reader is still open, as the held frames are decoded from it again.
    const int result = emitHeldReencoded(w);
    if ((w->smart || w->audioCopy) && readerOpen(w)) closeReader(w);
    resetAttachment(w);
    return result;
}

int init(smartwrapper_tt* w, bufstream* out, uint32_t flags, const intptr_t* values)
{
    if (!w || !w->video) {
        silentPrintf("Invalid smartwrapper_tt parameter");
        return 2;
    }
    // A new start drops the attached source and the held pictures without encoding them, so a
    // source has to be attached after initialisation.
    closeReader(w);
    resetAttachment(w);
    w->state = 1;
    return mpegOutVideoInit(w->video, out, flags, values);
}

bool isMpeg1Target(int type) { return type == 0 || type == 1 || type == 13 || type == 15 || type == 17; }

} // namespace

extern "C" {

smartwrapper_tt* smartWrapperNew(get_rc rc, const mpeg_v_settings* settings, void* reserved, int simd_mode, int user1,
                                 int user2)
{
    if (!rc) rc = builtinRc;
    mpegPrintfFn err = reinterpret_cast<mpegPrintfFn>(rc("err_printf"));
    if (!err) err = silentPrintf;
    if (!settings) {
        err("Invalid mpeg settings parameter");
        return nullptr;
    }
    mpegMallocFn alloc = reinterpret_cast<mpegMallocFn>(rc("malloc"));
    if (!alloc) alloc = builtinMalloc;
    auto* w = static_cast<smartwrapper_tt*>(alloc(sizeof(smartwrapper_tt)));
    if (!w) {
        err("Unable to allocate memory for a smartwrapper object");
        return nullptr;
    }
    std::memset(static_cast<void*>(w), 0, sizeof *w);
    w->malloc = alloc;
    w->free = reinterpret_cast<mpegFreeFn>(rc("free"));
    if (!w->free) w->free = builtinFree;
    w->err = err;
    w->wrn = reinterpret_cast<mpegPrintfFn>(rc("wrn_printf"));
    if (!w->wrn) w->wrn = silentPrintf;
    w->rc = rc;
    w->last = -1;
    w->reencode = 1;
    w->video = mpegOutVideoNew(rc, settings, reserved, simd_mode, user1, user2);
    if (!w->video) {
        w->free(w);
        return nullptr;
    }
    std::memcpy(&w->settings, settings, sizeof w->settings);
    return w;
}

smartwrapper_tt* smartWrapperVideoNew(get_rc rc, const mpeg_v_settings* settings, void* reserved, int simd_mode,
                                      int user1, int user2)
{
    return smartWrapperNew(rc, settings, reserved, simd_mode, user1, user2);
}

int smartWrapperInit(smartwrapper_tt* w, bufstream* out, uint32_t flags) { return init(w, out, flags, nullptr); }

int smartWrapperVideoInit(smartwrapper_tt* w, bufstream* out, uint32_t flags, const intptr_t* values)
{
    return init(w, out, flags, values);
}

int smartWrapperVideoPutFrame(smartwrapper_tt* w, int frame, int rendered, const uint8_t* buffer, int stride, int width,
                              int height, uint32_t fcc, uint32_t flags, void* const* descriptors)
{
    if (int e = putTests(w, rendered)) return e;
    const CallerPicture pic{buffer, stride, width, height, fcc, flags, descriptors};
    if (!w->smart) {
        w->reencode = 1;
        return putCaller(w, pic);
    }
    return decide(w, frame, rendered, pic);
}

int smartWrapperPutFrame(smartwrapper_tt* w, int frame, int rendered, const uint8_t* buffer, int stride, int width,
                         int height, uint32_t fcc, uint32_t flags)
{
    // Keeps the low 12 bits, so the coded-picture flag 0x40000 cannot come in here: 0x40001
    // becomes 1.
    return smartWrapperVideoPutFrame(w, frame, rendered, buffer, stride, width, height, fcc, flags & 0xFFFu, nullptr);
}

int smartWrapperVideoPutFrameV(smartwrapper_tt* w, int frame, int rendered, videoFrameRecord* record)
{
    if (int e = putTests(w, rendered)) return e;
    if (!record) {
        w->err("Invalid smartwrapper_tt parameter");
        return 2;
    }
    if (!w->smart) {
        w->reencode = 1;
        return mpegOutVideoPutFrameV(w->video, record);
    }
    // Called before the fields are read, as it receives the record and may change it. On the path
    // above, the record goes to the encoder whole and the callback is not called here.
    if (record->callback) record->callback(record);
    const CallerPicture pic{record->buffer, record->pitch,          record->width, record->height,
                            record->fourcc, record->flags & 0xFFFu, nullptr};
    return decide(w, frame, rendered, pic);
}

int smartWrapperPutFrameV(smartwrapper_tt* w, int frame, int rendered, videoFrameRecord* record)
{
    return smartWrapperVideoPutFrameV(w, frame, rendered, record);
}

int smartWrapperVideoPut(smartwrapper_tt* w, int frame, int rendered, const uint8_t* buffer)
{
    if (int e = putTests(w, rendered)) return e;
    if (!w->smart) {
        w->reencode = 1;
        return mpegOutVideoPut(w->video, buffer);
    }
    // A bare buffer carries no format, so it is taken as BGR4 at the output size with 4 bytes per
    // pixel: a width of 720 gives a stride of 2880.
    const int width = w->settings.horizontal_size, height = w->settings.vertical_size;
    const CallerPicture pic{buffer, 4 * width, width, height, fourcc("BGR4"), 0, nullptr};
    return decide(w, frame, rendered, pic);
}

int smartWrapperPut(smartwrapper_tt* w, int frame, int rendered, const uint8_t* buffer)
{
    return smartWrapperVideoPut(w, frame, rendered, buffer);
}

int smartWrapperDone(smartwrapper_tt* w, int abort)
{
    if (!w) return 0;
    int result;
    if (!abort) {
        // Pictures still waiting at the end have no following reference, so they are re-encoded
        // before the encoder finishes. The encoder is finished even if this fails, and its own
        // error takes precedence.
        const int held = emitHeldReencoded(w);
        result = mpegOutVideoDone(w->video, 0);
        if (held && !result) result = held;
    } else {
        w->heldCount = 0;
        result = mpegOutVideoDone(w->video, abort);
    }
    closeReader(w);
    w->state &= ~2u;
    return result;
}

// Does not encode held pictures; smartWrapperDone has to come first for them. All slots are
// visited, whatever heldCount says, since dropped pictures keep their buffers. The structure goes
// last because it holds the free function.
void smartWrapperFree(smartwrapper_tt* w)
{
    if (!w) return;
    closeReader(w);
    if (w->video) mpegOutVideoFree(w->video);
    for (auto& h : w->held)
        if (h.data) w->free(h.data);
    w->free(w);
}

const char* smartWrapperDefaults(mpeg_v_settings* settings, int type, int pal)
{
    if (!settings) {
        silentPrintf("Invalid mpeg_v_settings parameter");
        return nullptr;
    }
    return mpegOutVideoDefaults(settings, type, pal);
}

const char* smartWrapperVideoDefaults(mpeg_v_settings* settings, int type, int pal)
{
    return smartWrapperDefaults(settings, type, pal);
}

int smartWrapperPerformance(mpeg_v_settings* settings, int mode, int level, int reserved)
{
    if (!settings) {
        silentPrintf("Invalid mpeg_v_settings parameter");
        return 2;
    }
    return mpegOutVideoPerformance(settings, mode, level, reserved);
}

int smartWrapperVideoPerformance(mpeg_v_settings* settings, int mode, int level, int reserved)
{
    return smartWrapperPerformance(settings, mode, level, reserved);
}

int smartWrapperVideoChkSettings(get_rc rc, const mpeg_v_settings* settings, unsigned int options, void* reserved)
{
    if (!settings) {
        silentPrintf("Invalid mpeg_v_settings parameter");
        return 2;
    }
    return mpegOutVideoChkSettings(rc, settings, options, reserved);
}

int smartWrapperCheckSettings(const mpeg_v_settings* settings)
{
    return smartWrapperVideoChkSettings(nullptr, settings, 0, nullptr);
}

int smartWrapperVideoCheckSettings(const mpeg_v_settings* settings) { return smartWrapperCheckSettings(settings); }

int smartWrapperVideoCheckNext(const mpeg_v_settings* settings) { return smartWrapperCheckSettings(settings); }

int smartWrapperVideoCheckFirst(get_rc rc, const mpeg_v_settings* settings)
{
    return smartWrapperVideoChkSettings(rc, settings, 0, nullptr);
}

int smartWrapperGetMaxBitrate(smartwrapper_tt* w)
{
    if (!w || !w->video) {
        (w ? w->err : silentPrintf)("Invalid smartwrapper_tt parameter");
        return 2;
    }
    return int(mpegOutVideoGetMaxBitrate(w->video));
}

int smartWrapperVideoGetMaxBitrate(smartwrapper_tt* w) { return smartWrapperGetMaxBitrate(w); }

const char* smartWrapperGetLastErrString(void) { return ""; }
const char* smartWrapperVideoGetLastErrString(void) { return ""; }

// No audio encoder can be made here: creation yields null and the other two calls report failure
// with 2.
void* smartWrapperAudioNew(get_rc, const mpeg_a_settings*, int, int, int, int) { return nullptr; }
int smartWrapperAudioInit(void*, bufstream*, uint32_t) { return 2; }
int smartWrapperAudioPutBytes(void*, const uint8_t*, uint32_t) { return 2; }

mpeg_a_settings* smartWrapperAudioDefaults(mpeg_a_settings* settings, int format)
{
    if (!settings) {
        silentPrintf("Invalid mpeg_a_settings parameter");
        return nullptr;
    }
    return mpegOutAudioDefaults(settings, format);
}

int32_t smartWrapperAudioChkSettings(get_rc rc, const mpeg_a_settings* settings, int format, int32_t sampleRate,
                                     int32_t flags, void* reserved)
{
    if (!settings) {
        silentPrintf("Invalid mpeg_a_settings parameter");
        return 2;
    }
    return mpegOutAudioChkSettings(rc, settings, format, sampleRate, flags, reserved);
}

// Compares the output settings with the source and returns a set of SMARTWRAP bits. Either
// settings record may be null, but not both; a null one counts as differing, which rules out
// copying that stream. For each stream the result holds either the differs bit or the copy bit.
int smartWrapperInputCheck(const mpeg_v_settings* v, const mpeg_a_settings* a, const mpegDecInfo* info,
                           int32_t sampleRate)
{
    if (!v && !a) {
        silentPrintf("Invalid mpeg_v_settings and mpeg_a_settings parameters");
        return SMARTWRAP_PARAMETER_ERROR;
    }
    if (!info) {
        silentPrintf("Invalid mpegDecInfo parameter");
        return SMARTWRAP_PARAMETER_ERROR;
    }
    int result = 0;
    bool otherRate = false;
    if (v) {
        int d = 0;
        if (v->horizontal_size != info->width) d |= SMARTWRAP_WIDTH;
        if (v->vertical_size != info->height) d |= SMARTWRAP_HEIGHT;
        if ((isMpeg1Target(v->video_type) ? 0 : 1) != (info->mpeg2 ? 1 : 0)) d |= SMARTWRAP_MPEG_KIND;
        if (v->i_frame_distance != info->gop_n) d |= SMARTWRAP_I_DISTANCE;
        if (v->p_frame_distance != info->gop_m) d |= SMARTWRAP_P_DISTANCE;
        // In MPEG a vbv_delay of 0xFFFF marks a variable rate, so the source must have it exactly
        // when fixed_vbv_delay is 1.
        if ((v->fixed_vbv_delay == 1) != (info->vbv_delay == 0xFFFF)) d |= SMARTWRAP_RATE_MODE;
        // Field order matters only for interlaced pictures, so topfirst is compared when both
        // sides have progressive_frame 0.
        if (v->progressive_frame != info->progressive_frame ||
            (v->progressive_frame == 0 && info->progressive_frame == 0 && v->topfirst != info->top_field_first))
            d |= SMARTWRAP_FIELD_ORDER;
        if (v->frame_rate_code != info->frame_rate_code) d |= SMARTWRAP_FRAME_RATE;
        if (d) {
            result |= d | SMARTWRAP_VIDEO_DIFFERS;
        } else {
            // A source marked as variable is compared with max_bit_rate. A different rate does not
            // prevent copying: a source of 6000000 against 4000000 still gives the copy bit, plus
            // SMARTWRAP_VIDEO_COPY_OTHER_RATE.
            const double rate = info->vbv_delay == 0xFFFF ? v->max_bit_rate : v->bit_rate;
            otherRate = rate != info->bit_rate;
        }
    } else {
        result |= SMARTWRAP_VIDEO_DIFFERS | SMARTWRAP_NO_VIDEO_SETTINGS;
    }
    if (a) {
        int d = 0;
        if (a->audio_layer != info->layer) d |= SMARTWRAP_LAYER;
        if (sampleRate != info->sample_rate) d |= SMARTWRAP_SAMPLE_RATE;
        if (a->audio_bitrate != info->mpa_bitrate_index) d |= SMARTWRAP_BITRATE_CODE;
        if (a->error_protection != info->mpa_protection) d |= SMARTWRAP_CRC;
        if (a->audio_mode != info->audio_mode) d |= SMARTWRAP_MODE;
        if (d) result |= d | SMARTWRAP_AUDIO_DIFFERS;
    } else {
        result |= SMARTWRAP_AUDIO_DIFFERS | SMARTWRAP_NO_AUDIO_SETTINGS;
    }
    if (!(result & SMARTWRAP_VIDEO_DIFFERS)) {
        result |= SMARTWRAP_VIDEO_COPY;
        if (otherRate) result |= SMARTWRAP_VIDEO_COPY_OTHER_RATE;
    }
    if (!(result & SMARTWRAP_AUDIO_DIFFERS)) result |= SMARTWRAP_AUDIO_COPY;
    return result;
}

int smartWrapperInputAttach(smartwrapper_tt* w, mpegDecInfo* info)
{
    if (!w) {
        silentPrintf("Invalid smartwrapper_tt parameter");
        return 2;
    }
    if (!info) {
        w->err("Invalid mpegDecInfo parameter");
        return 2;
    }
    if (!(w->state & 1)) {
        w->err("Output settings not yet initialized");
        return 2;
    }
    // The held pictures belong to the old source and need its reader, so they go out before it is
    // closed. On failure the old source stays attached.
    if (int e = emitHeldReencoded(w)) return e;
    closeReader(w);
    resetAttachment(w);
    const int flags = smartWrapperInputCheck(
        w->video ? &w->settings : nullptr,
        w->audio ? reinterpret_cast<const mpeg_a_settings*>(w->audioSettings) : nullptr, info, w->audioRate);
    if (flags == SMARTWRAP_PARAMETER_ERROR) return 2;
    w->smart = (flags & SMARTWRAP_VIDEO_COPY) ? 1 : 0;
    w->audioCopy = (flags & SMARTWRAP_AUDIO_COPY) ? 1 : 0;
    // Nothing can be copied, so no reader is opened. The source counts as attached, but putTests
    // will refuse frames with rendered 0.
    if (!w->smart && !w->audioCopy) {
        w->state |= 2;
        return flags;
    }
    // Comes after closeReader, or an open reader would be lost. The format must be set before
    // opening, since putDecoded passes the planes on as YV12.
    std::memset(static_cast<void*>(&w->reader), 0, sizeof w->reader);
    w->reader.fourcc = fourcc("YV12");
    w->reader.get_rc = w->rc;
    bool ok = mpegDecOpenSecondary(&w->reader, info) == 0;
    if (ok && w->smart)
        ok = seekSource(w, 0, true, false);
    else if (!ok)
        printReaderError(w);
    if (!ok) {
        closeReader(w);
        w->smart = w->audioCopy = 0;
        return 2;
    }
    w->state |= 2;
    return flags;
}

int smartWrapperInputOpen(smartwrapper_tt* w, mpegDecInfo* info)
{
    const int r = smartWrapperInputAttach(w, info);
    // 2 is the error result and is sorted out before the bits are tested. A source whose video can
    // be copied gives 0; another returns its difference bits.
    return (r != 2 && (r & SMARTWRAP_VIDEO_COPY)) ? 0 : r;
}

int smartWrapperInputDetach(smartwrapper_tt* w) { return detach(w); }
int smartWrapperInputClose(smartwrapper_tt* w) { return detach(w); }

} // extern "C"
