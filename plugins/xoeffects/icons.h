// The XPM icons of the effects (icons.inc is made by make_icons.py).
#pragma once

extern const char* const kMatteIcon[];
extern const char* const kCopyIcon[];
extern const char* const kSineIcon[];
extern const char* const kSourceIcon[];
extern const char* const kBlurIcon[];
extern const char* const kGradientIcon[];
extern const char* const kCloudsIcon[];
extern const char* const kTestPatternIcon[];
extern const char* const kFillGeometryIcon[];
extern const char* const kBluescreenIcon[];
extern const char* const kOverlayIcon[];
extern const char* const kDeinterlaceIcon[];
extern const char* const kRecolorIcon[];
extern const char* const kMixIcon[];
extern const char* const kAudioTransitionIcon[];
extern const char* const kAudioVolumeIcon[];
extern const char* const kAudioOverlayIcon[];
extern const char* const kSimpleAudioSwitcherIcon[];
extern const char* const kShutterIcon[];
