// Scripted answers of the preferences dialog, for runs driven from outside (tests in a real X
// server): with VMEDIT_PREFS set, Edit > Preferences... applies the colours and fonts it lists
// as if they were edited in the dialog and "&Apply" pressed. Entries are separated by ";":
//   "color10=200,180,40"   preference colour 10 as red, green, blue
//   "font12=DejaVu Sans,14" preference font 12 as family and point size
// Malformed entries and slots out of range are left out.
#pragma once

#include <QString>

class XoPrefs;
class QWidget;

// The items the entries make, marked as edited; the number of items.
int VmScriptedPrefsItems(const QString& entries, XoPrefs* prefs);
// Applies VMEDIT_PREFS when it is set; false when it is not.
bool VmApplyScriptedPrefs(QWidget* parent);
