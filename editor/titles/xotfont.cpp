#include "xotfont.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "velmira/xorecords.h"
#include "xoconfig.h"
#include "xopaths.h"

XoTFont* XoTFont::root = nullptr;
std::atomic<int> XoTFont::parkedFonts{0};

namespace {

void* myalloc(void*, size_t size) { return size > 0 ? std::malloc(size) : nullptr; }
void myfree(void*, void* block) { std::free(block); }

bool asciiCaseEqual(const QString& a, const QString& b)
{
    if (a.size() != b.size()) return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        char16_t x = a[i].unicode(), y = b[i].unicode();
        if (x >= 'A' && x <= 'Z') x = char16_t(x + 32);
        if (y >= 'A' && y <= 'Z') y = char16_t(y + 32);
        if (x != y) return false;
    }
    return true;
}

// 16.16 from a float, saturated (steep slants and sizes come from outside).
TT_Fixed toFixed(float v)
{
    const float f = v * 65536.0f;
    if (!(f == f)) return 0;
    if (f >= 2147483520.0f) return INT32_MAX;
    if (f <= -2147483520.0f) return INT32_MIN;
    return TT_Fixed(f);
}

// The configured font folders; /usr/share/fonts when none are configured.
QStringList configuredFolders()
{
    QString text;
    if (MAINcfg) {
        int type = 0;
        const int size = InifSize(MAINcfg, "Titles", "FontFolders", &type);
        if (size > 0 && type == INIF_TEXT) {
            QByteArray buf(size + 1, '\0');
            if (InifGet(MAINcfg, "Titles", "FontFolders", INIF_TEXT, buf.data(), size + 1) > 0)
                text = QString::fromLocal8Bit(buf.constData());
        }
    }
    if (text.trimmed().isEmpty()) return {QStringLiteral("/usr/share/fonts")};
    QStringList out;
    for (const QString& f : text.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        if (!f.trimmed().isEmpty()) out << f.trimmed();
    return out;
}

bool isListed(const QString& name)
{
    for (XoTFont* f = XoTFont::root; f; f = f->next)
        if (asciiCaseEqual(f->name, name)) return true;
    return false;
}

// One real folder is scanned once, however many links lead to it; the current folder of the
// process is never changed.
int addFontsTree(const QString& folder, QSet<QString>& visited)
{
    const QFileInfo info(folder);
    if (!info.isDir()) return 0;
    const QString canonical = info.canonicalFilePath();
    if (canonical.isEmpty() || visited.contains(canonical)) return 0;
    visited.insert(canonical);
    const QDir dir(info.absoluteFilePath());
    const QFileInfoList entries = dir.entryInfoList(QStringList{QStringLiteral("*")},
                                                    QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    int count = 0;
    for (const QFileInfo& e : entries) {
        if (e.isDir()) {
            count += addFontsTree(e.absoluteFilePath(), visited);
            continue;
        }
        if (e.suffix().toLower() != QLatin1String("ttf")) continue;
        auto* font = new XoTFont;
        font->path = e.absoluteFilePath();
        if (!font->open()) {
            delete font;
            continue;
        }
        if (isListed(font->name)) {
            font->close();
            delete font;
            continue;
        }
        font->next = XoTFont::root;
        if (XoTFont::root) XoTFont::root->prev = font;
        XoTFont::root = font;
        font->close();
        ++count;
    }
    return count;
}

} // namespace

int XoTFont::buildFontList()
{
    if (root) return -1;
    QSet<QString> visited;
    int count = 0;
    char dir[XO_PATH_SIZE] = {};
    pathHostPath(dir);
    if (dir[0]) {
        pathAddSlash(dir);
        count += addFontsTree(QString::fromLocal8Bit(dir) + QStringLiteral("fonts"), visited);
    }
    for (const QString& f : configuredFolders()) count += addFontsTree(f, visited);
    return count;
}

int XoTFont::addFontsFrom(const QDir& folder)
{
    QSet<QString> visited;
    return addFontsTree(folder.absolutePath(), visited);
}

void XoTFont::clearFontList()
{
    while (root) {
        XoTFont* f = root;
        root = f->next;
        {
            std::lock_guard<std::mutex> g(f->lock);
            f->closeLocked();
            f->releaseLocked();
        }
        delete f;
    }
}

XoTFont* XoTFont::find(const QString& name)
{
    for (XoTFont* f = root; f; f = f->next)
        if (asciiCaseEqual(f->name, name)) return f;
    return nullptr;
}

int XoTFont::open()
{
    if (opened.load(std::memory_order_acquire)) return 1;
    std::lock_guard<std::mutex> g(lock);
    if (opened.load(std::memory_order_relaxed)) return 1;
    return openLocked();
}

void XoTFont::close()
{
    std::lock_guard<std::mutex> g(lock);
    closeLocked();
}

void XoTFont::takeRef()
{
    std::lock_guard<std::mutex> g(lock);
    if (!opened.load(std::memory_order_relaxed)) openLocked();
    ++refs;
}

void XoTFont::giveRef()
{
    std::lock_guard<std::mutex> g(lock);
    if (refs > 0 && --refs == 0) closeLocked();
}

void XoTFont::closeIfUnused()
{
    std::lock_guard<std::mutex> g(lock);
    if (refs == 0) closeLocked();
}

bool XoTFont::isSansSerif()
{
    open();
    closeIfUnused();
    if (serifStyle) return serifStyle >= 11 && serifStyle <= 13;
    return name.contains(QLatin1String("sans"), Qt::CaseInsensitive);
}

int XoTFont::openLocked()
{
    alloc = {nullptr, &myalloc, &myfree, &myalloc, &myfree};
    static const TT_Error initialised = TT_Init(0x2000100); // once per process
    if (initialised) return 0;
    const QByteArray file = QFile::encodeName(path);
    if (parked) {
        // The kept face serves again while its file is the same; else it goes.
        parked = false;
        parkedFonts.fetch_sub(1);
        if (cache.check(file.constData(), info.numGlyphs)) {
            MyMakeMtx(80, -80, 0, 0, matrix);
            kernPairs = cache.kerning().empty() ? nullptr : const_cast<TT_KernItem0*>(cache.kerning().data());
            kernCount = int32_t(cache.kerning().size());
            opened.store(true, std::memory_order_release);
            return 1;
        }
        releaseLocked();
    }
    auto fail = [this]() {
        if (glyph) TT_Glyph_Done(&alloc, glyph);
        if (instance) TT_Instance_Done(&alloc, instance);
        if (face) TT_Face_Close(&alloc, &face);
        glyph = nullptr;
        instance = nullptr;
        charmap = nullptr;
        face = nullptr;
        return 0;
    };
    ++xoTFontWork().opens;
    if (TT_Face_Open(&TT_FileMMap, &alloc, file.constData(), &face)) return fail();
    sizeX = sizeY = -1;
    if (TT_Instance_Init(&alloc, face, 0, &instance) || TT_Instance_Set_Resolutions(120, 120, instance) ||
        TT_Instance_Set_CharSizes(&alloc, 5120, 5120, 0, instance))
        return fail();
    sizeX = sizeY = 5120;
    MyMakeMtx(80, -80, 0, 0, matrix);
    if (TT_Face_Get_Properties(face, &info) || !info.header || info.header->unitsPerEm == 0) return fail();
    cache.check(file.constData(), info.numGlyphs);

    // The name and the classification are read once, while the list is built; later openings
    // find the same and leave them, so other threads read them without the lock.
    if (!described) {
        described = true;
        QByteArray bytes;
        const char* s = nullptr;
        int32_t length = 0;
        if (!TT_Name_Get_String(face, 4, &s, &length) && s && length >= 1 && length <= 127) {
            bytes = QByteArray(s, length);
            if (bytes.size() >= 3 && bytes[0] == 0 && bytes[2] == 0) {
                QByteArray half;
                for (qsizetype i = 1; i < bytes.size(); i += 2) half += bytes[i];
                bytes = half;
            }
            const qsizetype end = bytes.indexOf('\0');
            if (end >= 0) bytes.truncate(end);
        }
        QString n = QString::fromLatin1(bytes);
        if (n.isEmpty()) n = QFileInfo(path).completeBaseName();
        name = n;
        uint32_t length2 = 0;
        const uint32_t os2 = TT_MakeTag('O', 'S', '/', '2');
        if (!TT_Face_Get_Table_Length(face, os2, &length2) && length2 >= 42) {
            std::vector<uint8_t> data(length2);
            if (!TT_Face_Get_Table_Data(&alloc, face, os2, 0, data.data()) && data[32] == 2) serifStyle = data[33];
        }
    }

    if (info.numCharMaps <= 0) return fail();
    if (FindCharMap(&alloc, face, 3, 1, false, &charmap) && FindCharMap(&alloc, face, 1, 0, false, &charmap)) {
        TT_Error e = TT_CharMap_Get(face, 0, &charmap);
        if (e == TT_Err_CharMap_Not_Loaded) e = TT_CharMap_Load(&alloc, face, 0, &charmap);
        if (e || !charmap) return fail();
    }

    // The pairs of the first kerning subtable, sorted by key so that lookups search by halves
    // (equal keys keep the file's order); read at the first opening and kept in the cache.
    if (!cache.kerningRead()) {
        std::vector<TT_KernItem0> pairs;
        kernDir = {};
        if (!TT_KernDirGet(&alloc, face, &kernDir) && kernDir.nTables > 0) {
            const bool got = !TT_KernTableGet(&alloc, face, &kernDir, 0);
            if (got && kernDir.tables[0].version == 0 && kernDir.tables[0].loaded) {
                const TT_Kern0* k = kernDir.tables[0].loaded;
                pairs.assign(k->pairs, k->pairs + k->nPairs);
                std::stable_sort(pairs.begin(), pairs.end(),
                                 [](const TT_KernItem0& a, const TT_KernItem0& b) { return a.key < b.key; });
            }
            if (got) TT_KernTableDone(&alloc, &kernDir, 0);
            TT_KernDirDone(&alloc, &kernDir);
        }
        kernDir = {};
        cache.keepKerning(std::move(pairs));
    }
    kernPairs = cache.kerning().empty() ? nullptr : const_cast<TT_KernItem0*>(cache.kerning().data());
    kernCount = int32_t(cache.kerning().size());

    if (TT_Glyph_Init(&alloc, face, 0, &glyph)) {
        kernPairs = nullptr;
        kernCount = 0;
        return fail();
    }
    opened.store(true, std::memory_order_release);
    return 1;
}

void XoTFont::closeLocked()
{
    if (!opened.load(std::memory_order_relaxed)) return;
    opened.store(false, std::memory_order_release);
    // A font that titles measured or drew keeps its face for the next opening (a title opens and
    // closes its fonts for every frame), as long as few fonts do so.
    if (cache.used()) {
        if (parkedFonts.fetch_add(1) < kParkedFonts) {
            parked = true;
            return;
        }
        parkedFonts.fetch_sub(1);
    }
    releaseLocked();
}

void XoTFont::releaseLocked()
{
    if (parked) {
        parked = false;
        parkedFonts.fetch_sub(1);
    }
    kernPairs = nullptr;
    kernCount = 0;
    if (glyph) TT_Glyph_Done(&alloc, glyph);
    if (instance) TT_Instance_Done(&alloc, instance);
    if (face) TT_Face_Close(&alloc, &face);
    glyph = nullptr;
    instance = nullptr;
    charmap = nullptr;
    face = nullptr;
    sizeX = sizeY = -1;
}

XoTGlyphCache::Page* XoTFont::prepareLocked(double size, double shear, double rotation, double aspect)
{
    const float fs = float(size), fa = float(aspect);
    const float x = std::fabs(fs / fa) * 64.0f + 0.5f;
    const float y = std::fabs(fs) * 64.0f + 0.5f;
    // Sizes that are not numbers or do not fit 26.6 cannot be set.
    if (!std::isfinite(x) || !std::isfinite(y) || x >= 2147483520.0f || y >= 2147483520.0f) return nullptr;
    const TT_F26Dot6 sx = TT_F26Dot6(x), sy = TT_F26Dot6(y);
    TT_Matrix m;
    MyMakeMtx(float(size / aspect), float(-size), float(shear), float(rotation), m);
    XoTGlyphCache::Page& page = cache.page(sx, sy, m);
    // A size the instance took once it takes again; it is set when a glyph must be loaded.
    if (!page.sizeTaken) {
        if (!sizeLocked(sx, sy)) return nullptr;
        page.sizeTaken = true;
    }
    matrix = m;
    return &page;
}

bool XoTFont::sizeLocked(int32_t x, int32_t y)
{
    if (x == sizeX && y == sizeY) return true;
    sizeX = sizeY = -1;
    if (TT_Instance_Set_CharSizes(&alloc, x, y, 0, instance)) return false;
    sizeX = x;
    sizeY = y;
    return true;
}

bool XoTFont::loadLocked(XoTGlyphCache::Page& page, uint32_t index, TT_GlyphMetrics* metrics)
{
    if (!sizeLocked(page.sizeX(), page.sizeY())) return false;
    ++xoTFontWork().loads;
    if (TT_Glyph_Load(&alloc, instance, index, TTLOAD_DEFAULT, glyph)) return false;
    TT_Glyph_Transform(&matrix, glyph);
    if (TT_Glyph_Get_Metrics(glyph, metrics)) return false;
    page.add(index, *metrics);
    return true;
}

double XoTFont::advanceOf(const TT_GlyphMetrics& m, int index, int prevIndex, double size, double aspect,
                          double spacing, bool kerning) const
{
    double advance = m.advance / 64.0;
    if (kerning && prevIndex > 0 && kernPairs) {
        const int k = get_kerning(kernPairs, kernCount, uint16_t(prevIndex), uint16_t(index));
        if (k) advance += k * std::fabs(size / aspect) * 1.6666666666666667 / info.header->unitsPerEm;
    }
    if (spacing < 1.0)
        advance = spacing * advance;
    else
        advance = advance + (spacing - 1.0) * size;
    return advance;
}

void XoTFont::sizeOfChars(double size, double shear, double rotation, double aspect, double spacing, double* width,
                          double* ascent, double* descent, bool kerning, const uint16_t* chars, float* positions,
                          int count)
{
    std::lock_guard<std::mutex> g(lock);
    if (!opened.load(std::memory_order_relaxed) && !openLocked()) return;
    XoTGlyphCache::Page* page = prepareLocked(size, shear, rotation, aspect);
    if (!page) return;
    const double scale = size * 1.6666666666666667 / info.header->unitsPerEm;
    if (ascent) *ascent = info.header->yMax * scale;
    if (descent) *descent = info.header->yMin * scale;
    double pen = 0.0;
    int prevIndex = 0;
    for (int i = 0; i < count; ++i) {
        const int32_t index = cache.charIndex(charmap, chars[i]);
        // A character the map cannot translate is skipped without moving the pen, as drawing does.
        if (index >= 0) {
            TT_GlyphMetrics m;
            if (const XoTGlyphCache::Glyph* known = page->find(uint32_t(index)))
                m = known->metrics;
            else if (!loadLocked(*page, uint32_t(index), &m))
                return;
            pen += advanceOf(m, index, i > 0 ? prevIndex : 0, size, aspect, spacing, kerning);
            prevIndex = index;
        }
        if (positions) positions[i] = float(pen);
    }
    if (width) *width = pen;
}

bool XoTFont::reachesRows(double size, double shear, double rotation, double aspect, double y, int rows) const
{
    const double reach = reachLocked(size, shear, rotation, aspect);
    return y + reach >= 0 && y - reach <= rows;
}

double XoTFont::reachLocked(double size, double shear, double rotation, double aspect) const
{
    constexpr double kInfinite = std::numeric_limits<double>::infinity();
    if (!info.header || info.header->unitsPerEm == 0) return kInfinite;
    const TT_HeadTable& h = *info.header;
    // Pixels per em as the instance takes them (120 dpi), rounded up.
    const double ppemX = std::fabs(size / aspect) * 5.0 / 3.0 + 1.0, ppemY = std::fabs(size) * 5.0 / 3.0 + 1.0;
    // Hinting moves points by about a pixel; a quarter em and four pixels more is room to spare.
    const double slack = 4.0 + 0.25 * std::max(ppemX, ppemY);
    const double maxX = std::max(std::abs(int(h.xMin)), std::abs(int(h.xMax))) * ppemX / h.unitsPerEm + slack;
    const double maxY = std::max(std::abs(int(h.yMin)), std::abs(int(h.yMax))) * ppemY / h.unitsPerEm + slack;
    TT_Matrix m;
    MyMakeMtx(float(size / aspect), float(-size), float(shear), float(rotation), m);
    const double a = std::fabs(m.xx / 65536.0) + std::fabs(m.yx / 65536.0);
    const double b = std::fabs(m.xy / 65536.0) + std::fabs(m.yy / 65536.0);
    // The drawn box has one row and one column more than the map, which is rounded out.
    const double r = a * maxX + b * maxY + 3.0;
    return std::isfinite(r) ? r : kInfinite;
}

// Where and how a drawing call writes its pixels.
struct XoTFont::Target {
    uint8_t* base;
    int width, height;
    size_t bytesPerLine;
    int bytesPerPixel;
    bool alpha;   // the pixel holds an alpha byte
    bool picture; // the picture form (its stop test uses the whole-pixel bearing)
};

namespace {

// A grey map with a border of one zero column and row on each side, so that the blend reads
// the four neighbours of a pixel without bounds tests.
void padMap(const uint8_t* map, int cols, int W, int R, std::vector<uint8_t>& out)
{
    const size_t pitch = size_t(W) + 2;
    out.assign(pitch * (size_t(R) + 2), 0);
    for (int j = 0; j < R; ++j)
        std::memcpy(&out[(size_t(j) + 1) * pitch + 1], map + size_t(j) * size_t(cols), size_t(W));
}

template <int Bpp, bool Alpha>
void blendRows(const uint8_t* padded, int W, int x0, int y0, int c0, int c1, int r0, int r1, int fx, int fy,
               const _color_t& colour, uint8_t* base, size_t bytesPerLine)
{
    const size_t pitch = size_t(W) + 2;
    const int wA = fx * fy, wB = (256 - fx) * fy, wC = fx * (256 - fy), wD = (256 - fx) * (256 - fy);
    const int ca = colour.a, cb = colour.b, cg = colour.g, cr = colour.r;
    for (int r = r0; r <= r1; ++r) {
        uint8_t* row = base + size_t(r) * bytesPerLine;
        // Map rows j - 1 and j of pixel row r (j = r - y0), from map column -1 on.
        const uint8_t* below = padded + size_t(r - y0) * pitch;
        const uint8_t* at = below + pitch;
        for (int i = c0 - x0; i <= c1 - x0; ++i) {
            // The levels are 0..4 (a map value times 64 is 0..256).
            const int coverage = (below[i] * wA + below[i + 1] * wB + at[i] * wC + at[i + 1] * wD) >> 10;
            const int a = coverage * ca / 255;
            if (a == 0) continue; // leaves the pixel as it is
            uint8_t* p = row + size_t(x0 + i) * Bpp;
            p[0] = uint8_t((p[0] * (256 - a) + cb * a) >> 8);
            p[1] = uint8_t((p[1] * (256 - a) + cg * a) >> 8);
            p[2] = uint8_t((p[2] * (256 - a) + cr * a) >> 8);
            if constexpr (Alpha) {
                // Coverage is laid over what the pixel holds, so glyph boxes that overlap keep
                // the ink drawn before them.
                const int na = a + ((p[3] * (256 - a)) >> 8);
                p[3] = uint8_t(na > 255 ? 255 : na);
            }
        }
    }
}

// Blends one padded grey map (levels 0..4, W x R inside its border) into the target with its
// lower-left pixel at (gx, gy), shifted by the fractions of a pixel with bilinear weights
// (integer arithmetic only). False when the map's box misses the target (a position that is not
// a number misses it).
bool blitMap(const uint8_t* padded, int W, int R, double gx, double gy, const _color_t& colour, uint8_t* base,
             int width, int height, size_t bytesPerLine, int bpp, bool alpha)
{
    // Far outside (or not a number): nothing to draw, and no position too large for an int.
    if (!(gx < double(width) && gx > -double(W) - 2.0 && gy < double(height) && gy > -double(R) - 2.0)) return false;
    int x0 = int(gx);
    if (gx < 0) x0 -= 1;
    int y0 = int(gy);
    if (gy < 0) y0 -= 1;
    const int fx = int((gx - x0) * 256 + 0.00001);
    const int fy = int((gy - y0) * 256 + 0.00001);
    if (x0 >= width || y0 >= height) return false;
    if (x0 + W <= 0 || y0 + R <= 0) return false;
    ++xoTFontWork().blits;
    // The box: one column and one row more than the map; clipped to the target.
    const int c0 = std::max(x0, 0), c1 = std::min(x0 + W, width - 1);
    const int r0 = std::max(y0, 0), r1 = std::min(y0 + R, height - 1);
    if (bpp == 4 && alpha)
        blendRows<4, true>(padded, W, x0, y0, c0, c1, r0, r1, fx, fy, colour, base, bytesPerLine);
    else if (bpp == 4)
        blendRows<4, false>(padded, W, x0, y0, c0, c1, r0, r1, fx, fy, colour, base, bytesPerLine);
    else
        blendRows<3, false>(padded, W, x0, y0, c0, c1, r0, r1, fx, fy, colour, base, bytesPerLine);
    return true;
}

// Width (rounded up to four, as a grey map's) and rows of the map of a glyph's box, and the
// box's left and bottom pixel.
struct MapBox {
    int left, bottom, width, rows;
};
MapBox mapBox(const TT_BBox& b)
{
    const int left = (b.xMin & ~63) >> 6;
    const int bottom = (b.yMin & ~63) >> 6;
    const int w = (((b.xMax + 63) & ~63) >> 6) - left;
    const int r = (((b.yMax + 63) & ~63) >> 6) - bottom;
    return {left, bottom, (w + 3) & ~3, r};
}

} // namespace

XoTFontWork& xoTFontWork()
{
    thread_local XoTFontWork work;
    return work;
}

void XoTFont::renderLocked(const Target& t, double size, double aspect, double spacing, double x, double y,
                           const _color_t* colour, bool kerning, const uint16_t* chars, int count,
                           XoTGlyphCache::Page& page)
{
    double pen = x;
    int prevIndex = 0;
    for (int i = 0; i < count; ++i) {
        const int32_t index = cache.charIndex(charmap, chars[i]);
        if (index < 0) continue;
        TT_GlyphMetrics m;
        XoTGlyphCache::Glyph* known = page.find(uint32_t(index));
        bool loaded = false; // the container holds this glyph
        if (known) {
            m = known->metrics;
        } else {
            if (!loadLocked(page, uint32_t(index), &m)) return;
            known = page.find(uint32_t(index));
            loaded = true;
        }
        // A map too large to make ends the run, wherever the glyph lies.
        if (TT_RasterMap_TooLarge(m, 1)) return;
        // The map's first byte is the box's lower-left pixel: the box rounded out to whole pixels.
        const MapBox box = mapBox(m.bbox);
        const double gx = box.left + pen, gy = box.bottom + y;
        const bool inside = gx < double(t.width) && gx > -double(box.width) - 2.0 && gy < double(t.height) &&
                            gy > -double(box.rows) - 2.0;
        if (inside && box.width > 0 && box.rows > 0) {
            if (known && known->mapped) {
                if (!known->map.empty())
                    blitMap(known->map.data(), known->width, known->rows, gx, gy, *colour, t.base, t.width, t.height,
                            t.bytesPerLine, t.bytesPerPixel, t.alpha);
            } else {
                if (!loaded) {
                    if (!sizeLocked(page.sizeX(), page.sizeY())) return;
                    ++xoTFontWork().loads;
                    if (TT_Glyph_Load(&alloc, instance, uint32_t(index), TTLOAD_DEFAULT, glyph)) return;
                    TT_Glyph_Transform(&matrix, glyph);
                }
                TT_RasterMap map{};
                map.kind = 1;
                if (TT_RasterMap_Init(&alloc, glyph, &map)) return;
                ++xoTFontWork().rasters;
                if (TT_Glyph_Get_Pixmap(&alloc, glyph, &map)) {
                    TT_RasterMap_Done(&alloc, &map);
                    return;
                }
                if (map.bitmap) {
                    thread_local std::vector<uint8_t> padded;
                    padMap(map.bitmap, map.cols, map.width, map.rows, padded);
                    blitMap(padded.data(), map.width, map.rows, gx, gy, *colour, t.base, t.width, t.height,
                            t.bytesPerLine, t.bytesPerPixel, t.alpha);
                    if (known) cache.keepMap(*known, padded, map.width, map.rows);
                } else if (known) {
                    cache.keepMap(*known, {}, 0, 0);
                }
                TT_RasterMap_Done(&alloc, &map);
            }
        }
        pen += advanceOf(m, index, i > 0 ? prevIndex : 0, size, aspect, spacing, kerning);
        prevIndex = index;
        const double bearing = t.picture ? double(m.bearingX / 64) : m.bearingX / 64.0;
        if (bearing + pen > t.width) break;
        // A pen that is no number any more draws nothing further.
        if (!std::isfinite(pen)) break;
    }
}

void XoTFont::renderChars(t_XoPic* pic, double size, double shear, double rotation, double aspect, double spacing,
                          double x, double y, const _color_t* colour, bool kerning, const uint16_t* chars, int count)
{
    if (!pic || !pic->pix32 || !colour || pic->width <= 0 || pic->height <= 0) return;
    std::lock_guard<std::mutex> g(lock);
    if (!opened.load(std::memory_order_relaxed) && !openLocked()) return;
    if (!reachesRows(size, shear, rotation, aspect, y, pic->height)) return;
    XoTGlyphCache::Page* page = prepareLocked(size, shear, rotation, aspect);
    if (!page) return;
    const Target t{reinterpret_cast<uint8_t*>(pic->pix32), pic->width, pic->height, size_t(pic->width) * 4, 4, true,
                   true};
    renderLocked(t, size, aspect, spacing, x, y, colour, kerning, chars, count, *page);
}

void XoTFont::renderChars(TwVideoOne* frame, double size, double shear, double rotation, double aspect,
                          double spacing, double x, double y, const _color_t* colour, bool kerning,
                          const uint16_t* chars, int count)
{
    if (!colour || colour->a == 0) return;
    if (!frame || !frame->planeBuffer || frame->width == 0 || frame->height == 0) return;
    // BGRA pixels keep an alpha byte, BGR pixels have none; other layouts are not drawn into.
    int bpp;
    if (frame->layoutId == TW_LAYOUT_BGRA)
        bpp = 4;
    else if (frame->layoutId == TW_LAYOUT_BGR)
        bpp = 3;
    else
        return;
    if (frame->bytesPerPixel && int(frame->bytesPerPixel) != bpp) return;
    if (frame->width > INT_MAX / 4 || frame->height > INT_MAX) return;
    const size_t bpl = frame->planeBytesPerLine ? frame->planeBytesPerLine : size_t(frame->width) * size_t(bpp);
    std::lock_guard<std::mutex> g(lock);
    if (!opened.load(std::memory_order_relaxed) && !openLocked()) return;
    if (!reachesRows(size, shear, rotation, aspect, y, int(frame->height))) return;
    XoTGlyphCache::Page* page = prepareLocked(size, shear, rotation, aspect);
    if (!page) return;
    const Target t{frame->planeBuffer, int(frame->width), int(frame->height), bpl, bpp, bpp == 4, false};
    renderLocked(t, size, aspect, spacing, x, y, colour, kerning, chars, count, *page);
}

void MyMakeMtx(float sx, float sy, float shear, float rotation, TT_Matrix& out)
{
    constexpr float eps = 1e-6f;
    constexpr float pi = 3.14159265358979323846f;
    float c, s;
    if (std::fabs(rotation) <= eps) {
        c = 1;
        s = 0;
    } else if (std::fabs(rotation - 90) <= eps) {
        c = 0;
        s = 1;
    } else if (std::fabs(rotation - 180) <= eps) {
        c = -1;
        s = 0;
    } else if (std::fabs(rotation - 270) <= eps) {
        c = 0;
        s = -1;
    } else {
        c = cosf(rotation * pi / 180);
        s = sinf(rotation * pi / 180);
    }
    const float t = std::fabs(shear) > eps ? float(std::tan(double(shear) * 3.14159265358979323846 / 180)) : 0.0f;
    out.xx = toFixed(c);
    out.yx = toFixed(s);
    out.xy = toFixed(c * t - s);
    out.yy = toFixed(s * t + c);
    if (sy > 0) {
        out.xy = -out.xy;
        out.yy = -out.yy;
    }
    if (sx < 0) {
        out.xx = -out.xx;
        out.yx = -out.yx;
    }
}

TT_Error FindCharMap(const Alloc_t* alloc, TT_Face face, int16_t platform, int16_t encoding, bool, TT_CharMap* map)
{
    TT_FaceInfo props;
    TT_Error e = TT_Face_Get_Properties(face, &props);
    if (e) return e;
    for (int32_t i = 0; i < props.numCharMaps; ++i) {
        uint16_t p = 0, en = 0;
        e = TT_CharMap_Get_ID(face, i, &p, &en);
        if (e) return e;
        if (p == uint16_t(platform) && en == uint16_t(encoding)) {
            e = TT_CharMap_Get(face, i, map);
            if (e == TT_Err_CharMap_Not_Loaded) e = TT_CharMap_Load(alloc, face, i, map);
            return e;
        }
    }
    return -1;
}

int16_t get_kerning(const TT_KernItem0* pairs, int count, uint16_t left, uint16_t right)
{
    if (!pairs || count <= 0) return 0;
    const uint32_t key = (uint32_t(left) << 16) | right;
    const TT_KernItem0* end = pairs + count;
    const TT_KernItem0* it =
        std::lower_bound(pairs, end, key, [](const TT_KernItem0& p, uint32_t k) { return p.key < k; });
    return (it != end && it->key == key) ? it->value : 0;
}
