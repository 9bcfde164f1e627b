// The export dialog's "&Export" click up to the saver's first frame, beside finalRender called
// with the same preset and timeline; and the preset editor opening on 32 presets, beside a list
// widget filled with their names.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <cstdlib>
#include <memory>

#include "cnumbers.h"
#include "dform.h"
#include "effect.h"
#include "oformat.h"
#include "twclip.h"
#include "twopeditdlg.h"
#include "twopresetlist.h"
#include "twoutputpreset.h"
#include "twproject.h"
#include "twvideoone.h"
#include "vavavure.h"
#include "xoaccess.h"
#include "xoconfig.h"
#include "xorenderdlg.h"
#include "xorip.h"

namespace {

// Measures two pairs: a click on the export dialog's button against a direct finalRender call, and
// opening the preset editor against filling a plain list widget. Both exports share one Setup,
// with a two-second clip of a painted effect on a timeline and a preset whose saver stops after
// one frame, so the cost of starting an export dominates. The effect fills the host's width x
// height x 4 bytes with the low byte of each index, so byte 256 is 0 again. Setup needs the
// QApplication that main creates first.
int paintEffect(t_XoHostInfo* h)
{
    auto* p = static_cast<uint8_t*>(h->output);
    for (size_t i = 0; i < size_t(h->width) * h->height * 4; ++i) p[i] = uint8_t(i);
    return 1;
}

// The saver takes the first frame and ends the export.
int firstFrame(t_XoHostInfo* hi, t_TwMedia*, void*, void*)
{
    TwVideoOne* v = TwVideoOneCreate(TW_LAYOUT_BGRA, hi->width, hi->height);
    v->frameTime = 0;
    // The result is kept so that the container can be freed before returning, whether or not the
    // frame arrived.
    const int ok = hi->functions->PicReturnerUMP(hi, nullptr, v);
    TwVideoOneDelete(v);
    return ok == 1 ? 1 : 0;
}

struct Setup {
    QTemporaryDir dir;
    // The project owns the timeline, which is held below as a plain pointer; it is declared after
    // dir and so destroyed before the folder is removed.
    std::unique_ptr<TwProject> project = std::make_unique<TwProject>();
    VmTimeline* timeline = nullptr;
    TwOutputPreset preset;
    Setup()
    {
        new VaVavure(5507, "Velmira", "Velmira 5.5.7", "vmedit", "/opt/vm/vmedit", "/tmp");
        XoRIP::declaration();
        XoExportHost.batch = 0;
        // Allocated only when nothing has set it yet, so an existing configuration is kept.
        if (!MAINcfg) MAINcfg = InifAlloc();
        auto* e = new TwEffect(QStringLiteral("Bench/Paint"), "Bench/Paint", 1, nullptr);
        e->df = new DForm;
        e->type = 1;
        e->hasCode = true;
        e->RenderVideoFunctionRT = reinterpret_cast<void*>(&paintEffect);
        auto* f = new TwPlugOFormat(QStringLiteral("Bench/First frame"), "Bench first frame", 1, nullptr);
        f->setFileExt("bin");
        f->VideoSaver = reinterpret_cast<void*>(&firstFrame);
        {
            // The lock covers just the edits to the project and is released at the end of this
            // block, before the preset is filled in.
            XoAccessLocker lock;
            timeline = project->addTimeline(nullptr);
            VmTrack* v1 = timeline->addTrack(nullptr);
            v1->kind = 1;
            // The clip runs from 0 to 2, the same range the dialog is given in BM_ExportClick.
            v1->clipPlace(TwClip::TwClipNew(e), 0, 2);
        }
        preset.setFormat(f);
        preset.Flags = 1;
        preset.Width = 720;
        preset.Height = 576;
        preset.Timebase = 25;
        std::snprintf(preset.FileName, sizeof preset.FileName, "%s/out", dir.path().toLocal8Bit().constData());
    }
};

Setup& setup()
{
    static Setup s;
    return s;
}

void BM_ExportClick(benchmark::State& state)
{
    Setup& s = setup();
    // The dialog is built once outside the loop, so its construction is not timed. click() runs
    // the connected slots before it returns, so each iteration covers the work done in them.
    std::unique_ptr<XoRenderDlg> d(
        XoRenderDlg::create(nullptr, QStringLiteral("Export"), &s.preset, s.timeline, nullptr, 0, 2));
    for (auto _ : state) d->buttonRender->click();
}
BENCHMARK(BM_ExportClick)->Unit(benchmark::kMillisecond);

void BM_FinalRender(benchmark::State& state)
{
    Setup& s = setup();
    for (auto _ : state) {
        // A new zeroed buffer for each call, so no text is carried over from the previous export.
        char written[384] = {};
        benchmark::DoNotOptimize(
            finalRender(nullptr, s.timeline, nullptr, &s.preset, nullptr, written, nullptr, nullptr));
    }
}
BENCHMARK(BM_FinalRender)->Unit(benchmark::kMillisecond);

struct Presets {
    std::vector<std::unique_ptr<TwOutputPreset>> list;
    Presets()
    {
        for (int i = 0; i < 32; ++i) {
            list.push_back(std::make_unique<TwOutputPreset>(QStringLiteral("Preset %1").arg(i)));
            list.back()->Flags = 3;
            // The presets are chained into the global list while the unique_ptrs keep ownership,
            // so they must outlive any walk over that list.
            list.back()->addToList();
        }
    }
};

void BM_EditorOn32Presets(benchmark::State& state)
{
    setup();
    // Static because the library may call this function several times with different iteration
    // counts; a local object would add its presets again on each call.
    static Presets presets;
    for (auto _ : state) {
        // The dialog receives the address of p, so every iteration starts from a fresh copy of the
        // list head. Building and destroying the dialog are both timed.
        TwOutputPreset* p = TwOutputPreset::list;
        TwOPEditDlg d(nullptr, QStringLiteral("Export Settings"), &p, false);
        benchmark::DoNotOptimize(d.list->count());
    }
}
BENCHMARK(BM_EditorOn32Presets)->Unit(benchmark::kMillisecond);

void BM_ListingTheirNames(benchmark::State& state)
{
    setup();
    static Presets presets;
    for (auto _ : state) {
        QListWidget w;
        // Follows the next pointers until null, so an empty list simply gives an empty widget.
        for (TwOutputPreset* p = TwOutputPreset::list; p; p = p->next) w.addItem(p->Name);
        benchmark::DoNotOptimize(w.count());
    }
}
BENCHMARK(BM_ListingTheirNames)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Sets the platform only when the environment names none, and does so before QApplication
    // reads it.
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    vmUseCNumbers();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
