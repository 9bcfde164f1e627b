// What a title font measures and draws again from frame to frame, kept between its calls: its
// kerning pairs, the glyph index of each character, and each glyph's metrics and grey map at one
// character size and transform (a page). A title opens and closes its fonts for every frame, so the cache outlives
// the font's closing; it is dropped when the font file is no longer the file it was made from.
//
// Bounds: at most kPages pages (the least recently used goes), maps of at most kMapBytes each and
// kCacheBytes of maps in all (beyond that every map is dropped; the metrics stay).
//
// The font's lock guards the cache; one cache belongs to one font.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "ttlayer.h"

class XoTGlyphCache {
public:
    static constexpr int kPages = 16;
    static constexpr int64_t kMapBytes = 256 * 1024;
    static constexpr int64_t kCacheBytes = 16 * 1024 * 1024;

    struct Glyph {
        TT_GlyphMetrics metrics{}; // after the page's transform
        bool mapped = false;       // map holds the glyph's grey map
        // The map's width and rows; map holds them inside a border of one zero column and row
        // on each side ((width + 2) x (rows + 2) levels 0..4), empty for a glyph without pixels.
        int32_t width = 0, rows = 0;
        std::vector<uint8_t> map;
    };

    // The glyphs of one character size (26.6, as set on the instance) and transform.
    class Page {
    public:
        Page(int32_t sx, int32_t sy, const TT_Matrix& m, int32_t glyphs);
        bool is(int32_t sx, int32_t sy, const TT_Matrix& m) const;
        int32_t sizeX() const { return sx_; }
        int32_t sizeY() const { return sy_; }
        // The glyph, or null when it was not stored (or the index lies outside the face).
        Glyph* find(uint32_t index);
        Glyph* add(uint32_t index, const TT_GlyphMetrics& metrics);
        // The instance took this page's character size once (it takes it again every time).
        bool sizeTaken = false;

    private:
        friend class XoTGlyphCache;
        int32_t sx_, sy_;
        TT_Matrix m_;
        uint64_t used_ = 0;
        std::vector<int32_t> slot_; // per glyph index: its place in glyphs_, -1 when none
        std::vector<Glyph> glyphs_;
    };

    // Drops everything when the file is not the one the cache was made from (its device, inode,
    // size and modification time); the face's glyph count sizes the pages. True when it kept it.
    bool check(const char* path, int32_t glyphs);
    // Whether a measuring or drawing call used the cache since it was made or dropped.
    bool used() const { return !pages_.empty(); }
    // The glyph index of a character through the map, cached per character.
    int32_t charIndex(TT_CharMap map, uint16_t code);
    // The page of a size and transform, made (and another one dropped) when needed.
    Page& page(int32_t sx, int32_t sy, const TT_Matrix& m);
    // Stores a glyph's bordered map when it is small enough (making room when needed); true
    // when stored.
    bool keepMap(Glyph& g, const std::vector<uint8_t>& padded, int32_t width, int32_t rows);
    // The face's kerning pairs (sorted by key), once read.
    bool kerningRead() const { return kerningRead_; }
    const std::vector<TT_KernItem0>& kerning() const { return kerning_; }
    void keepKerning(std::vector<TT_KernItem0> pairs)
    {
        kerning_ = std::move(pairs);
        kerningRead_ = true;
    }

private:
    struct Identity {
        uint64_t device = 0, inode = 0, size = 0;
        int64_t seconds = 0, nanoseconds = 0;
        bool operator==(const Identity&) const = default;
    };
    Identity file_{};
    bool known_ = false;
    int32_t glyphs_ = 0;
    uint64_t clock_ = 0;
    int64_t mapBytes_ = 0;
    std::vector<int32_t> charIndex_; // 65536 entries once used; kUnknown until looked up
    std::vector<std::unique_ptr<Page>> pages_;
    bool kerningRead_ = false;
    std::vector<TT_KernItem0> kerning_;
};
