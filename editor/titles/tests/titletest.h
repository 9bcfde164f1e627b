// Shared set-up of the title tests: the font files of the DejaVu core package, byte access to
// their tables for patched copies, and a title font list built from copies in a temporary
// folder.
#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "xotfont.h"

namespace vmtitle {

inline const std::string kFontDir = "/usr/share/fonts/truetype/dejavu/";
inline const std::string kSans = kFontDir + "DejaVuSans.ttf";
inline const std::string kSansBold = kFontDir + "DejaVuSans-Bold.ttf";
inline const std::string kMono = kFontDir + "DejaVuSansMono.ttf"; // has no 'kern' table
inline const std::string kSerif = kFontDir + "DejaVuSerif.ttf";

inline std::vector<uint8_t> readAll(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

inline bool writeAll(const QString& path, const std::vector<uint8_t>& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) &&
           f.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size())) == qint64(bytes.size());
}

inline uint32_t be32(const std::vector<uint8_t>& b, size_t at)
{
    return (uint32_t(b[at]) << 24) | (uint32_t(b[at + 1]) << 16) | (uint32_t(b[at + 2]) << 8) | b[at + 3];
}
inline uint16_t be16(const std::vector<uint8_t>& b, size_t at) { return uint16_t((b[at] << 8) | b[at + 1]); }
inline void put16(std::vector<uint8_t>& b, size_t at, uint16_t v)
{
    b[at] = uint8_t(v >> 8);
    b[at + 1] = uint8_t(v);
}

struct TableRef {
    uint32_t offset = 0, length = 0;
};

// Where a table lies in a plain font file.
inline std::optional<TableRef> findTable(const std::vector<uint8_t>& b, const char* tag)
{
    const uint32_t want = (uint32_t(uint8_t(tag[0])) << 24) | (uint32_t(uint8_t(tag[1])) << 16) |
                          (uint32_t(uint8_t(tag[2])) << 8) | uint8_t(tag[3]);
    const uint16_t n = be16(b, 4);
    for (uint16_t i = 0; i < n; ++i) {
        const size_t e = 12 + 16 * size_t(i);
        if (be32(b, e) == want) return TableRef{be32(b, e + 8), be32(b, e + 12)};
    }
    return std::nullopt;
}

// A title font list of copies of the given files (copied under the given names, or their own)
// in a temporary folder; the list is freed again at the end.
struct FontList {
    QTemporaryDir dir;
    int count = 0;
    explicit FontList(const std::vector<std::string>& files = {kSans})
    {
        XoTFont::clearFontList();
        for (const std::string& f : files)
            QFile::copy(QString::fromStdString(f), dir.filePath(QFileInfo(QString::fromStdString(f)).fileName()));
        count = XoTFont::addFontsFrom(QDir(dir.path()));
    }
    ~FontList() { XoTFont::clearFontList(); }
    FontList(const FontList&) = delete;
    FontList& operator=(const FontList&) = delete;
};

} // namespace vmtitle
