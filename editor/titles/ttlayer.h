// The font layer: a flat interface of TT_ functions over FreeType 2 through which the title
// fonts open faces, size instances, load, hint and transform glyphs, rasterise them into 1-bit
// or 5-level grey maps and read character maps, names, raw tables and the 'kern' table.
//
// No global state and no engine object: every allocating call takes the caller's allocator,
// each face owns a FreeType library of its own (so different faces are used from different
// threads at once) and keeps the stream class it was opened with. A face with its instances and
// glyph containers is used by one thread at a time.
//
// Units: 26.6 fixed point for coordinates, sizes and metrics; 16.16 for matrix entries; font
// units (int16) for table values. Functions return 0 or an error code (the table at the end).
#pragma once

#include <cstddef>
#include <cstdint>

using TT_Error = int32_t;
using TT_F26Dot6 = int32_t;
using TT_Fixed = int32_t;

// The caller's allocator: user word, then alloc, free and the same pair for scratch memory that
// lives only during one call.
struct Alloc_t {
    void* user;
    void* (*alloc)(void* user, size_t size);
    void (*free)(void* user, void* block);
    void* (*tmp_alloc)(void* user, size_t size);
    void (*tmp_free)(void* user, void* block);
};

// A stream class: how a face reads its font file. `recordSize` bytes of per-stream state are
// allocated by the layer and handed to every operation. `use` makes a scratch record read the
// same file as an open one (`done` releases it), so several readers share one face's file.
// The frame operations: `accessFrame` gives count bytes at the position as one block (valid
// until `forgetFrame`), `frameBase` the whole file as one block and its size (the engine reads
// the face through it).
struct TT_StreamClass {
    void* user;
    size_t recordSize;
    TT_Error (*open)(void* user, const char* fileName, void* stream);
    TT_Error (*close)(void* user, void* stream);
    TT_Error (*use)(void* user, void* stream, void* scratch);
    TT_Error (*done)(void* user, void* scratch);
    TT_Error (*read)(void* user, void* stream, void* buffer, uint32_t count);
    TT_Error (*seek)(void* user, void* stream, uint32_t position);
    TT_Error (*skip)(void* user, void* stream, int32_t distance);
    TT_Error (*readAt)(void* user, void* stream, uint32_t position, void* buffer, uint32_t count);
    uint32_t (*position)(void* user, void* stream);
    TT_Error (*accessFrame)(void* user, void* stream, uint32_t count, const uint8_t** frame);
    TT_Error (*forgetFrame)(void* user, void* stream);
    TT_Error (*frameBase)(void* user, void* stream, const uint8_t** base, uint32_t* size);
};

// Font files read through a memory mapping.
extern const TT_StreamClass TT_FileMMap;

// Handles; null means none.
using TT_Face = struct TT_FaceRec*;
using TT_Instance = struct TT_InstanceRec*;
using TT_Glyph = struct TT_GlyphRec*;
using TT_CharMap = struct TT_CharMapRec*;

// A point (x, y) becomes (xx*x + xy*y, yx*x + yy*y); entries 16.16.
struct TT_Matrix {
    TT_Fixed xx, xy, yx, yy;
};

// The 'head' table as the TrueType format lays it out (values in font units).
struct TT_HeadTable {
    TT_Fixed version;
    TT_Fixed fontRevision;
    uint32_t checkSumAdjust;
    uint32_t magicNumber;
    uint16_t flags;
    uint16_t unitsPerEm;
    uint32_t created[2];
    uint32_t modified[2];
    int16_t xMin, yMin, xMax, yMax;
    uint16_t macStyle;
    uint16_t lowestRecPPEM;
    int16_t fontDirection;
    int16_t indexToLocFormat;
    int16_t glyphDataFormat;
};

struct TT_FaceInfo {
    int32_t numGlyphs;
    int32_t maxPoints;
    int32_t maxContours;
    int32_t numCharMaps;
    int32_t numNames;
    int32_t numFaces; // faces in the file: 1 for a plain font file
    const TT_HeadTable* header;
    const void* horizontal; // the engine's records; null when the font has none
    const void* vertical;
    const void* os2;
    const void* postscript;
    const void* hdmx;
};

struct TT_BBox {
    TT_F26Dot6 xMin, yMin, xMax, yMax;
};

