// libvidenc: the front library of the MPEG video encoder. When it is loaded it
// opens the processor build that suits the feature word (SSE integer "004",
// 3DNow! "003", MMX with CMOV "002", MMX "001") by the file name
// "libvidenc.<suffix>" and forwards fifteen encoder functions to it: Defaults,
// ChkSettings, CheckSettings, CheckFirst, CheckNext, GetLastErrString,
// Performance, New, Free, Init, Done, PutFrame, Put, GetMaxBitrate, PutFrameV.
// Without a loaded build they answer their failure values (New null, checks 2,
// CheckNext 0, GetLastErrString "", GetMaxBitrate 0).
#pragma once
#include "videnc.h"
