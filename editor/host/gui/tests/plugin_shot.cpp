// Test plug-in: the pass-through filter "Test Shot", whose buttons reach the interface host
// services from its dialog callback. "Save" asks for a file name (slot 63) and writes the frame
// of the current timeline at 0.5 s, 720 x 576 (slot 103), as a 24-bit BMP file; "Ask" runs a
// question through the script slot; "Panel" opens a parameter panel of its own clip through the
// script functions. Each writes one line "shot: ..." to the editor's log and to standard error.
#include <dlfcn.h>

#include <cinttypes>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "velmira/xohost.h"
#include "velmira/xorecords.h"

// Addresses travel to the script as hexadecimal literals pasted into its text. The format expects
// a uintptr_t, so arguments go through SHOT_PTR.
#define SHOT_ADDR "0x%" PRIXPTR
#define SHOT_PTR(p) reinterpret_cast<uintptr_t>(p)

namespace {

// These hold -1 until the script in XoDeclare writes the field numbers through their addresses;
// shotItemEdit compares against them to tell the buttons apart.
int fInput = -1, fMode = -1, fSave = -1, fAsk = -1, fPanel = -1;

void say(const char* format, ...) __attribute__((format(printf, 1, 2)));
void say(const char* format, ...)
{
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    std::fprintf(stderr, "%s\n", line);
    using LogLineFn = void (*)(const char*);
    // The log function is looked up at run time, so the plug-in has no link dependency on it;
    // where the process exports no such symbol, the line goes to standard error alone.
    if (auto log = reinterpret_cast<LogLineFn>(dlsym(RTLD_DEFAULT, "VmHostLogLine"))) log(line);
}

int run(t_XoHostInfo* host, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Callers pass addresses of their own locals inside the text and read them right after, so the
// script has to finish before this returns. Text beyond 2047 characters is cut off.
int run(t_XoHostInfo* host, const char* format, ...)
{
    char text[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return host->functions->myScriptExecute(host, text);
}

int shotInit(t_XoHostInfo* host)
{
    XoHostFunctions* f = host->functions;
    // The input starts out as the previous track, stored as an integer handle; shotRender reads
    // the same field back and hands it to the renderer.
    f->myParamInputSet(host, fInput, 0, reinterpret_cast<intptr_t>(f->myPreviousTrack(host)));
    return 1;
}

t_XoPic* shotRender(t_XoHostInfo* host)
{
    XoHostFunctions* f = host->functions;
    const intptr_t input = f->myParamInputGet(host, fInput, 0);
    t_XoPic* in = input ? f->myRenderPic(host, input, host->time) : nullptr;
    // The filter returns a copy, not the picture myRenderPic gave it. An unset input or an empty
    // render gives null.
    return in ? f->XoPicCopy(in) : nullptr;
}

bool writeBmp(const char* path, const TwVideoOne* frame)
{
    // BMP rows are padded to a multiple of 4 bytes: 720 pixels need 2160 and stay so, 5 pixels
    // need 15 and become 16. The padding stays zero from the vector's fill.
    const uint32_t w = frame->width, h = frame->height, row = (w * 3 + 3) & ~3u, size = 54 + row * h;
    std::vector<uint8_t> bytes(size, 0);
    auto put16 = [&](size_t at, uint32_t v) {
        bytes[at] = uint8_t(v);
        bytes[at + 1] = uint8_t(v >> 8);
    };
    // Writing byte by byte through put16 gives little-endian fields whatever the machine's own
    // order, and needs no aligned offsets.
    auto put32 = [&](size_t at, uint32_t v) {
        put16(at, v & 0xFFFF);
        put16(at + 2, v >> 16);
    };
    bytes[0] = 'B';
    bytes[1] = 'M';
    put32(2, size);
    // Pixel data starts at 54, after the 14-byte file header and the 40-byte information header
    // whose size goes in at offset 14.
    put32(10, 54);
    put32(14, 40);
    put32(18, w);
    // A positive height means the rows are stored bottom up, which is why the loop below sends
    // source row 0 to row h - 1.
    put32(22, h);
    put16(26, 1);
    put16(28, 24);
    put32(34, row * h);
    // Rows bottom up, pixels B, G, R.
    for (uint32_t y = 0; y < h; ++y) {
        const uint8_t* src = frame->planeBuffer + size_t(y) * frame->planeBytesPerLine;
        uint8_t* dst = bytes.data() + 54 + size_t(h - 1 - y) * row;
        // Source pixels are 4 bytes wide and the file's are 3, so the fourth byte of each is
        // dropped.
        for (uint32_t x = 0; x < w; ++x) std::memcpy(dst + 3 * x, src + 4 * x, 3);
    }
    FILE* out = std::fopen(path, "wb");
    if (!out) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    // fclose comes first in the expression so that the file is closed even after a short write;
    // its own result catches data that failed to leave the buffer.
    return std::fclose(out) == 0 && ok;
}

void save(t_XoHostInfo* host)
{
    XoHostFunctions* f = host->functions;
    // The buffer works both ways: it goes in holding the home directory and is read back as the
    // path to write.
    char name[384] = {};
    const char* home = std::getenv("HOME");
    std::snprintf(name, sizeof name, "%s/", home ? home : ".");
    char chosen[] = "Bitmap (*.bmp)";
    if (!f->myFileSelectSave(host, "Save frame", name, "Bitmap (*.bmp);;All files (*)", chosen)) {
        say("shot: save cancelled");
        return;
    }
    VmTrack* track = nullptr;
    run(host, "*(TwTrack **)" SHOT_ADDR " = TwTrackFirstVideo( TwTimelineCurrent() );", SHOT_PTR(&track));
    host->width = 720;
    host->height = 576;
    host->imageAspect = 0.75;
    host->pixelAspect = 16.0 / 15.0;
    host->timebase = 25;
    host->time = 0.5;
    host->fields = 0;
    // The error text is cleared first, so whatever TwErrorGet returns below belongs to this
    // render.
    f->TwErrorSet(host, "");
    TwVideoOne* frame = f->myRenderVideoUMP(host, track, nullptr);
    char error[256] = {};
    f->TwErrorGet(host, error, int(sizeof error));
    // A frame can come back together with an error text; it is then not written, but the deletion
    // at the end still releases it.
    if (!frame || error[0]) {
        say("shot: render failed: %s", error);
    } else {
        say(writeBmp(name, frame) ? "shot: saved %s" : "shot: cannot write %s", name);
    }
    if (frame) f->myTwVideoOneDelete(host, frame);
}

int shotItemEdit(t_XoHostInfo* host, int field, int)
{
    if (field == fSave) {
        save(host);
    } else if (field == fAsk) {
        // A script that never stores its answer shows up as -1; "Yes" gives 0 and "No" or Escape
        // gives 1.
        int answer = -1;
        run(host, "string n; *(int *)" SHOT_ADDR " = AskDialog( \"Test Shot\", \"Keep the frame?\", \"Yes\", \"No\", n );",
            SHOT_PTR(&answer));
        say("shot: ask %d", answer);
    } else if (field == fPanel) {
        // The script takes the first filter of the first clip on the first video track, and a null
        // parent makes the panel a window of its own. A result of -1 means the script did not get
        // as far as the assignment.
        int set = -1;
        run(host,
            "TwClip *c = VmClipFilterFirst( TwClipFirst( TwTrackFirstVideo( TwTimelineCurrent() ) ) );"
            "unsigned *w = OpenClipParamsDialog( (unsigned *)0 );"
            "*(int *)" SHOT_ADDR " = SetClipParamsDialog( w, c );",
            SHOT_PTR(&set));
        say("shot: panel %d", set);
    }
    return 0;
}

} // namespace

extern "C" __attribute__((visibility("default"))) void XoDeclare(t_XoHostInfo* host)
{
    char text[4096];
    // The arguments must follow the order of the placeholders: three callbacks, then the five
    // variables that receive field numbers. Swapping two would still compile, as they are all
    // plain integers by then.
    std::snprintf(text, sizeof text,
                  "XoEffect e; e.Sign = \"Test Shot\"; e.Name = \"Filters/Test Shot\"; e.Type = \"Filter\";"
                  "e.InitFunction = " SHOT_ADDR "; e.RenderVideoFunction = " SHOT_ADDR ";"
                  "e.OnDialogItemEdit = " SHOT_ADDR ";"
                  "*(int *)" SHOT_ADDR " = XoDataFieldAdd( &e.df, \"Input\", \"Input\", \"Background\" );"
                  "*(int *)" SHOT_ADDR " = XoDataFieldAdd( &e.df, \"Selector\", \"Mode\", \"Mode\" );"
                  "DataFieldSelItemAdd( &e.df, \"Mode\", \"Plain\", 0x0 );"
                  "DataFieldSelItemAdd( &e.df, \"Mode\", \"Marked\", 0x1 );"
                  "*(int *)" SHOT_ADDR " = XoDataFieldAdd( &e.df, \"Button\", \"Save\", \"Save\" );"
                  "*(int *)" SHOT_ADDR " = XoDataFieldAdd( &e.df, \"Button\", \"Ask\", \"Ask\" );"
                  "*(int *)" SHOT_ADDR " = XoDataFieldAdd( &e.df, \"Button\", \"Panel\", \"Panel\" );"
                  "EffectAdd( e );",
                  SHOT_PTR(&shotInit), SHOT_PTR(&shotRender), SHOT_PTR(&shotItemEdit), SHOT_PTR(&fInput),
                  SHOT_PTR(&fMode), SHOT_PTR(&fSave), SHOT_PTR(&fAsk), SHOT_PTR(&fPanel));
    // The host record's own address serves as the environment handle for the declaration script.
    const uintptr_t env = reinterpret_cast<uintptr_t>(host);
    if (!host->functions->myScriptExecuteEnv(host, env, text)) say("shot: declaration failed");
}
