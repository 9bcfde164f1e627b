// A host table for the time effects: inputs rendered by time (pictures and frame containers),
// sound containers, the render context's make-data word, data sets and dialog calls logged.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "avhost.h"
#include "twvideoone.h"

namespace timehost {

struct Host : avhost::Host {
    Host();
    ~Host();
    // handle -> picture at a time (the host keeps it until the test ends); null: not available.
    std::map<intptr_t, std::function<t_XoPic*(double)>> picAt;
    // handle -> fills a BGRA container for its time (frameTime); false: render fails.
    std::map<intptr_t, std::function<bool(double, TwVideoOne*)>> video;
    // handle -> sound container filled for [from, to] (floats).
    std::map<intptr_t, std::function<void(TwAudioOne*)>> audio;
    std::map<intptr_t, int> nulls; // handle -> renders still to answer null without a text
    bool makeDataSlots = true;
    uintptr_t makeData = 0;
    int videoContainers = 0, audioContainers = 0, freedPictures = 0;
    std::vector<double> renderTimes;
    std::map<int, int> items;                         // data-set or list field -> item count
    std::vector<std::string> calls;                   // dialog and data-set calls, as text
    std::map<std::pair<int, int>, double> itemFloats; // (field, item) -> constant value
    std::vector<t_XoPic*> pictures_;                  // handed out, freed at the end
    t_XoPic* keep(t_XoPic* p)
    {
        pictures_.push_back(p);
        return p;
    }
};

TwVideoOne* frame(uint32_t width, uint32_t height, double time);

} // namespace timehost
