// The preference colours and fonts as readers see them: the table's objects, the built-in values
// while the tables are empty, and named families that fall back to the sans-serif face.
#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QFontInfo>

#include "xopreflook.h"
#include <QSet>

TEST(PrefLook, EmptyTablesAnswerTheBuiltInValues)
{
    XoFreeLook();
    const struct {
        int slot, r, g, b;
    } colors[] = {{XO_PC_SCALE_TEXT, 132, 132, 140},
                  {XO_PC_SCALE_LINE, 0, 0, 0},
                  {XO_PC_PARAMCTRL_BACK, 200, 200, 200},
                  {XO_PC_TIMELINE_BACK, 128, 128, 128},
                  {XO_PC_TIME_CURSOR, 0, 200, 0},
                  {XO_PC_HEADER, 200, 200, 200},
                  // every named slot reads the built-in value of its own number
                  {XO_PC_PARAMCTRL_VALUEBACK, 180, 190, 200},
                  {XO_PC_PARAMCTRL_BACK, 200, 200, 200},
                  {XO_PC_PARAMCTRL_ACTIVE, 128, 0, 0},
                  {XO_PC_PARAMCTRL_ACTIVETEXT, 255, 255, 230},
                  {XO_PC_HEADER_SELECTED, 160, 160, 180},
                  {XO_PC_HEADER_BORDER, 220, 220, 220},
                  {XO_PC_HEADER_BORDER_SHADOW, 20, 20, 20},
                  {XO_PC_HEADER_TEXT, 0, 0, 0},
                  {XO_PC_TRACK, 130, 130, 140},
                  {XO_PC_TRACK_BORDER, 200, 200, 200},
                  {XO_PC_TRACK_BORDER_SHADOW, 20, 20, 20},
                  {XO_PC_CLIP_BORDER, 200, 200, 200},
                  {XO_PC_CLIP_BORDER_SHADOW, 20, 20, 20},
                  {XO_PC_CLIP_TEXT, 0, 0, 0},
                  {XO_PC_CLIP, 180, 180, 200},
                  {XO_PC_CLIP_SELECTED, 80, 80, 90},
                  {XO_PC_PREVIEW_BACK, 64, 64, 92},
                  {XO_PC_PREVIEW_TEXT, 255, 255, 0},
                  {XO_PC_PREVIEW_FRAME, 0, 100, 200},
                  {XO_PC_PREVIEW_GRID, 200, 200, 200},
                  {2, 0, 0, 0},
                  {63, 0, 0, 0},
                  {-1, 0, 0, 0},
                  {64, 0, 0, 0}};
    for (const auto& c : colors) EXPECT_EQ(XoPrefColor(c.slot), QColor(c.r, c.g, c.b)) << c.slot;
    for (int slot : {0, int(XO_PF_SCALE_TEXT), int(XO_PF_HEADER_TEXT), 31, 32}) {
        const QFont f = XoPrefFont(slot);
        EXPECT_EQ(f.family(), QStringLiteral("Helvetica")) << slot;
        EXPECT_EQ(f.pointSize(), 10) << slot;
        EXPECT_EQ(f.weight(), QFont::Normal) << slot;
        EXPECT_FALSE(f.italic()) << slot;
    }

    // Filled tables answer their objects.
    XoSetBuiltinLook();
    *PrefColors[XO_PC_SCALE_TEXT] = QColor(1, 2, 3);
    PrefFonts[XO_PF_SCALE_TEXT]->setPointSize(17);
    EXPECT_EQ(XoPrefColor(XO_PC_SCALE_TEXT), QColor(1, 2, 3));
    EXPECT_EQ(XoPrefFont(XO_PF_SCALE_TEXT).pointSize(), 17);
    XoSetBuiltinLook(); // the built-in values again, in the same objects
    EXPECT_EQ(*PrefColors[XO_PC_SCALE_TEXT], QColor(132, 132, 140));
    EXPECT_EQ(PrefColors[7]->rgb(), PrefColors[0]->rgb());
    XoFreeLook();
    EXPECT_EQ(PrefColors[0], nullptr);
}

