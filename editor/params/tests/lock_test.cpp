// Every key the curve editor, the slider, angle and colour controls, the key view and the key
// information dialog add, move, shape or delete, and every value they write, is written under the
// model lock: while another thread holds the lock the edit waits (see lockprobe.h).
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>
#include <functional>
#include <vector>

#include "dform.h"
#include "lockprobe.h"
#include "polycurves.h"
#include "polydia.h"
#include "projecttest_util.h"
#include "twgeo.h"
#include "twparamangle.h"
#include "twparamcolor.h"
#include "twparamctrl.h"
#include "twparamfactory.h"
#include "twparamslider.h"
#include "twproject.h"
#include "xoaccess.h"
#include "xochoosecolor.h"
#include "xokeyfloat.h"
#include "xokeyinfo.h"
#include "xonumber.h"
#include "xotrackinfokeys.h"

namespace {

// Sends the event straight to the widget, bypassing the event queue, so its handler has finished
// when this returns. The probe relies on that: an edit left in the queue would run after the
// check.
void mouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons,
           Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QMouseEvent e(type, QPointF(at), QPointF(w->mapToGlobal(at)), button, buttons, mods);
    QApplication::sendEvent(w, &e);
}
void press(QWidget* w, QPoint at, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    mouse(w, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton, mods);
}
// A move is caused by no button, but the left one is reported as held, which makes it a drag.
void moveTo(QWidget* w, QPoint at) { mouse(w, QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton); }
void release(QWidget* w, QPoint at, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    mouse(w, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton, mods);
}

// One edit: made ready (outside the probe), run while another thread holds the lock, finished.
struct Edit {
    const char* name;
    // ready and finish may be null and are then skipped; run must be set, since the probe calls it
    // unconditionally.
    std::function<void()> ready, run, finish;
};

// Runs each edit under the probe and checks that it waited and then changed the curves.
void probe(const std::vector<Edit>& edits, const std::function<std::vector<double>()>& keys)
{
    // The edits share one model and run in order, so each starts from what the previous one left.
    for (const Edit& e : edits) {
        if (e.ready) e.ready();
        // Taken after ready, so a change made by the preparation does not count as the edit's own.
        const std::vector<double> before = keys();
        // The comparison runs on the holder thread while it still has the lock, about 200 ms after
        // taking it.
        EXPECT_TRUE(vmtest::waitsForTheLock(e.run, [&] { return keys() == before; })) << e.name;
        if (e.finish) e.finish();
        // An edit that did nothing would also pass the waiting check, so a real difference is
        // required once finish has run.
        EXPECT_NE(keys(), before) << e.name << " changed nothing";
        EXPECT_FALSE(XoAccessHeld()) << e.name;
    }
}

} // namespace

TEST(WritesUnderTheModelLock, CurveEditorEdits)
{
    t_Keyfloat kf{};
    kf.quantity = 1;
    XoKfKeyAdd(&kf, 0.0, 0, 0.2, 0, 0);
    XoKfKeyAdd(&kf, 0.5, 0, 0.5, 0, 0);
    XoKfKeyAdd(&kf, 1.0, 0, 0.2, 0, 0);
    // Declared after kf, so it is destroyed first and the curve outlives the editor showing it.
    Polydia p(nullptr);
    p.resize(200, 200);
    p.curves->resize(132, 132);
    p.ItemAdd(&kf, QStringLiteral("Level"), QStringLiteral("RelTime"), QStringLiteral("AsIs"), nullptr, nullptr,
              nullptr);
    PolyCurves* c = p.curves;
    // Looked up at each use because edits change the list: once the Shift-click has put a key near
    // 0.25, that one is second and is the key then shaped, smoothed and deleted.
    auto middle = [&] { return kf.first->next; };
    auto at = [&](t_Key* k) { return QPoint(c->x_by_t(p.keyFraction(p.items, k)), c->y_by_v(k->v[0])); };
    auto selectMiddle = [&] {
        // Clearing first leaves just the middle key selected. keysOf does not read flags, so
        // selecting alone never looks like a change.
        p.DeselectKeys();
        middle()->flags |= PolyComponentBit(0);
    };
    // Kept outside the list because the lambdas capture it by reference: ready sets it, run and
    // finish reuse it.
    QPoint from;
    probe({{"drag step in the curve area",
            [&] {
                // The press belongs to the preparation, so only the move is tested against the
                // lock.
                from = at(middle());
                press(c, from);
            },
            [&] { moveTo(c, from + QPoint(3, -6)); }, [&] { release(c, from + QPoint(3, -6)); }},
           {"Shift-click on the curve adds a key",
            [&] {
                double v[3];
                // The curve's own value at 0.25 gives the click its height, so it lands on the
                // line and not beside it.
                XoKfValue(&kf, 0.25, v);
                from = QPoint(c->x_by_t(0.25), c->y_by_v(v[0]));
            },
            [&] {
                press(c, from, Qt::ShiftModifier);
                release(c, from, Qt::ShiftModifier);
            },
            nullptr},
           {"shaping the selected keys", selectMiddle, [&] { p.SetEditKeys(0, 0, 0.5, -0.5, 0.25, 4 | 8 | 16); },
            nullptr},
           {"smoothing the selected keys", selectMiddle, [&] { p.SmoothCornerKeys(); }, nullptr},
           {"deleting the selected keys", selectMiddle, [&] { p.DeleteSelKeys(); }, nullptr},
           {"resetting the curve", nullptr, [&] { p.ResetCurve(); }, nullptr}},
          [&] { return vmtest::keysOf({&kf}); });
    XoKfReset(&kf);
}

