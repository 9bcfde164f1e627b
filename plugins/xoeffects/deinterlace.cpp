// Deinterlace (motion-adaptive: combing measured per pixel, smoothed vertically, replaced by a
// 1-2-1 blend or the odd rows interpolated) and Deinterlace Basic (one field stretched).
#include <cstring>
#include <vector>

#include "icons.h"
#include "xoeffects.h"

// Registers two filters with the host and runs each either on pictures it asks the host to render
// or directly on the host's own input and output buffers. The declare functions pass a field table
// and a callback table to the host; the int cells here and in the namespace below hold field ids,
// not settings, and the callbacks use them to read the current values. The init callbacks set the
// starting values. Both render paths of a filter end in the same worker, so a change to
// deinterlace or mydeinterlace shows in both.
int paramINPUT = 0, paramTHRESHOLD = 0, paramEDGEDETECT = 0, paramBLEND = 0;

namespace {

// Ids for the second filter's fields, kept apart from the first filter's because both declarations
// can be live at once and each has its own InputA.
int basicInput = 0, basicMethod = 0;

const xo::Field kFields[] = {
    {.kind = "Input",
     .name = "InputA",
     .cell = &paramINPUT,
     .label = xo::Text::Inline,
     .labelText = "Input A",
     .flags = "XodfNone"},
    {.kind = "Long",
     .name = "Threshold",
     .cell = &paramTHRESHOLD,
     .label = xo::Text::Translated,
     .labelText = "Threshold [0..50]",
     .limits = true,
     .low = 0,
     .high = 100,
     .flags = "XodfHideCurve"},
    {.kind = "Long",
     .name = "Edgedetect",
     .cell = &paramEDGEDETECT,
     .label = xo::Text::Translated,
     .labelText = "Edge detection [0..180]",
     .limits = true,
     .low = 0,
     .high = 180,
     .flags = "XodfHideCurve"},
    {.kind = "Bool",
     .name = "Blending",
     .cell = &paramBLEND,
     .label = xo::Text::Translated,
     .labelText = "Blending",
     .flags = "XodfNone"},
};

// The numbers are the values that mydeinterlace receives as method; it compares with 0 and treats
// the rest alike.
const xo::Item kMethods[] = {{"Use upper field, dicard lower one", 0}, {"Use lower field, dicard upper one", 1}};
const xo::Field kBasicFields[] = {
    {.kind = "Input",
     .name = "InputA",
     .cell = &basicInput,
     .label = xo::Text::Inline,
     .labelText = "Input A",
     .flags = "XodfNone"},
    {.kind = "Selector",
     .name = "Method",
     .cell = &basicMethod,
     .label = xo::Text::Translated,
     .labelText = "Method",
     .flags = "XodfNone",
     .items = kMethods,
     .itemCount = 2,
     .itemLabels = xo::Text::Translated},
};

const xo::Callback kCallbacks[] = {
    XO_CALLBACK("InitFunction", DeinterlaceInit),
    XO_CALLBACK("RenderVideoFunction", DeinterlaceRenderVideo),
    XO_CALLBACK("RenderVideoFunctionRT", DeinterlaceRenderVideoRT),
};
const xo::Callback kBasicCallbacks[] = {
    XO_CALLBACK("InitFunction", Deinterlace2Init),
    XO_CALLBACK("RenderVideoFunction", Deinterlace2RenderVideo),
    XO_CALLBACK("RenderVideoFunctionRT", Deinterlace2RenderVideoRT),
};

// Builds the declaration for either filter. The velmira flag changes nothing but the menu path,
// while basic switches the title, context, callbacks and fields together; they must stay matched,
// because the callbacks read the cells of their own field table. The callback count is a literal 3
// for both tables and has to follow if a table grows.
xo::Effect effect(bool velmira, bool basic)
{
    return {
        .var = "obj",
        .header = xo::Header::Combined,
        .sign = basic ? "Deinterlace Basic 1.0 (Xo2)" : "Deinterlace 1.0 (Xo2)",
        .name = basic ? (velmira ? "Filters/Standard/Deinterlace Basic" : "Filters/Deinterlace Basic")
                      : (velmira ? "Filters/Standard/Deinterlace" : "Filters/Deinterlace"),
        .version = 1,
        .context = basic ? "Deinterlace2" : "Deinterlace",
        .type = "Filter",
        .description = xo::Text::Translated,
        .descriptionText = "This effect deinterlaces input image.",
        .icon = kDeinterlaceIcon,
        .callbacks = basic ? kBasicCallbacks : kCallbacks,
        .callbackCount = 3,
        .fields = basic ? kBasicFields : kFields,
        .fieldCount = basic ? xo::count(kBasicFields) : xo::count(kFields),
    };
}

// Scores how far the middle pixel sticks out from both vertical neighbours. The product is
// positive when it lies above both or below both, and negative on a slope. With 100, 140, 100 in
// each channel a term is (-40)(-40) = 1600 and the result 16000, as the weights add up to 10. The
// part with E lowers the score when the neighbours differ: for 100, 60, 140 the product is 3200,
// less 156 at E = 400 but less 12656 at E = 32400. Byte 3 is not read.
int64_t comb(const uint8_t* u, const uint8_t* m, const uint8_t* d, int64_t E)
{
    auto term = [&](int c) {
        const int64_t du = u[c] - m[c], dd = d[c] - m[c], ud = u[c] - d[c];
        return du * dd - ((E * ud * ud) >> 12);
    };
    return 3 * term(2) + 6 * term(1) + term(0);
}

// Returns null both for an unset input, which is reported here, and for a render that gave
// nothing, which is passed on without a message of its own.
t_XoPic* pictureFrom(t_XoHostInfo* host, int inputField)
{
    XoHostFunctions* f = xo::fn(host);
    const intptr_t input = f->myParamInputGet(host, inputField, 0);
    if (!input) return xo::fail(host, "No input"), nullptr;
    return f->myRenderPic(host, input, host->time);
}

} // namespace

