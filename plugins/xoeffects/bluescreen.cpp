// Bluescreen and Greenscreen: a matte from how far the key channel rises above the larger of the
// other two (optionally on a blurred copy), shrunk, then the picture blended over the background
// with its key channel limited to the other two, which takes the screen's cast off the edges.
#include <cstring>

#include "icons.h"
#include "kernels.h"
#include "xoeffects.h"

// Keys a picture over a background, both as an ordinary render call and directly on realtime frame
// buffers. Each entry point first puts the background into the output picture, then calls key,
// which reads the parameters, scales them to pixels and picks Bluescreen or Greenscreen. Both run
// screen with different channel offsets; it keeps the matte in the output's alpha, has AlphaShrink
// tighten it, and blends last. The flag here is set during declaration and later decides which
// realtime input is the background.
int BLUESCREEN_XORVANTINE = 0;

namespace {

// These values are the positions in kFields and are passed to the host as field numbers, so both
// lists must change together.
enum { BACKGROUND = 0, INPUT, DELTA1, DELTA2, SHRINK, NOISECLEAN, OPACITY, KEYMODE };

int g_keymodeCell = 0;
// The numbers matter: key takes 1 as Greenscreen and any other value as Bluescreen.
const xo::Item kModes[] = {{"Bluescreen", 0}, {"Greenscreen", 1}};

#define BS_FIELD(n, f, c)                                                                                       \
    {                                                                                                           \
        .kind = "FloatA", .name = n, .label = xo::Text::Translated, .labelText = n, .limits = true, .low = 0.0, \
        .high = 1.0, .flags = f, .colour = c                                                                    \
    }
const xo::Field kFields[] = {
    {.kind = "Input", .name = "Background", .older = true},
    {.kind = "Input", .name = "Input", .older = true},
    BS_FIELD("Delta1", "XodfBothLimits", "0xFFFF00"),
    BS_FIELD("Delta2", "XodfBothLimits|XodfHideCurve", "0xFF00FF"),
    BS_FIELD("Shrink", "XodfBothLimits|XodfHideCurve", "0xFF00FF"),
    BS_FIELD("Noiseclean", "XodfBothLimits|XodfHideCurve", "0xFF00FF"),
    BS_FIELD("Opacity", "XodfBothLimits|XodfHideCurve", "0xFF00FF"),
    {.kind = "Selector",
     .name = "Keymode",
     .cell = &g_keymodeCell,
     .label = xo::Text::Translated,
     .labelText = "Keymode",
     .flags = "0x0",
     .items = kModes,
     .itemCount = 2,
     .itemLabels = xo::Text::Translated},
};
#undef BS_FIELD

const xo::Callback kCallbacks[] = {
    XO_CALLBACK("InitFunction", BluescreenInit),
    XO_CALLBACK("RenderVideoFunction", BluescreenRenderVideo),
    XO_CALLBACK("RenderVideoFunctionRT", BluescreenRenderVideoRT),
};

// The result points at the static tables above, so it can be returned by value without copying
// them.
xo::Effect effect(bool velmira)
{
    return {
        .var = "eff",
        .header = xo::Header::Split,
        .sign = "Bluescreen Xo2 native",
        .name = velmira ? "Filters/Standard/Bluescreen" : "Compositing/Bluescreen",
        .version = 1,
        .context = "Bluescreen",
        .type = "Filter",
        .description = xo::Text::Translated,
        .descriptionText = "Replaces blue or green color in the image with background image.",
        .icon = kBluescreenIcon,
        .callbacks = kCallbacks,
        .callbackCount = xo::count(kCallbacks),
        .fields = kFields,
        .fieldCount = xo::count(kFields),
        .parenCells = false,
    };
}

// Byte offsets in a B, G, R, A pixel: the key channel and the two others.
int screen(t_XoHostInfo* host, t_XoPic* out, t_XoPic* key, float d1, float d2, float opacity, float shrink, float blur,
           float aspect, int k, int o1, int o2)
{
    XoHostFunctions* f = xo::fn(host);
    if (!out || !out->pix32 || !key || !key->pix32) return xo::fail(host, "Illegal parameter(s)");
    // Brings the 0 to 1 limits to byte scale: 0.25 becomes 63.75.
    const float t1 = 255 * d1, t2 = 255 * d2;
    t_XoPic* matteSource = key;
    // The blurred copy steers only the matte, so noise is smoothed there while the blended colours
    // stay sharp.
    if (blur > 0) {
        matteSource = FillBlurImage(host, key, blur);
        if (!matteSource) return 0;
    }
    // Spots outside the picture read as zero in every channel, so K and M are both 0 there and the
    // limits alone decide the matte.
    auto keyPixel = [](const t_XoPic* p, int X, int Y) {
        const int c = X - p->x, r = Y - p->y;
        if (c < 0 || r < 0 || c >= p->width || r >= p->height) return _color_t{0, 0, 0, 0};
        return p->pix32[size_t(r) * size_t(p->width) + size_t(c)];
    };
    for (int r = 0; r < out->height; ++r)
        for (int c = 0; c < out->width; ++c) {
            const _color_t s = keyPixel(matteSource, out->x + c, out->y + r);
            const uint8_t* b = &s.b;
            const float K = b[k], M = std::max(b[o1], b[o2]);
            float v;
            // Key channel well above the others means screen (0), well below means subject (1),
            // with a ramp between. The ramp is reached only when M - t2 < K < M + t1, so t1 + t2
            // is above zero. With t1 = 63.75, t2 = 0, K = 200 and M = 180, v is about 0.686 and
            // the alpha 174.
            if (K >= M + t1)
                v = 0;
            else if (M - t2 >= K)
                v = 1;
            else
                v = 1 - (K - M + t2) / (t1 + t2);
            out->pix32[size_t(r) * size_t(out->width) + size_t(c)].a = uint8_t((int(v * 4096) * 255) >> 12);
        }
    // Freed as soon as the matte is stored, so the early return below has nothing left to release.
    if (matteSource != key) f->XoPicDelete(matteSource);
    if (AlphaShrink(host, out, shrink, shrink * aspect) != 1) return 0;
    for (int r = 0; r < out->height; ++r)
        for (int c = 0; c < out->width; ++c) {
            _color_t s = keyPixel(key, out->x + c, out->y + r);
            uint8_t* kb = &s.b;
            // For a blue key, B 200, G 120, R 90 becomes B 120; pixels whose key channel is not
            // the largest stay unchanged.
            kb[k] = std::min(kb[k], std::max(kb[o1], kb[o2]));
            _color_t& p = out->pix32[size_t(r) * size_t(out->width) + size_t(c)];
            // Opacity scales the blend weight only; the alpha of the output stays the shrunk
            // matte. Full alpha at opacity 1 gives 4096, which replaces the background entirely.
            const int V = int(opacity * 4096 * p.a / 255);
            uint8_t* pb = &p.b;
            for (int ch = 0; ch < 3; ++ch) pb[ch] = uint8_t((pb[ch] * (4096 - V) + kb[ch] * V) >> 12);
        }
    return 1;
}

struct Params {
    float d1, d2, shrink, noise, opacity;
    int mode;
};

// The initialiser is positional, so its order must follow the members of Params.
Params params(t_XoHostInfo* host)
{
    const double q = host->position;
    return {float(xo::floatAt(host, DELTA1, q)),  float(xo::floatAt(host, DELTA2, q)),
            float(xo::floatAt(host, SHRINK, q)),  float(xo::floatAt(host, NOISECLEAN, q)),
            float(xo::floatAt(host, OPACITY, q)), xo::fn(host)->myParamIntGet(host, KEYMODE, 0)};
}

// Shrink and noise are tenths of the width W: at 720 wide, a noise value of 0.1 blurs with radius
// 7.2. W and picture must belong to the same frame scale.
int key(t_XoHostInfo* host, t_XoPic* out, t_XoPic* picture, double W)
{
    const Params p = params(host);
    auto kernel = p.mode == 1 ? &Greenscreen : &Bluescreen;
    return kernel(host, out, picture, p.d1, p.d2, p.opacity, float(W * p.shrink / 10), float(W * p.noise / 10),
                  float(host->pixelAspect));
}

} // namespace

