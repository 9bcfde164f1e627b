// Header information writer: passes a video encoder's output on unchanged and
// writes beside it an XML description of every group of pictures (position,
// time, duration, size, the Base64 of its sequence, group and picture headers).
#include "muxer_internal.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

// Ticks of 27 MHz per frame, indexed by frame rate code: 25 frames per second is code 3, 1080000.
// Code 0 has no duration.
const int64_t kFrameTicks[9] = {0, 1126125, 1125000, 1080000, 900900, 900000, 540000, 450450, 450000};

// A copy of header bytes with the stream position of the commit that brought them.
struct Bytes {
    std::vector<uint8_t> data;
    int64_t position = 0;
};

// One picture of the current group. Clearing 'used' is enough to empty a slot; its bytes are
// replaced when the next picture takes it.
struct Slot {
    bool used = false;
    std::vector<uint8_t> bytes;
    int64_t offset = 0;
};

struct HeaderInfo {
    bufstream* main = nullptr;
    bufstream* text = nullptr;
    // The buffer last given out by hiRequest. hiCommit reads the written data through it, since a
    // commit itself passes only a length.
    uint8_t* requested = nullptr;
    // Bytes committed so far, which is also the position at which the next commit starts.
    int64_t size = 0;
    int64_t duration = 0;
    Bytes header, picture;
    bool havePicture = false;
    bool opened = false;
    bool failed = false;   // a growth failed: the description ends, the data goes on
    bool failNext = false; // (tests) the next growth fails
    int64_t frame = 0, half = 0;
    // Third word of the latest 0x100 notice. If it is non-zero for the picture shown last, the
    // group lasts half a frame longer.
    int32_t pictureWord = 0;
    int unitFlags = 0;
    int64_t unitPosition = 0;
    // -1 means that the current group has no picture yet; writeUnit is not called in that state.
    int64_t lowestPts = -1;
    int32_t unitSize = 0;
    std::vector<uint8_t> unitHeader;
    // Not reset when a group begins, unlike lowestPts; pictures of a later group raise it through
    // their later times.
    int64_t highestPts = -1;
    int32_t highestWord = 0;
    // Indexed by temporal reference, which is why pictures with a reference above 127 are left out
    // of the description.
    Slot slots[128];
};

HeaderInfo* hiOf(bufstream* bs) { return static_cast<HeaderInfo*>(bs->priv); }

bool describing(const HeaderInfo* h) { return h->text && !h->failed; }

void line(HeaderInfo* h, const std::string& s)
{
    if (!describing(h)) return;
    h->text->copy(h->text, const_cast<char*>(s.data()), uint32_t(s.size()));
}

