// Bump (Xorvantine hosts): a picture lit as a relief. A height map (alpha or brightness of the
// mask, or of the input) gives the normals; ambient, diffuse and specular light shade the input,
// optionally displaced first by the heights (stretch, lens or refraction).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "xoeffects.h"
#include "xpmicon.h"

namespace {

// Field ids in the same order as the DataFieldAdd calls in ProcessBumpDeclare, from Input = 0 to
// Displacement = 11. Init and render address the fields by these numbers, so a field inserted in
// one place must be inserted in the other too.
enum {
    kInput = 0,
    kMask = 1,
    kMaskSource = 2,
    kAmbient = 3,
    kDiffuse = 4,
    kSpecular = 5,
    kShiness = 6,
    kAsimuth = 7,
    kDelta = 8,
    kSlope = 9,
    kDisplacementType = 10,
    kDisplacement = 11
};

constexpr double kPi = 3.14159265358979323846;

// Built once, on the first call, and kept for the life of the library, because the declaration
// hands the host the address of its lines.
const xo::XpmIcon& icon()
{
    static const xo::XpmIcon i(112, 2, [](int x, int y, int n) {
        // The two waves keep v between 0 and 1, so the colour index stays within 1 to n - 1 and
        // index 0 is not used. At x = 0, y = 0, v is 0.75; with n = 10 that gives 1 + int(6.0) =
        // 7.
        const double v = 0.5 + 0.25 * std::sin(x / 7.0) + 0.25 * std::cos(y / 5.0);
        return 1 + int(v * (n - 2));
    });
    return i;
}

// Channel access of a 32-bit or 64-bit picture; values at the picture's own depth.
struct Pic {
    // Borrowed: copies of a Pic share the same pixels, and nothing is freed here.
    t_XoPic* p;
    bool wide; // 16-bit channels
    int w() const { return p->width; }
    int h() const { return p->height; }
    int max() const { return wide ? 65535 : 255; }
    // channel 0 blue, 1 green, 2 red, 3 alpha
    int get(int x, int y, int c) const
    {
        // Rows follow each other without padding. The factors are widened before the
        // multiplication, so a large picture does not overflow int.
        const size_t i = size_t(y) * size_t(p->width) + size_t(x);
        if (wide) return p->pix64[i * 4 + size_t(c)];
        const _color_t& px = p->pix32[i];
        return c == 0 ? px.b : c == 1 ? px.g : c == 2 ? px.r : px.a;
    }
    // Const because only the pixels change, not the wrapper. The value is cast to the channel type
    // without clamping, so the caller must keep it within 0 to max().
    void set(int x, int y, int c, int v) const
    {
        const size_t i = size_t(y) * size_t(p->width) + size_t(x);
        if (wide) {
            p->pix64[i * 4 + size_t(c)] = uint16_t(v);
            return;
        }
        _color_t& px = p->pix32[i];
        (c == 0 ? px.b : c == 1 ? px.g : c == 2 ? px.r : px.a) = uint8_t(v);
    }
};

// The 8-bit plane wins when a picture has both. A null picture still gives a Pic, but its size and
// pixels must not then be asked for.
Pic wrapPic(t_XoPic* p) { return Pic{p, p && !p->pix32 && p->pix64}; }

// Bilinear sample of blue, green and red at (u, v) of the source, rows and columns held to its edge;
// values brought to the depth `toMax`.
void sampleInto(const Pic& s, double u, double v, int toMax, int out[3])
{
    // The small bias keeps a coordinate that rounding left just under a whole number on that
    // number: 2.9999999 gives iu = 3 and fu of about -0.0000001, not column 2 with a weight of
    // nearly 1.
    const int iu = int(u + 0.000001), iv = int(v + 0.000001);
    const double fu = u - iu, fv = v - iv;
    auto at = [&](int x, int y, int c) {
        x = std::clamp(x, 0, s.w() - 1);
        y = std::clamp(y, 0, s.h() - 1);
        const int raw = s.get(x, y, c);
        // The factor 257 maps the full ranges onto each other exactly: 255 * 257 = 65535, and
        // 65535 / 257 = 255.
        return s.max() == toMax ? raw : (toMax == 255 ? raw / 257 : raw * 257);
    };
    for (int c = 0; c < 3; ++c) {
        const double top = at(iu, iv, c) * (1 - fu) + at(iu + 1, iv, c) * fu;
        const double bottom = at(iu, iv + 1, c) * (1 - fu) + at(iu + 1, iv + 1, c) * fu;
        out[c] = int(top * (1 - fv) + bottom * fv);
    }
}

bool fail(t_XoHostInfo* host, const char* text)
{
    xo::fail(host, text);
    return false;
}

// Displacement 1 (Displacement Normalized) and 2 (Lens Normalized): rows and columns remapped by
// running sums of a per-pixel stretch from the heights in out's alpha.
bool remap(t_XoHostInfo* host, const Pic& out, const Pic& src, int type, double dp)
{
    const int W = out.w(), H = out.h();
    if (W <= 0 || H <= 0) return true;
    const bool wide = out.wide;
    // Heights are read from alpha while the last pass writes only channels 0 to 2, so the heights
    // survive for the lighting.
    auto hh = [&](int x, int y) { return out.get(x, y, 3); };
    std::vector<int> colStretch, rowStretch, colTotal, rowTotal, cum;
    try {
        colStretch.resize(size_t(W) * H);
        rowStretch.resize(size_t(W) * H);
        cum.resize(size_t(W) * H);
        colTotal.assign(size_t(W), 0);
        rowTotal.assign(size_t(H), 0);
    } catch (...) {
        return fail(host, "Memory allocation error");
    }
    std::vector<int> colSum(size_t(W), 0), rowSum(size_t(H), 0);
    if (type == 1) {
        // The slope at which the stretch saturates; a larger displacement lowers it and so
        // exaggerates gentler slopes. For dp = 0.8, d is 55 and a slope of 11 becomes 11 * 255 /
        // 55 = 51. For dp from 0 to 1, d runs from 255 down to 5, so the division never meets
        // zero.
        const int d = std::min(255, int((1 - dp) * 250 + 5 + 0.0001));
        auto clampG = [&](int g) { return g > d ? 255 : g < -d ? -255 : g * 255 / d; };
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                int gv = 0, gh = 0;
                // Slopes are height lost per pixel, positive where the relief falls downwards.
                // Edge rows have one neighbour and use a single step; inner pixels use a two-row
                // difference averaged over three columns, hence the 6. A ramp rising by 10 per row
                // gives -10 in both cases. A single row has no vertical slope.
                if (H > 1) {
                    if (y == 0)
                        gv = hh(x, 0) - hh(x, 1);
                    else if (y == H - 1)
                        gv = hh(x, H - 2) - hh(x, H - 1);
                    else if (x > 0 && x < W - 1)
                        gv = (hh(x - 1, y - 1) - hh(x - 1, y + 1) + hh(x, y - 1) - hh(x, y + 1) + hh(x + 1, y - 1) -
                              hh(x + 1, y + 1)) /
                             6;
                    else
                        gv = (hh(x, y - 1) - hh(x, y + 1)) / 2;
                }
                if (W > 1) {
                    if (x == 0)
                        gh = hh(0, y) - hh(1, y);
                    else if (x == W - 1)
                        gh = hh(W - 2, y) - hh(W - 1, y);
                    else if (y > 0 && y < H - 1)
                        gh = (hh(x - 1, y - 1) - hh(x + 1, y - 1) + hh(x - 1, y) - hh(x + 1, y) + hh(x - 1, y + 1) -
                              hh(x + 1, y + 1)) /
                             6;
                    else
                        gh = (hh(x - 1, y) - hh(x + 1, y)) / 2;
                }
                const size_t i = size_t(y) * W + size_t(x);
                // The offset of 255 moves the clamped slope into 0 to 510. No step is negative, so
                // the running sums never turn back and the picture cannot fold over itself.
                colStretch[i] = clampG(gv) + 255;
                rowStretch[i] = clampG(gh) + 255;
                colSum[size_t(x)] += gv + 255;
                rowSum[size_t(y)] += gh + 255;
            }
    } else {
        // The lens takes the height itself, not its slope. With dp = 0.8 the gain is 204, so an
        // 8-bit height of 255 gives a step of 332 and a height of 0 gives 128: high ground moves
        // faster through the source and shows it smaller.
        const int gain = std::min(255, int(dp * 254 + 1 + 0.5));
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const int s = hh(x, y) * gain / (wide ? 65535 : 255) + 128;
                const size_t i = size_t(y) * W + size_t(x);
                colStretch[i] = rowStretch[i] = s;
                colSum[size_t(x)] += s;
                rowSum[size_t(y)] += s;
            }
    }
    for (int x = 0; x < W; ++x) {
        colTotal[size_t(x)] = H == 1 ? 255 : colSum[size_t(x)];
        // The vertical sums are prepared column by column because the final pass goes row by row
        // and needs every column's sum at once.
        int run = 0;
        for (int y = 0; y < H; ++y) {
            run += colStretch[size_t(y) * W + size_t(x)];
            cum[size_t(y) * W + size_t(x)] = run;
        }
    }
    for (int y = 0; y < H; ++y) rowTotal[size_t(y)] = W == 1 ? 0 : rowSum[size_t(y)];
    if (W == 1) return true;
    // Both pictures carry their own position in the frame; the difference turns a pixel of out
    // into a pixel of src.
    const int ox = out.p->x - src.p->x, oy = out.p->y - src.p->y;
    for (int y = 0; y < H; ++y) {
        // A row whose total is 0 gets factor 0 instead of a division by zero, which sends the
        // whole row to source column 0.
        const double fx = rowTotal[size_t(y)] ? double(W) / rowTotal[size_t(y)] : 0;
        double e = 0;
        for (int x = 0; x < W; ++x) {
            e += rowStretch[size_t(y) * W + size_t(x)];
            const double fy = colTotal[size_t(x)] ? double(H) / colTotal[size_t(x)] : 0;
            const double u = e * fx, v = cum[size_t(y) * W + size_t(x)] * fy;
            int c[3];
            sampleInto(src, u + ox, v + oy, out.max(), c);
            for (int k = 0; k < 3; ++k) out.set(x, y, k, c[k]);
        }
    }
    return true;
}

} // namespace

