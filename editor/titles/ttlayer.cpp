// The font layer over FreeType 2: faces, instances, glyph containers, transforms, raster maps,
// character maps, names and raw tables (the 'kern' table reader is in ttkern.cpp).
#include "ttlayer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MODULE_H
#include FT_BITMAP_H
#include FT_OUTLINE_H
#include FT_SIZES_H
#include FT_SFNT_NAMES_H
#include FT_TRUETYPE_TABLES_H

namespace {

struct TableEntry {
    uint32_t tag;
    uint32_t offset;
    uint32_t length;
};

} // namespace

struct TT_CharMapRec {
    TT_FaceRec* face;
    int32_t index;
    int32_t loaded;
    int32_t format; // table format of the map (0, 2, 4, 6, 12, ...)
};

struct TT_FaceRec {
    const TT_StreamClass* streams;
    void* stream; // the class's record of the open file
    Alloc_t alloc; // FreeType's memory goes through this copy
    FT_MemoryRec_ memory;
    FT_Library library;
    FT_Face ft;
    TT_HeadTable head;
    TableEntry* tables; // the face's table directory
    uint32_t tableCount;
    TT_CharMapRec* charmaps;
    int32_t numCharMaps;
};

struct TT_InstanceRec {
    TT_FaceRec* face;
    int32_t owner;
    int32_t xdpi, ydpi;
    FT_Size size;
    int32_t valid;
};

struct TT_GlyphRec {
    TT_FaceRec* face;
    int32_t owner;
    // The last loaded glyph's outline, copied out of the face's slot into arrays of the
    // container's own; transforms change it in place.
    FT_Outline outline;
    int32_t pointCapacity;
    int32_t contourCapacity;
    TT_GlyphMetrics metrics;
};

namespace {

// Records the layer allocates are cleared.
void* allocZero(const Alloc_t* a, size_t size)
{
    void* p = size ? a->alloc(a->user, size) : nullptr;
    if (p) std::memset(p, 0, size);
    return p;
}

void* tmpZero(const Alloc_t* a, size_t size)
{
    void* p = size ? a->tmp_alloc(a->user, size) : nullptr;
    if (p) std::memset(p, 0, size);
    return p;
}

void release(const Alloc_t* a, void* p)
{
    if (p) a->free(a->user, p);
}

void releaseTmp(const Alloc_t* a, void* p)
{
    if (p) a->tmp_free(a->user, p);
}

// FreeType's memory on the caller's allocator.
void* ftAlloc(FT_Memory m, long size)
{
    const Alloc_t* a = static_cast<const Alloc_t*>(m->user);
    return size > 0 ? a->alloc(a->user, size_t(size)) : nullptr;
}

void ftFree(FT_Memory m, void* block)
{
    const Alloc_t* a = static_cast<const Alloc_t*>(m->user);
    if (block) a->free(a->user, block);
}

void* ftRealloc(FT_Memory m, long current, long size, void* block)
{
    void* p = ftAlloc(m, size);
    if (!p) return nullptr;
    if (block) {
        std::memcpy(p, block, size_t(std::min(current, size)));
        ftFree(m, block);
    }
    return p;
}

TT_Error engineError(FT_Error e) { return e == FT_Err_Out_Of_Memory ? TT_Err_Out_Of_Memory : TT_Error(e); }

uint32_t be32(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]; }
uint16_t be16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }

// The table directory of face number `index` (a collection's, or the file's own), each entry
// checked against the file size; entries that run past the end are left out.
bool readDirectory(TT_FaceRec* f, const uint8_t* base, uint32_t size, int32_t index)
{
    uint32_t start = 0;
    if (size >= 12 && be32(base) == TT_MakeTag('t', 't', 'c', 'f')) {
        const uint32_t count = be32(base + 8);
        if (index < 0 || uint32_t(index) >= count || 12 + 4ull * (uint32_t(index) + 1) > size) return false;
        start = be32(base + 12 + 4 * uint32_t(index));
    }
    if (uint64_t(start) + 12 > size) return false;
    const uint32_t n = be16(base + start + 4);
    if (uint64_t(start) + 12 + 16ull * n > size) return false;
    f->tables = static_cast<TableEntry*>(allocZero(&f->alloc, sizeof(TableEntry) * std::max<uint32_t>(n, 1)));
    if (!f->tables) return false;
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* e = base + start + 12 + 16 * i;
        const TableEntry t{be32(e), be32(e + 8), be32(e + 12)};
        if (uint64_t(t.offset) + t.length <= size) f->tables[f->tableCount++] = t;
    }
    return true;
}

const TableEntry* findTable(const TT_FaceRec* f, uint32_t tag)
{
    for (uint32_t i = 0; i < f->tableCount; ++i)
        if (f->tables[i].tag == tag) return &f->tables[i];
    return nullptr;
}

