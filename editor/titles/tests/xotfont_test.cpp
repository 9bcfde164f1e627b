// The title font list, measuring against FreeType, and drawing with sub-pixel placement.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "pipetrap.h"
#include "titletest.h"
#include "twvideoone.h"
#include "velmira/xorecords.h"
#include "xoconfig.h"
#include "xopaths.h"
#include "xotchar.h"
#include "xotfont.h"
#include "xotglyphcache.h"

using namespace vmtitle;

namespace {

struct Pic {
    t_XoPic pic{};
    std::vector<_color_t> px;
    Pic(int w, int h, _color_t fill = {0, 0, 0, 0}) : px(size_t(w) * size_t(h), fill)
    {
        pic.width = int16_t(w);
        pic.height = int16_t(h);
        pic.pix32 = px.data();
    }
    _color_t& at(int c, int r) { return px[size_t(r) * size_t(pic.width) + size_t(c)]; }
};

std::vector<uint16_t> utf16(const QString& s) { return {s.utf16(), s.utf16() + s.size()}; }

// Offsets of the name table's pieces in a plain font file.
struct NameTable {
    size_t table, storage;
    size_t record(int i) const { return table + 6 + 12 * size_t(i); }
};
NameTable nameTable(const std::vector<uint8_t>& b)
{
    const auto t = findTable(b, "name");
    return {t->offset, t->offset + be16(b, t->offset + 4)};
}

// The cmap encoding record of a platform and encoding.
size_t cmapRecord(const std::vector<uint8_t>& b, uint16_t platform, uint16_t encoding)
{
    const auto t = findTable(b, "cmap");
    const uint16_t n = be16(b, t->offset + 2);
    for (uint16_t i = 0; i < n; ++i) {
        const size_t r = t->offset + 4 + 8 * size_t(i);
        if (be16(b, r) == platform && be16(b, r + 2) == encoding) return r;
    }
    return 0;
}

} // namespace

TEST(FontList, ScanKeepsTheCurrentFolderVisitsEachFolderOnceAndDropsRepeatedNames)
{
    XoTFont::clearFontList();
    QTemporaryDir dir, elsewhere;
    const QDir d(dir.path());
    ASSERT_TRUE(d.mkpath(QStringLiteral("sub")));
    ASSERT_TRUE(QFile::copy(QString::fromStdString(kSans), d.filePath(QStringLiteral("a.ttf"))));
    ASSERT_TRUE(QFile::copy(QString::fromStdString(kSans), d.filePath(QStringLiteral("sub/b.TTF"))));
    ASSERT_TRUE(QFile::copy(QString::fromStdString(kSerif), d.filePath(QStringLiteral("sub/serif.ttf"))));
    ASSERT_TRUE(QFile::copy(QString::fromStdString(kMono), d.filePath(QStringLiteral("mono.otf")))); // not "ttf"
    // The same face name in capitals: found after a.ttf, so left out.
    std::vector<uint8_t> caps = readAll(kSans);
    const NameTable nt = nameTable(caps);
    const size_t at = nt.storage + be16(caps, nt.record(4) + 10);
    for (size_t i = 0; i < be16(caps, nt.record(4) + 8); ++i) caps[at + i] = uint8_t(std::toupper(caps[at + i]));
    ASSERT_TRUE(writeAll(d.filePath(QStringLiteral("caps.ttf")), caps));
    ASSERT_TRUE(writeAll(d.filePath(QStringLiteral("broken.ttf")), {1, 2, 3}));
    // A pipe named like a font is passed over at once, never waited on.
    const std::string pipe = d.filePath(QStringLiteral("pipe.ttf")).toStdString();
    ASSERT_TRUE(vmtest::makePipe(pipe));
    // Links back to the folder and to its sub-folder: a loop, and a second way in.
    ASSERT_TRUE(QFile::link(dir.path(), d.filePath(QStringLiteral("sub/loop"))));
    ASSERT_TRUE(QFile::link(d.filePath(QStringLiteral("sub")), d.filePath(QStringLiteral("again"))));

    const QString cwd = QDir::currentPath();
    QDir::setCurrent(elsewhere.path());
    int added = 0;
    EXPECT_TRUE(vmtest::returnsInTime([&] { added = XoTFont::addFontsFrom(d); }, {pipe}));
    EXPECT_EQ(added, 2);
    EXPECT_EQ(QDir::currentPath(), elsewhere.path());
    QDir::setCurrent(cwd);

    std::vector<QString> names, paths;
    for (XoTFont* f = XoTFont::root; f; f = f->next) {
        names.push_back(f->name);
        paths.push_back(QFileInfo(f->path).fileName());
        EXPECT_FALSE(f->opened.load());
        EXPECT_EQ(f->refs, 0);
    }
    // Newest first: a.ttf was found before the sub-folder's serif face.
    EXPECT_EQ(names, (std::vector<QString>{QStringLiteral("DejaVu Serif"), QStringLiteral("DejaVu Sans")}));
    EXPECT_EQ(paths, (std::vector<QString>{QStringLiteral("serif.ttf"), QStringLiteral("a.ttf")}));
    EXPECT_EQ(XoTFont::find(QStringLiteral("dejavu SANS")), XoTFont::root->next);
    EXPECT_EQ(XoTFont::root->next->prev, XoTFont::root);
    XoTFont::clearFontList();
}

