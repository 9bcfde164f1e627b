/*
 * Stores QString text as 16-bit records, reads it back, and finds the first undo name from a
 * stream's position on. Loading goes through XoRecordIn, which bounds the body by the enclosing
 * record, while the undo search walks record by record and hands a match to the loader for its
 * width.
 */
#include "xoqstringrecord.h"

#include "xorecord.h"

#include <climits>
#include <cstdlib>
#include <vector>

namespace {
constexpr uint32_t kMaxBody = 64 * 1024;
}

int XoFileQStringSave(FILE* file, unsigned int type, const QString& text)
{
    const qsizetype len = text.size();
    if (len > (qsizetype(UINT32_MAX) - 8) / 2) return 0;
    const uint32_t size = uint32_t(8 + 2 * len);
    if (!file) return int(size);
    if (!XoWriteRecordHeader(file, uint16_t(type), size)) return 0;
    // The two extra bytes stay zero and become the terminator, so an empty text still has a
    // two-byte body.
    std::vector<uint8_t> body(size_t(2 * len + 2), 0);
    for (qsizetype i = 0; i < len; ++i) {
        const uint16_t u = text.at(i).unicode();
        body[size_t(2 * i)] = uint8_t(u & 0xFF);
        body[size_t(2 * i + 1)] = uint8_t(u >> 8);
    }
    return XoWriteBytes(file, body.data(), body.size()) ? 1 : 0;
}

QString XoFileQStringLoad(FILE* file)
{
    if (!file) return QString();
    XoRecordIn rec(file);
    if (!rec.ok()) return QString();
    const long long body = rec.left();
    if (body < 2 || body > kMaxBody) return QString();
    std::vector<uint8_t> bytes(static_cast<size_t>(body));
    if (!rec.read(bytes.data(), bytes.size())) return QString();
    // The last whole unit is taken as the terminator: a body of 8 bytes gives 3 units.
    const qsizetype units = qsizetype(body / 2) - 1;
    QString out(units, Qt::Uninitialized);
    for (qsizetype i = 0; i < units; ++i)
        out[i] = QChar(char16_t(bytes[size_t(2 * i)] | (bytes[size_t(2 * i + 1)] << 8)));
    return out;
}

QString XoFileGetUndoNameW(FILE* file)
{
    if (!file) return QString();
    QString name;
    for (;;) {
        const off_t pos = ftello(file);
        XoRecordHeader h;
        // A size of 0 would seek back to pos and loop forever.
        if (pos < 0 || !XoReadRecordHeader(file, &h) || h.size < uint32_t(XO_RECORD_HEADER_SIZE)) break;
        // Both loaders read the header themselves, so step back to it.
        if (fseeko(file, pos, SEEK_SET) != 0) break;
        if (h.type == 0xCF4A) {
            name = XoFileQStringLoad(file);
            break;
        }
        if (h.type == 0xCF31) {
            char* s = XoLoadString(file, INT_MAX);
            if (s) name = QString::fromLatin1(s);
            free(s);
            break;
        }
        if (fseeko(file, pos + off_t(h.size), SEEK_SET) != 0) break;
    }
    rewind(file);
    return name;
}
