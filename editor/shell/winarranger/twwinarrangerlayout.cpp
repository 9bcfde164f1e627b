// The workspace's layouts: tile, cascade, the place of a new window and the joint resizing of
// neighbours along a dragged edge. The geometry itself is in xoarrangegeom.
#include <QApplication>

#include "twwinarranger.h"
#include "xowflags.h"
#include "xootitlebar.h"
#include "xowinarrangerchild.h"

namespace {

// Restores a frame's window at once: its request is delivered before the caller goes on.
void restoreNow(XoWinArrangerChild* f)
{
    f->showNormal();
    if (f->windowWidget()) QCoreApplication::sendPostedEvents(f->windowWidget(), XoShowRequest::type());
}

} // namespace

void TwWinArranger::tile()
{
    d->keepArranged = false;
    tileFrames(nullptr);
}

void TwWinArranger::tileFrames(QWidget* wide)
{
    // Restoring and activating windows below would otherwise emit windowActivated for steps that
    // are only passing.
    const QSignalBlocker quiet(this);
    // normalizeWindow activates what it restores, so the active window is noted first and
    // activated again at the end.
    QWidget* remembered = d->active ? d->active->windowWidget() : nullptr;
    if (d->maxWindow) restoreNow(d->maxWindow);
    // Takes back the scroll offsets, because the layout counts from the workspace's top left
    // corner.
    resetScrollBars();
    const QList<XoWinArrangerChild*> frames = d->frames;
    std::vector<XoArrange::TileWindow> in;
    for (XoWinArrangerChild* f : frames) {
        QWidget* w = f->windowWidget();
        XoArrange::TileWindow t;
        t.skip = !w || w->isHidden() || XoTestWFlags(w, WStyle_Tool);
        t.stayOnTop = !t.skip && XoTestWFlags(w, WStyle_StaysOnTop);
        // Restored before its geometry is read, so that the layout starts from the normal one.
        if (!t.skip && !t.stayOnTop) restoreNow(f);
        t.frame = f->geometry();
        if (w) t.limit = w->maximumSize() + f->baseSize();
        // Skipped frames are entered too: in, out and frames must share their indexes.
        in.push_back(t);
    }
    // Stays -1 when wide is null or in no frame, and plain tiling is used.
    int wideAt = -1;
    for (qsizetype i = 0; wide && i < frames.size(); ++i)
        if (frames[i]->windowWidget() == wide) wideAt = int(i);
    const std::vector<QRect> out =
        wideAt >= 0 ? XoArrange::tileAround(in, wideAt, size(), height() / 2) : XoArrange::tile(in, size());
    for (size_t i = 0; i < out.size(); ++i) {
        // A null rectangle means no new place, so the frame stays. A window that stays on top is
        // moved but keeps its size.
        if (out[i].isNull()) continue;
        if (in[i].stayOnTop)
            frames[qsizetype(i)]->move(out[i].topLeft());
        else
            frames[qsizetype(i)]->setGeometry(out[i]);
    }
    activateWindow(remembered, true);
    updateWorkspace();
}

void TwWinArranger::arrange(QWidget* wide)
{
    tileFrames(wide);
    // A guarded pointer: once wide is deleted, resizeEvent goes on with plain tiling.
    d->arrangedWide = wide;
    d->keepArranged = true;
}

void TwWinArranger::cascade()
{
    d->keepArranged = false;
    const QSignalBlocker quiet(this);
    if (d->maxWindow) restoreNow(d->maxWindow);
    resetScrollBars();
    // Minimized windows come back first; their frames are hidden and the loop below would pass
    // them over. A copy is walked, since normalizeWindow changes the workspace's lists.
    for (XoWinArrangerChild* f : QList<XoWinArrangerChild*>(d->frames))
        if (f->iconBar) normalizeWindow(f->windowWidget());
    QList<XoWinArrangerChild*> list;
    std::vector<XoArrange::CascadeWindow> in;
    // Runs from the least to the most recently active window, so the raising below leaves the
    // latest on top. The copy keeps this order while restoring activates windows.
    for (XoWinArrangerChild* f : QList<XoWinArrangerChild*>(d->focusOrder)) {
        QWidget* w = f->windowWidget();
        if (!w || !w->isVisibleTo(this) || XoTestWFlags(w, WStyle_Tool)) continue;
        list.append(f);
        in.push_back({w->sizeHint().expandedTo(w->minimumSizeHint()), w->minimumSize(), w->maximumSize(), f->baseSize()});
    }
    const std::vector<QRect> out = XoArrange::cascade(in, int(d->frames.size()), size());
    setUpdatesEnabled(false);
    for (qsizetype i = 0; i < list.size(); ++i) {
        XoWinArrangerChild* f = list[i];
        f->setUpdatesEnabled(false);
        restoreNow(f);
        f->setGeometry(out[size_t(i)]);
        f->internalRaise();
        f->setUpdatesEnabled(true);
    }
    setUpdatesEnabled(true);
    updateWorkspace();
}

void TwWinArranger::place(QWidget* w)
{
    auto* frame = qobject_cast<XoWinArrangerChild*>(w);
    if (!frame) return;
    std::vector<QRect> others;
    // A maximized frame covers the whole workspace, so the place it will return to is counted
    // instead.
    for (XoWinArrangerChild* f : std::as_const(d->frames))
        if (f != frame) others.push_back(f == d->maxWindow ? d->maxRestoreGeometry : f->geometry());
    frame->move(XoArrange::place(frame->size(), others, size()));
    updateWorkspace();
}

void TwWinArranger::accordingResize(XoWinArrangerChild* frame, QRect geometry, XooMousePosition edge)
{
    d->keepArranged = false; // the user places the windows now
    const qsizetype index = d->frames.indexOf(frame);
    // A frame that is not in the list has no neighbours to adjust and simply takes the geometry.
    if (index < 0) {
        frame->setGeometry(geometry);
        return;
    }
    std::vector<XoArrange::JointFrame> joint;
    for (XoWinArrangerChild* f : std::as_const(d->frames)) joint.push_back({f->geometry(), f->adjusting});
    frame->adjusting = true;
    XoArrange::accordingResize(joint, int(index), geometry, edge, size());
    frame->adjusting = false;
    const QList<XoWinArrangerChild*> frames = d->frames;
    // Neighbours are touched only if their rectangle changed; the dragged frame gets its new one
    // in any case.
    for (qsizetype i = 0; i < frames.size(); ++i)
        if (i == index || joint[size_t(i)].geometry != frames[i]->geometry()) frames[i]->setGeometry(joint[size_t(i)].geometry);
}
