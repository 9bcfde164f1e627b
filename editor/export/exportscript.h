// The export-settings file (.vmes, one output-preset record) and the export script interface.
#pragma once

#include <cstdio>

class TwOutputPreset;

// Reads one export-settings file at the file's position into preset; 1 when it is valid.
int XoExportSettingsRead(FILE* f, TwOutputPreset* preset);

// The declaration of the script record type TwExportSettings.
extern const char* const XoExportSettingsTypeText;
