// Runs of a title: making, measuring, growing, text, splitting and drawing.
#include <algorithm>

#include "velmira/xorecords.h"
#include "xotchar.h"
#include "xotfont.h"

namespace {

// A pixel edge of the selection marking: truncated, kept within lo..hi (lo when it is no number),
// which leaves every box the marking covers as it is.
int edge(double v, int lo, int hi)
{
    // Written as a negated comparison so that a NaN ends here. The conversion to int below sees
    // only values between the bounds and cannot overflow.
    if (!(v > lo)) return lo;
    return v < hi ? int(v) : hi;
}

} // namespace

XoTCharblock::XoTCharblock(XoTFont* f, const QString& text, double sz) : size(sz)
{
    enlarge(16);
    setFont(f);
    if (text.size() > capacity) enlarge(unsigned(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
        chars[size_t(i)] = text[i].unicode();
        selected[size_t(i)] = 0;
    }
    count = uint32_t(text.size());
    // Measuring comes last because it reads the font, the characters and count, and fills
    // positions up to count.
    recalc();
}

XoTCharblock::~XoTCharblock()
{
    if (font) font->giveRef();
}

void XoTCharblock::setFont(XoTFont* f)
{
    if (f == font) return;
    if (f) f->takeRef();
    if (font) font->giveRef();
    font = f;
}

void XoTCharblock::recalc()
{
    // Without a font the earlier measurements stand; in a new run those are zeros.
    if (!font) return;
    font->sizeOfChars(size, 0, 0, 1.0, spacing, &width, &ascent, &descent, kerning, chars.data(), positions.data(),
                      int(count));
}

void XoTCharblock::enlarge(unsigned n)
{
    if (int64_t(n) <= capacity) return;
    // Rounds up to a multiple of 4, so 17 becomes 20. All three arrays grow together because
    // capacity speaks for each of them, and the arrays may move, so pointers into them do not
    // survive this call.
    n = (n + 3) & ~3u;
    chars.resize(n);
    positions.resize(n);
    selected.resize(n);
    capacity = int32_t(n);
}

QString XoTCharblock::getText(bool selectedOnly) const
{
    if (!selectedOnly) return QString::fromUtf16(reinterpret_cast<const char16_t*>(chars.data()), count);
    const int s = firstSelected();
    if (s < 0) return QString();
    const int e = lastSelected();
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(chars.data()) + s, e - s + 1);
}

bool XoTCharblock::hasSelection() const { return firstSelected() >= 0; }

int XoTCharblock::firstSelected() const
{
    for (uint32_t i = 0; i < count; ++i)
        if (selected[i]) return int(i);
    return -1;
}

int XoTCharblock::lastSelected() const
{
    for (uint32_t i = count; i > 0; --i)
        if (selected[i - 1]) return int(i - 1);
    return -1;
}

void XoTCharblock::insertChar(unsigned off, uint16_t ch)
{
    if (off > count) off = count;
    // One free slot past count is needed, since the shift writes there. Copying backwards keeps
    // the overlapping ranges intact: with count 3 and off 1, characters 1 and 2 move to 2 and 3.
    // Positions and width are not updated, so recalc has to follow, as it does after removeChar.
    if (int64_t(count) >= capacity) enlarge(count + 32);
    std::copy_backward(chars.begin() + off, chars.begin() + count, chars.begin() + count + 1);
    std::copy_backward(selected.begin() + off, selected.begin() + count, selected.begin() + count + 1);
    chars[off] = ch;
    selected[off] = 0;
    ++count;
}

void XoTCharblock::removeChar(unsigned i)
{
    if (i >= count) return;
    std::copy(chars.begin() + i + 1, chars.begin() + count, chars.begin() + i);
    std::copy(selected.begin() + i + 1, selected.begin() + count, selected.begin() + i);
    --count;
}

XoTCharblock* XoTCharblock::split(unsigned at, bool makeEmpty)
{
    if (count == 0) return this;
    auto* t = new XoTCharblock(font, QString(), size);
    t->direction = direction;
    t->ascent = ascent;
    t->descent = descent;
    const uint32_t old = count;
    if (at > old) at = old;
    const uint32_t n = old - at;
    t->enlarge(n);
    std::copy(chars.begin() + at, chars.begin() + old, t->chars.begin());
    std::copy(selected.begin() + at, selected.begin() + old, t->selected.begin());
    t->count = n;
    count = at;
    // Both halves are measured again because positions count from the run's own start. "abcdef"
    // split at 2 leaves "ab" here and "cdef" in t, whose first position starts from 0 again.
    recalc();
    t->recalc();
    t->next = next;
    if (next) next->prev = t;
    next = t;
    t->prev = this;
    if (!makeEmpty) return t;
    // The caller wants an empty run at the split point. At 0 this run has just become empty, at
    // the end t is empty, and in between a third run is linked between the two halves.
    if (at == 0) return this;
    if (at >= old) return t;
    auto* m = new XoTCharblock(font, QString(), size);
    m->direction = direction;
    m->prev = this;
    m->next = t;
    next = m;
    t->prev = m;
    return m;
}

void XoTCharblock::render(TwVideoOne* frame, const _color_t* colour, double px, double py, double shear,
                          double rotation, double aspect)
{
    if (!font) return;
    font->renderChars(frame, size, shear, rotation, aspect, spacing, px + x, py + y, colour, kerning, chars.data(),
                      int(count));
}

void XoTCharblock::render(t_XoPic* pic, const _color_t* colour, double px, double py, double shear, double rotation,
                          double aspect)
{
    if (!font || !pic) return;
    font->renderChars(pic, size, shear, rotation, aspect, spacing, px + x, py + y, colour, kerning, chars.data(),
                      int(count));
    if (!pic->pix32 || !hasSelection()) return;
    // Selected characters: the alpha bytes of their boxes, from the descent to the ascent, inverted.
    const int W = pic->width;
    // Rows grow upwards, so the negative descent gives the lower bound r0 and the ascent the upper
    // bound r1.
    const double yb = py + y;
    const int r0 = edge(yb + descent, 0, pic->height);
    const int r1 = edge(yb + ascent, 0, pic->height);
    int left = edge(px + x, -1, W);
    for (uint32_t i = 0; i < count; ++i) {
        if (left >= W) break;
        // Each box starts where the last one ended, so no pixel is inverted twice. A run starting
        // at 10 with positions 8.2 and 15.9 gives edges 18 and 26, hence columns 10..17 and
        // 18..25.
        const int right = edge(x + positions[i] + px + 0.5, -1, W);
        if (selected[i]) {
            const int c0 = std::max(left, 0), c1 = std::min(right, W);
            for (int r = r0; r < r1; ++r)
                for (int c = c0; c < c1; ++c) pic->pix32[size_t(r) * size_t(W) + size_t(c)].a ^= 0xFF;
        }
        if (right >= W) break;
        left = right;
    }
}
