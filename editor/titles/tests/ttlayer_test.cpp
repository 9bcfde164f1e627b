// The font layer judged by FreeType used directly on the package's sans-serif file at the same
// size, resolution and load flags: character indices, advances and boxes, kerning values and
// grey maps; the layer's own arithmetic (transforms, matrices, sizes) and its error codes.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>
#include <unistd.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include "titletest.h"
#include "ttlayer.h"
#include "xotfont.h"

using namespace vmtitle;

namespace {

// An allocator that counts what is outstanding.
struct Counting {
    // Blocks handed out and not yet freed; 0 means that everything was given back.
    long live = 0;
    long total = 0;
};
// Serves both allocation slots of Alloc_t, so live is one sum over the two. The user pointer u is
// the Counting placed as the first member of the Alloc_t.
void* countAlloc(void* u, size_t n)
{
    auto* c = static_cast<Counting*>(u);
    ++c->live;
    ++c->total;
    return std::malloc(n);
}
void countFree(void* u, void* p)
{
    // A null pointer was not counted as a block, so it must not lower live either.
    if (!p) return;
    --static_cast<Counting*>(u)->live;
    std::free(p);
}

// An open face with a glyph, an instance and a character map, built on the counting allocator. The
// alloc member points at this object's own counts, so a Layer has to stay where it was
// constructed; a helper that returns one hands over a unique_ptr. The instance gets a resolution
// but no character size, which a test sets before it loads scaled glyphs.
struct Layer {
    Counting counts;
    Alloc_t alloc{&counts, &countAlloc, &countFree, &countAlloc, &countFree};
    TT_Face face = nullptr;
    TT_Instance instance = nullptr;
    TT_Glyph glyph = nullptr;
    TT_CharMap map = nullptr;
    explicit Layer(const std::string& file = kSans)
    {
        // EXPECT is used throughout because the ASSERT macros return from the function and cannot
        // be used in a constructor. Tests therefore check t.face themselves where they depend on
        // it.
        EXPECT_EQ(TT_Face_Open(&TT_FileMMap, &alloc, file.c_str(), &face), 0);
        // The remaining handles stay null after a failed opening, and the destructor skips null
        // handles.
        if (!face) return;
        EXPECT_EQ(TT_Instance_Init(&alloc, face, 0, &instance), 0);
        // The same 120 dots per inch that the comparison passes to FT_Set_Char_Size; the two have
        // to change together.
        EXPECT_EQ(TT_Instance_Set_Resolutions(120, 120, instance), 0);
        EXPECT_EQ(TT_Glyph_Init(&alloc, face, 0, &glyph), 0);
        EXPECT_EQ(FindCharMap(&alloc, face, 3, 1, false, &map), 0);
    }
    ~Layer()
    {
        // Glyph and instance go before the face they were made from. A test that releases a handle
        // itself must set it to null, or it would be released twice. The map has no release of its
        // own, so closing the face must cover it, or the count below would stay above 0.
        if (glyph) TT_Glyph_Done(&alloc, glyph);
        if (instance) TT_Instance_Done(&alloc, instance);
        if (face) TT_Face_Close(&alloc, &face);
        EXPECT_EQ(counts.live, 0) << "blocks left behind";
    }
};

// FreeType on its own, with the (3, 1) map the title fonts choose.
struct Judge {
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    explicit Judge(const std::string& file = kSans)
    {
        FT_Init_FreeType(&lib);
        EXPECT_EQ(FT_New_Face(lib, file.c_str(), 0, &face), 0);
        // FreeType selects a Unicode map by itself when it opens a face. Choosing (3, 1)
        // explicitly makes both sides look characters up in the same map.
        for (int i = 0; i < face->num_charmaps; ++i)
            if (face->charmaps[i]->platform_id == 3 && face->charmaps[i]->encoding_id == 1)
                FT_Set_Charmap(face, face->charmaps[i]);
    }
    ~Judge()
    {
        // The face goes first, since FT_Done_FreeType also destroys the faces that still belong to
        // the library.
        FT_Done_Face(face);
        FT_Done_FreeType(lib);
    }
};

// Each character fits in one 16-bit unit, as the casts to uint16_t need. The text holds seven
// spaces, and the expected count of blank glyphs depends on that number.
const char16_t kText[] = u"Hello, World! AVToy gjpq 0123 ÄÖÜß fi «»";

// Whether the process maps the file at path (the kernel's list of this process's mappings).
bool mapsFile(const std::string& path)
{
    FILE* f = std::fopen("/proc/self/maps", "r");
    // An unreadable list also gives false, so a test that expects false should first have seen
    // true for the same path.
    if (!f) return false;
    char line[4096];
    bool found = false;
    while (!found && std::fgets(line, sizeof line, f)) {
        std::string l(line);
        while (!l.empty() && l.back() == '\n') l.pop_back();
        // The path is the last field of a mapping line, so comparing the line's end is enough. The
        // kernel lists resolved paths, so the caller has to pass one without symbolic links.
        found = l.size() >= path.size() && l.compare(l.size() - path.size(), path.size(), path) == 0;
    }
    std::fclose(f);
    return found;
}

} // namespace

// For each size and character both sides load the same glyph index. Metrics must agree exactly,
// while grey pixels are tallied over all sizes and judged as a share at the end.
TEST(FontLayer, IndicesAdvancesBoxesAndGreyMapsAsFreeType)
{
    Layer t;
    Judge j;
    ASSERT_TRUE(t.face && t.map);
    long pixels = 0, within = 0, exact = 0, spaces = 0, nearlyFourSeen = 0, nearlyFourThree = 0;
    struct Size {
        double points, aspect;
    };
    for (const Size s : {Size{10, 1}, Size{20, 1}, Size{32, 1}, Size{48, 2}, Size{72, 1}, Size{13.75, 0.75}}) {
        // Character width in 26.6 points: the size divided by the aspect, rounded to the nearest
        // 64th. 48 points at aspect 2 give 24 x 64 = 1536; 13.75 at 0.75 gives 18.333 x 64 =
        // 1173.3, so 1173, while the height below is 13.75 x 64 = 880.
        const int x = int(std::fabs(float(s.points) / float(s.aspect)) * 64.0f + 0.5f);
        const int y = int(std::fabs(float(s.points)) * 64.0f + 0.5f);
        ASSERT_EQ(TT_Instance_Set_CharSizes(&t.alloc, x, y, 0, t.instance), 0);
        ASSERT_EQ(FT_Set_Char_Size(j.face, x, y, 120, 120), 0);
        for (const char16_t* c = kText; *c; ++c) {
            const int32_t index = TT_Char_Index(t.map, uint16_t(*c));
            SCOPED_TRACE(testing::Message() << "size " << s.points << " char U+" << std::hex << int(*c));
            ASSERT_EQ(index, int32_t(FT_Get_Char_Index(j.face, *c)));
            ASSERT_EQ(TT_Glyph_Load(&t.alloc, t.instance, uint32_t(index), TTLOAD_DEFAULT, t.glyph), 0);
            const TT_Matrix identity{0x10000, 0, 0, 0x10000};
            // Even the identity has an effect: after a transform the bearings are the lower left
            // corner of the box. The checks of bearingX and bearingY against box.xMin and box.yMin
            // rest on this call.
            TT_Glyph_Transform(&identity, t.glyph);
            TT_GlyphMetrics m;
            ASSERT_EQ(TT_Glyph_Get_Metrics(t.glyph, &m), 0);
            ASSERT_EQ(FT_Load_Glyph(j.face, FT_UInt(index), FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP), 0);
            // Stays all zero for a glyph without points, which is the box expected of the space.
            FT_BBox box{};
            if (j.face->glyph->outline.n_points) FT_Outline_Get_CBox(&j.face->glyph->outline, &box);
            EXPECT_EQ(m.advance, j.face->glyph->metrics.horiAdvance);
            EXPECT_EQ(m.bbox.xMin, box.xMin);
            EXPECT_EQ(m.bbox.yMin, box.yMin);
            EXPECT_EQ(m.bbox.xMax, box.xMax);
            EXPECT_EQ(m.bbox.yMax, box.yMax);
            EXPECT_EQ(m.bearingX, box.xMin);
            EXPECT_EQ(m.bearingY, box.yMin);
            // leftBearing is compared with FreeType's own bearing, not with the box as bearingX
            // is.
            EXPECT_EQ(m.leftBearing, j.face->glyph->metrics.horiBearingX);
            // A glyph without contours (the space) is blank, every other one is not.
            EXPECT_EQ(TT_Glyph_IsSpace(t.glyph), j.face->glyph->outline.n_contours == 0 ? 1 : 0);
            spaces += j.face->glyph->outline.n_contours == 0;

            TT_RasterMap map{};
            // The kind has to be set before TT_RasterMap_Init: 1 goes with the grey map of
            // TT_Glyph_Get_Pixmap, and the one-bit test leaves it 0.
            map.kind = 1;
            ASSERT_EQ(TT_RasterMap_Init(&t.alloc, t.glyph, &map), 0);
            ASSERT_EQ(TT_Glyph_Get_Pixmap(&t.alloc, t.glyph, &map), 0);
            // Row widths are multiples of 4, so the map can be wider than FreeType's bitmap. That
            // is why the pixels are matched by coordinate and not by array index.
            EXPECT_EQ(map.width % 4, 0);
            ASSERT_EQ(FT_Render_Glyph(j.face->glyph, FT_RENDER_MODE_NORMAL), 0);
            const FT_Bitmap& bm = j.face->glyph->bitmap;
            // Both in pixel coordinates: x to the right, y upwards (the pixel above the baseline is 0).
            std::map<std::pair<int, int>, std::pair<int, int>> px;
            std::set<std::pair<int, int>> nearlyFour;
            // Masking with ~63 rounds down to a whole pixel, for negative values too: xMin = -70
            // becomes -128, and the shift gives pixel -2. The map's column 0 and row 0 lie at this
            // corner.
            const int left = (m.bbox.xMin & ~63) >> 6, bottom = (m.bbox.yMin & ~63) >> 6;
            // Rows of the layer's map run upwards, so row r is pixel row bottom + r. The stride is
            // cols, not width.
            for (int r = 0; r < map.rows; ++r)
                for (int c = 0; c < map.width; ++c)
                    if (const int v = map.bitmap[r * map.cols + c]) px[{left + c, bottom + r}].first = v;
            for (unsigned r = 0; r < bm.rows; ++r)
                for (unsigned c = 0; c < bm.width; ++c)
                    if (const int v = bm.buffer[r * unsigned(bm.pitch) + c]) {
                        // FreeType's rows run downwards from bitmap_top, which is the edge above
                        // the first row. With bitmap_top = 23, row 0 is pixel row 22 and row 5 is
                        // pixel row 17.
                        const std::pair<int, int> at{j.face->glyph->bitmap_left + int(c),
                                                     j.face->glyph->bitmap_top - 1 - int(r)};
                        // Scales 0 to 255 down to the layer's levels 0 to 4, rounding to the
                        // nearest. Coverage 223 gives (892 + 127) / 255 = 3 and 224 gives (896 +
                        // 127) / 255 = 4.
                        px[at].second = (v * 4 + 127) / 255;
                        if (v == 223) nearlyFour.insert(at); // 3.498 levels: rounds to 3
                    }
            // The map holds each pixel that is set on at least one side, and a side that did not
            // set it reads as 0. Pixels blank on both sides are left out, so large empty areas
            // cannot raise the share of matches.
            for (const auto& [at, v] : px) {
                ++pixels;
                if (nearlyFour.count(at)) {
                    ++nearlyFourSeen;
                    nearlyFourThree += v.first == 3;
                }
                // Both tallies have pixels as their base: within accepts a difference of one
                // level, exact accepts none.
                within += std::abs(v.first - v.second) <= 1;
                exact += v.first == v.second;
            }
            TT_RasterMap_Done(&t.alloc, &map);
        }
    }
    // Guards the divisions below and keeps a nearly empty comparison from passing.
    ASSERT_GT(pixels, 1000);
    EXPECT_EQ(spaces, 7 * 6); // the seven spaces of the text at each of the six sizes
    // Coverage to levels rounds to the nearest: 223 of 255 is 3.498 levels, level 3.
    EXPECT_GT(nearlyFourSeen, 0);
    // Each pixel of coverage 223 must come out as level 3; these borderline pixels get no share of
    // exceptions, unlike the totals below.
    EXPECT_EQ(nearlyFourThree, nearlyFourSeen);
    EXPECT_GE(double(within) / pixels, 0.999) << within << " of " << pixels;
    // At most one pixel in a thousand may differ from FreeType's rounded level.
    EXPECT_GE(double(exact) / pixels, 0.999) << exact << " of " << pixels;
}