void freeFace(const Alloc_t* alloc, TT_FaceRec* f)
{
    if (f->ft) FT_Done_Face(f->ft);
    if (f->library) FT_Done_Library(f->library);
    if (f->stream) {
        if (f->streams) f->streams->close(f->streams->user, f->stream);
        release(alloc, f->stream);
    }
    release(alloc, f->tables);
    release(alloc, f->charmaps);
    release(alloc, f);
}

// m * v / 65536 rounded to the nearest integer, halves away from zero.
inline FT_Pos mulFix(TT_Fixed m, FT_Pos v)
{
    if (m == 0 || v == 0) return 0;
    if (m == 0x10000) return v;
    if (m == -0x10000) return -v;
    const int64_t p = int64_t(m) * int64_t(v);
    const int64_t a = ((p < 0 ? -p : p) + 0x8000) >> 16;
    return FT_Pos(p < 0 ? -a : a);
}

inline TT_F26Dot6 floor64(TT_F26Dot6 v) { return v & ~63; }
inline TT_F26Dot6 ceil64(TT_F26Dot6 v) { return (v + 63) & ~63; }

// The pixel box of a glyph's raster map: left and bottom rounded down, right and top up.
struct PixelBox {
    TT_F26Dot6 left, bottom;
    int32_t width, rows;
};

PixelBox pixelBox(const TT_GlyphMetrics& m)
{
    PixelBox b;
    b.left = floor64(m.bbox.xMin);
    b.bottom = floor64(m.bbox.yMin);
    b.width = (ceil64(m.bbox.xMax) - b.left) >> 6;
    b.rows = (ceil64(m.bbox.yMax) - b.bottom) >> 6;
    return b;
}

// A glyph map larger than this is refused as out of memory (sizes come from title markup).
constexpr int64_t kMaxMapBytes = 64ll << 20;

// Scan-converts the glyph's outline, shifted so that the box's lower-left pixel lands on the
// map's first byte. The engine renders top row first into scratch memory; the map is filled
// bottom row first (rows upward), grey coverage quantised to 0..4 and combined with what the
// map holds.
TT_Error rasterise(const Alloc_t* alloc, TT_Glyph glyph, TT_RasterMap* map, bool grey)
{
    if (!glyph) return TT_Err_Invalid_Glyph_Handle;
    if (!map) return TT_Err_Invalid_Argument;
    const PixelBox b = pixelBox(glyph->metrics);
    const int32_t needWidth = grey ? ((b.width + 3) & ~3) : b.width;
    if (map->width < needWidth || map->rows < b.rows) return TT_Err_Raster_Too_Small;
    if (b.width <= 0 || b.rows <= 0 || glyph->outline.n_points == 0) return 0;
    const int32_t pitch = grey ? needWidth : (b.width + 7) / 8;
    if (map->cols < pitch || !map->bitmap) return TT_Err_Raster_Too_Small;
    uint8_t* scratch = static_cast<uint8_t*>(tmpZero(alloc, size_t(pitch) * size_t(b.rows)));
    if (!scratch) return TT_Err_Out_Of_Memory;

    FT_Outline& o = glyph->outline;
    const int keptFlags = o.flags;
    // Drop-out control mode 2: the engine's simple drop-out control, stubs excluded.
    o.flags &= ~(FT_OUTLINE_IGNORE_DROPOUTS | FT_OUTLINE_SMART_DROPOUTS | FT_OUTLINE_INCLUDE_STUBS);
    FT_Outline_Translate(&o, -b.left, -b.bottom);
    FT_Bitmap bm;
    FT_Bitmap_Init(&bm);
    bm.rows = unsigned(b.rows);
    bm.width = unsigned(grey ? needWidth : b.width);
    bm.pitch = pitch;
    bm.buffer = scratch;
    bm.pixel_mode = grey ? FT_PIXEL_MODE_GRAY : FT_PIXEL_MODE_MONO;
    bm.num_grays = grey ? 256 : 2;
    const FT_Error e = FT_Outline_Get_Bitmap(glyph->face->library, &o, &bm);
    FT_Outline_Translate(&o, b.left, b.bottom);
    o.flags = keptFlags;
    if (!e) {
        for (int32_t r = 0; r < b.rows; ++r) {
            const uint8_t* src = scratch + size_t(b.rows - 1 - r) * size_t(pitch);
            uint8_t* dst = map->bitmap + size_t(r) * size_t(map->cols);
            if (grey) {
                for (int32_t c = 0; c < needWidth; ++c) {
                    const uint8_t level = uint8_t((src[c] * 4 + 127) / 255);
                    dst[c] = std::max(dst[c], level);
                }
            } else {
                for (int32_t c = 0; c < pitch; ++c) dst[c] |= src[c];
            }
        }
    }
    releaseTmp(alloc, scratch);
    return engineError(e);
}

