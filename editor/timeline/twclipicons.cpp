// Icons and waveform inside a clip's body: the two-icon and plenty-of-icons layouts, the
// continuous strip and the waveform. They read the clip's caches under the model lock that the
// paint holds, and never wait for the icon thread: what is not rendered yet is drawn by the
// fallbacks.
#include <QCache>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstdint>

#include "effect.h"
#include "twclip.h"
#include "twclipdd.h"
#include "twtimelinetracks.h"
#include "twtllook.h"
#include "xopic.h"

namespace {

constexpr int kIconH = 75; // XoIconH

bool hasPixels(const t_XoPic* P) { return P && P->pix32 && P->width > 0 && P->height > 0; }

// The picture's rows are stored bottom first.
QImage imageOf(const t_XoPic* P)
{
    const QImage raw(reinterpret_cast<const uchar*>(P->pix32), P->width, P->height, P->width * 4, QImage::Format_RGB32);
    return raw.mirrored(false, true);
}

// The pictures scaled to the size they were last drawn at, so that a repaint only copies them.
// Keyed by the picture; taking an entry whose valid byte is clear (a picture stored since the
// last drawing, perhaps at a freed picture's address) drops it. GUI thread only; bounded.
struct Scaled {
    QImage image;
};
QCache<const t_XoPic*, Scaled>& scaledCache()
{
    static QCache<const t_XoPic*, Scaled> cache(24 << 20); // bytes
    return cache;
}

const QImage& scaledIcon(const t_XoPic* P, int w, int h)
{
    QCache<const t_XoPic*, Scaled>& cache = scaledCache();
    Scaled* s = cache.object(P);
    if (s && s->image.width() == w && s->image.height() == h) return s->image;
    auto* made = new Scaled{imageOf(P).scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)};
    const qsizetype cost = std::max<qsizetype>(1, made->image.sizeInBytes());
    if (cache.insert(P, made, cost)) return cache.object(P)->image;
    // Larger than the whole budget: kept for this drawing only.
    static QImage once;
    once = imageOf(P).scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return once;
}

// Entry i's picture, its valid byte set when it is taken; null when missing.
t_XoPic* entryPicture(TwClip* c, int i)
{
    TwClipDD* d = TwClipDDOf(c);
    if (!d || !d->icons || i < 0 || size_t(i) >= d->icons->entries.size()) return nullptr;
    XoClipIcons::Entry& e = d->icons->entries[size_t(i)];
    if (!e.picture) return nullptr;
    if (!e.valid) scaledCache().remove(e.picture);
    e.valid = 1;
    return e.picture;
}

// The effect's icon, drawn for a first or last entry that is not rendered yet. An effect without
// one (a placeholder, say) borrows the default picture, made once: drawing frees nothing.
t_XoPic* fallback(TwClip* c)
{
    if (!c->effect) return nullptr;
    if (c->effect->icon) return c->effect->icon;
    static t_XoPic* standIn = nullptr;
    if (!standIn && TwEffect::defaultIcon) standIn = TwEffect::defaultIcon();
    return standIn;
}

int iconWidth(const t_XoPic* P, int h)
{
    if (P && P->height > 0) return P->width * h / P->height;
    return h * 4 / 3;
}

// One icon: its picture scaled to w × h at (x, y1), or a brush fill inside the frame without
// one; then the frame in the painter's pen.
void drawIcon(QPainter* p, const t_XoPic* P, int x, int y1, int w, int h, const QBrush& brush, int W)
{
    if (w <= 0 || h <= 0) return;
    if (x + w >= 0 && x <= W) {
        if (hasPixels(P))
            p->drawImage(QPoint(x, y1), scaledIcon(P, w, h));
        else if (w > 2 && h > 2)
            p->fillRect(x + 1, y1 + 1, w - 2, h - 2, brush);
    }
    p->save();
    p->setBrush(Qt::NoBrush);
    p->drawRect(x, y1, w - 1, h - 1);
    p->restore();
}

void fill(QPainter* p, int x, int y, int w, int h, const QBrush& b)
{
    if (w > 0 && h > 0) p->fillRect(x, y, w, h, b);
}

int iconCount(TwClip* c)
{
    TwClipDD* d = TwClipDDOf(c);
    return d && d->icons ? int(d->icons->entries.size()) : 0;
}

} // namespace

void TwTimelineTracks::tdClip2IconsDraw(TwClip* clip, QPainter* p, int x1, int y1, int x2, int y2,
                                        const QBrush& brush)
{
    const int h = y2 - y1, W = width();
    t_XoPic* P0 = entryPicture(clip, 0);
    if (!hasPixels(P0)) P0 = fallback(clip);
    const int w0 = iconWidth(P0, h);
    if (x2 - x1 > w0) {
        drawIcon(p, P0, x1, y1, w0, h, brush, W);
        x1 += w0;
    }
    t_XoPic* P1 = entryPicture(clip, 1);
    if (!hasPixels(P1)) P1 = fallback(clip);
    const int w1 = iconWidth(P1, h);
    if (x2 - x1 > w1) {
        drawIcon(p, P1, x2 - w1 + 1, y1, w1, h, brush, W);
        x2 -= w1;
    }
    const int left = std::max(x1, 0), right = std::min(x2, W);
    if (right - left > 1) fill(p, left, y1, right - left + 1, h, brush);
}

