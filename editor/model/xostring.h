// 16-bit text XoString and helpers on zero-terminated 8- and 16-bit strings.
#pragma once

#include <QString>
#include <cstdio>

class XoString : public QString {
public:
    XoString() = default;
    XoString(const char* s); // as QString converts a C string
    XoString(const QString& s);
    XoString(const unsigned short* units, int n);

    // Copies the code units and a zero unit into dst (length + 1 units).
    void copyToUint16(unsigned short* dst) const;
    // Always 0 (not equal); callers use it only to skip work.
    int equalTo(const XoString& other) const;

    // Writes a 16-bit string record of the given type. Null stream: returns 2 * length + 8.
    // Otherwise 1, or 0 when a write fails.
    int save(FILE* f, int type) const;
    // Reads a 16-bit string record of any type. Returns the body bytes taken (2 * units),
    // 0 on failure (text unchanged when the header cannot be read, empty for a short body).
    int load(FILE* f);

    // Keyword lists: words separated by blanks.
    void addKeywords(const XoString& words);
    int hasKeywords(const XoString& query) const;
};

int Xowcslen(const unsigned short* s);
unsigned short* Xowcscpy(unsigned short* dst, const unsigned short* src);
// Copies at most n units, stopping at the zero; writes a zero only when fewer than n were copied.
unsigned short* Xowcsncpy(unsigned short* dst, const unsigned short* src, int n);

// 0 when equal without regard to ASCII case.
int XoStricmp(const char* a, const char* b);
// New copy (free with free()) with line feed, carriage return, tab and backslash escaped as in C.
char* ConvertStringToC(const char* s);
