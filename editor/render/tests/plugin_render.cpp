// Test plug-in for the render graph: one effect per protocol with stated formulas.
//
//  "TestRender Gen" (generator, buffer protocol; sound protocol):
//      pixel = (B c.b, G c.g, R 255 for x < trunc(position * width) else c.r, A 255), c = "Colour" at time;
//      sample of frame n (n counted from time 0) = 0.5 * sin(2 pi "Freq" n / rate), every channel.
//  "TestRender Invert" (filter, buffer protocol; audio container protocol, floats only):
//      pixel = (255 - B, 255 - G, 255 - R, A) of input A; samples = 0.5 * the input's sound.
//  "TestRender Mix" (transition, buffer protocol): k = trunc(position * 256),
//      every byte = (a * (256 - k) + b * k) >> 8 of inputs A and B.
//  "TestRender Make" (container protocol, BGRA progressive only; audio 16-bit integers only):
//      pixel = (B x & 255, G y & 255, R trunc(frameTime * 100) & 255, A 255);
//      samples: channel 0 32767, channel 1 -32768, others 0.
//  "TestRender Pic" (picture protocol): every byte of B, G, R = trunc(time * 10) & 255, A 255.
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "velmira/xohost.h"

// Each use in a format string takes one uintptr_t argument and prints it as a hex literal, so a
// script can assign a function address to an effect field. The arguments must follow the order of
// the uses.
#define ADDR "0x%" PRIXPTR

