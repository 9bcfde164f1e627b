// Keyboard modifier state outside key and mouse events.
#pragma once

// Modifiers held now, as the bits Shift 0x100, Control 0x200, Alt 0x400 (combined, 0 for none).
int TwModifierState();

// Where TwModifierState reads the modifiers (null: the keyboard); tests hold keys with it.
// Returns the previous source.
using TwModifierSource = int (*)();
TwModifierSource TwSetModifierSource(TwModifierSource source);
