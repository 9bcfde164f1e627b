// Undo points: every edit of the model ends with one. The history lives in the shell, above the
// model; it fills these hooks at start-up. Without hooks an undo point is dropped.
#pragma once

#include <QString>

class TwProject;

struct TwUndoHooks {
    // Records one undo point of the open project under the name; the project may be null.
    void (*hold)(TwProject* project, const QString& name) = nullptr;
    // The same; consecutive calls with one serial fold into one step.
    void (*holdSerial)(TwProject* project, unsigned serial, const QString& text) = nullptr;
    // Writes the current step's snapshot again: what a recovery brings back changed where no
    // step records it (the media bin took a file).
    void (*refresh)() = nullptr;
};

// Installs the hooks (copied); null removes them.
void TwSetUndoHooks(const TwUndoHooks* hooks);
const TwUndoHooks& TwGetUndoHooks();

// The calls the editing code makes; they forward to the hooks when set.
void XoHoldProject(TwProject* project, const QString& name);
void XoHoldProjectSerial(TwProject* project, unsigned serial, const QString& text);
void XoHoldRefresh();
