// Fill Geometry: the host's matte of a shape (slot 55), filled with a colour and opacity over a
// copy of the background, after an optional shadow of the same shape moved by an offset.
#include <cmath>

#include "icons.h"
#include "xoeffects.h"

namespace {

// These numbers must match the order in which kStatements adds fields. Selector items, group items
// and help texts take no number, so Color is 3, and the group statements' 0x6 to 0xB stand for
// SHADOW_COLOR to SHADOW_ALPHA.
enum {
    BACKGROUND = 0,
    GEOMETRY,
    METHOD,
    COLOR,
    OPACITY,
    FUZZINESS,
    SHADOW_COLOR,
    SHADOW_OPACITY,
    SHADOW_FUZZINESS,
    SHADOW_ANGLE,
    SHADOW_OFFSET,
    SHADOW_ALPHA,
    SHADOW_GROUP
};

// The script receives the address of this text, not a copy, so it needs static storage.
const char kDescription[] =
    "This effect is one of the most frequently used. It shades given geomerty, pastes it over the "
    "input image and (optionally) drops a shadow from it. There are parameters to control color "
    "and edge fuzziness of shaded geometry and its shadow.<br><br>Required inputs: Geometry, "
    "Background image.";

// The statements after the header, in order (the form's field ids follow from it).
const char* const kStatements[] = {
    "DataFieldAdd( &eff.df, \"Input\", \"Background\" );",
    "DataFieldAdd( &eff.df, \"Geometry\", \"Geometry\" );",
    "DataFieldAdd( &eff.df, \"Selector\", \"Method\" );",
    "DataFieldSelItemAdd( &eff.df, \"Method\", \"Union\", 0x0 );",
    "DataFieldSelItemAdd( &eff.df, \"Method\", \"Combine\", 0x1 );",
    "DataFieldAdd( &eff.df, \"RGBcolor\", \"Color\", XodfHideCurve );",
    "DataFieldAdd( &eff.df, \"Alpha\", \"Opacity\" );",
    "DataFieldAdd( &eff.df, \"FloatA\", \"Fuzziness\", 0.0, 1.0, \"bottom\", 0xFFFF00 );",
    "XoDataFieldAdd( &eff.df, \"RGBcolor\", \"ShadowColor\", \"Color\", XodfHideCurve );",
    "XoDataFieldAdd( &eff.df, \"Alpha\", \"ShadowOpacity\", \"Opacity\", XodfHideCurve );",
    "XoDataFieldAdd( &eff.df, \"FloatA\", \"ShadowFuzziness\", \"Fuzziness\", 0.0, 1.0, "
    "XodfMinLimit|XodfHideCurve, 0xAAAA00 );",
    "XoDataFieldAdd( &eff.df, \"Angle\", \"ShadowAngle\", \"Angle\", -1000000.0, 1000000.0, "
    "XodfBothLimits|XodfHideCurve );",
    "XoDataFieldAdd( &eff.df, \"FloatA\", \"ShadowOffset\", \"Offset\", 0.0, 1.0, "
    "XodfMinLimit|XodfHideCurve, 0xAA44AA );",
    "XoDataFieldAdd( &eff.df, \"Bool\", \"ShadowAlpha\", \"Add shadow alpha to output\" );",
    "DataFieldAdd( &eff.df, \"VGroup\", \"Shadow\", XodfHideContent );",
    "DataFieldGroupItemAdd( &eff.df, \"Shadow\", 0x6 );",
    "DataFieldGroupItemAdd( &eff.df, \"Shadow\", 0x7 );",
    "DataFieldGroupItemAdd( &eff.df, \"Shadow\", 0x8 );",
    "DataFieldGroupItemAdd( &eff.df, \"Shadow\", 0x9 );",
    "DataFieldGroupItemAdd( &eff.df, \"Shadow\", 0xA );",
    "DataFieldGroupItemAdd( &eff.df, \"Shadow\", 0xB );",
    "XoDataFieldHelp( &eff.df, \"Method\", \"<b>Filling method.</b><br>Defines how the geometry "
    "is shaded. <i>Union</i> means that set operation union is applied for all closed contours in "
    "the geometry. <i>Combine</i> means operation intersection for for all closed contours.\" );",
    "XoDataFieldHelp( &eff.df, \"ShadowAlpha\", \"<b>Shadow Alpha</b><br>Effect puts "
    "alpha-channel of the generated shadow to the output image if this option is checked. "
    "Sometimes this is usefull.\" );",
    "EffectAdd( eff );",
};

// The alpha byte is set to 255 after reading; opacity comes from a field of its own and is applied
// later by composite().
_color_t colourAt(t_XoHostInfo* host, int field)
{
    _color_t c{0, 0, 0, 0};
    xo::fn(host)->myParamColorRGBGet(host, field, 0, &c, host->position);
    c.a = 255;
    return c;
}

// The colour channels of P from its alpha m: over src by k = m * opacity / 255 in 1/4096 steps,
// or, without a source, the colour scaled by m * opacity.
void composite(t_XoPic* P, const t_XoPic* src, _color_t c, double opacity)
{
    // One index serves both pictures, so src must have at least as many pixels as P and the same
    // row width. P's alpha is read but not written.
    const size_t n = size_t(P->width) * size_t(P->height);
    for (size_t i = 0; i < n; ++i) {
        _color_t& p = P->pix32[i];
        const int m = p.a;
        if (src) {
            // A matte value of 255 at opacity 0.5 gives k = 2048, an even mix of source and
            // colour.
            const int k = int(m * opacity * 4096 / 255);
            const _color_t s = src->pix32[i];
            p.b = uint8_t((s.b * (4096 - k) + c.b * k) >> 12);
            p.g = uint8_t((s.g * (4096 - k) + c.g * k) >> 12);
            p.r = uint8_t((s.r * (4096 - k) + c.r * k) >> 12);
        } else {
            // Here the result is the colour multiplied by coverage: m = 200 at opacity 0.5 gives v
            // = 100, so a colour byte of 255 becomes 100.
            const int v = int(m * opacity);
            p.b = uint8_t(v * c.b / 255);
            p.g = uint8_t(v * c.g / 255);
            p.r = uint8_t(v * c.r / 255);
        }
    }
}

// The main matte over src (the shadow composite, owned, or the background), into P (owned).
t_XoPic* mainPass(t_XoHostInfo* host, t_XoPic* work, t_XoPic* composite_, TwGeo* shape, int method,
                  const t_XoPic* background = nullptr)
{
    // Both pictures are taken over on entry, so each return path releases them. The shadow
    // composite has to live until the end, because src may point to it.
    xo::OwnedPic P(host, work), shadow(host, composite_);
    const t_XoPic* src = composite_ ? composite_ : background;
    const double pos = host->position, W = double(host->width);
    const double o = xo::floatAt(host, OPACITY, pos);
    _color_t c = colourAt(host, COLOR);
    // Fuzziness is scaled with the frame width, to 100 pixels for a field of 1 at width 720; the
    // shadow's fuzziness uses the same scale.
    const double r = xo::floatAt(host, FUZZINESS, pos) * W / 7.2;
    // The matte has to be made before composite(), which takes its coverage from P's alpha. The
    // two zeros are the offset, which only the shadow uses.
    if (!xo::fn(host)->myGeoMask(host, P.get(), shape, host->time, method, &c, r, 0, 0)) return nullptr;
    composite(P.get(), src, c, o);
    return P.release();
}

} // namespace

