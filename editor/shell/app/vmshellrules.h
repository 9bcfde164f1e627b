// Plain rules of the main window's commands, kept apart from the widgets so tests drive them.
#pragma once

#include <QString>

// The name Save As writes: ".vmpf" appended unless the part after the last '.', '/' or ':'
// starts with '.' (a backslash is no separator).
QString vmProjectFileName(const QString& typed);
// The backup an existing project file becomes before Save As replaces it: the full name with
// ".bak" appended, so files that differ only in their extension keep apart backups.
QString vmBackupName(const QString& name);
// Fills RecentFiles from "RecentFiles"/"File0".."File15" of the store without gaps; keys that
// are missing, not texts or too long are skipped. The number of entries taken.
int vmLoadRecentFiles(void* cfg);
// The application palette: the toolkit's palette of the button and background greys, its Light
// and Base roles darker by 110 and 115 in the active and inactive groups.
void vmInstallPalette();
