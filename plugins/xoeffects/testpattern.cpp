// Test Pattern: colour bars (SMPTE, SMPTE with ramps and a half-intensity strip, full field) at
// 75 % or 100 %, into a new picture or straight into the real-time output buffer.
#include <cstring>

#include "icons.h"
#include "xoeffects.h"

int TEST_PATTERN_FIELD = 0;

namespace {

const xo::Item kPatterns[] = {
    {"SMPTE bars", 0},           {"SMPTE bars 100%", 1}, {"SMPTE bars Comp", 2},
    {"SMPTE bars Comp 100%", 3}, {"Full field bars", 4}, {"Full field bars 100%", 5},
};

const xo::Field kFields[] = {
    {.kind = "Selector",
     .name = "Pattern",
     .cell = &TEST_PATTERN_FIELD,
     .label = xo::Text::Translated,
     .labelText = "Test Pattern",
     .flags = "XodfNone",
     .items = kPatterns,
     .itemCount = 6,
     .itemLabels = xo::Text::Translated},
};

const xo::Callback kCallbacks[] = {
    XO_CALLBACK("InitFunction", TestPatternInit),
    XO_CALLBACK("RenderVideoFunction", TestPatternRenderVideo),
    XO_CALLBACK("RenderVideoFunctionRT", TestPatternRenderVideoRT),
};

const xo::Effect kTestPattern = {
    .var = "obj",
    .header = xo::Header::Combined,
    .sign = "Test Pattern Generator 1.0 (Xo2)",
    .name = "Sources/Test Pattern Generator",
    .version = 1,
    .context = "TestPattern",
    .description = xo::Text::Translated,
    .descriptionText = "Generates video test patterns.",
    .icon = kTestPatternIcon,
    .callbacks = kCallbacks,
    .callbackCount = xo::count(kCallbacks),
    .fields = kFields,
    .fieldCount = xo::count(kFields),
};

using Colours = TestPatternColours;
constexpr Colours kFull = {0x00FFFF00, 0x0000FFFF, 0x0000FF00, 0x00FF00FF, 0x00FF0000, 0x000000FF};
constexpr Colours kThreeQuarter = {0x00C0C000, 0x0000C0C0, 0x0000C000, 0x00C000C0, 0x00C00000, 0x000000C0};
constexpr Colours kHalf = {0x00808000, 0x00008080, 0x00008000, 0x00800080, 0x00800000, 0x00000080};
constexpr uint32_t kWhite = 0xFFFFFFFF, kBlack = 0, kGrey50 = 0x80808080, kDarkBlue = 0x00000050,
                   kVioletBlue = 0x00000078;

uint32_t grey(int g)
{
    const uint32_t v = uint32_t(g) & 255;
    return v | v << 8 | v << 16 | v << 24;
}

// A run of n bars across width w from column x0 over rows [r0, r1).
template <typename Colour>
void run(uint32_t* px, int W, int x0, int w, int r0, int r1, int n, Colour colourOf)
{
    const float s = float(w) / float(n);
    for (int k = 0; k < n; ++k) {
        const int c0 = int(s * float(k) + 0.001f), c1 = int(s * float(k + 1) + 0.001f);
        TestPatternFillRect(px + size_t(r0) * size_t(W) + size_t(x0 + c0), W, c1 - c0, r1 - r0, colourOf(k));
    }
}

void mainBars(uint32_t* px, int W, int r0, int r1, const Colours& c)
{
    const uint32_t bars[7] = {kWhite, c.yellow, c.cyan, c.green, c.magenta, c.red, c.blue};
    run(px, W, 0, W, r0, r1, 7, [&](int k) { return bars[k]; });
}

void castellation(uint32_t* px, int W, int r0, int r1, const Colours& c)
{
    const uint32_t bars[7] = {c.blue, kBlack, c.magenta, kBlack, c.cyan, kBlack, kWhite};
    run(px, W, 0, W, r0, r1, 7, [&](int k) { return bars[k]; });
}

// The top band of both SMPTE patterns: rows [0, r).
void topBand(uint32_t* px, int W, int r)
{
    const float u = (4.0f * float(W) / 7.0f - float(W) / 28.0f) / 3.0f;
    const int x1 = int(u + 0.001f), x2 = int(2 * u + 0.001f), x3 = int(3 * u + 0.001f);
    const int q = r / 5;
    TestPatternFillRect(px, W, x1, r, kDarkBlue);
    TestPatternFillRect(px + x1, W, x2 - x1, r, kWhite);
    TestPatternFillRect(px + x2, W, x3 - x2, r, kVioletBlue);
    TestPatternFillRect(px + x3, W, W - x3, q, kBlack);
    run(px, W, x3, W - x3, q, q + 3 * r / 5, 16, [](int k) { return grey(60 - 4 * k); });
    // Black from the ramp's end: the rows between it and the last q rows go black too, or a
    // buffer used again (the real-time call's) would keep another frame's pixels there.
    const int rampEnd = q + 3 * r / 5;
    TestPatternFillRect(px + size_t(rampEnd) * size_t(W) + size_t(x3), W, W - x3, r - rampEnd, kBlack);
}

// False when it paints nothing (an unknown pattern, or no pixels).
bool paint(uint32_t* px, int W, int H, int pattern)
{
    if (pattern < 0 || pattern > 5 || W <= 0 || H <= 0) return false;
    const Colours& c = (pattern & 1) ? kFull : kThreeQuarter;
    if (pattern <= 1)
        TestPatternSmpteBars(px, W, H, c);
    else if (pattern <= 3)
        TestPatternSmpteBarsComp(px, W, H, c);
    else
        TestPatternFullFieldBars(px, W, H, c);
    return true;
}

} // namespace

