// For tests in a real X server: with VMEDIT_WIDGETS=FILE the editor writes its visible widgets to
// FILE, shortly after any widget is shown, hidden, moved, resized or repainted. FILE is JSON,
// replaced whole each time: {"generation": n, "widgets": [{"class", "name", "text", "path", "x",
// "y", "w", "h" (on the screen), "props" (the properties its own classes declare), "items" (a
// menu bar's or menu's entries, a header's sections or the cells an item view shows, each with
// its text and rectangle), "wid" (a window's X window)}]}. Beside it, FILE.pointer holds "x y",
// the screen position of the last pointer event the editor read from the X server (or gave a
// widget), written as the event arrives (the real-window rig waits for it before it sends the
// next input event).
#pragma once

// Installs the writer when VMEDIT_WIDGETS is set; call once the application object exists.
void VmInstallWidgetLog();