// Offsets 0, 1, 2 make blue the key and compare it with green and red.
extern "C" int Bluescreen(t_XoHostInfo* host, t_XoPic* out, t_XoPic* key, float d1, float d2, float opacity,
                          float shrink, float blur, float aspect)
{
    return screen(host, out, key, d1, d2, opacity, shrink, blur, aspect, 0, 1, 2);
}

// Green at offset 1 is the key here, compared with blue and red.
extern "C" int Greenscreen(t_XoHostInfo* host, t_XoPic* out, t_XoPic* key, float d1, float d2, float opacity,
                           float shrink, float blur, float aspect)
{
    return screen(host, out, key, d1, d2, opacity, shrink, blur, aspect, 1, 0, 2);
}

int ProcessBluescreenDeclare(t_XoHostInfo* host)
{
    if (xo::hostIsXorvantine(host)) BLUESCREEN_XORVANTINE = 1;
    return xo::declare(host, effect(xo::hostIsVelmira(host)));
}

int BluescreenInit(t_XoHostInfo* host)
{
    XoHostFunctions* f = xo::fn(host);
    f->myParamFloatSet(host, DELTA1, 0, 0.0, 0.25);
    f->myParamFloatSet(host, DELTA2, 0, 0.25, 0.0);
    f->myParamFloatSet(host, SHRINK, 0, 0.5, 0.0);
    f->myParamFloatSet(host, NOISECLEAN, 0, 0.75, 0.1);
    f->myParamFloatSet(host, OPACITY, 0, 1.0, 1.0);
    return 1;
}

