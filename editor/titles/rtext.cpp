// Title rendering entry points: parse, scale to the asked height, lay out, draw, free.
#include "rtext.h"

#include <QString>
#include <algorithm>

#include "velmira/xorecords.h"
#include "xostring.h"
#include "xotchar.h"
#include "xotfont.h"

namespace {

// The title's lines, or null for an empty text, an empty font list or markup without lines.
XoTCharline* parse(const uint16_t* text)
{
    if (!text || !text[0] || !XoTFont::root) return nullptr;
    const int n = Xowcslen(text);
    return XoTCharline::create(QString::fromUtf16(reinterpret_cast<const char16_t*>(text), n));
}

double tallest(const XoTCharline* lines)
{
    double t = 0;
    // The descent is negative below the baseline, so subtracting it gives the full line height.
    for (const XoTCharline* l = lines; l; l = l->next) t = std::max(t, l->ascent - l->descent);
    return t;
}

double widest(const XoTCharline* lines)
{
    double w = 0;
    for (const XoTCharline* l = lines; l; l = l->next) w = std::max(w, l->width);
    return w;
}

void setSpacing(XoTCharline* lines, double spacing)
{
    for (XoTCharline* l = lines; l; l = l->next) {
        for (XoTCharblock* r = l->blocks; r; r = r->next) {
            r->spacing = spacing;
            r->recalc();
        }
        l->lineMetrics();
    }
}

// One factor for the whole title keeps the proportions between its lines. The run positions and
// the line advance are multiplied here explicitly, while the runs' spacing keeps its value.
void scale(XoTCharline* lines, double f)
{
    for (XoTCharline* l = lines; l; l = l->next) {
        for (XoTCharblock* r = l->blocks; r; r = r->next) {
            r->size *= f;
            r->recalc();
            r->x *= f;
            r->y *= f;
        }
        l->lineMetrics();
        l->advance *= f;
    }
}

double alignOffset(const XoTCharline* l, double maxWidth)
{
    // With a widest line of 300 and this one 100 wide, align 1 shifts by 200, align 2 by 100 and
    // other values by 0.
    if (l->align == 1) return maxWidth - l->width;
    if (l->align == 2) return (maxWidth - l->width) / 2;
    return 0;
}

// The block's height: every line's height and, between baselines, the line factor's extra.
double blockHeight(const XoTCharline* lines, double lineFactor)
{
    double h = 0;
    for (const XoTCharline* l = lines; l; l = l->next) {
        h += l->ascent - l->descent;
        // Adds (lineFactor - 1) times the advance: an advance of 24 gives 24 more at factor 2,
        // nothing at 1, and a negative amount below 1, which can bring the total to 0 or less.
        if (l != lines) h += lineFactor * l->advance - l->advance;
    }
    return h;
}

} // namespace

int RTextRender(const uint16_t* text, t_XoPic* picture, const _color_t* colour, double xFraction, double yFraction,
                double heightFraction, double rotation, double shear, double aspect)
{
    if (!picture || !colour) return 0;
    XoTCharline* lines = parse(text);
    if (!lines) return 0;
    const double tall = tallest(lines);
    // The negated comparison also rejects a NaN height, and it keeps the division by tall below
    // from seeing 0. The lines exist by now, so this exit has to free them.
    if (!(tall > 1e-6)) {
        XoTCharline::freeList(lines);
        return 0;
    }
    scale(lines, picture->height * heightFraction / tall);
    const double maxWidth = widest(lines);
    double y = picture->height * yFraction;
    const double x0 = picture->width * xFraction;
    for (XoTCharline* l = lines; l; l = l->next) {
        if (l != lines) y -= l->advance;
        l->y = y;
        l->x = x0 + alignOffset(l, maxWidth);
        for (XoTCharblock* r = l->blocks; r; r = r->next) r->render(picture, colour, l->x, l->y, shear, rotation, aspect);
    }
    XoTCharline::freeList(lines);
    return 1;
}

int RTextRender(const uint16_t* text, TwVideoOne* frame, const _color_t* colour, double xFraction, double yFraction,
                double heightTenths, double rotation, double shear, double aspect, double, double spacing,
                double lineFactor)
{
    if (!frame || !colour) return 0;
    XoTCharline* lines = parse(text);
    if (!lines) return 0;
    setSpacing(lines, spacing);
    const double tall = tallest(lines);
    if (!(tall > 1e-6)) {
        XoTCharline::freeList(lines);
        return 0;
    }
    const double H = frame->height, W = frame->width;
    scale(lines, H * heightTenths / 10 / tall);
    const double total = blockHeight(lines, lineFactor);
    // A line factor small enough to leave no height skips the drawing, yet the call still returns
    // 1.
    if (total > 0) {
        const double maxWidth = widest(lines);
        // The first baseline lies half the block above the centre, less the first line's ascent.
        // With H 576, fraction 0.5, a total of 57.6 and an ascent of 42, that is 288 + 28.8 - 42 =
        // 274.8.
        double y = total / 2 + H * yFraction - lines->ascent;
        // The aspect divides the drawn width, so a block 200 wide at aspect 2 starts 50 to the
        // left of the centre.
        const double x0 = W * xFraction - maxWidth / (2 * aspect);
        for (XoTCharline* l = lines; l; l = l->next) {
            if (l != lines) y -= lineFactor * l->advance;
            l->y = y;
            l->x = x0 + alignOffset(l, maxWidth);
            for (XoTCharblock* r = l->blocks; r; r = r->next)
                r->render(frame, colour, l->x, l->y, shear, rotation, aspect);
        }
    }
    XoTCharline::freeList(lines);
    return 1;
}

void RTextSize(double* width, double* height, const uint16_t* text, uint32_t, uint32_t frameHeight, double,
               double heightTenths, double, double, double spacing, double lineFactor)
{
    // The caller gets these zeros when there are no lines or the tallest is too small; the outputs
    // are written in those cases too.
    double w = 0, h = 0;
    if (XoTCharline* lines = parse(text)) {
        setSpacing(lines, spacing);
        const double tall = tallest(lines);
        if (tall > 1e-6) {
            scale(lines, frameHeight * heightTenths / 10 / tall);
            w = widest(lines);
            h = blockHeight(lines, lineFactor);
        }
        XoTCharline::freeList(lines);
    }
    if (width) *width = w;
    if (height) *height = h;
}
