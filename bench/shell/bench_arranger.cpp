// The window arranger offscreen: mouse moves dispatched per second over the windows of a
// workspace with 5 and 30 framed windows (the resize handlers' shared application filter in the
// way) beside the same windows as plain children of a plain widget; one step of an edge drag that
// pulls a chain of 10 neighbours along (accordingResize) beside a plain move of one frame.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTest>
#include <QWidget>
#include <cstdlib>
#include <memory>
#include <vector>

#include "cnumbers.h"
#include "twwinarranger.h"
#include "xowflags.h"
#include "xowinarrangerchild.h"

namespace {

struct Scene {
    std::unique_ptr<QWidget> top;
    std::vector<QWidget*> windows;
};

// n windows of 120 x 90 in rows across a 1000 x 700 area, framed in a workspace or not.
Scene scene(int n, bool framed)
{
    Scene s;
    s.top = std::make_unique<QWidget>();
    s.top->resize(1000, 700);
    QWidget* area = framed ? new TwWinArranger(s.top.get()) : new QWidget(s.top.get());
    area->setGeometry(0, 0, 1000, 700);
    for (int i = 0; i < n; ++i) {
        auto* w = new QWidget(area);
        if (framed) XoSetWFlags(w, XoToolWindowStyle | WStyle_MinMax);
        w->setWindowTitle(QStringLiteral("w%1").arg(i));
        w->setMouseTracking(true);
        w->setGeometry(10 + (i % 7) * 140, 10 + (i / 7) * 130, 120, 90);
        w->show();
        s.windows.push_back(w);
    }
    s.top->show();
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    return s;
}

void MouseMoves(benchmark::State& st)
{
    const int n = int(st.range(0));
    Scene s = scene(n, st.range(1) != 0);
    size_t i = 0;
    for (auto _ : st) {
        QWidget* w = s.windows[i % s.windows.size()];
        QTest::mouseMove(w, QPoint(30 + int(i % 40), 40));
        ++i;
    }
    st.SetItemsProcessed(int64_t(st.iterations()));
    st.SetLabel(st.range(1) ? "framed" : "unframed");
}
BENCHMARK(MouseMoves)->ArgsProduct({{5, 30}, {0, 1}})->ArgNames({"windows", "framed"});

// A row of 11 frames edge to edge; the first one's right edge is dragged one pixel back and forth.
void JointResizeStep(benchmark::State& st)
{
    Scene s = scene(0, true);
    auto* ws = static_cast<TwWinArranger*>(s.top->findChild<TwWinArranger*>());
    std::vector<XoWinArrangerChild*> frames;
    for (int i = 0; i < 11; ++i) {
        auto* w = new QWidget(ws);
        XoSetWFlags(w, XoToolWindowStyle | WStyle_MinMax);
        w->show();
        QCoreApplication::processEvents();
        XoWinArrangerChild* f = ws->findChild(w);
        f->setGeometry(i * 90, 100, 90, 200);
        frames.push_back(f);
    }
    const bool joint = st.range(0) != 0;
    int step = 0;
    for (auto _ : st) {
        const int right = 89 + (step++ & 1);
        if (joint)
            ws->accordingResize(frames[0], QRect(QPoint(0, 100), QPoint(right, 299)), PosRight);
        else
            frames[0]->move(right - 89, 100);
    }
    st.SetItemsProcessed(int64_t(st.iterations()));
    st.SetLabel(joint ? "joint resize, 10 neighbours" : "plain move");
}
BENCHMARK(JointResizeStep)->Arg(1)->Arg(0)->ArgName("joint");

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    vmUseCNumbers();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
