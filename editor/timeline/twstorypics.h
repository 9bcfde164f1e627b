// Built-in pictures of the timelines window's tool bar (XPM data, 16 x 16).
#pragma once

extern const char* const XpmModeInsert[];
extern const char* const XpmModeOverwrite[];
extern const char* const XpmModeFill[];
extern const char* const XpmMakeCut[];
extern const char* const XpmNextCut[];
extern const char* const XpmPrevCut[];
extern const char* const XpmBounds[];
extern const char* const XpmSoundOn[];
extern const char* const XpmBackRender[];
extern const char* const XpmTI[];
extern const char* const XpmPD[];
extern const char* const XpmTlSettings[];
extern const char* const XpmTlExport[];