// Checks the subtable pair by pair against FreeType, then the lookup of an opened title font
// against both, and at last the index limits and the release of the directory.
TEST(FontLayer, KerningPairsAsFreeTypeUnscaled)
{
    Layer t;
    Judge j;
    TT_KernDir dir{};
    ASSERT_EQ(TT_KernDirGet(&t.alloc, t.face, &dir), 0);
    ASSERT_GE(dir.nTables, 1);
    ASSERT_EQ(TT_KernTableGet(&t.alloc, t.face, &dir, 0), 0);
    EXPECT_EQ(TT_KernTableGet(&t.alloc, t.face, &dir, 0), 0); // already loaded
    const TT_Kern0* k = dir.tables[0].loaded;
    ASSERT_TRUE(k);
    ASSERT_GT(k->nPairs, 1000);
    for (int i = 0; i < k->nPairs; ++i) {
        FT_Vector v{};
        // A pair's key holds the left glyph in the upper 16 bits and the right glyph in the lower:
        // 0x00240039 is left 36, right 57.
        const FT_UInt l = k->pairs[i].key >> 16, r = k->pairs[i].key & 0xFFFF;
        // Unscaled kerning comes in font units, the unit in which the table stores its values, so
        // no size has to be set.
        ASSERT_EQ(FT_Get_Kerning(j.face, l, r, FT_KERNING_UNSCALED, &v), 0);
        ASSERT_EQ(v.x, k->pairs[i].value) << "pair " << l << "," << r;
    }
    // The sorted lookup of an open font answers every pair and nothing else.
    FontList fonts;
    XoTFont* f = XoTFont::root;
    // The pairs and their count are read from the font while it is open; the close() further down
    // pairs with this open().
    ASSERT_TRUE(f && f->open());
    ASSERT_EQ(f->kernCount, k->nPairs);
    // Every seventh pair is looked up, a sample spread over the whole sorted list.
    for (int i = 0; i < k->nPairs; i += 7) {
        const uint16_t l = uint16_t(k->pairs[i].key >> 16), r = uint16_t(k->pairs[i].key);
        EXPECT_EQ(get_kerning(f->kernPairs, f->kernCount, l, r), k->pairs[i].value);
    }
    // A grid of 67 by 40 glyph pairs, whether the font kerns them or not. For a pair without an
    // entry FreeType leaves v.x at 0, and the lookup has to answer the same.
    for (uint16_t l = 1; l < 200; l += 3)
        for (uint16_t r = 1; r < 200; r += 5) {
            FT_Vector v{};
            FT_Get_Kerning(j.face, l, r, FT_KERNING_UNSCALED, &v);
            ASSERT_EQ(get_kerning(f->kernPairs, f->kernCount, l, r), v.x) << l << "," << r;
        }
    // Without a pair array the answer is 0, although the count claims ten entries.
    EXPECT_EQ(get_kerning(nullptr, 10, 36, 57), 0);
    f->close();
    // Index 3 is out of range because this font's directory has fewer than four subtables.
    EXPECT_EQ(TT_KernTableDone(&t.alloc, &dir, 3), TT_Err_Bad_Argument);
    // The first index past the last subtable is out of range too.
    EXPECT_EQ(TT_KernTableGet(&t.alloc, t.face, &dir, dir.nTables), TT_Err_Bad_Argument);
    EXPECT_EQ(TT_KernTableDone(&t.alloc, &dir, dir.nTables), TT_Err_Bad_Argument);
    // Subtable 0 is still loaded here. Releasing the directory has to free it as well, or ~Layer
    // would count blocks left over.
    EXPECT_EQ(TT_KernDirDone(&t.alloc, &dir), 0);
    EXPECT_EQ(dir.tables, nullptr);
}

// The format 0 subtable's header (nPairs, searchRange, entrySelector, rangeShift) is read as the
// four big-endian words at the subtable's offset in the raw table.
TEST(FontLayer, TheKerningSubtableHeaderIsReadAtItsOffset)
{
    Layer t;
    TT_KernDir dir{};
    ASSERT_EQ(TT_KernDirGet(&t.alloc, t.face, &dir), 0);
    ASSERT_EQ(TT_KernTableGet(&t.alloc, t.face, &dir, 0), 0);
    const TT_Kern0* k = dir.tables[0].loaded;
    ASSERT_TRUE(k);
    uint32_t length = 0;
    ASSERT_EQ(TT_Face_Get_Table_Length(t.face, TT_TagKern, &length), 0);
    // TT_Face_Get_Table_Data is given no buffer size, so the length is asked for first and the
    // buffer made to hold the whole table.
    std::vector<uint8_t> raw(length);
    ASSERT_EQ(TT_Face_Get_Table_Data(&t.alloc, t.face, TT_TagKern, 0, raw.data()), 0);
    // The offset counts from the start of the 'kern' table and points behind the subtable's own
    // 6-byte header, straight at nPairs.
    const uint32_t at = dir.tables[0].offset;
    ASSERT_LE(at + 8, length);
    // Joins two bytes with the high one first: 0x0A and 0x9C give 0x0A9C.
    const auto word = [&](uint32_t i) { return uint16_t(raw[at + i] << 8 | raw[at + i + 1]); };
    EXPECT_EQ(k->nPairs, word(0));
    EXPECT_EQ(k->searchRange, word(2));
    EXPECT_EQ(k->entrySelector, word(4));
    EXPECT_EQ(k->rangeShift, word(6));
    // Here the subtable is released before its directory, the other permitted way besides leaving
    // both to TT_KernDirDone.
    EXPECT_EQ(TT_KernTableDone(&t.alloc, &dir, 0), 0);
    EXPECT_EQ(TT_KernDirDone(&t.alloc, &dir), 0);
}

// A null tag, out-parameter, allocator or directory is refused with -1 and changes nothing.
TEST(FontLayer, TableFunctionsRefuseNullArguments)
{
    Layer t;
    ASSERT_TRUE(t.face);
    uint32_t length = 0;
    ASSERT_EQ(TT_Face_Get_Table_Length(t.face, TT_TagKern, &length), 0);
    // The filler 0xAB makes a write by a refused call visible; it is checked before the first
    // successful read replaces it.
    std::vector<uint8_t> data(length, 0xAB);
    EXPECT_EQ(TT_Face_Get_Table_Data(&t.alloc, t.face, 0, 0, data.data()), TT_Err_Singular);
    EXPECT_EQ(TT_Face_Get_Table_Data(&t.alloc, t.face, TT_TagKern, 0, nullptr), TT_Err_Singular);
    // A null face has a code of its own, different from that of the other null arguments.
    EXPECT_EQ(TT_Face_Get_Table_Data(&t.alloc, nullptr, TT_TagKern, 0, data.data()), TT_Err_Invalid_Face_Handle);
    EXPECT_TRUE(std::all_of(data.begin(), data.end(), [](uint8_t v) { return v == 0xAB; }));
    // Without an allocator the face's own is used.
    ASSERT_EQ(TT_Face_Get_Table_Data(nullptr, t.face, TT_TagKern, 0, data.data()), 0);
    EXPECT_EQ(data[0], 0); // version 0
    EXPECT_EQ(data[1], 0);
    // Starting one byte past the table's end is an argument error, even though the buffer itself
    // is large enough.
    EXPECT_EQ(TT_Face_Get_Table_Data(&t.alloc, t.face, TT_TagKern, length + 1, data.data()), TT_Err_Bad_Argument);

    TT_KernDir dir{};
    EXPECT_EQ(TT_KernDirGet(nullptr, t.face, &dir), TT_Err_Singular);
    EXPECT_EQ(TT_KernDirGet(&t.alloc, t.face, nullptr), TT_Err_Singular);
    // Neither refused call may have left a pointer in the directory, which is then filled for
    // real.
    EXPECT_EQ(dir.tables, nullptr);
    ASSERT_EQ(TT_KernDirGet(&t.alloc, t.face, &dir), 0);
    EXPECT_EQ(TT_KernTableGet(nullptr, t.face, &dir, 0), TT_Err_Singular);
    EXPECT_EQ(TT_KernTableGet(&t.alloc, t.face, nullptr, 0), TT_Err_Singular);
    EXPECT_EQ(dir.tables[0].loaded, nullptr);
    ASSERT_EQ(TT_KernTableGet(&t.alloc, t.face, &dir, 0), 0);
    ASSERT_NE(dir.tables[0].loaded, nullptr);
    EXPECT_EQ(TT_KernTableDone(nullptr, &dir, 0), TT_Err_Singular);
    EXPECT_EQ(TT_KernTableDone(&t.alloc, nullptr, 0), TT_Err_Singular);
    // A refused release must leave the subtable loaded, so that the proper calls below can still
    // free it and the final block count reaches 0.
    EXPECT_NE(dir.tables[0].loaded, nullptr);
    EXPECT_EQ(TT_KernDirDone(nullptr, &dir), TT_Err_Singular);
    EXPECT_EQ(TT_KernDirDone(&t.alloc, nullptr), TT_Err_Singular);
    EXPECT_NE(dir.tables, nullptr);
    EXPECT_EQ(TT_KernTableDone(&t.alloc, &dir, 0), 0);
    EXPECT_EQ(dir.tables[0].loaded, nullptr);
    EXPECT_EQ(TT_KernDirDone(&t.alloc, &dir), 0);
}

