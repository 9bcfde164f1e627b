/*
 * Stores the point of a left press and measures later moves against it until a release of any
 * button clears the flag.
 */
#include "twdragplace.h"

#include <QApplication>
#include <QMouseEvent>

TwDragPlace::TwDragPlace(QWidget* parent) : QLabel(parent) { setObjectName(QStringLiteral("TwDragPlace")); }

void TwDragPlace::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) return;
    const QPoint p = e->position().toPoint();
    pressX = p.x();
    pressY = p.y();
    pressed = 1;
}

void TwDragPlace::mouseReleaseEvent(QMouseEvent*) { pressed = 0; }

void TwDragPlace::mouseMoveEvent(QMouseEvent* e)
{
    // Moves with another button held arrive here too, so only a left press arms the drag.
    if (!pressed) return;
    // Each further move before the release emits again.
    if ((QPoint(pressX, pressY) - e->position().toPoint()).manhattanLength() > QApplication::startDragDistance())
        emit drag();
}