// Copies a loaded outline into the container's arrays, growing them when needed.
bool copyOutline(TT_Glyph g, const FT_Outline& from)
{
    const Alloc_t* a = &g->face->alloc;
    FT_Outline& o = g->outline;
    if (from.n_points > g->pointCapacity) {
        const int32_t n = from.n_points + 16;
        auto* points = static_cast<FT_Vector*>(allocZero(a, sizeof(FT_Vector) * size_t(n)));
        auto* tags = static_cast<char*>(allocZero(a, size_t(n)));
        if (!points || !tags) {
            release(a, points);
            release(a, tags);
            return false;
        }
        release(a, o.points);
        release(a, o.tags);
        o.points = points;
        o.tags = tags;
        g->pointCapacity = n;
    }
    if (from.n_contours > g->contourCapacity) {
        const int32_t n = from.n_contours + 4;
        auto* contours = static_cast<decltype(o.contours)>(allocZero(a, sizeof(*o.contours) * size_t(n)));
        if (!contours) return false;
        release(a, o.contours);
        o.contours = contours;
        g->contourCapacity = n;
    }
    o.n_points = from.n_points;
    o.n_contours = from.n_contours;
    o.flags = from.flags;
    if (from.n_points > 0) {
        std::memcpy(o.points, from.points, sizeof(FT_Vector) * size_t(from.n_points));
        std::memcpy(o.tags, from.tags, size_t(from.n_points));
    }
    if (from.n_contours > 0) std::memcpy(o.contours, from.contours, sizeof(*o.contours) * size_t(from.n_contours));
    return true;
}

} // namespace

TT_Error TT_Init(uint32_t version) { return (version >> 24) == 2 ? 0 : TT_Err_Bad_Version; }

TT_Error TT_Done() { return 0; }

TT_Error TT_Face_Open(const TT_StreamClass* streams, const Alloc_t* alloc, const char* fileName, TT_Face* face)
{
    return TT_Collection_Open(streams, alloc, fileName, 0, face);
}

TT_Error TT_Collection_Open(const TT_StreamClass* streams, const Alloc_t* alloc, const char* fileName,
                            int32_t faceIndex, TT_Face* face)
{
    if (!face) return TT_Err_Invalid_Face_Handle;
    if (!streams || !alloc) return TT_Err_Invalid_Argument;
    TT_FaceRec* f = static_cast<TT_FaceRec*>(allocZero(alloc, sizeof(TT_FaceRec)));
    if (!f) return TT_Err_Out_Of_Memory;
    f->alloc = *alloc;
    f->stream = allocZero(alloc, std::max<size_t>(streams->recordSize, 1));
    if (!f->stream) {
        release(alloc, f);
        return TT_Err_Out_Of_Memory;
    }
    TT_Error e = streams->open(streams->user, fileName, f->stream);
    if (e) {
        release(alloc, f->stream);
        release(alloc, f);
        return e;
    }
    f->streams = streams;
    const uint8_t* base = nullptr;
    uint32_t size = 0;
    e = streams->frameBase(streams->user, f->stream, &base, &size);
    if (e) {
        freeFace(alloc, f);
        return e;
    }
    f->memory.user = &f->alloc;
    f->memory.alloc = &ftAlloc;
    f->memory.free = &ftFree;
    f->memory.realloc = &ftRealloc;
    FT_Error fe = FT_New_Library(&f->memory, &f->library);
    if (!fe) {
        FT_Add_Default_Modules(f->library);
        FT_Set_Default_Properties(f->library);
        FT_Open_Args args{};
        args.flags = FT_OPEN_MEMORY;
        args.memory_base = base;
        args.memory_size = FT_Long(size);
        fe = FT_Open_Face(f->library, &args, faceIndex, &f->ft);
    }
    if (fe) {
        freeFace(alloc, f);
        return engineError(fe);
    }
    const auto* h = static_cast<const TT_Header*>(FT_Get_Sfnt_Table(f->ft, FT_SFNT_HEAD));
    if (!FT_IS_SFNT(f->ft) || !h || !readDirectory(f, base, size, faceIndex)) {
        freeFace(alloc, f);
        return TT_Err_Table_Missing;
    }
    f->head.version = TT_Fixed(h->Table_Version);
    f->head.fontRevision = TT_Fixed(h->Font_Revision);
    f->head.checkSumAdjust = uint32_t(h->CheckSum_Adjust);
    f->head.magicNumber = uint32_t(h->Magic_Number);
    f->head.flags = h->Flags;
    f->head.unitsPerEm = h->Units_Per_EM;
    f->head.created[0] = uint32_t(h->Created[0]);
    f->head.created[1] = uint32_t(h->Created[1]);
    f->head.modified[0] = uint32_t(h->Modified[0]);
    f->head.modified[1] = uint32_t(h->Modified[1]);
    f->head.xMin = int16_t(h->xMin);
    f->head.yMin = int16_t(h->yMin);
    f->head.xMax = int16_t(h->xMax);
    f->head.yMax = int16_t(h->yMax);
    f->head.macStyle = h->Mac_Style;
    f->head.lowestRecPPEM = h->Lowest_Rec_PPEM;
    f->head.fontDirection = h->Font_Direction;
    f->head.indexToLocFormat = h->Index_To_Loc_Format;
    f->head.glyphDataFormat = h->Glyph_Data_Format;
    f->numCharMaps = f->ft->num_charmaps;
    if (f->numCharMaps > 0) {
        f->charmaps = static_cast<TT_CharMapRec*>(allocZero(alloc, sizeof(TT_CharMapRec) * size_t(f->numCharMaps)));
        if (!f->charmaps) {
            freeFace(alloc, f);
            return TT_Err_Out_Of_Memory;
        }
        for (int32_t i = 0; i < f->numCharMaps; ++i) f->charmaps[i] = {f, i, 0, -1};
    }
    *face = f;
    return 0;
}

