// The preference colours and fonts: 64 colours and 32 fonts that windows of every layer draw
// with. The preferences (editor/shell) create the objects, fill them from the stored blocks and
// write them back; readers take a slot through XoPrefColor / XoPrefFont, which answer the
// built-in value while the tables are still empty (a program or test without the preferences).
#pragma once

#include <QColor>
#include <QFont>
#include <QString>

constexpr int XO_PREF_COLORS = 64;
constexpr int XO_PREF_FONTS = 32;

extern QColor* PrefColors[XO_PREF_COLORS];
extern QFont* PrefFonts[XO_PREF_FONTS];

// Slots with a reader.
enum XoPrefColorSlot {
    XO_PC_PARAMDLG_BACK = 0,
    XO_PC_PARAMCTRL_VALUEBACK = 3,
    XO_PC_PARAMCTRL_LINE = 4,
    XO_PC_PARAMCTRL_NAMETEXT = 5,
    XO_PC_PARAMCTRL_VALUETEXT = 6,
    XO_PC_PARAMCTRL_BACK = 7,
    XO_PC_PARAMCTRL_ACTIVE = 8,
    XO_PC_PARAMCTRL_ACTIVETEXT = 9,
    XO_PC_SCALE_TEXT = 10, // the time scale's background, the segment bar's
    XO_PC_SCALE_LINE = 11, // the segment bar's handles
    XO_PC_HEADER = 15,
    XO_PC_HEADER_SELECTED = 16,
    XO_PC_HEADER_BORDER = 17,
    XO_PC_HEADER_BORDER_SHADOW = 18,
    XO_PC_HEADER_TEXT = 19,
    XO_PC_HEADER_SELECTED_TEXT = 20,
    XO_PC_TRACK = 25,
    XO_PC_TRACK_BORDER = 26,
    XO_PC_TRACK_BORDER_SHADOW = 27,
    XO_PC_CLIP_BORDER = 30,
    XO_PC_CLIP_BORDER_SHADOW = 31,
    XO_PC_CLIP_TEXT = 32,
    XO_PC_CLIP_SELECTED_TEXT = 33,
    XO_PC_CLIP = 34,
    XO_PC_CLIP_SELECTED = 35,
    XO_PC_TIME_CURSOR = 45,
    XO_PC_TIMELINE_BACK = 46,
    XO_PC_PREVIEW_BACK = 50,
    XO_PC_PREVIEW_TEXT = 51,
    XO_PC_PREVIEW_FRAME = 52,
    XO_PC_PREVIEW_GRID = 53,
};

enum XoPrefFontSlot {
    XO_PF_PARAMCTRL_NAME = 0,
    XO_PF_PARAMCTRL_VALUE = 1,
    XO_PF_SCALE_TEXT = 10,  // the time scale
    XO_PF_HEADER_TEXT = 12, // the segment bar's height
    XO_PF_CLIP_TEXT = 13,
    XO_PF_PREVIEW_TEXT = 15,
};

// A font asked for by its family name; a family the system lacks falls back to its sans-serif face.
QFont XoNamedFont(const QString& family, int points);

// The colour or font of a slot; the built-in value while the slot is empty or out of range.
QColor XoPrefColor(int slot);
QFont XoPrefFont(int slot);
// Built-in values, without the tables.
QColor XoPrefColorDefault(int slot);
QFont XoPrefFontDefault();

// Creates the objects of empty slots and gives every slot its built-in value.
void XoSetBuiltinLook();
// Deletes every object and empties the slots.
void XoFreeLook();
