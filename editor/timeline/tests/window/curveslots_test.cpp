// The timeline window's slots for a key-frame curves view, reached the way such a view would
// connect them: a changed curve reports the clip's parameters as changed and refreshes the
// effects window, a new key selection refreshes it, and the end of an edit is one undo point
// named after the curve.
#include <gtest/gtest.h>

#include <QApplication>
#include <memory>
#include <tuple>
#include <vector>

#include "dform.h"
#include "tlnotation.h"
#include "twclip.h"
#include "twparamdlg.h"
#include "twparamslider.h"
#include "twparams.h"
#include "twproject.h"
#include "twtimelinewindow.h"
#include "xoaccess.h"
#include "xoconfig.h"
#include "xokeyfloat.h"

using namespace tltest;

// What a curves view sends.
class CurvesView : public QObject {
    Q_OBJECT
signals:
    void curveChanged(XoKeyfloat* kf, void* clip);
    void selectionChanged();
    void editDone(QString name);
};

namespace {

std::vector<std::tuple<VmTrack*, double, double>> g_corrections;
std::vector<int> g_changes;
int32_t (*g_clipCb)(t_XoClipUcbInfo*) = nullptr;

void recordCorrection(VmTrack* t, double from, double to) { g_corrections.emplace_back(t, from, to); }
int32_t recordClip(t_XoClipUcbInfo* i)
{
    if (i->code == TW_CLIP_CB_CHANGED) g_changes.push_back(i->value);
    return g_clipCb ? g_clipCb(i) : 0;
}

// The value the effects window's first slider shows (-1 without one).
double shownValue()
{
    TwParamDlg* fx = TwParamDlg::one();
    const QList<TwParamCtrl_Slider*> sliders =
        fx ? fx->panel()->findChildren<TwParamCtrl_Slider*>() : QList<TwParamCtrl_Slider*>();
    return sliders.isEmpty() ? -1 : sliders.first()->value;
}

} // namespace

TEST(CurveSlots, ReachTheModelTheEffectsWindowAndTheUndoHistory)
{
    void* saved = MAINcfg;
    void* cfg = MAINcfg = InifAlloc();
    const uint8_t off = 0;
    InifSet(cfg, "Preferences", "BackgroundRenderingIsOn", INIF_BYTE, &off, 1);
    {
        World w;
        ASSERT_EQ(build(w, "V1: A[0,8)\n"), "");
        TwClip* a = find(w.timeline, "A");
        auto win = std::make_unique<TwTimelineWindow>(w.timeline);
        CurvesView view;
        ASSERT_TRUE(QObject::connect(&view, SIGNAL(curveChanged(XoKeyfloat*, void*)), win.get(),
                                     SLOT(pdCurveChanged(XoKeyfloat*, void*))));
        ASSERT_TRUE(QObject::connect(&view, SIGNAL(selectionChanged()), win.get(), SLOT(pdCurvesSelChanged())));
        ASSERT_TRUE(QObject::connect(&view, SIGNAL(editDone(QString)), win.get(), SLOT(pdCurvesChangeDone(QString))));

        TwParamDlg::oneCreate(nullptr);
        TwParamDlg::one()->addClip(a);
        QApplication::processEvents();
        const double before = shownValue();
        ASSERT_GE(before, 0);
        auto setAmount = [&](double v) {
            XoAccessLocker lock;
            const double values[3] = {v, 0, 0};
            a->form()->dataVectorNearestSet(a->data, 0, 0, 0, values);
        };

        g_clipCb = w.cb.clipCb;
        w.cb.clipCb = &recordClip;
        auto* correction = w.cb.videoCorrection;
        w.cb.videoCorrection = &recordCorrection;
        g_corrections.clear();
        g_changes.clear();

        // A changed curve of a clip: its range is rendered again, the model hears a parameter
        // change, the effects window shows the new value.
        setAmount(0.75);
        ASSERT_NE(before, 0.75);
        EXPECT_EQ(shownValue(), before) << "nothing shows the new value by itself";
        emit view.curveChanged(nullptr, a);
        EXPECT_EQ(g_corrections, (std::vector<std::tuple<VmTrack*, double, double>>{{a->trackp, 0, 8}}));
        EXPECT_EQ(g_changes, std::vector<int>{1});
        EXPECT_DOUBLE_EQ(shownValue(), 0.75);
        // Without a clip: nothing.
        emit view.curveChanged(nullptr, nullptr);
        EXPECT_EQ(g_corrections.size(), 1u);
        EXPECT_EQ(g_changes.size(), 1u);
        // A new key selection refreshes the effects window only.
        setAmount(0.25);
        emit view.selectionChanged();
        EXPECT_DOUBLE_EQ(shownValue(), 0.25);
        EXPECT_EQ(g_changes.size(), 1u);
        EXPECT_TRUE(w.undo.empty());
        // The end of the edit: "'Amount' changed".
        emit view.editDone(QStringLiteral("Amount"));
        EXPECT_EQ(w.undo, std::vector<std::string>{"'Amount' changed"});

        w.cb.clipCb = g_clipCb;
        w.cb.videoCorrection = correction;
        TwParamDlg::oneDelete();
        win.reset();
    }
    MAINcfg = saved;
    InifFree(cfg);
}

#include "curveslots_test.moc"
