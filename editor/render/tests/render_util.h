// Test helpers for the render graph: the kernel, the test plug-in, effects made in the test and
// small frame and key-frame helpers.
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QString>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dform.h"
#include "effect.h"
#include "kernelcall.h"
#include "plugmodule.h"
#include "twvideoone.h"
#include "umpproject.h"
#include "vavavure.h"
#include "xokeyfloat.h"

namespace rtest {

// The kernel and the test plug-in, once per test program.
inline void kernel()
{
    static bool done = [] {
        new VaVavure(5507, "Velmira", "Velmira 5.5.7", "vmedit", "/opt/vm/vmedit", "/tmp");
        return true;
    }();
    (void)done;
}

inline bool loadTestPlugin()
{
    kernel();
    static int loaded = TwPlugModule::loadPlugins(QDir(QStringLiteral(VM_RENDER_TEST_PLUGINS)), nullptr);
    return loaded == 1 && TwEffect::TwEffectFindSignAF("TestRender Gen");
}

inline TwEffect* plugEffect(const char* sign) { return TwEffect::TwEffectFindSignAF(sign); }

// An effect made in the test with the given callbacks; kept for the whole program.
inline TwEffect* makeEffect(const char* name, int type = 1)
{
    auto* e = new TwEffect(QString::fromLatin1(name), name, 1, nullptr);
    e->df = new DForm;
    e->type = type;
    e->hasCode = true;
    return e;
}

// A one-key curve with the given values.
inline t_Keyfloat curve(double v0, double v1 = 0, double v2 = 0, int quantity = 1)
{
    t_Keyfloat k{};
    k.quantity = uint8_t(quantity);
    XoKfKeyAdd(&k, 0.0, 0, v0, v1, v2);
    return k;
}

struct Bgra {
    int w, h;
    std::vector<uint8_t> px;
    Bgra(int width, int height, uint8_t fill = 0) : w(width), h(height), px(size_t(width) * height * 4, fill) {}
    uint8_t* data() { return px.data(); }
    const uint8_t* at(int x, int y) const { return &px[(size_t(y) * w + x) * 4]; }
};

} // namespace rtest
