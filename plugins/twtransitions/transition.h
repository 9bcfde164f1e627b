// The transition driver: every transition is a table (menu name, signature, fields, Init
// defaults) and a renderer of its geometry. The driver prints the declaration, runs the Init,
// and does the common frame of a render call: the pixel-size check, the exchange of A and B for
// "Image 2 > Image 1", the parameter reads (limited to the declared limits), the pen colour and
// the frame view the renderer draws through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "velmira/xohost.h"
#include "xoglue.h"

namespace tw {

enum class Kind : uint8_t { None, Selector, Long, Bool, RGBcolor, FloatA, Alpha };

constexpr int kMaxFields = 8; // fields after InputA, InputB and TransType
constexpr int kMaxItems = 4;
constexpr int kMaxSteps = 10;

struct Field {
    Kind kind = Kind::None;
    const char* name = nullptr;
    const char* label = nullptr;
    const char* help = nullptr;
    double low = 0, high = 0; // Long and FloatA limits
    const char* items[kMaxItems] = {};
    const char* flags = nullptr; // null: the kind's own ("XodfNone" or both limits)
};

// One default the Init sets, in call order (TransType 0 always comes first).
struct Step {
    enum Op : uint8_t { None, Int, Colour, Key } op = None;
    int field = 0;            // index among the fields after TransType
    int value = 0;            // Int
    uint8_t bgra[4] = {};     // Colour, set at time 1.0
    double time = 0, key = 0; // Key (curve fields)
};

struct Frame;
using Renderer = int (*)(Frame&);

struct Transition {
    const char* menu;
    const char* sign;
    const char* description;
    int (*init)(t_XoHostInfo*);
    int (*render)(t_XoHostInfo*);
    void (*deleteUserData)(t_XoHostInfo*) = nullptr;
    const char* context = nullptr; // null: the last part of the menu name
    const char* order[2] = {"Image 1 > Image 2", "Image 2 > Image 1"};
    Field fields[kMaxFields] = {};
    Step steps[kMaxSteps] = {};
    // Field ids the host stores: InputA, InputB, TransType, then the fields in order.
    int ids[3 + kMaxFields] = {};
};

// Shared field descriptions.
constexpr Field selector(const char* name, const char* label, const char* help, const char* i0, const char* i1,
                         const char* i2 = nullptr, const char* i3 = nullptr)
{
    return Field{Kind::Selector, name, label, help, 0, 0, {i0, i1, i2, i3}, nullptr};
}
constexpr Field longField(const char* name, const char* label, double low, double high, const char* help)
{
    return Field{Kind::Long, name, label, help, low, high, {}, nullptr};
}
constexpr Field floatA(const char* name, const char* label, double low, double high, const char* help)
{
    return Field{Kind::FloatA, name, label, help, low, high, {}, nullptr};
}
constexpr Field boolField(const char* name, const char* label, const char* help, const char* flags = nullptr)
{
    return Field{Kind::Bool, name, label, help, 0, 0, {}, flags};
}
constexpr Field colourField(const char* name, const char* label, const char* help)
{
    return Field{Kind::RGBcolor, name, label, help, 0, 0, {}, nullptr};
}
constexpr Field alphaField(const char* name, const char* label, const char* help)
{
    return Field{Kind::Alpha, name, label, help, 0, 0, {}, nullptr};
}

constexpr Field kDivideX =
    longField("Divide_X", "X-division (1..8)", 1, 8, "Increases the number of pens on the x-axis.");
constexpr Field kDivideY =
    longField("Divide_Y", "Y-division (1..8)", 1, 8, "Increases the number of pens on the y-axis.");
constexpr Field kPenColour = colourField("Color", "Pen Color", "Defines the color of the pens.");
constexpr Field kPenThickness =
    longField("BorderWidth", "Pen Thickness (0..10)", 0, 10, "Specifies the thickness of the individual pens.");
constexpr Field kBandCount =
    longField("BandCount", "Number of Bands (2..50)", 2, 50, "Defines the partition of the image.");
constexpr Field direction4(const char* help)
{
    return selector("Direction", "Direction", help, "Left > Right", "Right > Left", "Top > Bottom", "Bottom > Top");
}
constexpr Field bandDirection(const char* help)
{
    return selector("Direction", "Direction", help, "Horizontal", "Vertical");
}

constexpr Step setInt(int field, int value) { return Step{Step::Int, field, value, {}, 0, 0}; }
constexpr Step setColour(int field, uint8_t b, uint8_t g, uint8_t r, uint8_t a = 255)
{
    return Step{Step::Colour, field, 0, {b, g, r, a}, 0, 0};
}
constexpr Step setKey(int field, double time, double key) { return Step{Step::Key, field, 0, {}, time, key}; }
constexpr Step kBlack(int field) { return setColour(field, 0, 0, 0, 255); }

// Prints the declaration statements; 1.
int declare(t_XoHostInfo* host, Transition& t);
// Sets TransType 0, then the steps; 1.
int init(t_XoHostInfo* host, const Transition& t);
// The common frame, then the renderer (null: not available yet, 0 with a text).
int render(t_XoHostInfo* host, const Transition& t, Renderer draw);

// A 32-bit pixel as a word: bytes blue, green, red, alpha.
inline uint32_t word(_color_t c)
{
    return uint32_t(c.b) | uint32_t(c.g) << 8 | uint32_t(c.r) << 16 | uint32_t(c.a) << 24;
}

// The frame a renderer draws: W x H words a picture, rows bottom-up without gaps.
struct Frame {
    t_XoHostInfo* host;
    int W, H;
    double p; // position, within [0, 1]
    const uint32_t* A;
    const uint32_t* B;
    uint32_t* out;
    uint32_t pen;                // the first colour field, alpha 255 (0 without one)
    int v[kMaxFields];           // integer fields, limited; selectors outside: 0
    double f[kMaxFields];        // curve fields at p, limited
    uint32_t colour[kMaxFields]; // colour fields at p, alpha 255

