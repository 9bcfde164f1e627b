// Test fixtures of the preview: a timelines window over a timeline written as text, the preview
// window following it, and a render graph whose frames code their index in colour and whose
// sound is a tone at exact sample times.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QThread>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "effect.h"
#include "dform.h"
#include "tlnotation.h"
#include "twmodifiers.h"
#include "twproject.h"
#include "twstorydlg.h"
#include "twtimelinewindow.h"
#include "umpnode.h"
#include "umpproject.h"
#include "vmpreview.h"
#include "xoconfig.h"
#include "xohistory.h"
#include "xoprompter.h"
#include "xosound.h"

namespace ptest {

// ---- the render graph ----

// Called before each frame render with its time (on the render thread); null for none.
inline std::function<void(double)> g_beforeFrame;
inline std::atomic<int> g_frames{0};
// Frames that fail: negative counts fail that many times without text.
inline std::atomic<int> g_failSilently{0};
inline std::string g_failText;

// Frame n = round(t x fps): blue n mod 256, green n / 256, red 200; with the gradient on, blue is
// the column and green the row (scaled to 255) instead.
inline std::atomic<bool> g_gradient{false};

inline int stamp(t_XoHostInfo* h)
{
    if (g_beforeFrame) g_beforeFrame(h->time);
    if (g_failSilently.load() > 0) {
        --g_failSilently;
        return 0;
    }
    if (!g_failText.empty()) {
        h->functions->TwErrorSet(h, g_failText.c_str());
        return 0;
    }
    ++g_frames;
    const int n = int(std::lround(h->time * h->timebase));
    auto* out = static_cast<uint8_t*>(h->output);
    const bool grad = g_gradient.load();
    for (uint32_t y = 0; y < h->height; ++y)
        for (uint32_t x = 0; x < h->width; ++x) {
            uint8_t* p = out + 4 * (size_t(y) * h->width + x);
            p[0] = grad ? uint8_t(x * 255 / std::max(1u, h->width - 1)) : uint8_t(n & 255);
            p[1] = grad ? uint8_t(y * 255 / std::max(1u, h->height - 1)) : uint8_t(n >> 8);
            p[2] = 200;
            p[3] = 255;
        }
    return 1;
}

// 440 Hz at half scale, channel c shifted by c / 4 of a period, at absolute sample times.
inline t_XoSound* tone(t_XoHostInfo* h)
{
    t_XoSound* s = XoSoundCreate(h->rangeStart, h->rangeEnd, h->audioRate, h->audioChannels);
    const int64_t first = int64_t(h->rangeStart * h->audioRate + 0.0001);
    for (uint32_t i = 0; i < s->samples; ++i)
        for (unsigned c = 0; c < s->channels; ++c)
            s->data[i * s->channels + c] =
                float(0.5 * std::sin(2 * M_PI * (440.0 * double(first + i) / h->audioRate + c / 4.0)));
    return s;
}

inline TwEffect* makeEffect(const char* name, void* video, void* audio)
{
    auto* e = new TwEffect(QString::fromLatin1(name), name, 1, nullptr);
    e->df = new DForm;
    e->type = 1;
    e->hasCode = true;
    e->RenderVideoFunctionRT = video;
    e->RenderAudioFunction = audio;
    return e;
}

inline UMP_Project* makeGraph()
{
    static TwEffect* video = makeEffect("Preview/Stamp", reinterpret_cast<void*>(&stamp), nullptr);
    static TwEffect* audio = makeEffect("Preview/Tone", nullptr, reinterpret_cast<void*>(&tone));
    auto* g = new UMP_Project;
    g->renderVideoNodeSet(new UMP_Node(g, video));
    g->audioNode = new UMP_Node(g, audio);
    return g;
}

// ---- held modifiers ----

inline int g_mods = 0;
inline int heldModifiers() { return g_mods; }

// ---- the windows ----

struct Windows {
    tltest::World w;
    void* cfg = nullptr;
    void* savedCfg = nullptr;
    std::unique_ptr<TwStoryDlg> dlg;
    std::unique_ptr<VmPreviewWindow> pv;
    UMP_Project* graph = nullptr;
    XoPrompter oldPrompter;
    std::vector<XoPrompt> asked;
    std::function<int(const XoPrompt&)> answer;

    // The timeline of the text in a timelines window, with the format set by fmt, and the
    // preview following it with the test graph.
    explicit Windows(const std::string& text, const std::function<void(TwOutputPreset&)>& fmt = {})
    {
        savedCfg = MAINcfg;
        MAINcfg = cfg = InifAlloc();
        const uint8_t off = 0;
        InifSet(cfg, "Preferences", "BackgroundRenderingIsOn", INIF_BYTE, &off, 1);
        TwSetModifierProvider(&heldModifiers);
        g_mods = 0;
        oldPrompter = XoSetPrompter([this](const XoPrompt& q) {
            asked.push_back(q);
            return answer ? answer(q) : q.defaultButton;
        });
        EXPECT_EQ(tltest::build(w, text), "");
        w.timeline->name = QStringLiteral("Timeline 1");
        Vmprj = w.project;
        dlg = std::make_unique<TwStoryDlg>();
        dlg->replace(w.project);
        if (fmt) fmt(tw()->preset);
        pv = std::make_unique<VmPreviewWindow>(nullptr);
        dlg->setPeer(TW_PEER_PREVIEW, pv->storyPeer());
        useTestGraph();
    }
    ~Windows()
    {
        dlg->setPeer(TW_PEER_PREVIEW, TwStoryPeer());
        pv.reset();
        dlg.reset();
        if (graph) graph->renderBreak(1);
        Vmprj = nullptr;
        XoSetPrompter(oldPrompter);
        TwSetModifierProvider(nullptr);
        g_beforeFrame = nullptr;
        g_failSilently = 0;
        g_failText.clear();
        g_gradient = false;
        MAINcfg = savedCfg;
        InifFree(cfg);
    }
    TwTimelineWindow* tw() const { return dlg->currentWindow(); }
    void useTestGraph()
    {
        UMP_Project* old = graph;
        graph = makeGraph();
        VmTrack* bottom = w.timeline->bottom;
        pv->setRoots(graph, bottom, bottom);
        if (old) old->renderBreak(1);
    }
    // Runs the event loop until cond holds or ms pass; true when it held.
    static bool waitFor(const std::function<bool()>& cond, int ms = 5000)
    {
        QElapsedTimer t;
        t.start();
        while (!cond()) {
            if (t.elapsed() > ms) return false;
            QApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::msleep(1);
        }
        return true;
    }
    // The render thread is idle and every frame event was handled.
    void settle()
    {
        waitFor([this] { return pv->renderThread()->idle(); });
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
        waitFor([this] { return pv->renderThread()->idle(); });
        QApplication::processEvents();
    }
};

// The shown picture's first pixel as 0xAARRGGBB, 0 without one.
inline uint32_t shownPixel(VmPreviewWindow* pv)
{
    QImage* img = pv->area()->currentImage();
    if (!img) return 0;
    QMutexLocker lock(pv->area()->imageLock());
    return img->pixel(0, 0);
}

// The frame index a stamp pixel codes.
inline int frameOf(uint32_t argb) { return int(argb & 0xFF) | int((argb >> 8) & 0xFF) << 8; }

} // namespace ptest
