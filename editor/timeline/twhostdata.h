// Host data of tracks and clips inside project files: the view records written into the model's
// track and clip records, and the timeline's block of track records.
//
// Savers follow the record-file rule: with a null file they return the record size, else 1, or 0
// on a write error. Loaders start at a record header, read only inside that record (which must
// itself fit in the record that encloses it), and leave the stream anywhere inside it: the
// caller moves past the record by its size.
#pragma once

#include <cstdio>

class TwClip;
struct VmTrack;
class VmTimeline;

enum : unsigned {
    TW_REC_TRACKBAND = 0xCF28,   // main band height, nested in 0xCF3E
    TW_REC_TRACKSBLOCK = 0xCF3D, // one 0xCF3E per track, top track first
    TW_REC_TRACKHOST = 0xCF3E,
    TW_REC_CLIPHOST = 0xCF3F,
    TW_REC_CLIPTITLE = 0xEF04, // 16-bit text record
};

int TwTrackHostInfoSave(VmTrack* track, FILE* file);
// 1 when read or not 0xCF3E; 0 on a read or seek error.
int TwTrackHostInfoLoad(FILE* file, VmTrack* track, int ordinal);
int TwTracksHostInfoSave(VmTimeline* timeline, FILE* file);
// 1 without tracks (nothing read), 0 on an error, else the record's size field.
int TwTracksHostInfoLoad(FILE* file, VmTimeline* timeline);
int TwClipHostInfoSave(TwClip* clip, FILE* file);
// clip null: the track's material clip of that start and track ordinal. 1 when read, skipped
// or not 0xCF3F; 0 on a read error.
int TwClipHostInfoLoad(FILE* file, VmTrack* track, TwClip* clip, int ordinal);
