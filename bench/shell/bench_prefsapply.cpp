// Apply in the preferences dialog with one colour changed, handed to an effects panel of 60
// parameter controls (their look updated and repainted), beside a bare update() of the same 60
// controls repainted.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QColor>
#include <cstdlib>
#include <memory>

#include "cnumbers.h"
#include "dform.h"
#include "kernelcall.h"
#include "twparamctrl.h"
#include "twparamdatablock.h"
#include "twparamdlgdb.h"
#include "vavavure.h"
#include "xoconfig.h"
#include "xopreflook.h"
#include "xoprefs.h"
#include "xoprefsdlg.h"

namespace {

// Keeps one panel of 60 controls on screen and times two ways of repainting it, a preferences
// apply with a changed colour and a plain update() of the controls. Apply reaches the panel
// through the XoPrefsLook hooks, which that benchmark sets for its own run and clears afterwards.
// The form and the call are declared before the dialog that gets their addresses, so they are
// built first and would be destroyed last.
struct Panel {
    DForm form;
    void* data = nullptr;
    VaVavureCall call;
    std::unique_ptr<TwParamDlg_DB> dlg;
    QList<TwParamCtrl*> controls;
    Panel()
    {
        for (int i = 0; i < 60; ++i)
            form.fieldAdd(DF_LONG, QStringLiteral("Value %1").arg(i).toLatin1().constData(), 1);
        data = form.dataCreate();
        dlg = std::make_unique<TwParamDlg_DB>(nullptr, QStringLiteral("Panel"), &form, data, &call, nullptr, nullptr);
        dlg->resize(400, 1400);
        dlg->show();
        QApplication::processEvents();
        controls = dlg->findChildren<TwParamCtrl*>();
    }
};

Panel& panel()
{
    // The panel is held by pointer and stays alive to the end, because static objects are
    // destroyed after main's QApplication is gone and widgets can't be deleted then.
    static Panel* p = [] {
        new VaVavure(5507, "Velmira", "Velmira 5.5.7", "vmedit", "/opt/vm/vmedit", "/tmp");
        if (!MAINcfg) MAINcfg = InifAlloc();
        InitDefaultPrefs();
        return new Panel;
    }();
    return *p;
}

void BM_ApplyToSixtyControls(benchmark::State& state)
{
    Panel& p = panel();
    XoPrefs prefs(nullptr);
    XoPrefsLook.effectsWindow = [] { return true; };
    XoPrefsLook.lookUpdate = [&p] { p.dlg->block->lookUpdate(); };
    XoPrefsItem* colour = nullptr;
    for (auto& it : prefs.model.items)
        if (it->kind == PREF_COLOR && !colour) colour = it.get();
    bool flip = false;
    for (auto _ : state) {
        // Alternating two colours gives apply() a real change each time, and modified is set again
        // for each round.
        flip = !flip;
        colour->editedColor = flip ? QColor(255, 0, 0) : QColor(180, 190, 200);
        colour->modified = 1;
        prefs.model.apply();
        QApplication::processEvents();
    }
    state.counters["controls"] = double(p.controls.size());
    XoPrefsLook.lookUpdate = nullptr;
    XoPrefsLook.effectsWindow = nullptr;
}
BENCHMARK(BM_ApplyToSixtyControls)->Unit(benchmark::kMillisecond);

void BM_BareUpdateOfTheControls(benchmark::State& state)
{
    Panel& p = panel();
    for (auto _ : state) {
        for (TwParamCtrl* c : p.controls) c->update();
        // update() merely schedules a repaint; the painting happens while events are processed, so
        // this belongs in the timed loop.
        QApplication::processEvents();
    }
    state.counters["controls"] = double(p.controls.size());
}
BENCHMARK(BM_BareUpdateOfTheControls)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // QApplication picks its platform plug-in when constructed, so the variable must be set before
    // that; a value already in the environment wins.
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    vmUseCNumbers();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
