// Walks arbitrary bytes as a record file: containers nest, strings are read by every reader.
#include "xorecord.h"
#include "xostring.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void walk(FILE* f, int depth)
{
    XoRecordIn r(f);
    if (!r.ok()) return;
    XoRecordHeader h;
    while (r.nextSub(&h)) {
        const long at = ftell(f);
        // Containers, 0xBF00 to 0xBFFF, recurse up to depth 16, so nested headers in the input
        // cannot exhaust the stack. One at the limit falls through to the field reads below.
        if ((h.type & 0xFF00) == 0xBF00 && depth < 16) {
            walk(f, depth + 1);
        } else if (h.type == XO_REC_STRING8) {
            free(XoLoadString(f, 1 << 20));
        } else if (h.type == XO_REC_STRING16) {
            free(XoLoadWString(f));
        } else if (h.type == 0xCF1A) {
            XoString s;
            s.load(f);
        } else if (h.type == 0xCF04) {
            char buf[16];
            XoLoadStringInBuffer(f, buf, sizeof buf);
        } else if (h.type == 0xCF05) {
            unsigned short buf[8];
            XoLoadWStringInBuffer(f, buf, 8);
        } else {
            // Reads 4 and 8 bytes in turn until one fails: a 24-byte body gives two full rounds.
            XoRecordIn field(f);
            uint32_t u;
            double d;
            while (field.ok() && field.readU32(&u) && field.readDouble(&d)) {
            }
        }
        // Goes back to the sub-record's header, whatever the branch above consumed.
        fseek(f, at, SEEK_SET);
        if (!r.skipSub()) break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    FILE* f = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (!f) return 0;
    // One top-level record per pass; the seek back lets the step forward come from the header's
    // size and not from where walk stopped.
    while (XoRecordType(f) >= 0) {
        const long at = ftell(f);
        walk(f, 0);
        fseek(f, at, SEEK_SET);
        if (!XoRecordIgnore(f)) break;
    }
    free(XoFileGetUndoName(f));
    fclose(f);
    return 0;
}