TEST(WritesUnderTheModelLock, ControlValues)
{
    DForm df;
    df.fieldAdd(DF_KEYFLOAT, "Level", 1);
    df.fieldAdd(DF_ANGLE, "Turn", 1);
    df.fieldAdd(DF_RGBCOLOR, "Tint", 1);
    // Fields are numbered in the order added: 0 slider, 1 angle, 2 colour. The same numbers pick
    // the control and its curve below.
    void* data = df.dataCreate();
    QWidget host;
    host.resize(420, 300);
    std::vector<TwParamCtrl*> ctrls;
    int y = 0;
    for (int f = 0; f < 3; ++f) {
        TwParamCtrl* c = TwParamCtrlFactory::maker(df.paramType(f))(&host, &df, data, f, 0);
        c->setGeometry(0, y, 420, c->minimumSizeHint().height());
        y += c->height();
        ctrls.push_back(c);
    }
    host.show();
    // Qt delivers a hidden widget's resize when it is shown, so the events are processed before
    // track and dial positions are read.
    QApplication::processEvents();
    auto* sl = qobject_cast<TwParamCtrl_Slider*>(ctrls[0]);
    auto* an = qobject_cast<TwParamCtrl_Angle*>(ctrls[1]);
    auto* col = qobject_cast<TwParamCtrl_Color*>(ctrls[2]);
    ASSERT_TRUE(sl && an && col);
    const int sy = sl->valueArea->height() / 2;
    // The dial is pressed 10 pixels right and 3 above this point, then dragged to 5 below it, a
    // sweep of about 17 + 27 = 44 degrees.
    const QPoint centre(an->centreX, an->centreY);
    TwParamRunners live;
    // Replaces running the chooser: it emits one colour change and returns 1 at once, so no modal
    // loop waits for a user.
    live.dialog = [](QDialog* d) {
        emit qobject_cast<XoChooseColorDlg*>(d)->colorChanged(0.5, 0.25, 1, 1);
        return 1;
    };
    TwParamRunners old;
    probe({{"slider click on the track", nullptr,
            [&] {
                press(sl->valueArea, QPoint(sl->trackStart() + sl->trackLength() / 3, sy));
                release(sl->valueArea, QPoint(sl->trackStart() + sl->trackLength() / 3, sy));
            },
            nullptr},
           {"dial turned", [&] { press(an->valueArea, centre + QPoint(10, -3)); },
            [&] { moveTo(an->valueArea, centre + QPoint(10, 5)); },
            [&] { release(an->valueArea, centre + QPoint(10, 5)); }},
           {"colour chooser's live change", [&] { old = TwSetParamRunners(live); },
            [&] { mouse(col->valueArea, QEvent::MouseButtonPress, QPoint(5, 3), Qt::LeftButton, Qt::LeftButton); },
            [&] {
                // The release goes out before the old runners return, so the replacement covers
                // the whole click and does not leak into later tests.
                mouse(col->valueArea, QEvent::MouseButtonRelease, QPoint(5, 3), Qt::LeftButton, Qt::NoButton);
                TwSetParamRunners(old);
            }}},
          [&] {
              return vmtest::keysOf({df.dataKfGet(data, 0, 0), df.dataKfGet(data, 1, 0), df.dataKfGet(data, 2, 0)});
          });
    // The controls were given data, so they go before it is freed. Deleting a child also removes
    // it from host, which will not delete it again.
    for (TwParamCtrl* c : ctrls) delete c;
    df.dataDelete(data);
}

