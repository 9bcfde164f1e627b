/*
 * Answers an effect's host calls from maps that a test fills, so the effect can run without the
 * editor. The constructor installs the callbacks, and each callback that needs test data turns its
 * t_XoHostInfo back into the Host holding the maps. Picture, sound and audio renders first pass
 * one gate that counts the request and may refuse it with an error text. Rendered sounds stay with
 * the Host until its destructor, while copied containers are tracked by a running balance.
 */
#include "avhost.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace avhost {

namespace {

// Valid only for the info of an avhost::Host: the downcast is unchecked, so any other host would
// be read as if it had these maps.
Host* self(t_XoHostInfo* h) { return static_cast<Host*>(reinterpret_cast<fakehost::Host*>(h)); }

intptr_t inputGet(t_XoHostInfo* h, int field, int)
{
    auto it = self(h)->inputs.find(field);
    return it == self(h)->inputs.end() ? 0 : it->second;
}

// Counts before it checks, so renders includes refused requests, even those for handle 0. On true
// the error text is set and the caller returns null.
bool refuse(t_XoHostInfo* h, intptr_t input)
{
    ++self(h)->renders[input];
    if (!input) {
        self(h)->error = "Input is not connected";
        return true;
    }
    if (self(h)->failing.count(input)) {
        self(h)->error = "Render failed";
        return true;
    }
    return false;
}

t_XoPic* renderPic(t_XoHostInfo* h, intptr_t input, double)
{
    if (refuse(h, input)) return nullptr;
    auto it = self(h)->pictures.find(input);
    return it == self(h)->pictures.end() ? nullptr : it->second;
}

// Frame i of the sound starts at from + i / rate: samples are taken from index 0 of the input.
t_XoSound* renderSound(t_XoHostInfo* h, intptr_t input, double t0, double t1)
{
    if (refuse(h, input)) return nullptr;
    auto own = self(h)->soundChannels.find(input);
    t_XoSound* s =
        XoSoundCreate(t0, t1, h->audioRate, own == self(h)->soundChannels.end() ? h->audioChannels : own->second);
    // Indexing adds an empty entry for an unknown handle; the sound is then still handed out, with
    // no samples written.
    const std::vector<double>& v = self(h)->samples[input];
    // The shorter length wins: 5 values into 2 frames of 2 channels copy 4.
    const size_t n = std::min(v.size(), size_t(s->samples) * s->channels);
    for (size_t k = 0; k < n; ++k) s->data[k] = float(v[k]);
    self(h)->rendered.push_back(s);
    return s;
}

// Values are converted without scaling: 0.5 stays 0.5 in a float layout but becomes 0 as an
// integer. The layout is tested before the bits, and integer widths other than 16 are written as
// bytes.
void fill(TwAudioOne* ao, const std::vector<double>& v)
{
    const size_t n = std::min(v.size(), size_t(ao->samples) * ao->channels);
    for (size_t k = 0; k < n; ++k) {
        if (ao->layoutId == TW_LAYOUT_FLOATS)
            reinterpret_cast<float*>(ao->buffer)[k] = float(v[k]);
        else if (ao->bits == 16)
            reinterpret_cast<int16_t*>(ao->buffer)[k] = int16_t(v[k]);
        else
            ao->buffer[k] = uint8_t(v[k]);
    }
}

TwAudioOne* renderAudio(t_XoHostInfo* h, VmTrack* track, TwAudioOne* ao)
{
    // The track pointer serves purely as the map key and is not dereferenced.
    const auto input = reinterpret_cast<intptr_t>(track);
    if (refuse(h, input)) return nullptr;
    fill(ao, self(h)->samples[input]);
    return ao;
}

TwAudioOne* audioCopy(t_XoHostInfo* h, TwAudioOne* target, TwAudioOne* source)
{
    if (self(h)->copyFails) return nullptr;
    TwAudioOne* c = TwAudioOneCopy(target, source);
    // A copy into an existing target makes no new container, so it must not raise the balance that
    // audioDelete lowers.
    if (c && !target) ++self(h)->copies;
    return c;
}

void audioDelete(t_XoHostInfo* h, TwAudioOne* ao)
{
    if (!ao) return;
    --self(h)->copies;
    TwAudioOneDelete(ao);
}

double floatGet(t_XoHostInfo* h, int field, int, double p)
{
    // A curve takes precedence over a stored float, so a value written by floatSet stays hidden
    // while the field has a curve.
    auto c = self(h)->curves.find(field);
    if (c != self(h)->curves.end()) return c->second(p);
    auto it = self(h)->floats.find(field);
    return it == self(h)->floats.end() ? 0.0 : it->second;
}

int floatSet(t_XoHostInfo* h, int field, int, double, double v)
{
    self(h)->floats[field] = v;
    return 1;
}

int intSet(t_XoHostInfo* h, int field, int, int v)
{
    self(h)->ints[field] = v;
    return 1;
}

int show(t_XoHostInfo* h, int field, int, int on)
{
    self(h)->shown.emplace_back(field, on);
    return 1;
}

// The returned pointer is a token that really addresses four doubles. It may be passed on to
// geoHull, which ignores it, but not used as a TwGeo.
TwGeo* geoGet(t_XoHostInfo* h, int, int) { return self(h)->shape ? reinterpret_cast<TwGeo*>(self(h)->hull) : nullptr; }

int geoHull(t_XoHostInfo* h, TwGeo*, double* box, double)
{
    std::copy(self(h)->hull, self(h)->hull + 4, box);
    return 1;
}

VmTrack* previousTrack(t_XoHostInfo*) { return nullptr; }

int inputSet(t_XoHostInfo* h, int field, int, intptr_t input)
{
    self(h)->inputs[field] = input;
    return 1;
}

t_XoSound* soundCreate(double from, double to, uint32_t rate, uint32_t channels)
{
    return XoSoundCreate(from, to, rate, channels);
}

} // namespace

