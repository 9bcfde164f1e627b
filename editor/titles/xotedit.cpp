// The title editor's operations on lines and runs: inserting a character, splitting a line
// and giving a font and a size to a line or its selection.
#include <QChar>

#include "xotchar.h"
#include "xotfont.h"

namespace {

// The numbers are QChar::Direction values: DirR, DirAL, DirRLE and DirRLO.
bool rightToLeft(int dir) { return dir == 1 || dir == 13 || dir == 14 || dir == 15; }

// Separators and punctuation take the direction of the run they are typed into.
bool neutral(QChar::Category c)
{
    switch (c) {
        case QChar::Separator_Space:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
        case QChar::Punctuation_Connector:
        case QChar::Punctuation_Dash:
        case QChar::Punctuation_Open:
        case QChar::Punctuation_Close:
        case QChar::Punctuation_InitialQuote:
        case QChar::Punctuation_FinalQuote:
        case QChar::Punctuation_Other:
            return true;
        default:
            return false;
    }
}

// A null font or a size of 0 leaves that property of the run as it is.
void apply(XoTCharblock* r, XoTFont* font, double size)
{
    if (font) {
        r->setFont(font);
        r->recalc();
    }
    if (size != 0) {
        r->size = size;
        r->recalc();
    }
}

} // namespace

// Returns 1 for a left-to-right character, and 0 for a right-to-left one or when there is no run
// at pos.
int XoTCharline::addChar(unsigned pos, unsigned short ch, bool overwrite, XoTFont* font, double size)
{
    int off = 0;
    // runAt takes an int, so a larger pos is capped rather than turning negative.
    XoTCharblock* r = runAt(int(pos > 0x7FFFFFFFu ? 0x7FFFFFFFu : pos), &off);
    if (!r) return 0;
    const QChar c(ch);
    int dir = int(c.direction());
    if (neutral(c.category())) dir = r->direction;
    const int result = rightToLeft(dir) ? 0 : 1;
    XoTCharblock* target = r;
    unsigned at = unsigned(off);
    // The run takes the character itself only if direction, font and size all agree. A digit has
    // direction 2 (DirEN), so typed into a run of direction 0 it gets a run of its own.
    if (dir == r->direction && (!font || font == r->font) && (size <= 0 || size == r->size)) {
        if (overwrite && at < r->count) {
            r->chars[at] = ch;
        } else {
            r->insertChar(at, ch);
        }
    } else {
        XoTCharblock* e = r->split(at, true);
        e->direction = dir;
        if (font) {
            e->setFont(font);
            e->recalc();
        }
        if (size != 0) {
            e->size = size;
            e->recalc();
        }
        e->insertChar(0, ch);
        target = e;
    }
    target->recalc();
    lineMetrics();
    return result;
}

// Returns null, with the line untouched, when there is no run at pos; otherwise the caller
// receives a newly allocated line.
XoTCharline* XoTCharline::split(int pos)
{
    int off = 0;
    XoTCharblock* r = runAt(pos, &off);
    if (!r) return nullptr;
    XoTCharblock* t = r->split(unsigned(off), false);
    // Getting r itself back means there is no second part to move, so the new line starts with an
    // empty run in r's style.
    if (t == r) {
        t = new XoTCharblock(r->font, QString(), r->size);
        t->direction = r->direction;
    } else {
        r->next = nullptr; // the new line takes t and every run after it
        t->prev = nullptr;
    }
    auto* line = new XoTCharline;
    // Any run the constructor made is freed first, or replacing the pointer would leak it.
    delete line->blocks;
    line->blocks = t;
    line->advance = advance;
    line->align = align;
    restructure();
    line->restructure();
    return line;
}

// Without whole, runs are cut at the edges of their selection so that only selected characters
// change; runs without a selection are skipped.
void XoTCharline::set(bool whole, XoTFont* font, double size)
{
    if (whole) {
        for (XoTCharblock* r = blocks; r; r = r->next) apply(r, font, size);
        restructure();
        return;
    }
    for (XoTCharblock* r = blocks; r;) {
        const int s = r->firstSelected();
        if (s < 0) {
            r = r->next;
            continue;
        }
        // This index is inclusive, hence the + 1 in the cuts below.
        const int e = r->lastSelected();
        const int last = int(r->count) - 1;
        if (s == 0 && e == last) {
            apply(r, font, size);
            r = r->next;
        } else if (s == 0) {
            XoTCharblock* tail = r->split(unsigned(e + 1), false);
            apply(r, font, size);
            r = tail->next;
        } else if (e == last) {
            XoTCharblock* t = r->split(unsigned(s), false);
            apply(t, font, size);
            r = t->next;
        } else {
            XoTCharblock* m = r->split(unsigned(s), false);
            // Positions now count from the start of m. With s = 2 and e = 4 in a run of 10, m
            // begins with 8 characters, is cut at 3 and keeps the selected three; tail holds the
            // other 5.
            XoTCharblock* tail = m->split(unsigned(e - s + 1), false);
            apply(m, font, size);
            r = tail->next;
        }
    }
    restructure();
}
