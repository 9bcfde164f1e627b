// Colours and fonts of the track view and the track-name column: the preference slots they
// read at each drawing (the built-in values while the preferences are not made) and the fixed
// colours of the view.
#pragma once

#include <QColor>
#include <QFont>

#include "xopreflook.h"

// Preference colour slots the two widgets read.
enum TwTlColorSlot {
    TW_COL_HEADER = XO_PC_HEADER,                           // track header
    TW_COL_HEADER_SEL = XO_PC_HEADER_SELECTED,              // selected track header
    TW_COL_HEADER_BORDER = XO_PC_HEADER_BORDER,             // lit edge of a header
    TW_COL_HEADER_SHADOW = XO_PC_HEADER_BORDER_SHADOW,      // shadow edge of a header
    TW_COL_HEADER_TEXT = XO_PC_HEADER_TEXT,                 // track name
    TW_COL_HEADER_SELTEXT = XO_PC_HEADER_SELECTED_TEXT,     // name of a selected track
    TW_COL_TRACK = XO_PC_TRACK,                             // empty track area, gaps of the column
    TW_COL_TRACK_BORDER = XO_PC_TRACK_BORDER,               // lines of empty track areas
    TW_COL_CLIP_BORDER = XO_PC_CLIP_BORDER,                 // lit edge of boxes
    TW_COL_CLIP_SHADOW = XO_PC_CLIP_BORDER_SHADOW,          // shadow edge of boxes, filter titles
    TW_COL_CLIP_TEXT = XO_PC_CLIP_TEXT,                     // titles
    TW_COL_CLIP_SELTEXT = XO_PC_CLIP_SELECTED_TEXT,         // titles of selected boxes
    TW_COL_CLIP = XO_PC_CLIP,                               // clip, transition and filter fill
    TW_COL_CLIP_SEL = XO_PC_CLIP_SELECTED,                  // fill of selected ones
    TW_COL_CURSOR = XO_PC_TIME_CURSOR,                      // time cursor
    TW_COL_BACKGROUND = XO_PC_TIMELINE_BACK,                // below and between tracks
};

// Preference font slots.
enum TwTlFontSlot {
    TW_FONT_HEADER = XO_PF_HEADER_TEXT, // track names in the column
    TW_FONT_CLIP = XO_PF_CLIP_TEXT,     // clip and transition titles, the transition band's height
};

// Fixed colours of the view.
inline QColor TwTlFragmentColor() { return QColor(96, 96, 96); }
inline QColor TwTlMarkerColor() { return QColor(100, 0, 200); }
inline QColor TwTlSelRectColor() { return QColor(240, 240, 240); }
inline QColor TwTlResizeLineColor() { return QColor(170, 255, 170); }
inline QColor TwTlPanelColor() { return QColor(160, 200, 160); }

inline QColor TwTlColor(int slot) { return XoPrefColor(slot); }
// A family that is not installed falls back to the system's sans-serif face.
inline QFont TwTlFont(int slot) { return XoPrefFont(slot); }
// Filter box titles: "Arial", 8 points, default weight.
inline QFont TwTlFilterFont() { return XoNamedFont(QStringLiteral("Arial"), 8); }
