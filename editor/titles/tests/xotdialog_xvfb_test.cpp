// The create-text dialog in a real X server: typed text shown as FreeType draws the same
// glyphs at the measured positions, the caret at its computed column, and a double click
// inverting a word's box.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMetaObject>
#include <QTimer>
#include <cmath>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include "titletest.h"
#include "velmira/xorecords.h"
#include "xotarea.h"
#include "xotchar.h"
#include "xotfont.h"
#include "xotwidget.h"
#include "xvfb.h"

using namespace vmtitle;

namespace {

constexpr QRgb kBackground = qRgb(210, 210, 220);

std::vector<QString> textsOf(const XoTArea& a)
{
    std::vector<QString> out;
    for (const XoTCharline* l = a.firstLine; l; l = l->next) {
        QString s;
        for (const XoTCharblock* r = l->blocks; r; r = r->next) s += r->getText(false);
        out.push_back(s);
    }
    return out;
}

// Coverage (0..255) of the title as FreeType renders each glyph at its pen position (the
// fractions of a pixel moved into the outline), laid over the faint baseline rules; viewport
// rows top to bottom, the view unscrolled.
std::vector<int> judgeCoverage(const XoTArea& a, int W, int H)
{
    std::vector<int> cov(size_t(W) * size_t(H), 0);
    auto over = [&](int col, int rowFromBottom, int v) {
        const int vy = H - 1 - rowFromBottom;
        if (col < 0 || col >= W || vy < 0 || vy >= H) return;
        int& c = cov[size_t(vy) * size_t(W) + size_t(col)];
        c = v + c * (256 - v) / 256;
    };
    FT_Library lib;
    FT_Face face;
    FT_Init_FreeType(&lib);
    EXPECT_EQ(FT_New_Face(lib, kSans.c_str(), 0, &face), 0);
    for (const XoTCharline* l = a.firstLine; l; l = l->next) {
        const int rule = int(std::trunc(l->y + 0.5));
        for (int c = 0; c < W; ++c) over(c, rule, 16);
        for (const XoTCharblock* r = l->blocks; r; r = r->next) {
            const int s26 = int(float(r->size) * 64.0f + 0.5f);
            FT_Set_Char_Size(face, s26, s26, 120, 120);
            for (uint32_t i = 0; i < r->count; ++i) {
                const double penX = l->x + r->x + (i ? r->positions[i - 1] : 0.0), penY = l->y + r->y;
                const double fx = std::floor(penX), fy = std::floor(penY);
                EXPECT_EQ(FT_Load_Glyph(face, FT_Get_Char_Index(face, r->chars[i]), FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP), 0);
                FT_Outline_Translate(&face->glyph->outline, FT_Pos(std::lround((penX - fx) * 64)),
                                     FT_Pos(std::lround((penY - fy) * 64)));
                EXPECT_EQ(FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL), 0);
                const FT_Bitmap& bm = face->glyph->bitmap;
                for (unsigned y = 0; y < bm.rows; ++y)
                    for (unsigned x = 0; x < bm.width; ++x)
                        if (const int v = bm.buffer[y * unsigned(bm.pitch) + x])
                            over(int(fx) + face->glyph->bitmap_left + int(x),
                                 int(fy) + face->glyph->bitmap_top - 1 - int(y), v);
            }
        }
    }
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
    return cov;
}

struct DialogRig : ::testing::Test {
    FontList fonts{{kSans}};
    std::unique_ptr<XoCreateTextDlg> dialog;
    XoTArea* area = nullptr;
    QRect view; // the area's viewport on the screen

    void SetUp() override
    {
        ASSERT_EQ(fonts.count, 1);
        dialog = std::make_unique<XoCreateTextDlg>(nullptr, "Title dialog under test", nullptr);
        ASSERT_TRUE(vmx::show(dialog.get(), QRect(120, 100, 560, 420)));
        area = dialog->textWidget->area;
        view = QRect(area->viewport()->mapToGlobal(QPoint(0, 0)), area->viewport()->size());
        // The user clicks into the text, selects everything and types two lines.
        vmx::click(view.center());
        ASSERT_TRUE(vmx::waitUntil([&] { return area->focused; }));
        vmx::key(QStringLiteral("Ctrl+A"));
        vmx::type(QStringLiteral("Hello\nWorld"));
        ASSERT_TRUE(vmx::waitUntil(
            [&] { return textsOf(*area) == std::vector<QString>{QStringLiteral("Hello"), QStringLiteral("World")}; }));
        ASSERT_EQ(area->contentsX(), 0);
        ASSERT_EQ(area->contentsY(), 0);
        holdCaret(true);
    }

    // Stops the blinking with the caret shown (or hidden) and waits until the screen shows it.
    void holdCaret(bool shown)
    {
        area->cursorTimer->stop();
        if (area->cursorShown != shown) QMetaObject::invokeMethod(area, "blink");
        ASSERT_EQ(area->cursorShown, shown);
        const QImage want = area->shownImage();
        ASSERT_TRUE(vmx::waitUntil([&] { return vmx::grab(view) == want.convertToFormat(QImage::Format_RGB32); }));
    }

