// Open-media records: one per distinct file and setting, shared by every clip instance that
// needs it through the clip's user data. Each list has its own lock.
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <new>

#include "mediasource.h"

// The lock of each type guards its list head, counter and links, and the user counts of listed
// records. A record being built is not in the list yet, so its fields are filled without the lock.
SRCOpenVInfo* SRCOpenVInfo::head = nullptr;
int SRCOpenVInfo::counter = 0;
std::mutex SRCOpenVInfo::lock;
SRCOpenAInfo* SRCOpenAInfo::head = nullptr;
int SRCOpenAInfo::counter = 0;
std::mutex SRCOpenAInfo::lock;
SRCOpenVAInfo* SRCOpenVAInfo::head = nullptr;
int SRCOpenVAInfo::counter = 0;
std::mutex SRCOpenVAInfo::lock;

namespace {

// Field ids of the records' settings in each object.
struct SourceIds {
    int resolution, interpolation, alignment, reverse, type;
};
// The -1 marks that the video-only object has no type field. OpenVideoMedia never reads it.
constexpr SourceIds kVideoIds{5, 4, 2, 6, -1};
// Reverse is field 3 here but field 6 in the video-only object, so the two tables can't be
// exchanged.
constexpr SourceIds kVideoAudioIds{5, 4, 2, 3, 1};

// The caller holds T::lock. The record must be completely filled by now, because share can hand it
// to another instance as soon as the lock is released.
template <typename T>
void linkFront(T* r)
{
    r->prev = nullptr;
    r->next = T::head;
    if (T::head) T::head->prev = r;
    T::head = r;
    ++T::counter;
    xo::addRecord(r);
}

// The caller holds T::lock and the record must be linked. With no previous record it is the head,
// so the head moves on to the next one.
template <typename T>
void unlink(T* r)
{
    if (r->prev)
        r->prev->next = r->next;
    else
        T::head = r->next;
    if (r->next) r->next->prev = r->prev;
    --T::counter;
    xo::liveRecords().remove(r);
}

// The first listed record that fits, with one more user. Host services are called only outside
// the list locks: the host calls the releases with its model lock held.
template <typename T, typename Fits>
T* share(Fits fits)
{
    std::lock_guard<std::mutex> lock(T::lock);
    for (T* r = T::head; r; r = r->next) {
        if (fits(r)) {
            // Counted under the same lock that release takes, so a record can't lose its last user
            // between being matched and being counted.
            ++r->users;
            return r;
        }
    }
    return nullptr;
}

// Only stores the pointer in the clip. The user it stands for is already counted, by share or by
// the initial count of 1 in a new record.
void attach(t_XoHostInfo* host, void* record) { xo::fn(host)->myClipUserDataSet(host, record); }

// Null means the format is null, the host lacks the query call, or the entry was not answered.
// Callers test the result to learn what a format offers.
template <typename Entry>
Entry formatEntry(t_XoHostInfo* host, void* format, const char* name)
{
    if (!format || !xo::fn(host)->myXoInputFormatGet) return nullptr;
    // The host answers an entry in the value word (the pointer argument is kept as well).
    void* e = nullptr;
    uintptr_t value = 0;
    xo::fn(host)->myXoInputFormatGet(host, format, name, nullptr, &e, &value);
    // A non-zero value word wins over the pointer argument.
    return reinterpret_cast<Entry>(value ? reinterpret_cast<void*>(value) : e);
}

void* formatByMedia(t_XoHostInfo* host, t_TwMedia* media)
{
    void* format = nullptr;
    // The word carries the media in, while the format comes back through the pointer argument.
    // That is the reverse of formatEntry, where the word is read as the answer.
    uintptr_t data = reinterpret_cast<uintptr_t>(media);
    if (xo::fn(host)->myXoInputFormatGet)
        xo::fn(host)->myXoInputFormatGet(host, nullptr, "findbymedia", nullptr, &format, &data);
    return format;
}

// The error text when no format can open the media.
int noFormat(t_XoHostInfo* host, const char* path)
{
    // The empty name is tested first because access would fail on it too and give the less exact
    // message. A file that exists and can be read leaves only the format as the cause.
    if (!path[0]) return xo::fail(host, "Media file name not specified");
    if (access(path, R_OK) != 0) return xo::fail(host, "Cannot open media file");
    return xo::fail(host, "Unknown format");
}

// The buffer is cleared first, so a call that writes nothing leaves an empty path, and the last
// byte is forced to zero so that strcmp always finds an end. The array reference keeps sizeof at
// the full buffer size.
void readPath(t_XoHostInfo* host, t_TwMedia* media, char (&path)[XO_MEDIA_PATH])
{
    std::memset(path, 0, sizeof path);
    xo::fn(host)->myMediaGetSet(host, media, 0, 0, "p/n.e", path, nullptr, nullptr);
    path[XO_MEDIA_PATH - 1] = 0;
}

// A media without I/O points gets its whole length as I/O range.
void ensureRange(t_XoHostInfo* host, t_TwMedia* media)
{
    const double t0 = MediaDouble(host, media, 0, "t0", 0.0);
    const double t2 = MediaDouble(host, media, 0, "t2", 0.0);
    // A range shorter than 1e-7 counts as unset. With t0 and t2 both 0, start 0 and end 12.5, the
    // writes below make t0 and t1 0 and t2 12.5; a range already set is left alone.
    if (std::fabs(t2 - t0) >= 1e-7) return;
    double start = MediaDouble(host, media, 0, "start", 0.0);
    double end = MediaDouble(host, media, 0, "end", 0.0);
    XoHostFunctions* f = xo::fn(host);
    f->myMediaGetSet(host, media, 0, 1, "t0", nullptr, &start, nullptr);
    f->myMediaGetSet(host, media, 0, 1, "t1", nullptr, &start, nullptr);
    f->myMediaGetSet(host, media, 0, 1, "t2", nullptr, &end, nullptr);
}

// A failed open keeps the format's own text.
int openFailed(t_XoHostInfo* host) { return xo::failKeep(host, "Cannot open media file"); }

// The key of a video record as the instance's fields give it.
SRCOpenVInfo videoKey(t_XoHostInfo* host, t_TwMedia* media, int stream, const SourceIds& ids)
{
    SRCOpenVInfo k;
    readPath(host, media, k.path);
    k.resolution = xo::intOf(host, ids.resolution);
    k.interpolation = xo::intOf(host, ids.interpolation);
    k.alignment = xo::intOf(host, ids.alignment);
    k.reverse = xo::intOf(host, ids.reverse);
    // Values for a media without a video stream. OpenVideoAudioMedia builds a key even then, since
    // it needs the path for the sound half.
    k.fields = 0;
    k.timebase = 25.0;
    if (stream >= 0) {
        k.fields = int(MediaUnsigned(host, media, stream, "fields", 0));
        k.timebase = MediaDouble(host, media, stream, "timebase", 25.0);
    }
    k.stream = stream;
    return k;
}

// Two instances share a record only when every setting here agrees, so the same file opened with
// another interpolation or reverse setting gets its own handle. The timebase is compared exactly.
bool sameVideo(const SRCOpenVInfo& a, const SRCOpenVInfo& b)
{
    return std::strcmp(a.path, b.path) == 0 && a.interpolation == b.interpolation && a.resolution == b.resolution &&
           a.alignment == b.alignment && a.fields == b.fields && a.reverse == b.reverse && a.timebase == b.timebase;
}

// Fills a video record from an open handle; false (text set) when the format has no frame entry.
bool fillVideo(t_XoHostInfo* host, t_TwMedia* media, void* format, SRCOpenVInfo& r)
{
    r.aspect = MediaDouble(host, media, r.stream, "aspect", 1.0);
    // An aspect of 0, or any other value under 0.01, is replaced by square 1.0.
    if (r.aspect < 0.01) r.aspect = 1.0;
    // The host's frame size stands in when the stream reports no width or height.
    r.width = int(MediaUnsigned(host, media, r.stream, "width", host->width));
    r.height = int(MediaUnsigned(host, media, r.stream, "height", host->height));
    r.getFrame = formatEntry<XoGetFrameFn>(host, format, "videogetframe");
    r.getFrameBuf = formatEntry<XoGetFrameBufFn>(host, format, "videogetframebuf");
    r.getFrameUMP = formatEntry<XoFrameUMPFn>(host, format, "videogetframeump");
    r.probeUMP = formatEntry<XoFrameUMPFn>(host, format, "videoprobeump");
    // Read before the check below, so that when the check fails closeVideo already has the entry
    // it needs to close the open handle.
    r.close = formatEntry<XoCloseFn>(host, format, "videoclose");
    // Any one of the three frame entries is enough. The probe and close entries are optional, and
    // their users must test them for null.
    if (!r.getFrame && !r.getFrameBuf && !r.getFrameUMP) {
        xo::fail(host, "Bad format casting [Open, GetFrame, Close]");
        return false;
    }
    // The first user is the instance that is opening the record.
    r.users = 1;
    r.layout = 0;
    return true;
}

bool fillAudio(t_XoHostInfo* host, t_TwMedia* media, void* format, SRCOpenAInfo& r)
{
    r.getSegment = formatEntry<XoGetSegmentFn>(host, format, "audiogetsegment");
    r.getSegmentUMP = formatEntry<XoSegmentUMPFn>(host, format, "audiogetsegmentump");
    r.probeUMP = formatEntry<XoSegmentUMPFn>(host, format, "audioprobeump");
    r.close = formatEntry<XoCloseFn>(host, format, "audioclose");
    // The close entry is already stored at this point, so a failure here can still close the
    // handle, as in fillVideo.
    if (!r.getSegment && !r.getSegmentUMP) {
        xo::fail(host, "Bad format casting [Open, GetFrame, Close]");
        return false;
    }
    r.bits = MediaUnsigned(host, media, r.stream, "bitspc", 0);
    r.channels = MediaUnsigned(host, media, r.stream, "channels", 0);
    r.rate = MediaUnsigned(host, media, r.stream, "rate", 0);
    r.users = 1;
    return true;
}

// For records that are in no list: newly opened ones that failed, ones already unlinked by
// release, and halves of a combined record. A missing close entry or a null handle skips the call,
// but the record is freed in either case.
void closeVideo(t_XoHostInfo* host, SRCOpenVInfo* r)
{
    if (r->close && r->handle) r->close(host, r->handle);
    delete r;
}

void closeAudio(t_XoHostInfo* host, SRCOpenAInfo* r)
{
    if (r->close && r->handle) r->close(host, r->handle);
    delete r;
}

// The format of the media: the one its "iformat" word records, else the first that recognises
// it; the host answers both through "findbymedia", asked once. Null when it lacks the entry.
template <typename Entry>
void* openingFormat(t_XoHostInfo* host, t_TwMedia* media, const char* entry, bool* anyFormat)
{
    // The caller learns through anyFormat whether a format was found at all, even when null is
    // returned because that format lacks the entry.
    void* format = formatByMedia(host, media);
    *anyFormat = format != nullptr;
    return format && formatEntry<Entry>(host, format, entry) ? format : nullptr;
}

// The format that opens the media through the entry; null with the error text.
template <typename Entry>
void* formatOrFail(t_XoHostInfo* host, t_TwMedia* media, const char* entry, const char* path)
{
    bool anyFormat = false;
    void* format = openingFormat<Entry>(host, media, entry, &anyFormat);
    if (!format) {
        // A format that lacks the entry gives "Unknown format" at once. With no format at all,
        // noFormat looks at the path to find a closer reason.
        if (anyFormat)
            xo::fail(host, "Unknown format");
        else
            noFormat(host, path);
    }
    return format;
}

// Opens a new record's handle, reads what the record keeps and links it; null on failure (the
// record is freed).
template <typename R, typename Fill, typename Close>
R* openRecord(t_XoHostInfo* host, t_TwMedia* media, void* format, const char* entry, R* r, Fill fill, Close close)
{
    // The entry is called without a test, so the format must already be known to offer it;
    // formatOrFail has checked this for both callers.
    r->handle = formatEntry<XoVideoOpenFn>(host, format, entry)(host, media);
    if (!r->handle) {
        // Nothing is open yet, so the record is deleted directly and not through close.
        delete r;
        return openFailed(host), nullptr;
    }
    ensureRange(host, media);
    if (!fill(host, media, format, *r)) {
        // From here on the handle is open, and a failure must go through close to give it back.
        close(host, r);
        return nullptr;
    }
    {
        // The lock covers the linking alone and ends before attach, which calls the host. By now
        // the record is complete, so others may find it.
        std::lock_guard<std::mutex> lock(R::lock);
        linkFront(r);
    }
    attach(host, r);
    return r;
}

} // namespace

