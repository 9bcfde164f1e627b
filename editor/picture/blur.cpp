// Tent blurs: one vertical then one horizontal pass per output line, windows cut at
// the borders and divided by the weights that fell inside.
#include "blur.h"

#include <algorithm>
#include <new>
#include <vector>

// Fills w[0..r] with a ramp falling from 256 and returns r, the last index. Radius 2.5 gives r = 3
// and the weights 256, 153, 51, 0; index 3 lies past the radius and gets 0.
int BlurWeights(double radius, int* w)
{
    if (!(radius > 0)) radius = 0; // a negative radius is outside the contract: treat as none
    const int whole = int(radius);
    int r = whole + (radius > whole ? 1 : 0);
    // Beyond 100 the ramp is cut off, not squeezed: radius 200 still falls at its own slope and
    // ends at w[100] = 128.
    r = std::min(r, 100);
    if (r == 0) {
        w[0] = 256;
        return 0;
    }
    for (int i = 0; i <= r; ++i) w[i] = i > radius ? 0 : int(256.0 - 256.0 * i / radius);
    return r;
}

namespace {

// Without a host or a break function the blur runs to its end.
bool stopRequested(t_XoHostInfo* host)
{
    return host && host->functions && host->functions->myRenderBreak && host->functions->myRenderBreak(host) != 0;
}

void setError(t_XoHostInfo* host, const char* text)
{
    if (host && host->functions && host->functions->TwErrorSet) host->functions->TwErrorSet(host, text);
}

// Blurs the channels [first, first + count) of src into channels [out, out + count) of dst.
bool blur(t_XoHostInfo* host, const t_XoPic* src, t_XoPic* dst, int first, int count, int out, double radius,
          std::vector<int>& buffer)
{
    int w[101];
    const int r = BlurWeights(radius, w);
    const int W = src->width, H = src->height;
    const auto* s = reinterpret_cast<const uint8_t*>(src->pix32);
    auto* d = reinterpret_cast<uint8_t*>(dst->pix32);
    // Each line is blurred vertically into buffer, then horizontally from buffer into dst, so
    // buffer needs only width times count entries. Later lines still read src after earlier ones
    // were written, so src and dst may be the same picture only when the channels read and written
    // differ.
    for (int y = 0; y < H; ++y) {
        const int y0 = std::max(0, y - r), y1 = std::min(H - 1, y + r);
        for (int x = 0; x < W; ++x) {
            for (int c = 0; c < count; ++c) {
                int sum = 0, ws = 0;
                for (int yy = y0; yy <= y1; ++yy) {
                    const int wt = w[std::abs(yy - y)];
                    sum += s[(size_t(yy) * W + x) * 4 + first + c] * wt;
                    ws += wt;
                }
                // ws is at least 256, as the pixel's own weight is always inside the window. The
                // sum stays below 255 * 256 * 201, about 13 million, and fits an int.
                buffer[size_t(x) * count + c] = sum / ws;
            }
        }
        for (int x = 0; x < W; ++x) {
            const int x0 = std::max(0, x - r), x1 = std::min(W - 1, x + r);
            for (int c = 0; c < count; ++c) {
                int sum = 0, ws = 0;
                for (int xx = x0; xx <= x1; ++xx) {
                    const int wt = w[std::abs(xx - x)];
                    sum += buffer[size_t(xx) * count + c] * wt;
                    ws += wt;
                }
                d[(size_t(y) * W + x) * 4 + out + c] = uint8_t(sum / ws);
            }
        }
        // Asked once per line; on a stop the lines done so far remain in dst.
        if (stopRequested(host)) return false;
    }
    return true;
}

bool lineBuffer(std::vector<int>& b, size_t n)
{
    try {
        // Keeps at least one entry for a picture of zero width. A failed allocation becomes false,
        // so the callers can report it through the host.
        b.assign(n ? n : 1, 0);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// Null stands for a missing picture, for lack of memory or for a stop by the host; only lack of
// memory sets an error text.
t_XoPic* blurCopy(t_XoHostInfo* host, t_XoPic* picture, double radius, bool all, const char* noMemory)
{
    if (!picture || !picture->pix32) return nullptr;
    std::vector<int> buffer;
    t_XoPic* p = XoPicCreate(picture->width, picture->height, 32);
    if (!p || !lineBuffer(buffer, size_t(std::max<int>(picture->width, 0)) * (all ? 4 : 1))) {
        XoPicDelete(p);
        setError(host, noMemory);
        return nullptr;
    }
    p->x = picture->x;
    p->y = picture->y;
    // With alpha alone, whole pixels are copied first and the blur then overwrites byte 3. When
    // all is set the blur writes each byte itself, so the copy is left out.
    if (!all) std::copy_n(picture->pix32, size_t(picture->width) * size_t(picture->height), p->pix32);
    if (!blur(host, picture, p, all ? 0 : 3, all ? 4 : 1, all ? 0 : 3, radius, buffer)) {
        XoPicDelete(p);
        return nullptr;
    }
    return p;
}

} // namespace

// Reads channel 3 and writes channel 2. It returns 0 after a stop too, and the red bytes of the
// lines already done have then changed.
int BlurAlphaInRed(t_XoHostInfo* host, t_XoPic* picture, double radius)
{
    if (!picture || !picture->pix32) return 0;
    std::vector<int> buffer;
    if (!lineBuffer(buffer, size_t(std::max<int>(picture->width, 0)))) {
        setError(host, "No memory (blur alpha in R)");
        return 0;
    }
    // Alpha is only read, red only written: working in place is exact.
    return blur(host, picture, picture, 3, 1, 2, radius, buffer) ? 1 : 0;
}

t_XoPic* BlurAlpha(t_XoHostInfo* host, t_XoPic* picture, double radius)
{
    return blurCopy(host, picture, radius, false, "No memory (blur alpha)");
}

t_XoPic* BlurImage(t_XoHostInfo* host, t_XoPic* picture, double radius)
{
    return blurCopy(host, picture, radius, true, "No memory (blur)");
}