    // A screen point over character i of line n, rowsUp pixels above its baseline.
    QPoint over(int n, int i, double rowsUp)
    {
        const XoTCharline* l = area->firstLine;
        while (n-- > 0) l = l->next;
        int off = 0;
        const XoTCharblock* r = l->runAt(i, &off);
        const double left = l->x + r->x + (off ? r->positions[size_t(off) - 1] : 0.0);
        const double right = l->x + r->x + r->positions[size_t(off)];
        return view.topLeft() + QPoint(int((left + right) / 2), int(area->picture->height - (l->y + rowsUp)));
    }
};

} // namespace

TEST_F(DialogRig, TypedLinesMatchFreeTypeAndTheCaretStandsAtItsColumn)
{
    const int W = view.width(), H = view.height();
    ASSERT_EQ(area->picture->width, W);
    ASSERT_EQ(area->picture->height, H);
    const QImage shot = vmx::grab(view, QStringLiteral("typed"));
    const std::vector<int> cov = judgeCoverage(*area, W, H);
    const QRect caret = area->cursorRect;

    long inter = 0, uni = 0, blank = 0, blankBg = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            if (caret.contains(x, y)) continue;
            const QRgb p = shot.pixel(x, y);
            const int c = cov[size_t(y) * size_t(W) + size_t(x)];
            const bool ink = qRed(p) <= 150, judged = c >= 128;
            inter += ink && judged;
            uni += ink || judged;
            if (c == 0) {
                ++blank;
                blankBg += p == kBackground;
            }
        }
    ASSERT_GT(uni, 1000);
    const double iou = double(inter) / double(uni);
    EXPECT_GE(iou, 0.96); // 0.98 reached
    std::printf("ink IoU against FreeType: %.4f\n", iou);
    EXPECT_EQ(shot.pixel(W - 1, 0), kBackground);
    EXPECT_GE(double(blankBg) / double(blank), 0.995);

    // The caret: the two columns right of the d of World, inverted; over the background it
    // shows the inverse colour.
    const XoTCharline* second = area->firstLine->next;
    ASSERT_EQ(area->currentLine, second);
    ASSERT_EQ(area->cursorPos, 5);
    const XoTCharblock* run = second->blocks;
    const int x1 = int(std::trunc(run->x + run->positions[4]) + second->x);
    std::vector<int> cols = vmx::columnsOf(shot, qRgb(255 - 210, 255 - 210, 255 - 220));
    EXPECT_EQ(cols, (std::vector<int>{x1, x1 + 1}));
    const int y1 = int(H - (second->ascent + second->y));
    EXPECT_EQ(caret, QRect(QPoint(x1, y1), QPoint(x1 + 1, int(y1 + second->ascent - second->descent))));
}

TEST_F(DialogRig, DoubleClickInvertsTheWordsBox)
{
    const QImage before = vmx::grab(view, QStringLiteral("before"));
    const QRect caret = area->cursorRect;
    // On the o of World, just below its baseline: at the default spacing of 24 pixels the first
    // line's box (the face's box at size 32, 90 pixels high) reaches down to there, and a point
    // in both boxes belongs to the first line.
    vmx::doubleClick(over(1, 1, -3));
    const XoTCharline* second = area->firstLine->next;
    ASSERT_TRUE(vmx::waitUntil([&] { return second->blocks->firstSelected() == 0 && second->blocks->lastSelected() == 4; }));
    EXPECT_FALSE(area->firstLine->hasSelection());
    EXPECT_EQ(area->cursorPos, 5);
    holdCaret(true);
    ASSERT_EQ(area->cursorRect, caret);
    const QImage after = vmx::grab(view, QStringLiteral("after"));

    // The box: from the line's descent to its ascent, from the W's left to the d's right edge.
    const int H = view.height();
    const XoTCharblock* r = second->blocks;
    const double yb = second->y + r->y;
    const int rowLow = int(yb + r->descent), rowHigh = int(yb + r->ascent); // rows [low, high) from the bottom
    const int left = int(second->x + r->x), right = int(r->x + r->positions[4] + second->x + 0.5);
    const QRect box(QPoint(left, H - rowHigh), QPoint(right - 1, H - 1 - rowLow));
    QRect changed;
    long insideBg = 0, insideBgInverted = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < view.width(); ++x) {
            if (caret.contains(x, y)) continue;
            const QRgb b = before.pixel(x, y), a = after.pixel(x, y);
            if (a != b) changed |= QRect(x, y, 1, 1);
            if (box.contains(x, y) && b == kBackground) {
                ++insideBg;
                insideBgInverted += a == qRgb(255 - 210 * 255 / 256, 255 - 210 * 255 / 256, 255 - 210 * 255 / 256);
            }
        }
    EXPECT_EQ(changed, box);
    EXPECT_GT(insideBg, 100);
    EXPECT_EQ(insideBgInverted, insideBg);
}
