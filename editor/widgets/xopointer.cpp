/*
 * Routes pointer reads and moves through one replaceable pair of functions. Each is tested
 * separately, so a seam with only one set leaves the other on the real cursor.
 */
#include "xopointer.h"

#include <QCursor>
#include <QWidget>

namespace {

XoPointerSeam& current()
{
    static XoPointerSeam s;
    return s;
}

} // namespace

XoPointerSeam XoSetPointerSeam(XoPointerSeam seam)
{
    XoPointerSeam old = current();
    current() = std::move(seam);
    return old;
}

QPoint XoPointerPos(QWidget* w)
{
    if (current().position) return current().position(w);
    return w->mapFromGlobal(QCursor::pos());
}

void XoPointerWarp(QWidget* w, QPoint p)
{
    if (current().warp)
        current().warp(w, p);
    else
        QCursor::setPos(w->mapToGlobal(p));
}
