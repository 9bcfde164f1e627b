// Colours and fonts of the track view and the track-name column, read from the preferences at
// each drawing (the built-in defaults while the preferences are not made).
#pragma once

#include <QColor>
#include <QFont>

// Preference colour slots the two widgets read.
enum TwTlColorSlot {
    TW_COL_HEADER = 15,          // track header
    TW_COL_HEADER_SEL = 16,      // selected track header
    TW_COL_HEADER_BORDER = 17,   // lit edge of a header
    TW_COL_HEADER_SHADOW = 18,   // shadow edge of a header
    TW_COL_HEADER_TEXT = 19,     // track name
    TW_COL_HEADER_SELTEXT = 20,  // name of a selected track
    TW_COL_TRACK = 25,           // empty track area, track gaps of the column
    TW_COL_TRACK_BORDER = 26,    // lines of empty track areas
    TW_COL_CLIP_BORDER = 30,     // lit edge of boxes
    TW_COL_CLIP_SHADOW = 31,     // shadow edge of boxes, filter titles
    TW_COL_CLIP_TEXT = 32,       // titles
    TW_COL_CLIP_SELTEXT = 33,    // titles of selected boxes
    TW_COL_CLIP = 34,            // clip, transition and filter fill
    TW_COL_CLIP_SEL = 35,        // fill of selected ones
    TW_COL_CURSOR = 45,          // time cursor
    TW_COL_BACKGROUND = 46,      // below and between tracks
};

// Preference font slots.
enum TwTlFontSlot {
    TW_FONT_HEADER = 12, // track names in the column
    TW_FONT_CLIP = 13,   // clip and transition titles, the transition band's height
};

// Fixed colours of the view.
inline QColor TwTlFragmentColor() { return QColor(96, 96, 96); }
inline QColor TwTlMarkerColor() { return QColor(100, 0, 200); }
inline QColor TwTlSelRectColor() { return QColor(240, 240, 240); }
inline QColor TwTlResizeLineColor() { return QColor(170, 255, 170); }
inline QColor TwTlPanelColor() { return QColor(160, 200, 160); }

// The colour of a slot: the preference when it exists, else its built-in default.
QColor TwTlColor(int slot);
// The font of a slot, likewise (Helvetica, 10 points, normal weight by default). A family
// that is not installed falls back to the system's sans-serif face.
QFont TwTlFont(int slot);
// Filter box titles: "Arial", 8 points, default weight.
QFont TwTlFilterFont();
