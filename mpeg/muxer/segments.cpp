// The clocks of a new segment file: with "reset clocks" every file starts at
// the pack delay again and the streams' times move with it; otherwise the
// clock runs on across the files.
#include "muxer_internal.h"

extern "C" {

void mux_segment_clocks(mpegMuxer* m)
{
    if (!m->set.reset_clocks || !m->videoCount) {
        m->clock += m->packDuration;
        return;
    }
    m->clock = m->initialClock;
    m->vbrSkip = 0;
    // Video stream 0's next unit takes the decoding time its first unit had;
    // every other stream keeps its distance to it (and so to the segment point).
    muxStream* v = m->video[0];
    const int64_t delta = v->hasUnit ? v->firstDts - v->ventry.dts : 0;
    auto shift = [&](muxStream* s) {
        s->startOffset += delta;
        if (s->kind == MUX_VIDEO) {
            s->latestPtsEnd += delta;
            if (s->hasUnit) {
                s->ventry.dts += delta;
                s->ventry.pts += delta;
                s->latestPtsEnd = s->ventry.pts + s->framePeriod;
            }
        } else if (s->hasUnit) {
            s->aentry.pts += delta;
        }
    };
    for (int i = 0; i < m->videoCount; ++i) shift(m->video[i]);
    for (int i = 0; i < m->audioCount; ++i) shift(m->audio[i]);
    for (int i = 0; i < m->subpicCount; ++i) shift(m->subpic[i]);
    m->segmentPoint += delta;
    m->videoEnd += delta; // audio-led DVD
    if (m->stopFlag) m->stopTime += delta;
}

} // extern "C"
