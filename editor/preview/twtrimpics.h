// Built-in pictures (XPM text) of the media trim control and the media player window.
#pragma once

extern const char* const XpmMarkAll[];
// The drag pictures of a media file: neither picture nor sound, sound only, pictures only, both.
extern const char* const XpmMediaFile[];
extern const char* const XpmAudioFile[];
extern const char* const XpmVideoFile[];
extern const char* const XpmVAFile[];
// 24 x 24, four colours: transparent, a black outline, a face of 192 grey and a shading of 102.
extern const char* const XpmWMPlayer[];
