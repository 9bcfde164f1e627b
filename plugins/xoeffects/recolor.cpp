// Recolor: per-channel transfer curves, a hue remapping curve, saturation, brightness, contrast
// and a tint, each switched on by the user; the hue stage works on the shared 8-bit HLS conversions.
#include <cstring>

#include "icons.h"
#include "xoeffects.h"

namespace {

// The values are the host's field numbers, counted in the order ProcessRecolorDeclare adds the
// fields, so both lists must change together. The four channel curves have to stay adjacent for CR
// + c, and the six switches for EN_EQUALIZE + i.
enum {
    INPUT = 0,
    CR,
    CG,
    CB,
    CA,
    BRIGHTNESS,
    CONTRAST,
    SATURATION,
    HUE,
    POWER,
    SPECTRE,
    EN_EQUALIZE,
    EN_SPECTRE,
    EN_SATURATION,
    EN_BRIGHTNESS,
    EN_CONTRAST,
    EN_TINT
};

const char kContext[] = "Recolor";

// One field statement; a translated label is asked for right before its statement runs.
void field(t_XoHostInfo* host, const char* kind, const char* name, const char* label, bool limits, const char* flags,
           const char* colour)
{
    // The longest tail built here, the one for Brightness, has 82 characters; a longer flag list
    // has to stay within the 160 bytes.
    char tail[160] = "";
    if (limits) std::strcat(tail, ", 0.000000,1.000000");
    if (flags) {
        std::strcat(tail, ", ");
        std::strcat(tail, flags);
    }
    if (colour) {
        std::strcat(tail, ", ");
        std::strcat(tail, colour);
    }
    if (label)
        XoScriptExecuteHi(host, "XoDataFieldAdd( &eff.df, \"%s\", \"%s\", (word *)" XO_ADDR "%s );", kind, name,
                          XO_PTR(xo::translate(host, kContext, label)), tail);
    else
        XoScriptExecuteHi(host, "XoDataFieldAdd( &eff.df, \"%s\", \"%s\"%s );", kind, name, tail);
}

// Puts fields, given by number, into a group that an earlier statement added under that name.
void members(t_XoHostInfo* host, const char* group, std::initializer_list<int> ids)
{
    for (int id : ids) XoScriptExecuteHi(host, "DataFieldGroupItemAdd( &eff.df, \"%s\", 0x%X );", group, id);
}

} // namespace

// Builds the effect description in the host's script one statement at a time; EffectAdd comes last
// because it registers whatever eff holds by then.
int ProcessRecolorDeclare(t_XoHostInfo* host)
{
    XoScriptExecuteHi(host, "XoEffect eff;");
    XoScriptExecuteHi(host, "eff.Sign = \"Recolor Xo2 native\";");
    XoScriptExecuteHi(host, "eff.Name = \"%s\";",
                      xo::hostIsVelmira(host) ? "Filters/Color/Recolor" : "Filters/Recolor");
    XoScriptExecuteHi(host, "eff.Version = 2;");
    XoScriptExecuteHi(host, "eff.DescriptionW = (word *)" XO_ADDR ";",
                      XO_PTR(xo::translate(host, kContext, "Color correction tool...")));
    XoScriptExecuteHi(host, "eff.Icon = XoPicFromXPM( " XO_ADDR " );", XO_PTR(kRecolorIcon));
    XoScriptExecuteHi(host, "eff.Type = \"Filter\";");
    XoScriptExecuteHi(host, "eff.InitFunction = " XO_ADDR ";", XO_PTR(&RecolorInit));
    XoScriptExecuteHi(host, "eff.RenderVideoFunction = " XO_ADDR ";", XO_PTR(&RecolorRenderVideo));
    XoScriptExecuteHi(host, "DataFieldAdd( &eff.df, \"Input\", \"Input\" );");
    const char* curve = "XodfMinLimit|XodfMaxLimit|XodfHideContent";
    const char* plain = "XodfMinLimit|XodfMaxLimit|XodfHideCurve";
    field(host, "FloatA", "R", "R", true, curve, "0xFF0000");
    field(host, "FloatA", "G", "G", true, curve, "0x00FF00");
    field(host, "FloatA", "B", "B", true, curve, "0x0000FF");
    field(host, "FloatA", "A", "A", true, curve, "0xFFFFFF");
    field(host, "FloatA", "Brightness", "Brightness", true, "(unsigned)(XodfMinLimit|XodfMaxLimit|XodfHideCurve)",
          "0xFFFFFF");
    field(host, "FloatA", "Contrast", "Contrast", true, plain, "0x000000");
    field(host, "FloatA", "Saturation", "Saturation", true, plain, "0xFFFF00");
    field(host, "FloatA", "Hue", "Hue", true, plain, "0x00FFFF");
    field(host, "FloatA", "Power", "Power", true, plain, "0xFF00FF");
    field(host, "FloatA", "Spectre", "Spectre", true, curve, "0xFFFFFF");
    for (const char* name :
         {"EnableEqualize", "EnableSpectre", "EnableSaturation", "EnableBrightness", "EnableContrast", "EnableTint"})
        field(host, "Bool", name, "On", false, "0x0", nullptr);
    field(host, "VGroup", "Equalize group", "Equalize group", false, "XodfHideContent", nullptr);
    members(host, "Equalize group", {CR, CG, CB, CA});
    field(host, "VGroup", "Tint", "Tint", false, "0x0", nullptr);
    members(host, "Tint", {HUE, POWER});
    // 17 and 18 are the numbers of the two groups just added, the equalize group and the tint
    // group, since the fields before them take 0 to 16. A field inserted earlier shifts both.
    const struct {
        const char* name;
        int a, b;
    } rows[] = {{"EquaHG", 17, EN_EQUALIZE},           {"SpecHG", SPECTRE, EN_SPECTRE},
                {"BrigHG", BRIGHTNESS, EN_BRIGHTNESS}, {"ContHG", CONTRAST, EN_CONTRAST},
                {"SatuHG", SATURATION, EN_SATURATION}, {"TintHG", 18, EN_TINT}};
    for (const auto& r : rows) {
        field(host, "HGroup", r.name, nullptr, false, "XodfHideName", nullptr);
        members(host, r.name, {r.a, r.b});
    }
    XoScriptExecuteHi(host, "EffectAdd( eff );");
    return 1;
}

