/*
 * Implements a 16-bit string that stores itself as a length-prefixed record, plus keyword lists
 * and small helpers for zero-terminated strings. save and load mirror each other: the record body
 * is the code units followed by one zero unit, and load drops that last unit again. addKeywords
 * builds the blank-separated list that hasKeywords searches. The free functions hold no state, and
 * ConvertStringToC hands its caller a malloc block.
 */
#include "xostring.h"

#include "asciicase.h"
#include "xorecord.h"

#include <QRegularExpression>
#include <QStringList>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <vector>

// 8-bit texts of this editor are Latin-1, byte for byte.
XoString::XoString(const char* s) : QString(QString::fromLatin1(s ? s : "")) {}

XoString::XoString(const QString& s) : QString(s) {}

XoString::XoString(const unsigned short* units, int n)
    : QString(units && n > 0 ? QString::fromUtf16(reinterpret_cast<const char16_t*>(units), n) : QString())
{
}

void XoString::copyToUint16(unsigned short* dst) const
{
    if (!dst) return;
    const int n = int(length());
    if (n) memcpy(dst, utf16(), size_t(n) * 2);
    dst[n] = 0;
}

int XoString::equalTo(const XoString&) const { return 0; }

int XoString::save(FILE* f, int type) const
{
    const size_t n = size_t(length());
    // The 8 covers the record header and the closing zero unit, so "abc" gives 2 * 3 + 8 = 14.
    const uint32_t size = uint32_t(2 * n + 8);
    if (!f) return int(size);
    if (!XoWriteRecordHeader(f, uint16_t(type), size)) return 0;
    if (n && !XoWriteBytes(f, utf16(), 2 * n)) return 0;
    return XoWriteU16(f, 0);
}

int XoString::load(FILE* f)
{
    XoRecordHeader h;
    // Taken before the header is read, so it still counts the header; the check below adds the
    // header size for that reason.
    long long avail = XoRecordBytesLeft(f);
    if (!XoReadRecordHeader(f, &h)) return 0;
    if (h.size < uint32_t(XO_RECORD_HEADER_SIZE) + 2) {
        clear();
        return 0;
    }
    const uint32_t n = h.size - XO_RECORD_HEADER_SIZE;
    if (avail < 0 || uint64_t(n) + XO_RECORD_HEADER_SIZE > uint64_t(avail))
        return 0; // the body would run past its enclosing record
    const uint32_t count = n / 2;
    // Bodies of up to 1024 units, the closing zero included, need no heap allocation.
    char16_t fixed[1024];
    std::vector<char16_t> heap;
    char16_t* units = fixed;
    if (count > 1024) {
        heap.resize(count);
        units = heap.data();
    }
    if (XoStreamRead(f, units, size_t(count) * 2) != size_t(count) * 2) return 0;
    // An odd body size leaves one byte over, which is consumed so that the stream stands at the
    // end of the record.
    if (n & 1) {
        unsigned char odd;
        if (XoStreamRead(f, &odd, 1) != 1) return 0;
    }
    if (count == 1)
        clear();
    else
        QString::operator=(QString::fromUtf16(units, qsizetype(count) - 1));
    return int(2 * count);
}

void XoString::addKeywords(const XoString& words)
{
    const QStringList parts = words.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString& w : parts) {
        // The word is looked for anywhere in the text, so "sun" counts as present in "sunset".
        // Each added word brings its own trailing blank, which the next append relies on as the
        // separator.
        if (!contains(w, Qt::CaseInsensitive)) {
            append(w);
            append(QLatin1Char(' '));
        }
    }
}

int XoString::hasKeywords(const XoString& query) const
{
    if (QString::fromLocal8Bit(query.toLocal8Bit()).isEmpty()) return 1;
    const QStringList parts = query.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString& w : parts) {
        // Each word is a regular expression that must match somewhere: "s.n" finds "sunset", while
        // a malformed one such as "(" makes the whole query fail.
        QRegularExpression re(w, QRegularExpression::CaseInsensitiveOption);
        if (!re.isValid() || !re.match(*this).hasMatch()) return 0;
    }
    return 1;
}

int Xowcslen(const unsigned short* s)
{
    if (!s) return 0;
    int n = 0;
    while (s[n]) ++n;
    return n;
}

unsigned short* Xowcscpy(unsigned short* dst, const unsigned short* src)
{
    int i = 0;
    do {
        dst[i] = src[i];
    } while (src[i++]);
    return dst;
}

unsigned short* Xowcsncpy(unsigned short* dst, const unsigned short* src, int n)
{
    int i = 0;
    for (; i < n && src[i]; ++i) dst[i] = src[i];
    if (i < n) dst[i] = 0;
    return dst;
}

int XoStricmp(const char* a, const char* b) { return vmAsciiCaseCompare(a, b); }

char* ConvertStringToC(const char* s)
{
    if (!s) return nullptr;
    const size_t n = strlen(s);
    // In the worst case each character needs a backslash, hence twice the length plus the zero.
    char* out = static_cast<char*>(malloc(2 * n + 1));
    if (!out) return nullptr;
    char* o = out;
    for (const char* p = s; *p; ++p) {
        switch (*p) {
            case '\n':
                *o++ = '\\';
                *o++ = 'n';
                break;
            case '\r':
                *o++ = '\\';
                *o++ = 'r';
                break;
            case '\t':
                *o++ = '\\';
                *o++ = 't';
                break;
            case '\\':
                *o++ = '\\';
                *o++ = '\\';
                break;
            default:
                *o++ = *p;
        }
    }
    *o = 0;
    return out;
}