Host::Host()
{
    table.myParamInputGet = &inputGet;
    table.myRenderPic = &renderPic;
    table.myRenderSound = &renderSound;
    table.myRenderAudioUMP = &renderAudio;
    table.myTwAudioOneCopy = &audioCopy;
    table.myTwAudioOneDelete = &audioDelete;
    table.myParamFloatGet = &floatGet;
    table.myParamFloatSet = &floatSet;
    table.myParamIntSet = &intSet;
    table.myParamShow = &show;
    table.XoSoundCreate = &soundCreate;
    table.myParamGeoGet = &geoGet;
    table.myPreviousTrack = &previousTrack;
    table.myParamInputSet = &inputSet;
    table.myParamGeoHull = &geoHull;
    table.XoSoundDelete = &XoSoundDelete;
    hi.audioRate = 48000;
    hi.audioChannels = 2;
}

Host::~Host()
{
    for (t_XoSound* s : rendered) XoSoundDelete(s);
}

// The caller owns the result, which is not counted in copies.
TwAudioOne* container(double from, double to, int layout, uint32_t rate, uint32_t channels, uint32_t bits,
                      const std::vector<double>& v)
{
    TwAudioOne* ao = TwAudioOneCreate(from, to, layout, rate, channels, bits);
    fill(ao, v);
    return ao;
}

std::vector<double> values(const TwAudioOne* ao)
{
    std::vector<double> out(size_t(ao->samples) * ao->channels);
    for (size_t k = 0; k < out.size(); ++k) {
        if (ao->layoutId == TW_LAYOUT_FLOATS)
            out[k] = reinterpret_cast<const float*>(ao->buffer)[k];
        else if (ao->bits == 16)
            out[k] = reinterpret_cast<const int16_t*>(ao->buffer)[k];
        else
            out[k] = ao->buffer[k];
    }
    return out;
}

} // namespace avhost
