#include "twmodifiers.h"

#include <QGuiApplication>

int TwModifierState()
{
    const Qt::KeyboardModifiers m = QGuiApplication::queryKeyboardModifiers();
    int r = 0;
    if (m & Qt::ShiftModifier) r |= 0x100;
    if (m & Qt::ControlModifier) r |= 0x200;
    if (m & Qt::AltModifier) r |= 0x400;
    return r;
}
