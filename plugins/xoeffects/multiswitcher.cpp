// Multiswitcher (Xorvantine hosts): every output channel a small formula of pop-up choices over
// the channels of a list of input pictures (a copy, a min, max or mean over all inputs, or a
// min, max, mix, difference or subtraction of two).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "xoeffects.h"
#include "xpmicon.h"

namespace {

enum {
    kInputs = 0,
    kAdd = 1,
    kDelete = 3,
    kOp = 9,
    kCh1 = 13,
    kIn1 = 17,
    kCh2 = 21,
    kIn2 = 25,
    kComma = 29,
    kClose = 33
};

const char* const kLetters[4] = {"R", "G", "B", "A"};
const char* const kOps[11] = {"= ",      "= MinAll (", "= MaxAll (", "= MixAll (", "= Min (", "= Max (",
                              "= Mix (", "= Xor (",    "= Sub (",    "= 0",        "= 1"};
const char* const kChannels[5] = {"R", "G", "B", "A", "L"};

const xo::XpmIcon& icon()
{
    static const xo::XpmIcon i(44, 1, [](int x, int y, int n) {
        const bool wire = (y - 37) * (y - 37) < 4 || (x > 30 && x < 70 && std::abs(y - 37 - (x - 50) / 2) < 2);
        return wire ? 1 + (x / 3) % (n - 1) : 0;
    });
    return i;
}

void addPopup(t_XoHostInfo* host, const char* prefix, int c, const char* const* items, int count)
{
    XoScriptExecuteHi(host, "XoDataFieldAdd( &eff.df, \"Popup\", \"%s%s\", XodfHideName|XodfFlatten );", prefix,
                      kLetters[c]);
    for (int k = 0; k < count; ++k)
        XoScriptExecuteHi(host, "DataFieldSelItemAdd( &eff.df, \"%s%s\", \"%s\", 0x%X );", prefix, kLetters[c],
                          items[k], unsigned(k));
}

// Channels of one input at the current pixel: R, G, B, A, L.
struct Record {
    const t_XoPic* pic;
    int v[5];
};

} // namespace

int ProcessMultiswitcherDeclare(t_XoHostInfo* host)
{
    if (!xo::hostIsXorvantine(host)) return 0;
    XoScriptExecuteHi(host, "XoEffect eff;");
    XoScriptExecuteHi(host, "eff.Sign = \"Multiswitcher Xo2 native\";");
    XoScriptExecuteHi(host, "eff.Name = \"Compositing/Switcher\";");
    XoScriptExecuteHi(host, "eff.Version = 3;");
    XoScriptExecuteHi(host, "eff.Icon = XoPicFromXPM( " XO_ADDR " );", XO_PTR(icon().lines()));
    XoScriptExecuteHi(host, "eff.InitFunction = " XO_ADDR ";", XO_PTR(&MultiswitcherInit));
    XoScriptExecuteHi(host, "eff.RenderVideoFunction = " XO_ADDR ";", XO_PTR(&MultiswitcherRenderVideo));
    XoScriptExecuteHi(host, "eff.OnDialogOpen = " XO_ADDR ";", XO_PTR(&MultiswitcherOnDialogOpen));
    XoScriptExecuteHi(host, "eff.OnDialogItemEdit = " XO_ADDR ";", XO_PTR(&MultiswitcherOnDialogItemEdit));
    XoScriptExecuteHi(host, "DataFieldAdd( &eff.df, \"Inputs\", \"Inputs\" );");
    XoScriptExecuteHi(host, "DataFieldAdd( &eff.df, \"Button\", \"Add\" );");
    XoScriptExecuteHi(host, "DataFieldAdd( &eff.df, \"Label\", \" \" );");
    XoScriptExecuteHi(host, "DataFieldAdd( &eff.df, \"Button\", \"Delete\" );");
    XoScriptExecuteHi(host, "XoDataFieldAdd( &eff.df, \"HGroup\", \"ingroup\", XodfHideName );");
    for (int id : {1, 2, 3})
        XoScriptExecuteHi(host, "DataFieldGroupItemAdd( &eff.df, \"ingroup\", 0x%X );", unsigned(id));
    for (int c = 0; c < 4; ++c) XoScriptExecuteHi(host, "DataFieldAdd( &eff.df, \"Label\", \"%s \" );", kLetters[c]);
    for (int c = 0; c < 4; ++c) addPopup(host, "Op", c, kOps, 11);
    for (int c = 0; c < 4; ++c) addPopup(host, "Ch1", c, kChannels, 5);
    for (int c = 0; c < 4; ++c) addPopup(host, "In1", c, nullptr, 0);
    for (int c = 0; c < 4; ++c) addPopup(host, "Ch2", c, kChannels, 5);
    for (int c = 0; c < 4; ++c) addPopup(host, "In2", c, nullptr, 0);
    for (int c = 0; c < 4; ++c) XoScriptExecuteHi(host, "DataFieldAdd( &eff.df, \"Label\", \" , \" );");
    for (int c = 0; c < 4; ++c) XoScriptExecuteHi(host, "DataFieldAdd( &eff.df, \"Label\", \" ) \" );");
    for (int c = 0; c < 4; ++c) {
        XoScriptExecuteHi(host, "XoDataFieldAdd( &eff.df, \"HGroup\", \"group%s\", XodfHideName );", kLetters[c]);
        for (int id : {5 + c, kOp + c, kCh1 + c, kIn1 + c, kComma + c, kCh2 + c, kIn2 + c, kClose + c})
            XoScriptExecuteHi(host, "DataFieldGroupItemAdd( &eff.df, \"group%s\", 0x%X );", kLetters[c], unsigned(id));
    }
    XoScriptExecuteHi(host, "EffectAdd( eff );");
    return 1;
}