t_XoPic* BluescreenRenderVideo(t_XoHostInfo* host)
{
    XoHostFunctions* f = xo::fn(host);
    const intptr_t bgInput = f->myParamInputGet(host, BACKGROUND, 0);
    const intptr_t input = f->myParamInputGet(host, INPUT, 0);
    t_XoPic* made = nullptr;
    t_XoPic* picture;
    if (bgInput) {
        t_XoPic* bg = f->myRenderPic(host, bgInput, host->time);
        picture = input ? f->myRenderPic(host, input, host->time) : nullptr;
        // An unassigned input gets a message; a render that fails returns null with no message
        // added here.
        if (!bg || !picture) return input ? nullptr : (xo::failKeep(host, "Input not assigned"), nullptr);
        // The copy serves as the canvas, since screen overwrites both colour and alpha.
        made = f->XoPicCopy(bg);
    } else {
        picture = input ? f->myRenderPic(host, input, host->time) : nullptr;
        if (!picture) return input ? nullptr : (xo::failKeep(host, "Input not assigned"), nullptr);
        // Larger frames leave made null and end in the error below; picture sizes are held in 16
        // bits.
        if (host->width <= 32767 && host->height <= 32767) made = f->myPicCreate32(int(host->width), int(host->height));
    }
    xo::OwnedPic out(host, made);
    if (!out || !out->pix32) return xo::fail(host, COMMON_STR[XO_STR_NOMEM]), nullptr;
    const double W = bgInput ? double(out->width) : double(host->width);
    // Ownership passes to the caller only on success; otherwise out keeps it.
    return key(host, out.get(), picture, W) == 1 ? out.release() : nullptr;
}

int BluescreenRenderVideoRT(t_XoHostInfo* host)
{
    // Only 32-bit frames are keyed; other depths fail before anything is written.
    if (host->bitsPerPixel != 32) return xo::fail(host, "Bluescreen: Unsupported color depth");
    if (host->width > 32767 || host->height > 32767 || !host->inputA || !host->inputB || !host->output) return 0;
    void* background = BLUESCREEN_XORVANTINE ? host->inputA : host->inputB;
    void* keyed = BLUESCREEN_XORVANTINE ? host->inputB : host->inputA;
    // Must come before key, because screen blends over whatever the output already holds.
    std::memcpy(host->output, background, size_t(host->width) * size_t(host->height) * 4);
    // Zeroed headers put both pictures at position 0, 0. They only borrow the host's buffers, so
    // nothing here may delete them.
    t_XoPic out{}, picture{};
    out.width = picture.width = int16_t(host->width);
    out.height = picture.height = int16_t(host->height);
    out.pix32 = static_cast<_color_t*>(host->output);
    picture.pix32 = static_cast<_color_t*>(keyed);
    return key(host, &out, &picture, double(host->width));
}