TEST(FontList, BuiltOnceFromTheProgramFolderAndTheConfiguredFolders)
{
    XoTFont::clearFontList();
    QTemporaryDir program, configured;
    ASSERT_TRUE(QDir(program.path()).mkpath(QStringLiteral("fonts")));
    ASSERT_TRUE(QFile::copy(QString::fromStdString(kSans), program.filePath(QStringLiteral("fonts/sans.ttf"))));
    ASSERT_TRUE(QFile::copy(QString::fromStdString(kSerif), configured.filePath(QStringLiteral("serif.ttf"))));
    std::snprintf(fn_host, sizeof fn_host, "%s/vmedit", QFile::encodeName(program.path()).constData());
    MAINcfg = InifAlloc();
    const QByteArray folders = QFile::encodeName(configured.path() + QStringLiteral(":/no/such/folder"));
    InifSet(MAINcfg, "Titles", "FontFolders", INIF_TEXT, folders.constData(), int(folders.size()) + 1);
    EXPECT_EQ(XoTFont::buildFontList(), 2);
    EXPECT_EQ(XoTFont::buildFontList(), -1);
    ASSERT_TRUE(XoTFont::root);
    EXPECT_EQ(XoTFont::root->name, QStringLiteral("DejaVu Serif")); // found last, the default
    InifFree(MAINcfg);
    MAINcfg = nullptr;
    XoTFont::clearFontList();
}

