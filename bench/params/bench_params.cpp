// The effects window: the panel built for one clip of a 60-field effect (and taken down again)
// beside 60 bare QLabel + QLineEdit rows in a grid; one key press (Up) in a number field of a
// clip in a 500-clip project, recorded by the undo history (one snapshot file of the whole
// project per press, folded into one step) beside the same press with undo recording stubbed.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <string>

#include "cnumbers.h"
#include "dform.h"
#include "effect.h"
#include "twclip.h"
#include "twparamdatablock.h"
#include "twparamdlg.h"
#include "twparamnumber.h"
#include "twparams.h"
#include "twproject.h"
#include "twundohook.h"
#include "xoaccess.h"
#include "xohistory.h"
#include "xonumber.h"

namespace {

// 20 integers, 15 reals, 10 selectors of five entries, 10 check boxes, 5 text lines.
TwEffect* sixtyFieldEffect()
{
    // Built once, on the first call, and kept for the rest of the process, so the clips of all
    // benchmarks here share one effect.
    static TwEffect* e = [] {
        auto* fx = new TwEffect(QStringLiteral("Filters/Sixty"), "bench.sixty", 1, nullptr);
        fx->df = new DForm;
        // The integer fields come first, so field 0 is "Count 0". Keystroke::open() and
        // shownValue() rely on this: putting another kind of field in front would break the cast
        // to a number control.
        for (int i = 0; i < 20; ++i) fx->df->fieldAdd(DF_LONG, ("Count " + std::to_string(i)).c_str(), 1);
        for (int i = 0; i < 15; ++i) fx->df->fieldAdd(DF_DOUBLE, ("Level " + std::to_string(i)).c_str(), 1);
        for (int i = 0; i < 10; ++i) {
            const int f = fx->df->fieldAdd(DF_SELECTOR, ("Mode " + std::to_string(i)).c_str(), 1);
            for (int k = 0; k < 5; ++k) fx->df->selectorAddItem(f, ("Entry " + std::to_string(k)).c_str(), k, 0);
        }
        for (int i = 0; i < 10; ++i) fx->df->fieldAdd(DF_BOOL, ("Switch " + std::to_string(i)).c_str(), 1);
        for (int i = 0; i < 5; ++i) fx->df->fieldAdd(DF_STRING, ("Name " + std::to_string(i)).c_str(), 1);
        fx->type = 2;
        fx->hasCode = true;
        fx->addList(nullptr);
        return fx;
    }();
    return e;
}

// The clip and the panel are made outside the timed loop. A pass covers adding the block, laying
// it out and removing it.
void BuildPanel60(benchmark::State& st)
{
    TwEffect* fx = sixtyFieldEffect();
    TwClip* clip = TwClip::TwClipNew(fx);
    TwParams panel(nullptr);
    panel.resize(400, 800);
    for (auto _ : st) {
        TwParamCtrl_ClipDataBlock* b = panel.addClip(clip, true);
        // No event loop runs here, so the layout is activated by hand; otherwise its work would
        // stay pending and out of the measurement.
        panel.contents->layout()->activate();
        benchmark::DoNotOptimize(b->sizeHint());
        panel.removeClip(clip);
    }
    delete clip;
}

void BuildBareRows60(benchmark::State& st)
{
    QWidget host;
    host.resize(400, 800);
    for (auto _ : st) {
        auto* w = new QWidget(&host);
        auto* grid = new QGridLayout(w);
        for (int i = 0; i < 60; ++i) {
            grid->addWidget(new QLabel(QStringLiteral("Field %1").arg(i), w), i, 0);
            grid->addWidget(new QLineEdit(QStringLiteral("0"), w), i, 1);
        }
        grid->activate();
        benchmark::DoNotOptimize(w->sizeHint());
        // Deletes the grid, 60 labels and 60 line edits with their parent, so teardown is timed
        // here as it is in BuildPanel60.
        delete w;
    }
}

// A project of 500 two-second clips of the sixty-field effect on five tracks, one shown.
struct Keystroke {
    // Declared first and so destroyed last, after the destructor body has deleted the project.
    QTemporaryDir home;
    TwProject* project = nullptr;
    TwClip* shown = nullptr;
    std::unique_ptr<TwParamDlg> window;
    // Borrowed from the window's control: valid only between open() and the next window.reset().
    XoNumber* number = nullptr;