TEST(WritesUnderTheModelLock, KeyViewAndKeyInformation)
{
    vmtest::shapeTypes();
    TwProject* p;
    VmTimeline* tl;
    TwGeo* g;
    {
        // This scope must end before the probe starts: the holder thread could not take a lock
        // still held here, and the wait for it would never finish.
        XoAccessLocker lock;
        p = new TwProject;
        tl = p->addTimeline(nullptr);
        g = TwGeoVertexCreate();
        tl->geoAdd(g);
        g->name = QStringLiteral("A");
        for (int i = 0; i < TwAnitrack::cnt; ++i)
            if (t_Keyfloat* kf = g->anitrackKfGet(i)) {
                // Saved around the reset so that each emptied curve keeps its quantity.
                const uint8_t q = kf->quantity;
                XoKfReset(kf);
                kf->quantity = q;
            }
        XoKfKeyAdd(g->anitrackKfGet(0), 1.0, 0, 1, 2, 3);
        XoKfKeyAdd(g->anitrackKfGet(0), 2.0, 0, 4, 5, 6);
        g->selected = 1;
    }
    QWidget host;
    auto* view = new XoTrackInfoKeys(&host, tl);
    view->resize(404, view->height());
    host.resize(420, view->height() + 10);
    host.show();
    QApplication::processEvents();
    // The range 0 to 4 takes in the keys at 1 and 2 and the times clicked below, 1.4 and 3.
    view->SetSegment(0, 4);
    view->SetTimesnap(25);
    // Aims at the middle of a row: row 1 gives one and a half row heights.
    auto at = [&](double t, int row) { return QPoint(view->XbyTime(t), row * view->rowHeight + view->rowHeight / 2); };
    XoKeyinfoDlg* info = nullptr;
    probe({{"key mark moved", [&] { press(view, at(1.0, 1)); }, [&] { moveTo(view, at(1.4, 1)); },
            [&] { release(view, at(1.4, 1)); }},
           {"Shift-press adds keys", nullptr,
            [&] {
                press(view, at(3.0, 0), Qt::ShiftModifier);
                release(view, at(3.0, 0), Qt::ShiftModifier);
            },
            nullptr},
           {"key information value typed",
            [&] {
                view->ti_select(0, 4, 1, 1, 0);
                view->Refresh();
                XoKeyinfoDlg::oneCreate(nullptr);
                info = XoKeyinfoDlg::one();
                info->keyView = view;
                // The panel needs its timeline before ScanValues, and the field's text is selected
                // last so that the typed 7 replaces it.
                info->panel->timeline = tl;
                info->panel->ScanValues();
                info->panel->xField->lineEdit->selectAll();
            },
            [&] { QTest::keyClicks(info->panel->xField->lineEdit, "7"); }, nullptr},
           {"selected keys deleted", [&] { view->ti_select(0, 4, 1, 1, 0); }, [&] { view->DeleteKeys(); }, nullptr}},
          [&] {
              // Gathers the curves of every track, so an edit is noticed whichever one it lands
              // on; a null curve adds only its boundary mark.
              std::vector<double> all;
              for (int i = 0; i < TwAnitrack::cnt; ++i) {
                  const std::vector<double> k = vmtest::keysOf({g->anitrackKfGet(i)});
                  all.insert(all.end(), k.begin(), k.end());
              }
              return all;
          });
    // The dialog points at the view and the timeline, so it goes first, then the view, and the
    // project last, under the lock.
    XoKeyinfoDlg::oneDelete();
    delete view;
    XoAccessLocker lock;
    delete p;
}
