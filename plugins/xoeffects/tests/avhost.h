// A host table for transitions and audio effects without the editor: inputs by field, pictures,
// sounds and sample containers handed out per input, curves as functions of the position.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <vector>

#include "fakehost.h"
#include "twaudioone.h"
#include "xosound.h"

namespace avhost {

struct Host : fakehost::Host {
    Host();
    ~Host();
    std::map<int, intptr_t> inputs;                      // field id -> input handle (0: none)
    std::map<intptr_t, t_XoPic*> pictures;               // handle -> picture (the test's)
    std::map<intptr_t, int> renders;                     // handle -> render count
    std::map<intptr_t, std::vector<double>> samples;     // handle -> interleaved samples, raw units
    std::map<int, std::function<double(double)>> curves; // field id -> value at a position
    std::vector<std::pair<int, int>> shown;              // myParamShow calls (field, on)
    std::map<intptr_t, uint32_t> soundChannels;          // handle -> channels of its sound, when not the request's
    std::set<intptr_t> failing;                          // inputs whose render fails
    bool shape = false;                                  // "Geo" holds a shape with this hull
    double hull[4] = {0, 0, 0, 0};
    int copies = 0; // containers copied minus deleted
    bool copyFails = false;
    // Sounds handed out by myRenderSound (the render context's).
    std::vector<t_XoSound*> rendered;
};

// A container of a layout with the given interleaved samples (raw units: floats, or integers).
TwAudioOne* container(double from, double to, int layout, uint32_t rate, uint32_t channels, uint32_t bits,
                      const std::vector<double>& values);
std::vector<double> values(const TwAudioOne* ao);

} // namespace avhost