void TestPatternFillRect(uint32_t* pixels, int stride, int width, int height, uint32_t colour)
{
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) pixels[size_t(y) * size_t(stride) + size_t(x)] = colour;
}

void TestPatternSmpteBars(uint32_t* px, int W, int H, const Colours& c)
{
    const int r = H / 3 - H / 12;
    topBand(px, W, r);
    castellation(px, W, r, r + H / 12, c);
    mainBars(px, W, H / 3, H, c);
}

void TestPatternSmpteBarsComp(uint32_t* px, int W, int H, const Colours& c)
{
    const int r = H / 4, k = H / 20;
    topBand(px, W, r);
    run(px, W, 0, W, r, r + k, 32, [](int i) { return grey(255 - 8 * i); });
    castellation(px, W, r + k, r + 2 * k, c);
    mainBars(px, W, r + 2 * k, H - k, c);
    const uint32_t strip[7] = {kGrey50, kHalf.yellow, kHalf.cyan, kHalf.green, kHalf.magenta, kHalf.red, kHalf.blue};
    run(px, W, 0, W, H - k, H, 7, [&](int i) { return strip[i]; });
}

void TestPatternFullFieldBars(uint32_t* px, int W, int H, const Colours& c)
{
    const uint32_t bars[8] = {kWhite, c.yellow, c.cyan, c.green, c.magenta, c.red, c.blue, kBlack};
    run(px, W, 0, W, 0, H, 8, [&](int k) { return bars[k]; });
}

int ProcessTestPatternDeclare(t_XoHostInfo* host) { return xo::declare(host, kTestPattern); }

int TestPatternInit(t_XoHostInfo* host)
{
    xo::fn(host)->myParamIntSet(host, TEST_PATTERN_FIELD, 0, 0);
    return 1;
}

t_XoPic* TestPatternRenderVideo(t_XoHostInfo* host)
{
    XoHostFunctions* f = xo::fn(host);
    t_XoPic* p =
        host->width <= 32767 && host->height <= 32767 ? f->myPicCreate32(int(host->width), int(host->height)) : nullptr;
    if (!p || !p->pix32) {
        if (p) f->XoPicDelete(p);
        return xo::fail(host, "No memory"), nullptr;
    }
    paint(reinterpret_cast<uint32_t*>(p->pix32), p->width, p->height, f->myParamIntGet(host, TEST_PATTERN_FIELD, 0));
    return p;
}

int TestPatternRenderVideoRT(t_XoHostInfo* host)
{
    if (!host->output) return 1;
    auto* px = static_cast<uint32_t*>(host->output);
    const int W = int(host->width), H = int(host->height);
    // The host's buffer holds whatever it held before (another frame, another thread's): an
    // unknown pattern gives zero bytes, as in a new picture, so every frame is the same.
    if (!paint(px, W, H, xo::fn(host)->myParamIntGet(host, TEST_PATTERN_FIELD, 0)) && W > 0 && H > 0)
        std::memset(px, 0, size_t(W) * size_t(H) * 4);
    return 1;
}