// Moves each pixel's sampling point along the local slope of the heights in heightPic's alpha,
// then writes the sampled colours back into heightPic and leaves its alpha alone. Returns 0 only
// when the slope planes cannot be allocated; an empty picture counts as success.
extern "C" int BumpDisplaceByGradient(t_XoPic* heightPic, t_XoPic* srcPic, float k, t_XoHostInfo* host)
{
    const Pic hp = wrapPic(heightPic), sp = wrapPic(srcPic);
    const int W = hp.w(), H = hp.h();
    if (W <= 0 || H <= 0) return 1;
    std::vector<int> gy, gx;
    try {
        gy.resize(size_t(W) * H);
        gx.resize(size_t(W) * H);
    } catch (...) {
        xo::fail(host, "Memory allocation error");
        return 0;
    }
    // Heights are widened only when an 8-bit picture is used in a deeper render, so that the
    // slopes have 16-bit scale: 200 becomes 51400.
    const bool eight = host->bitsPerPixel <= 32 && !hp.wide;
    auto a = [&](int x, int y) { return eight || hp.wide ? hp.get(x, y, 3) : hp.get(x, y, 3) * 257; };
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // An axis one pixel long keeps slope 0, since there is no neighbour to compare with.
            int v = 0, h = 0;
            if (H > 1)
                v = y == 0       ? a(x, 0) - a(x, 1)
                    : y == H - 1 ? a(x, H - 2) - a(x, H - 1)
                                 : (a(x, y - 1) - a(x, y + 1)) / 2;
            if (W > 1)
                h = x == 0       ? a(0, y) - a(1, y)
                    : x == W - 1 ? a(W - 2, y) - a(W - 1, y)
                                 : (a(x - 1, y) - a(x + 1, y)) / 2;
            gy[size_t(y) * W + size_t(x)] = v;
            gx[size_t(y) * W + size_t(x)] = h;
        }
    // A 5 by 5 mean calms the slopes, so that fine grain in the heights does not tear the picture.
    // The outer two rows and columns keep their plain differences, because the window would reach
    // outside the plane there.
    if (W > 2 && H > 2)
        for (std::vector<int>* plane : {&gy, &gx})
            for (int y = 2; y < H - 2; ++y)
                for (int x = 2; x < W - 2; ++x) {
                    int sum = 0;
                    for (int dy = -2; dy <= 2; ++dy)
                        for (int dx = -2; dx <= 2; ++dx) sum += (*plane)[size_t(y + dy) * W + size_t(x + dx)];
                    (*plane)[size_t(y) * W + size_t(x)] = sum / 25;
                }
    // k works in reverse: the render passes 1 - displacement. A displacement of 0.8 arrives as k =
    // 0.2 and gives s = 204, so a slope of 10 moves the sampling point by 8 pixels.
    const int s = std::clamp(int((1 - k) * 255 + 0.5), 0, 255);
    const int ox = hp.p->x - sp.p->x, oy = hp.p->y - sp.p->y;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const double u = x + gx[size_t(y) * W + size_t(x)] * double(s) / 255;
            const double v = y + gy[size_t(y) * W + size_t(x)] * double(s) / 255;
            int c[3];
            sampleInto(sp, u + ox, v + oy, hp.max(), c);
            for (int ch = 0; ch < 3; ++ch) hp.set(x, y, ch, c[ch]);
        }
    return 1;
}

