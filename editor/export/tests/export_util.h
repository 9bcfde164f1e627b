// Test fixtures of the export: a render graph of test effects, output formats made in the test
// that record what they pull, a scripted prompter and the shell stand-in.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <cmath>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ffjudge.h"
#include "gridcell.h"
#include "oformat.h"
#include "render_util.h"
#include "twaudioone.h"
#include "twmedia.h"
#include "twvideoone.h"
#include "umpproject.h"
#include "xopic.h"
#include "xoprompter.h"
#include "xorip.h"
#include "xosound.h"

namespace xtest {

// ---- the render graph -------------------------------------------------------------------------

// Frames that fail to render: frame number -> {times left to fail (-1 always), error text}.
struct Failure {
    int times;
    std::string text;
    bool scribble = false; // writes the frame into the output before failing
};
inline std::map<int, Failure> g_fail;
inline std::vector<double> g_rendered; // times the video effect was asked for
inline std::map<double, std::thread::id> g_renderedOn; // the thread that last rendered each time
inline std::mutex g_stampLock;         // frames are rendered ahead on other threads too

// Blue = the frame number at 25 fps (mod 256), green 7 + 100 for a second-field time.
inline int stamp(t_XoHostInfo* h)
{
    const double x = h->time * 25.0;
    const int frame = int(x + 0.001);
    bool failing = false;
    {
        std::lock_guard<std::mutex> lock(g_stampLock);
        auto it = g_fail.find(frame);
        if (it != g_fail.end() && it->second.times != 0) {
            if (it->second.times > 0) --it->second.times;
            if (!it->second.text.empty()) h->functions->TwErrorSet(h, it->second.text.c_str());
            if (!it->second.scribble) return 0;
            failing = true;
        } else {
            g_rendered.push_back(h->time);
            g_renderedOn[h->time] = std::this_thread::get_id();
        }
    }
    const bool half = x - frame > 0.25;
    auto* out = static_cast<uint8_t*>(h->output);
    for (size_t i = 0; i < size_t(h->width) * h->height; ++i) {
        out[4 * i] = uint8_t(frame);
        out[4 * i + 1] = uint8_t(half ? 107 : 7);
        out[4 * i + 2] = 0;
        out[4 * i + 3] = 255;
    }
    return failing ? 0 : 1;
}

// Channel c of every sample is 0.2 + 0.4 c.
inline t_XoSound* level(t_XoHostInfo* h)
{
    t_XoSound* s = h->functions->XoSoundCreate(h->rangeStart, h->rangeEnd, h->audioRate, h->audioChannels);
    for (uint32_t i = 0; i < s->samples; ++i)
        for (unsigned c = 0; c < s->channels; ++c) s->data[i * s->channels + c] = 0.2f + 0.4f * float(c);
    return s;
}

inline TwEffect* stampEffect()
{
    static TwEffect* e = [] {
        TwEffect* x = rtest::makeEffect("Export/Stamp");
        x->RenderVideoFunctionRT = reinterpret_cast<void*>(&stamp);
        return x;
    }();
    return e;
}

inline TwEffect* levelEffect()
{
    static TwEffect* e = [] {
        TwEffect* x = rtest::makeEffect("Export/Level");
        x->RenderAudioFunction = reinterpret_cast<void*>(&level);
        return x;
    }();
    return e;
}

// A graph whose video is the stamp and whose sound the level.
inline UMP_Project* makeGraph()
{
    auto* g = new UMP_Project;
    g->renderVideoNodeSet(new UMP_Node(g, stampEffect()));
    g->audioNode = new UMP_Node(g, levelEffect());
    return g;
}

// ---- output formats that record ---------------------------------------------------------------

struct Pull {
    char kind; // 'p' picture, 's' sound, 'P' frame container, 'S' audio container
    double t0, t1;
    int result; // 1 delivered, 0 none, -1 coded
    int blue;   // first pixel's blue (pictures), -1 without
    int green;
    float s0, s1; // first frame's two channels (sounds)
    double done = -1; // the progress window's fraction done right after the pull
};

inline void noteFractionDone(std::vector<Pull>& pulls)
{
    if (RIP && RIP->window) pulls.back().done = RIP->window->temperature;
}

struct Recorder {
    std::vector<Pull> pulls;
    std::vector<std::string> savers; // saver calls
    std::vector<std::string> frameFiles;
    std::vector<std::vector<int>> frameRows; // green of each row of saved frames
    std::string mediaName;
    std::string mediaFormat; // the record's "format"
    double mediaStart = -1, mediaEnd = -1;
    int mediaStreams = 0;
    unsigned videoDepth = 0, videoDigits = 0, audioBits = 0; // the first video and audio stream's
    XoDiskFramePool* poolSeen = nullptr;
    bool slotsSet = false;
    void* windowId = nullptr;  // slot 75, index 2, during the saver
    void* dataBlock = nullptr; // the settings block the saver's call carries
    int callType = -99;        // the saver's communication block: its call type
    void* presetSlot = nullptr, *ripSlot = nullptr; // and its two export pointer slots
    std::string host; // the host record: "rate w x h image-aspect pixel-aspect fields audio-rate channels bits"
    // Behaviour.
    int stopAfter = -1;        // press Stop after this many pulls
    int errorAfterStop = 0;    // set an error text once the providers stop delivering
    std::string setError;      // error the saver sets after its loop
    bool useSlots = false;     // pull through viaSlots 91/93 instead of the callbacks
    int requestCode = 0;       // coded-frame request the saver sets
    int slotsFrom = -1;        // pull pictures through slot 91 from this picture on
    bool closeInstead = false; // close the window instead of pressing Stop
    int pictures = 0;
    unsigned slotChannels = 0; // channels of the audio containers pulled through the slot (0: the host's)
    bool waitAhead = false;    // after each pull, wait until the frames rendered ahead have started
};
inline Recorder R;

inline void pressStopIfDue()
{
    if (R.stopAfter >= 0 && int(R.pulls.size()) == R.stopAfter && RIP && RIP->window) {
        if (R.closeInstead)
            RIP->window->close();
        else
            RIP->window->buttonStop->click();
    }
}

inline void recordMedia(t_TwMedia* m, t_XoHostInfo* hi, void* state)
{
    R.mediaName = m->fname;
    char format[512] = "";
    if (TwMediaGetSet(m, 0, 0, "format", format, nullptr, nullptr)) R.mediaFormat = format;
    TwMediaGetSet(m, 0, 0, "start", nullptr, &R.mediaStart, nullptr);
    TwMediaGetSet(m, 0, 0, "end", nullptr, &R.mediaEnd, nullptr);
    R.mediaStreams = int(m->streams);
    for (unsigned i = 0; i < m->streams && i < 4; ++i) {
        if (m->stream[i].kind == 1 && !R.videoDepth) {
            TwMediaGetSet(m, i, 0, "depth", nullptr, nullptr, &R.videoDepth);
            TwMediaGetSet(m, i, 0, "digits", nullptr, nullptr, &R.videoDigits);
        }
        if (m->stream[i].kind == 2 && !R.audioBits) TwMediaGetSet(m, i, 0, "bitspc", nullptr, nullptr, &R.audioBits);
    }
    R.poolSeen = state ? static_cast<XoRIP*>(state)->framePool : nullptr;
    R.windowId = hi->functions->myGetPtr(hi, 2);
    R.dataBlock = hi->comBlock ? hi->comBlock->dataBlock : nullptr;
    char host[160];
    std::snprintf(host, sizeof host, "%g %gx%g %g %g %g %g %g %g", double(hi->timebase), double(hi->width),
                  double(hi->height), double(hi->imageAspect), double(hi->pixelAspect), double(hi->fields),
                  double(hi->audioRate), double(hi->audioChannels), double(hi->audioBits));
    R.host = host;
    if (hi->comBlock) {
        R.callType = hi->comBlock->callType;
        if (XoRIP::CT_OUTPRESET >= 0) R.presetSlot = hi->comBlock->pointers[XoRIP::CT_OUTPRESET];
        if (XoRIP::CT_XORIP >= 0) R.ripSlot = hi->comBlock->pointers[XoRIP::CT_XORIP];
    }
    R.slotsSet =
        hi->functions->PicReturnerUMP == &PicReturnerUMP && hi->functions->SoundReturnerUMP == &SoundReturnerUMP;
}

inline bool pullPicture(t_XoHostInfo* hi, void* state, XoPicReturnerFn pics, double t)
{
    std::memcpy(hi->request, &R.requestCode, 4);
    const bool viaSlots = R.useSlots || (R.slotsFrom >= 0 && R.pictures >= R.slotsFrom);
    ++R.pictures;
    if (viaSlots) {
        TwVideoOne* f = TwVideoOneCreate(TW_LAYOUT_BGRA, hi->width, hi->height);
        f->frameTime = t;
        const int r = hi->functions->PicReturnerUMP(hi, nullptr, f);
        R.pulls.push_back({'P', t, t, r, r == 1 ? f->planeBuffer[0] : -1, r == 1 ? f->planeBuffer[1] : -1, 0, 0});
        noteFractionDone(R.pulls);
        TwVideoOneDelete(f);
        if (R.waitAhead && RIP && RIP->ahead) RIP->ahead->waitStarted();
        pressStopIfDue();
        return r != 0;
    }
    t_XoPic* p = pics(hi, state, t);
    R.pulls.push_back({'p', t, t, p ? 1 : 0, p ? p->pix32[0].b : -1, p ? p->pix32[0].g : -1, 0, 0});
    noteFractionDone(R.pulls);
    XoPicDelete(p);
    pressStopIfDue();
    return p != nullptr;
}

inline bool pullSound(t_XoHostInfo* hi, void* state, XoSoundReturnerFn sounds, double t0, double t1)
{
    if (R.useSlots) {
        const unsigned channels = R.slotChannels ? R.slotChannels : unsigned(hi->audioChannels);
        TwAudioOne* a = TwAudioOneCreate(t0, t1, TW_LAYOUT_FLOATS, hi->audioRate, channels, 32);
        const int r = hi->functions->SoundReturnerUMP(hi, nullptr, a);
        auto* f = reinterpret_cast<float*>(a->buffer);
        R.pulls.push_back({'S', t0, t1, r, -1, -1, r ? f[0] : 0, r && a->channels > 1 ? f[1] : 0});
        noteFractionDone(R.pulls);
        TwAudioOneDelete(a);
        pressStopIfDue();
        return r != 0;
    }
    t_XoSound* s = sounds(hi, state, t0, t1);
    R.pulls.push_back({'s', t0, t1, s ? 1 : 0, -1, -1, s ? s->data[0] : 0, s && s->channels > 1 ? s->data[1] : 0});
    noteFractionDone(R.pulls);
    XoSoundDelete(s);
    pressStopIfDue();
    return s != nullptr;
}

inline void endOfSaver(t_XoHostInfo* hi)
{
    if (R.errorAfterStop && RIP && RIP->window && RIP->window->stopRequested)
        hi->functions->TwErrorSet(hi, "stream cut short");
    if (!R.setError.empty()) hi->functions->TwErrorSet(hi, R.setError.c_str());
}

inline int vaSaver(t_XoHostInfo* hi, t_TwMedia* m, XoPicReturnerFn pics, XoSoundReturnerFn sounds, void* state)
{
    R.savers.push_back("VA");
    recordMedia(m, hi, state);
    const double fps = hi->timebase;
    const int n = int((R.mediaEnd - R.mediaStart) * fps + 0.0001);
    for (int i = 0; i < n; ++i) {
        const double t = R.mediaStart + i / fps;
        if (!pullPicture(hi, state, pics, t)) break;
        if (!pullSound(hi, state, sounds, t, t + 1 / fps)) break;
    }
    endOfSaver(hi);
    return 1;
}

inline int videoSaver(t_XoHostInfo* hi, t_TwMedia* m, XoPicReturnerFn pics, void* state)
{
    R.savers.push_back("V");
    recordMedia(m, hi, state);
    const double fps = hi->timebase;
    const int n = int((R.mediaEnd - R.mediaStart) * fps + 0.0001);
    for (int i = 0; i < n; ++i)
        if (!pullPicture(hi, state, pics, R.mediaStart + i / fps)) break;
    endOfSaver(hi);
    return 1;
}

inline int audioSaver(t_XoHostInfo* hi, t_TwMedia* m, XoSoundReturnerFn sounds, void* state)
{
    R.savers.push_back("A");
    recordMedia(m, hi, state);
    for (double t = R.mediaStart; t < R.mediaEnd - 1e-9; t += 0.5)
        if (!pullSound(hi, state, sounds, t, std::min(t + 0.5, R.mediaEnd))) break;
    endOfSaver(hi);
    return 1;
}

inline int saveFrame(t_XoHostInfo* hi, char* name, t_XoPic* pic)
{
    R.savers.push_back("F");
    R.frameFiles.push_back(name);
    std::vector<int> rows;
    for (int y = 0; y < pic->height; ++y) rows.push_back(pic->pix32[y * pic->width].g);
    R.frameRows.push_back(rows);
    R.pulls.push_back({'f', 0, 0, 1, pic->pix32[0].b, pic->pix32[0].g, 0, 0});
    pressStopIfDue();
    (void)hi;
    return 1;
}

inline int audioSegment(t_XoHostInfo*) { return 1; }

enum Savers { VA = 1, V = 2, VF = 4, A = 8, AS = 16 };

// An output format made in the test; kept for the program.
inline TwPlugOFormat* format(const char* sign, int savers, const char* ext = "tst")
{
    static std::map<std::string, TwPlugOFormat*> made;
    auto& f = made[sign];
    if (f) return f;
    f = new TwPlugOFormat(QString::fromLatin1(sign), sign, 1, nullptr);
    f->setFileExt(ext);
    if (savers & VA) f->VASaver = reinterpret_cast<void*>(&vaSaver);
    if (savers & V) f->VideoSaver = reinterpret_cast<void*>(&videoSaver);
    if (savers & VF) f->VideoSaveFrame = reinterpret_cast<void*>(&saveFrame);
    if (savers & A) f->AudioSaver = reinterpret_cast<void*>(&audioSaver);
    if (savers & AS) f->AudioSaveSegment = reinterpret_cast<void*>(&audioSegment);
    return f;
}

// ---- prompter and shell -----------------------------------------------------------------------

struct Asked {
    XoPrompt q;
};
inline std::vector<XoPrompt> g_asked;
inline std::deque<int> g_answers; // button indices, in order
inline std::deque<bool> g_checks; // check box states for questions with one
inline std::vector<QString> g_status;

inline int scriptedPrompter(const XoPrompt& q)
{
    g_asked.push_back(q);
    bool check = false;
    if (q.checked && !g_checks.empty()) {
        check = g_checks.front();
        g_checks.pop_front();
        *q.checked = check;
    }
    if (g_answers.empty()) {
        // Unscripted: Cancel where there is one (Retry would loop), else the default.
        const int cancel = int(q.buttons.indexOf(QStringLiteral("&Cancel")));
        return cancel >= 0 ? cancel : q.defaultButton;
    }
    const int a = g_answers.front();
    g_answers.pop_front();
    return a;
}

struct ExportTest : ::testing::Test {
    std::string dir;
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(rtest::loadTestPlugin());
        XoRIP::declaration();
    }
    void SetUp() override
    {
        R = Recorder{};
        g_fail.clear();
        g_rendered.clear();
        g_asked.clear();
        g_answers.clear();
        g_checks.clear();
        g_status.clear();
        XoSetPrompter(&scriptedPrompter);
        XoExportHost.batch = 0;
        XoExportHost.message = [](const QString& s) { g_status.push_back(s); };
        audioMixdown = audioSeparateWav = dontUseSmartRendering = 0;
        showExportedFrame = 1;
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = vmtest::tempPath(std::string(info->test_suite_name()) + "." + info->name());
        std::string cmd = "mkdir -p '" + dir + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    void TearDown() override
    {
        XoSetPrompter(nullptr);
        XoExportHost = XoExportShell{};
    }
    // A 25 fps, 8 x 6, 100 Hz stereo preset of the format, writing to name in the test folder.
    void fill(TwOutputPreset& p, TwPlugOFormat* f, unsigned flags, const std::string& name = "out")
    {
        std::snprintf(p.Format, sizeof p.Format, "%s", f->sign);
        std::snprintf(p.FileName, sizeof p.FileName, "%s/%s", dir.c_str(), name.c_str());
        p.Flags = flags;
        p.Width = 8;
        p.Height = 6;
        p.Timebase = 25;
        p.Rate = 100;
        p.Channels = 2;
    }
    std::string path(const std::string& name) const { return dir + "/" + name; }
    int run(TwOutputPreset& p, UMP_Project* g, double from, double to, char* name = nullptr,
            XoDiskFramePool* pool = nullptr, QWidget* parent = nullptr)
    {
        return finalRender(parent, nullptr, g, &p, pool, name, &from, &to);
    }
    bool statusHas(const QString& s) const
    {
        for (const QString& x : g_status)
            if (x.startsWith(s)) return true;
        return false;
    }
};

// ---- dialog layouts ---------------------------------------------------------------------------

using vmtest::gridCell;

} // namespace xtest