// Works column by column: scores the rows, sums each score with its neighbours', then replaces the
// pixels whose sum exceeds the threshold. A result depends on pixels of its own column alone,
// which is what lets one column of buffering serve an in-place call.
int deinterlace(uint32_t* dst, const uint32_t* src, int width, int height, int t, int e, int blend)
{
    if (width <= 0 || height <= 0) return 1;
    // A picture of one row has no field to compare with.
    if (height < 2) {
        // The buffers may be the same, so memmove rather than memcpy.
        std::memmove(dst, src, size_t(width) * 4);
        return 1;
    }
    e = std::min(e, 180);
    // The factor 4 matches the 1-2-1 weights of the sum S below. For t = 10, T is 400: rows
    // alternating by 3 grey levels score 90 each and give S = 360, which stays, while a difference
    // of 4 gives 640 and is replaced. With t = 0 a flat area still stays, since S must be greater
    // than 0.
    const int64_t T = 4 * int64_t(t) * t, E = int64_t(e) * e;
    const auto* s = reinterpret_cast<const uint8_t*>(src);
    // Destination and source may be the same buffer: the column is read ahead into locals.
    std::vector<uint32_t> column(static_cast<size_t>(height));
    std::vector<int64_t> combs(static_cast<size_t>(height));
    // The row offset is computed in size_t so that a large picture cannot overflow int.
    auto px = [&](int r, int c) { return s + (size_t(r) * size_t(width) + size_t(c)) * 4; };
    for (int c = 0; c < width; ++c) {
        for (int r = 0; r < height; ++r) {
            // Edge rows use their one neighbour twice, so row 0 is compared with row 1 on both
            // sides. This needs at least two rows, which the early return above ensures.
            const int ru = r == 0 ? 1 : r - 1, rd = r == height - 1 ? height - 2 : r + 1;
            combs[size_t(r)] = comb(px(ru, c), px(r, c), px(rd, c), E);
        }
        // A second pass is needed because the sum for row r also uses the score of row r + 1.
        for (int r = 0; r < height; ++r) {
            const int ru = r == 0 ? 1 : r - 1, rd = r == height - 1 ? height - 2 : r + 1;
            // Scores beyond the edges count as 0 and are not mirrored, so the first and last row
            // need a stronger score of their own to pass T.
            const int64_t S =
                (r > 0 ? combs[size_t(r - 1)] : 0) + 2 * combs[size_t(r)] + (r + 1 < height ? combs[size_t(r + 1)] : 0);
            uint32_t v;
            std::memcpy(&v, px(r, c), 4);
            // Without blending the even rows are kept exactly and just the odd ones can be rebuilt
            // from them; with blending both kinds are candidates.
            if (S > T && (blend || (r & 1))) {
                // The neighbours come from the source and not from column, so a row replaced
                // earlier in this pass does not feed into the next one.
                const uint8_t *u = px(ru, c), *m = px(r, c), *d = px(rd, c);
                uint8_t out[4] = {0, 0, 0, 0};
                // For 100, 140, 100 blending gives 480 >> 2 = 120 and interpolation gives 100. The
                // sums are ints, so they cannot wrap at 255.
                for (int ch = 0; ch < 3; ++ch)
                    out[ch] = uint8_t(blend ? (u[ch] + 2 * m[ch] + d[ch]) >> 2 : (u[ch] + d[ch]) >> 1);
                std::memcpy(&v, out, 4);
            }
            column[size_t(r)] = v;
        }
        for (int r = 0; r < height; ++r) dst[size_t(r) * size_t(width) + size_t(c)] = column[size_t(r)];
    }
    return 1;
}

