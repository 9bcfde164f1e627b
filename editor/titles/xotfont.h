// Title fonts: the process-wide list of TrueType fonts (XoTFont::root), opening and closing a
// font on the font layer, and the measuring and drawing of character runs on which all title
// text rests.
//
// Units: sizes in points at 120 dpi (one point is 5/3 pixel); positions, advances, ascent and
// descent in pixels of the target; the target's rows count upwards from row 0.
//
// Threads: the GUI thread and render threads use the same fonts at once. Each font's lock (not
// recursive) makes open, close, references, measuring and drawing exclusive per font; different
// fonts work in parallel. The list is built once, before other threads use titles, and never
// shrinks.
#pragma once

#include <QString>
#include <atomic>
#include <cstdint>
#include <mutex>

#include "ttlayer.h"
#include "xotglyphcache.h"

class QDir;
struct t_XoPic;
struct TwVideoOne;
struct _color_t;

class XoTFont {
public:
    XoTFont* next = nullptr; // list links; a new font goes to the front
    XoTFont* prev = nullptr;
    QString path; // absolute path of the font file
    QString name; // face name shown to the user and written into markup
    std::atomic<bool> opened{false};
    int32_t refs = 0; // references held by title runs (changed under the lock)
    Alloc_t alloc{};
    TT_Face face = nullptr;
    TT_Instance instance = nullptr;
    TT_CharMap charmap = nullptr;
    TT_Glyph glyph = nullptr;
    TT_Matrix matrix{}; // the transform of the last measuring or drawing call
    TT_FaceInfo info{};
    TT_KernDir kernDir{};              // the face's kerning directory while the pairs are read
    TT_KernItem0* kernPairs = nullptr; // the first subtable's pairs, sorted by key (the cache's copy)
    int32_t kernCount = 0;
    std::mutex lock;
    // The face's serif style from its classification (0 when the font has none); 11 to 13 are
    // sans-serif. Read when the font opens.
    uint8_t serifStyle = 0;
    // Glyph indices, metrics and grey maps of earlier calls (under the lock).
    XoTGlyphCache cache;

    // The first font of the list: the default font of titles; null until the list is built.
    static XoTFont* root;

    // Adds the fonts of the program's "fonts" folder and of the configured font folders
    // (configuration section "Titles", key "FontFolders", folders separated by ":"; default
    // /usr/share/fonts); the number added, or -1 when the list exists already.
    static int buildFontList();
    // Adds the "ttf" files of a folder and its sub-folders (each real folder once); the number
    // added. Fonts that do not open or whose name repeats a listed one (ignoring case) are left out.
    static int addFontsFrom(const QDir& folder);
    // Frees the whole list (program end, tests); nothing may use a font afterwards.
    static void clearFontList();
    // The first listed font whose name equals name ignoring ASCII case, null when none.
    static XoTFont* find(const QString& name);

    // 1 when the font is open afterwards, 0 on failure.
    int open();
    void close();
    // A reference: opens the font when needed and counts the user; giving it back closes the
    // font when no user is left.
    void takeRef();
    void giveRef();
    // Closes the font when no reference is held (the editor's font list reads names this way).
    void closeIfUnused();
    // Whether the face is sans-serif (opens the font when needed).
    bool isSansSerif();

    // Measures count characters: width, ascent and descent in pixels, each character's right
    // edge in positions (may be null). On a font-layer failure the outputs keep what was set.
    void sizeOfChars(double size, double shear, double rotation, double aspect, double spacing, double* width,
                     double* ascent, double* descent, bool kerning, const uint16_t* chars, float* positions,
                     int count);
    // Draws count characters with the pen starting at (x, y), the left end of the baseline.
    void renderChars(t_XoPic* pic, double size, double shear, double rotation, double aspect, double spacing,
                     double x, double y, const _color_t* colour, bool kerning, const uint16_t* chars, int count);
    void renderChars(TwVideoOne* frame, double size, double shear, double rotation, double aspect, double spacing,
                     double x, double y, const _color_t* colour, bool kerning, const uint16_t* chars, int count);

private:
    bool described = false; // name and classification read (at the first opening)
    // Closed, but its face, instance and glyph container kept for the next opening; at most
    // kParkedFonts fonts of the process are so at a time.
    bool parked = false;
    static constexpr int kParkedFonts = 8;
    static std::atomic<int> parkedFonts;
    int32_t sizeX = -1, sizeY = -1; // the instance's character size (26.6), -1 when not set
    int openLocked();
    void closeLocked();
    // Frees the face, instance and glyph container, kept or open.
    void releaseLocked();
    // Character size and matrix of a measuring or drawing call, and their page of the cache;
    // null when the font cannot be used at that size.
    XoTGlyphCache::Page* prepareLocked(double size, double shear, double rotation, double aspect);
    // The instance at a character size; false when it cannot be set.
    bool sizeLocked(int32_t x, int32_t y);
    // Loads, hints and transforms a glyph into the container, storing its metrics in the page;
    // false on a font-layer failure.
    bool loadLocked(XoTGlyphCache::Page& page, uint32_t index, TT_GlyphMetrics* metrics);
    // How far from its pen point (up, down, left or right) a glyph drawn with these values can
    // reach, in pixels: the font's box transformed, with room for hinting and for the drawn box's
    // extra row and column. Infinite when the font gives no usable box.
    double reachLocked(double size, double shear, double rotation, double aspect) const;
    // Whether glyphs drawn on a baseline at y can meet a target of these rows: the pen moves along
    // the baseline only, so a run whose baseline lies farther below or above (or is no number)
    // draws nothing.
    bool reachesRows(double size, double shear, double rotation, double aspect, double y, int rows) const;
    double advanceOf(const TT_GlyphMetrics& m, int index, int prevIndex, double size, double aspect,
                     double spacing, bool kerning) const;
    struct Target;
    void renderLocked(const Target& t, double size, double aspect, double spacing, double x, double y,
                      const _color_t* colour, bool kerning, const uint16_t* chars, int count,
                      XoTGlyphCache::Page& page);
};

// The measuring and drawing work of the calling thread (tests count it): font files opened by
// the font layer, glyphs loaded from the font, glyphs rasterised into grey maps, grey maps
// blended into a target.
struct XoTFontWork {
    uint64_t opens = 0, loads = 0, rasters = 0, blits = 0;
};
XoTFontWork& xoTFontWork();

// The glyph matrix: rotation applied after the slant; only the signs of the scales matter
// (sy > 0 mirrors vertically, sx < 0 horizontally).
void MyMakeMtx(float sx, float sy, float shear, float rotation, TT_Matrix& out);
// The first character map with these ids, loaded when needed; -1 when the face has none.
TT_Error FindCharMap(const Alloc_t* alloc, TT_Face face, int16_t platform, int16_t encoding, bool flag,
                     TT_CharMap* map);
// The kerning value of a pair in font units, 0 when there is none; pairs sorted by key.
int16_t get_kerning(const TT_KernItem0* pairs, int count, uint16_t left, uint16_t right);
