// Parses arbitrary text as title markup, writes it back and parses that again (the two titles
// must hold the same lines, alignments, advances and characters in the same fonts and sizes),
// measures and draws it: at fixed places, and (for inputs of 64 bytes or more) into a picture
// and a frame with positions, height, rotation, shear, aspect, spacing and line factor taken as
// raw doubles from the input's last 64 bytes, so any number (none, infinite, huge) reaches the
// drawing.
//
// The two written forms themselves may differ: restructure joins neighbouring runs of one font
// and size in a single pass, so three such runs are two after it and one after the next parse
// in the markup parser. The comparison therefore joins such runs, and leaves empty runs
// out, before it compares.
#include <QDir>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "rtext.h"
#include "twvideoone.h"
#include "velmira/xorecords.h"
#include "xopic.h"
#include "xotchar.h"
#include "xotfont.h"

namespace {

// Line by line: align, advance and, for each stretch of characters in one font name and
// written size, the name, the size and the characters.
QStringList joinedRuns(const XoTCharline* first)
{
    QStringList out;
    for (const XoTCharline* l = first; l; l = l->next) {
        out += QStringLiteral("line %1 %2").arg(l->align).arg(l->advance, 0, 'f', 2);
        QString font, size, text;
        for (const XoTCharblock* r = l->blocks; r; r = r->next) {
            if (r->count == 0) continue;
            const QString f = r->font ? r->font->name : QString();
            const QString z = QString::number(r->size, 'f', 2);
            if (!text.isEmpty() && (f != font || z != size)) {
                out += font;
                out += size;
                out += text;
                text.clear();
            }
            font = f;
            size = z;
            text += r->getText(false);
        }
        if (!text.isEmpty()) {
            out += font;
            out += size;
            out += text;
        }
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const int fonts = XoTFont::addFontsFrom(QDir(QStringLiteral("/usr/share/fonts/truetype/dejavu")));
    (void)fonts;
    const QString markup = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    if (XoTCharline* first = XoTCharline::create(markup)) {
        const QString once = first->flatten();
        XoTCharline* again = XoTCharline::create(once);
        if (!again || joinedRuns(again) != joinedRuns(first)) std::abort();
        XoTCharline::freeList(again);
        XoTCharline::freeList(first);
    }
    std::vector<uint16_t> text(markup.utf16(), markup.utf16() + markup.size());
    text.push_back(0);
    double w = 0, h = 0;
    RTextSize(&w, &h, text.data(), 160, 120, 0, 1.0, 0, 0, 1, 1);
    static t_XoPic* pic = XoPicCreate(160, 120, 32);
    const _color_t white{255, 255, 255, 255};
    RTextRender(text.data(), pic, &white, 0.1, 0.5, 0.3, 0, 0, 1);
    if (size >= 64) {
        double v[8];
        std::memcpy(v, data + size - 64, sizeof v);
        RTextRender(text.data(), pic, &white, v[0], v[1], v[2], v[3], v[4], v[5]);
        static TwVideoOne* frame = TwVideoOneCreate(TW_LAYOUT_BGRA, 160, 120);
        RTextRender(text.data(), frame, &white, v[0], v[1], v[2] * 10, v[3], v[4], v[5], 0, v[6], v[7]);
    }
    return 0;
}
