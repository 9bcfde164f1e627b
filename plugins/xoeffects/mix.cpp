// Mix: the cross-fade of two inputs by the animated "Transition" ratio, and the two picture
// mixing kernels (over the union with a carried remainder, over the intersection truncated).
#include <emmintrin.h>

#include <algorithm>
#include <cstring>

#include "icons.h"
#include "xoeffects.h"

namespace {

// Declares a two-input transition and blends the inputs' pictures with 12-bit fixed-point weights.
// Initialisation lays a ramp on the ratio, and rendering reads it at the host's position: at
// either end it returns a copy of one input, in between it renders both and passes them to the
// union kernel. The intersection kernel takes the same arguments but covers just the shared area
// and carries nothing between pixels. Both kernels return a new picture or null, and test for a
// break request after each row.
enum { INPUT_A = 0, INPUT_B = 1, TRANSITION = 2, CLIPPING = 3 };

int fClipping = 0; // kept only while the declaration runs

const xo::Item kClipping[] = {{"Union", 0}};

// The rows stand in the order of the ids above, which the render code uses to address the inputs
// and the ratio.
const xo::Field kFields[] = {
    {.kind = "Input", .name = "Input A", .older = true},
    {.kind = "Input", .name = "Input B", .older = true},
    {.kind = "FloatA",
     .name = "Transition",
     .label = xo::Text::Translated,
     .labelText = "Transition",
     .limits = true,
     .low = 0.0,
     .high = 1.0,
     .flags = "XodfBothLimits",
     .colour = "0x0"},
    {.kind = "Selector",
     .name = "Clipping",
     .cell = &fClipping,
     .label = xo::Text::Translated,
     .labelText = "Clipping",
     .flags = "XodfHide",
     .items = kClipping,
     .itemCount = xo::count(kClipping),
     .itemLabels = xo::Text::Translated},
};

const xo::Callback kCallbacks[] = {
    XO_CALLBACK("InitFunction", MixInit),
    XO_CALLBACK("RenderVideoFunction", MixRenderVideo),
};

// The name, and with it the category, depends on the host, so the description is built per call;
// the sign is the same for both. The tables it points to are static and outlive the returned
// value.
xo::Effect effect(bool velmira)
{
    return {
        .var = "eff",
        .header = xo::Header::Split,
        .sign = "Mix Xo2 native",
        .name = velmira ? "Transitions/Dissolve/Mix" : "Compositing/Mix",
        .version = 1,
        .context = "Mix",
        .type = "Transition",
        .description = xo::Text::Translated,
        .descriptionText = "Mixes two inputs",
        .icon = kMixIcon,
        .callbacks = kCallbacks,
        .callbackCount = xo::count(kCallbacks),
        .fields = kFields,
        .fieldCount = xo::count(kFields),
        .parenCells = false,
    };
}

// One input rendered at the request time, as a picture of the caller's.
t_XoPic* copyOf(t_XoHostInfo* host, int field)
{
    // The rendered picture is only read and then copied, so the caller can hand the result on as
    // its own. A failed render gives null.
    XoHostFunctions* f = xo::fn(host);
    t_XoPic* pic = f->myRenderPic(host, f->myParamInputGet(host, field, 0), host->time);
    return pic ? f->XoPicCopy(pic) : nullptr;
}

} // namespace

int ProcessMixDeclare(t_XoHostInfo* host) { return xo::declare(host, effect(xo::hostIsVelmira(host))); }

int MixInit(t_XoHostInfo* host)
{
    // Two points, value 0 at position 0 and value 1 at position 1, make the default fade run from
    // input A to input B.
    xo::fn(host)->myParamFloatSet(host, TRANSITION, 0, 0.0, 0.0);
    xo::fn(host)->myParamFloatSet(host, TRANSITION, 0, 1.0, 1.0);
    return 1;
}