TT_Error TT_Face_Close(const Alloc_t* alloc, TT_Face* face)
{
    if (!face || !*face) return TT_Err_Invalid_Face_Handle;
    freeFace(alloc ? alloc : &(*face)->alloc, *face);
    *face = nullptr;
    return 0;
}

TT_Error TT_Face_Get_Properties(TT_Face face, TT_FaceInfo* info)
{
    if (!face) return TT_Err_Invalid_Face_Handle;
    if (!info) return TT_Err_Singular;
    FT_Face ft = face->ft;
    *info = {};
    info->numGlyphs = int32_t(ft->num_glyphs);
    if (const auto* maxp = static_cast<const TT_MaxProfile*>(FT_Get_Sfnt_Table(ft, FT_SFNT_MAXP))) {
        info->maxPoints = maxp->maxPoints;
        info->maxContours = maxp->maxContours;
    }
    info->numCharMaps = face->numCharMaps;
    info->numNames = int32_t(FT_Get_Sfnt_Name_Count(ft));
    info->numFaces = int32_t(ft->num_faces);
    info->header = &face->head;
    info->horizontal = FT_Get_Sfnt_Table(ft, FT_SFNT_HHEA);
    info->vertical = FT_Get_Sfnt_Table(ft, FT_SFNT_VHEA);
    info->os2 = FT_Get_Sfnt_Table(ft, FT_SFNT_OS2);
    info->postscript = FT_Get_Sfnt_Table(ft, FT_SFNT_POST);
    info->hdmx = nullptr; // the engine keeps its device metrics to itself
    return 0;
}

TT_Error TT_Face_Get_Table_Length(TT_Face face, uint32_t tag, uint32_t* length)
{
    if (!face) return TT_Err_Invalid_Face_Handle;
    if (!tag || !length) return TT_Err_Singular;
    const TableEntry* t = findTable(face, tag);
    if (!t) return TT_Err_Table_Missing;
    *length = t->length;
    return 0;
}

TT_Error TT_Face_Get_Table_Data(const Alloc_t* alloc, TT_Face face, uint32_t tag, uint32_t offset, void* buffer)
{
    if (!face) return TT_Err_Invalid_Face_Handle;
    if (!tag || !buffer) return TT_Err_Singular;
    if (!alloc) alloc = &face->alloc;
    const TableEntry* t = findTable(face, tag);
    if (!t) return TT_Err_Table_Missing;
    if (offset > t->length) return TT_Err_Bad_Argument;
    const TT_StreamClass* s = face->streams;
    void* scratch = tmpZero(alloc, std::max<size_t>(s->recordSize, 1));
    if (!scratch) return TT_Err_Out_Of_Memory;
    TT_Error e = s->use(s->user, face->stream, scratch);
    if (!e) e = s->readAt(s->user, scratch, t->offset + offset, buffer, t->length - offset);
    s->done(s->user, scratch);
    releaseTmp(alloc, scratch);
    return e;
}

int32_t TT_Name_Get_Count(TT_Face face) { return face ? int32_t(FT_Get_Sfnt_Name_Count(face->ft)) : 0; }

TT_Error TT_Name_Get_ID(TT_Face face, int32_t index, uint16_t* platform, uint16_t* encoding, uint16_t* language,
                        uint16_t* nameId)
{
    if (!face) return TT_Err_Invalid_Face_Handle;
    FT_SfntName n{};
    if (index < 0 || FT_Get_Sfnt_Name(face->ft, FT_UInt(index), &n)) return TT_Err_Bad_Argument;
    if (platform) *platform = n.platform_id;
    if (encoding) *encoding = n.encoding_id;
    if (language) *language = n.language_id;
    if (nameId) *nameId = n.name_id;
    return 0;
}

TT_Error TT_Name_Get_String(TT_Face face, int32_t index, const char** string, int32_t* length)
{
    if (!face) return TT_Err_Invalid_Face_Handle;
    if (!string || !length) return TT_Err_Singular;
    FT_SfntName n{};
    if (index < 0 || FT_Get_Sfnt_Name(face->ft, FT_UInt(index), &n)) return TT_Err_Bad_Argument;
    *string = reinterpret_cast<const char*>(n.string);
    *length = int32_t(n.string_len);
    return 0;
}

