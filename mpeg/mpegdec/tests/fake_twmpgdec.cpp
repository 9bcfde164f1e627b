// A deterministic stand-in for the decoder library: each picture unit "decodes" to
// a picture whose luma is the first byte of its slice data (0xEE: a picture that
// cannot be shown). It keeps a log of the notices it was sent.
#include "twmpgdec/twmpgdec.h"

#include <cstring>
#include <vector>

namespace {

// The state of one stream. unit gathers bytes until a picture is complete, and scanned is where
// the search for start codes resumes. pending is set when a picture is finished and blocks further
// input until a new target or a reset arrives.
struct Fake {
    bufstream bs{};
    std::vector<uint8_t> unit;
    bool picture = false;
    size_t scanned = 0;
    int pictures = 0;
    bool first_field = false;
    bool pending = false;
    uint32_t status = 0;
    twPictureInfo pic{};
    twFrameDesc target{};
    int value = 0;
    int flags = 0;
};

// Shared by all streams of the process and not emptied here, so entries of earlier streams stay in
// it.
std::vector<uint32_t> g_log;

// Turns the first n bytes of unit into a result and keeps the rest for the next picture. Only the
// luma plane of the target is written.
void finish(Fake* f, size_t n)
{
    const std::vector<uint8_t>& u = f->unit;
    f->pic = twPictureInfo{};
    f->value = -1;
    uint32_t gop = 0;
    for (size_t i = 0; i + 5 <= n; ++i)
        if (!u[i] && !u[i + 1] && u[i + 2] == 1) {
            if (u[i + 3] == 0xB8) gop = TWDEC_ST_GOP;
            if (u[i + 3] == 0 && i + 6 <= n && f->value < 0) { // the first field's header
                // Ten bits from two bytes: 0x01 0x50 gives temporal reference 5 and coding type 2.
                // Once a slice has set value, a second field's header is ignored.
                f->pic.temporal_reference = (u[i + 4] << 2) | (u[i + 5] >> 6);
                f->pic.picture_coding_type = (u[i + 5] >> 3) & 7;
            } else if (u[i + 3] == 1 && f->value < 0) {
                f->value = u[i + 4];
            }
        }
    bool shown = f->value >= 0 && f->value != 0xEE;
    if (shown && f->target.planes[0])
        for (int y = 0; y < f->target.height; ++y)
            std::memset(f->target.planes[0] + static_cast<ptrdiff_t>(y) * f->target.strides[0], f->value,
                        static_cast<size_t>(f->target.width));
    f->unit.erase(f->unit.begin(), f->unit.begin() + static_cast<ptrdiff_t>(n));
    f->picture = false;
    f->scanned = 0;
    f->pictures = 0;
    f->first_field = false;
    f->pending = true;
    // A result is reported even for a picture that cannot be shown; it then lacks the decoded and
    // complete bits.
    f->status = TWDEC_ST_RESULT | gop | (shown ? TWDEC_ST_DECODED | TWDEC_ST_COMPLETE : 0) |
                ((f->flags & 16) ? TWDEC_ST_NOREORDER_DONE : 0);
}

// Returns how many bytes were taken. Fewer than n means a picture was finished, and the caller has
// to offer the rest again after setting a target. An empty buffer marks the end of input and
// finishes a picture whose slices have begun.
uint32_t fake_copy(bufstream* bs, void* buffer, uint32_t n)
{
    Fake* f = static_cast<Fake*>(bs->priv);
    if (f->pending) return 0;
    if (!buffer || !n) {
        g_log.push_back(0xF1);
        if (f->picture) finish(f, f->unit.size());
        return 0;
    }
    size_t before = f->unit.size();
    const uint8_t* in = static_cast<const uint8_t*>(buffer);
    f->unit.insert(f->unit.end(), in, in + n);
    // Resuming at scanned finds start codes split between two calls and keeps a header from being
    // counted twice.
    for (size_t i = f->scanned; i + 4 <= f->unit.size(); ++i) {
        const uint8_t* u = f->unit.data() + i;
        if (u[0] || u[1] || u[2] != 1) continue;
        if (u[3] >= 1 && u[3] <= 0xAF) {
            f->picture = true;
        } else if (f->picture && u[3] == 0 && f->first_field) {
            f->first_field = false; // the second field joins the first
            ++f->pictures;
        } else if (f->picture && (u[3] == 0 || u[3] == 0xB3 || u[3] == 0xB8)) {
            // With 100 bytes held before and the next header at 130, 30 are taken. If the header
            // began at 98, in earlier input, none are taken, and bytes 98 and 99 stay in unit for
            // the next picture.
            uint32_t taken = i > before ? static_cast<uint32_t>(i - before) : 0;
            f->unit.resize(std::max(i, before));
            finish(f, i);
            return taken;
        } else if (u[3] == 0) {
            ++f->pictures;
        } else if (u[3] == 0xB5) {
            // The picture structure is in the seventh byte. Leaving the loop before scanned moves
            // lets the next call look at this extension again once more bytes are there.
            if (i + 7 > f->unit.size()) break;
            if ((u[4] >> 4) == 8 && f->pictures == 1) f->first_field = (u[6] & 3) != 3;
        }
        f->scanned = i + 1;
    }
    return n;
}

int fake_notice(bufstream* bs, uint32_t offset, uint32_t code, void* info, uint32_t)
{
    Fake* f = static_cast<Fake*>(bs->priv);
    // Status and picture queries are left out of the log, as they change nothing.
    if (code != TWDEC_STATUS && code != TWDEC_PICTURE_INFO) g_log.push_back(code);
    switch (code) {
        // A reset drops gathered input and any finished result, but value, pic, target and flags
        // survive it.
        case TWDEC_RESET:
            f->unit.clear();
            f->picture = false;
            f->scanned = 0;
            f->pictures = 0;
            f->first_field = false;
            f->pending = false;
            f->status = 0;
            return 0;
        case TWDEC_TARGET:
            f->pending = false;
            f->status = 0;
            // The descriptor is copied but its planes are not, so the caller's memory must last
            // until the picture is finished.
            std::memcpy(&f->target, info, sizeof f->target);
            return 0;
        case TWDEC_STATUS:
            return static_cast<int>(f->status);
        case TWDEC_PICTURE_INFO:
            *static_cast<const void**>(info) = &f->pic;
            return 0;
        case TWDEC_FLAGS:
            f->flags = static_cast<int>(offset);
            return 0;
        case TWDEC_OUTPUT: {
            // The last picture into the caller's frame; one that cannot be shown leaves it.
            const twFrameDesc* d = static_cast<const twFrameDesc*>(info);
            if (d && d->planes[0] && f->value >= 0 && f->value != 0xEE)
                for (int y = 0; y < d->height; ++y)
                    std::memset(d->planes[0] + static_cast<ptrdiff_t>(y) * d->strides[0], f->value,
                                static_cast<size_t>(d->width));
            return 0;
        }
        case TWDEC_PARSER_INIT:
            f->unit.clear();
            return 0;
        default:
            return 0;
    }
}

void fake_done(bufstream*, int) {}
// The bufstream is a member of Fake, so this frees it too and the pointer given out on opening
// ends here.
void fake_release(bufstream* bs) { delete static_cast<Fake*>(bs->priv); }

} // namespace

extern "C" bufstream* open_MPEGdec_Video_stream_ex(get_rc, int, int)
{
    auto* f = new Fake;
    f->bs.copy = fake_copy;
    f->bs.notice = fake_notice;
    f->bs.done = fake_done;
    f->bs.release = fake_release;
    f->bs.priv = f;
    return &f->bs;
}
extern "C" bufstream* open_MPEGdec_Audio_stream_ex(get_rc, int, int) { return nullptr; }
extern "C" bufstream* open_MPEGdec_Subpic_stream(get_rc, int, int) { return nullptr; }
extern "C" const std::vector<uint32_t>* fake_twmpgdec_log() { return &g_log; }
