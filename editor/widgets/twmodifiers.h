// Keyboard modifier state outside key and mouse events.
#pragma once

#include <functional>

// Modifiers held now, as the bits Shift 0x100, Control 0x200, Alt 0x400 (combined, 0 for none).
int TwModifierState();

// Replaces where TwModifierState asks (tests); an empty function asks Qt again.
void TwSetModifierProvider(std::function<int()> provider);
