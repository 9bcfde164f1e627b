// A title in memory: a list of lines (XoTCharline), each a list of runs (XoTCharblock) of
// characters in one font, size and writing direction; its markup form; and the editing
// operations the title editor uses.
//
// Markup: a sequence of
//   <line align="left|right|center" advance=24.00><font face="Name" size=32.00>text</font>...</line>
// without separators. Run texts are written with "<" and "&" escaped as "&lt;" and "&amp;",
// which parsing turns back.
//
// A title list belongs to one thread at a time (the editor's to the GUI thread, a rendering
// call's to its thread). Runs share fonts across threads through the fonts' own locks.
#pragma once

#include <QString>
#include <cstdint>
#include <vector>

class XoTFont;
struct t_XoPic;
struct TwVideoOne;
struct _color_t;

class XoTCharblock {
public:
    XoTCharblock* next = nullptr;
    XoTCharblock* prev = nullptr;
    bool kerning = true;
    uint32_t count = 0;   // characters in the run
    int32_t capacity = 0; // slots of each of the three arrays
    std::vector<uint16_t> chars;  // 16-bit Unicode code units
    std::vector<float> positions; // run-relative x of each character's right edge (recalc)
    std::vector<uint8_t> selected; // non-zero: selected in the title editor
    XoTFont* font = nullptr;      // the run holds one reference on it; null when no font exists
    int32_t direction = 0;        // bidirectional class (Qt's QChar::Direction numbering)
    double size = 32.0;           // points at 120 dpi
    double spacing = 1.0;
    double x = 0, y = 0;          // offset from the line's pen position (line metrics step)
    double width = 0;             // sum of the advances
    double ascent = 0, descent = 0; // the font's box scaled to the size (descent negative)

    // A run of font with the text: arrays of 16 slots (more for a longer text), measured.
    XoTCharblock(XoTFont* font, const QString& text, double size);
    ~XoTCharblock();
    XoTCharblock(const XoTCharblock&) = delete;
    XoTCharblock& operator=(const XoTCharblock&) = delete;

    // Gives back the old font's reference and takes one on the new font (null allowed).
    void setFont(XoTFont* f);
    // Measures width, ascent, descent and positions through the font; nothing without a font.
    void recalc();
    // Makes capacity at least n (rounded up to a multiple of 4), keeping the contents.
    void enlarge(unsigned n);
    // The run's text, or the span from its first to its last selected character (a null
    // string when none is selected).
    QString getText(bool selectedOnly) const;
    // Moves the characters from at on to a new run linked after this one (editing operations).
    XoTCharblock* split(unsigned at, bool makeEmpty);

    // Inserts ch at off (unselected), growing a full run by 32 slots; removes the character at i.
    void insertChar(unsigned off, uint16_t ch);
    void removeChar(unsigned i);
    bool hasSelection() const;
    // First and last selected index, -1 when none.
    int firstSelected() const;
    int lastSelected() const;

    // Draws the run at pen (x + this->x, y + this->y); the picture form also shows the
    // selected characters inverted (their boxes' alpha bytes).
    void render(TwVideoOne* frame, const _color_t* colour, double x, double y, double shear, double rotation,
                double aspect);
    void render(t_XoPic* pic, const _color_t* colour, double x, double y, double shear, double rotation,
                double aspect);
};

class XoTCharline {
public:
    XoTCharline* next = nullptr;
    XoTCharline* prev = nullptr;
    XoTCharblock* blocks = nullptr; // first run; a line keeps at least one
    double x = 0, y = 0; // pen position of the line's start and its baseline, set by the layout
    double width = 0;
    double ascent = 0;  // never below 0
    double descent = 0; // never above 0
    double advance = 24.0; // pixels from the previous baseline down to this one
    int32_t align = 0;     // 0 left, 1 right, 2 centre

    // A line with one empty run in the first font of the font list (none when the list is
    // empty) at size 32.
    XoTCharline();
    // Frees the line's runs (not the other lines).
    ~XoTCharline();
    XoTCharline(const XoTCharline&) = delete;
    XoTCharline& operator=(const XoTCharline&) = delete;

    // Parses markup into a new list; its first line, or null (no line, or no font at all).
    static XoTCharline* create(const QString& markup);
    // Frees a whole list from its first line.
    static void freeList(XoTCharline* first);
    // This line and every line after it as markup.
    QString flatten() const;
    // Merges neighbouring runs of one font, size and direction and drops empty runs in one
    // pass, then runs the line metrics step.
    void restructure();
    // The line metrics step: run offsets, the line's width, ascent and descent.
    void lineMetrics();

    // Inserts (or overwrites) one character at pos: 1, or 0 for a right-to-left character or
    // a line without runs. A null font or a size not above 0 takes the run's.
    int addChar(unsigned pos, unsigned short ch, bool overwrite, XoTFont* font, double size);
    // Splits the line at pos; the new line (not linked) gets the rest, or null without runs.
    XoTCharline* split(int pos);
    // Gives the font and size (null / 0: unchanged) to the whole line or to its selected
    // characters.
    void set(bool whole, XoTFont* font, double size);

    // Characters in the line.
    int charCount() const;
    // The run holding character pos and its offset; at or beyond the end, the last run and its
    // count. Null for a line without runs.
    XoTCharblock* runAt(int pos, int* offset) const;
    XoTCharblock* lastRun() const;
    bool hasSelection() const;
    // Clears every selection flag; true when any was set.
    bool clearSelection();
    // Moves the runs of other to the end of this line (other keeps none).
    void appendRunsOf(XoTCharline* other);
};
