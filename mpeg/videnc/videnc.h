// Exports of the MPEG-1/2 video encoder library (flat C interface).
#pragma once
#include "common/mpeg_v_settings.h"
#include "common/mpegkit.h"

#ifdef __cplusplus
extern "C" {
#endif

// Fills the whole record with the preset of a format code for PAL (pal != 0)
// or NTSC; returns the preset's constant name.
const char* mpegOutVideoDefaults(mpeg_v_settings* settings, int type, int pal);

// Sets the motion-search fields for a speed/quality trade; returns motion_data[0].syf.
int mpegOutVideoPerformance(mpeg_v_settings* settings, int mode, int level, int reserved);

// Option bits: 1 skips the per-format rules, 2 goes on after a failed rule.
// Result: 0, or the code of the first failed rule; 2 for a null record.
int mpegOutVideoChkSettings(get_rc rc, const mpeg_v_settings* settings, unsigned int options,
                            void* reserved);
int mpegOutVideoCheckFirst(get_rc rc, const mpeg_v_settings* settings);
int mpegOutVideoCheckSettings(const mpeg_v_settings* settings);
int mpegOutVideoCheckNext(void);
const char* mpegOutVideoGetLastErrString(void);

#ifdef __cplusplus
}
#endif