int MultiswitcherInit(t_XoHostInfo* host)
{
    XoHostFunctions* f = xo::fn(host);
    for (int c = 0; c < 4; ++c) {
        f->myParamIntSet(host, kOp + c, 0, 0);
        f->myParamIntSet(host, kCh1 + c, 0, c);
        f->myParamIntSet(host, kIn1 + c, 0, 0);
        f->myParamIntSet(host, kCh2 + c, 0, c);
        f->myParamIntSet(host, kIn2 + c, 0, 0);
    }
    return 1;
}

void MultiswitcherFillInputPopups(t_XoHostInfo* host)
{
    XoHostFunctions* f = xo::fn(host);
    const int n = f->myParamDSItems(host, kInputs);
    for (int c = 0; c < 4; ++c)
        for (int field : {kIn1 + c, kIn2 + c}) {
            f->myParamReset(host, field, 0);
            for (int k = 0; k < n; ++k) {
                char text[16];
                std::snprintf(text, sizeof text, "%d", k);
                f->myParamItemAddStr(host, field, 0, text, uint32_t(k));
            }
        }
}

namespace {

void applyVisibility(t_XoHostInfo* host, int c)
{
    XoHostFunctions* f = xo::fn(host);
    const int op = f->myParamIntGet(host, kOp + c, 0);
    // first channel, first input, second channel, second input, " , ", " ) "
    bool on[6];
    if (op == 0) {
        const bool v[6] = {true, true, false, false, false, false};
        std::copy(v, v + 6, on);
    } else if (op >= 1 && op <= 3) {
        const bool v[6] = {true, false, false, false, false, true};
        std::copy(v, v + 6, on);
    } else if (op >= 4 && op <= 8) {
        std::fill(on, on + 6, true);
    } else {
        std::fill(on, on + 6, false);
    }
    const int fields[6] = {kCh1 + c, kIn1 + c, kCh2 + c, kIn2 + c, kComma + c, kClose + c};
    for (int k = 0; k < 6; ++k) f->myParamShow(host, fields[k], 0, on[k] ? 1 : 0);
}

} // namespace

int MultiswitcherOnDialogOpen(t_XoHostInfo* host)
{
    XoHostFunctions* f = xo::fn(host);
    if (f->myParamDSItems(host, kInputs) <= 0) f->myParamInputAdd(host, kInputs);
    MultiswitcherFillInputPopups(host);
    for (int c = 0; c < 4; ++c) applyVisibility(host, c);
    return 1;
}

int MultiswitcherOnDialogItemEdit(t_XoHostInfo* host, int field)
{
    XoHostFunctions* f = xo::fn(host);
    if (field == kAdd || field == kDelete) {
        if (field == kAdd)
            f->myParamInputAdd(host, kInputs);
        else if (f->reserved48) // the host may leave the removal service empty
            f->reserved48(host, kInputs);
        f->myParamUpdate(host, kInputs, 0);
        MultiswitcherFillInputPopups(host);
    } else if (field >= kOp && field < kOp + 4) {
        applyVisibility(host, field - kOp);
    }
    return 0;
}