t_XoPic* MixRenderVideo(t_XoHostInfo* host)
{
    XoHostFunctions* f = xo::fn(host);
    const float x = float(f->myParamFloatGet(host, TRANSITION, 0, float(host->position)));
    // At the ends one input is rendered and the other is not needed at all. The result then has
    // that input's own rectangle, not the union.
    if (x <= 0.0f) return copyOf(host, INPUT_A);
    if (x >= 1.0f) return copyOf(host, INPUT_B);
    // An unassigned input reaches the render slot as 0: the host sets the text.
    t_XoPic* a = f->myRenderPic(host, f->myParamInputGet(host, INPUT_A, 0), host->time);
    if (!a) return nullptr;
    t_XoPic* b = f->myRenderPic(host, f->myParamInputGet(host, INPUT_B, 0), host->time);
    if (!b) return nullptr;
    return mix_pics_union(a, b, x, host);
}

extern "C" t_XoPic* mix_pics_union(const t_XoPic* a, const t_XoPic* b, float x, t_XoHostInfo* host)
{
    XoHostFunctions* f = xo::fn(host);
    // The smallest rectangle holding both pictures. With a at x 0 and b at x 50, both 100 wide, x0
    // is 0, x1 is 150 and the result is 150 wide.
    const int x0 = std::min<int>(a->x, b->x), y0 = std::min<int>(a->y, b->y);
    const int x1 = std::max(a->x + a->width, b->x + b->width);
    const int y1 = std::max(a->y + a->height, b->y + b->height);
    xo::OwnedPic r(host, f->myPicCreate32(x1 - x0, y1 - y0));
    if (!r) {
        xo::fail(host, COMMON_STR[XO_STR_NOMEM]);
        return nullptr;
    }
    r->x = int16_t(x0);
    r->y = int16_t(y0);
    const int W = x1 - x0, H = y1 - y0;
    // Places a inside the result first; the blend below then works in place, reading a's side from
    // the result itself. Outside a it reads what myPicCreate32 left there.
    for (int row = 0; row < a->height; ++row)
        std::memcpy(r->pix32 + size_t(a->y - y0 + row) * size_t(W) + size_t(a->x - x0),
                    a->pix32 + size_t(row) * size_t(a->width), size_t(a->width) * 4);
    // The weights add up to exactly 4096: x = 0.25 gives t = 1024 and wa = 3072. Deriving wa from
    // t, not from x, keeps that sum despite the truncation.
    const int t = int(x * 4096.0f), wa = 4096 - t;
    // b's columns within R.
    const int bx0 = b->x - x0, bx1 = bx0 + b->width;
    // Within 0..4096 no sum leaves 0..255 x 4096 + 4095, so the limits never act: each channel's
    // value is its sum >> 12 and the remainder its low 12 bits.
    const bool inRange = t >= 0 && t <= 4096;
    // The remainder starts at zero in each row and runs on across the columns. With x = 0.25, a =
    // 10 and b = 11 each sum adds 41984, so four equal pixels give 10, 10, 10, 11, which averages
    // the exact 10.25.
    for (int row = 0; row < H; ++row) {
        auto* p = reinterpret_cast<uint8_t*>(r->pix32 + size_t(row) * size_t(W));
        const int by = row + y0 - b->y;
        const uint8_t* q = by >= 0 && by < b->height
                               ? reinterpret_cast<const uint8_t*>(b->pix32 + size_t(by) * size_t(b->width))
                               : nullptr;
        int col = 0;
        // Splits the row at b's edges: before b, inside it, after it. In the example above with b
        // at 50, inA is 50 and inB is 150. In a row that b does not reach both equal W, so the
        // first loop does the whole row and q is never used.
        const int inA = q ? std::clamp(bx0, 0, W) : W, inB = q ? std::clamp(bx1, 0, W) : W;
        if (inRange) {
            // The four channels' sums side by side: o * wa + i * t from one multiply-add of
            // interleaved 16-bit pixels and weights, the carried remainders as 32-bit lanes.
            const __m128i zero = _mm_setzero_si128();
            // Each 32-bit lane holds wa in its low half and t in its high half, matching the order
            // in which step interleaves the result's byte and b's. This needs both weights to fit
            // a signed 16-bit number, which inRange ensures.
            const __m128i wOnly = _mm_set1_epi32(wa), wBoth = _mm_set1_epi32(int((unsigned(t) << 16) | unsigned(wa)));
            const __m128i low = _mm_set1_epi32(4095);
            __m128i acc = zero;
            auto step = [&](uint8_t* o, const uint8_t* in, __m128i w) {
                int32_t po, pi = 0;
                std::memcpy(&po, o, 4);
                if (in) std::memcpy(&pi, in, 4);
                const __m128i pair =
                    _mm_unpacklo_epi8(_mm_unpacklo_epi8(_mm_cvtsi32_si128(po), _mm_cvtsi32_si128(pi)), zero);
                acc = _mm_add_epi32(acc, _mm_madd_epi16(pair, w));
                const __m128i v = _mm_srli_epi32(acc, 12);
                acc = _mm_and_si128(acc, low);
                const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(v, v), zero);
                const int32_t out = _mm_cvtsi128_si32(bytes);
                std::memcpy(o, &out, 4);
            };
            for (; col < inA; ++col) step(p + 4 * col, nullptr, wOnly);
            for (; col < inB; ++col) step(p + 4 * col, q + 4 * (col - bx0), wBoth);
            for (; col < W; ++col) step(p + 4 * col, nullptr, wOnly);
        } else {
            // Serves callers that pass a ratio outside 0 to 1, where sums can leave the byte
            // range. 1044480 is 255 x 4096. What the limits cut off stays in acc and goes to the
            // next pixel: at x = 1.5, a = 100 and b = 255 sum to 1361920, so 255 is stored and
            // 317440 carried.
            int acc[4] = {0, 0, 0, 0};
            auto put = [&](uint8_t* px, const uint8_t* bp) {
                for (int c = 0; c < 4; ++c) {
                    acc[c] += px[c] * wa + (bp ? bp[c] * t : 0);
                    const int v = acc[c] > 1044480 ? 255 : acc[c] < 0 ? 0 : acc[c] >> 12;
                    px[c] = uint8_t(v);
                    acc[c] -= v << 12;
                }
            };
            for (; col < inA; ++col) put(p + 4 * col, nullptr);
            for (; col < inB; ++col) put(p + 4 * col, q + 4 * (col - bx0));
            for (; col < W; ++col) put(p + 4 * col, nullptr);
        }
        // Returning here gives up the unfinished picture, which r still owns.
        if (xo::breakRequested(host)) return nullptr;
    }
    return r.release();
}