// Registers the effect by sending script statements to the host. One host and version range is
// turned down without a message, a kernel version of 2999 or less with one. The variable eff must
// be declared first, and EffectAdd, the last entry of kStatements, comes after the fields and
// callbacks are set.
int ProcessFillAndShadowDeclare(t_XoHostInfo* host)
{
    if (xo::hostNamedExactly(host, "Velmira") && host->hostVersion <= 5999) return 0;
    if (xo::kernelVersion(host) <= 2999) return xo::fail(host, "Fill Geometry needs VaVavure version 3 or later.");
    XoScriptExecuteHi(host, "XoEffect eff;");
    XoScriptExecuteHi(host, "eff.Sign = \"FillGeometry Xo2 native\";");
    XoScriptExecuteHi(host, "eff.Name = \"Geometry Shading/Fill Geometry\";");
    XoScriptExecuteHi(host, "eff.Version = 1;");
    XoScriptExecuteHi(host, "eff.Description = (char *)" XO_ADDR ";", XO_PTR(kDescription));
    XoScriptExecuteHi(host, "eff.Icon = XoPicFromXPM( " XO_ADDR " );", XO_PTR(kFillGeometryIcon));
    XoScriptExecuteHi(host, "eff.InitFunction = " XO_ADDR ";", XO_PTR(&FillAndShadowInit));
    XoScriptExecuteHi(host, "eff.RenderVideoFunction = " XO_ADDR ";", XO_PTR(&FillAndShadowRenderVideo));
    // Sent through "%s" so that a percent sign in a statement would be taken as text and not as a
    // format.
    for (const char* statement : kStatements) XoScriptExecuteHi(host, "%s", statement);
    return 1;
}

