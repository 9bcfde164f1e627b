// The pointer seam: widgets that keep the pointer over the same time while their segment
// changes read and move it through here, so tests can place and record it.
#pragma once

#include <QPoint>
#include <functional>

class QWidget;

struct XoPointerSeam {
    // The pointer position in the widget's coordinates.
    std::function<QPoint(QWidget*)> position;
    // Moves the pointer to a point in the widget's coordinates.
    std::function<void(QWidget*, QPoint)> warp;
};

// Installs a seam; empty members restore the real pointer. Returns the old one.
XoPointerSeam XoSetPointerSeam(XoPointerSeam seam);
QPoint XoPointerPos(QWidget* w);
void XoPointerWarp(QWidget* w, QPoint p);
