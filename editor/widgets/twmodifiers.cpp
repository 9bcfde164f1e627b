#include "twmodifiers.h"

#include <QGuiApplication>

namespace {
TwModifierSource g_source = nullptr;
}

TwModifierSource TwSetModifierSource(TwModifierSource source)
{
    TwModifierSource old = g_source;
    g_source = source;
    return old;
}

int TwModifierState()
{
    if (g_source) return g_source();
    const Qt::KeyboardModifiers m = QGuiApplication::queryKeyboardModifiers();
    int r = 0;
    if (m & Qt::ShiftModifier) r |= 0x100;
    if (m & Qt::ControlModifier) r |= 0x200;
    if (m & Qt::AltModifier) r |= 0x400;
    return r;
}
