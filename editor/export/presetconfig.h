// Output presets in the configuration: the global preset list, the settings of new timelines and
// data blocks stored one key per field.
#pragma once

class DForm;
class TwOutputPreset;

int TwOutputPresetsLoad();
void TwOutputPresetsSave();
int TwOutputPresetCfgLoad(TwOutputPreset* preset, const char* section);
int TwOutputPresetCfgSave(TwOutputPreset* preset, const char* section);
int TwDataBlockInifLoad(const char* section, DForm* form, void* block);
int TwDataBlockInifSave(const char* section, DForm* form, void* block);