struct TT_GlyphMetrics {
    TT_BBox bbox;          // after the last transform
    TT_F26Dot6 advance;    // horizontal advance of the hinted glyph; transforms keep it
    TT_F26Dot6 bearingX;   // lower-left corner of the box (set by TT_Glyph_Transform)
    TT_F26Dot6 bearingY;
    TT_F26Dot6 advanceVX;  // advance vector; transforms change it
    TT_F26Dot6 advanceVY;
    int32_t blank;         // the glyph has no outline
    TT_F26Dot6 leftBearing; // side bearing as loaded (not read by the title fonts)
};

struct TT_Outline {
    int32_t nContours;
    int32_t nPoints;
    uint16_t* contours; // end point of each contour
    int32_t* xs;
    int32_t* ys;
    uint8_t* flags;
    uint32_t attributes[3]; // engine outline flags, reserved, drop-out control mode (low byte)
};

// Rows go upwards: row 0 of the buffer is the glyph's lowest pixel row. A pixmap byte counts the
// covered sub-samples of its pixel, 0 to 4 (2 x 2 oversampling).
struct TT_RasterMap {
    int32_t rows;
    int32_t cols;  // bytes per row
    int32_t width; // pixels
    int32_t kind;  // 0 bitmap (1 bit a pixel), otherwise pixmap (1 byte a pixel)
    uint8_t* bitmap;
    int32_t size; // bytes
};

struct TT_KernItem0 {
    uint32_t key; // left glyph index * 65536 + right glyph index
    int16_t value;
};

struct TT_Kern0 {
    uint16_t nPairs;
    uint16_t searchRange;
    uint16_t entrySelector;
    uint16_t rangeShift;
    TT_KernItem0* pairs;
};

struct TT_KernTable {
    uint16_t version;
    uint16_t length;
    uint8_t coverage;
    uint8_t format;
    uint32_t offset; // in the 'kern' table, of the subtable's data after its 6-byte header
    TT_Kern0* loaded; // null until TT_KernTableGet
};

struct TT_KernDir {
    uint16_t version;
    uint16_t nTables;
    TT_KernTable* tables;
};

constexpr uint32_t TT_MakeTag(char a, char b, char c, char d)
{
    return (uint32_t(uint8_t(a)) << 24) | (uint32_t(uint8_t(b)) << 16) | (uint32_t(uint8_t(c)) << 8) | uint8_t(d);
}
constexpr uint32_t TT_TagKern = TT_MakeTag('k', 'e', 'r', 'n'); // 0x6B65726E

// Error codes.
enum : TT_Error {
    TT_Err_Ok = 0,
    TT_Err_Invalid_Face_Handle = 1,     // null face, or an instance of another face
    TT_Err_Invalid_Instance_Handle = 2, // null instance, or one not valid
    TT_Err_Invalid_Glyph_Handle = 3,
    TT_Err_Invalid_Argument = 7, // outline arguments
    TT_Err_Table_Missing = 10,
    TT_Err_Invalid_PPem = 13,
    TT_Err_Out_Of_Memory = 0x100,
    TT_Err_Bad_Argument = 0x404, // index out of range (character map, name, kerning subtable)
    TT_Err_Kern_Format = 0xA00,
    TT_Err_Kern_No_Tables = 0xA02,
    TT_Err_Kern_Truncated = 0xA03,
    TT_Err_Raster_Too_Small = 0xFFF9,
    TT_Err_Owner_Mismatch = 0xFFFA,
    TT_Err_CharMap_Not_Loaded = 0xFFFD,
    TT_Err_Bad_Version = 0xFFFE,
    TT_Err_Singular = -1, // singular matrix; null tag or out-parameter; empty 'kern' table
};

// Load flags of TT_Glyph_Load.
enum : int32_t { TTLOAD_SCALE_GLYPH = 1, TTLOAD_HINT_GLYPH = 2, TTLOAD_VERTICAL_METRICS = 4, TTLOAD_DEFAULT = 7 };

TT_Error TT_Init(uint32_t version);
TT_Error TT_Done();

TT_Error TT_Face_Open(const TT_StreamClass* streams, const Alloc_t* alloc, const char* fileName, TT_Face* face);
TT_Error TT_Collection_Open(const TT_StreamClass* streams, const Alloc_t* alloc, const char* fileName,
                            int32_t faceIndex, TT_Face* face);
TT_Error TT_Face_Close(const Alloc_t* alloc, TT_Face* face);
TT_Error TT_Face_Get_Properties(TT_Face face, TT_FaceInfo* info);
TT_Error TT_Face_Get_Table_Length(TT_Face face, uint32_t tag, uint32_t* length);
// Copies the table from offset to its end.
TT_Error TT_Face_Get_Table_Data(const Alloc_t* alloc, TT_Face face, uint32_t tag, uint32_t offset, void* buffer);

