// The curve controls' answers to the mouse:
// - one drag step of the slider's pin in the effects window (the value stored in the clip's curve,
//   the clip's change announced, the end of the operation) beside one drag step of a plain
//   QSlider of the same width;
// - one move of a dragged key in a curve area showing a curve of 1,000 keys, the area repainted,
//   beside evaluating the drawn intervals of that curve (eight samples between each two keys)
//   with XoKfValue alone.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMouseEvent>
#include <QSlider>
#include <cmath>
#include <memory>

#include "cnumbers.h"
#include "dform.h"
#include "effect.h"
#include "polycurves.h"
#include "polydia.h"
#include "twclip.h"
#include "twparamdatablock.h"
#include "twparamdlg.h"
#include "twparams.h"
#include "twparamslider.h"
#include "twproject.h"
#include "twundohook.h"
#include "xoaccess.h"
#include "xohistory.h"
#include "xokeyfloat.h"

namespace {

void mouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent e(type, QPointF(at), QPointF(w->mapToGlobal(at)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}
void press(QWidget* w, QPoint at) { mouse(w, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton); }
void moveTo(QWidget* w, QPoint at) { mouse(w, QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton); }
void release(QWidget* w, QPoint at) { mouse(w, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton); }

// The pixels of the control's track, which the plain slider takes as its width.
int g_track = 400;

TwEffect* levelEffect()
{
    static TwEffect* e = [] {
        auto* fx = new TwEffect(QStringLiteral("Filters/Level"), "bench.level", 1, nullptr);
        fx->df = new DForm;
        fx->df->fieldAdd(DF_KEYFLOAT, "Level", 1);
        fx->type = 2;
        fx->hasCode = true;
        fx->addList(nullptr);
        return fx;
    }();
    return e;
}

void SliderDragStep(benchmark::State& st)
{
    // Undo points are the history's business, measured with the effects window's keystroke.
    TwUndoHooks stub;
    stub.hold = [](TwProject*, const QString&) {};
    stub.holdSerial = [](TwProject*, unsigned, const QString&) {};
    TwSetUndoHooks(&stub);
    TwProject* project;
    TwClip* clip = TwClip::TwClipNew(levelEffect());
    {
        XoAccessLocker lock;
        project = new TwProject;
        project->addTimeline(nullptr)->addTrack(nullptr)->clipPlace(clip, 0, 4);
    }
    Vmprj = project;
    {
        auto window = std::make_unique<TwParamDlg>(nullptr);
        window->addClip(clip);
        window->show();
        window->resize(520, 400);
        QApplication::processEvents();
        auto* slider = qobject_cast<TwParamCtrl_Slider*>(window->panel()->blockOf(clip)->findCtrl(clip->data, 0, 0));
        if (!slider || slider->trackLength() < 200) {
            st.SkipWithError("no slider with a track of 200 pixels");
        } else {
            g_track = slider->trackLength();
            st.counters["track"] = g_track;
            QWidget* area = slider->valueArea;
            const int y = area->height() / 2, S = slider->trackStart();
            press(area, QPoint(S + 100, y));
            int i = 0;
            for (auto _ : st) moveTo(area, QPoint(S + 100 + (++i % 2) * 40, y));
            release(area, QPoint(S + 100, y));
            // The last step's value is the clip's.
            const double want = double(100 + (i % 2) * 40) / g_track;
            if (std::fabs(clip->effect->df->dataKfGet(clip->data, 0, 0)->first->v[0] - want) > 1e-9)
                st.SkipWithError("the drag stored nothing");
        }
    }
    Vmprj = nullptr;
    {
        XoAccessLocker lock;
        delete project;
    }
    TwSetUndoHooks(nullptr);
}

void QSliderDragStep(benchmark::State& st)
{
    QSlider slider(Qt::Horizontal);
    slider.setRange(0, 1000);
    slider.resize(g_track, 24);
    slider.show();
    QApplication::processEvents();
    const int y = slider.height() / 2;
    // The handle under the press, so the press starts a drag.
    slider.setValue(250);
    const int x = g_track / 4;
    press(&slider, QPoint(x, y));
    int i = 0;
    for (auto _ : st) moveTo(&slider, QPoint(x + (++i % 2) * 40, y));
    release(&slider, QPoint(x, y));
    st.counters["track"] = g_track;
}

// A curve of 1,000 keys over the segment, values on a slow wave between 0.2 and 0.8.
struct Keys1000 {
    t_Keyfloat kf{};
    Keys1000()
    {
        kf.quantity = 1;
        for (int i = 0; i < 1000; ++i) XoKfKeyAdd(&kf, i / 999.0, 0, 0.5 + 0.3 * std::sin(i * 0.05), 0, 0);
    }
    ~Keys1000() { XoKfReset(&kf); }
};

void CurveAreaMove1000Keys(benchmark::State& st)
{
    Keys1000 curve;
    Polydia panel(nullptr);
    panel.ItemAdd(&curve.kf, QStringLiteral("Level"), QStringLiteral("RelTime"), QStringLiteral("AsIs"), nullptr,
                  nullptr, nullptr);
    panel.resize(720, 240);
    panel.show();
    QApplication::processEvents();
    PolyCurves* area = panel.curves;
    t_Key* key = curve.kf.first;
    for (int i = 0; i < 500; ++i) key = key->next;
    const QPoint at(area->x_by_t(panel.keyFraction(panel.items, key)), area->y_by_v(key->v[0]));
    press(area, at);
    if (area->dragMode != 1) {
        st.SkipWithError("the press took no key");
        return;
    }
    int i = 0;
    for (auto _ : st) {
        moveTo(area, at + QPoint(0, (++i % 2) * -6));
        area->repaint();
    }
    release(area, at);
    st.counters["area_width"] = area->width();
}

void XoKfValueDrawnIntervals1000Keys(benchmark::State& st)
{
    Keys1000 curve;
    double v[3];
    for (auto _ : st) {
        double sum = 0;
        for (t_Key* a = curve.kf.first; a->next; a = a->next)
            for (int s = 1; s <= 8; ++s) {
                XoKfValue(&curve.kf, a->time + (a->next->time - a->time) * s / 9, v);
                sum += v[0];
            }
        benchmark::DoNotOptimize(sum);
    }
}

} // namespace

BENCHMARK(SliderDragStep)->Unit(benchmark::kMicrosecond);
BENCHMARK(QSliderDragStep)->Unit(benchmark::kMicrosecond);
BENCHMARK(CurveAreaMove1000Keys)->Unit(benchmark::kMicrosecond);
BENCHMARK(XoKfValueDrawnIntervals1000Keys)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    vmUseCNumbers();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