TT_Error TT_CharMap_Get_ID(TT_Face face, int32_t index, uint16_t* platform, uint16_t* encoding)
{
    if (!face) return TT_Err_Invalid_Face_Handle;
    if (index < 0 || index >= face->numCharMaps) return TT_Err_Bad_Argument;
    const FT_CharMap m = face->ft->charmaps[index];
    if (platform) *platform = m->platform_id;
    if (encoding) *encoding = m->encoding_id;
    return 0;
}

TT_Error TT_CharMap_Get(TT_Face face, int32_t index, TT_CharMap* map)
{
    if (!face) return TT_Err_Invalid_Face_Handle;
    if (index < 0 || index >= face->numCharMaps) return TT_Err_Bad_Argument;
    if (!face->charmaps[index].loaded) return TT_Err_CharMap_Not_Loaded;
    if (map) *map = &face->charmaps[index];
    return 0;
}

TT_Error TT_CharMap_Load(const Alloc_t*, TT_Face face, int32_t index, TT_CharMap* map)
{
    if (!face) return TT_Err_Invalid_Face_Handle;
    if (index < 0 || index >= face->numCharMaps) {
        if (map) *map = nullptr;
        return TT_Err_Bad_Argument;
    }
    TT_CharMapRec& m = face->charmaps[index];
    // The engine decoded every map when it opened the face; loading keeps its format.
    m.format = int32_t(FT_Get_CMap_Format(face->ft->charmaps[index]));
    m.loaded = 1;
    if (map) *map = &m;
    return 0;
}

int32_t TT_Char_Index(TT_CharMap map, uint16_t code)
{
    if (!map) return 0;
    if (map->format != 0 && map->format != 2 && map->format != 4 && map->format != 6) return -1;
    FT_Face ft = map->face->ft;
    const FT_CharMap cm = ft->charmaps[map->index];
    if (ft->charmap != cm && FT_Set_Charmap(ft, cm)) return 0;
    return int32_t(FT_Get_Char_Index(ft, code));
}

TT_Error TT_Instance_Init(const Alloc_t* alloc, TT_Face face, int32_t owner, TT_Instance* instance)
{
    if (!instance) return TT_Err_Invalid_Instance_Handle;
    *instance = nullptr;
    if (!face) return TT_Err_Invalid_Face_Handle;
    if (!alloc) alloc = &face->alloc;
    auto* in = static_cast<TT_InstanceRec*>(allocZero(alloc, sizeof(TT_InstanceRec)));
    if (!in) return TT_Err_Out_Of_Memory;
    const FT_Error e = FT_New_Size(face->ft, &in->size);
    if (e) {
        release(alloc, in);
        return engineError(e);
    }
    in->face = face;
    in->owner = owner;
    in->xdpi = in->ydpi = 96;
    *instance = in;
    return 0;
}

TT_Error TT_Instance_Done(const Alloc_t* alloc, TT_Instance instance)
{
    if (!instance) return TT_Err_Invalid_Instance_Handle;
    if (!alloc) alloc = &instance->face->alloc;
    FT_Done_Size(instance->size);
    release(alloc, instance);
    return 0;
}

TT_Error TT_Instance_Set_Resolutions(int32_t xdpi, int32_t ydpi, TT_Instance instance)
{
    if (!instance) return TT_Err_Invalid_Instance_Handle;
    instance->xdpi = xdpi;
    instance->ydpi = ydpi;
    instance->valid = 0;
    return 0;
}

TT_Error TT_Instance_Set_CharSizes(const Alloc_t*, TT_F26Dot6 width, TT_F26Dot6 height, int32_t exact,
                                   TT_Instance instance)
{
    if (!instance) return TT_Err_Invalid_Instance_Handle;
    width = std::max<TT_F26Dot6>(width, 64);
    height = std::max<TT_F26Dot6>(height, 64);
    int64_t x = int64_t(width) * instance->xdpi / 72;
    int64_t y = int64_t(height) * instance->ydpi / 72;
    if (!exact && (instance->face->head.flags & 8)) {
        x = (x + 32) & ~int64_t(63);
        y = (y + 32) & ~int64_t(63);
    }
    // The engine counts pixels per em in 16 bits.
    if (x / 64 < 1 || y / 64 < 1 || x / 64 > 0xFFFF || y / 64 > 0xFFFF) return TT_Err_Invalid_PPem;
    instance->valid = 0;
    FT_Face ft = instance->face->ft;
    FT_Error e = FT_Activate_Size(instance->size);
    if (!e) {
        FT_Size_RequestRec req{};
        req.type = FT_SIZE_REQUEST_TYPE_NOMINAL;
        req.width = FT_Long(x); // 26.6 pixels: no resolution given
        req.height = FT_Long(y);
        e = FT_Request_Size(ft, &req);
    }
    if (e) return engineError(e);
    instance->valid = 1;
    return 0;
}