// The memory-mapped file stream: every read, seek and frame stays inside the file; a refused
// read leaves the buffer and the position alone.
TEST(FontLayer, FileStreamStaysInsideTheFile)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("sixteen.bin").toStdString();
    {
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_TRUE(f);
        // Each byte equals its own offset, so a byte read from position p is expected to be p.
        for (int i = 0; i < 16; ++i) std::fputc(i, f);
        std::fclose(f);
    }
    const TT_StreamClass& s = TT_FileMMap;
    // The caller supplies the memory for a stream record; recordSize says how much the class
    // needs.
    std::vector<uint8_t> rec(s.recordSize), scratch(s.recordSize);
    ASSERT_EQ(s.open(s.user, path.c_str(), rec.data()), 0);
    // Empty reads are accepted up to the end (16, 0) but not beyond it (17, 0). The last two rows
    // overflow 32 bits: 8 + 0xFFFFFFFF wraps to 7 and 0xFFFFFFFF + 2 wraps to 1, so a range check
    // made on the plain sum would take both for reads inside the file.
    const struct {
        uint32_t position, count;
        bool ok;
    } reads[] = {{0, 16, true},  {15, 1, true},  {16, 0, true},          {16, 1, false},         {17, 0, false},
                 {10, 7, false}, {0, 17, false}, {8, 0xFFFFFFFFu, false}, {0xFFFFFFFFu, 2, false}};
    for (const auto& r : reads) {
        // Four bytes longer than the file, so a read that runs on behind the requested count shows
        // as a changed filler byte.
        uint8_t buffer[20];
        std::memset(buffer, 0xAB, sizeof buffer);
        const TT_Error e = s.readAt(s.user, rec.data(), r.position, buffer, r.count);
        EXPECT_EQ(e == 0, r.ok) << r.position << "+" << r.count;
        for (uint32_t i = 0; i < sizeof buffer; ++i) {
            // A good read changes exactly the first count bytes; a refused one changes none.
            const int want = r.ok && i < r.count ? int(r.position + i) : 0xAB;
            ASSERT_EQ(buffer[i], want) << r.position << "+" << r.count << " at " << i;
        }
    }
    // Sequential reads move the position only when they succeed.
    uint8_t four[4] = {};
    EXPECT_NE(s.seek(s.user, rec.data(), 17), 0);
    // The end itself is a valid position, though no byte can be read from there.
    EXPECT_EQ(s.seek(s.user, rec.data(), 16), 0);
    ASSERT_EQ(s.seek(s.user, rec.data(), 12), 0);
    ASSERT_EQ(s.read(s.user, rec.data(), four, 4), 0);
    EXPECT_EQ(four[0], 12);
    EXPECT_EQ(four[3], 15);
    EXPECT_EQ(s.position(s.user, rec.data()), 16u);
    EXPECT_NE(s.read(s.user, rec.data(), four, 1), 0);
    EXPECT_EQ(s.position(s.user, rec.data()), 16u);
    // From position 16 a skip of -17 would land at -1 and a skip of 1 at 17. Both are refused
    // without moving, or the skip of -16 after them would not arrive at 0.
    EXPECT_NE(s.skip(s.user, rec.data(), -17), 0);
    EXPECT_NE(s.skip(s.user, rec.data(), 1), 0);
    ASSERT_EQ(s.skip(s.user, rec.data(), -16), 0);
    EXPECT_EQ(s.position(s.user, rec.data()), 0u);
    const uint8_t* frame = nullptr;
    // A frame is a pointer to the next bytes, and taking it moves the position on by its length,
    // here from 0 to 10.
    ASSERT_EQ(s.accessFrame(s.user, rec.data(), 10, &frame), 0);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame[9], 9);
    // Seven bytes from position 10 would end at 17. The position stays at 10, so the six bytes up
    // to the end can still be had as a frame.
    EXPECT_NE(s.accessFrame(s.user, rec.data(), 7, &frame), 0);
    EXPECT_EQ(s.position(s.user, rec.data()), 10u);
    ASSERT_EQ(s.accessFrame(s.user, rec.data(), 6, &frame), 0);
    EXPECT_EQ(frame[5], 15);
    EXPECT_EQ(s.forgetFrame(s.user, rec.data()), 0); // the mapping stays: nothing to give back
    // A scratch record shares the mapping with a position of its own.
    ASSERT_EQ(s.use(s.user, rec.data(), scratch.data()), 0);
    // The new record starts at 0, although the record it was made from stands at 16.
    EXPECT_EQ(s.position(s.user, scratch.data()), 0u);
    ASSERT_EQ(s.read(s.user, scratch.data(), four, 2), 0);
    EXPECT_EQ(four[1], 1);
    EXPECT_EQ(s.done(s.user, scratch.data()), 0);
    EXPECT_EQ(s.close(s.user, rec.data()), 0);
    // A closed record has to be recognised as closed, since its mapping is gone.
    EXPECT_NE(s.readAt(s.user, rec.data(), 0, four, 1), 0); // closed

    // Nothing to map: no name, an empty file, a folder.
    const std::string empty = dir.filePath("empty.bin").toStdString();
    // Creates the file and closes it at once, leaving it with no bytes; a mapping of length 0 is
    // not possible.
    std::fclose(std::fopen(empty.c_str(), "wb"));
    const std::string folder = dir.path().toStdString();
    for (const char* name : {static_cast<const char*>(nullptr), empty.c_str(), folder.c_str()})
        EXPECT_NE(s.open(s.user, name, rec.data()), 0) << (name ? name : "null");
    // A file of one byte is the smallest that maps.
    const std::string one = dir.filePath("one.bin").toStdString();
    {
        FILE* f = std::fopen(one.c_str(), "wb");
        ASSERT_TRUE(f);
        std::fputc(0x5A, f);
        std::fclose(f);
    }
    ASSERT_EQ(s.open(s.user, one.c_str(), rec.data()), 0);
    uint8_t byte = 0;
    EXPECT_EQ(s.readAt(s.user, rec.data(), 0, &byte, 1), 0);
    EXPECT_EQ(byte, 0x5A);
    // Two bytes from a file of one: the check goes by the file's length, not by the memory page
    // that the mapping occupies.
    EXPECT_NE(s.readAt(s.user, rec.data(), 0, four, 2), 0);
    EXPECT_EQ(s.close(s.user, rec.data()), 0);
}

TEST(FontLayer, FreeTypeMemoryGoesThroughTheCallersAllocator)
{
    long during = 0;
    {
        Layer t;
        // Taken while the face, the instance and the glyph are alive. After the block the same
        // count must be 0, so this reading is what shows that blocks passed through the allocator
        // at all.
        during = t.counts.live;
    } // ~Layer checks that nothing is left
    EXPECT_GT(during, 10);
}

// A one-bit map holds only the glyph: a pixel is set only next to pixels the grey map covers,
// so nothing of the engine's scratch memory shows (an "H" leaves its inside clear).
TEST(FontLayer, AOneBitMapSetsOnlyPixelsOfTheGlyph)
{
    // The grey map of the same glyph serves as the reference for where ink may be. Both maps come
    // from one loaded glyph, so row r and column c mean the same pixel in each.
    Layer t;
    ASSERT_TRUE(t.glyph);
    ASSERT_EQ(TT_Instance_Set_CharSizes(&t.alloc, 32 * 64, 32 * 64, 0, t.instance), 0);
    for (const char ch : {'H', 'W', 'O'}) {
        ASSERT_EQ(TT_Glyph_Load(&t.alloc, t.instance, TT_Char_Index(t.map, uint16_t(ch)), TTLOAD_DEFAULT, t.glyph), 0);
        // The two maps differ in kind alone: 1 for the grey one, and 0 for the one-bit one from
        // the empty initialiser.
        TT_RasterMap grey{}, mono{};
        grey.kind = 1;
        ASSERT_EQ(TT_RasterMap_Init(&t.alloc, t.glyph, &grey), 0);
        ASSERT_EQ(TT_RasterMap_Init(&t.alloc, t.glyph, &mono), 0);
        ASSERT_EQ(TT_Glyph_Get_Pixmap(&t.alloc, t.glyph, &grey), 0);
        ASSERT_EQ(TT_Glyph_Get_Bitmap(&t.alloc, t.glyph, &mono), 0);
        ASSERT_GT(mono.width, 16) << ch;
        // Searches the three by three pixels around (r, c), cut off at the map's borders. The
        // neighbours count because one-bit and grey rendering may set an edge one pixel apart.
        const auto covered = [&](int r, int c) {
            for (int y = std::max(0, r - 1); y <= std::min(grey.rows - 1, r + 1); ++y)
                for (int x = std::max(0, c - 1); x <= std::min(grey.width - 1, c + 1); ++x)
                    if (grey.bitmap[y * grey.cols + x]) return true;
            return false;
        };
        int set = 0;
        for (int r = 0; r < mono.rows; ++r)
            for (int c = 0; c < mono.cols * 8; ++c) {
                // One bit per pixel, highest bit first: column 10 is in byte 1 under the mask 0x80
                // >> 2 = 0x20. The columns run over all cols bytes, so stray bits in the padding
                // behind width are found as well.
                if (!(mono.bitmap[r * mono.cols + c / 8] & (0x80 >> (c % 8)))) continue;
                ++set;
                // The width test comes first, so covered() is asked about columns of the glyph and
                // not about padding.
                EXPECT_TRUE(c < mono.width && covered(r, c)) << ch << " at row " << r << ", column " << c;
            }
        // An entirely blank map would pass the loop above, so a minimum of set pixels is required
        // too.
        EXPECT_GT(set, 40) << ch;
        TT_RasterMap_Done(&t.alloc, &grey);
        TT_RasterMap_Done(&t.alloc, &mono);
    }
}