namespace {

// The parts of the editor's containers that the plug-in reads (the layout all plug-ins share).
struct Frame {
    void* priv;
    uint32_t width, height;
    double aspect;
    int32_t fields, layoutId, described;
    uint32_t reserved0[8];
    uint32_t pad0;
    uint8_t* planeBuffer;
    uint32_t planeWidth, planeHeight, planeBytesPerLine, planeOne, bytesPerPixel;
    uint32_t reserved1[74];
    uint32_t pad1;
    double frameTime, frameTime2;
};
// The casts below lay this struct over the host's own, so a shifted member would read other data
// without any error. The members add up to 8 + 8 + 8 + 12 + 32 + 4 = 72 before planeBuffer, and 72
// + 8 + 20 + 296 + 4 = 400 before frameTime.
static_assert(offsetof(Frame, planeBuffer) == 72 && offsetof(Frame, frameTime) == 400);

struct Audio {
    void* priv;
    double from, to;
    int32_t layoutId;
    uint32_t samples, rate, channels, bits, pad0;
    uint8_t* buffer;
};
static_assert(offsetof(Audio, buffer) == 48);

struct Sound {
    double from, to;
    uint32_t samples, rate;
    uint16_t channels, zero;
    // On a 64-bit build the compiler puts four bytes of padding before this pointer, which places
    // it at offset 32.
    float* data;
};

struct Pic {
    int16_t x, y, width, height;
    _color_t* pix32;
};

int genVideo(t_XoHostInfo* h)
{
    _color_t c{0, 0, 0, 0};
    // Parameter 0 is the first field that XoDeclare adds to the effect, and genAudio reads the
    // second as 1. Changing the order there changes what both functions read.
    h->functions->myParamColorRGBGet(h, 0, 0, &c, h->time);
    const int w = int(h->width), ht = int(h->height);
    // Truncation sets the edge: position 0.5 with width 5 gives 2, so pixels 0 and 1 get R 255. At
    // position 0 no pixel does.
    const int bar = int(h->position * w);
    auto* out = static_cast<_color_t*>(h->output);
    for (int y = 0; y < ht; ++y)
        for (int x = 0; x < w; ++x) out[size_t(y) * w + x] = _color_t{c.b, c.g, uint8_t(x < bar ? 255 : c.r), 255};
    return 1;
}

t_XoSound* genAudio(t_XoHostInfo* h)
{
    const double f = h->functions->myParamFloatGet(h, 1, 0, h->time);
    t_XoSound* s = h->functions->XoSoundCreate(h->rangeStart, h->rangeEnd, h->audioRate, h->audioChannels);
    if (!s) return nullptr;
    auto* snd = reinterpret_cast<Sound*>(s);
    // Counting frames from time 0 keeps the phase continuous across adjoining ranges. The small
    // addend repairs products that land just under a whole number: 0.29 * 100 is
    // 28.999999999999996 in doubles and would truncate to 28 instead of 29.
    const int64_t first = int64_t(h->rangeStart * h->audioRate + 0.0001);
    // The loop bounds come from the sound the host created, not from a count worked out here, so
    // it stays within that buffer however the host rounds the range.
    for (uint32_t i = 0; i < snd->samples; ++i) {
        const float v = float(0.5 * std::sin(2 * M_PI * f * double(first + i) / h->audioRate));
        for (uint32_t c = 0; c < snd->channels; ++c) snd->data[size_t(i) * snd->channels + c] = v;
    }
    return s;
}

int invertVideo(t_XoHostInfo* h)
{
    if (!h->inputA) return 0;
    const size_t n = size_t(h->width) * h->height;
    auto* in = static_cast<const _color_t*>(h->inputA);
    auto* out = static_cast<_color_t*>(h->output);
    for (size_t i = 0; i < n; ++i)
        out[i] = _color_t{uint8_t(255 - in[i].b), uint8_t(255 - in[i].g), uint8_t(255 - in[i].r), in[i].a};
    return 1;
}

// Returns 1 only when the description already has the wanted layout. Otherwise it writes the
// layout it can serve into the description and returns 0, so a second call with the same struct
// succeeds.
int floatsOnly(t_XoHostInfo*, TwAudioOne* a)
{
    auto* au = reinterpret_cast<Audio*>(a);
    if (au->layoutId == 101) return 1;
    au->layoutId = 101;
    au->bits = 32;
    return 0;
}

int invertAudio(t_XoHostInfo* h, TwAudioOne* a)
{
    auto* au = reinterpret_cast<Audio*>(a);
    const intptr_t in = h->functions->myParamInputGet(h, 0, 0);
    t_XoSound* s = h->functions->myRenderSound(h, in, h->rangeStart, h->rangeEnd);
    if (!s) return 0;
    auto* snd = reinterpret_cast<Sound*>(s);
    auto* out = reinterpret_cast<float*>(au->buffer);
    // The two buffers may differ in length, so the shorter count bounds both the reads and the
    // writes. Frames of the output past n are left as they were.
    const uint32_t n = snd->samples < au->samples ? snd->samples : au->samples;
    // One flat index walks both buffers, which relies on the input sound being interleaved with
    // the same number of channels as the output.
    for (uint32_t i = 0; i < n * au->channels; ++i) out[i] = 0.5f * snd->data[i];
    return 1;
}

int mixVideo(t_XoHostInfo* h)
{
    if (!h->inputA || !h->inputB) return 0;
    // With position from 0 to 1, k runs from 0 to 256, and both ends are exact: at 256 the sum is
    // b * 256, which shifts back to b. At 0.5, bytes 10 and 20 give (10 * 128 + 20 * 128) >> 8 =
    // 15. Alpha is mixed like the colours.
    const int k = int(h->position * 256);
    const size_t n = size_t(h->width) * h->height * 4;
    auto* a = static_cast<const uint8_t*>(h->inputA);
    auto* b = static_cast<const uint8_t*>(h->inputB);
    auto* out = static_cast<uint8_t*>(h->output);
    for (size_t i = 0; i < n; ++i) out[i] = uint8_t((a[i] * (256 - k) + b[i] * k) >> 8);
    return 1;
}

int makeProbe(t_XoHostInfo*, TwVideoOne* f)
{
    auto* fr = reinterpret_cast<Frame*>(f);
    // Both conditions must hold. A request for layout 4 with field code 2 is rewritten to layout 1
    // and code 0 and refused; asked again with that description, the probe accepts.
    if (fr->layoutId == 1 && fr->fields == 0) return 1;
    fr->layoutId = 1;
    fr->fields = 0;
    return 0;
}

int makeVideo(t_XoHostInfo*, TwVideoOne* f)
{
    auto* fr = reinterpret_cast<Frame*>(f);
    if (!fr->planeBuffer || fr->layoutId != 1) return 0;
    // The mask makes the value wrap instead of saturating: a frameTime of 3.0 gives 300 & 255 =
    // 44.
    const uint8_t r = uint8_t(int(fr->frameTime * 100) & 255);
    for (uint32_t y = 0; y < fr->height; ++y) {
        // Rows are found through planeBytesPerLine because a line may be longer than width * 4
        // bytes.
        auto* row = reinterpret_cast<_color_t*>(fr->planeBuffer + size_t(y) * fr->planeBytesPerLine);
        for (uint32_t x = 0; x < fr->width; ++x) row[x] = _color_t{uint8_t(x & 255), uint8_t(y & 255), r, 255};
    }
    return 1;
}

int sixteenOnly(t_XoHostInfo*, TwAudioOne* a)
{
    auto* au = reinterpret_cast<Audio*>(a);
    // Unlike floatsOnly, this probe also checks the bit count, so the right layout with other bits
    // is still corrected and refused once.
    if (au->layoutId == 102 && au->bits == 16) return 1;
    au->layoutId = 102;
    au->bits = 16;
    return 0;
}

int makeAudio(t_XoHostInfo*, TwAudioOne* a)
{
    auto* au = reinterpret_cast<Audio*>(a);
    auto* out = reinterpret_cast<int16_t*>(au->buffer);
    // The first two channels get the opposite ends of the 16-bit range, so swapped channels or a
    // wrong scale show up at once in a converted result.
    for (uint32_t i = 0; i < au->samples; ++i)
        for (uint32_t c = 0; c < au->channels; ++c)
            out[size_t(i) * au->channels + c] = c == 0 ? 32767 : c == 1 ? -32768 : 0;
    return 1;
}

t_XoPic* picVideo(t_XoHostInfo* h)
{
    t_XoPic* p = h->functions->myPicCreate32(int(h->width), int(h->height));
    if (!p) return nullptr;
    auto* pic = reinterpret_cast<Pic*>(p);
    const uint8_t v = uint8_t(int(h->time * 10) & 255);
    // The size is read back from the created picture. The 16-bit members are promoted to int
    // before the multiplication, so the product is not cut to 16 bits.
    for (int i = 0; i < pic->width * pic->height; ++i) pic->pix32[i] = _color_t{v, v, v, 255};
    return p;
}

// XoDeclare overwrites the same buffer after each call, so the script must be finished with text
// by the time this returns.
void declare(t_XoHostInfo* host, const char* text)
{
    host->functions->myScriptExecuteEnv(host, reinterpret_cast<uintptr_t>(host), text);
}

} // namespace

