// The title fonts' glyph cache.
#include "xotglyphcache.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>

namespace {

// Stands for a character not looked up yet. 0 could not do this, being TrueType's index for the
// missing glyph.
constexpr int32_t kUnknown = INT32_MIN;

} // namespace

// A count of 0 or less gives an empty slot table, so find and add then return null for every
// index.
XoTGlyphCache::Page::Page(int32_t sx, int32_t sy, const TT_Matrix& m, int32_t glyphs)
    : sx_(sx), sy_(sy), m_(m), slot_(size_t(std::max(glyphs, 0)), -1)
{
}

bool XoTGlyphCache::Page::is(int32_t sx, int32_t sy, const TT_Matrix& m) const
{
    return sx == sx_ && sy == sy_ && m.xx == m_.xx && m.xy == m_.xy && m.yx == m_.yx && m.yy == m_.yy;
}

XoTGlyphCache::Glyph* XoTGlyphCache::Page::find(uint32_t index)
{
    if (index >= slot_.size() || slot_[index] < 0) return nullptr;
    return &glyphs_[size_t(slot_[index])];
}

// The returned pointer lasts only until the next add to this page, which may move glyphs_. Call it
// only after find gave null: a second add of one index would leave the first entry behind with its
// map still counted.
XoTGlyphCache::Glyph* XoTGlyphCache::Page::add(uint32_t index, const TT_GlyphMetrics& metrics)
{
    if (index >= slot_.size()) return nullptr;
    slot_[index] = int32_t(glyphs_.size());
    glyphs_.emplace_back();
    glyphs_.back().metrics = metrics;
    return &glyphs_.back();
}

bool XoTGlyphCache::check(const char* path, int32_t glyphs)
{
    Identity now{};
    struct stat st {};
    const bool known = path && ::stat(path, &st) == 0;
    if (known) {
        now.device = uint64_t(st.st_dev);
        now.inode = uint64_t(st.st_ino);
        now.size = uint64_t(st.st_size);
        now.seconds = int64_t(st.st_mtim.tv_sec);
        now.nanoseconds = int64_t(st.st_mtim.tv_nsec);
    }
    // A path that is null or cannot be read never matches, so each such call empties the cache.
    // Pointers to pages and glyphs from before a drop are dead.
    if (known && known_ && now == file_ && glyphs == glyphs_) return true;
    // Another file (or one whose identity cannot be read): nothing of the old one is used.
    charIndex_.clear();
    pages_.clear();
    kerning_.clear();
    kerningRead_ = false;
    mapBytes_ = 0;
    file_ = now;
    known_ = known;
    glyphs_ = glyphs;
    return false;
}

int32_t XoTGlyphCache::charIndex(TT_CharMap map, uint16_t code)
{
    if (charIndex_.empty()) charIndex_.assign(65536, kUnknown);
    int32_t& slot = charIndex_[code];
    if (slot == kUnknown) slot = TT_Char_Index(map, code);
    return slot;
}

XoTGlyphCache::Page& XoTGlyphCache::page(int32_t sx, int32_t sy, const TT_Matrix& m)
{
    // The clock advances at every call, so no two pages share a used_ value and the oldest is
    // unambiguous.
    ++clock_;
    for (auto& p : pages_)
        if (p->is(sx, sy, m)) {
            p->used_ = clock_;
            return *p;
        }
    if (int(pages_.size()) >= kPages) {
        auto oldest = std::min_element(pages_.begin(), pages_.end(),
                                       [](const auto& a, const auto& b) { return a->used_ < b->used_; });
        // The dropped page's maps must leave the total here, or the cache would count as full too
        // early.
        for (const Glyph& g : (*oldest)->glyphs_) mapBytes_ -= int64_t(g.map.size());
        pages_.erase(oldest);
    }
    // Pages are held by pointer so that a returned reference survives growth of the list; it ends
    // when its own page is evicted.
    pages_.push_back(std::make_unique<Page>(sx, sy, m, glyphs_));
    pages_.back()->used_ = clock_;
    return *pages_.back();
}

bool XoTGlyphCache::keepMap(Glyph& g, const std::vector<uint8_t>& padded, int32_t width, int32_t rows)
{
    const int64_t bytes = int64_t(padded.size());
    if (bytes > kMapBytes) return false;
    if (mapBytes_ + bytes > kCacheBytes) {
        // Full: every map goes, the metrics stay.
        for (auto& p : pages_)
            for (Glyph& o : p->glyphs_) {
                o.mapped = false;
                // Swapping with an empty vector returns the memory; clear() would keep the
                // capacity.
                std::vector<uint8_t>().swap(o.map);
            }
        mapBytes_ = 0;
    }
    // padded must not be a map of the cache, as the clearing above would empty it, and g must have
    // no map yet, since its old bytes are not subtracted.
    g.map = padded;
    g.width = width;
    g.rows = rows;
    g.mapped = true;
    mapBytes_ += bytes;
    return true;
}