// The steps share one Layer, so their order matters: the map and size checks near the top need a
// face with one loaded map and an instance without a size, and later steps set sizes on that
// instance.
TEST(FontLayer, ErrorCodes)
{
    // The top byte of the version decides: 2 is accepted whatever follows it, 1 and 3 are refused.
    EXPECT_EQ(TT_Init(0x2000100), 0);
    EXPECT_EQ(TT_Init(0x2FFFFFF), 0);
    EXPECT_EQ(TT_Init(0x1000100), TT_Err_Bad_Version);
    EXPECT_EQ(TT_Init(0x3000000), TT_Err_Bad_Version);
    Layer t;
    ASSERT_TRUE(t.face);
    TT_CharMap m = nullptr;
    // Entry 0 is not the map that Layer's constructor loaded, so it can be found in the list but
    // not be used yet.
    EXPECT_EQ(TT_CharMap_Get(t.face, 0, &m), TT_Err_CharMap_Not_Loaded);
    EXPECT_EQ(m, nullptr);
    EXPECT_EQ(TT_CharMap_Load(&t.alloc, t.face, 0, &m), 0);
    TT_CharMap again = nullptr;
    EXPECT_EQ(TT_CharMap_Get(t.face, 0, &again), 0);
    // Once loaded, the map is handed out as the same handle again.
    EXPECT_EQ(again, m);
    EXPECT_EQ(TT_CharMap_Get(t.face, 99, &m), TT_Err_Bad_Argument);
    EXPECT_EQ(TT_Char_Index(nullptr, 'A'), 0);
    EXPECT_EQ(TT_Char_Index(t.map, 0xE000), 0); // not covered: the missing-glyph shape
    // A search that finds no matching platform and encoding gives -1, and a null map then looks up
    // as glyph 0.
    EXPECT_EQ(FindCharMap(&t.alloc, t.face, 7, 7, false, &m), -1);
    TT_CharMap ucs4 = nullptr;
    ASSERT_EQ(FindCharMap(&t.alloc, t.face, 3, 10, false, &ucs4), 0);
    // A map of this format can be found and loaded, but its lookup answers -1, which differs from
    // the 0 of a character that a readable map lacks.
    EXPECT_EQ(TT_Char_Index(ucs4, 'A'), -1); // format 12
    const char* s = nullptr;
    int32_t len = 0;
    EXPECT_EQ(TT_Name_Get_String(t.face, 999, &s, &len), TT_Err_Bad_Argument);
    EXPECT_EQ(TT_Name_Get_Count(nullptr), 0);

    EXPECT_EQ(TT_Instance_Set_CharSizes(&t.alloc, 64, 64, 0, nullptr), TT_Err_Invalid_Instance_Handle);
    EXPECT_EQ(TT_Glyph_Load(&t.alloc, t.instance, 36, 7, nullptr), TT_Err_Invalid_Glyph_Handle);
    // This has to run before t.instance is given its first size further down.
    EXPECT_EQ(TT_Glyph_Load(&t.alloc, t.instance, 36, 7, t.glyph), TT_Err_Invalid_Instance_Handle); // no size yet
    // With no instance at all the load succeeds, unlike the load above with an instance that lacks
    // a size.
    EXPECT_EQ(TT_Glyph_Load(&t.alloc, nullptr, 36, 7, t.glyph), 0); // unscaled, in font units
    TT_Instance low = nullptr;
    ASSERT_EQ(TT_Instance_Init(&t.alloc, t.face, 0, &low), 0);
    TT_Instance_Set_Resolutions(10, 10, low);
    EXPECT_EQ(TT_Instance_Set_CharSizes(&t.alloc, 64, 64, 0, low), TT_Err_Invalid_PPem); // 8/64 pixel per em
    TT_Instance_Done(&t.alloc, low);
    TT_Instance other = nullptr;
    // The owner number 5 differs from the 0 under which the glyph was made, while the face is the
    // same. A size is set as well, so the owner is the one thing left to refuse.
    ASSERT_EQ(TT_Instance_Init(&t.alloc, t.face, 5, &other), 0);
    TT_Instance_Set_Resolutions(120, 120, other);
    ASSERT_EQ(TT_Instance_Set_CharSizes(&t.alloc, 2048, 2048, 0, other), 0);
    EXPECT_EQ(TT_Glyph_Load(&t.alloc, other, 36, 7, t.glyph), TT_Err_Owner_Mismatch);
    TT_Instance_Done(&t.alloc, other);
    EXPECT_EQ(TT_Glyph_IsSpace(nullptr), 3);

    // Half a point behaves as one point.
    ASSERT_EQ(TT_Instance_Set_CharSizes(&t.alloc, 32, 32, 0, t.instance), 0);
    TT_GlyphMetrics half, one;
    ASSERT_EQ(TT_Glyph_Load(&t.alloc, t.instance, 36, 7, t.glyph), 0);
    TT_Glyph_Get_Metrics(t.glyph, &half);
    // The first metrics have been copied into half, so the glyph can be loaded again at the larger
    // size.
    ASSERT_EQ(TT_Instance_Set_CharSizes(&t.alloc, 64, 64, 0, t.instance), 0);
    ASSERT_EQ(TT_Glyph_Load(&t.alloc, t.instance, 36, 7, t.glyph), 0);
    TT_Glyph_Get_Metrics(t.glyph, &one);
    EXPECT_EQ(std::memcmp(&half.bbox, &one.bbox, sizeof half.bbox), 0);
    EXPECT_EQ(half.advance, one.advance);

    // A raster map one column too narrow is refused and left alone.
    ASSERT_EQ(TT_Instance_Set_CharSizes(&t.alloc, 2048, 2048, 0, t.instance), 0);
    ASSERT_EQ(TT_Glyph_Load(&t.alloc, t.instance, TT_Char_Index(t.map, 'W'), 7, t.glyph), 0);
    TT_RasterMap map{};
    map.kind = 1;
    ASSERT_EQ(TT_RasterMap_Init(&t.alloc, t.glyph, &map), 0);
    std::memset(map.bitmap, 0xAB, size_t(map.size));
    // The width alone shrinks. The size still tells the full length of the block, so the check
    // below can look at each byte of it for a trace of drawing.
    --map.width;
    EXPECT_EQ(TT_Glyph_Get_Pixmap(&t.alloc, t.glyph, &map), TT_Err_Raster_Too_Small);
    EXPECT_TRUE(std::all_of(map.bitmap, map.bitmap + map.size, [](uint8_t v) { return v == 0xAB; }));
    TT_RasterMap_Done(&t.alloc, &map);

    TT_Outline o{};
    EXPECT_EQ(TT_Outline_Init(&t.alloc, -1, 1, &o), TT_Err_Invalid_Argument);
    EXPECT_EQ(TT_Outline_Init(&t.alloc, 3, 1, nullptr), TT_Err_Invalid_Argument);
    EXPECT_EQ(TT_Outline_Done(&t.alloc, nullptr), TT_Err_Invalid_Argument);
    TT_Outline a{}, b{};
    ASSERT_EQ(TT_Outline_Init(&t.alloc, 4, 1, &a), 0);
    ASSERT_EQ(TT_Outline_Init(&t.alloc, 5, 1, &b), 0);
    // A copy needs outlines of equal point counts, and 4 points do not go into 5. Copying an
    // outline onto itself is accepted.
    EXPECT_EQ(TT_Outline_Copy(&a, &b), TT_Err_Invalid_Argument);
    EXPECT_EQ(TT_Outline_Copy(&a, &a), 0);
    TT_Outline_Done(&t.alloc, &a);
    TT_Outline_Done(&t.alloc, &b);
    // The layer clears what it allocates for records, whatever the allocator hands out.
    const auto dirty = [](void*, size_t n) {
        void* p = std::malloc(n);
        if (p) std::memset(p, 0xCD, n);
        return p;
    };
    const auto drop = [](void*, void* p) { std::free(p); };
    // These lambdas capture nothing and so convert to plain function pointers; they ignore the
    // user pointer, which is null here.
    const Alloc_t dirtyAlloc{nullptr, dirty, drop, dirty, drop};
    TT_Outline c{};
    ASSERT_EQ(TT_Outline_Init(&dirtyAlloc, 4, 2, &c), 0);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(c.xs[i], 0) << i;
        EXPECT_EQ(c.ys[i], 0) << i;
        EXPECT_EQ(c.flags[i], 0) << i;
    }
    EXPECT_EQ(c.contours[0], 0);
    EXPECT_EQ(c.contours[1], 0);
    TT_Outline_Done(&dirtyAlloc, &c);

    TT_Matrix rest{};
    TT_Instance fromMatrix = nullptr;
    // Read as rows, this is (1, 2) and (0.5, 1), with the determinant 1 x 1 - 2 x 0.5 = 0.
    const TT_Matrix singular{0x10000, 0x20000, 0x8000, 0x10000};
    EXPECT_EQ(TT_Instance_From_Matrix(t.face, 120, 120, &singular, &t.alloc, 0, 1, &rest, &fromMatrix), -1);
    // The matrix is still the singular one, so the answer 1 shows that the face is checked before
    // the matrix.
    EXPECT_EQ(TT_Instance_From_Matrix(nullptr, 120, 120, &singular, &t.alloc, 0, 1, &rest, &fromMatrix), 1);
    // Twice the size, turned by 90 degrees: the rest is the pure rotation, the size 2 points.
    const TT_Matrix turned{0, -0x20000, 0x20000, 0};
    ASSERT_EQ(TT_Instance_From_Matrix(t.face, 120, 120, &turned, &t.alloc, 0, 1, &rest, &fromMatrix), 0);
    EXPECT_EQ(rest.xx, 0);
    EXPECT_EQ(rest.xy, -0x10000);
    EXPECT_EQ(rest.yx, 0x10000);
    EXPECT_EQ(rest.yy, 0);
    // The result is a complete instance with owner 0 and a size, so the glyph loads with it at
    // once.
    EXPECT_EQ(TT_Glyph_Load(&t.alloc, fromMatrix, 36, 7, t.glyph), 0);
    TT_Instance_Done(&t.alloc, fromMatrix);

    uint32_t length = 0;
    EXPECT_EQ(TT_Face_Get_Table_Length(t.face, TT_MakeTag('n', 'o', 'n', 'e'), &length), TT_Err_Table_Missing);
    EXPECT_EQ(TT_Face_Get_Table_Length(t.face, 0, &length), -1);
    EXPECT_EQ(TT_Face_Get_Table_Length(t.face, TT_TagKern, &length), 0);
    // The length of the table in the installed font. Another font file needs its own number here
    // and in the collection test.
    EXPECT_EQ(length, 16380u);
}

