// The look-ahead scene-change detector.
#include "scenedetect.h"
#include "videnc_run.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace videnc {

// Scores each new frame against the one before by its block means, to find cuts and single odd
// frames. vcsdNew builds a ring of four entries with the caller's allocator, vcsdPut fills one per
// call, and vcsdFree returns it all, even a half-built ring. The write and deliver indexes run
// round the ring two entries apart between calls once it has filled, so a frame's finding can
// still be altered until the second frame after it arrives.
vcsd* vcsdNew(int w, int h, mpegMallocFn alloc, mpegFreeFn release)
{
    void* mem = alloc(sizeof(vcsd));
    if (!mem) return nullptr;
    vcsd* d = new (mem) vcsd;
    d->alloc = alloc;
    d->release = release;
    d->C = (w + 15) / 16;
    d->R = (h + 15) / 16;
    d->pitch = d->C;
    for (vcsdEntry& e : d->e) {
        e.means = static_cast<uint8_t*>(alloc(size_t(std::max(1, d->C * d->R))));
        if (!e.means) {
            vcsdFree(d);
            return nullptr;
        }
        std::memset(e.means, 0, size_t(std::max(1, d->C * d->R)));
    }
    return d;
}

void vcsdFree(vcsd* d)
{
    if (!d) return;
    // Read before the destructor runs, because the pointer is stored in the object it has to free.
    const mpegFreeFn release = d->release;
    for (vcsdEntry& e : d->e)
        if (e.means) release(e.means);
    d->~vcsd();
    release(d);
}

int vcsdCompare(const uint8_t* a, const uint8_t* b, int pitch, int C, int R, int t)
{
    if (C < 5 || R < 5 || t <= 0) return 0;
    const int64_t N = int64_t(C) * R;
    int64_t sa = 0, sb = 0;
    for (int i = 0; i < R; ++i)
        for (int j = 0; j < C; ++j) {
            sa += a[i * pitch + j];
            sb += b[i * pitch + j];
        }
    // Each side later gets a quarter of the other's mean, which takes out a quarter of an overall
    // brightness change: flat pictures of 100 and 60 compare as 115 and 85.
    const int qa = int((sa + 2 * N) / (4 * N)), qb = int((sb + 2 * N) / (4 * N));
    int64_t total = 0;
    for (int i = 2; i < R - 2; ++i)
        for (int j = 2; j < C - 2; ++j) {
            const int h0 = i >= 4 ? i - 4 : 0, h1 = std::min(i + 5, R);
            const int k0 = j >= 4 ? j - 4 : 0, k1 = std::min(j + 5, C);
            int d1 = 1 << 30, d2 = 1 << 30;
            for (int h = h0; h < h1; ++h)
                for (int k = k0; k < k1; ++k) {
                    d1 = std::min(d1, std::abs((a[i * pitch + j] + qb) - (b[h * pitch + k] + qa)));
                    d2 = std::min(d2, std::abs((b[i * pitch + j] + qa) - (a[h * pitch + k] + qb)));
                }
            // A block counts as the worse of its two best matches within four blocks, capped at 2
            // * t so that a few extreme blocks cannot carry the score. An average of t / 2 gives
            // 128.
            total += std::min(std::max(d1, d2), 2 * t);
        }
    const int64_t A = int64_t(t) * (R - 4) * (C - 4);
    return int(std::min<int64_t>(255, (total * 256 + A / 2) / A));
}

void vcsdPut(vcsd* d, const videoFrameNotice* notice, videoFrameSlot* slot, int width, int height, bool hasPicture)
{
    d->current = d->write;
    d->write = (d->write + 1) & 3;
    vcsdEntry& e = d->e[d->current];
    const vcsdEntry& before = d->e[(d->current + 3) & 3];
    e.copy = videoFrameNotice{};
    e.hasNotice = notice != nullptr;
    if (notice) {
        e.copy.callback = notice->callback;
        e.copy.word8 = notice->word8;
        e.copy.word12 = notice->word12;
        e.copy.flags = notice->flags;
        e.copy.decision = notice->decision;
        e.copy.word36 = notice->word36;
        e.copy.echo = notice->echo;
        e.copy.word44 = notice->word44;
    }
    e.slot = slot;
    const int C = d->C, R = d->R;
    const int w = std::min(width, 16 * C), h = std::min(height, 16 * R);
    if (slot && hasPicture) {
        const uint8_t* Y = slot->planes[0];
        const int p = slot->pitch[0];
        for (int i = 0; i < h / 16; ++i)
            for (int j = 0; j < w / 16; ++j) {
                int s = 0;
                for (int y = 0; y < 16; ++y)
                    for (int x = 0; x < 16; ++x) s += Y[(16 * i + y) * p + 16 * j + x];
                e.means[i * d->pitch + j] = uint8_t((s + 128) >> 8);
            }
    } else {
        // Carrying the means forward lets the next real picture be compared with the last real
        // one.
        std::memcpy(e.means, before.means, size_t(C) * R);
    }
    // Gives 1 on the first call, 2 on the second and 3 from then on; only at 3 is an entry
    // delivered.
    d->pending = (d->write - d->deliver) & 3;
    if (d->pending < 2) return;
    const int v = slot ? vcsdCompare(e.means, before.means, d->pitch, C, R, 5) : 0;
    // Distance from the threshold on a scale of 1 to 255: v = 128 gives 1, while 0 and 255 both
    // give 255.
    e.copy.word44 = uint32_t((std::abs(v - 128) * 255 + 255) / (v > 128 ? 128 : 129));
    uint32_t decision = 0;
    if (v > 128) {
        decision = 1;
        if (d->pending == 3) {
            const vcsdEntry& twoBefore = d->e[(d->current + 2) & 3];
            // A match with the frame two back makes the frame between them the odd one. It is
            // still undelivered, so its bit 0 is swapped for bit 1, and the return to the old
            // scene is not reported as a cut.
            if (vcsdCompare(e.means, twoBefore.means, d->pitch, C, R, 5) <= 128) {
                vcsdEntry& odd = d->e[(d->current + 3) & 3];
                odd.copy.echo = (odd.copy.echo & ~1u) | 2;
                decision &= ~1u;
            }
        }
    }
    e.copy.echo = decision;
    if (d->pending == 3) {
        vcsdEntry& out = d->e[d->deliver];
        // The unsigned compare raises 0 and 1 to 2 and leaves a negative decision alone.
        if ((out.copy.echo & 1) && uint32_t(out.copy.decision) < 2) out.copy.decision = 2;
        if (out.hasNotice && out.copy.callback) out.copy.callback(&out.copy);
        if (out.slot) {
            out.slot->noticeDecision = out.copy.decision;
            out.slot->noticeEcho = int32_t(out.copy.echo);
        }
        d->deliver = (d->deliver + 1) & 3;
    }
}

} // namespace videnc
