/*
 * Reports which of Shift, Control and Alt are held, asking a replaceable provider function if one
 * is set and otherwise querying the keyboard through Qt.
 */
#include "twmodifiers.h"

#include <QGuiApplication>

namespace {
std::function<int()>& provider()
{
    static std::function<int()> p;
    return p;
}
} // namespace

void TwSetModifierProvider(std::function<int()> p) { provider() = std::move(p); }

int TwModifierState()
{
    if (provider()) return provider()();
    const Qt::KeyboardModifiers m = QGuiApplication::queryKeyboardModifiers();
    int r = 0;
    if (m & Qt::ShiftModifier) r |= 0x100;
    if (m & Qt::ControlModifier) r |= 0x200;
    if (m & Qt::AltModifier) r |= 0x400;
    return r;
}
