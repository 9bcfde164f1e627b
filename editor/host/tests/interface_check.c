/* The plug-in interface compiles as C with nothing but the public folder on the include path,
 * and keeps its record sizes there. */
#include "velmira/xohost.h"
#include "velmira/xorecords.h"

_Static_assert(sizeof(t_XoHostInfo) == 0xd0, "host record");
_Static_assert(sizeof(XoHostFunctions) == XO_HOST_SLOTS * sizeof(void*), "service table");
_Static_assert(sizeof(XoEffect) == 224, "effect declaration record");
_Static_assert(sizeof(t_XoPic) == 40, "picture");
_Static_assert(sizeof(t_XoSound) == 40, "sound");
_Static_assert(sizeof(TwVideoOne) == 520, "frame container");
_Static_assert(sizeof(TwAudioOne) == 144, "sound container");
_Static_assert(sizeof(t_TwMedia) == 1508, "media record");
_Static_assert(offsetof(t_TwMedia, stream) == 852, "media streams");

int vm_interface_check(void) { return TW_LAYOUT_BGRA; }
