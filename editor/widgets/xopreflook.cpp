/*
 * Holds the global colour and font tables together with the built-in values behind them. Readers
 * get a copy of a slot's object, or the built-in value while the slot is null. XoSetBuiltinLook
 * creates the objects and XoFreeLook deletes them, after which the readers fall back again.
 */
#include "xopreflook.h"

// Each filled slot owns its object: XoFreeLook deletes whatever the pointer holds, so it must come
// from new and not be shared between slots.
QColor* PrefColors[XO_PREF_COLORS];
QFont* PrefFonts[XO_PREF_FONTS];

namespace {

struct ColorDefault {
    int slot, r, g, b;
};
// Slot 7 is the value of slot 0; every slot not listed is black.
const ColorDefault kColors[] = {
    {0, 200, 200, 200},  {3, 180, 190, 200},  {4, 0, 0, 0},        {5, 0, 0, 0},        {6, 0, 0, 0},
    {7, 200, 200, 200},  {8, 128, 0, 0},      {9, 255, 255, 230},  {10, 132, 132, 140}, {11, 0, 0, 0},
    {12, 0, 0, 0},       {15, 200, 200, 200}, {16, 160, 160, 180}, {17, 220, 220, 220}, {18, 20, 20, 20},
    {19, 0, 0, 0},       {20, 0, 0, 0},       {25, 130, 130, 140}, {26, 200, 200, 200}, {27, 20, 20, 20},
    {30, 200, 200, 200}, {31, 20, 20, 20},    {32, 0, 0, 0},       {33, 0, 0, 0},       {34, 180, 180, 200},
    {35, 80, 80, 90},    {36, 180, 200, 180}, {37, 80, 90, 0},     {38, 200, 180, 180}, {39, 90, 80, 0},
    {40, 200, 200, 180}, {41, 90, 90, 0},     {45, 0, 200, 0},     {46, 128, 128, 128}, {50, 64, 64, 92},
    {51, 255, 255, 0},   {52, 0, 100, 200},   {53, 200, 200, 200}, {55, 0, 0, 0},
};
const int kDefaultFontSlots[] = {0, 1, 5, 6, 7, 10, 11, 12, 13, 15, 20};

} // namespace

QFont XoNamedFont(const QString& family, int points)
{
    QFont f(family, points);
    f.setStyleHint(QFont::SansSerif);
    return f;
}

// Slot 8 gives 128, 0, 0; slot 1 is not listed and falls through to black, as does a number out of
// range.
QColor XoPrefColorDefault(int slot)
{
    for (const ColorDefault& c : kColors)
        if (c.slot == slot) return QColor(c.r, c.g, c.b);
    return QColor(0, 0, 0);
}

// Helvetica, 10 points, normal weight, upright.
QFont XoPrefFontDefault() { return XoNamedFont(QStringLiteral("Helvetica"), 10); }

QColor XoPrefColor(int slot)
{
    // The range test has to come before the table is indexed.
    if (slot < 0 || slot >= XO_PREF_COLORS) return QColor(0, 0, 0);
    return PrefColors[slot] ? *PrefColors[slot] : XoPrefColorDefault(slot);
}

QFont XoPrefFont(int slot)
{
    if (slot >= 0 && slot < XO_PREF_FONTS && PrefFonts[slot]) return *PrefFonts[slot];
    return XoPrefFontDefault();
}

void XoSetBuiltinLook()
{
    // Objects already present are kept and written in place below, so pointers taken from the
    // tables stay valid.
    for (QColor*& c : PrefColors)
        if (!c) c = new QColor(0, 0, 0);
    for (QFont*& f : PrefFonts)
        if (!f) f = new QFont(XoPrefFontDefault());
    // The slot numbers index the table without a test, so an entry added to kColors must stay
    // below XO_PREF_COLORS.
    for (const ColorDefault& c : kColors) PrefColors[c.slot]->setRgb(c.r, c.g, c.b);
    for (int s : kDefaultFontSlots) *PrefFonts[s] = XoPrefFontDefault();
}

void XoFreeLook()
{
    for (QColor*& c : PrefColors) {
        delete c;
        c = nullptr;
    }
    for (QFont*& f : PrefFonts) {
        delete f;
        f = nullptr;
    }
}
