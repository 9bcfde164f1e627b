// The timeline that the composite test and the benchmark render: a generator on the top track
// over [0, 4); on the bottom track generator A over [0, 2.5) with an invert filter and generator
// B over [1.5, 3.5), joined by a mix transition over [1.5, 2.5); from 3.5 the top track shows.
// The caller holds the model lock and has loaded the test plug-in.
#pragma once

#include "dform.h"
#include "effect.h"
#include "twclip.h"
#include "twproject.h"

namespace rtest {

// A generator clip of colour (r, g, b) and tone frequency, placed on t when given.
inline TwClip* genClip(VmTrack* t, double s, double e, int r, int g, int b, double freq = 440)
{
    TwClip* c = TwClip::TwClipNew(TwEffect::TwEffectFindSignAF("TestRender Gen"));
    DForm* f = c->form();
    double rgb[3] = {(r + 0.5) / 255, (g + 0.5) / 255, (b + 0.5) / 255}; // exact after truncation
    f->dataVectorSet(c->data, 0, 0, 0.0, rgb);
    f->dataVectorSet(c->data, 1, 0, 0.0, &freq);
    if (t) t->clipPlace(c, s, e);
    return c;
}

struct CompositeTimeline {
    VmTrack* top;
    VmTrack* bottom;
    TwClip* A;
    TwClip* B;
    TwClip* T;

    explicit CompositeTimeline(VmTimeline* tl)
    {
        top = tl->addTrack(nullptr);
        bottom = tl->addTrack(nullptr);
        genClip(top, 0, 4, 200, 100, 50, 1000);
        A = genClip(bottom, 0, 2, 10, 20, 30, 440);
        B = genClip(bottom, 2, 3.5, 120, 90, 60, 440);
        A->filterAdd(TwClip::TwClipNew(TwEffect::TwEffectFindSignAF("TestRender Invert")), nullptr);
        T = TwClip::TwClipNew(TwEffect::TwEffectFindSignAF("TestRender Mix"));
        bottom->transitionPlace(T, 1.5, 2.5, 0);
        A->end = 2.5; // both clips reach across the transition
        B->start = 1.5;
    }
};

} // namespace rtest
