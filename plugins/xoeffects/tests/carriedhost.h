// The carried (never declared) effects on the real host: a registry-free effect entry whose form
// the test builds in the family's field order, a clip of it (the clip's creation runs Init
// through a kernel call), and the kernel call that renders, with slot 71 answering the test's
// pictures by input handle. Shapes are real model contours.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "effect.h"
#include "kernelcall.h"
#include "velmira/xohost.h"
#include "xopic.h"

class TwClip;
struct TwGeo;

namespace carried {

struct Field {
    int type;            // DF_ code
    int* cell = nullptr; // receives the id (null: a fixed id the family uses)
};

class Effect {
public:
    Effect(const std::vector<Field>& fields, XoInitFn init);
    ~Effect();
    Effect(const Effect&) = delete;
    Effect& operator=(const Effect&) = delete;
    TwEffect* fx = nullptr;
};

using Provider = std::function<t_XoPic*(double t)>;

class Call {
public:
    explicit Call(Effect& e, int width = 64, int height = 48);
    ~Call();
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;
    t_XoHostInfo* hi() { return call->hi(); }
    XoHostFunctions* table() { return call->table(); }
    void at(double t, double start = 0.0, double end = 10.0);
    std::string error() { return call->getError().toStdString(); }
    // Assigns an input whose pictures slot 71 hands out (owned by the test; null: not rendered).
    intptr_t input(int field, t_XoPic* picture);
    intptr_t input(int field, Provider provider);
    // Times slot 71 was asked for, per handle, in order.
    std::vector<double> renders(intptr_t handle) const;
    void shape(int field, TwGeo* g);
    TwClip* clip = nullptr;
    VaVavureCall* call = nullptr;
};

// A closed contour of straight sides through the points (frame pixels of a frame frameWidth
// wide): the host walks it as one segment per side, in the given order.
TwGeo* polygon(const std::vector<std::pair<double, double>>& points, int frameWidth, bool closed = true);
// A circle of four cubic arcs (frame pixels).
TwGeo* circle(double cx, double cy, double r, int frameWidth);
// Two shapes as one group.
TwGeo* group(const std::vector<TwGeo*>& members);
void drop(TwGeo* g);

// A picture of random bytes (seeded), at a frame place.
t_XoPic* noise(int w, int h, int x, int y, unsigned seed, bool opaque = false);

} // namespace carried

namespace carried {
// ffmpeg on raw BGRA pictures (each W x H at its own size): the filter graph's output as BGRA
// bytes of outW x outH, or empty when ffmpeg fails.
std::vector<uint8_t> ffmpeg(const std::vector<const t_XoPic*>& inputs, const std::string& filterComplex, int outW,
                            int outH);
// PSNR of the colour bytes of two BGRA buffers over the pixels the mask keeps.
double psnrColour(const uint8_t* a, const uint8_t* b, const std::vector<bool>& keep);
bool numpyAvailable();
} // namespace carried
