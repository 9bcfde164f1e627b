// The arithmetic of a preview playback, apart from the window: where it starts, how its sound
// is cut into chunks, which frame and which level pick a clock reading gives, and how far the
// clock moves when a loop restarts. All times in seconds, clocks in 64-bit milliseconds.
#pragma once

#include <cstdint>

// Sound bytes of a range below which the whole range is rendered at once.
constexpr double kVmWholeSoundBytes = 500000.0;
// Level picks a second (the meter's VOLPICK_FREQ).
constexpr int kVmPicksPerSecond = 25;

// The start of "play from the cursor": false when the cursor c is at or after the end e.
// Less than one frame plus 1 ms before the end, playback starts at 0.
bool VmPlayFromCursor(double c, double e, double fps, double* start);
// "Play from the cursor" c on a seek bar of [rangeStart, rangeEnd] whose timeline's clips (when
// it has some) end at clipsEnd: the play range ends with the last clip when that lies inside the
// range, else with the range. A cursor past the last clip plays from 0, as one at its last frame
// does. False when nothing plays (the cursor at or after the range's end).
bool VmPlayRange(double c, double rangeStart, double rangeEnd, bool clips, double clipsEnd, double fps, double* start,
                 double* end);

struct VmSoundPlan {
    bool chunked = false; // true: rendered one chunk ahead; false: the whole range at once
    double chunk = 0;     // seconds of one chunk (the whole range when not chunked)
};
// ch x rate x bits / 8 bytes a second (as an unsigned 32-bit number) times the range length
// below kVmWholeSoundBytes gives one block; else chunks of playbackFrames / fps, never longer
// than the range.
VmSoundPlan VmPlanSound(double s, double e, double fps, int playbackFrames, unsigned channels, unsigned rate,
                        unsigned bits);

// Seconds of the play range at a clock reading: (elapsed - offset) / 1000.
inline double VmPlayClock(int64_t elapsedMs, int64_t offsetMs) { return double(elapsedMs - offsetMs) / 1000.0; }
// The offset of the frame that shows at t: trunc(t x fps) / fps.
double VmFrameOffset(double t, double fps);
// Milliseconds the clock offset grows at each loop restart: trunc((e - s) x 1000).
int64_t VmLoopStep(double s, double e);

// Entries of the level array: trunc(25 x channels x (e - s)).
int VmLevelCount(double s, double e, int channels);
// The first entry of the pick shown at frame offset f: x = trunc(ch x 25 f), x - x mod ch.
int VmMeterPick(double f, int channels);
// A pick reads ch entries from i on; it is shown only when they all lie in the array.
inline bool VmMeterPickInside(int i, int channels, int count) { return i >= 0 && i + channels <= count; }

// The frame-rate box of a playback: each frame drawn at clock reading m (milliseconds) lowers the
// lowest rate reached (two frames in one millisecond leave it); more than 500 ms after the last
// renewal the box is renewed with that rate, which then starts again from the frame rate.
struct VmFpsWatch {
    int64_t lastFrame = 0, lastUpdate = 0;
    double lowest = 25;
    void start(double fps) { *this = VmFpsWatch{0, 0, fps}; }
    // True when the box is to show *shown from now on.
    bool frame(int64_t m, double fps, double* shown);
};

// Samples of a channel in [from, to]: trunc(to x rate + 0.0001) - trunc(from x rate + 0.0001).
int64_t VmSampleCount(double from, double to, uint32_t rate);