// Returns a record that is attached to the clip and counted for it, or null with the error text
// set. An open record with equal settings is preferred; otherwise the format is found and a new
// handle opened.
SRCOpenVInfo* OpenVideoMedia(t_XoHostInfo* host)
{
    t_TwMedia* media = xo::fn(host)->myParamMDGet(host, 0, 0);
    if (!media) return xo::fail(host, "Media file not specified"), nullptr;
    const MediaStreams s = FindMediaStreams(host, media);
    if (s.video < 0) return xo::fail(host, "Media does not contain video data"), nullptr;
    SRCOpenVInfo key = videoKey(host, media, s.video, kVideoIds);
    // Tried before any format is looked up, so an instance that can share costs no second open.
    if (SRCOpenVInfo* r = share<SRCOpenVInfo>([&](SRCOpenVInfo* r) { return sameVideo(*r, key); })) {
        attach(host, r);
        return r;
    }
    void* format = formatOrFail<XoVideoOpenFn>(host, media, "videoopen", key.path);
    if (!format) return nullptr;
    // Copies the key, so the path, settings and stream that later searches compare are in the
    // record before it is opened.
    auto* r = new (std::nothrow) SRCOpenVInfo(key);
    if (!r) return xo::fail(host, "Memory allocation error"), nullptr;
    return openRecord(host, media, format, "videoopen", r, fillVideo, closeVideo);
}