// Starts with method 1, Combine, a dark blue fill and a shadow opacity of 0, so the shadow pass is
// skipped until that field is raised.
int FillAndShadowInit(t_XoHostInfo* host)
{
    XoHostFunctions* f = xo::fn(host);
    f->myParamIntSet(host, METHOD, 0, 1);
    _color_t navy{128, 0, 0, 0}, black{0, 0, 0, 0};
    f->myParamColorRGBSet(host, COLOR, 0, &navy, 0.1);
    f->myParamColorRGBSet(host, SHADOW_COLOR, 0, &black, 0.3);
    f->myParamFloatSet(host, OPACITY, 0, 0.1, 1.0);
    f->myParamFloatSet(host, SHADOW_OPACITY, 0, 0.3, 0.0);
    f->myParamFloatSet(host, FUZZINESS, 0, 0.1, 0.0);
    f->myParamFloatSet(host, SHADOW_FUZZINESS, 0, 0.3, 0.0);
    f->myParamFloatSet(host, SHADOW_OFFSET, 0, 0.3, 0.1);
    f->myParamFloatSet(host, SHADOW_ANGLE, 0, 0.3, 0.125);
    return 1;
}

// Makes a picture to work on, lays the shadow into it if there is one, and leaves the main fill to
// mainPass. bg stays null without an input, which makes composite() scale the colour instead of
// blending it.
t_XoPic* FillAndShadowRenderVideo(t_XoHostInfo* host)
{
    XoHostFunctions* f = xo::fn(host);
    const double pos = host->position, W = double(host->width);
    const intptr_t input = f->myParamInputGet(host, BACKGROUND, 0);
    t_XoPic* bg = nullptr;
    t_XoPic* made;
    if (input) {
        bg = f->myRenderPic(host, input, host->time);
        if (!bg) return nullptr;
        made = f->XoPicCopy(bg);
    } else {
        // A side above 32767 is not attempted; the null picture then ends in the same failure as a
        // lack of memory.
        made = host->width <= 32767 && host->height <= 32767 ? f->myPicCreate32(int(host->width), int(host->height))
                                                             : nullptr;
    }
    xo::OwnedPic P(host, made);
    if (!P || !P->pix32) return xo::fail(host, COMMON_STR[XO_STR_NOMEM]), nullptr;
    TwGeo* shape = f->myParamGeoGet(host, GEOMETRY, 0);
    // Without a shape, the copy of the background or the new frame is returned as it is.
    if (!shape) return P.release();
    const int method = f->myParamIntGet(host, METHOD, 0);

    // A plain pointer for the shadow pass; P keeps ownership, so the failing returns below still
    // release the picture.
    t_XoPic* work = P.get();
    const double so = xo::floatAt(host, SHADOW_OPACITY, pos);
    if (so > 0) {
        _color_t sc = colourAt(host, SHADOW_COLOR);
        // The offset is a fraction of a tenth of the width: 0.1 at width 720 gives 7.2 pixels.
        // Angle 0 moves the shadow along y only, 0.25 along x only, and the pixel aspect is
        // applied to dy.
        const double d = xo::floatAt(host, SHADOW_OFFSET, pos) * W / 10;
        const double a = xo::floatAt(host, SHADOW_ANGLE, pos) * 2 * M_PI;
        const double dx = d * std::sin(a), dy = host->pixelAspect * d * std::cos(a);
        const double r = xo::floatAt(host, SHADOW_FUZZINESS, pos) * W / 7.2;
        if (!f->myGeoMask(host, work, shape, host->time, method, &sc, r, dx, dy)) return nullptr;
        composite(work, bg, sc, so);
        // The composite is the source of the main pass, which starts from a copy of it.
        t_XoPic* next = f->XoPicCopy(work);
        if (!next) return xo::fail(host, COMMON_STR[XO_STR_NOMEM]), nullptr;
        // P gives up the shadow composite here, and mainPass becomes the owner of both pictures.
        // No background is passed, since the composite already contains it.
        return mainPass(host, next, P.release(), shape, method);
    }
    return mainPass(host, P.release(), nullptr, shape, method, bg);
}