TT_Error TT_Instance_From_Matrix(TT_Face face, int32_t xdpi, int32_t ydpi, const TT_Matrix* matrix,
                                 const Alloc_t* alloc, int32_t owner, int32_t exact, TT_Matrix* rest,
                                 TT_Instance* instance)
{
    if (!face) return TT_Err_Invalid_Face_Handle;
    if (!matrix || !rest || !instance) return TT_Err_Singular;
    const double a = matrix->xx / 65536.0, b = matrix->xy / 65536.0;
    const double c = matrix->yx / 65536.0, d = matrix->yy / 65536.0;
    const double det = a * d - c * b;
    if (std::fabs(det) < 1e-6) return TT_Err_Singular;
    double sx, sy;
    if (b == 0 && c == 0) {
        sx = std::fabs(a);
        sy = std::fabs(d);
    } else if (a == 0 && d == 0) {
        sx = std::fabs(c);
        sy = std::fabs(b);
    } else {
        const double t = (a * b + c * d) / det;
        sx = std::sqrt(a * a + c * c);
        sy = std::sqrt((b * b + d * d) / (t * t + 1));
    }
    rest->xx = TT_Fixed(a / sx * 65536.0);
    rest->xy = TT_Fixed(b / sy * 65536.0);
    rest->yx = TT_Fixed(c / sx * 65536.0);
    rest->yy = TT_Fixed(d / sy * 65536.0);
    TT_Error e = TT_Instance_Init(alloc, face, owner, instance);
    if (!e) e = TT_Instance_Set_Resolutions(xdpi, ydpi, *instance);
    if (!e) {
        const double w = std::min(sx * 64 + 0.5, 2147483647.0), h = std::min(sy * 64 + 0.5, 2147483647.0);
        e = TT_Instance_Set_CharSizes(alloc, TT_F26Dot6(w), TT_F26Dot6(h), exact, *instance);
    }
    return e;
}

TT_Error TT_Glyph_Init(const Alloc_t* alloc, TT_Face face, int32_t owner, TT_Glyph* glyph)
{
    if (!glyph) return TT_Err_Invalid_Glyph_Handle;
    if (!face) return TT_Err_Invalid_Face_Handle;
    if (!alloc) alloc = &face->alloc;
    auto* g = static_cast<TT_GlyphRec*>(allocZero(alloc, sizeof(TT_GlyphRec)));
    if (!g) return TT_Err_Out_Of_Memory;
    g->face = face;
    g->owner = owner;
    *glyph = g;
    return 0;
}

TT_Error TT_Glyph_Done(const Alloc_t* alloc, TT_Glyph glyph)
{
    if (!glyph) return TT_Err_Invalid_Glyph_Handle;
    if (!alloc) alloc = &glyph->face->alloc;
    release(alloc, glyph->outline.points);
    release(alloc, glyph->outline.tags);
    release(alloc, glyph->outline.contours);
    release(alloc, glyph);
    return 0;
}

TT_Error TT_Glyph_Load(const Alloc_t*, TT_Instance instance, uint32_t index, int32_t flags, TT_Glyph glyph)
{
    if (!glyph) return TT_Err_Invalid_Glyph_Handle;
    if (!instance) flags &= ~(TTLOAD_SCALE_GLYPH | TTLOAD_HINT_GLYPH);
    FT_Int32 ft = FT_LOAD_NO_BITMAP;
    if (flags & TTLOAD_SCALE_GLYPH) {
        if (instance->owner != glyph->owner) return TT_Err_Owner_Mismatch;
        if (instance->face != glyph->face) return TT_Err_Invalid_Face_Handle;
        if (!instance->valid) return TT_Err_Invalid_Instance_Handle;
        if (const FT_Error e = FT_Activate_Size(instance->size)) return engineError(e);
    } else {
        ft |= FT_LOAD_NO_SCALE;
    }
    if (!(flags & TTLOAD_HINT_GLYPH)) ft |= FT_LOAD_NO_HINTING;
    FT_Face face = glyph->face->ft;
    const FT_Error e = FT_Load_Glyph(face, index, ft);
    if (e) return engineError(e);
    const FT_GlyphSlot s = face->glyph;
    if (s->format != FT_GLYPH_FORMAT_OUTLINE) return TT_Err_Invalid_Glyph_Handle;
    if (!copyOutline(glyph, s->outline)) return TT_Err_Out_Of_Memory;
    FT_BBox box{};
    if (glyph->outline.n_points > 0) FT_Outline_Get_CBox(&glyph->outline, &box);
    TT_GlyphMetrics& m = glyph->metrics;
    m.bbox = {TT_F26Dot6(box.xMin), TT_F26Dot6(box.yMin), TT_F26Dot6(box.xMax), TT_F26Dot6(box.yMax)};
    m.advance = TT_F26Dot6(s->metrics.horiAdvance);
    m.bearingX = m.bbox.xMin;
    m.bearingY = m.bbox.yMin;
    m.advanceVX = TT_F26Dot6(s->advance.x);
    m.advanceVY = TT_F26Dot6(s->advance.y);
    m.blank = glyph->outline.n_contours == 0;
    m.leftBearing = TT_F26Dot6(s->metrics.horiBearingX);
    return 0;
}