int32_t TT_Name_Get_Count(TT_Face face);
TT_Error TT_Name_Get_ID(TT_Face face, int32_t index, uint16_t* platform, uint16_t* encoding, uint16_t* language,
                        uint16_t* nameId);
// A pointer into the face's name table and the byte count; nothing is copied or converted.
TT_Error TT_Name_Get_String(TT_Face face, int32_t index, const char** string, int32_t* length);

TT_Error TT_CharMap_Get_ID(TT_Face face, int32_t index, uint16_t* platform, uint16_t* encoding);
TT_Error TT_CharMap_Get(TT_Face face, int32_t index, TT_CharMap* map);
TT_Error TT_CharMap_Load(const Alloc_t* alloc, TT_Face face, int32_t index, TT_CharMap* map);
// The glyph index (0 for a null map or a character the map lacks), -1 for a map whose format
// is not 0, 2, 4 or 6.
int32_t TT_Char_Index(TT_CharMap map, uint16_t code);

TT_Error TT_Instance_Init(const Alloc_t* alloc, TT_Face face, int32_t owner, TT_Instance* instance);
TT_Error TT_Instance_Done(const Alloc_t* alloc, TT_Instance instance);
TT_Error TT_Instance_Set_Resolutions(int32_t xdpi, int32_t ydpi, TT_Instance instance);
TT_Error TT_Instance_Set_CharSizes(const Alloc_t* alloc, TT_F26Dot6 width, TT_F26Dot6 height, int32_t exact,
                                   TT_Instance instance);
TT_Error TT_Instance_From_Matrix(TT_Face face, int32_t xdpi, int32_t ydpi, const TT_Matrix* matrix,
                                 const Alloc_t* alloc, int32_t owner, int32_t exact, TT_Matrix* rest,
                                 TT_Instance* instance);

TT_Error TT_Glyph_Init(const Alloc_t* alloc, TT_Face face, int32_t owner, TT_Glyph* glyph);
TT_Error TT_Glyph_Done(const Alloc_t* alloc, TT_Glyph glyph);
TT_Error TT_Glyph_Load(const Alloc_t* alloc, TT_Instance instance, uint32_t index, int32_t flags, TT_Glyph glyph);
TT_Error TT_Glyph_Get_Metrics(TT_Glyph glyph, TT_GlyphMetrics* metrics);
int32_t TT_Glyph_IsSpace(TT_Glyph glyph);
void TT_Glyph_Transform(const TT_Matrix* matrix, TT_Glyph glyph);
void TT_Transform_Vector(const TT_Matrix* matrix, TT_F26Dot6* x, TT_F26Dot6* y);
TT_Error TT_Glyph_Get_Outline(const Alloc_t* alloc, TT_Glyph glyph, TT_Outline* outline);

TT_Error TT_Outline_Init(const Alloc_t* alloc, int32_t points, int32_t contours, TT_Outline* outline);
TT_Error TT_Outline_Done(const Alloc_t* alloc, TT_Outline* outline);
TT_Error TT_Outline_Copy(const TT_Outline* from, TT_Outline* to);

TT_Error TT_RasterMap_Init(const Alloc_t* alloc, TT_Glyph glyph, TT_RasterMap* map);
// The bytes a raster map of a glyph with these metrics needs (kind as in TT_RasterMap), and
// whether TT_RasterMap_Init refuses it as too large (out of memory) for that reason.
int64_t TT_RasterMap_Bytes(const TT_GlyphMetrics& metrics, int32_t kind);
bool TT_RasterMap_TooLarge(const TT_GlyphMetrics& metrics, int32_t kind);
TT_Error TT_RasterMap_Done(const Alloc_t* alloc, TT_RasterMap* map);
TT_Error TT_Glyph_Get_Pixmap(const Alloc_t* alloc, TT_Glyph glyph, TT_RasterMap* map);
TT_Error TT_Glyph_Get_Bitmap(const Alloc_t* alloc, TT_Glyph glyph, TT_RasterMap* map);

TT_Error TT_KernDirGet(const Alloc_t* alloc, TT_Face face, TT_KernDir* dir);
TT_Error TT_KernTableGet(const Alloc_t* alloc, TT_Face face, TT_KernDir* dir, uint16_t index);
TT_Error TT_KernTableDone(const Alloc_t* alloc, TT_KernDir* dir, uint16_t index);
TT_Error TT_KernDirDone(const Alloc_t* alloc, TT_KernDir* dir);