SRCOpenAInfo* OpenAudioMedia(t_XoHostInfo* host)
{
    t_TwMedia* media = xo::fn(host)->myParamMDGet(host, 0, 0);
    if (!media) return xo::fail(host, "Media file not specified"), nullptr;
    const MediaStreams s = FindMediaStreams(host, media);
    if (s.audio < 0) return xo::fail(host, "Media does not contain audio data"), nullptr;
    char path[XO_MEDIA_PATH];
    readPath(host, media, path);
    // Sound has no settings of its own in the key: the path alone decides, so all sound instances
    // of a file can use one record.
    if (SRCOpenAInfo* r = share<SRCOpenAInfo>([&](SRCOpenAInfo* r) { return std::strcmp(r->path, path) == 0; })) {
        attach(host, r);
        return r;
    }
    void* format = formatOrFail<XoVideoOpenFn>(host, media, "audioopen", path);
    if (!format) return nullptr;
    auto* r = new (std::nothrow) SRCOpenAInfo;
    if (!r) return xo::fail(host, "Memory allocation error (SRCOpenAInfo)"), nullptr;
    std::memcpy(r->path, path, sizeof path);
    r->stream = s.audio;
    return openRecord(host, media, format, "audioopen", r, fillAudio, closeAudio);
}

SRCOpenVAInfo* OpenVideoAudioMedia(t_XoHostInfo* host)
{
    t_TwMedia* media = xo::fn(host)->myParamMDGet(host, 0, 0);
    if (!media) return xo::fail(host, "Media file not specified"), nullptr;
    const MediaStreams s = FindMediaStreams(host, media);
    if (s.video < 0 && s.audio < 0) return xo::fail(host, "Media does not contain video or audio data"), nullptr;
    SRCOpenVInfo key = videoKey(host, media, s.video, kVideoAudioIds);
    const int type = xo::intOf(host, kVideoAudioIds.type);
    // A half that is absent sets no condition. A sound-only record is matched by type and path,
    // without regard to interpolation or the other picture settings. At least one half always
    // exists, so the path is always compared.
    auto fits = [&](SRCOpenVAInfo* r) {
        return r->mediaType == type && (!r->video || sameVideo(*r->video, key)) &&
               (!r->audio || std::strcmp(r->audio->path, key.path) == 0);
    };
    if (SRCOpenVAInfo* r = share<SRCOpenVAInfo>(fits)) {
        attach(host, r);
        return r;
    }
    // The entries the instance's type wants.
    const bool wantVideo = s.video >= 0 && type != 1;
    // Type 0 wants the picture only, type 1 the sound only, and any other value both. A file
    // without sound opened as type 2 therefore wants just the picture.
    const bool wantAudio = s.audio >= 0 && type != 0;
    void* format = formatByMedia(host, media);
    if (!format) {
        noFormat(host, key.path);
        return nullptr;
    }
    // One wanted entry is enough. If both are wanted and the format offers only one, the record is
    // opened with that half and the other pointer stays null.
    const bool offers = (wantVideo && formatEntry<XoVideoOpenFn>(host, format, "videoopen")) ||
                        (wantAudio && formatEntry<XoVideoOpenFn>(host, format, "audioopen"));
    if (!offers) return xo::fail(host, "Wrong media type. Set another one."), nullptr;
    auto videoOpen = wantVideo ? formatEntry<XoVideoOpenFn>(host, format, "videoopen") : nullptr;
    auto audioOpen = wantAudio ? formatEntry<XoVideoOpenFn>(host, format, "audioopen") : nullptr;

    auto* r = new (std::nothrow) SRCOpenVAInfo;
    if (!r) return xo::fail(host, "Memory allocation error"), nullptr;
    r->mediaType = type;
    auto fails = [&]() {
        if (r->video) closeVideo(host, r->video);
        if (r->audio) closeAudio(host, r->audio);
        delete r;
        return nullptr;
    };
    if (videoOpen) {
        // The halves are never linked into the video or audio lists, so instances of the
        // single-kind objects don't share them. They belong to the combined record alone.
        r->video = new (std::nothrow) SRCOpenVInfo(key);
        if (!r->video) return xo::fail(host, "Memory allocation error"), fails();
        r->video->handle = videoOpen(host, media);
        if (!r->video->handle) return openFailed(host), fails();
    }
    if (audioOpen) {
        r->audio = new (std::nothrow) SRCOpenAInfo;
        if (!r->audio) return xo::fail(host, "Memory allocation error"), fails();
        std::memcpy(r->audio->path, key.path, sizeof key.path);
        r->audio->stream = s.audio;
        r->audio->handle = audioOpen(host, media);
        if (!r->audio->handle) return openFailed(host), fails();
    }
    ensureRange(host, media);
    if (r->video && !fillVideo(host, media, format, *r->video)) return fails();
    if (r->audio && !fillAudio(host, media, format, *r->audio)) return fails();
    // This is the count that matters for sharing. The halves also carry a count of 1 from their
    // fill functions, but they are closed with the combined record without consulting it.
    r->users = 1;
    {
        std::lock_guard<std::mutex> lock(SRCOpenVAInfo::lock);
        // Linked only after both halves are filled, because the fits test of another instance
        // reads their paths and settings.
        linkFront(r);
    }
    attach(host, r);
    return r;
}