TT_Error TT_Glyph_Get_Metrics(TT_Glyph glyph, TT_GlyphMetrics* metrics)
{
    if (!glyph) return TT_Err_Invalid_Glyph_Handle;
    if (!metrics) return TT_Err_Singular;
    *metrics = glyph->metrics;
    return 0;
}

int32_t TT_Glyph_IsSpace(TT_Glyph glyph) { return glyph ? glyph->metrics.blank : TT_Err_Invalid_Glyph_Handle; }

void TT_Glyph_Transform(const TT_Matrix* matrix, TT_Glyph glyph)
{
    if (!matrix || !glyph) return;
    const TT_Matrix& M = *matrix;
    TT_GlyphMetrics& g = glyph->metrics;
    FT_Outline& o = glyph->outline;
    const bool identity = M.xx == 0x10000 && M.yy == 0x10000 && M.xy == 0 && M.yx == 0;
    if (!identity) {
        const bool diagonal = M.xy == 0 && M.yx == 0;
        const bool swapping = M.xx == 0 && M.yy == 0;
        for (int i = 0; i < o.n_points; ++i) {
            FT_Vector& p = o.points[i];
            const FT_Pos x = p.x, y = p.y;
            if (diagonal) {
                p.x = mulFix(M.xx, x);
                p.y = mulFix(M.yy, y);
            } else if (swapping) {
                p.x = mulFix(M.xy, y);
                p.y = mulFix(M.yx, x);
            } else {
                p.x = mulFix(M.xx, x) + mulFix(M.xy, y);
                p.y = mulFix(M.yx, x) + mulFix(M.yy, y);
            }
        }
        TT_Transform_Vector(matrix, &g.advanceVX, &g.advanceVY);
        const TT_BBox old = g.bbox;
        TT_BBox& b = g.bbox;
        if (diagonal || swapping) {
            // The box's sides are mapped; minimum and maximum swap where a factor is negative.
            const TT_F26Dot6 x0 = TT_F26Dot6(diagonal ? mulFix(M.xx, old.xMin) : mulFix(M.xy, old.yMin));
            const TT_F26Dot6 x1 = TT_F26Dot6(diagonal ? mulFix(M.xx, old.xMax) : mulFix(M.xy, old.yMax));
            const TT_F26Dot6 y0 = TT_F26Dot6(diagonal ? mulFix(M.yy, old.yMin) : mulFix(M.yx, old.xMin));
            const TT_F26Dot6 y1 = TT_F26Dot6(diagonal ? mulFix(M.yy, old.yMax) : mulFix(M.yx, old.xMax));
            b = {std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
        } else if (o.n_points == 0) {
            b = {0, 0, 0, 0};
        } else {
            FT_Pos x0 = o.points[0].x, x1 = x0, y0 = o.points[0].y, y1 = y0;
            for (int i = 1; i < o.n_points; ++i) {
                x0 = std::min(x0, o.points[i].x);
                x1 = std::max(x1, o.points[i].x);
                y0 = std::min(y0, o.points[i].y);
                y1 = std::max(y1, o.points[i].y);
            }
            b = {TT_F26Dot6(x0), TT_F26Dot6(y0), TT_F26Dot6(x1), TT_F26Dot6(y1)};
        }
    }
    g.bearingX = g.bbox.xMin;
    g.bearingY = g.bbox.yMin;
}

void TT_Transform_Vector(const TT_Matrix* matrix, TT_F26Dot6* x, TT_F26Dot6* y)
{
    if (!matrix || !x || !y) return;
    const FT_Pos vx = *x, vy = *y;
    *x = TT_F26Dot6(mulFix(matrix->xx, vx) + mulFix(matrix->xy, vy));
    *y = TT_F26Dot6(mulFix(matrix->yx, vx) + mulFix(matrix->yy, vy));
}

TT_Error TT_Glyph_Get_Outline(const Alloc_t* alloc, TT_Glyph glyph, TT_Outline* outline)
{
    if (!glyph) return TT_Err_Invalid_Glyph_Handle;
    if (!alloc) alloc = &glyph->face->alloc;
    const FT_Outline& o = glyph->outline;
    TT_Error e = TT_Outline_Init(alloc, o.n_points, o.n_contours, outline);
    if (e) return e;
    for (int i = 0; i < o.n_points; ++i) {
        outline->xs[i] = int32_t(o.points[i].x);
        outline->ys[i] = int32_t(o.points[i].y);
        outline->flags[i] = uint8_t(o.tags[i]);
    }
    for (int i = 0; i < o.n_contours; ++i) outline->contours[i] = uint16_t(o.contours[i]);
    outline->attributes[0] = uint32_t(o.flags);
    outline->attributes[1] = 0;
    outline->attributes[2] = 2; // drop-out control mode
    return 0;
}

TT_Error TT_Outline_Init(const Alloc_t* alloc, int32_t points, int32_t contours, TT_Outline* outline)
{
    if (!outline || points < 0 || contours < 0 || !alloc) return TT_Err_Invalid_Argument;
    *outline = {};
    outline->nPoints = points;
    outline->nContours = contours;
    outline->contours = static_cast<uint16_t*>(allocZero(alloc, sizeof(uint16_t) * size_t(std::max(contours, 1))));
    outline->xs = static_cast<int32_t*>(allocZero(alloc, sizeof(int32_t) * size_t(std::max(points, 1))));
    outline->ys = static_cast<int32_t*>(allocZero(alloc, sizeof(int32_t) * size_t(std::max(points, 1))));
    outline->flags = static_cast<uint8_t*>(allocZero(alloc, size_t(std::max(points, 1))));
    if (!outline->contours || !outline->xs || !outline->ys || !outline->flags) {
        TT_Outline_Done(alloc, outline);
        return TT_Err_Out_Of_Memory;
    }
    return 0;
}

TT_Error TT_Outline_Done(const Alloc_t* alloc, TT_Outline* outline)
{
    if (!outline || !alloc) return TT_Err_Invalid_Argument;
    release(alloc, outline->contours);
    release(alloc, outline->xs);
    release(alloc, outline->ys);
    release(alloc, outline->flags);
    *outline = {};
    return 0;
}

TT_Error TT_Outline_Copy(const TT_Outline* from, TT_Outline* to)
{
    if (from == to) return 0;
    if (!from || !to || from->nPoints != to->nPoints || from->nContours != to->nContours)
        return TT_Err_Invalid_Argument;
    const size_t n = size_t(from->nPoints);
    if (n) {
        std::memcpy(to->xs, from->xs, n * sizeof(int32_t));
        std::memcpy(to->ys, from->ys, n * sizeof(int32_t));
        std::memcpy(to->flags, from->flags, n);
    }
    if (from->nContours) std::memcpy(to->contours, from->contours, size_t(from->nContours) * sizeof(uint16_t));
    std::memcpy(to->attributes, from->attributes, sizeof to->attributes);
    return 0;
}

int64_t TT_RasterMap_Bytes(const TT_GlyphMetrics& metrics, int32_t kind)
{
    const PixelBox b = pixelBox(metrics);
    const int32_t width = kind ? ((b.width + 3) & ~3) : b.width;
    const int32_t cols = kind ? width : (width + 7) / 8;
    return int64_t(cols) * b.rows;
}

bool TT_RasterMap_TooLarge(const TT_GlyphMetrics& metrics, int32_t kind)
{
    return TT_RasterMap_Bytes(metrics, kind) > kMaxMapBytes;
}

TT_Error TT_RasterMap_Init(const Alloc_t* alloc, TT_Glyph glyph, TT_RasterMap* map)
{
    if (!glyph) return TT_Err_Invalid_Glyph_Handle;
    if (!map) return TT_Err_Invalid_Argument;
    if (!alloc) alloc = &glyph->face->alloc;
    const PixelBox b = pixelBox(glyph->metrics);
    const int32_t width = map->kind ? ((b.width + 3) & ~3) : b.width;
    const int32_t cols = map->kind ? width : (width + 7) / 8;
    const int64_t size = int64_t(cols) * b.rows;
    if (TT_RasterMap_TooLarge(glyph->metrics, map->kind)) return TT_Err_Out_Of_Memory;
    uint8_t* buffer = nullptr;
    if (size > 0) {
        buffer = static_cast<uint8_t*>(allocZero(alloc, size_t(size)));
        if (!buffer) return TT_Err_Out_Of_Memory;
    }
    map->rows = b.rows;
    map->cols = cols;
    map->width = width;
    map->bitmap = buffer;
    map->size = int32_t(size);
    return 0;
}

TT_Error TT_RasterMap_Done(const Alloc_t* alloc, TT_RasterMap* map)
{
    if (!map || !alloc) return TT_Err_Invalid_Argument;
    release(alloc, map->bitmap);
    map->bitmap = nullptr;
    map->rows = map->cols = map->width = map->size = 0;
    return 0;
}

TT_Error TT_Glyph_Get_Pixmap(const Alloc_t* alloc, TT_Glyph glyph, TT_RasterMap* map)
{
    if (!glyph) return TT_Err_Invalid_Glyph_Handle;
    return rasterise(alloc ? alloc : &glyph->face->alloc, glyph, map, true);
}

TT_Error TT_Glyph_Get_Bitmap(const Alloc_t* alloc, TT_Glyph glyph, TT_RasterMap* map)
{
    if (!glyph) return TT_Err_Invalid_Glyph_Handle;
    return rasterise(alloc ? alloc : &glyph->face->alloc, glyph, map, false);
}
