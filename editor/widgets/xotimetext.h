// Times as text in the frames, SMPTE time-code and seconds styles, at a time base in frames per
// second used unchanged (29.97 stays 29.97; no drop-frame counting).
#pragma once

#include <QString>

// 0 frames, 1 SMPTE time code, 2 seconds; every other value shows as SMPTE.
enum XoTimeStyle : int { XO_TIME_FRAMES = 0, XO_TIME_SMPTE = 1, XO_TIME_SECONDS = 2 };

// 0 progressive, 1 upper field first, 2 lower field first, 3-5 deinterlace (upper, lower, both).
enum XoFieldStyle : int {
    XO_FIELD_NONE = 0,
    XO_FIELD_UPPER = 1,
    XO_FIELD_LOWER = 2,
    XO_FIELD_DEINT_UPPER = 3,
    XO_FIELD_DEINT_LOWER = 4,
    XO_FIELD_DEINT_BOTH = 5,
};

namespace XoTimeText {

QString timeText(double time, double timebase, XoTimeStyle style);
// Hours (wrapping at 24), minutes, seconds and frames of the magnitude of the time.
void timeSmpte(double time, double timebase, int* hh, int* mm, int* ss, int* ff);

} // namespace XoTimeText
