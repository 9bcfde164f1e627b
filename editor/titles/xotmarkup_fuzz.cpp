// Parses arbitrary text as title markup, writes it back and parses that again (the two written
// forms must agree), measures and draws it.
#include <QDir>
#include <QString>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "rtext.h"
#include "velmira/xorecords.h"
#include "xopic.h"
#include "xotchar.h"
#include "xotfont.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const int fonts = XoTFont::addFontsFrom(QDir(QStringLiteral("/usr/share/fonts/truetype/dejavu")));
    (void)fonts;
    const QString markup = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    if (XoTCharline* first = XoTCharline::create(markup)) {
        const QString once = first->flatten();
        XoTCharline* again = XoTCharline::create(once);
        if (!again || again->flatten() != once) std::abort();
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
    return 0;
}
