/*
 * Holds rules for file names, the recent-files table and the application palette as free
 * functions. The loader works on the shared RecentFiles table; the name rules touch no shared
 * state.
 */
#include "vmshellrules.h"

#include <QApplication>
#include <QPalette>
#include <cstdio>
#include <cstring>

#include "xoconfig.h"
#include "xoshellsvc.h"

QString vmProjectFileName(const QString& typed)
{
    if (typed.isEmpty()) return typed;
    qsizetype at = -1;
    for (qsizetype i = typed.size() - 1; i >= 0; --i) {
        const QChar c = typed[i];
        if (c == u'.' || c == u'/' || c == u':') {
            at = i;
            break;
        }
    }
    // "clip.v2" stays as typed; in "dir.d/clip" the slash is met first from the end, so the result
    // is "dir.d/clip.vmpf".
    if (at < 0 || typed[at] != u'.') return typed + QStringLiteral(".vmpf");
    return typed;
}

QString vmBackupName(const QString& name) { return name + QStringLiteral(".bak"); }

int vmLoadRecentFiles(void* cfg)
{
    // Cleared before cfg is looked at: a null cfg leaves an empty table and gives 0.
    std::memset(RecentFiles, 0, sizeof RecentFiles);
    int n = 0;
    for (int i = 0; i < XO_RECENT_COUNT && cfg; ++i) {
        char key[16];
        std::snprintf(key, sizeof key, "File%d", i);
        // A text of 384 characters or more does not fit with its terminating zero: refused.
        char buffer[XO_RECENT_SIZE] = {};
        if (!InifGet(cfg, "RecentFiles", key, INIF_TEXT, buffer, XO_RECENT_SIZE)) continue;
        buffer[XO_RECENT_SIZE - 1] = 0;
        if (!buffer[0]) continue;
        // n advances on accepted texts alone: with File0 and File2 set, they land in rows 0 and 1.
        std::memcpy(RecentFiles[n++], buffer, XO_RECENT_SIZE);
    }
    return n;
}

void vmInstallPalette()
{
    QPalette p(QColor(174, 174, 178), QColor(144, 144, 148));
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(g, QPalette::Light, p.color(g, QPalette::Light).darker(110));
        p.setColor(g, QPalette::Base, p.color(g, QPalette::Base).darker(115));
    }
    QApplication::setPalette(p);
}
