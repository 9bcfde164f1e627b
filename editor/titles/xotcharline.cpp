// Lines of a title: making, the line metrics step, normalising runs, and the markup form.
#include <QChar>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

#include "xotchar.h"
#include "xotfont.h"

namespace {

// strtod in the C locale (markup numbers use a period whatever the user's locale); numbers
// that do not parse, and infinities and NaNs, are 0.
double markupNumber(const QByteArray& text)
{
    static const locale_t c = newlocale(LC_NUMERIC_MASK, "C", locale_t(0));
    // Parsing stops at the first character that does not fit, so "12.5.3" gives 12.5.
    const double v = c ? strtod_l(text.constData(), nullptr, c) : std::strtod(text.constData(), nullptr);
    return std::isfinite(v) ? v : 0.0;
}

// Characters as 8-bit text; one above U+00FF ends it (the zero byte it becomes).
QByteArray eightBit(const QString& s)
{
    QByteArray out;
    out.reserve(s.size());
    for (const QChar c : s) {
        if (c.unicode() > 0xFF || c.unicode() == 0) break;
        out += char(c.unicode());
    }
    return out;
}

// Where the next tag starts: "<", an optional "/", then at least two word characters.
qsizetype findTag(const QString& m, qsizetype from)
{
    // An index at or past the end counts as no word character, so the look-ahead below needs no
    // length checks of its own. "<line" and "</font" are tags, while "a < b" and "<b>" are passed
    // over.
    auto word = [&](qsizetype i) {
        if (i >= m.size()) return false;
        const QChar c = m[i];
        return c.isLetterOrNumber() || c.isMark() || c == QLatin1Char('_');
    };
    for (qsizetype i = m.indexOf(QLatin1Char('<'), from); i >= 0; i = m.indexOf(QLatin1Char('<'), i + 1)) {
        qsizetype j = i + 1;
        if (j < m.size() && m[j] == QLatin1Char('/') && word(j + 1) && word(j + 2)) return i;
        if (word(j) && word(j + 1)) return i;
    }
    return -1;
}

bool at(const QString& m, qsizetype pos, QLatin1String text)
{
    return QStringView(m).mid(pos).startsWith(text);
}

QString escapeText(const QString& s)
{
    // With every "<" replaced, a "</font>" typed in a title cannot end its run early when create
    // reads it. "&" is replaced too, so a typed "&lt;" is written as "&amp;lt;" and comes back as
    // typed.
    QString out;
    out.reserve(s.size());
    for (const QChar c : s) {
        if (c == QLatin1Char('&'))
            out += QLatin1String("&amp;");
        else if (c == QLatin1Char('<'))
            out += QLatin1String("&lt;");
        else
            out += c;
    }
    return out;
}

// Only the two escapes flatten writes are read back; any other "&" stays as it stands.
QString unescapeText(const QString& s)
{
    if (!s.contains(QLatin1Char('&'))) return s;
    QString out;
    out.reserve(s.size());
    // One pass, and what is written is not read again, so "&amp;lt;" becomes "&lt;" and not "<".
    // The jumps of 3 and 4 are one short of the escape's length because the loop adds the last
    // step.
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i] == QLatin1Char('&')) {
            if (at(s, i, QLatin1String("&lt;"))) {
                out += QLatin1Char('<');
                i += 3;
                continue;
            }
            if (at(s, i, QLatin1String("&amp;"))) {
                out += QLatin1Char('&');
                i += 4;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

void unlinkLine(XoTCharline* line)
{
    // The list's first pointer is not known here; a caller that removes the first line has to move
    // that pointer itself.
    if (line->prev) line->prev->next = line->next;
    if (line->next) line->next->prev = line->prev;
    line->prev = line->next = nullptr;
}

} // namespace

XoTCharline::XoTCharline()
{
    blocks = new XoTCharblock(XoTFont::root, QString(), 32.0);
    lineMetrics();
}

XoTCharline::~XoTCharline()
{
    for (XoTCharblock* r = blocks; r;) {
        XoTCharblock* n = r->next;
        delete r;
        r = n;
    }
}

void XoTCharline::freeList(XoTCharline* first)
{
    // Only follows next, so it must start at the head; lines before the argument would keep a
    // pointer to freed memory.
    while (first) {
        XoTCharline* n = first->next;
        delete first;
        first = n;
    }
}

void XoTCharline::lineMetrics()
{
    // Starting from 0 keeps ascent from going below 0 and descent from going above it. Runs have
    // to be measured before this step: widths 40 and 25 give offsets 0 and 40 and a line width of
    // 65.
    width = ascent = descent = 0;
    for (XoTCharblock* r = blocks; r; r = r->next) {
        r->x = width;
        r->y = 0;
        width += r->width;
        if (r->ascent > ascent) ascent = r->ascent;
        if (r->descent < descent) descent = r->descent;
    }
}

int XoTCharline::charCount() const
{
    int n = 0;
    for (const XoTCharblock* r = blocks; r; r = r->next) n += int(r->count);
    return n;
}

XoTCharblock* XoTCharline::runAt(int pos, int* offset) const
{
    if (!blocks) return nullptr;
    // With runs of 3 and 2 characters, position 3 is offset 0 of the second run, and position 5
    // gives that run with offset 2. That last offset equals its count and is no valid index, so
    // callers compare it with count before reading. Empty runs are stepped over.
    int p = pos < 0 ? 0 : pos;
    for (XoTCharblock* r = blocks; r; r = r->next) {
        if (p < int(r->count)) {
            if (offset) *offset = p;
            return r;
        }
        p -= int(r->count);
    }
    XoTCharblock* last = lastRun();
    if (offset) *offset = int(last->count);
    return last;
}

XoTCharblock* XoTCharline::lastRun() const
{
    XoTCharblock* r = blocks;
    while (r && r->next) r = r->next;
    return r;
}

bool XoTCharline::hasSelection() const
{
    for (const XoTCharblock* r = blocks; r; r = r->next)
        if (r->hasSelection()) return true;
    return false;
}

bool XoTCharline::clearSelection()
{
    bool any = false;
    for (XoTCharblock* r = blocks; r; r = r->next)
        for (uint32_t i = 0; i < r->count; ++i)
            if (r->selected[i]) {
                r->selected[i] = 0;
                any = true;
            }
    return any;
}

void XoTCharline::appendRunsOf(XoTCharline* other)
{
    if (!other || !other->blocks) return;
    XoTCharblock* last = lastRun();
    if (!last) {
        blocks = other->blocks;
    } else {
        last->next = other->blocks;
        other->blocks->prev = last;
    }
    // Clearing this hands the runs over; otherwise both destructors would free them. Offsets and
    // line size are still the old ones until lineMetrics or restructure runs.
    other->blocks = nullptr;
}

void XoTCharline::restructure()
{
    XoTCharblock* a = blocks;
    // The loop needs a following run, so the last one is never dropped, even when empty, and a
    // line that had runs keeps at least one.
    while (a && a->next) {
        XoTCharblock* b = a->next;
        if (a->font == b->font && a->size == b->size && a->direction == b->direction) {
            // b's characters join a with their flags; a is measured once they are all in.
            for (uint32_t i = 0; i < b->count; ++i) {
                if (int64_t(a->count) >= a->capacity) a->enlarge(a->count + 32);
                a->chars[a->count] = b->chars[i];
                a->selected[a->count] = b->selected[i];
                ++a->count;
            }
            a->recalc();
            // b is taken out of the chain in both directions before it is deleted; its destructor
            // gives back its font reference, while a keeps its own.
            a->next = b->next;
            if (b->next) b->next->prev = a;
            delete b;
            a = a->next;
        } else if (a->count == 0) {
            // b takes the empty run's place and becomes the line's first run when a had no
            // predecessor.
            XoTCharblock* after = b->next;
            if (a->prev)
                a->prev->next = b;
            else
                blocks = b;
            b->prev = a->prev;
            delete a;
            a = after;
        } else {
            a = b;
        }
    }
    lineMetrics();
}

XoTCharline* XoTCharline::create(const QString& m)
{
    const qsizetype n = m.size();
    XoTCharline* first = nullptr;
    XoTCharline* current = nullptr;
    qsizetype pos = 0;
    for (;;) {
        const qsizetype tag = findTag(m, pos);
        // The first tag that is not a line ends the parse, and the lines read so far are returned.
        if (tag < 0 || !at(m, tag, QLatin1String("<line"))) break;
        auto* line = new XoTCharline;
        if (!first) {
            first = line;
        } else {
            current->next = line;
            line->prev = current;
            // The previous line has all its runs by now, so it is normalised here; the last line
            // gets the same after the loop.
            current->restructure();
        }
        current = line;

        // Attributes, up to ">".
        pos = tag + 5;
        bool closed = false;
        // Each round moves pos forward: past spaces, a known attribute, or an unknown word up to
        // the next space or ">". That is why odd attributes cannot keep the loop running.
        while (pos < n) {
            while (pos < n && m[pos].isSpace()) ++pos;
            if (pos >= n) break;
            if (m[pos] == QLatin1Char('>')) {
                ++pos;
                closed = true;
                break;
            }
            if (at(m, pos, QLatin1String("align=\""))) {
                pos += 7;
                if (at(m, pos, QLatin1String("right\""))) {
                    line->align = 1;
                    pos += 6;
                } else if (at(m, pos, QLatin1String("center\""))) {
                    line->align = 2;
                    pos += 7;
                } else {
                    // Any other value is skipped up to its closing quote and taken as left;
                    // without a closing quote the rest of the markup is used up and the line
                    // counts as unclosed.
                    const qsizetype q = m.indexOf(QLatin1Char('"'), pos);
                    pos = q < 0 ? n : q + 1;
                    line->align = 0;
                }
            } else if (at(m, pos, QLatin1String("advance="))) {
                pos += 8;
                QByteArray digits;
                // No sign is accepted, so the advance cannot be negative. For "advance=-5" no
                // digits are collected, the advance becomes 0, and "-5" is then skipped as an
                // unknown word.
                while (pos < n && (m[pos].isDigit() || m[pos] == QLatin1Char('.'))) {
                    digits += char(m[pos].unicode() & 0xFF);
                    ++pos;
                }
                line->advance = markupNumber(digits);
            } else {
                while (pos < n && !m[pos].isSpace() && m[pos] != QLatin1Char('>')) ++pos;
            }
        }
        if (!closed) {
            // Markup that ends inside a line tag: the line is dropped, earlier lines are kept.
            if (line->prev) current = line->prev;
            else first = current = nullptr;
            // unlinkLine clears the line's own links, so current had to be read from prev before
            // this call.
            unlinkLine(line);
            delete line;
            break;
        }

        // The placeholder run goes; the font elements bring the runs.
        delete line->blocks;
        line->blocks = nullptr;
        XoTCharblock* last = nullptr;
        for (;;) {
            const qsizetype t = findTag(m, pos);
            if (t < 0) break;
            if (at(m, t, QLatin1String("</line>"))) {
                pos = t + 7;
                break;
            }
            const qsizetype f = m.indexOf(QLatin1String("<font face=\""), pos);
            if (f < 0) break;
            qsizetype p = f + 12;
            qsizetype q = m.indexOf(QLatin1Char('"'), p);
            // A missing closing quote takes the rest of the markup as the name.
            const QString face = QString::fromLatin1(eightBit(m.mid(p, (q < 0 ? n : q) - p)));
            pos = q < 0 ? n : q + 1;
            const qsizetype s = m.indexOf(QLatin1String("size="), pos);
            if (s < 0) break;
            p = s + 5;
            q = m.indexOf(QLatin1Char('>'), p);
            const QByteArray sizeText = eightBit(m.mid(p, (q < 0 ? n : q) - p));
            pos = q < 0 ? n : q + 1;
            XoTFont* font = XoTFont::find(face);
            // A face that is not found is replaced by the first font of the list, so the text
            // survives with another look.
            if (!font) font = XoTFont::root;
            if (!font) {
                // The unfinished line is already linked into the list, so this frees it too, along
                // with the runs it has gathered.
                freeList(first);
                return nullptr;
            }
            const double size = markupNumber(sizeText);
            const qsizetype e = m.indexOf(QLatin1String("</font>"), pos);
            // A run without its closing tag is dropped, but the runs before it stay in the line.
            if (e < 0) break;
            auto* run = new XoTCharblock(font, unescapeText(m.mid(pos, e - pos)), 32.0);
            run->size = size;
            // The constructor measured the run at 32, so it is measured again at the size from the
            // markup.
            run->recalc();
            if (last) {
                last->next = run;
                run->prev = last;
            } else {
                line->blocks = run;
            }
            last = run;
            pos = e + 7;
        }
        // A line without runs is removed, which keeps the rule that a line has at least one. first
        // and current stay either both set or both null, and the linking of the next line relies
        // on that.
        if (!line->blocks) {
            current = line->prev;
            if (line == first) first = line->next;
            unlinkLine(line);
            delete line;
        }
    }
    if (current) current->restructure();
    return first;
}

QString XoTCharline::flatten() const
{
    QString out;
    for (const XoTCharline* l = this; l; l = l->next) {
        out += QLatin1String("<line align=\"");
        out += l->align == 1 ? QLatin1String("right") : l->align == 2 ? QLatin1String("center") : QLatin1String("left");
        out += QLatin1String("\" advance=");
        // QString::number writes a period in every locale, which is what markupNumber reads. Two
        // decimals are kept, so 31.456 comes back as 31.46.
        out += QString::number(l->advance, 'f', 2);
        out += QLatin1Char('>');
        for (const XoTCharblock* r = l->blocks; r; r = r->next) {
            out += QLatin1String("<font face=\"");
            if (r->font) out += r->font->name;
            out += QLatin1String("\" size=");
            out += QString::number(r->size, 'f', 2);
            out += QLatin1Char('>');
            // The whole run is written whatever is selected; selection flags have no place in the
            // markup and are clear after reading it back.
            out += escapeText(r->getText(false));
            out += QLatin1String("</font>");
        }
        out += QLatin1String("</line>");
    }
    return out;
}