// A collection of two faces (the sans-serif file, then the mono file, tables moved behind the
// collection header): the face index picks the face's own table directory; an index past the
// faces, or below 0, opens nothing.
TEST(FontLayer, CollectionFaceIndexPicksTheFace)
{
    const std::vector<uint8_t> sans = readAll(kSans), mono = readAll(kMono);
    ASSERT_FALSE(sans.empty());
    ASSERT_FALSE(mono.empty());
    // The header takes 20 bytes: tag, version and face count of four bytes each, then two
    // four-byte offsets to the faces.
    std::vector<uint8_t> ttc(20, 0);
    // Writes the high half first, as font files store numbers. It refers to ttc and not to its
    // data, because the vector grows while it is in use.
    const auto put32 = [&](size_t at, uint32_t v) {
        put16(ttc, at, uint16_t(v >> 16));
        put16(ttc, at + 2, uint16_t(v));
    };
    put32(0, TT_MakeTag('t', 't', 'c', 'f'));
    put32(4, 0x10000);
    put32(8, 2);
    for (int i = 0; i < 2; ++i) {
        const std::vector<uint8_t>& font = i ? mono : sans;
        while (ttc.size() % 4) ttc.push_back(0);
        // Taken after the padding, so each face starts on a multiple of four; the first one starts
        // at 20.
        const size_t at = ttc.size();
        put32(12 + 4 * i, uint32_t(at));
        ttc.insert(ttc.end(), font.begin(), font.end());
        const uint16_t tables = be16(font, 4);
        for (uint16_t t = 0; t < tables; ++t) {
            // The table entries follow the face's 12-byte header, 16 bytes each, with the table's
            // offset at byte 8 of the entry.
            const size_t rec = at + 12 + 16 * t;
            // Table offsets count from the start of the whole file, also inside a collection, so
            // each moves by the place of its face. A table at 300 in the first font ends up at
            // 320.
            put32(rec + 8, be32(ttc, rec + 8) + uint32_t(at));
        }
    }
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("two.ttc"));
    ASSERT_TRUE(writeAll(file, ttc));
    Counting counts;
    const Alloc_t alloc{&counts, &countAlloc, &countFree, &countAlloc, &countFree};
    // The 'kern' table tells the faces apart: the first has one of 16380 bytes, the second has
    // none. A face picked wrongly would therefore give the other row's result.
    const struct {
        int32_t index;
        bool opens;
        TT_Error kern; // of the 'kern' length
        uint32_t length;
    } cases[] = {{0, true, 0, 16380}, {1, true, TT_Err_Table_Missing, 0}, {2, false, 0, 0}, {-1, false, 0, 0}};
    for (const auto& c : cases) {
        TT_Face face = nullptr;
        const TT_Error e = TT_Collection_Open(&TT_FileMMap, &alloc, file.toLocal8Bit().constData(), c.index, &face);
        EXPECT_EQ(e == 0, c.opens) << c.index;
        // A refused index must also leave the face null; there is nothing to close then, and the
        // allocator's count after the loop shows whether blocks remain.
        if (!face) {
            EXPECT_FALSE(c.opens) << c.index;
            continue;
        }
        uint32_t length = 0;
        EXPECT_EQ(TT_Face_Get_Table_Length(face, TT_TagKern, &length), c.kern) << c.index;
        if (c.kern == 0) EXPECT_EQ(length, c.length) << c.index;
        TT_Face_Close(&alloc, &face);
    }
    EXPECT_EQ(counts.live, 0);
}

// Name records as the file's 'name' table lists them: identifiers and bytes of record n are those
// of the n-th twelve-byte entry; an index outside the list and a null face are refused.
TEST(FontLayer, NameRecordsAsTheFileListsThem)
{
    const std::vector<uint8_t> sans = readAll(kSans);
    const auto name = findTable(sans, "name");
    ASSERT_TRUE(name);
    // The table starts with a format word, the number of records at byte 2 and at byte 4 the place
    // of the strings, counted from the table's start.
    const size_t n0 = name->offset;
    const uint16_t count = be16(sans, n0 + 2);
    const size_t strings = n0 + be16(sans, n0 + 4);
    ASSERT_GT(count, 4);
    Layer t;
    ASSERT_TRUE(t.face);
    ASSERT_EQ(TT_Name_Get_Count(t.face), count);
    for (uint16_t i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        // Records begin behind the 6-byte header and take 12 bytes each, so record 2 lies at byte
        // 30.
        const size_t e = n0 + 6 + 12 * size_t(i);
        // Preset to 0xFFFF so that an identifier the call failed to write stands out from the
        // file's values.
        uint16_t platform = 0xFFFF, encoding = 0xFFFF, language = 0xFFFF, id = 0xFFFF;
        ASSERT_EQ(TT_Name_Get_ID(t.face, i, &platform, &encoding, &language, &id), 0);
        EXPECT_EQ(platform, be16(sans, e));
        EXPECT_EQ(encoding, be16(sans, e + 2));
        EXPECT_EQ(language, be16(sans, e + 4));
        EXPECT_EQ(id, be16(sans, e + 6));
        const char* s = nullptr;
        int32_t length = -1;
        ASSERT_EQ(TT_Name_Get_String(t.face, i, &s, &length), 0);
        ASSERT_EQ(length, be16(sans, e + 8));
        // The string's own offset counts from the string area, not from the table.
        const size_t at = strings + be16(sans, e + 10);
        EXPECT_TRUE(length == 0 || std::memcmp(s, sans.data() + at, size_t(length)) == 0);
    }
    uint16_t v = 0;
    // The records run from 0 to count - 1, so count is the first index outside.
    EXPECT_EQ(TT_Name_Get_ID(t.face, count, &v, &v, &v, &v), TT_Err_Bad_Argument);
    EXPECT_EQ(TT_Name_Get_ID(t.face, -1, &v, &v, &v, &v), TT_Err_Bad_Argument);
    EXPECT_EQ(TT_Name_Get_ID(nullptr, 0, &v, &v, &v, &v), TT_Err_Invalid_Face_Handle);
}

// The kerning reader on byte-patched copies: every read stays inside the table (AddressSanitizer
// watches the scratch copy), a subtable that does not fit is dropped.
TEST(FontLayer, KerningTablesMalformed)
{
    const std::vector<uint8_t> sans = readAll(kSans);
    const auto kern = findTable(sans, "kern");
    ASSERT_TRUE(kern);
    // From here byte 2 holds the number of subtables. The first subtable starts at byte 4, with
    // its length at 6, its format in byte 8 and its pair count at 10. The patches below address
    // these places.
    const size_t k = kern->offset;
    QTemporaryDir dir;
    // One patch to the font bytes and the two results it must give: that of reading the directory
    // and that of loading subtable 0.
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> patch;
        TT_Error dirResult;
        TT_Error tableResult; // of subtable 0, when the directory was read
    };
    // In the last case 18 is 4 bytes of table header, 6 of subtable header and 8 of pair header,
    // and a pair takes 6 bytes. With 16380 bytes (16380 - 18) / 6 = 2727 pairs fit exactly, so
    // 2728 is one too many. Faults inside a subtable show when it is loaded, not when the
    // directory is read.
    const std::vector<Case> cases = {
        {"as shipped", [](std::vector<uint8_t>&) {}, 0, 0},
        {"no subtables", [&](std::vector<uint8_t>& b) { put16(b, k + 2, 0); }, TT_Err_Kern_No_Tables, 0},
        {"list longer than the table", [&](std::vector<uint8_t>& b) { put16(b, k + 2, 3); },
         TT_Err_Kern_Truncated, 0},
        {"subtable longer than the table", [&](std::vector<uint8_t>& b) { put16(b, k + 6, 0xFFF0); },
         TT_Err_Kern_Truncated, 0},
        {"format 2", [&](std::vector<uint8_t>& b) { b[k + 8] = 2; }, 0, TT_Err_Kern_Format},
        {"pairs past the end", [&](std::vector<uint8_t>& b) { put16(b, k + 10, 0xFFFF); }, 0, TT_Err_Kern_Truncated},
        {"one pair more than the bytes hold",
         [&](std::vector<uint8_t>& b) { put16(b, k + 10, uint16_t((kern->length - 18) / 6 + 1)); }, 0,
         TT_Err_Kern_Truncated},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case patches a fresh copy, so the cases do not add up.
        std::vector<uint8_t> bytes = sans;
        c.patch(bytes);
        const QString file = dir.filePath(QString::fromLatin1(c.name).replace(' ', '_') + ".ttf");
        ASSERT_TRUE(writeAll(file, bytes));
        Layer t(file.toStdString());
        TT_KernDir kd{};
        EXPECT_EQ(TT_KernDirGet(&t.alloc, t.face, &kd), c.dirResult);
        // After a failed directory read nothing is released by hand; ~Layer still requires that no
        // block is left.
        if (c.dirResult == 0) {
            EXPECT_EQ(TT_KernTableGet(&t.alloc, t.face, &kd, 0), c.tableResult);
            EXPECT_EQ(TT_KernTableGet(&t.alloc, t.face, &kd, kd.nTables), TT_Err_Bad_Argument);
            EXPECT_EQ(TT_KernDirDone(&t.alloc, &kd), 0);
        }
    }
    Layer mono(kMono);
    TT_KernDir none{};
    EXPECT_EQ(TT_KernDirGet(&mono.alloc, mono.face, &none), TT_Err_Table_Missing);
}

// Kerning reads that run out of memory give 0x100 and leave nothing behind: the scratch copy of
// the table is freed when the subtable array cannot be had, and the pairs' record when their
// array cannot. Each case grants a number of blocks and refuses the next one.
TEST(FontLayer, KerningOutOfMemoryLeavesNothingBehind)
{
    struct Granting {
        long live = 0;
        // Set before each attempt: with 2, two allocations succeed and the third gets a null
        // pointer.
        int left = 0; // blocks still granted
    };
    static const auto grant = [](void* u, size_t n) -> void* {
        auto* g = static_cast<Granting*>(u);
        if (g->left <= 0) return nullptr;
        --g->left;
        ++g->live;
        return std::malloc(n);
    };
    static const auto give = [](void* u, void* p) {
        if (!p) return;
        --static_cast<Granting*>(u)->live;
        std::free(p);
    };
    // The face uses Layer's own allocator, so the blocks counted in g come from the kerning calls
    // alone.
    Layer t;
    ASSERT_TRUE(t.face);
    Granting g;
    const Alloc_t alloc{&g, grant, give, grant, give};
    int refused = 0;
    // Raises the grant by one block per round until the directory can be read. Each failed round
    // has thus stopped at one allocation later than the round before, and each has to clean up
    // after itself.
    for (int granted = 0;; ++granted) {
        SCOPED_TRACE(granted);
        // Ends the test if the call keeps failing however much is granted.
        ASSERT_LT(granted, 64);
        g.left = granted;
        TT_KernDir kd{};
        const TT_Error e = TT_KernDirGet(&alloc, t.face, &kd);
        if (e) {
            EXPECT_EQ(e, TT_Err_Out_Of_Memory);
            EXPECT_EQ(g.live, 0) << "blocks left behind";
            ++refused;
            continue;
        }
        ASSERT_GT(kd.nTables, 0);
        for (int pairs = 0;; ++pairs) {
            SCOPED_TRACE(pairs);
            ASSERT_LT(pairs, 64);
            // The directory's blocks stay alive during the inner loop, so a failed load is
            // measured against this count and not against 0.
            const long before = g.live;
            g.left = pairs;
            const TT_Error k = TT_KernTableGet(&alloc, t.face, &kd, 0);
            if (k) {
                EXPECT_EQ(k, TT_Err_Out_Of_Memory);
                EXPECT_EQ(g.live, before) << "blocks left behind";
                // The entry must still read as not loaded, because the next round tries again on
                // the same directory with one block more.
                EXPECT_EQ(kd.tables[0].loaded, nullptr);
                ++refused;
                continue;
            }
            ASSERT_NE(kd.tables[0].loaded, nullptr);
            break;
        }
        // The directory and the loaded subtable go together, which brings the count from its
        // highest point back to 0.
        EXPECT_EQ(TT_KernDirDone(&alloc, &kd), 0);
        EXPECT_EQ(g.live, 0);
        break;
    }
    // At least the scratch copy, the array, the pairs' copy, record and array were refused once.
    EXPECT_GE(refused, 5);
}