std::string base64(const std::vector<uint8_t>& in)
{
    static const char abc[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((in.size() + 2) / 3 * 4);
    size_t i = 0;
    // Three bytes become four characters. The start code prefix 00 00 01 gives "AAAB", so header
    // data that begins with a start code is easy to spot in the output.
    for (; i + 3 <= in.size(); i += 3) {
        const uint32_t v = (uint32_t(in[i]) << 16) | (uint32_t(in[i + 1]) << 8) | in[i + 2];
        out += abc[v >> 18];
        out += abc[(v >> 12) & 63];
        out += abc[(v >> 6) & 63];
        out += abc[v & 63];
    }
    // One byte left over gives two characters and "==", two bytes give three and "=", so the
    // length stays a multiple of four.
    if (i + 1 == in.size()) {
        const uint32_t v = uint32_t(in[i]) << 16;
        out += abc[v >> 18];
        out += abc[(v >> 12) & 63];
        out += "==";
    } else if (i + 2 == in.size()) {
        const uint32_t v = (uint32_t(in[i]) << 16) | (uint32_t(in[i + 1]) << 8);
        out += abc[v >> 18];
        out += abc[(v >> 12) & 63];
        out += abc[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

// Any growth that fails ends the description only.
template <typename F>
void guarded(HeaderInfo* h, F f)
{
    // The failure flag is sticky. Once set, later calls return here and line() drops its text,
    // while hiCommit and hiNotice go on serving the main stream.
    if (h->failed) return;
    try {
        if (h->failNext) throw std::bad_alloc();
        f();
    } catch (const std::bad_alloc&) {
        h->failed = true;
    }
}

void headerData(HeaderInfo* h, int indent, const std::vector<uint8_t>& bytes)
{
    // The string is built inside the guarded call because the Base64 text is the large allocation
    // here.
    guarded(h, [&] { line(h, std::string(size_t(indent), ' ') + "<HeaderData>" + base64(bytes) + "</HeaderData>\n"); });
}

void openStream(HeaderInfo* h)
{
    // Opened on first need, because user data may arrive before the first group and must still
    // stand inside the element.
    if (!h->opened) {
        line(h, "<Stream>\n");
        h->opened = true;
    }
}

void writeUnit(HeaderInfo* h)
{
    openStream(h);
    char t[128];
    line(h, " <AccessUnit>\n");
    // Bit 0 of the flags marks a unit that begins with a sequence header; the others begin with a
    // GOP header.
    line(h, (h->unitFlags & 1) ? "  <UnitType>SEQ</UnitType>\n" : "  <UnitType>GOP</UnitType>\n");
    std::snprintf(t, sizeof t, "  <Position>%" PRId64 "</Position>\n", h->unitPosition);
    line(h, t);
    std::snprintf(t, sizeof t, "  <PTS>%" PRId64 "</PTS>\n", h->lowestPts / 300);
    line(h, t);
    // The last picture's own display time has to be added. Twelve frames at 25 per second span 11
    // * 1080000 ticks, plus one frame makes 12960000, written as 43200 in 90 kHz units.
    int64_t d = h->highestPts - h->lowestPts + h->frame;
    if (h->highestWord) d += h->half;
    h->duration += d;
    std::snprintf(t, sizeof t, "  <Duration>%" PRId64 "</Duration>\n", d / 300);
    line(h, t);
    std::snprintf(t, sizeof t, "  <Size>%d</Size>\n", h->unitSize);
    line(h, t);
    headerData(h, 2, h->unitHeader);
    // Walking the slots by index lists the pictures in temporal reference order, that is in
    // display order, although they arrive in coding order.
    for (Slot& s : h->slots)
        if (s.used) {
            line(h, "  <PictureData>\n");
            headerData(h, 3, s.bytes);
            std::snprintf(t, sizeof t, "   <Offset>%d</Offset>\n", int32_t(s.offset));
            line(h, t);
            line(h, "  </PictureData>\n");
        }
    line(h, " </AccessUnit>\n");
}

// The first 00 00 01 xx in [from, n) whose xx passes the test, or -1.
template <typename T>
long findCode(const uint8_t* p, long from, long n, T test)
{
    // The bound leaves room for the code byte. A start beyond n simply finds nothing.
    for (long i = from; i + 4 <= n; ++i)
        if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1 && test(p[i + 3])) return i;
    return -1;
}

uint32_t hiAvailable(bufstream* bs) { return hiOf(bs)->main->available(hiOf(bs)->main); }
uint32_t hiCopy(bufstream* bs, void* p, uint32_t n) { return hiOf(bs)->main->copy(hiOf(bs)->main, p, n); }
uint32_t hiCapacity(bufstream* bs) { return hiOf(bs)->main->capacity(hiOf(bs)->main); }
int hiFlush(bufstream* bs) { return hiOf(bs)->main->flush(hiOf(bs)->main); }

uint8_t* hiRequest(bufstream* bs, uint32_t n)
{
    HeaderInfo* h = hiOf(bs);
    h->requested = h->main->request(h->main, n);
    return h->requested;
}

uint32_t hiCommit(bufstream* bs, uint32_t n)
{
    HeaderInfo* h = hiOf(bs);
    const uint8_t* p = h->requested;
    // The scan has to run before the commit is passed on, while the requested buffer still belongs
    // to the writer.
    if (p && describing(h)) {
        const long pic = findCode(p, 0, long(n), [](uint8_t c) { return c == 0x00; });
        if (pic >= 0) {
            // Bytes in front of the picture code are the sequence and GOP headers. A picture that
            // starts the commit leaves the last stored header in place.
            if (pic > 0)
                guarded(h, [&] {
                    h->header.data.assign(p, p + pic);
                    h->header.position = h->size;
                });
            // The picture's headers run up to its first slice code, 01 to AF. They are stored only
            // if that slice is in the same commit as the picture code.
            const long slice = findCode(p, pic + 4, long(n), [](uint8_t c) { return c >= 0x01 && c <= 0xAF; });
            if (slice >= 0)
                guarded(h, [&] {
                    h->picture.data.assign(p + pic, p + slice);
                    h->picture.position = h->size;
                    h->havePicture = true;
                });
        }
    }
    h->size += n;
    return h->main->commit(h->main, n);
}

int32_t word(const void* info, int i)
{
    int32_t v;
    // Copied bytewise because the notice data need not be aligned for an int32_t.
    std::memcpy(&v, static_cast<const uint8_t*>(info) + 4 * i, 4);
    return v;
}

int hiNotice(bufstream* bs, uint32_t value, uint32_t code, void* info, uint32_t size)
{
    HeaderInfo* h = hiOf(bs);
    switch (code) {
        case 0x100:
            if (info && size >= 12) h->pictureWord = word(info, 2);
            break;
        case 0x1B3:
            // The first usable rate is kept for the whole stream. A rate code of 0 leaves frame at
            // 0, so a later sequence notice can still set it.
            if (h->frame == 0 && info && size >= 20) {
                const int rate = word(info, 1);
                h->frame = rate >= 0 && rate <= 8 ? kFrameTicks[rate] : 0;
                const int pulldown = word(info, 4);
                // Either pulldown mode replaces the coded rate by 900900 ticks, 30000/1001 frames
                // per second.
                if (pulldown == 1 || pulldown == 2) h->frame = 900900;
                h->half = h->frame / 2;
            }
            break;
        case 0xF0001:
            if (describing(h) && info && size >= 32) {
                const uint8_t* b = static_cast<const uint8_t*>(info);
                const int flags = b[6] | (b[7] << 8);
                // Either low bit marks the start of a group. That is the moment when the group
                // before it is complete and can be written; the last one is written by hiDone.
                if (flags & 3) {
                    if (h->lowestPts >= 0) writeUnit(h);
                    for (Slot& s : h->slots) s.used = false;
                    h->unitPosition = h->header.position;
                    h->unitFlags = flags;
                    h->unitSize = 0;
                    h->lowestPts = -1;
                    guarded(h, [&] { h->unitHeader = h->header.data; });
                }
                // The notice describes the picture stored most recently, so the commit with the
                // picture must come before its notice.
                if (!h->havePicture || h->picture.data.size() < 6) break;
                // The temporal reference is the ten bits after the start code: bytes 00 CF give
                // 0x00CF >> 6 = 3.
                const int tr = ((h->picture.data[4] << 8) | h->picture.data[5]) >> 6;
                if (tr > 127) break;
                Slot& s = h->slots[tr];
                s.used = true;
                int64_t pts;
                std::memcpy(&pts, b + 24, 8);
                // Pictures arrive in coding order, so neither the first nor the last one need have
                // the extreme time; both ends are searched for.
                if (h->lowestPts < 0 || pts < h->lowestPts) h->lowestPts = pts;
                if (pts > h->highestPts) {
                    h->highestPts = pts;
                    h->highestWord = h->pictureWord;
                }
                s.offset = h->picture.position - h->unitPosition;
                guarded(h, [&] { s.bytes = h->picture.data; });
                h->unitSize += word(info, 0);
            }
            break;
        case 0xF0020:
            if (h->text && h->text->notice) h->text->notice(h->text, 0, 0xF0020, nullptr, 0);
            break;
        case 0x200001:
            // The data is a 4-byte length followed directly by a pointer, 12 bytes where pointers
            // have 8. The pointer is unaligned at offset 4 and is therefore copied out.
            if (describing(h) && info && size >= 8 + sizeof(void*) - 4) {
                const int32_t len = word(info, 0);
                const char* text = nullptr;
                std::memcpy(&text, static_cast<const uint8_t*>(info) + 4, sizeof text);
                openStream(h);
                line(h, "<UserData>");
                if (text && len > 0) guarded(h, [&] { line(h, std::string(text, size_t(len))); });
                line(h, "</UserData>\n");
            }
            break;
        default:
            break;
    }
    // Every notice goes on to the main stream, including those used here. Its result is not
    // returned.
    if (h->main->notice) h->main->notice(h->main, value, code, info, size);
    return 0;
}

void hiDone(bufstream* bs, int abort)
{
    HeaderInfo* h = hiOf(bs);
    if (!h) return;
    if (h->text) {
        // An aborted run leaves out the unfinished group, but the totals and the closing tag are
        // still written, so the XML stays well formed.
        if (!abort && h->lowestPts >= 0) writeUnit(h);
        openStream(h);
        char t[128];
        std::snprintf(t, sizeof t, " <StreamDuration>%" PRId64 "</StreamDuration>\n", h->duration / 300);
        line(h, t);
        std::snprintf(t, sizeof t, " <StreamSize>%" PRId64 "</StreamSize>\n", h->size);
        line(h, t);
        line(h, "</Stream>\n");
    }
    delete h;
    // Makes a second done, or a release after done, return early. Neither the main nor the text
    // stream is closed here; they stay with the caller.
    bs->priv = nullptr;
}

void hiRelease(bufstream* bs)
{
    hiDone(bs, 0);
    // Frees the handle itself, so this suits one from mux_open_header_info_writer. A bufstream
    // that the caller placed elsewhere has to be ended with done.
    std::free(bs);
}

} // namespace

extern "C" {

int mux_init_header_info_writer(bufstream* bs, bufstream* main, bufstream* text, muxErrPrinter print)
{
    if (!main) {
        if (print) print("No main stream buffer .");
        return -1;
    }
    auto* h = new (std::nothrow) HeaderInfo{};
    if (!h) {
        if (print) print("Unable to allocate memory for open_bufstream_write_with_index.");
        return -1;
    }
    h->main = main;
    // May be null; the writer then only passes data and notices through.
    h->text = text;
    std::memset(bs, 0, sizeof *bs);
    bs->available = hiAvailable;
    bs->request = hiRequest;
    bs->commit = hiCommit;
    bs->copy = hiCopy;
    bs->capacity = hiCapacity;
    bs->notice = hiNotice;
    bs->flush = hiFlush;
    bs->done = hiDone;
    bs->release = hiRelease;
    bs->priv = h;
    return 0;
}

void mux_header_info_fail_growth(bufstream* bs)
{
    if (bs && bs->priv) hiOf(bs)->failNext = true;
}

bufstream* mux_open_header_info_writer(bufstream* main, bufstream* text, muxErrPrinter print)
{
    auto* bs = static_cast<bufstream*>(std::calloc(1, sizeof(bufstream)));
    if (!bs) return nullptr;
    if (mux_init_header_info_writer(bs, main, text, print) != 0) {
        std::free(bs);
        return nullptr;
    }
    return bs;
}

} // extern "C"