// Builds the effect in a host script variable, one statement at a time, and registers it with the
// final EffectAdd. On any other host it returns 0 before sending anything.
int ProcessBumpDeclare(t_XoHostInfo* host)
{
    if (!xo::hostIsXorvantine(host)) return 0;
    // Static, because only its address goes into the script.
    static const char kDescription[] = "Bump";
    XoScriptExecuteHi(host, "XoEffect eff;");
    XoScriptExecuteHi(host, "eff.Sign = \"Bump Xo2 native\";");
    XoScriptExecuteHi(host, "eff.Name = \"Complex Filters/Bump\";");
    XoScriptExecuteHi(host, "eff.Version = 4;");
    XoScriptExecuteHi(host, "eff.Description = (char *)" XO_ADDR ";", XO_PTR(kDescription));
    XoScriptExecuteHi(host, "eff.Icon = XoPicFromXPM( " XO_ADDR " );", XO_PTR(icon().lines()));
    XoScriptExecuteHi(host, "eff.InitFunction = " XO_ADDR ";", XO_PTR(&BumpInit));
    XoScriptExecuteHi(host, "eff.RenderVideoFunction = " XO_ADDR ";", XO_PTR(&BumpRenderVideo));
    XoScriptExecuteHi(host, "DataFieldAdd( &eff.df, \"Input\", \"Input\" );");
    XoScriptExecuteHi(host, "DataFieldAdd( &eff.df, \"Input\", \"Mask\" );");
    XoScriptExecuteHi(host, "DataFieldAdd( &eff.df, \"Selector\", \"Mask source\" );");
    // The item values are what the render tests: 1 takes the mean of the colour channels as
    // height, any other value takes alpha.
    XoScriptExecuteHi(host, "DataFieldSelItemAdd( &eff.df, \"Mask source\", \"%s\", 0x%X );", "Alpha", 0u);
    XoScriptExecuteHi(host, "DataFieldSelItemAdd( &eff.df, \"Mask source\", \"%s\", 0x%X );", "Intensity", 1u);
    XoScriptExecuteHi(host, "DataFieldAdd( &eff.df, \"FloatA\", \"Ambient\", 0.0, 1.0, \"both\", 0x008F00 );");
    XoScriptExecuteHi(host, "DataFieldAdd( &eff.df, \"FloatA\", \"Diffuse\", 0.0, 1.0, \"both\", 0x00CF00 );");
    XoScriptExecuteHi(host, "DataFieldAdd( &eff.df, \"FloatA\", \"Specular\", 0.0, 1.0, \"both\", 0x00FF00 );");
    XoScriptExecuteHi(host, "DataFieldAdd( &eff.df, \"FloatA\", \"Shiness\", 0.01, 100.0, \"bottom\", 0xFFFFFF );");
    XoScriptExecuteHi(host, "DataFieldAdd( &eff.df, \"Angle\", \"Asimuth\", 0xFFFF00 );");
    XoScriptExecuteHi(host, "DataFieldAdd( &eff.df, \"Angle\", \"Delta\", 0.0, 90.0, \"none\", 0xBF1F00 );");
    XoScriptExecuteHi(host, "DataFieldAdd( &eff.df, \"FloatA\", \"Slope\", -20.0, 20.0, \"none\", 0xDF7F00 );");
    XoScriptExecuteHi(host, "DataFieldAdd( &eff.df, \"Selector\", \"Displacement type\" );");
    // The index in this table is the stored value, which the render reads as dt; reordering the
    // names would change what saved choices do.
    const char* const types[4] = {"No displacement", "Displacement Normalized", "Lens Normalized", "Refraction"};
    for (unsigned k = 0; k < 4; ++k)
        XoScriptExecuteHi(host, "DataFieldSelItemAdd( &eff.df, \"Displacement type\", \"%s\", 0x%X );", types[k], k);
    XoScriptExecuteHi(host, "DataFieldAdd( &eff.df, \"FloatA\", \"Displacement\", 0.0, 1.0, \"both\", 0xFFFF00 );");
    XoScriptExecuteHi(host, "EffectAdd( eff );");
    return 1;
}