void TwTimelineTracks::tdClipIconsDraw(TwClip* clip, QPainter* p, int x1, int y1, int x2, int y2,
                                       const QBrush& brush)
{
    const int h = y2 - y1, W = width();
    const int x1o = x1, x2o = x2;
    const int count = iconCount(clip);
    t_XoPic* first = entryPicture(clip, 0);
    if (!hasPixels(first)) first = fallback(clip);
    const int wf = iconWidth(first, h);
    if (x2 - x1 > wf) {
        drawIcon(p, first, x1, y1, wf, h, brush, W);
        x1 += wf;
    }
    t_XoPic* last = entryPicture(clip, count - 1);
    if (!hasPixels(last)) last = fallback(clip);
    const int wl = iconWidth(last, h);
    if (x2 - x1 > wl) {
        drawIcon(p, last, x2 - wl + 1, y1, wl, h, brush, W);
        x2 = x2 - wl + 1;
    }
    if (x2 - x1 > 4) {
        for (int i = 1; i <= count - 2; ++i) {
            t_XoPic* P = entryPicture(clip, i);
            const int wi = iconWidth(P, h);
            const int xi = x1o + int(int64_t(i) * (x2o - x1o - wi) / (count - 1));
            if (xi < x1 || xi + wi > x2) continue;
            if (x1 < xi) fill(p, x1, y1, xi - x1, h, brush);
            drawIcon(p, P, xi, y1, wi, h, brush, W);
            x1 = xi + wi;
        }
    }
    if (x2 - x1 > 1) fill(p, x1, y1, x2 - x1, h, brush);
}

void TwTimelineTracks::tdClipSupericonDraw(TwClip* clip, QPainter* p, int x1, int y1, int x2, int y2,
                                           const QBrush& brush)
{
    const int h = y2 - y1, W = width();
    if (x2 - x1 <= 0 || h <= 0) return;
    t_XoPic* P0 = entryPicture(clip, 0);
    if (!hasPixels(P0)) P0 = fallback(clip);
    const int wI = std::max(1, iconWidth(P0, h));
    const int xa = std::max(x1, 0);
    const int n = std::min(x2, W) - xa;
    if (n <= 0) return;
    QImage img(n, kIconH, QImage::Format_RGB32);
    const QRgb fillColour = brush.color().rgb();
    const int count = iconCount(clip);
    const double len = clip->end - clip->start;
    QRgb* bits = reinterpret_cast<QRgb*>(img.bits());
    const size_t line = size_t(img.bytesPerLine()) / sizeof(QRgb);
    for (int c = 0; c < n; ++c) {
        const int x = xa + c;
        const double t = TimeByX(x);
        int i = len > 0 ? int((t - clip->start) / len * count) : 0;
        i = std::min(i, count - 1);
        t_XoPic* P = i >= 0 ? entryPicture(clip, i) : nullptr;
        if (!hasPixels(P)) {
            for (int r = 0; r < kIconH; ++r) bits[size_t(r) * line + size_t(c)] = fillColour;
            continue;
        }
        int s = int(int64_t((x - x1) % wI) * P->width / wI);
        s = std::clamp(s, 0, P->width - 1);
        for (int r = 0; r < kIconH; ++r) {
            const int row = std::min(r, P->height - 1);
            const _color_t& px = P->pix32[size_t(row) * P->width + s];
            bits[size_t(kIconH - 1 - r) * line + size_t(c)] = qRgb(px.r, px.g, px.b);
        }
    }
    p->drawImage(QPoint(xa, y1), img.scaled(n, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

void TwTimelineTracks::DrawSaw(QPainter* p, int x1, int y1, int x2, int y2, TwClip* clip, int inset)
{
    TwClipDD* d = TwClipDDOf(clip);
    const TwWaveform* wf = d ? d->waveform : nullptr;
    const int h = y2 - y1, W = width();
    if (!wf || h <= 0) return;
    const int cx1 = XByTime(clip->start), cx2 = XByTime(clip->end);
    const int xa = std::max(0, x1 + inset), xb = std::min(x2 - inset, W);
    if (xb - xa <= 0) return;
    const QColor base = TwTlColor(TwClipEx(clip).isSelected() ? TW_COL_CLIP_SEL : TW_COL_CLIP);
    const QRgb wave = qRgb(255 - base.red(), 255 - base.green(), 255 - base.blue());
    QImage img(xb - xa, h, QImage::Format_RGB32);
    img.fill(base);
    const int64_t N = wf->samples;
    const int C = wf->channels;
    const int64_t span = std::max(1, cx2 - cx1);
    if (C > 0 && N > 0 && int64_t(wf->buffer.size()) >= N * C) {
        const int hb = h / C, half = hb / 2;
        const uint64_t F = uint64_t(N) / uint64_t(span);
        const int64_t stride = F > 9999 ? 100 : (F >= 1000 ? 10 : 1);
        const uint8_t* s = wf->buffer.data();
        QRgb* bits = reinterpret_cast<QRgb*>(img.bits());
        const size_t line = size_t(img.bytesPerLine()) / sizeof(QRgb);
        for (int k = 0; k < C; ++k) {
            const int centre = k * hb + half;
            for (int x = xa; x < xb; ++x) {
                int64_t f0 = int64_t(x - cx1) * N / span;
                int64_t f1 = int64_t(x + 1 - cx1) * N / span;
                if (f1 == f0) f1 = f0 + 1;
                f1 = std::min(f1, N);
                f0 = std::max<int64_t>(f0, 0);
                int peak = 0;
                for (int64_t f = f0; f < f1; f += stride) {
                    const int v = std::abs((int(s[f * C + k]) - 127) * half / 128);
                    peak = std::max(peak, v);
                }
                if (peak >= half) peak = half - 1;
                const int r0 = std::max(0, centre - peak), r1 = std::min(h - 1, centre + peak);
                for (int r = r0; r <= r1; ++r) bits[size_t(r) * line + size_t(x - xa)] = wave;
            }
        }
    }
    p->drawImage(QPoint(xa, y1), img);
}