// Opens only when the clip has no record yet, so repeated calls for one clip neither reopen the
// file nor add users. Null means that the open failed and has set the error text.
SRCOpenVInfo* VideoRecord(t_XoHostInfo* host)
{
    if (auto* r = xo::clipRecord<SRCOpenVInfo>(host)) return r;
    return OpenVideoMedia(host);
}

SRCOpenAInfo* AudioRecord(t_XoHostInfo* host)
{
    if (auto* r = xo::clipRecord<SRCOpenAInfo>(host)) return r;
    return OpenAudioMedia(host);
}

// The combined counterpart of VideoRecord. The result may have only one half, so video and audio
// must each be tested before use.
SRCOpenVAInfo* VideoAudioRecord(t_XoHostInfo* host)
{
    if (auto* r = xo::clipRecord<SRCOpenVAInfo>(host)) return r;
    return OpenVideoAudioMedia(host);
}

namespace {

// Detaches the clip's record; true with the record when this was its last user.
template <typename T>
T* release(t_XoHostInfo* host)
{
    auto* r = xo::clipRecord<T>(host);
    if (!r) return nullptr;
    // The clip lets go before the count drops, so it never points at a record that another thread
    // may then free. It is also a host call and so has to come before the lock is taken.
    xo::fn(host)->myClipUserDataSet(host, nullptr);
    std::lock_guard<std::mutex> lock(T::lock);
    // With two users the count falls to 1 and the record stays open for the other clip; from 1 it
    // falls to 0 and the record goes on to be unlinked.
    if (--r->users > 0) return nullptr;
    // Done under the same lock as the count, so share can't find a record that has no users. The
    // caller then owns it alone.
    unlink(r);
    return r;
}

} // namespace

void VideoSourceDeleteUserData(t_XoHostInfo* host)
{
    // The list lock was released when release returned, so the format's close entry runs without
    // it. Null means the clip had no record or other users remain, and nothing is closed.
    if (auto* r = release<SRCOpenVInfo>(host)) closeVideo(host, r);
}

void AudioSourceDeleteUserData(t_XoHostInfo* host)
{
    if (auto* r = release<SRCOpenAInfo>(host)) closeAudio(host, r);
}

void VideoAudioSourceDeleteUserData(t_XoHostInfo* host)
{
    if (auto* r = release<SRCOpenVAInfo>(host)) {
        // The halves go first, since their pointers are kept only in the combined record. Either
        // may be null, depending on the type, the streams and the entries offered at opening.
        if (r->video) closeVideo(host, r->video);
        if (r->audio) closeAudio(host, r->audio);
        delete r;
    }
}
