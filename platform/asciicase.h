// Letter case of ASCII alone. The names, keys, switches and file extensions that the program
// compares without regard to case are ASCII, while the C library's tolower and strcasecmp follow
// the locale: in Turkish 'I' is not the capital of 'i', so ".AVI" would not match ".avi".
#pragma once

inline int vmAsciiLower(int c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }
inline int vmAsciiUpper(int c) { return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c; }

// strcasecmp in ASCII: below, at or above 0 as a sorts before, with or after b.
inline int vmAsciiCaseCompare(const char* a, const char* b)
{
    for (;; ++a, ++b) {
        const int ca = vmAsciiLower(static_cast<unsigned char>(*a));
        const int cb = vmAsciiLower(static_cast<unsigned char>(*b));
        if (ca != cb || !ca) return ca - cb;
    }
}
