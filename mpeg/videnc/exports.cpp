// The exported life cycle: New, Init, the puts, Done, Free.
#include "videnc_run.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace videnc;

namespace {

// Carries an encoder through its whole life: New checks the settings and allocates the object,
// Init reads the optional values, chooses the pass set-up and starts the run, the puts hand
// pictures to videoPutFrameInternal, Done ends the run and Free releases what is left. The pointer
// enc->run is the state shared by these calls: Init refuses while it is set, and the picture puts
// and Done return 2 while it is null. Sequence user data needs no run and is guarded by its own
// lock. The clip table is the one piece of data shared by all encoders, so New fills it before it
// makes one.
uint8_t gClipStorage[1024];

// Built once, also when encoders are made on two threads at once.
void buildClipTable()
{
    // A function-local static is initialised by one thread while others wait, which is what makes
    // the fill happen once. Value i is stored at i + 384, so -5 is found at index 379 as 0 and 300
    // at index 684 as 255.
    static const bool built = [] {
        for (int i = -384; i < 640; ++i) gClipStorage[i + 384] = static_cast<uint8_t>(i < 0 ? 0 : i > 255 ? 255 : i);
        return true;
    }();
    (void)built;
}

const char* modeLine(int simdMode, uint32_t flags)
{
    static const char kPlain[] = " Plain code without processor-specific kernels (unsupported)\n";
    switch (simdMode) {
        // Here the line follows from the processor flags, and the tests run from 0x200 down to
        // 0x20 because a processor may have several of these bits set and the first match wins.
        case -1:
            if (flags & 0x200) return " AMD 3DNOWEXT\n";
            if (flags & 0x80) return " 3DNOW\n";
            if (flags & 0x20) return " Vanilla MMX\n";
            return kPlain;
        case 1:
            return " Vanilla MMX\n";
        case 2:
            return " 3DNOW\n";
        case 3:
            return " Intel SSE\n";
        case 4:
            return " AMD 3DNOWEXT\n";
        case 5:
            // Contains a conversion, so the result must be used as a printf format with simdMode
            // as its argument, as New does. The other lines have none and ignore the argument.
            return " Unsupported MMX-Mode (%d)";
        default:
            return kPlain;
    }
}

int noiseLevelOf(int v)
{
    // Maps 0 to 20 onto levels 0 to 5, for example 10 to 3 and 11 to 4. Any value outside the
    // table, negative ones included, gives 5.
    static const int k[21] = {0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 4, 5, 5, 5, 5, 5};
    return v >= 0 && v <= 20 ? k[v] : 5;
}

// A folder only this user can use, under the temporary folder: side files of a
// two-pass run live there so a later run finds pass 1 and nothing else is touched.
bool sideFileFolder(std::string* out)
{
    const char* tmp = std::getenv("TMPDIR");
    // A relative or empty TMPDIR is ignored, so the folder does not depend on the current
    // directory.
    std::string dir = (tmp && *tmp == '/') ? tmp : "/tmp";
    dir += "/velmira-videnc-" + std::to_string(static_cast<unsigned long>(getuid()));
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st;
    // An existing folder passes mkdir, so its kind, owner and mode are tested here. lstat does not
    // follow a symbolic link, so a link in this place fails the directory test. On failure *out
    // stays unchanged.
    if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() || (st.st_mode & 0077) != 0)
        return false;
    *out = dir + "/vbrdata";
    return true;
}

int joinStream(videoEncoder* enc, const videoStartState* st)
{
    videoRun* r = enc->run;
    const int n = st->gopPictures;
    // Numbers are shifted so that this run's first display position is 0 and the pictures already
    // in the GOP lie before it: with gopPictures 12 and iPosition 2, trBase is -12 and gopIDisplay
    // is -10.
    r->trBase = -n;
    r->gopIDisplay = st->iPosition - n;
    r->codedCount = 0;
    r->curDisplay = 0;
    r->sequenceWritten = true;
    videoInitRateControl(enc, n);
    if (!st->picture) return 0;
    thrWait(&r->freeSlots, -1);
    videoFrameSlot* slot = nullptr;
    for (int i = 0; i < r->N && !slot; ++i)
        if (r->slots[i].state.load() == 0) slot = &r->slots[i];
    if (!slot) {
        std::fputs("ERR: no free framebuffer in queue", stdout);
        return 2;
    }
    for (int p = 0; p < 3; ++p) slot->planes[p] = slot->origin[p] + slot->pitch[p];
    planarPicture pic{slot->planes[0], slot->planes[1], slot->planes[2]};
    importPicture(enc, &pic, slot->pitch[0], enc->codedWidth, enc->codedHeight, st->picture, st->pitch, st->width,
                  st->height, st->fourcc, 0, 3);
    for (int i = 0; i < 3; ++i) r->newSrc.p[i] = r->curSrc.p[i] = slot->planes[i];
    // The start picture is imported a second time, into A, whose rows are codedWidth apart instead
    // of the slot's pitch. Both calls pass chroma mode 3, which is 4:2:0.
    planarPicture rec{r->A.p[0], r->A.p[1], r->A.p[2]};
    importPicture(enc, &rec, enc->codedWidth, enc->codedHeight, enc->codedHeight, st->picture, st->pitch, st->width,
                  st->height, st->fourcc, 0, 3);
    slot->display = 0;
    slot->frameFlags = 0;
    const int at = r->qDispatch;
    if (r->queue[at].load()) std::fputs("ERR: next place in src_frame_queue is not free", stdout);
    slot->qi = at;
    // State and fields are set before the slot is stored in the queue, so whoever loads the
    // pointer finds them filled. Afterwards all four positions stand one past it: the picture
    // remains as the last anchor but is not taken from the queue again.
    slot->state.store(kSlotCoded | kSlotPicture);
    r->queue[at].store(slot);
    r->qLastAnchor = at;
    r->qRead = r->qDispatch = qIndex(at + 1);
    r->qRelease = r->qWrite = r->qDispatch.load();
    return 0;
}

} // namespace