extern "C" t_XoPic* mix_pics_intersect(const t_XoPic* a, const t_XoPic* b, float x, t_XoHostInfo* host)
{
    XoHostFunctions* f = xo::fn(host);
    const int x0 = std::max<int>(a->x, b->x), y0 = std::max<int>(a->y, b->y);
    const int x1 = std::min(a->x + a->width, b->x + b->width);
    const int y1 = std::min(a->y + a->height, b->y + b->height);
    // Disjoint rectangles share nothing: no picture, rather than one of negative size.
    if (x1 <= x0 || y1 <= y0) return nullptr;
    xo::OwnedPic r(host, f->myPicCreate32(x1 - x0, y1 - y0));
    if (!r) return nullptr;
    r->x = int16_t(x0);
    r->y = int16_t(y0);
    const int t = int(x * 4096.0f), wa = 4096 - t;
    const int W = x1 - x0;
    for (int row = 0; row < y1 - y0; ++row) {
        const int Y = row + y0;
        auto* o = reinterpret_cast<uint8_t*>(r->pix32 + size_t(row) * size_t(W));
        // The result's origin lies inside both inputs, so the offsets into each cannot be negative
        // and no row or column needs a test.
        const auto* pa =
            reinterpret_cast<const uint8_t*>(a->pix32 + size_t(Y - a->y) * size_t(a->width) + size_t(x0 - a->x));
        const auto* pb =
            reinterpret_cast<const uint8_t*>(b->pix32 + size_t(Y - b->y) * size_t(b->width) + size_t(x0 - b->x));
        // Without a carry, the 10 and 11 of the example above give 10 in every pixel. No limits
        // are applied, so x must lie within 0 to 1 for the value to fit the byte.
        for (int i = 0; i < W * 4; ++i) o[i] = uint8_t((pa[i] * wa + pb[i] * t) >> 12);
        if (xo::breakRequested(host)) return nullptr;
    }
    return r.release();
}