int RecolorInit(t_XoHostInfo* host)
{
    XoHostFunctions* f = xo::fn(host);
    f->myParamInputSet(host, INPUT, 0, reinterpret_cast<intptr_t>(f->myPreviousTrack(host)));
    // Keys at 0 and 1 with equal values start each curve as a pass-through at both ends. The TCB
    // call is optional in the host's table, hence the test of its pointer.
    for (int id : {int(CR), int(CG), int(CB), int(CA), int(SPECTRE)}) {
        f->myParamFloatSet(host, id, 0, 0.0, 0.0);
        if (f->myParamTCBSet) f->myParamTCBSet(host, id, 0, 0.0, 0.0, -1.0, 0.0);
        f->myParamFloatSet(host, id, 0, 1.0, 1.0);
        if (f->myParamTCBSet) f->myParamTCBSet(host, id, 0, 1.0, 0.0, -1.0, 0.0);
    }
    // The key value 0.5 is neutral for these three: recolor_pic turns it into a brightness offset
    // of 0, a contrast divisor of 1 and a saturation factor of 0.
    f->myParamFloatSet(host, BRIGHTNESS, 0, 0.1, 0.5);
    f->myParamFloatSet(host, CONTRAST, 0, 0.25, 0.5);
    f->myParamFloatSet(host, SATURATION, 0, 0.5, 0.5);
    f->myParamFloatSet(host, HUE, 0, 0.75, 0.2);
    f->myParamFloatSet(host, POWER, 0, 0.8, 0.5);
    f->myParamIntSet(host, EN_TINT, 0, 1);
    return 1;
}

// Renders the input at the frame's time, but hands on the position in the clip, because that is
// the argument the curves are read at.
t_XoPic* RecolorRenderVideo(t_XoHostInfo* host)
{
    XoHostFunctions* f = xo::fn(host);
    const intptr_t input = f->myParamInputGet(host, INPUT, 0);
    if (!input) return xo::fail(host, "Input is not assigned"), nullptr;
    t_XoPic* pic = f->myRenderPic(host, input, host->time);
    return pic ? recolor_pic(pic, host->position, host) : nullptr;
}

