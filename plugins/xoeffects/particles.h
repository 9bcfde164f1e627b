// The particle sprite painters: one sprite blended into a 32-bit picture in place (colour bytes
// blue, green, red; k the pixel aspect value that scales vertical extents). Star rays of animated
// stars are drawn from the caller's generator (none: lengths as if every draw were 0).
#pragma once

#include <cstdint>

#include "xoglue.h"
#include "xopic.h"

namespace xo {
class Rand;
}

extern "C" {
XO_EXPORT int ParticleSpotPutOn(t_XoPic* pic, float x, float y, float r, float o, float k, const uint8_t* colour);
XO_EXPORT int ParticleStarPutOn(t_XoPic* pic, float x, float y, float r, float o, float rot, float k, int rays,
                                const uint8_t* colour, float phase, xo::Rand* rng);
XO_EXPORT int ParticleStarPutOn2(t_XoPic* pic, float x, float y, float r, float o, float rot, float k, int rays,
                                 const uint8_t* colour, float phase, xo::Rand* rng);
XO_EXPORT int ParticleBallPutOn(t_XoPic* pic, float x, float y, float r, float o, float rot, float tilt, float ambient,
                                float diffuse, float specular, float power, float k, const uint8_t* colour);
XO_EXPORT int ParticleBubblePutOn(t_XoPic* pic, float x, float y, float r, float o, float rot, float tilt,
                                  float ambient, float diffuse, float specular, float power, float k,
                                  const uint8_t* colour);
// 0 when its working buffer cannot be had (nothing painted).
XO_EXPORT int ParticleBallPutOn3(t_XoPic* pic, float x, float y, float r, float o, float rot, float tilt, float ambient,
                                 float diffuse, float specular, float power, float k, const uint8_t* colour);
// size is the sprite's full width; k is not used.
XO_EXPORT int ParticlePicPutOn(t_XoPic* pic, const t_XoPic* src, float x, float y, float size, float o, float rot,
                               float k);
}