    size_t at(int x, int y) const { return size_t(y) * size_t(W) + size_t(x); }
    const uint32_t* rowA(int y) const { return A + size_t(y) * size_t(W); }
    const uint32_t* rowB(int y) const { return B + size_t(y) * size_t(W); }
    uint32_t* row(int y) const { return out + size_t(y) * size_t(W); }

    // Output columns [x0, x1) of row y from src's row sy, columns sx.. (whole words).
    void copy(int y, int x0, int x1, const uint32_t* src, int sy, int sx) const
    {
        if (x1 > x0) std::memcpy(row(y) + x0, src + size_t(sy) * size_t(W) + size_t(sx), size_t(x1 - x0) * 4);
    }
    void fill(int y, int x0, int x1, uint32_t c) const
    {
        uint32_t* o = row(y);
        for (int x = x0; x < x1; ++x) o[x] = c;
    }
    void copyAll(const uint32_t* src) const { std::memcpy(out, src, size_t(W) * size_t(H) * 4); }
};

} // namespace tw

// The renderer of a transition whose family is not built yet.
#define TW_LATER nullptr

// The three callbacks of a transition and its exported declaration function, one line each into
// the driver.
#define TW_CALLBACKS(Name, table, draw)                                             \
    int Name##Init(t_XoHostInfo* h) { return tw::init(h, table); }                  \
    int Name##RenderVideoRT(t_XoHostInfo* h) { return tw::render(h, table, draw); } \
    XO_EXPORT int XoDeclare##Name(t_XoHostInfo* h) { return tw::declare(h, table); }
#define TW_FORWARD(Name)             \
    int Name##Init(t_XoHostInfo* h); \
    int Name##RenderVideoRT(t_XoHostInfo* h);
