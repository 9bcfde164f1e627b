// The media bin's built-in pictures (XPM data, xobinxpm.cpp), in a namespace of their own.
#pragma once

namespace xobinxpm {

// The arrays are const, so without extern each would be local to its source file; the definitions
// must see these declarations, or repeat extern, to be linkable from elsewhere. No bounds are
// given, so sizeof does not work on them here, and a reader takes the length from the XPM header
// string: "16 16 4 1" means 1 header, 4 colour and 16 pixel strings, 21 in all.
extern const char* const XpmMediaFile[];
extern const char* const XpmVideoFile[];
extern const char* const XpmAudioFile[];
extern const char* const XpmVAFile[];
extern const char* const XpmNumberedSeqFile[];
extern const char* const XpmImageFile[];
extern const char* const XpmMetaFile[];
extern const char* const XpmGeoFile[];
extern const char* const XpmEmptyEffect[];
extern const char* const XpmAudio[];
extern const char* const XpmMediaUnknown[];
extern const char* const XpmMediaError[];
extern const char* const XpmMedia60x45[];
// The compiler does not check a size in a name; the picture's own header string decides it.
extern const char* const XpmEmpty8x8[];
extern const char* const XpmVGrad[];
extern const char* const XpmDirClosed[];
extern const char* const XpmDirOpen[];
extern const char* const XpmRmtDirClosed[];
extern const char* const XpmRmtDirOpen[];
extern const char* const XpmGrayDirClosed[];
extern const char* const XpmGrayDirOpen[];
extern const char* const XpmEffect16[];
extern const char* const XpmClip16[];
extern const char* const XpmBinOpen[];
extern const char* const XpmBinClosed[];
extern const char* const XpmNetBin[];
extern const char* const XpmNetBinClosed[];
extern const char* const XpmProject16[];
extern const char* const XpmRootProject[];
extern const char* const XpmRootEffects[];
extern const char* const XpmTabSearch[];
extern const char* const XpmBigRootProject[];
extern const char* const XpmBigRootEffects[];
extern const char* const XpmBigFolder[];
extern const char* const XpmBigRmtFolder[];
extern const char* const XpmBigClipboard[];
extern const char* const XpmBigTimeline[];
extern const char* const XpmBigProjectLink[];
extern const char* const XpmBigNetBin[];
extern const char* const XpmBigEffect[];
extern const char* const XpmBigClip[];
// A name declared here but not defined fails only at link time, and only once something uses it.
extern const char* const XpmBigMediaClip[];

} // namespace xobinxpm
