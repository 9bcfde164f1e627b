/*
 * Turns a semicolon-separated text of colour and font entries into edited preference items and
 * applies them as one batch. The parser builds the items and counts them without applying
 * anything; its caller takes the text from the environment, reports the count to stderr and to the
 * log if there is one, and applies last.
 */
#include "vmscriptedprefs.h"

#include <QRegularExpression>
#include <QStringList>
#include <cstdio>

#include "xolog.h"
#include "xopreflook.h"
#include "xoprefs.h"

int VmScriptedPrefsItems(const QString& entries, XoPrefs* prefs)
{
    // The anchors match an entry whole, and \d+ admits no sign, so the slot and colour checks need
    // no lower bound.
    static const QRegularExpression color(QStringLiteral(R"(^color(\d+)=(\d+),(\d+),(\d+)$)"));
    static const QRegularExpression font(QStringLiteral(R"(^font(\d+)=([^,]+),(\d+)$)"));
    int made = 0;
    for (const QString& raw : entries.split(u';', Qt::SkipEmptyParts)) {
        const QString e = raw.trimmed();
        if (const auto m = color.match(e); m.hasMatch()) {
            const int slot = m.captured(1).toInt(), r = m.captured(2).toInt(), g = m.captured(3).toInt(),
                      b = m.captured(4).toInt();
            // The range test must precede the table lookup it guards. "color10=256,0,0" fits the
            // pattern but is dropped here.
            if (slot >= XO_PREF_COLORS || !PrefColors[slot] || r > 255 || g > 255 || b > 255) continue;
            auto it = XoPrefsItem::colorItem(QStringLiteral("Color %1").arg(slot), PrefColors[slot]);
            it->editedColor = QColor(r, g, b);
            it->modified = 1;
            prefs->items.push_back(std::move(it));
            ++made;
        } else if (const auto f = font.match(e); f.hasMatch()) {
            const int slot = f.captured(1).toInt(), points = f.captured(3).toInt();
            if (slot >= XO_PREF_FONTS || !PrefFonts[slot] || points < 1 || points > 200) continue;
            auto it = XoPrefsItem::fontItem(QStringLiteral("Font %1").arg(slot), PrefFonts[slot]);
            it->editedFont = XoNamedFont(f.captured(2).trimmed(), points);
            it->modified = 1;
            prefs->items.push_back(std::move(it));
            ++made;
        }
    }
    return made;
}

bool VmApplyScriptedPrefs(QWidget* parent)
{
    if (!qEnvironmentVariableIsSet("VMEDIT_PREFS")) return false;
    XoPrefs prefs;
    prefs.parent = parent;
    const int n = VmScriptedPrefsItems(qEnvironmentVariable("VMEDIT_PREFS"), &prefs);
    std::fprintf(stderr, "Preferences: %d scripted changes applied\n", n);
    if (Log) Log->update(QStringLiteral("* Preferences: %1 scripted changes applied").arg(n));
    prefs.apply();
    return true;
}