// The subtable list: a subtable that is only its 6-byte header still counts when it fits exactly;
// one shorter than its header or longer than what is left ends the list, as do fewer than 6 bytes.
// Each subtable's header gives its version, length, coverage (low byte) and format (high byte).
TEST(FontLayer, KerningSubtableListToTheLastByte)
{
    const std::vector<uint8_t> sans = readAll(kSans);
    const auto kern = findTable(sans, "kern");
    ASSERT_TRUE(kern);
    // k is the start of the table in the file and L its length; the offsets below are built from
    // these two.
    const size_t k = kern->offset, L = kern->length;
    ASSERT_EQ(be16(sans, k + 2), 1);
    // skip
    ASSERT_EQ(be16(sans, k + 6), L - 4); // one subtable over the whole table
    QTemporaryDir dir;
    // The first subtable is shortened by tail bytes, and a second one is described in the space
    // won. kept is the number of subtables that the directory must report.
    struct Case {
        const char* name;
        uint32_t tail; // bytes after a shortened first subtable
        uint16_t secondLength, coverage;
        uint16_t kept;
        TT_Error second; // TT_KernTableGet of the second, when kept
    };
    // A header alone is listed but cannot be loaded, as the 8 bytes of pair header are missing;
    // with 14 bytes both headers fit and the load succeeds with no pairs. The coverage word 0x0203
    // splits into coverage 3 and format 2.
    const Case cases[] = {
        {"a header-only subtable at the end", 6, 6, 0x0001, 2, TT_Err_Kern_Truncated},
        {"a header-only subtable of format 2", 6, 6, 0x0203, 2, TT_Err_Kern_Format},
        {"a subtable shorter than its header", 6, 5, 0x0001, 1, 0},
        {"a subtable longer than what is left", 6, 7, 0x0001, 1, 0},
        {"five bytes left", 5, 0, 0, 1, 0},
        {"a subtable with room for a pair header", 14, 14, 0x0001, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = sans;
        put16(bytes, k + 2, 2);
        // With L = 16380 and a tail of 6 this is 16370. The second header then starts at 4 + 16370
        // = 16374 and fills the table's last six bytes.
        const uint32_t first = uint32_t(L - 4 - c.tail);
        put16(bytes, k + 6, uint16_t(first));
        const size_t at = k + 4 + first;
        if (c.tail >= 6) {
            // The version 7 is a mark that the directory must report back for the second entry;
            // the first entry keeps the font's values.
            put16(bytes, at, 7);
            put16(bytes, at + 2, c.secondLength);
            put16(bytes, at + 4, c.coverage);
            // Clears what follows the header, so the pair count reads 0 wherever there is room for
            // one; the bytes held kerning pairs before.
            for (size_t i = at + 6; i < k + L; ++i) bytes[i] = 0; // no pairs
        }
        const QString file = dir.filePath(QString::fromLatin1(c.name).replace(' ', '_') + ".ttf");
        ASSERT_TRUE(writeAll(file, bytes));
        Layer t(file.toStdString());
        TT_KernDir kd{};
        ASSERT_EQ(TT_KernDirGet(&t.alloc, t.face, &kd), 0);
        EXPECT_EQ(kd.version, 0);
        ASSERT_EQ(kd.nTables, c.kept);
        EXPECT_EQ(kd.tables[0].length, first);
        // The 4 bytes of the table's header and the 6 of the subtable's own: the data begins at
        // 10.
        EXPECT_EQ(kd.tables[0].offset, 10u);
        EXPECT_EQ(kd.tables[0].coverage, 1);
        EXPECT_EQ(kd.tables[0].format, 0);
        if (c.kept == 2) {
            const TT_KernTable& s2 = kd.tables[1];
            EXPECT_EQ(s2.version, 7);
            EXPECT_EQ(s2.length, c.secondLength);
            EXPECT_EQ(s2.coverage, c.coverage & 0xFF);
            EXPECT_EQ(s2.format, c.coverage >> 8);
            // For a tail of 6 this is 4 + 16370 + 6 = 16380, the end of the table, so the entry is
            // listed although no data follows it.
            EXPECT_EQ(s2.offset, 4 + first + 6);
            EXPECT_EQ(TT_KernTableGet(&t.alloc, t.face, &kd, 1), c.second);
        }
        EXPECT_EQ(TT_KernDirDone(&t.alloc, &kd), 0);
    }
}

// Sizes: the file's "whole pixels" flag (set in this font) rounds the pixels per em unless the
// exact flag is given; fewer than one whole pixel per em on either axis is refused.
TEST(FontLayer, CharSizesRoundToWholePixelsUnlessExact)
{
    Layer t;
    // A point is 1/72 inch, so at this resolution a size in points is the same number of pixels
    // per em.
    ASSERT_EQ(TT_Instance_Set_Resolutions(72, 72, t.instance), 0); // 26.6 points are 26.6 pixels
    const uint32_t g = uint32_t(TT_Char_Index(t.map, 'W'));
    // Sizes the shared instance, reloads the shared glyph and returns a copy of its metrics, so
    // results of several sizes can be held side by side.
    auto metricsAt = [&](TT_F26Dot6 size, int32_t exact) {
        EXPECT_EQ(TT_Instance_Set_CharSizes(&t.alloc, size, size, exact, t.instance), 0);
        EXPECT_EQ(TT_Glyph_Load(&t.alloc, t.instance, g, 5, t.glyph), 0); // scaled, not hinted
        TT_GlyphMetrics m;
        TT_Glyph_Get_Metrics(t.glyph, &m);
        return m;
    };
    auto same = [](const TT_GlyphMetrics& a, const TT_GlyphMetrics& b) {
        return a.advance == b.advance && std::memcmp(&a.bbox, &b.bbox, sizeof a.bbox) == 0;
    };
    // 53 + 21/64 pixels: rounded to 53; 53 + 40/64: rounded to 54
    const TT_GlyphMetrics whole53 = metricsAt(53 * 64, 1), whole54 = metricsAt(54 * 64, 1);
    // Without a visible difference between 53 and 54 pixels the comparisons below would prove
    // nothing.
    ASSERT_FALSE(same(whole53, whole54));
    EXPECT_TRUE(same(metricsAt(53 * 64 + 21, 0), whole53));
    EXPECT_TRUE(same(metricsAt(53 * 64 + 40, 0), whole54));
    EXPECT_TRUE(same(metricsAt(53 * 64 + 31, 0), whole53));
    // Exactly half a pixel rounds up: 31/64 still gives 53 and 32/64 gives 54.
    EXPECT_TRUE(same(metricsAt(53 * 64 + 32, 0), whole54));
    const TT_GlyphMetrics fine = metricsAt(53 * 64 + 40, 1);
    // With the exact flag the size stays at 53.625 pixels, so the metrics must differ from those
    // of 54.
    EXPECT_FALSE(same(fine, whole54));

    // Under one pixel per em across or down: refused, whichever axis.
    for (auto [xdpi, ydpi] : {std::pair{10, 120}, std::pair{120, 10}}) {
        TT_Instance thin = nullptr;
        ASSERT_EQ(TT_Instance_Init(&t.alloc, t.face, 0, &thin), 0);
        TT_Instance_Set_Resolutions(xdpi, ydpi, thin);
        // One point at 10 dots per inch is 10/72 of a pixel, while at 120 it is 1.67 pixels. One
        // axis below a pixel is enough for the refusal.
        EXPECT_EQ(TT_Instance_Set_CharSizes(&t.alloc, 64, 64, 1, thin), TT_Err_Invalid_PPem) << xdpi;
        TT_Instance_Done(&t.alloc, thin);
    }

    // A sheared matrix takes the general scales: sx = sqrt(a^2 + c^2), sy = sqrt((b^2 + d^2) / (t^2 + 1))
    // with t = (ab + cd) / (ad - cb); the rest matrix is the matrix over those scales.
    const TT_Matrix sheared{0x20000, 0x10000, 0, 0x20000}; // a 2, b 1, c 0, d 2
    TT_Matrix rest{};
    TT_Instance fromMatrix = nullptr;
    ASSERT_EQ(TT_Instance_From_Matrix(t.face, 72, 72, &sheared, &t.alloc, 0, 1, &rest, &fromMatrix), 0);
    // With these numbers tt is 2 / 4 = 0.5, sx is 2 and sy is the root of 5 / 1.25, which is 2.
    // The rest matrix is then 1, 0.5, 0, 1, or 65536, 32768, 0, 65536 in 16.16.
    const double a = 2, b = 1, c = 0, d = 2, tt = (a * b + c * d) / (a * d - c * b);
    const double sx = std::sqrt(a * a + c * c), sy = std::sqrt((b * b + d * d) / (tt * tt + 1));
    EXPECT_EQ(rest.xx, TT_Fixed(a / sx * 65536.0));
    EXPECT_EQ(rest.xy, TT_Fixed(b / sy * 65536.0));
    EXPECT_EQ(rest.yx, TT_Fixed(c / sx * 65536.0));
    EXPECT_EQ(rest.yy, TT_Fixed(d / sy * 65536.0));
    TT_Instance_Done(&t.alloc, fromMatrix);
}

// An instance from a matrix: the scales by the matrix's shape (the diagonal alone, the axes
// swapped, or the general rule sx = sqrt(a^2 + c^2), sy = sqrt((b^2 + d^2) / (t^2 + 1)) with
// t = (ab + cd) / (ad - cb)), the rest matrix the matrix over them, and the instance sized
// sx by sy as one set by its character sizes.
TEST(FontLayer, InstanceFromMatrixScalesByTheMatrixShape)
{
    Layer t;
    const uint32_t g = uint32_t(TT_Char_Index(t.map, 'W'));
    // Both instances load into the same glyph, so the metrics are copied out before the next load
    // replaces them.
    auto metricsOf = [&](TT_Instance in) {
        EXPECT_EQ(TT_Glyph_Load(&t.alloc, in, g, 5, t.glyph), 0);
        TT_GlyphMetrics m;
        TT_Glyph_Get_Metrics(t.glyph, &m);
        return m;
    };
    // a, b, c and d are the matrix entries xx, xy, yx and yy; sx and sy are the scales expected
    // from them. For "sheared down" sx is the root of 400 + 100, about 22.36, t is 200 / 400 = 0.5
    // and sy is the root of 400 / 1.25, about 17.89, which equals 400 / sx.
    struct Case {
        const char* name;
        double a, b, c, d, sx, sy;
    } cases[] = {
        {"diagonal", 20, 0, 0, -30, 20, 30},
        {"axes swapped", 0, -20, 30, 0, 30, 20},
        {"sheared across", 20, 10, 0, 20, 20, 20},
        {"sheared down", 20, 0, 10, 20, std::sqrt(500.0), 400 / std::sqrt(500.0)},
        {"no yy", 10, 10, 20, 0, std::sqrt(500.0), 200 / std::sqrt(500.0)},
        {"no xx", 0, 10, 20, 10, 20, 10},
        {"all four", 15, 5, 2.5, 10, 15.20690632574555, 9.04194430179465},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const TT_Matrix m{TT_Fixed(k.a * 65536), TT_Fixed(k.b * 65536), TT_Fixed(k.c * 65536), TT_Fixed(k.d * 65536)};
        TT_Matrix rest{};
        TT_Instance made = nullptr;
        ASSERT_EQ(TT_Instance_From_Matrix(t.face, 72, 72, &m, &t.alloc, 0, 1, &rest, &made), 0);
        // The scales are positive and the signs stay in the rest matrix: the diagonal case has -30
        // over 30, so yy is -65536. One unit of 16.16 is allowed for rounding.
        EXPECT_NEAR(rest.xx, k.a / k.sx * 65536, 1.0);
        EXPECT_NEAR(rest.xy, k.b / k.sy * 65536, 1.0);
        EXPECT_NEAR(rest.yx, k.c / k.sx * 65536, 1.0);
        EXPECT_NEAR(rest.yy, k.d / k.sy * 65536, 1.0);
        TT_Instance sized = nullptr;
        ASSERT_EQ(TT_Instance_Init(&t.alloc, t.face, 0, &sized), 0);
        ASSERT_EQ(TT_Instance_Set_Resolutions(72, 72, sized), 0);
        // The scales become 26.6 points rounded to the nearest: 22.3607 x 64 = 1431.08 gives 1431.
        // The exact flag keeps that fraction instead of rounding to whole pixels.
        ASSERT_EQ(TT_Instance_Set_CharSizes(&t.alloc, TT_F26Dot6(k.sx * 64 + 0.5), TT_F26Dot6(k.sy * 64 + 0.5), 1, sized), 0);
        const TT_GlyphMetrics want = metricsOf(sized), got = metricsOf(made);
        EXPECT_EQ(got.advance, want.advance);
        EXPECT_EQ(got.bbox.xMin, want.bbox.xMin);
        EXPECT_EQ(got.bbox.xMax, want.bbox.xMax);
        EXPECT_EQ(got.bbox.yMin, want.bbox.yMin);
        EXPECT_EQ(got.bbox.yMax, want.bbox.yMax);
        TT_Instance_Done(&t.alloc, sized);
        TT_Instance_Done(&t.alloc, made);
    }
}

TEST(FontLayer, TransformsAndMatrices)
{
    Layer t;
    ASSERT_EQ(TT_Instance_Set_CharSizes(&t.alloc, 2048, 2048, 0, t.instance), 0);
    const uint32_t g = uint32_t(TT_Char_Index(t.map, 'R'));
    // Loads the glyph afresh, which drops earlier transforms, and returns its outline and metrics.
    // The outline is a copy with its own memory, so it keeps its points while the glyph is
    // transformed, and the caller has to release it.
    auto load = [&](TT_Outline& o, TT_GlyphMetrics& m) {
        ASSERT_EQ(TT_Glyph_Load(&t.alloc, t.instance, g, 7, t.glyph), 0);
        ASSERT_EQ(TT_Glyph_Get_Outline(&t.alloc, t.glyph, &o), 0);
        TT_Glyph_Get_Metrics(t.glyph, &m);
    };
    TT_Outline before{}, after{};
    TT_GlyphMetrics m0, m1;
    load(before, m0);
    const TT_Matrix identity{0x10000, 0, 0, 0x10000};
    TT_Glyph_Transform(&identity, t.glyph);
    TT_Glyph_Get_Metrics(t.glyph, &m1);
    EXPECT_EQ(std::memcmp(&m0.bbox, &m1.bbox, sizeof m0.bbox), 0);
    // Before the transform the bearings are not compared with the box; afterwards they are its
    // lower left corner.
    EXPECT_EQ(m1.bearingX, m0.bbox.xMin);
    EXPECT_EQ(m1.bearingY, m0.bbox.yMin);

    // Exchanges x and y, so each value after it can be found unchanged on the other axis before
    // it.
    const TT_Matrix swap{0, 0x10000, 0x10000, 0};
    TT_Glyph_Transform(&swap, t.glyph);
    ASSERT_EQ(TT_Glyph_Get_Outline(&t.alloc, t.glyph, &after), 0);
    TT_Glyph_Get_Metrics(t.glyph, &m1);
    for (int i = 0; i < before.nPoints; ++i) {
        EXPECT_EQ(after.xs[i], before.ys[i]);
        EXPECT_EQ(after.ys[i], before.xs[i]);
    }
    EXPECT_EQ(m1.bbox.xMin, m0.bbox.yMin);
    EXPECT_EQ(m1.bbox.xMax, m0.bbox.yMax);
    EXPECT_EQ(m1.bbox.yMin, m0.bbox.xMin);
    EXPECT_EQ(m1.bbox.yMax, m0.bbox.xMax);
    EXPECT_EQ(m1.advanceVX, m0.advanceVY);
    EXPECT_EQ(m1.advanceVY, m0.advanceVX);
    // The advance vector turns with the matrix, but the plain advance keeps its value.
    EXPECT_EQ(m1.advance, m0.advance);
    TT_Outline_Done(&t.alloc, &after);

    // A general matrix, and matrices that differ from the identity in one entry only: each
    // product rounded (halves away from zero), the box recomputed.
    const TT_Matrix general[] = {{0xE000, 0x5000, -0x3000, 0xF000}, {0x10000, 0, 0x4000, 0x10000},
                                 {0x10000, 0x4000, 0, 0x10000},      {0x10000, 0, 0, 0x8000},
                                 {0x8000, 0, 0, 0x10000}};
    for (const TT_Matrix& slant : general) {
        SCOPED_TRACE(testing::Message() << slant.xx << " " << slant.xy << " " << slant.yx << " " << slant.yy);
        TT_GlyphMetrics m2;
        TT_Outline base{};
        // The glyph still carries the previous matrix, and transforms add up, so each round starts
        // from a new load.
        load(base, m2);
        TT_Glyph_Transform(&slant, t.glyph);
        ASSERT_EQ(TT_Glyph_Get_Outline(&t.alloc, t.glyph, &after), 0);
        TT_Glyph_Get_Metrics(t.glyph, &m1);
        // The product is exact in a double, and llround takes halves away from zero: 0x4000 times
        // 2 is 0.5 and gives 1, times -2 gives -1.
        auto mul = [](int32_t a, int32_t v) { return int32_t(std::llround(double(a) * v / 65536.0)); };
        int32_t x0 = INT32_MAX, x1 = INT32_MIN, y0 = INT32_MAX, y1 = INT32_MIN;
        for (int i = 0; i < base.nPoints; ++i) {
            // Each product is rounded before the sum. Two products of 0.5 make 2 this way, where
            // rounding their sum would make 1.
            const int32_t x = mul(slant.xx, base.xs[i]) + mul(slant.xy, base.ys[i]);
            const int32_t y = mul(slant.yx, base.xs[i]) + mul(slant.yy, base.ys[i]);
            EXPECT_EQ(after.xs[i], x);
            EXPECT_EQ(after.ys[i], y);
            // The box covers all points of the outline, control points off the curve included.
            x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
    }
    EXPECT_EQ(m1.bbox.xMin, x0);
    EXPECT_EQ(m1.bbox.xMax, x1);
    EXPECT_EQ(m1.bbox.yMin, y0);
    EXPECT_EQ(m1.bbox.yMax, y1);
    EXPECT_EQ(m1.bearingX, x0);
    // Released in each round, because the next TT_Glyph_Get_Outline fills the same variable with
    // new memory.
    TT_Outline_Done(&t.alloc, &after);
    TT_Outline_Done(&t.alloc, &base);
    }
    TT_Outline_Done(&t.alloc, &before);

    struct Mtx {
        float sx, sy, shear, rotation;
        TT_Matrix want;
    };
    // A negative sy is the upright case. The row with 80 and -80 gives the identity, so the size
    // drops out and the signs alone remain. The rotation is in degrees, and a shear of 45 degrees
    // puts its tangent, 1.0 or 65536, into xy.
    const std::vector<Mtx> matrices = {
        {1, -1, 0, 90, {0, -65536, 65536, 0}},
        {80, -80, 0, 0, {65536, 0, 0, 65536}},
        {1, -1, 0, 180, {-65536, 0, 0, -65536}},
        {1, -1, 0, 270, {0, 65536, -65536, 0}},
        {1, 1, 0, 0, {65536, 0, 0, -65536}},  // sy > 0 mirrors vertically
        {-1, -1, 0, 0, {-65536, 0, 0, 65536}}, // sx < 0 mirrors horizontally
        {1, -1, 45, 0, {65536, 65536, 0, 65536}},
    };
    for (const Mtx& c : matrices) {
        TT_Matrix m{};
        MyMakeMtx(c.sx, c.sy, c.shear, c.rotation, m);
        SCOPED_TRACE(testing::Message() << c.sx << " " << c.sy << " " << c.shear << " " << c.rotation);
        EXPECT_EQ(m.xx, c.want.xx);
        EXPECT_EQ(m.xy, c.want.xy);
        EXPECT_EQ(m.yx, c.want.yx);
        EXPECT_EQ(m.yy, c.want.yy);
    }
    TT_F26Dot6 vx = 100, vy = 30;
    // The vector is changed in place, both parts computed from the old values: (100, 30) becomes
    // (30, 100).
    TT_Transform_Vector(&swap, &vx, &vy);
    EXPECT_EQ(vx, 30);
    EXPECT_EQ(vy, 100);
}

// A font file opened while descriptor 0 is free is mapped like any other: 0 is a descriptor.
TEST(FontLayer, FileStreamOpensOnDescriptorZero)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("three.bin").toStdString();
    {
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_TRUE(f);
        for (int i : {7, 8, 9}) std::fputc(i, f);
        std::fclose(f);
    }
    const TT_StreamClass& s = TT_FileMMap;
    std::vector<uint8_t> rec(s.recordSize);
    // Keeps the standard input while number 0 is free. The system gives a new descriptor the
    // lowest free number, so the stream's own opening gets 0.
    const int saved = ::dup(0);
    ASSERT_GE(saved, 0);
    ::close(0);
    const TT_Error opened = s.open(s.user, path.c_str(), rec.data());
    // The mapping outlives the descriptor, which is closed again at once.
    const int next = ::open("/dev/null", O_RDONLY);
    ::dup2(saved, 0);
    ::close(saved);
    // If next is 0, dup2 has already replaced it by the restored standard input, and closing it
    // here would close that again.
    if (next > 0) ::close(next);
    // The value is 0 when the stream had closed its descriptor before. The checks wait until the
    // standard input is back, since a failing ASSERT leaves the test at once.
    EXPECT_EQ(next, 0);
    ASSERT_EQ(opened, 0);
    uint8_t three[3] = {};
    // The bytes come from the mapping, as the descriptor used for opening no longer exists.
    EXPECT_EQ(s.readAt(s.user, rec.data(), 0, three, 3), 0);
    EXPECT_EQ(three[0], 7);
    EXPECT_EQ(three[2], 9);
    EXPECT_EQ(s.close(s.user, rec.data()), 0);
}