// Sets the starting values, with the previous track as Input. Mask, Mask source and Displacement
// type are not set here.
int BumpInit(t_XoHostInfo* host)
{
    XoHostFunctions* f = xo::fn(host);
    f->myParamInputSet(host, kInput, 0, reinterpret_cast<intptr_t>(f->myPreviousTrack(host)));
    f->myParamFloatSet(host, kAmbient, 0, 0.0, 0.0);
    f->myParamFloatSet(host, kDiffuse, 0, 0.1, 0.8);
    f->myParamFloatSet(host, kSpecular, 0, 0.2, 0.6);
    f->myParamFloatSet(host, kShiness, 0, 0.5, 0.3);
    f->myParamFloatSet(host, kAsimuth, 0, 0.7, 0.2);
    f->myParamFloatSet(host, kDelta, 0, 0.8, 0.125);
    f->myParamFloatSet(host, kSlope, 0, 1.0, 0.6);
    f->myParamFloatSet(host, kDisplacement, 0, 0.9, 0.8);
    return 1;
}

// Collects the heights in out's alpha, displaces the colours if asked, then multiplies them by the
// light computed from the height slopes. The caller receives the new picture, or null after a
// failure or a requested break.
t_XoPic* BumpRenderVideo(t_XoHostInfo* host)
{
    XoHostFunctions* f = xo::fn(host);
    const intptr_t in = f->myParamInputGet(host, kInput, 0), maskIn = f->myParamInputGet(host, kMask, 0);
    // Either input is enough: without a mask the input supplies its own heights, and without an
    // input the mask is lit on plain grey.
    if (!in && !maskIn) {
        xo::fail(host, "Inputs are not assigned");
        return nullptr;
    }
    const double T = host->time, P = host->position;
    t_XoPic* src = nullptr;
    if (in && !(src = f->myRenderPic(host, in, T))) return nullptr;
    // The render graph leaves the 16-bit render slot empty: the mask's 8-bit channels are widened.
    t_XoPic* m = nullptr;
    if (maskIn && !(m = f->myRenderPic(host, maskIn, T))) return nullptr;
    auto at = [&](int id) { return f->myParamFloatGet(host, id, 0, P); };
    const double ka = at(kAmbient), kd = at(kDiffuse), ks = at(kSpecular), sh = at(kShiness), az = at(kAsimuth),
                 de = at(kDelta), sl = at(kSlope), dp = at(kDisplacement);
    const int ms = xo::intOf(host, kMaskSource), dt = xo::intOf(host, kDisplacementType);
    // The slope grows with the frame width, so the relief looks alike at different render sizes.
    // At width 1920 a Slope of 0.6 gives g = 1.8.
    const double g = double(host->width) * 2 * sl / 1280;
    // A deep render also needs the host to offer 64-bit pictures; otherwise the output has 8-bit
    // channels.
    const bool wide = host->bitsPerPixel > 32 && f->myPicCreate64;
    const int W = src ? src->width : int(host->width), H = src ? src->height : int(host->height);
    xo::OwnedPic outPic(host, wide ? f->myPicCreate64(W, H) : f->myPicCreate32(W, H));
    if (!outPic || !(wide ? (void*)outPic->pix64 : (void*)outPic->pix32)) {
        xo::fail(host, "Memory allocation error");
        return nullptr;
    }
    const Pic out{outPic.get(), wide};
    const int top = out.max();
    // Taking over the input's position keeps out and source pixel for pixel aligned, and the mask
    // lookup below depends on it.
    if (src) {
        outPic->x = src->x;
        outPic->y = src->y;
    } else {
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                for (int c = 0; c < 3; ++c) out.set(x, y, c, wide ? 200 * 257 : 200);
    }
    const Pic s = src ? wrapPic(src) : out;
    // Heights: into out's alpha, or a 16-bit plane for a 32-bit picture with a mask.
    std::vector<uint16_t> plane;
    if (!m) {
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                int v = ms == 1 ? (s.get(x, y, 0) + s.get(x, y, 1) + s.get(x, y, 2)) / 3 : s.get(x, y, 3);
                if (s.max() != top) v = top == 255 ? v / 257 : v * 257;
                out.set(x, y, 3, v);
            }
    } else {
        const Pic mp = wrapPic(m);
        auto m16 = [&](int x, int y, int c) { return mp.wide ? mp.get(x, y, c) : mp.get(x, y, c) * 257; };
        if (!wide) {
            try {
                plane.assign(size_t(W) * size_t(H), 0);
            } catch (...) {
                xo::fail(host, "Memory allocation error");
                return nullptr;
            }
        }
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                // Goes from out through the frame into the mask: with out at 10 and the mask at 4,
                // column 3 reads mask column 9. Pixels outside the mask keep height 0.
                const int X = outPic->x + x - m->x, Y = outPic->y + y - m->y;
                int v = 0;
                if (X >= 0 && Y >= 0 && X < m->width && Y < m->height)
                    v = ms == 1 ? (m16(X, Y, 0) + m16(X, Y, 1) + m16(X, Y, 2)) / 3 : m16(X, Y, 3);
                if (wide)
                    out.set(x, y, 3, v);
                else
                    plane[size_t(y) * W + size_t(x)] = uint16_t(v);
            }
    }
    // The alpha carries the height in every case (a mask's too, not only before a displacement).
    if (!plane.empty())
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) out.set(x, y, 3, plane[size_t(y) * W + size_t(x)] / 257);
    // The colours to be lit: the source itself, or out once a displacement has written there.
    // Lighting out in place works because each pixel's colour is read before it is replaced and
    // the slopes come only from the heights.
    Pic light = s;
    if (dt != 0) {
        if (dt == 1 || dt == 2) {
            if (!remap(host, out, s, dt, dp)) return nullptr;
        } else if (!BumpDisplaceByGradient(outPic.get(), s.p, float(1 - dp), host)) {
            xo::fail(host, "Memory allocation error");
            return nullptr;
        }
        light = out;
    }
    // Both angles are fractions of a full turn: az = 0.2 gives theta of 18 degrees, and de = 0.125
    // tilts the light 45 degrees from the viewing axis. The resulting light vector has length 1.
    const double theta = kPi / 2 - 2 * kPi * az, phi = 2 * kPi * de;
    const double Lx = -std::sin(phi) * std::cos(theta), Ly = -std::sin(phi) * std::sin(theta), Lz = std::cos(phi);
    auto height = [&](int x, int y) -> double {
        // Everything beyond the picture lies at height 0, so a raised border is shaded like a
        // cliff.
        if (x < 0 || y < 0 || x >= W || y >= H) return 0;
        if (!plane.empty()) return plane[size_t(y) * W + size_t(x)] / 65535.0;
        return out.get(x, y, 3) / double(top);
    };
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            const double gx = (height(x - 1, y) - height(x + 1, y)) * g, gy = (height(x, y - 1) - height(x, y + 1)) * g;
            // The surface normal is (gx, gy, 1) / n, and nl is the cosine between it and the
            // light. On flat ground n = 1 and nl = Lz.
            const double n = std::sqrt(1 + gx * gx + gy * gy), nl = (Lz + gx * Lx + gy * Ly) / n;
            double I;
            if (nl > 0)
                I = std::max(0.0, ka + kd * nl + ks * std::pow(std::fabs(2 * nl / n - Lz), sh));
            else
                I = std::max(ka, 0.0);
            for (int c = 0; c < 3; ++c) {
                int v = light.get(x, y, c);
                if (light.max() != top) v = top == 255 ? v / 257 : v * 257;
                // The light factor may exceed 1, so the result is held to the top value: 200 at
                // factor 1.5 would be 300 and becomes 255.
                out.set(x, y, c, std::min(top, int(v * I)));
            }
        }
        if (xo::breakRequested(host)) {
            f->TwErrorSet(host, "");
            return nullptr;
        }
    }
    return outPic.release();
}