t_XoPic* MultiswitcherRenderVideo(t_XoHostInfo* host)
{
    XoHostFunctions* f = xo::fn(host);
    const int n = f->myParamDSItems(host, kInputs);
    if (n <= 0) {
        xo::fail(host, "No inputs");
        return nullptr;
    }
    std::vector<Record> records(size_t(n), Record{nullptr, {0, 0, 0, 0, 0}});
    bool failed = false;
    for (int k = 0; k < n; ++k) {
        const intptr_t input = f->myParamInputGet(host, kInputs, k);
        if (!input) continue;
        records[size_t(k)].pic = f->myRenderPic(host, input, host->time);
        if (!records[size_t(k)].pic) {
            failed = true;
            if (xo::errorSet(host)) break;
        }
    }
    if (failed) return nullptr;
    t_XoPic* first = nullptr;
    for (const Record& r : records)
        if (r.pic) {
            first = const_cast<t_XoPic*>(r.pic);
            break;
        }
    xo::OwnedPic out(host, first ? f->XoPicCopy(first) : f->myPicCreate32(int(host->width), int(host->height)));
    if (!out || !out->pix32) {
        xo::fail(host, "Memory allocation error");
        return nullptr;
    }
    int op[4], in1[4], in2[4], ch1[4], ch2[4];
    for (int c = 0; c < 4; ++c) {
        op[c] = xo::intOf(host, kOp + c);
        in1[c] = xo::intOf(host, kIn1 + c);
        in2[c] = xo::intOf(host, kIn2 + c);
        ch1[c] = xo::intOf(host, kCh1 + c);
        ch2[c] = xo::intOf(host, kCh2 + c);
    }
    // An input number past the list, or a channel code outside R, G, B, A, L, reads 0.
    auto value = [&](int input, int channel) {
        if (input < 0 || input >= n || channel < 0 || channel > 4) return 0;
        return records[size_t(input)].v[channel];
    };
    auto all = [](const int* v, int channel) { return channel < 0 || channel > 4 ? 0 : v[channel]; };
    const int W = out->width, H = out->height;
    for (int row = 0; row < H; ++row)
        for (int col = 0; col < W; ++col) {
            const int X = out->x + col, Y = out->y + row;
            int lo[5] = {0, 0, 0, 0, 0}, hi[5] = {0, 0, 0, 0, 0}, sum[5] = {0, 0, 0, 0, 0};
            int covering = 0;
            for (Record& r : records) {
                const t_XoPic* p = r.pic;
                if (!p || !p->pix32 || X < p->x || X >= p->x + p->width || Y < p->y || Y >= p->y + p->height) {
                    std::fill(r.v, r.v + 5, 0);
                    continue;
                }
                const _color_t px = p->pix32[size_t(Y - p->y) * size_t(p->width) + size_t(X - p->x)];
                r.v[0] = px.r;
                r.v[1] = px.g;
                r.v[2] = px.b;
                r.v[3] = px.a;
                r.v[4] = (px.r + px.g + px.b) / 3;
                for (int k = 0; k < 5; ++k) {
                    lo[k] = covering ? std::min(lo[k], r.v[k]) : r.v[k];
                    hi[k] = covering ? std::max(hi[k], r.v[k]) : r.v[k];
                    sum[k] += r.v[k];
                }
                ++covering;
            }
            if (covering)
                for (int& s : sum) s /= covering;
            int result[4];
            for (int c = 0; c < 4; ++c) {
                const int a = value(in1[c], ch1[c]), b = value(in2[c], ch2[c]);
                switch (op[c]) {
                    case 0:
                        result[c] = a;
                        break;
                    case 1:
                        result[c] = all(lo, ch1[c]);
                        break;
                    case 2:
                        result[c] = all(hi, ch1[c]);
                        break;
                    case 3:
                        result[c] = all(sum, ch1[c]);
                        break;
                    case 4:
                        result[c] = std::min(a, b);
                        break;
                    case 5:
                        result[c] = std::max(a, b);
                        break;
                    case 6:
                        result[c] = (a + b) >> 1;
                        break;
                    case 7:
                        result[c] = std::abs(a - b);
                        break;
                    case 8:
                        result[c] = std::max(a - b, 0);
                        break;
                    case 10:
                        result[c] = 255;
                        break;
                    default:
                        result[c] = 0;
                        break;
                }
            }
            _color_t& o = out->pix32[size_t(row) * size_t(W) + size_t(col)];
            o.r = uint8_t(result[0]);
            o.g = uint8_t(result[1]);
            o.b = uint8_t(result[2]);
            o.a = uint8_t(result[3]);
        }
    return out.release();
}