    Keystroke()
    {
        qputenv("HOME", home.path().toLocal8Bit());
        XoAccessLocker lock;
        project = new TwProject;
        VmTimeline* tl = project->addTimeline(nullptr);
        for (int t = 0; t < 5; ++t) {
            VmTrack* track = tl->addTrack(nullptr);
            for (int i = 0; i < 100; ++i) {
                TwClip* c = TwClip::TwClipNew(sixtyFieldEffect());
                // Clips lie end to end: i = 0 takes 0 to 2 s and i = 99 takes 198 to 200 s, on
                // each of the five tracks.
                track->clipPlace(c, 2.0 * i, 2.0 * i + 2);
                if (!shown) shown = c;
            }
        }
        Vmprj = project;
    }
    void open()
    {
        window = std::make_unique<TwParamDlg>(nullptr);
        window->addClip(shown);
        TwParamCtrl* c = window->panel()->blockOf(shown)->findCtrl(shown->data, 0, 0);
        // The cast is unchecked and holds because field 0 is a DF_LONG field.
        number = static_cast<TwParamCtrl_Number*>(c)->number;
    }
    ~Keystroke()
    {
        // Members are destroyed only after this body, so the window is closed explicitly before
        // the project whose clip it shows is deleted.
        window.reset();
        Vmprj = nullptr;
        XoAccessLocker lock;
        delete project;
    }
};

Keystroke& keystroke()
{
    static Keystroke k;
    return k;
}

int shownValue(Keystroke& k) { return k.shown->effect->df->dataIntGet(k.shown->data, 0, 0); }

void pressUp(benchmark::State& st)
{
    Keystroke& k = keystroke();
    k.open();
    // The project is shared, so the value carries over from earlier runs. The check therefore
    // compares with the value at the start and not with a fixed number.
    const int before = shownValue(k);
    for (auto _ : st) QTest::keyClick(k.number->lineEdit, Qt::Key_Up);
    if (shownValue(k) == before) st.SkipWithError("the key press changed nothing");
    // Closes the window while the caller's undo hooks are still installed.
    k.window.reset();
}

void KeystrokeWithHistory(benchmark::State& st)
{
    // Comes before Vmhist.Init because the Keystroke constructor points HOME at the temporary
    // folder.
    Keystroke& k = keystroke();
    if (!Vmhist.Init(nullptr)) {
        st.SkipWithError("no history folder");
        return;
    }
    XoInstallUndoHooks();
    pressUp(st);
    TwSetUndoHooks(nullptr);
    (void)k;
}

void KeystrokeUndoStubbed(benchmark::State& st)
{
    // Builds the shared project, if no other benchmark has yet, before the stub is installed.
    keystroke();
    TwUndoHooks stub;
    stub.hold = [](TwProject*, const QString&) {};
    stub.holdSerial = [](TwProject*, unsigned, const QString&) {};
    TwSetUndoHooks(&stub);
    pressUp(st);
    // The hooks were given the address of a local, so they are cleared before stub goes out of
    // scope.
    TwSetUndoHooks(nullptr);
}

} // namespace

BENCHMARK(BuildPanel60)->Unit(benchmark::kMicrosecond);
BENCHMARK(BuildBareRows60)->Unit(benchmark::kMicrosecond);
BENCHMARK(KeystrokeWithHistory)->Unit(benchmark::kMicrosecond);
BENCHMARK(KeystrokeUndoStubbed)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    // An unset or empty variable selects the offscreen platform; any other value is respected.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    vmUseCNumbers();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
