// Entry of libxol.io_dvavi_type2: the input format, then the output format.
#include "dvavi.h"
#include "xodecl.h"
#include "xoglue.h"

extern "C" int InputFormat_DVAVITYPE2_Declare(t_XoHostInfo* host)
{
    // Declares the script variable obj that the later calls fill in, so this one has to run first;
    // the numbers go out in hex, as Version = 0x1 and Flags = 0x103.
    XoScriptExecuteHi(host,
                      "XoInputFormat obj; obj.Name = \"%s\"; obj.Sign = \"%s\"; obj.Version = 0x%X; obj.Flags = 0x%X; "
                      "obj.FileExts = \"%s\";",
                      "Input formats/DV AVI Type 2", "DV AVI Type 2 Import Module", 1u, 0x103u, "avi");
    XoScriptExecuteHi(host, "obj.Probe = " XO_ADDR ";", XO_PTR(&InputFormat_DVAVITYPE2_Probe));
    XoScriptExecuteHi(host, "obj.VideoOpen = " XO_ADDR ";", XO_PTR(&InputFormat_DVAVITYPE2_VideoOpen));
    XoScriptExecuteHi(host, "obj.VideoClose = " XO_ADDR ";", XO_PTR(&InputFormat_DVAVITYPE2_VideoClose));
    // Returns 1 for a decoded picture, -1 when the raw frame is lent instead, and 0 on failure.
    XoScriptExecuteHi(host, "obj.VideoGetFrameBuf = " XO_ADDR ";", XO_PTR(&InputFormat_DVAVITYPE2_VideoGetFrameBuf));
    // Parses the file again into a state of its own, so it needs its own AudioClose.
    XoScriptExecuteHi(host, "obj.AudioOpen = " XO_ADDR ";", XO_PTR(&InputFormat_DVAVITYPE2_AudioOpen));
    XoScriptExecuteHi(host, "obj.ProbeAudioUMP = " XO_ADDR ";", XO_PTR(&InputFormat_DVAVITYPE2_ProbeAudioUMP));
    XoScriptExecuteHi(host, "obj.AudioGetSegmentUMP = " XO_ADDR ";",
                      XO_PTR(&InputFormat_DVAVITYPE2_AudioGetSegmentUMP));
    XoScriptExecuteHi(host, "obj.AudioClose = " XO_ADDR ";", XO_PTR(&InputFormat_DVAVITYPE2_AudioClose));
    // Comes last, once obj holds all its callbacks.
    XoScriptExecuteHi(host, "InputFormatAdd( obj );");
    return 1;
}

XO_EXPORT int XoDeclare(t_XoHostInfo* host)
{
    // Both results are dropped, so XoDeclare returns 1 regardless.
    InputFormat_DVAVITYPE2_Declare(host);
    OutputFormat_DVAVITYPE2_Declare(host);
    return 1;
}