TEST(FontList, CharacterMapPreferenceAndNames)
{
    const std::vector<uint8_t> sans = readAll(kSans);
    QTemporaryDir dir;
    struct Case {
        const char* file;
        std::function<void(std::vector<uint8_t>&)> patch;
        int map; // index of the map the font takes: DejaVu Sans holds (0,3) (0,4) (1,0) (3,1) (3,10)
        const char* name;
    };
    const std::vector<Case> cases = {
        {"plain.ttf", [](std::vector<uint8_t>&) {}, 3, "DejaVu Sans"},
        {"nowin.ttf", [](std::vector<uint8_t>& b) { put16(b, cmapRecord(b, 3, 1) + 2, 7); }, 2, "DejaVu Sans"},
        {"nomac.ttf",
         [](std::vector<uint8_t>& b) {
             put16(b, cmapRecord(b, 3, 1) + 2, 7);
             put16(b, cmapRecord(b, 1, 0) + 2, 7);
         },
         0, "DejaVu Sans"},
        // Record 4 pointing at ten bytes of a two-byte big-endian name: five letters.
        {"wide.ttf",
         [](std::vector<uint8_t>& b) {
             const NameTable nt = nameTable(b);
             put16(b, nt.record(4), 3);
             put16(b, nt.record(4) + 2, 1);
             put16(b, nt.record(4) + 8, 10);
             put16(b, nt.record(4) + 10, be16(b, nt.record(17) + 10));
         },
         3, "DejaV"},
        {"No Names.ttf", [](std::vector<uint8_t>& b) { put16(b, nameTable(b).table + 2, 0); }, 3, "No Names"},
        // Record 4 pointing at the first 127 bytes of the 8-bit licence text: all of them are the name;
        // 128 bytes are too long, and the file name stands in.
        {"long127.ttf",
         [](std::vector<uint8_t>& b) {
             const NameTable nt = nameTable(b);
             put16(b, nt.record(4) + 8, 127);
             put16(b, nt.record(4) + 10, be16(b, nt.record(9) + 10));
         },
         3, nullptr},
        {"long128.ttf",
         [](std::vector<uint8_t>& b) {
             const NameTable nt = nameTable(b);
             put16(b, nt.record(4) + 8, 128);
             put16(b, nt.record(4) + 10, be16(b, nt.record(9) + 10));
         },
         3, "long128"},
        // An 8-bit name whose first byte is 0 but whose third is not is no two-byte text: it ends at
        // once, and the file name stands in.
        {"zero first.ttf",
         [](std::vector<uint8_t>& b) {
             const NameTable nt = nameTable(b);
             b[nt.storage + be16(b, nt.record(4) + 10)] = 0;
         },
         3, "zero first"},
    };
    const NameTable plainNames = nameTable(sans);
    const QByteArray licence127(reinterpret_cast<const char*>(sans.data()) + plainNames.storage +
                                    be16(sans, plainNames.record(9) + 10),
                                127);
    ASSERT_TRUE(licence127.startsWith("Fonts are (c) Bitstream"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        XoTFont::clearFontList();
        QTemporaryDir one;
        std::vector<uint8_t> bytes = sans;
        c.patch(bytes);
        ASSERT_TRUE(writeAll(one.filePath(QString::fromLatin1(c.file)), bytes));
        ASSERT_EQ(XoTFont::addFontsFrom(QDir(one.path())), 1);
        XoTFont* f = XoTFont::root;
        EXPECT_EQ(f->name, c.name ? QString::fromLatin1(c.name) : QString::fromLatin1(licence127));
        ASSERT_TRUE(f->open());
        TT_CharMap expected = nullptr;
        ASSERT_EQ(TT_CharMap_Get(f->face, c.map, &expected), 0);
        EXPECT_EQ(f->charmap, expected);
        EXPECT_GT(TT_Char_Index(f->charmap, 'A'), 0);
        f->close();
    }
    XoTFont::clearFontList();
}

TEST(TitleFont, MeasuresAsFreeType)
{
    FontList fonts;
    XoTFont* f = XoTFont::root;
    ASSERT_TRUE(f);
    FT_Library lib;
    FT_Face face;
    FT_Init_FreeType(&lib);
    ASSERT_EQ(FT_New_Face(lib, kSans.c_str(), 0, &face), 0);
    FT_Select_Charmap(face, FT_ENCODING_UNICODE);
    const std::vector<uint16_t> text = utf16(QStringLiteral("AVAWAY To, Tokyo! Hello"));
    struct Case {
        double size, aspect, spacing;
        bool kerning;
    };
    for (const Case c : {Case{32, 1, 1, true}, Case{32, 1, 1, false}, Case{40, 1, 1.5, true}, Case{24, 2, 0.5, true},
                         Case{13.75, 0.8, 1, true}}) {
        SCOPED_TRACE(testing::Message() << c.size << " " << c.aspect << " " << c.spacing << " " << c.kerning);
        double width = -1, ascent = 0, descent = 0;
        std::vector<float> pos(text.size());
        f->sizeOfChars(c.size, 0, 0, c.aspect, c.spacing, &width, &ascent, &descent, c.kerning, text.data(), pos.data(),
                       int(text.size()));
        const int x = int(std::fabs(float(c.size) / float(c.aspect)) * 64.0f + 0.5f);
        const int y = int(float(c.size) * 64.0f + 0.5f);
        ASSERT_EQ(FT_Set_Char_Size(face, x, y, 120, 120), 0);
        double pen = 0;
        FT_UInt prev = 0;
        for (size_t i = 0; i < text.size(); ++i) {
            const FT_UInt g = FT_Get_Char_Index(face, text[i]);
            ASSERT_EQ(FT_Load_Glyph(face, g, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP), 0);
            double advance = face->glyph->metrics.horiAdvance / 64.0;
            if (c.kerning && prev) {
                FT_Vector k{};
                FT_Get_Kerning(face, prev, g, FT_KERNING_UNSCALED, &k);
                advance += k.x * std::fabs(c.size / c.aspect) * 5.0 / 3.0 / face->units_per_EM;
            }
            advance = c.spacing < 1 ? c.spacing * advance : advance + (c.spacing - 1) * c.size;
            pen += advance;
            EXPECT_NEAR(pos[i], pen, 1e-3) << "character " << i;
            prev = g;
        }
        EXPECT_NEAR(width, pen, 1e-9);
        EXPECT_DOUBLE_EQ(ascent, 2524 * c.size * 5 / 3 / 2048); // the 'head' box
        EXPECT_DOUBLE_EQ(descent, -948 * c.size * 5 / 3 / 2048);
    }
    // Spacing 1.5 at size 40 adds 20 pixels after every character; 0.5 halves every advance.
    std::vector<float> one(text.size()), wide(text.size()), half(text.size());
    double w = 0, a = 0, d = 0;
    f->sizeOfChars(40, 0, 0, 1, 1.0, &w, &a, &d, true, text.data(), one.data(), int(text.size()));
    f->sizeOfChars(40, 0, 0, 1, 1.5, &w, &a, &d, true, text.data(), wide.data(), int(text.size()));
    f->sizeOfChars(40, 0, 0, 1, 0.5, &w, &a, &d, true, text.data(), half.data(), int(text.size()));
    for (size_t i = 0; i < text.size(); ++i) {
        EXPECT_NEAR(wide[i] - one[i], 20.0 * double(i + 1), 1e-3);
        EXPECT_NEAR(half[i], one[i] / 2, 1e-3);
    }
    // No characters: width 0, ascent and descent from the box.
    w = 5;
    f->sizeOfChars(20, 0, 0, 1, 1, &w, &a, &d, true, text.data(), nullptr, 0);
    EXPECT_EQ(w, 0);
    EXPECT_DOUBLE_EQ(a, 2524 * 20 * 5.0 / 3 / 2048);
    // A size that is not a number changes nothing.
    w = 7;
    f->sizeOfChars(std::nan(""), 0, 0, 1, 1, &w, &a, &d, true, text.data(), nullptr, 3);
    EXPECT_EQ(w, 7);
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
}

// Without a colour, pixels or a size nothing is drawn.
TEST(TitleFont, NothingIsDrawnWithoutColourPixelsOrSize)
{
    FontList fonts;
    XoTFont* f = XoTFont::root;
    const std::vector<uint16_t> l = utf16(QStringLiteral("lll"));
    const _color_t ink{10, 20, 30, 255};
    Pic drawn(64, 64);
    f->renderChars(&drawn.pic, 32, 0, 0, 1, 1, 10.0, 10.0, &ink, true, l.data(), 3);
    ASSERT_TRUE(std::any_of(drawn.px.begin(), drawn.px.end(), [](const _color_t& c) { return c.a != 0; }));
    auto blank = [](const Pic& p) {
        return std::all_of(p.px.begin(), p.px.end(), [](const _color_t& c) { return c.a == 0 && c.r == 0; });
    };
    Pic noColour(64, 64);
    f->renderChars(&noColour.pic, 32, 0, 0, 1, 1, 10.0, 10.0, nullptr, true, l.data(), 3);
    EXPECT_TRUE(blank(noColour));
    Pic noPixels(64, 64);
    t_XoPic withoutPixels = noPixels.pic;
    withoutPixels.pix32 = nullptr;
    f->renderChars(&withoutPixels, 32, 0, 0, 1, 1, 10.0, 10.0, &ink, true, l.data(), 3);
    for (int side : {0, 1}) {
        Pic empty(64, 64);
        t_XoPic flat = empty.pic;
        (side ? flat.height : flat.width) = 0;
        f->renderChars(&flat, 32, 0, 0, 1, 1, 10.0, 10.0, &ink, true, l.data(), 3);
        EXPECT_TRUE(blank(empty)) << side;
    }
    f->renderChars(static_cast<t_XoPic*>(nullptr), 32, 0, 0, 1, 1, 10.0, 10.0, &ink, true, l.data(), 3);
}

TEST(TitleFont, DrawsWithSubPixelPlacementAndBlends)
{
    FontList fonts;
    XoTFont* f = XoTFont::root;
    const std::vector<uint16_t> l = utf16(QStringLiteral("l"));
    const _color_t ink{10, 20, 30, 255};
    Pic whole(64, 64), half(64, 64);
    f->renderChars(&whole.pic, 32, 0, 0, 1, 1, 10.0, 10.0, &ink, true, l.data(), 1);
    f->renderChars(&half.pic, 32, 0, 0, 1, 1, 10.5, 10.0, &ink, true, l.data(), 1);
    // At x 10.5 each pixel takes half of itself and half of its left neighbour at x 10 (fx 128).
    int covered = 0;
    for (int r = 0; r < 64; ++r)
        for (int c = 1; c < 64; ++c) {
            const int a = whole.at(c - 1, r).a == 255 ? 256 : whole.at(c - 1, r).a;
            const int b = whole.at(c, r).a == 255 ? 256 : whole.at(c, r).a;
            ASSERT_EQ(half.at(c, r).a, std::min(255, (a + b) >> 1)) << c << "," << r;
            covered += b > 0;
        }
    EXPECT_GT(covered, 40);
    // The ink sits on the baseline row 10 and above it, from the glyph's own left edge.
    int lowest = 64, leftmost = 64;
    for (int r = 0; r < 64; ++r)
        for (int c = 0; c < 64; ++c)
            if (whole.at(c, r).a) lowest = std::min(lowest, r), leftmost = std::min(leftmost, c);
    EXPECT_EQ(lowest, 10);
    EXPECT_GE(leftmost, 11);

    // Colour blends by coverage; alpha 128 gives about half the coverage.
    Pic white(64, 64, {255, 255, 255, 0}), faint(64, 64);
    f->renderChars(&white.pic, 32, 0, 0, 1, 1, 10.0, 10.0, &ink, true, l.data(), 1);
    const _color_t halfInk{10, 20, 30, 128};
    f->renderChars(&faint.pic, 32, 0, 0, 1, 1, 10.0, 10.0, &halfInk, true, l.data(), 1);
    for (int r = 0; r < 64; ++r)
        for (int c = 0; c < 64; ++c) {
            const int a = whole.at(c, r).a == 255 ? 256 : whole.at(c, r).a;
            ASSERT_EQ(white.at(c, r).b, (255 * (256 - a) + 10 * a) >> 8);
            ASSERT_EQ(white.at(c, r).r, (255 * (256 - a) + 30 * a) >> 8);
            ASSERT_EQ(faint.at(c, r).a, a * 128 / 255);
        }

    // Alpha already in the picture stays where the glyph box has no coverage and rises under ink.
    Pic keyed(64, 64, {0, 0, 0, 200});
    f->renderChars(&keyed.pic, 32, 0, 0, 1, 1, 10.0, 10.0, &ink, true, l.data(), 1);
    for (int r = 0; r < 64; ++r)
        for (int c = 0; c < 64; ++c) {
            const int a = whole.at(c, r).a == 255 ? 256 : whole.at(c, r).a;
            ASSERT_EQ(keyed.at(c, r).a, std::min(255, a + ((200 * (256 - a)) >> 8)));
        }

    // A frame: BGRA with alpha, BGR without; a colour of alpha 0 draws nothing.
    for (const int layout : {TW_LAYOUT_BGRA, TW_LAYOUT_BGR}) {
        std::unique_ptr<TwVideoOne, void (*)(TwVideoOne*)> frame(TwVideoOneCreate(layout, 64, 64), &TwVideoOneDelete);
        ASSERT_TRUE(frame);
        const int bpp = layout == TW_LAYOUT_BGRA ? 4 : 3;
        std::memset(frame->planeBuffer, 0, size_t(frame->planeBytesPerLine) * 64);
        const _color_t clear{1, 2, 3, 0};
        f->renderChars(frame.get(), 32, 0, 0, 1, 1, 10.0, 10.0, &clear, true, l.data(), 1);
        EXPECT_TRUE(std::all_of(frame->planeBuffer, frame->planeBuffer + frame->planeBytesPerLine * 64,
                                [](uint8_t v) { return v == 0; }));
        const _color_t white255{255, 255, 255, 255};
        f->renderChars(frame.get(), 32, 0, 0, 1, 1, 10.0, 10.0, &white255, true, l.data(), 1);
        for (int r = 0; r < 64; ++r)
            for (int c = 0; c < 64; ++c) {
                const uint8_t* p = frame->planeBuffer + size_t(r) * frame->planeBytesPerLine + size_t(c) * bpp;
                const int a = whole.at(c, r).a == 255 ? 256 : whole.at(c, r).a;
                ASSERT_EQ(p[1], (255 * a) >> 8);
                if (bpp == 4) ASSERT_EQ(p[3], whole.at(c, r).a);
            }
    }
}

// A run draws into a video frame at the pen position plus its own offset.
TEST(TitleFont, ARunDrawsIntoAFrameAtThePenPlusItsOffset)
{
    FontList fonts;
    XoTCharblock run(XoTFont::root, QStringLiteral("L"), 32);
    const _color_t ink{200, 100, 50, 255};
    auto draw = [&](double rx, double ry, double px, double py) {
        std::unique_ptr<TwVideoOne, void (*)(TwVideoOne*)> frame(TwVideoOneCreate(TW_LAYOUT_BGRA, 96, 96),
                                                                 &TwVideoOneDelete);
        const size_t bytes = size_t(frame->planeBytesPerLine) * 96;
        std::memset(frame->planeBuffer, 0, bytes);
        run.x = rx;
        run.y = ry;
        run.render(frame.get(), &ink, px, py, 0, 0, 1);
        return std::vector<uint8_t>(frame->planeBuffer, frame->planeBuffer + bytes);
    };
    const std::vector<uint8_t> plain = draw(0, 0, 30, 40);
    ASSERT_TRUE(std::any_of(plain.begin(), plain.end(), [](uint8_t v) { return v != 0; }));
    EXPECT_TRUE(draw(5, 7, 25, 33) == plain);
    EXPECT_FALSE(draw(0, 7, 30, 40) == plain);
}

// A quarter turn is exact only within a millionth of its own angle: -270 degrees turns the glyph
// as 90 does (through cosf and sinf), not as 270.
TEST(TitleFont, AQuarterTurnIsTakenByItsAngleNotItsMagnitude)
{
    FontList fonts;
    XoTFont* f = XoTFont::root;
    const std::vector<uint16_t> text = utf16(QStringLiteral("L"));
    const _color_t ink{10, 20, 30, 255};
    auto draw = [&](double rotation) {
        Pic p(96, 96);
        f->renderChars(&p.pic, 32, 0, rotation, 1, 1, 48.0, 48.0, &ink, true, text.data(), 1);
        return p.px;
    };
    auto same = [](const std::vector<_color_t>& a, const std::vector<_color_t>& b) {
        return std::memcmp(a.data(), b.data(), a.size() * sizeof(_color_t)) == 0;
    };
    const std::vector<_color_t> quarter = draw(90), back = draw(270);
    ASSERT_FALSE(same(quarter, back));
    EXPECT_TRUE(same(draw(-270), quarter));
    EXPECT_TRUE(same(draw(270 + 5e-7), back));
}

// A character whose baseline lies below the picture, or above it, still draws the part of it
// that reaches in: the rows that show are those of the same character drawn whole, moved by the
// baseline's distance (whole rows, so the sub-pixel place stays).
TEST(TitleFont, ACharacterReachingInFromOutsideThePictureDrawsItsPart)
{
    FontList fonts;
    XoTFont* f = XoTFont::root;
    const _color_t ink{10, 20, 30, 255};
    const int W = 120, H = 200;
    for (const char* s : {"T", "g"})
        for (double aspect : {1.0, 2.0}) {
            SCOPED_TRACE(testing::Message() << s << " aspect " << aspect);
            const std::vector<uint16_t> text = utf16(QString::fromLatin1(s));
            Pic whole(W, H);
            f->renderChars(&whole.pic, 32, 0, 0, aspect, 1, 10.0, 100.0, &ink, true, text.data(), 1);
            int low = H, high = -1;
            for (int r = 0; r < H; ++r)
                for (int c = 0; c < W; ++c)
                    if (whole.at(c, r).a) low = std::min(low, r), high = std::max(high, r);
            ASSERT_GT(low, 0);
            ASSERT_LT(high, H - 1);
            ASSERT_GT(high - low, 10);
            // Down until only the top three rows show, up until only the bottom three do.
            for (int d : {-(high - 2), H - 3 - low}) {
                Pic part(W, H);
                f->renderChars(&part.pic, 32, 0, 0, aspect, 1, 10.0, 100.0 + d, &ink, true, text.data(), 1);
                int shown = 0;
                for (int r = 0; r < H; ++r)
                    for (int c = 0; c < W; ++c) {
                        const int from = r - d;
                        const _color_t want = from >= 0 && from < H ? whole.at(c, from) : _color_t{0, 0, 0, 0};
                        ASSERT_EQ(std::memcmp(&part.at(c, r), &want, sizeof want), 0) << d << " at " << c << "," << r;
                        shown += want.a != 0;
                    }
                EXPECT_GT(shown, 0) << d;
            }
        }
}

// A character whose whole box lies below its baseline (the underscore) is drawn too, below the
// baseline row, in a picture and in a frame.
TEST(TitleFont, ACharacterWhollyBelowItsBaselineIsDrawn)
{
    FontList fonts;
    XoTFont* f = XoTFont::root;
    const std::vector<uint16_t> text = utf16(QStringLiteral("_"));
    const _color_t ink{10, 20, 30, 255};
    for (double size : {16.0, 32.0, 64.0}) {
        Pic p(120, 200);
        f->renderChars(&p.pic, size, 0, 0, 1, 1, 10.0, 100.0, &ink, true, text.data(), 1);
        int inked = 0, high = -1;
        for (int r = 0; r < 200; ++r)
            for (int c = 0; c < 120; ++c)
                if (p.at(c, r).a) ++inked, high = std::max(high, r);
        EXPECT_GT(inked, 0) << size;
        EXPECT_LT(high, 100) << size;
        std::unique_ptr<TwVideoOne, void (*)(TwVideoOne*)> frame(TwVideoOneCreate(TW_LAYOUT_BGRA, 120, 200),
                                                                 &TwVideoOneDelete);
        const size_t bytes = size_t(frame->planeBytesPerLine) * 200;
        std::memset(frame->planeBuffer, 0, bytes);
        f->renderChars(frame.get(), size, 0, 0, 1, 1, 10.0, 100.0, &ink, true, text.data(), 1);
        EXPECT_TRUE(std::any_of(frame->planeBuffer, frame->planeBuffer + bytes, [](uint8_t v) { return v != 0; }))
            << size;
    }
}

// Measuring and drawing the same run again takes its glyphs from the font's cache (nothing is
// loaded or rasterised again, the pixels are the same) and its face from its last opening, also
// after the font closed in between; a font file replaced on disk is opened and read afresh.
TEST(TitleFont, GlyphsComeFromTheCacheUntilTheFileChanges)
{
    FontList fonts;
    XoTFont* f = XoTFont::root;
    const std::vector<uint16_t> text = utf16(QStringLiteral("Cached glyphs"));
    const _color_t ink{10, 20, 30, 255};
    auto draw = [&](XoTFont* font) {
        Pic p(200, 64);
        font->takeRef();
        double w = 0, a = 0, d = 0;
        font->sizeOfChars(30, 0, 0, 1, 1, &w, &a, &d, true, text.data(), nullptr, int(text.size()));
        font->renderChars(&p.pic, 30, 5, 10, 1, 1, 3.25, 20.5, &ink, true, text.data(), int(text.size()));
        font->giveRef();
        return p.px;
    };
    auto same = [](const std::vector<_color_t>& a, const std::vector<_color_t>& b) {
        return std::memcmp(a.data(), b.data(), a.size() * sizeof(_color_t)) == 0;
    };
    const std::vector<_color_t> first = draw(f);
    EXPECT_FALSE(f->opened.load());
    const XoTFontWork before = xoTFontWork();
    const std::vector<_color_t> again = draw(f);
    EXPECT_EQ(xoTFontWork().opens, before.opens); // the face kept from the first opening
    EXPECT_EQ(xoTFontWork().loads, before.loads);
    EXPECT_EQ(xoTFontWork().rasters, before.rasters);
    EXPECT_TRUE(same(first, again));

    // The same path now holds another face: drawn as a fresh list of that face draws it.
    ASSERT_TRUE(writeAll(fonts.dir.filePath(QStringLiteral("DejaVuSans.ttf")), readAll(kSerif)));
    const std::vector<_color_t> replaced = draw(f);
    EXPECT_EQ(xoTFontWork().opens, before.opens + 1);
    EXPECT_FALSE(same(replaced, first));
    FontList serif({kSerif});
    EXPECT_TRUE(same(replaced, draw(XoTFont::root)));
}

// A closed font that was measured keeps its face for its next opening, but only eight fonts of
// the process do so at a time: a ninth closing frees its face, and its next opening reads the
// file again.
TEST(TitleFont, AtMostEightClosedFontsKeepTheirFaces)
{
    FontList fonts(std::vector<std::string>{});
    std::vector<uint8_t> sans = readAll(kSans);
    put16(sans, findTable(sans, "name")->offset + 2, 0); // no names: each file's name is its face's
    const int n = 10;
    for (int i = 0; i < n; ++i)
        ASSERT_TRUE(writeAll(fonts.dir.filePath(QStringLiteral("kept%1.ttf").arg(i)), sans));
    ASSERT_EQ(XoTFont::addFontsFrom(QDir(fonts.dir.path())), n);
    std::vector<XoTFont*> list;
    for (int i = 0; i < n; ++i) {
        list.push_back(XoTFont::find(QStringLiteral("kept%1").arg(i)));
        ASSERT_TRUE(list.back()) << i;
        EXPECT_FALSE(list.back()->opened.load()) << i;
    }
    const std::vector<uint16_t> text = utf16(QStringLiteral("Kept"));
    auto measure = [&](XoTFont* f) {
        f->takeRef();
        double w = 0, a = 0, d = 0;
        f->sizeOfChars(30, 0, 0, 1, 1, &w, &a, &d, true, text.data(), nullptr, int(text.size()));
        f->giveRef();
        return w;
    };
    const double width = measure(list[0]);
    EXPECT_GT(width, 0);
    for (int i = 1; i < n; ++i) EXPECT_EQ(measure(list[i]), width) << i;
    for (int i = 0; i < n; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(list[size_t(i)]->opened.load());
        const uint64_t before = xoTFontWork().opens;
        EXPECT_EQ(measure(list[size_t(i)]), width);
        // The first eight reopen from their kept faces; the last two had to free theirs.
        EXPECT_EQ(xoTFontWork().opens - before, i < 8 ? 0u : 1u);
    }
}

// A face is sans-serif by its classification when the file gives it as Latin text (family kind 2)
// with a serif style of 11 to 13; any other classification, or an 'OS/2' table too short to
// hold one, leaves it to the name, which holds "sans" in any case.
TEST(TitleFont, SansSerifByItsClassificationElseByItsName)
{
    FontList fonts(std::vector<std::string>{});
    const std::vector<uint8_t> serif = readAll(kSerif);
    const TableRef os2 = *findTable(serif, "OS/2");
    ASSERT_GE(os2.length, 42u);
    struct Case {
        const char* name;
        uint8_t kind, style;
        bool shortTable, sans;
    } cases[] = {
        {"k1 Sans", 2, 6, false, false}, {"k2", 2, 11, false, true},     {"k3", 2, 12, false, true},
        {"k4", 2, 13, false, true},      {"k5 sans", 2, 10, false, false}, {"k6 Sans", 2, 14, false, false},
        {"k7 Sans", 3, 6, false, true},  {"k8", 3, 11, false, false},    {"k9 Sans", 1, 12, false, true},
        {"k10 SANS", 2, 0, false, true}, {"k11", 2, 0, false, false},    {"k12 Sans", 2, 6, true, true},
        {"k13", 2, 11, true, false},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> b = serif;
        put16(b, findTable(b, "name")->offset + 2, 0); // no names: the file's name is the face's
        b[os2.offset + 32] = c.kind;
        b[os2.offset + 33] = c.style;
        if (c.shortTable) {
            // The length in the table directory's 'OS/2' entry.
            for (uint16_t i = 0; i < be16(b, 4); ++i) {
                const size_t e = 12 + 16 * size_t(i);
                if (be32(b, e + 8) == os2.offset) {
                    put16(b, e + 12, 0);
                    put16(b, e + 14, 41);
                }
            }
        }
        ASSERT_TRUE(writeAll(fonts.dir.filePath(QString::fromLatin1(c.name) + QStringLiteral(".ttf")), b));
    }
    XoTFont::addFontsFrom(QDir(fonts.dir.path()));
    for (const Case& c : cases) {
        XoTFont* f = XoTFont::find(QString::fromLatin1(c.name));
        ASSERT_TRUE(f) << c.name;
        EXPECT_EQ(f->isSansSerif(), c.sans) << c.name;
        EXPECT_FALSE(f->opened.load()) << c.name;
    }
}

// Pages are told apart by both sizes and every matrix entry; the cache is kept only for the same
// readable file and glyph count.
TEST(TitleGlyphCache, PagesAndTheFileIdentity)
{
    XoTGlyphCache cache;
    EXPECT_FALSE(cache.check(kSans.c_str(), 100));
    EXPECT_TRUE(cache.check(kSans.c_str(), 100));
    const TT_Matrix identity{0x10000, 0, 0, 0x10000};
    XoTGlyphCache::Page* first = &cache.page(64, 64, identity);
    EXPECT_EQ(&cache.page(64, 64, identity), first);
    const struct {
        int32_t sx, sy;
        TT_Matrix m;
    } others[] = {{64, 32, identity},
                  {32, 64, identity},
                  {64, 64, {0x10001, 0, 0, 0x10000}},
                  {64, 64, {0x10000, 1, 0, 0x10000}},
                  {64, 64, {0x10000, 0, 1, 0x10000}},
                  {64, 64, {0x10000, 0, 0, 0x10001}}};
    std::vector<XoTGlyphCache::Page*> seen{first};
    for (const auto& o : others) {
        XoTGlyphCache::Page* p = &cache.page(o.sx, o.sy, o.m);
        for (XoTGlyphCache::Page* q : seen) EXPECT_NE(p, q) << o.sx << " " << o.sy;
        seen.push_back(p);
    }
    EXPECT_EQ(&cache.page(64, 64, identity), first);
    // Another glyph count, another file, a file that cannot be read, no file: nothing is kept.
    EXPECT_FALSE(cache.check(kSans.c_str(), 101));
    EXPECT_TRUE(cache.check(kSans.c_str(), 101));
    EXPECT_FALSE(cache.check(kSerif.c_str(), 101));
    const char* missing = "/nonexistent/velmira/font.ttf";
    EXPECT_FALSE(cache.check(missing, 101));
    EXPECT_FALSE(cache.check(missing, 101));
    EXPECT_FALSE(cache.check(nullptr, 101));
    EXPECT_FALSE(cache.check(nullptr, 101));
    EXPECT_FALSE(cache.check(kSerif.c_str(), 101));
    EXPECT_TRUE(cache.check(kSerif.c_str(), 101));
}

// A full cache makes room for a new page by dropping the page used longest ago; a page asked
// for again counts as used then.
TEST(TitleGlyphCache, ANewPageDropsTheLeastRecentlyUsedOne)
{
    XoTGlyphCache cache;
    cache.check(nullptr, 8);
    const TT_Matrix identity{0x10000, 0, 0, 0x10000};
    const TT_GlyphMetrics metrics{};
    const auto sizeOf = [](int i) { return int32_t(64 + i); };
    for (int i = 0; i < XoTGlyphCache::kPages; ++i)
        ASSERT_TRUE(cache.page(sizeOf(i), sizeOf(i), identity).add(0, metrics)) << i;
    // page 0 is used again, so page 1 is now the one used longest ago
    ASSERT_TRUE(cache.page(sizeOf(0), sizeOf(0), identity).find(0));
    cache.page(sizeOf(XoTGlyphCache::kPages), sizeOf(XoTGlyphCache::kPages), identity);
    EXPECT_TRUE(cache.page(sizeOf(0), sizeOf(0), identity).find(0));
    for (int i = 2; i < XoTGlyphCache::kPages; ++i)
        EXPECT_TRUE(cache.page(sizeOf(i), sizeOf(i), identity).find(0)) << i;
    // made afresh, without the glyph of the dropped page
    EXPECT_FALSE(cache.page(sizeOf(1), sizeOf(1), identity).find(0));
}

// The cache's maps are bounded in all: a map that does not fit drops every map (the metrics stay),
// and the maps stored after that count from nothing again, so the next ones stay until the cache
// is full once more.
TEST(TitleGlyphCache, AFullCacheDropsEveryMapAndCountsAfresh)
{
    XoTGlyphCache cache;
    cache.check(nullptr, 4096);
    const TT_Matrix identity{0x10000, 0, 0, 0x10000};
    XoTGlyphCache::Page& page = cache.page(64, 64, identity);
    const int64_t perMap = XoTGlyphCache::kMapBytes;
    const int fill = int(XoTGlyphCache::kCacheBytes / perMap); // maps that fill the cache exactly
    const std::vector<uint8_t> map(size_t(perMap), 1);
    const TT_GlyphMetrics metrics{};
    std::vector<XoTGlyphCache::Glyph*> glyphs;
    for (int i = 0; i < fill + 4; ++i) page.add(uint32_t(i), metrics);
    for (int i = 0; i < fill + 4; ++i) glyphs.push_back(page.find(uint32_t(i))); // after the adds
    for (int i = 0; i < fill; ++i) ASSERT_TRUE(cache.keepMap(*glyphs[size_t(i)], map, 8, 8));
    for (int i = 0; i < fill; ++i) EXPECT_TRUE(glyphs[size_t(i)]->mapped) << i; // exactly full

    // One more: every earlier map goes, the new one stays, the glyphs keep their places.
    ASSERT_TRUE(cache.keepMap(*glyphs[size_t(fill)], map, 8, 8));
    for (int i = 0; i < fill; ++i) EXPECT_FALSE(glyphs[size_t(i)]->mapped) << i;
    EXPECT_TRUE(glyphs[size_t(fill)]->mapped);
    EXPECT_EQ(page.find(0), glyphs[0]);
    // The next two fit beside it without another clearing.
    ASSERT_TRUE(cache.keepMap(*glyphs[size_t(fill + 1)], map, 8, 8));
    ASSERT_TRUE(cache.keepMap(*glyphs[size_t(fill + 2)], map, 8, 8));
    EXPECT_TRUE(glyphs[size_t(fill)]->mapped);
    EXPECT_TRUE(glyphs[size_t(fill + 1)]->mapped);
    EXPECT_TRUE(glyphs[size_t(fill + 2)]->mapped);
    EXPECT_EQ(glyphs[size_t(fill)]->map.size(), map.size());

    // A map larger than one map may be is not stored and clears nothing.
    XoTGlyphCache::Glyph* big = glyphs[size_t(fill + 3)];
    EXPECT_FALSE(cache.keepMap(*big, std::vector<uint8_t>(size_t(perMap + 1), 1), 8, 8));
    EXPECT_FALSE(big->mapped);
    EXPECT_TRUE(glyphs[size_t(fill + 2)]->mapped);
}