// A font file stays mapped from its stream's opening to its closing: a scratch record that shares
// the mapping leaves it in place when it is done, and closing the stream, or the face opened on it,
// gives the mapping back (titles open and close their fonts again and again).
TEST(FontLayer, ClosingTheStreamGivesTheMappingBack)
{
    QTemporaryDir dir;
    // The temporary folder may be reached through a symbolic link, while the kernel lists the
    // resolved path that mapsFile compares.
    const QString folder = QFileInfo(dir.path()).canonicalFilePath();
    const std::string path = (folder + "/mapped.bin").toStdString();
    {
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_TRUE(f);
        for (int i = 0; i < 64; ++i) std::fputc(i, f);
        std::fclose(f);
    }
    const TT_StreamClass& s = TT_FileMMap;
    std::vector<uint8_t> rec(s.recordSize), scratch(s.recordSize);
    // Shows that the file is not listed before it is opened, so the later answers come from the
    // stream's own mapping.
    ASSERT_FALSE(mapsFile(path));
    ASSERT_EQ(s.open(s.user, path.c_str(), rec.data()), 0);
    EXPECT_TRUE(mapsFile(path));
    ASSERT_EQ(s.use(s.user, rec.data(), scratch.data()), 0);
    EXPECT_EQ(s.done(s.user, scratch.data()), 0);
    EXPECT_TRUE(mapsFile(path));
    uint8_t byte = 0;
    // Reads the last byte through the first record after the scratch record is done, so the
    // mapping is usable and not just listed.
    EXPECT_EQ(s.readAt(s.user, rec.data(), 63, &byte, 1), 0);
    EXPECT_EQ(byte, 63);
    EXPECT_EQ(s.close(s.user, rec.data()), 0);
    EXPECT_FALSE(mapsFile(path));

    const std::string font = (folder + "/mapped.ttf").toStdString();
    ASSERT_TRUE(writeAll(QString::fromStdString(font), readAll(kSans)));
    // A second round opens the same file again after its mapping was given back.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        Layer t(font);
        ASSERT_TRUE(t.face);
        EXPECT_TRUE(mapsFile(font));
        TT_Glyph_Done(&t.alloc, t.glyph);
        TT_Instance_Done(&t.alloc, t.instance);
        // Cleared by hand because the two release calls take the handles by value; ~Layer would
        // release them again otherwise. TT_Face_Close takes the address of the face and clears it
        // itself.
        t.glyph = nullptr;
        t.instance = nullptr;
        EXPECT_EQ(TT_Face_Close(&t.alloc, &t.face), 0);
        EXPECT_EQ(t.face, nullptr);
        EXPECT_FALSE(mapsFile(font));
    }
}

