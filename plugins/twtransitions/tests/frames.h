// Test pictures and render helpers shared by the render tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "effect.h"
#include "harness.h"

namespace twtest {

constexpr uint32_t kPoison = 0xDEADBEEFu;

// A picture whose every pixel differs from its neighbours, from a seed; never the poison word.
// The judge script builds the same pictures.
inline std::vector<uint32_t> picture(int W, int H, uint32_t seed)
{
    std::vector<uint32_t> p(size_t(W) * size_t(H));
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            uint32_t v = uint32_t(x) * 2654435761u + uint32_t(y) * 40503u + seed * 97u + 17u;
            v ^= v >> 13;
            v *= 2246822519u;
            v ^= v >> 16;
            if (v == kPoison) v = 0;
            p[size_t(y) * size_t(W) + size_t(x)] = v;
        }
    return p;
}

// The transitions this plug-in renders.
// Transitions whose own geometry keeps something other than A at position 0 or B at position 1
// (a dither or mosaic cell at the start, iris corners, a blurred alpha, the burning edge); their
// ends are tested on their own.
inline bool endsOwnWay(const std::string& sign)
{
    static const std::vector<std::string> signs = {
        "Dither Dissolve (Vm plug-in SDK effect)",
        "Mosaic (Vm plug-in SDK effect)",
        "It looks like smouldering paper",
        "Iris Diamond (Vm plug-in SDK effect)",
        "Iris Star (Vm plug-in SDK effect)",
        "Iris Round (Vm plug-in SDK effect)",
        // The leaves never quite close nor vanish.
        "Doors (Vm plug-in SDK effect)",
        "Vertical Doors (Vm plug-in SDK effect)",
        "Swinging Door (Vm plug-in SDK effect)",
        "Vertical Swinging Door (Vm plug-in SDK effect)",
        "Origami Unfold (Vm plug-in SDK effect)",
        // The bent picture leaves gaps of background; the roll stays on the far edge.
        "Sphere (Xo plug-in SDK effect)",
        "Roll (Xo plug-in SDK effect)",
    };
    return std::find(signs.begin(), signs.end(), sign) != signs.end();
}

inline const std::vector<std::string>& built()
{
    static const std::vector<std::string> signs = {
        "Wipe (Vm plug-in SDK effect)",
        "Band Wipe (Vm plug-in SDK effect)",
        "Chess Wipe (Vm plug-in SDK effect)",
        "Windscreen Wiper (Vm plug-in SDK effect)",
        "Push (Vm plug-in SDK effect)",
        "Band Push (Vm plug-in SDK effect)",
        "Center Zoom (Vm plug-in SDK effect)",
        "Corner Zoom(Vm plug-in SDK effect)",
        "Zoom Out (Vm plug-in SDK effect)",
        "Slide (Vm plug-in SDK effect)",
        "Inset (Vm plug-in SDK effect)",
        "Cross Split (Vm plug-in SDK effect)",
        "Sliding Doors (Vm plug-in SDK effect)",
        "Band Slide (Vm plug-in SDK effect)",
        "Swap (Vm plug-in SDK effect)",
        "Sliding Boxes (Vm plug-in SDK effect)",
        "Sliding Quarters (Vm plug-in SDK effect)",
        "Rotation (Vm plug-in SDK effect)",
        "Flying Carpet (Vm plug-in SDK effect)",
        "Spiral (Vm plug-in SDK effect)",
        "Cross Stretch (Vm plug-in SDK effect)",
        "Cube Stretch (Vm plug-in SDK effect)",
        "Traditional Fade (Vm plug-in SDK effect)",
        "Dither Dissolve (Vm plug-in SDK effect)",
        "Random Dissolve (Vm plug-in SDK effect)",
        "Chaotic Dissolve (Vm plug-in SDK effect)",
        "Mosaic (Vm plug-in SDK effect)",
        "Brightness Plasma (Vm plug-in SDK effect)",
        "It looks like smouldering paper",
        "Iris Cross (Vm plug-in SDK effect)",
        "Iris Diamond (Vm plug-in SDK effect)",
        "Iris Squared (Vm plug-in SDK effect)",
        "Iris Star (Vm plug-in SDK effect)",
        "Iris Round (Vm plug-in SDK effect)",
        "Venetian Blinds (Vm plug-in SDK effect)",
        "Hilbert Mosaic (Vm plug-in SDK effect)",
        "Builder (Vm plug-in SDK effect)",
        "Flash Over (Vm plug-in SDK effect)",
        "Shredder (Vm plug-in SDK effect)",
        "Clock (Vm plug-in SDK effect)",
        "Pin Wheel (Vm plug-in SDK effect)",
        "Fractal (Xo plug-in SDK effect)",
        "Doors (Vm plug-in SDK effect)",
        "Vertical Doors (Vm plug-in SDK effect)",
        "Swinging Door (Vm plug-in SDK effect)",
        "Vertical Swinging Door (Vm plug-in SDK effect)",
        "Origami Unfold (Vm plug-in SDK effect)",
        "Peel (Xo plug-in SDK transition)",
        "Sphere (Xo plug-in SDK effect)",
        "Roll (Xo plug-in SDK effect)",
        "Spin Away (Vm plug-in SDK effect)",
    };
    return signs;
}

using Params = std::vector<std::pair<const char*, int>>;

// One frame of a transition with its defaults and then the given fields set.
struct Render {
    int result = 0;
    std::string error;
    std::vector<uint32_t> out;
};
inline Render renderOnce(const std::string& sign, int W, int H, double p, const std::vector<uint32_t>& A,
                         const std::vector<uint32_t>& B, const Params& params = {}, int bits = 32)
{
    Render r;
    Clip c(sign.c_str());
    if (!c.fx) return r;
    c.init();
    for (const auto& [field, value] : params) {
        // "DropUserData": the instance loses its per-instance data (a copied clip has none).
        if (std::string(field) == "DropUserData") {
            if (void* word = c.table()->myClipUserDataGet(c.hi())) {
                reinterpret_cast<void (*)(t_XoHostInfo*)>(c.fx->DeleteUserData)(c.hi());
                c.table()->myClipUserDataSet(c.hi(), nullptr);
                (void)word;
            }
            continue;
        }
        c.set(field, value);
    }
    r.out.assign(size_t(W) * size_t(H), kPoison);
    // The C library's generator (Random Dissolve, Shredder) from one seed, so renders compare.
    std::srand(1);
    r.result = c.render(W, H, p, A.data(), B.data(), r.out.data(), bits);
    r.error = c.error();
    return r;
}

} // namespace twtest