// Scales one field up to the full height, without looking at motion.
int mydeinterlace(t_XoHostInfo* host, uint32_t* dst, const uint32_t* src, int width, int height, int method)
{
    if (width <= 0 || height <= 0) return 1;
    if (height < 2) {
        std::memmove(dst, src, size_t(width) * 4);
        return 1;
    }
    // Starting at row 0 or row 1 and stepping two rows at a time picks one field. The field height
    // is rounded down: of five rows, method 0 uses rows 1 and 3 and the other uses 0 and 2, so
    // reading stays inside the source.
    const uint32_t* from = src + (method == 0 ? size_t(width) : 0);
    xo::fn(host)->XoBufferScale32(reinterpret_cast<_color_t*>(const_cast<uint32_t*>(from)), 2 * width, width,
                                  height >> 1, reinterpret_cast<_color_t*>(dst), width, width, height, 2);
    return 1;
}

int ProcessDeinterlaceDeclare(t_XoHostInfo* host) { return xo::declare(host, effect(xo::hostIsVelmira(host), false)); }

int ProcessDeinterlace2Declare(t_XoHostInfo* host) { return xo::declare(host, effect(xo::hostIsVelmira(host), true)); }

// Starts from the previous track with threshold 10 and edge detection 20, interpolating rather
// than blending.
int DeinterlaceInit(t_XoHostInfo* host)
{
    XoHostFunctions* f = xo::fn(host);
    f->myParamInputSet(host, paramINPUT, 0, reinterpret_cast<intptr_t>(f->myPreviousTrack(host)));
    f->myParamIntSet(host, paramTHRESHOLD, 0, 10);
    f->myParamIntSet(host, paramEDGEDETECT, 0, 20);
    f->myParamIntSet(host, paramBLEND, 0, 0);
    return 1;
}

int Deinterlace2Init(t_XoHostInfo* host)
{
    XoHostFunctions* f = xo::fn(host);
    f->myParamInputSet(host, basicInput, 0, reinterpret_cast<intptr_t>(f->myPreviousTrack(host)));
    f->myParamIntSet(host, basicMethod, 0, 0);
    return 1;
}

// Renders the input, then writes into a new picture of the same size that goes to the caller. The
// input picture is left unchanged.
t_XoPic* DeinterlaceRenderVideo(t_XoHostInfo* host)
{
    XoHostFunctions* f = xo::fn(host);
    t_XoPic* pic = pictureFrom(host, paramINPUT);
    if (!pic) return nullptr;
    if (!pic->pix32) return xo::fail(host, "Unsupported pixel size"), nullptr;
    t_XoPic* out = f->myPicCreate32(pic->width, pic->height);
    if (!out || !out->pix32) return xo::fail(host, "No memory"), nullptr;
    deinterlace(reinterpret_cast<uint32_t*>(out->pix32), reinterpret_cast<uint32_t*>(pic->pix32), pic->width,
                pic->height, f->myParamIntGet(host, paramTHRESHOLD, 0), f->myParamIntGet(host, paramEDGEDETECT, 0),
                f->myParamIntGet(host, paramBLEND, 0) != 0);
    return out;
}

// Works on the host's buffers without creating a picture. The depth is checked first because the
// buffers are then read as 32-bit pixels; a missing buffer returns 0 without a message.
int DeinterlaceRenderVideoRT(t_XoHostInfo* host)
{
    XoHostFunctions* f = xo::fn(host);
    if (host->bitsPerPixel != 32) return xo::fail(host, "Unsupported pixel size");
    if (!host->inputA || !host->output) return 0;
    return deinterlace(static_cast<uint32_t*>(host->output), static_cast<uint32_t*>(host->inputA), int(host->width),
                       int(host->height), f->myParamIntGet(host, paramTHRESHOLD, 0),
                       f->myParamIntGet(host, paramEDGEDETECT, 0), f->myParamIntGet(host, paramBLEND, 0) != 0);
}

t_XoPic* Deinterlace2RenderVideo(t_XoHostInfo* host)
{
    XoHostFunctions* f = xo::fn(host);
    t_XoPic* pic = pictureFrom(host, basicInput);
    if (!pic) return nullptr;
    if (!pic->pix32) return xo::fail(host, "Unsupported pixel size"), nullptr;
    t_XoPic* out = f->myPicCreate32(pic->width, pic->height);
    if (!out || !out->pix32) return xo::fail(host, "No memory"), nullptr;
    // The same worker serves the direct path below, so both give the same field for a method.
    mydeinterlace(host, reinterpret_cast<uint32_t*>(out->pix32), reinterpret_cast<uint32_t*>(pic->pix32), out->width,
                  out->height, f->myParamIntGet(host, basicMethod, 0));
    return out;
}

int Deinterlace2RenderVideoRT(t_XoHostInfo* host)
{
    if (host->bitsPerPixel != 32) return xo::fail(host, "Unsupported pixel size");
    if (!host->inputA || !host->output) return 0;
    return mydeinterlace(host, static_cast<uint32_t*>(host->output), static_cast<uint32_t*>(host->inputA),
                         int(host->width), int(host->height), xo::fn(host)->myParamIntGet(host, basicMethod, 0));
}