// The error codes are numbers the callers see: each failure gives its own fixed number.
TEST(FontLayer, EachFailureGivesItsOwnNumber)
{
    Layer t, mono(kMono);
    ASSERT_TRUE(t.face && mono.face);
    // Both instances get a size, so the first case is refused for the foreign face and not for a
    // missing size.
    ASSERT_EQ(TT_Instance_Set_CharSizes(&t.alloc, 2048, 2048, 0, t.instance), 0);
    ASSERT_EQ(TT_Instance_Set_CharSizes(&mono.alloc, 2048, 2048, 0, mono.instance), 0);
    const std::vector<uint8_t> sans = readAll(kSans);
    const auto kern = findTable(sans, "kern");
    ASSERT_TRUE(kern);
    QTemporaryDir dir;
    // The sans face with its 'kern' table patched.
    auto kernOf = [&](const char* name, size_t at, uint16_t value, TT_KernDir* kd) {
        std::vector<uint8_t> bytes = sans;
        // Overwrites one 16-bit word at the given byte of the 'kern' table in a copy of the font.
        // The opened layer is returned by pointer and must stay alive while its directory is in
        // use.
        put16(bytes, kern->offset + at, value);
        const QString file = dir.filePath(QString::fromLatin1(name));
        EXPECT_TRUE(writeAll(file, bytes));
        auto layer = std::make_unique<Layer>(file.toStdString());
        *kd = {};
        return layer;
    };
    // An allocator that has nothing to give, used to make the opening of a face fail on memory.
    static const auto refuse = [](void*, size_t) -> void* { return nullptr; };
    static const auto none = [](void*, void*) {};
    const Alloc_t empty{nullptr, refuse, none, refuse, none};
    struct Case {
        const char* what;
        // Written as plain numbers in the cases below. The other tests compare with the named
        // constants, which would follow a renumbering without notice.
        TT_Error code;
        std::function<TT_Error()> call;
    };
    const Case cases[] = {
        {"an instance of another face", 1, [&] { return TT_Glyph_Load(&t.alloc, mono.instance, 36, 7, t.glyph); }},
        {"no instance", 2, [&] { return TT_Instance_Set_CharSizes(&t.alloc, 64, 64, 0, nullptr); }},
        {"no glyph", 3, [&] { return TT_Glyph_Load(&t.alloc, t.instance, 36, 7, nullptr); }},
        {"a negative outline count", 7, [&] {
             TT_Outline o{};
             return TT_Outline_Init(&t.alloc, -1, 1, &o);
         }},
        {"no 'kern' table", 10, [&] {
             TT_KernDir kd{};
             return TT_KernDirGet(&mono.alloc, mono.face, &kd);
         }},
        {"under one pixel per em", 13, [&] {
             TT_Instance low = nullptr;
             // A failed preparation returns 0. No case expects 0, so it is reported as a mismatch
             // and not taken for the wanted error.
             if (TT_Instance_Init(&t.alloc, t.face, 0, &low)) return TT_Error(0);
             TT_Instance_Set_Resolutions(71, 72, low); // 64 x 71 / 72 = 63: under one pixel across
             const TT_Error e = TT_Instance_Set_CharSizes(&t.alloc, 64, 64, 1, low);
             TT_Instance_Done(&t.alloc, low);
             return e;
         }},
        {"out of memory", 0x100, [&] {
             TT_Face f = nullptr;
             const TT_Error e = TT_Face_Open(&TT_FileMMap, &empty, kSans.c_str(), &f);
             if (f) TT_Face_Close(&t.alloc, &f);
             return e;
         }},
        {"a kerning subtable past the list", 0x404, [&] {
             TT_KernDir kd{};
             if (TT_KernDirGet(&t.alloc, t.face, &kd)) return TT_Error(0);
             // The number of subtables is itself the first index past the list.
             const TT_Error e = TT_KernTableGet(&t.alloc, t.face, &kd, kd.nTables);
             TT_KernDirDone(&t.alloc, &kd);
             return e;
         }},
        {"a kerning subtable of format 2", 0xA00, [&] {
             TT_KernDir kd;
             // The word at byte 8 is format 2 in its high byte and coverage 1 in its low byte.
             auto l = kernOf("format2.ttf", 8, 0x0201, &kd);
             if (!l->face || TT_KernDirGet(&l->alloc, l->face, &kd)) return TT_Error(0);
             const TT_Error e = TT_KernTableGet(&l->alloc, l->face, &kd, 0);
             TT_KernDirDone(&l->alloc, &kd);
             return e;
         }},
        {"a 'kern' table without subtables", 0xA02, [&] {
             TT_KernDir kd;
             auto l = kernOf("nosub.ttf", 2, 0, &kd);
             return l->face ? TT_KernDirGet(&l->alloc, l->face, &kd) : TT_Error(0);
         }},
        {"a subtable list past the table", 0xA03, [&] {
             TT_KernDir kd;
             auto l = kernOf("long.ttf", 2, 3, &kd);
             return l->face ? TT_KernDirGet(&l->alloc, l->face, &kd) : TT_Error(0);
         }},
        {"another owner's instance", 0xFFFA, [&] {
             TT_Instance other = nullptr;
             if (TT_Instance_Init(&t.alloc, t.face, 5, &other)) return TT_Error(0);
             TT_Instance_Set_Resolutions(120, 120, other);
             TT_Error e = TT_Instance_Set_CharSizes(&t.alloc, 2048, 2048, 0, other);
             // The size is set first, so that the owner number is what the load refuses.
             if (!e) e = TT_Glyph_Load(&t.alloc, other, 36, 7, t.glyph);
             TT_Instance_Done(&t.alloc, other);
             return e;
         }},
        {"a character map not loaded", 0xFFFD, [&] {
             TT_Face f = nullptr;
             // A newly opened face is needed, because the constructor of t has already loaded a
             // character map.
             if (TT_Face_Open(&TT_FileMMap, &t.alloc, kSans.c_str(), &f)) return TT_Error(0);
             TT_CharMap m = nullptr;
             const TT_Error e = TT_CharMap_Get(f, 0, &m);
             TT_Face_Close(&t.alloc, &f);
             return e;
         }},
        {"an interface version 3", 0xFFFE, [] { return TT_Init(0x3000100); }},
        {"a singular matrix", -1, [&] {
             // All four entries are 1.0, so the determinant is 1 - 1 = 0.
             const TT_Matrix flat{0x10000, 0x10000, 0x10000, 0x10000};
             TT_Matrix rest{};
             TT_Instance inst = nullptr;
             const TT_Error e = TT_Instance_From_Matrix(t.face, 120, 120, &flat, &t.alloc, 0, 1, &rest, &inst);
             if (inst) TT_Instance_Done(&t.alloc, inst);
             return e;
         }},
    };
    // The cases run one after the other on the shared layers and only here, so a failing one is
    // named by its text and the rest still run.
    for (const Case& c : cases) EXPECT_EQ(c.call(), c.code) << c.what;
}