extern "C" {

videoEncoder* mpegOutVideoNew(get_rc rc, const mpeg_v_settings* settings, void*, int simdMode, int user1, int user2)
{
    // Check results up to 0x1FFFF are accepted; anything above ends the call before memory is
    // taken.
    if (!settings || mpegOutVideoChkSettings(rc, settings, 1, nullptr) > 0x1FFFF) return nullptr;
    mpegKitResources res;
    mpegKitGetResources(rc, &res);
    buildClipTable();
    void* mem = res.malloc_fn(sizeof(videoEncoder));
    if (!mem) return nullptr;
    std::memset(mem, 0, sizeof(videoEncoder));
    auto* enc = new (mem) videoEncoder;
    enc->rc = res;
    enc->cpuFlags = cpuFlagsOfSimdMode(simdMode);
    const uint32_t f = enc->cpuFlags;
    res.inf_printf(modeLine(simdMode, f), simdMode);
    auto yn = [](bool b) { return b ? 'y' : 'n'; };
    res.inf_printf("MMX:%c SSE:%c SSE2:%c 28:%c 3DNowExt:%c 3DNow:%c CMOV:%c", yn(f & 0x20), yn(f & 0x200),
                   yn(f & 0x2000), (f & 0x10000000) ? '1' : '0', yn(f & 0x200), yn(f & 0x80), yn(f & 0x40));
    enc->user1 = user1;
    enc->user2 = user2;
    videoCopySettings(enc, settings);
    const mpeg_v_settings& c = enc->cfg.s;
    // The scale is doubled and kept within 2 to 62: a vbr_quantiser of 10 gives 20, 0 or less
    // falls back to 4 and gives 8, and 40 is cut to 62.
    enc->fixedQuant = std::clamp(2 * (c.vbr_quantiser > 0 ? c.vbr_quantiser : 4), 2, 62);
    return enc;
}

int mpegOutVideoInit(videoEncoder* enc, bufstream* out, uint32_t flags, const intptr_t* values)
{
    if (!enc || !out || enc->run) return 2;
    mpeg_v_settings& s = enc->cfg.s;
    if (s.fieldpic == 1) s.fieldpic = 0;
    if ((flags & 0x2) || (s.option_flags & 0x100)) {
        // The unmapped strength must be saved first, because the next line replaces it with its
        // level.
        enc->noiseStrength = enc->cfg.noiseFilter;
        enc->cfg.noiseFilter = noiseLevelOf(enc->cfg.noiseFilter);
    }
    const intptr_t* v = values;
    // The values have no tags: each flag that is set takes the next one, in the order of the tests
    // below. With flags 0x1100, values[0] is the rate stream and values[1] the GOP list. A null
    // array reads as zeros.
    auto next = [&]() -> intptr_t { return v ? *v++ : 0; };
    if (flags & 0x10) next();
    if (flags & 0x100) enc->rateStream = reinterpret_cast<bufstream*>(next());
    if (flags & 0x1000) enc->forcedGopList = reinterpret_cast<const int32_t*>(next());
    const videoStartState* start = nullptr;
    if (flags & 0x2000) start = reinterpret_cast<const videoStartState*>(v ? *v : 0);
    if (flags & 0x800) {
        // Modes 0x900 and 0xF00 both contain 0x100, so their rate stream was taken from the values
        // above. Mode 0x800 has no such bit and opens its own side stream.
        const uint32_t mode = flags & 0xF00;
        enc->multiPassMode = mode;
        if (mode == 0x900) {
            enc->passNumber = 1;
        } else if (mode == 0xF00) {
            enc->passNumber = 2;
        } else if (mode == 0x800) {
            std::string base;
            bufstream* side = sideFileFolder(&base) ? bsOpenSideFile(base.c_str()) : nullptr;
            if (!side) {
                enc->rc.err_printf("V000:Cannot create the rate data files");
                return 2;
            }
            enc->sideFileStream = enc->rateStream = side;
            if (enc->cfg.rateMode == 2) {
                if (side->notice(side, 1, SIDEFILE_OPEN_READ, nullptr, 0) == 0)
                    side->notice(side, 1, SIDEFILE_CLOSE, nullptr, 0);
                enc->passNumber = 1;
            } else {
                side->notice(side, 0, SIDEFILE_RESET_ALL, nullptr, 0);
            }
        }
    }
    if (!enc->writer) enc->writer = new (std::nothrow) bsWriter;
    // Used on each failure path after this point. rateStream is cleared only when it is the side
    // stream itself, so neither pointer is left pointing at a released object.
    auto dropSideFiles = [&]() {
        if (enc->sideFileStream) {
            enc->sideFileStream->release(enc->sideFileStream);
            if (enc->rateStream == enc->sideFileStream) enc->rateStream = nullptr;
            enc->sideFileStream = nullptr;
        }
    };
    if (!enc->writer) {
        dropSideFiles();
        return 2;
    }
    bsStreamInitVideo(enc->writer, out);
    enc->maxBitrate = 0;
    if (videoInitEncoder(enc, enc->writer) != 0) {
        dropSideFiles();
        return 2;
    }
    if (start && joinStream(enc, start) != 0) {
        // The encoder is already running at this point, so the run is ended before the side stream
        // it may use is released.
        videoDoneInternal(enc, 1);
        dropSideFiles();
        return 2;
    }
    return 0;
}

int mpegOutVideoPutFrame(videoEncoder* enc, const uint8_t* buffer, int pitch, int width, int height, uint32_t fourcc,
                         uint32_t flags, void* const* descriptors)
{
    if (!enc || !enc->run) return 2;
    return videoPutFrameInternal(enc, buffer, pitch, width, height, fourcc, flags, descriptors);
}

int mpegOutVideoPutFrameV(videoEncoder* enc, videoFrameRecord* rec)
{
    if (!enc || !enc->run || !rec) return 2;
    const int r =
        videoPutFrameInternal(enc, rec->buffer, rec->pitch, rec->width, rec->height, rec->fourcc, rec->flags, nullptr);
    // The callback runs after failed puts too, so the caller gets its record back either way.
    if (rec->callback) rec->callback(rec);
    return r;
}

int mpegOutVideoPut(videoEncoder* enc, const uint8_t* buffer)
{
    if (!enc || !enc->run) return 2;
    const mpeg_v_settings& s = enc->cfg.s;
    // The caller's rows are codedWidth pixels of four bytes apart, even if horizontal_size is
    // smaller: a codedWidth of 720 means a pitch of 2880.
    return videoPutFrameInternal(enc, buffer, 4 * enc->codedWidth, s.horizontal_size, s.vertical_size, fourccOf("BGR4"),
                                 0, nullptr);
}

int mpegOutVideoPutSeqUD(videoEncoder* enc, const uint8_t* data, int length, int repeat)
{
    if (!enc || !data || length <= 0) return 2;
    // writeSequenceHeader takes the same lock, so a header sees either the old data or the new,
    // not a mixture. The bytes are copied, so the caller may reuse its buffer after the call.
    std::lock_guard<videoLock> lock(enc->seqUserDataLock);
    try {
        enc->seqUserData.assign(data, data + length);
    } catch (const std::bad_alloc&) {
        enc->seqUserData.clear();
        return 2;
    }
    enc->seqUserDataRepeat = (repeat & 1) != 0;
    return 0;
}

int mpegOutVideoPut_UD(void*, ...) { return 1; }

int mpegOutVideoPutFrame_UD(void*, ...) { return 1; }

int mpegOutVideoPutFrameV_UD(void*, ...) { return 1; }

int mpegOutVideoDone(videoEncoder* enc, int abort)
{
    if (!enc || !enc->run) return 2;
    const int r = videoDoneInternal(enc, abort);
    // Only the stream that Init opened itself is finished and released here; one passed in through
    // the values stays with the caller. The run has ended before this, and its result is kept for
    // the return.
    if (enc->multiPassMode == 0x800 && enc->sideFileStream) {
        bufstream* side = enc->sideFileStream;
        if (side->done) side->done(side, 0);
        if (side->release) side->release(side);
        if (enc->rateStream == side) enc->rateStream = nullptr;
        enc->sideFileStream = nullptr;
    }
    return r;
}

void mpegOutVideoFree(videoEncoder* enc)
{
    if (!enc) return;
    // Ends a run that is still open with abort set, since Done reads the encoder and has to come
    // before its release.
    if (enc->run) mpegOutVideoDone(enc, 1);
    videoEncoderFree(enc);
}

uint32_t mpegOutVideoGetMaxBitrate(videoEncoder* enc) { return enc ? enc->maxBitrate : 0; }

} // extern "C"
