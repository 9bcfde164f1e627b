// Audio-led DVD: when video stream 0 carries pictures whose times the
// multiplexer makes (kind flag 0x1) beside one audio stream, the audio places
// the navigation packs: every VOBU covers one navigation interval of audio,
// and the video presentation end point moves on by one interval per VOBU.
#include "muxer_internal.h"

#include <cmath>

namespace {

// The audio time one packet of the stream carries.
double packetSpan(const muxStream* s)
{
    const int frame = s->frameSize[0] > 0 ? s->frameSize[0] : 0;
    const double frames = frame ? std::round(double(s->packetCapacity) / frame) : 0;
    return s->unitDuration * (frames + 1);
}

} // namespace

extern "C" {

void mux_audio_led_setup(mpegMuxer* m)
{
    m->audioLed = muxDvd(m) && m->videoCount > 0 && (m->video[0]->ss.flags & MUX_INPUT_OWN_TIMES) && m->audioCount == 1;
    m->videoEnd = 0;
    m->audioLedStarted = false;
}

// Audio stream 0 is chosen: whether a navigation pack goes before its packet.
int mux_audio_led_nav_due(mpegMuxer* m, const muxStream* s)
{
    if (!m->audioLed || s != m->audio[0] || !m->navDue || !m->audioLedStarted) return 0;
    if (double(s->aentry.pts) + packetSpan(s) <= double(m->videoEnd)) return 0;
    m->navDue = false;
    m->navAccum = 0;
    return 1;
}

// Before a packet of audio stream 0: the first one after a navigation pack
// moves the video end point on by one interval.
void mux_audio_led_packet(mpegMuxer* m, const muxStream* s)
{
    if (!m->audioLed || s != m->audio[0]) return;
    if (m->audioLedStarted && m->navAccum != 0) return;
    if (!m->audioLedStarted) {
        m->videoEnd = s->aentry.pts;
        m->vobuStart = s->aentry.pts;
        m->audioLedStarted = true;
    }
    m->videoEnd += m->navInterval;
    m->navAccum = m->navInterval;
    m->navDue = true;
    const int64_t period = m->video[0]->framePeriod;
    if (period > 0) mux_nav_add_pictures(m, int32_t(m->navInterval / period));
}

} // extern "C"