// A family the system lacks is drawn with the face the system takes for sans-serif, whatever
// the name would suggest; the font keeps the name it was asked for.
TEST(PrefLook, NamedFamiliesFallBackToSansSerif)
{
    QFont sans(QStringLiteral("sans-serif"), 10);
    sans.setStyleHint(QFont::SansSerif);
    const QString sansFace = QFontInfo(sans).family();
    int judged = 0;
    for (const char* name : {"Helvetica", "Arial", "verdana", "Times", "Courier", "Velmira No Such Face"}) {
        const QString family = QString::fromLatin1(name);
        if (QFontDatabase::hasFamily(family)) continue; // installed: asked for and found
        const QFont f = XoNamedFont(family, 10);
        EXPECT_EQ(f.family(), family);
        EXPECT_EQ(f.pointSize(), 10);
        EXPECT_EQ(QFontInfo(f).family().toStdString(), sansFace.toStdString()) << name;
        ++judged;
    }
    EXPECT_GT(judged, 0);
}

// Setting the built-in look again resets the listed font slots and the colours of the table;
// every other slot keeps what it holds. Slot 0 is a slot like the others.
TEST(PrefLook, BuiltInLookResetsOnlyItsListedSlots)
{
    XoFreeLook();
    EXPECT_EQ(XoPrefColor(0), QColor(200, 200, 200));
    XoSetBuiltinLook();
    for (QFont* f : PrefFonts) f->setPointSize(17);
    for (QColor* c : PrefColors) *c = QColor(1, 2, 3);
    XoSetBuiltinLook();
    const QSet<int> listed{0, 1, 5, 6, 7, 10, 11, 12, 13, 15, 20};
    for (int s = 0; s < XO_PREF_FONTS; ++s) EXPECT_EQ(XoPrefFont(s).pointSize(), listed.contains(s) ? 10 : 17) << s;
    EXPECT_EQ(XoPrefColor(0), QColor(200, 200, 200));
    EXPECT_EQ(XoPrefColor(7), QColor(200, 200, 200));
    EXPECT_EQ(XoPrefColor(12), QColor(0, 0, 0));
    EXPECT_EQ(XoPrefColor(55), QColor(0, 0, 0));
    EXPECT_EQ(XoPrefColor(1), QColor(1, 2, 3));
    EXPECT_EQ(XoPrefColor(63), QColor(1, 2, 3));
    XoFreeLook();
}

// Every colour slot's built-in value: the slots with a role, the six of 36 to 41 without one,
// slot 7 as slot 0, and black for every slot not listed.
TEST(PrefLook, EverySlotsBuiltInColour)
{
    const struct {
        int slot, r, g, b;
    } listed[] = {{0, 200, 200, 200},  {3, 180, 190, 200},  {4, 0, 0, 0},        {5, 0, 0, 0},
                  {6, 0, 0, 0},        {7, 200, 200, 200},  {8, 128, 0, 0},      {9, 255, 255, 230},
                  {10, 132, 132, 140}, {11, 0, 0, 0},       {15, 200, 200, 200}, {16, 160, 160, 180},
                  {17, 220, 220, 220}, {18, 20, 20, 20},    {19, 0, 0, 0},       {20, 0, 0, 0},
                  {25, 130, 130, 140}, {26, 200, 200, 200}, {27, 20, 20, 20},    {30, 200, 200, 200},
                  {31, 20, 20, 20},    {32, 0, 0, 0},       {33, 0, 0, 0},       {34, 180, 180, 200},
                  {35, 80, 80, 90},    {36, 180, 200, 180}, {37, 80, 90, 0},     {38, 200, 180, 180},
                  {39, 90, 80, 0},     {40, 200, 200, 180}, {41, 90, 90, 0},     {45, 0, 200, 0},
                  {46, 128, 128, 128}, {50, 64, 64, 92},    {51, 255, 255, 0},   {52, 0, 100, 200},
                  {53, 200, 200, 200}};
    for (int slot = 0; slot < XO_PREF_COLORS; ++slot) {
        QColor want(0, 0, 0);
        for (const auto& c : listed)
            if (c.slot == slot) want = QColor(c.r, c.g, c.b);
        EXPECT_EQ(XoPrefColorDefault(slot), want) << slot;
    }
    EXPECT_EQ(XoPrefColorDefault(7), XoPrefColorDefault(0));
    XoSetBuiltinLook();
    for (int slot = 0; slot < XO_PREF_COLORS; ++slot) EXPECT_EQ(*PrefColors[slot], XoPrefColorDefault(slot)) << slot;
    XoFreeLook();
}