// Returns a new picture that the caller owns, or null after an error or a user break; src is only
// read. The stages run in a fixed order, each on the result of the one before, so swapping two of
// them changes the picture.
t_XoPic* recolor_pic(t_XoPic* src, double q, t_XoHostInfo* host)
{
    XoHostFunctions* f = xo::fn(host);
    if (!src || !src->pix32) return xo::fail(host, "Illegal parameter(s)"), nullptr;
    xo::OwnedPic out(host, f->myPicCreate32(src->width, src->height));
    if (!out || !out->pix32) return xo::fail(host, COMMON_STR[XO_STR_NOMEM]), nullptr;
    out->x = src->x;
    out->y = src->y;
    bool on[6];
    for (int i = 0; i < 6; ++i) on[i] = f->myParamIntGet(host, EN_EQUALIZE + i, 0) != 0;
    const bool equalize = on[0], spectre = on[1], saturation = on[2], brightness = on[3], contrast = on[4],
               tint = on[5];
    // Each curve is read 256 times up front instead of once per pixel. A table is filled only when
    // its switch is on, and the pixel loop reads it under the same switch.
    uint8_t eq[4][256], sp[256];
    if (equalize)
        for (int c = 0; c < 4; ++c)
            for (int i = 0; i < 256; ++i)
                eq[c][i] = uint8_t(std::clamp(int(255 * f->myParamFloatGet(host, CR + c, 0, i / 255.0)), 0, 255));
    if (spectre)
        for (int i = 0; i < 256; ++i)
            sp[i] = uint8_t(
                std::clamp(int(std::min(255 * f->myParamFloatGet(host, SPECTRE, 0, i / 255.0) + 0.01, 255.0)), 0, 255));
    // Saturation 0..1 becomes a pull of 1..-1 towards the pixel's mean. With a mean of 100 and a
    // channel of 140, setting 0 gives 100, 0.5 gives 140 and 1 gives 180.
    const double k = 1 - 2 * xo::floatAt(host, SATURATION, q);
    const int ob = int((xo::floatAt(host, BRIGHTNESS, q) - 0.5) * 510);
    const double c = xo::floatAt(host, CONTRAST, q);
    // Contrast computes (X + oc) / dc. At c = 0.75, oc is -63 and dc is 0.5, so 128 becomes 130
    // and 200 becomes 274, clamped to 255. At c = 1 dc is 0, and the pixel loop switches to a
    // threshold at 128 instead of dividing.
    const int oc = int((0.5 - c) * 255);
    const double dc = 2 - 2 * c;
    const double h = xo::floatAt(host, HUE, q), p = xo::floatAt(host, POWER, q);
    // The tint colour walks the hue circle in six equal parts, with one channel at 255, one at 0
    // and one ramping. For h = 0.25 the result is 127, 255, 0.
    int t[3];
    if (h < 1.0 / 6)
        t[0] = 255, t[1] = int(1530 * h), t[2] = 0;
    else if (h < 1.0 / 3)
        t[0] = int((2 - 6 * h) * 255), t[1] = 255, t[2] = 0;
    else if (h < 0.5)
        t[0] = 0, t[1] = 255, t[2] = int((6 * h - 2) * 255);
    else if (h < 2.0 / 3)
        t[0] = 0, t[1] = int((4 - 6 * h) * 255), t[2] = 255;
    else if (h < 5.0 / 6)
        t[0] = int((6 * h - 4) * 255), t[1] = 0, t[2] = 255;
    else
        t[0] = 255, t[1] = 0, t[2] = int((6 - 6 * h) * 255);
    const int T = t[0] + t[1] + t[2];
    auto clamp = [](int v) { return std::clamp(v, 0, 255); };
    for (int row = 0; row < src->height; ++row) {
        for (int col = 0; col < src->width; ++col) {
            const size_t i = size_t(row) * size_t(src->width) + size_t(col);
            const _color_t s = src->pix32[i];
            int X[4] = {s.r, s.g, s.b, s.a}; // R, G, B, A
            if (equalize)
                for (int ch = 0; ch < 4; ++ch) X[ch] = eq[ch][X[ch]];
            // Only the hue goes through the table; lightness and saturation are put back as they
            // were measured.
            if (spectre) {
                uint8_t H, L, S, r, g, b;
                RGB_to_HLS(&H, &L, &S, X[0], X[1], X[2]);
                HLS_to_RGB(&r, &g, &b, sp[H], L, S);
                X[0] = r, X[1] = g, X[2] = b;
            }
            if (saturation) {
                const int m = (X[0] + X[1] + X[2]) / 3;
                for (int ch = 0; ch < 3; ++ch) X[ch] = clamp(int(X[ch] + (m - X[ch]) * k));
            }
            if (brightness)
                for (int ch = 0; ch < 3; ++ch) X[ch] = clamp(X[ch] + ob);
            // Unlike brightness and saturation, contrast also changes alpha.
            if (contrast)
                for (int ch = 0; ch < 4; ++ch)
                    X[ch] = dc == 0 ? (X[ch] < 128 ? 0 : 255) : clamp(int((X[ch] + oc) / dc));
            // The target has the tint's hue but keeps the pixel's channel sum, and p blends
            // towards it. For a tint of 255, 0, 0, a sum of 102 gives 102, 0, 0; a sum of 300
            // exceeds the tint's own 255, so the rest lifts the other channels to 22.5 each.
            if (tint) {
                const int sum = X[0] + X[1] + X[2];
                for (int ch = 0; ch < 3; ++ch) {
                    double target;
                    if (T >= sum)
                        target = T > 0 ? double(t[ch]) * sum / T : 0.0;
                    else
                        target = t[ch] + double(255 - t[ch]) * (sum - T) / (765 - T);
                    X[ch] = int(X[ch] + p * (target - X[ch]));
                }
            }
            // The initializer runs blue, green, red, alpha, while X is red first.
            out->pix32[i] = _color_t{uint8_t(X[2]), uint8_t(X[1]), uint8_t(X[0]), uint8_t(X[3])};
        }
        // Checked once per row; the unfinished picture is still held by out, which release() below
        // would otherwise hand over.
        if (xo::breakRequested(host)) return nullptr;
    }
    return out.release();
}
