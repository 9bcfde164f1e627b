/*
 * Resolves a colour or font slot at each call. With VM_TL_PREFS defined, a preference entry that
 * is in range and not null wins; otherwise a built-in value is returned. Results come back by
 * value, so a caller holds no pointer into the preference tables and picks up a changed preference
 * on its next call.
 */
#include "twtllook.h"

#ifdef VM_TL_PREFS
#include "xoprefs.h"
#endif

namespace {

QColor builtin(int slot)
{
    switch (slot) {
        case TW_COL_HEADER: return QColor(200, 200, 200);
        case TW_COL_HEADER_SEL: return QColor(160, 160, 180);
        case TW_COL_HEADER_BORDER: return QColor(220, 220, 220);
        case TW_COL_HEADER_SHADOW: return QColor(20, 20, 20);
        case TW_COL_TRACK: return QColor(130, 130, 140);
        case TW_COL_TRACK_BORDER: return QColor(200, 200, 200);
        case TW_COL_CLIP_BORDER: return QColor(200, 200, 200);
        case TW_COL_CLIP_SHADOW: return QColor(20, 20, 20);
        case TW_COL_CLIP: return QColor(180, 180, 200);
        case TW_COL_CLIP_SEL: return QColor(80, 80, 90);
        case TW_COL_CURSOR: return QColor(0, 200, 0);
        case TW_COL_BACKGROUND: return QColor(128, 128, 128);
        // Slots without a case of their own, such as the header and clip text colours, come out
        // black.
        default: return QColor(0, 0, 0);
    }
}

// Asked for by name; the sans-serif hint decides when the family is missing.
QFont named(const QString& family, int points)
{
    QFont f(family, points);
    f.setStyleHint(QFont::SansSerif);
    return f;
}

} // namespace

QColor TwTlColor(int slot)
{
#ifdef VM_TL_PREFS
    if (slot >= 0 && slot < XO_PREF_COLORS && PrefColors[slot]) return *PrefColors[slot];
#endif
    return builtin(slot);
}

QFont TwTlFont(int slot)
{
#ifdef VM_TL_PREFS
    if (slot >= 0 && slot < XO_PREF_FONTS && PrefFonts[slot]) {
        // A copy, so that setting the style hint leaves the shared preference font as it is.
        QFont f = *PrefFonts[slot];
        f.setStyleHint(QFont::SansSerif);
        return f;
    }
#else
    (void)slot;
#endif
    return named(QStringLiteral("Helvetica"), 10);
}

QFont TwTlFilterFont() { return named(QStringLiteral("Arial"), 8); }
