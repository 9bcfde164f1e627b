// The 'kern' table of the font layer: the subtable directory and format-0 pair lists. Every
// multi-byte field is big-endian; every read is bounded by the table's length, and a subtable
// whose header, length or pairs run past the end of the table is left out.
#include <cstring>

#include "ttlayer.h"

namespace {

uint16_t be16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }

void release(const Alloc_t* a, void* p)
{
    if (p) a->free(a->user, p);
}

// The whole 'kern' table in scratch memory; null with the error set when it cannot be read.
uint8_t* readTable(const Alloc_t* alloc, TT_Face face, uint32_t length, TT_Error* error)
{
    auto* data = static_cast<uint8_t*>(alloc->tmp_alloc(alloc->user, length));
    if (!data) {
        *error = TT_Err_Out_Of_Memory;
        return nullptr;
    }
    *error = TT_Face_Get_Table_Data(alloc, face, TT_TagKern, 0, data);
    if (*error) {
        alloc->tmp_free(alloc->user, data);
        return nullptr;
    }
    return data;
}

} // namespace

TT_Error TT_KernDirGet(const Alloc_t* alloc, TT_Face face, TT_KernDir* dir)
{
    if (!face) return TT_Err_Invalid_Face_Handle;
    if (!dir || !alloc) return TT_Err_Singular;
    uint32_t length = 0;
    TT_Error e = TT_Face_Get_Table_Length(face, TT_TagKern, &length);
    if (e) return e;
    if (length == 0) return 0;
    uint8_t* data = readTable(alloc, face, length, &e);
    if (!data) return e;
    if (length < 4) {
        alloc->tmp_free(alloc->user, data);
        return TT_Err_Kern_Truncated;
    }
    const uint16_t version = be16(data);
    const uint16_t count = be16(data + 2);
    if (count == 0) {
        alloc->tmp_free(alloc->user, data);
        return TT_Err_Kern_No_Tables;
    }
    auto* tables = static_cast<TT_KernTable*>(alloc->alloc(alloc->user, sizeof(TT_KernTable) * count));
    if (!tables) {
        alloc->tmp_free(alloc->user, data);
        return TT_Err_Out_Of_Memory;
    }
    std::memset(tables, 0, sizeof(TT_KernTable) * count);
    uint32_t pos = 4;
    uint16_t kept = 0;
    for (uint16_t i = 0; i < count; ++i) {
        if (pos >= length) {
            // The list runs past the end of the table.
            release(alloc, tables);
            alloc->tmp_free(alloc->user, data);
            return TT_Err_Kern_Truncated;
        }
        if (length - pos < 6) break;
        TT_KernTable& t = tables[kept];
        t.version = be16(data + pos);
        t.length = be16(data + pos + 2);
        const uint16_t coverage = be16(data + pos + 4);
        t.coverage = uint8_t(coverage & 0xFF);
        t.format = uint8_t(coverage >> 8);
        t.offset = pos + 6;
        // A subtable shorter than its header, or longer than what is left, does not fit: it and
        // the rest of the list are dropped.
        if (t.length < 6 || t.length > length - pos) break;
        ++kept;
        pos += t.length;
    }
    alloc->tmp_free(alloc->user, data);
    if (kept == 0) {
        release(alloc, tables);
        return TT_Err_Kern_Truncated;
    }
    dir->version = version;
    dir->nTables = kept;
    dir->tables = tables;
    return 0;
}

TT_Error TT_KernTableGet(const Alloc_t* alloc, TT_Face face, TT_KernDir* dir, uint16_t index)
{
    if (!face) return TT_Err_Invalid_Face_Handle;
    if (!dir || !alloc) return TT_Err_Singular;
    if (index >= dir->nTables) return TT_Err_Bad_Argument;
    TT_KernTable& t = dir->tables[index];
    if (t.format != 0) return TT_Err_Kern_Format;
    if (t.loaded) return 0;
    uint32_t length = 0;
    TT_Error e = TT_Face_Get_Table_Length(face, TT_TagKern, &length);
    if (e) return e;
    if (length == 0) return TT_Err_Singular;
    uint8_t* data = readTable(alloc, face, length, &e);
    if (!data) return e;
    // The pair count decides the subtable's extent (the 16-bit length overflows in large
    // subtables); the pairs must lie inside the table.
    if (t.offset > length || length - t.offset < 8) {
        alloc->tmp_free(alloc->user, data);
        return TT_Err_Kern_Truncated;
    }
    const uint8_t* p = data + t.offset;
    const uint16_t nPairs = be16(p);
    if (uint64_t(nPairs) * 6 > length - t.offset - 8) {
        alloc->tmp_free(alloc->user, data);
        return TT_Err_Kern_Truncated;
    }
    auto* k = static_cast<TT_Kern0*>(alloc->alloc(alloc->user, sizeof(TT_Kern0)));
    if (!k) {
        alloc->tmp_free(alloc->user, data);
        return TT_Err_Out_Of_Memory;
    }
    std::memset(k, 0, sizeof *k);
    k->nPairs = nPairs;
    k->searchRange = be16(p + 2);
    k->entrySelector = be16(p + 4);
    k->rangeShift = be16(p + 6);
    k->pairs = static_cast<TT_KernItem0*>(alloc->alloc(alloc->user, sizeof(TT_KernItem0) * (nPairs ? nPairs : 1)));
    if (!k->pairs) {
        release(alloc, k);
        alloc->tmp_free(alloc->user, data);
        return TT_Err_Out_Of_Memory;
    }
    for (uint16_t i = 0; i < nPairs; ++i) {
        const uint8_t* q = p + 8 + 6 * size_t(i);
        k->pairs[i].key = (uint32_t(be16(q)) << 16) | be16(q + 2);
        k->pairs[i].value = int16_t(be16(q + 4));
    }
    alloc->tmp_free(alloc->user, data);
    t.loaded = k;
    return 0;
}

TT_Error TT_KernTableDone(const Alloc_t* alloc, TT_KernDir* dir, uint16_t index)
{
    if (!dir || !alloc) return TT_Err_Singular;
    if (index >= dir->nTables) return TT_Err_Bad_Argument;
    TT_KernTable& t = dir->tables[index];
    if (t.format != 0) return TT_Err_Kern_Format;
    if (t.loaded) {
        release(alloc, t.loaded->pairs);
        release(alloc, t.loaded);
        t.loaded = nullptr;
    }
    return 0;
}

TT_Error TT_KernDirDone(const Alloc_t* alloc, TT_KernDir* dir)
{
    if (!dir || !alloc) return TT_Err_Singular;
    // Subtables of other formats are never loaded and hold nothing to free; stopping at them
    // would leave the directory's array behind.
    for (uint16_t i = 0; i < dir->nTables; ++i) {
        if (dir->tables[i].format != 0) continue;
        if (const TT_Error e = TT_KernTableDone(alloc, dir, i)) return e;
    }
    release(alloc, dir->tables);
    *dir = {};
    return 0;
}
