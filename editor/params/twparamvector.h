// How the key-framed controls (slider, angle, colour) read and write their value: at the
// control's time, at a curve's only key (a curve of one key stays a constant), or, while the
// preference asks for it and the control's curve editor is shown, at the key selected there.
#pragma once

class DForm;
class Polydia;

// poly: the control's curve editor, null when it has none; the selected-key mode asks it. The values are real values
// (a FloatA field converts to and from fractions of its dimension).
int p_vectorGet(const Polydia* poly, DForm* form, void* data, int field, int item, double time, double* values);
// Writes under the model lock; non-zero when a key was written.
int p_vectorSet(const Polydia* poly, DForm* form, void* data, int field, int item, double time, double* values);
