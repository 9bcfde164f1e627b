// Immediate rendering: one frame of a ready graph, a frame or sound chunk of a track's timeline
// through a temporary graph, and a clip's icon frames.
#pragma once

#include <QString>

class UMP_Project;
struct VmTrack;
class TwClip;
struct t_XoHostInfo;
struct t_XoPic;

int TwumpRenderPicReady(UMP_Project* graph, void* buffer, int layout, double t, int fields, int width, int height,
                        double pixelAspect, double fps, QString* error, unsigned flags);
int TwumpRenderPicNow(t_XoHostInfo* host, VmTrack* track, double t, int fields, int width, int height,
                      double pixelAspect, int bitsPerPixel, double fps);
int TwumpRenderSoundNow(t_XoHostInfo* host, VmTrack* track, double t0, double t1, unsigned rate, unsigned channels,
                        float* buffer);
int TwRenderClip(TwClip* clip, t_XoPic** pictures, int count, int width, int height, t_XoPic* a, t_XoPic* b);

// The video callback of the internal effect: shows the picture in the node's user data.
extern "C" int myVideoFunction(t_XoHostInfo* host);