// C linkage and default visibility keep the plain name in the library's symbol table, even in a
// build that hides symbols by default.
extern "C" __attribute__((visibility("default"))) void XoDeclare(t_XoHostInfo* host)
{
    // Every script below must fit in here with its addresses filled in. snprintf cuts a longer
    // text, which would lose the closing EffectAdd.
    char t[2048];
    std::snprintf(t, sizeof t,
                  "XoEffect g; g.Sign = \"TestRender Gen\"; g.Name = \"Generators/Test/Gen\"; g.Type = \"Generator\";"
                  "g.RenderVideoFunctionRT = " ADDR "; g.RenderAudioFunction = " ADDR
                  ";"
                  "XoDataFieldAdd( &g.df, \"RGBcolor\", \"Colour\" ); XoDataFieldAdd( &g.df, \"float\", \"Freq\" );"
                  "EffectAdd( g );",
                  uintptr_t(&genVideo), uintptr_t(&genAudio));
    declare(host, t);
    std::snprintf(t, sizeof t,
                  "XoEffect f; f.Sign = \"TestRender Invert\"; f.Name = \"Filters/Test/Invert\"; f.Type = \"Filter\";"
                  "f.RenderVideoFunctionRT = " ADDR "; f.ProbeAudioUMP = " ADDR "; f.MakeAudioUMP = " ADDR
                  ";"
                  "XoDataFieldAdd( &f.df, \"Input\", \"Source\" ); EffectAdd( f );",
                  uintptr_t(&invertVideo), uintptr_t(&floatsOnly), uintptr_t(&invertAudio));
    declare(host, t);
    std::snprintf(
        t, sizeof t,
        "XoEffect m; m.Sign = \"TestRender Mix\"; m.Name = \"Transitions/Test/Mix\"; m.Type = \"Transition\";"
        "m.RenderVideoFunctionRT = " ADDR
        ";"
        "XoDataFieldAdd( &m.df, \"Input\", \"A\" ); XoDataFieldAdd( &m.df, \"Input\", \"B\" ); EffectAdd( m );",
        uintptr_t(&mixVideo));
    declare(host, t);
    // All four arguments have the same integer type, so the compiler cannot notice a swap. Keep
    // the order video probe, video make, audio probe, audio make.
    std::snprintf(t, sizeof t,
                  "XoEffect k; k.Sign = \"TestRender Make\"; k.Name = \"Generators/Test/Make\"; k.Type = \"Generator\";"
                  "k.ProbeVideoUMP = " ADDR "; k.MakeVideoUMP = " ADDR "; k.ProbeAudioUMP = " ADDR
                  ";"
                  "k.MakeAudioUMP = " ADDR "; EffectAdd( k );",
                  uintptr_t(&makeProbe), uintptr_t(&makeVideo), uintptr_t(&sixteenOnly), uintptr_t(&makeAudio));
    declare(host, t);
    std::snprintf(t, sizeof t,
                  "XoEffect p; p.Sign = \"TestRender Pic\"; p.Name = \"Generators/Test/Pic\"; p.Type = \"Generator\";"
                  "p.RenderVideoFunction = " ADDR "; EffectAdd( p );",
                  uintptr_t(&picVideo));
    declare(host, t);
}
