// A window's key table: each row names a key (or keys that act alike), the modifiers it asks
// for, what it does in the words the manual prints, and the code it runs. The window's
// keyPressEvent runs the first row that matches the key; the manual lists the rows. So what a
// key does is written once, where it is done.
#pragma once

#include <QString>
#include <array>
#include <span>

class QKeyEvent;

// The modifiers a row asks for, read from TwModifierState() at the press.
enum class XoKeyHeld {
    Any,            // whatever is held
    Control,        // Control held
    NoControl,      // Control not held
    ShiftOrControl, // Shift or Control held
    Neither,        // neither Shift nor Control
};

// What the manual prints of a row.
struct XoKeyDoc {
    std::array<int, 4> keys; // Qt key codes, 0 after the last
    XoKeyHeld held;
    const char* what; // what the key does; null: a key taken without an action, left out of the manual
};

// The press a row acts on.
struct XoKeyPress {
    QKeyEvent* event = nullptr;
    int modifiers = 0;    // Shift 0x100, Control 0x200, Alt 0x400
    bool handled = true;  // a row clears it to let the key go on to the parent window
    bool shift() const { return (modifiers & 0x100) != 0; }
    bool control() const { return (modifiers & 0x200) != 0; }
};

template <class W>
struct XoKeyRow {
    XoKeyDoc doc;
    void (*run)(W& window, XoKeyPress& press);
};

bool XoKeyMatches(const XoKeyDoc& doc, int key, int modifiers);

template <class W>
const XoKeyRow<W>* XoKeyFind(std::span<const XoKeyRow<W>> rows, int key, int modifiers)
{
    for (const XoKeyRow<W>& r : rows)
        if (XoKeyMatches(r.doc, key, modifiers)) return &r;
    return nullptr;
}

// Runs the row that matches e on w and accepts e as the row says; ignores e when no row matches.
// True when a row ran.
template <class W>
bool XoKeyDispatch(std::span<const XoKeyRow<W>> rows, W& w, QKeyEvent* e, int modifiers);

// The modifiers e was typed with, as the bits of XoKeyPress.
int XoKeyModifiers(const QKeyEvent* e);

// The keys of a row as the manual prints them: "Ctrl+Left", "I, [", "Shift+Z, Ctrl+Z".
QString XoKeyText(const XoKeyDoc& doc);

// One key code as text ("Space", "PgUp", "+"), in the toolkit's portable key names.
QString XoKeyName(int key);

// A menu or button text as the user reads it: "&Save" is "Save", "&&" one "&".
QString XoShownText(QString text);

// ---- template bodies

void XoKeyAccept(QKeyEvent* e, bool accepted);
int XoKeyCode(const QKeyEvent* e);

template <class W>
bool XoKeyDispatch(std::span<const XoKeyRow<W>> rows, W& w, QKeyEvent* e, int modifiers)
{
    const XoKeyRow<W>* row = XoKeyFind(rows, XoKeyCode(e), modifiers);
    if (!row) {
        XoKeyAccept(e, false);
        return false;
    }
    XoKeyPress press;
    press.event = e;
    press.modifiers = modifiers;
    row->run(w, press);
    XoKeyAccept(e, press.handled);
    return true;
}
