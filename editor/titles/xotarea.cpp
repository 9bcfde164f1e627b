// The title text area: the title's lines, the cursor and the selection, keys, mouse and the
// context menu. Drawing and the scroll-view terms are in xotareapaint.cpp.
#include "xotarea.h"

#include <QAction>
#include <QClipboard>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>

#include "twmodifiers.h"
#include "xopic.h"
#include "xoprompter.h"
#include "xotchar.h"
#include "xotfont.h"

namespace {

// The bit layout is the one TwModifierState reports, so the modifiers of an event and the live
// keyboard state can be tested with the same masks.
constexpr int kShift = 0x100, kControl = 0x200;

// The offset is checked against the run's count because a position at the end of a line has no
// character and so counts as not selected.
bool selectedAt(const XoTCharline* line, int p)
{
    int off = 0;
    const XoTCharblock* r = line->runAt(p, &off);
    return r && off < int(r->count) && r->selected[size_t(off)];
}

// Gives a null QChar where there is no character. That is neither a letter nor a number, so the
// word scan of a double click ends there without a test of its own.
QChar charAt(const XoTCharline* line, int p)
{
    int off = 0;
    const XoTCharblock* r = line->runAt(p, &off);
    return r && off < int(r->count) ? QChar(r->chars[size_t(off)]) : QChar();
}

// Sets the flags of the characters [from, to) of a line to on, or toggles them; true when any changed.
bool markRange(XoTCharline* line, int from, int to, int mode /* 0 clear, 1 set, 2 toggle */)
{
    // Positions are counted across the runs: with runs of 3 and 4 characters, [2, 5) touches index
    // 2 of the first and indexes 0 and 1 of the second. Ends outside the line do no harm, and an
    // empty range marks nothing.
    bool changed = false;
    int start = 0;
    for (XoTCharblock* r = line->blocks; r; r = r->next) {
        for (uint32_t i = 0; i < r->count; ++i) {
            const int p = start + int(i);
            if (p < from || p >= to) continue;
            const uint8_t old = r->selected[i];
            r->selected[i] = mode == 2 ? uint8_t(old ? 0 : 1) : uint8_t(mode);
            // Flags are compared as on or off, not by value, so setting a flag that is already on
            // does not ask the caller for a redraw.
            changed = changed || (old != 0) != (r->selected[i] != 0);
        }
        start += int(r->count);
    }
    return changed;
}

int bitsOf(Qt::KeyboardModifiers m)
{
    return (m & Qt::ShiftModifier ? kShift : 0) | (m & Qt::ControlModifier ? kControl : 0) |
           (m & Qt::AltModifier ? 0x400 : 0);
}

} // namespace

// Scope guard that makes the event's own modifiers the ones modifierState() returns while a
// handler runs. It puts back the former value instead of -1, so an event handled inside another
// leaves the outer one's modifiers intact. It must be a named local, or it would end at once.
struct XoTArea::HeldModifiers {
    XoTArea* area;
    int old;
    HeldModifiers(XoTArea* a, const QInputEvent* e) : area(a), old(a->eventModifiers)
    {
        area->eventModifiers = bitsOf(e->modifiers());
    }
    ~HeldModifiers() { area->eventModifiers = old; }
};

// A negative value means that no key or mouse event is being handled, and the live keyboard state
// is used instead.
int XoTArea::modifierState() const { return eventModifiers >= 0 ? eventModifiers : TwModifierState(); }

XoTArea::XoTArea(QWidget* parent) : QAbstractScrollArea(parent)
{
    setObjectName(QStringLiteral("XoTArea"));
    setMinimumSize(120, 60);
    // Qt does not erase the background of an opaque viewport, so painting has to cover every
    // exposed pixel itself.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setAttribute(Qt::WA_StaticContents);
    viewport()->setFocusPolicy(Qt::StrongFocus);
    // A click on the viewport gives the focus to the area itself, where the key and focus handlers
    // are.
    viewport()->setFocusProxy(this);
    viewport()->setCursor(Qt::IBeamCursor);
    setFocusPolicy(Qt::StrongFocus);
    // Without a loaded font no line is made and currentLine stays null, which is why the handlers
    // test it before they use it.
    if (XoTFont::root) {
        firstLine = currentLine = new XoTCharline();
        cursorPos = 0;
        // The current attributes start equal to those of the first line, so check_FS() reports
        // only later differences.
        currentFont = firstLine->blocks->font;
        currentSize = firstLine->blocks->size;
        currentAdvance = firstLine->advance;
        currentAlignment = firstLine->align;
    }
    // The timer is only made here; focusInEvent() and moveCursor() start it.
    cursorTimer = new QTimer(this);
    cursorTimer->setObjectName(QStringLiteral("CursorTimer"));
    connect(cursorTimer, &QTimer::timeout, this, &XoTArea::blink);
    connect(this, &XoTArea::contentsMoving, this, &XoTArea::slotContentsMoving);
}

XoTArea::~XoTArea()
{
    XoTCharline::freeList(firstLine);
    firstLine = currentLine = nullptr;
    if (picture) XoPicDelete(picture);
    picture = nullptr;
}

bool XoTArea::create(const QString& markup)
{
    XoTCharline::freeList(firstLine);
    firstLine = currentLine = XoTCharline::create(markup);
    // Scaling comes before the layout, so that refresh() draws the line at its final size.
    fit();
    refresh();
    // Set to -1 so that check_FS() sees a difference and announces the alignment of the new title,
    // even when it equals that of the old one.
    currentAlignment = -1;
    check_FS();
    emit textChanged();
    return firstLine != nullptr;
}

XoTCharline* XoTArea::lastLine() const
{
    XoTCharline* l = firstLine;
    while (l && l->next) l = l->next;
    return l;
}

void XoTArea::fit()
{
    // An empty line has no extent to scale by, so it is left as it is.
    if (!fitMode || !picture || !currentLine || currentLine->charCount() == 0) return;
    // The descent is negative below the baseline, so the difference is the full height: ascent 20
    // and descent -5 give 25.
    const double h = currentLine->ascent - currentLine->descent;
    if (!(currentLine->width > 0) || !(h > 0)) return;
    const double s = std::min((picture->width - 8) / currentLine->width, (picture->height - 8) / h);
    for (XoTCharblock* r = currentLine->blocks; r; r = r->next) {
        // The run's offsets and the line's advance are scaled with the size to keep the
        // proportions; lineMetrics() follows once all runs have changed.
        r->size *= s;
        r->recalc();
        r->x *= s;
        r->y *= s;
    }
    currentLine->advance *= s;
    currentLine->lineMetrics();
    resizeContents(picture->width + 2, picture->height + 2);
}

void XoTArea::check_FS()
{
    if (!currentLine) return;
    // The character before the cursor decides, or the first one at the line's start. With the
    // cursor at 3 between the runs "abc" and "de", index 2 is looked up, so typed text continues
    // the style of "abc".
    const XoTCharblock* r = currentLine->runAt(cursorPos > 0 ? cursorPos - 1 : 0, nullptr);
    if (!r) return;
    // Each field is stored before its signal goes out, so a slot that reads it finds the new value
    // and a nested call does not report the same change again.
    if (r->font != currentFont) {
        currentFont = r->font;
        emit currentFontChanged(currentFont);
    }
    if (r->size != currentSize) {
        currentSize = r->size;
        emit currentSizeChanged(currentSize);
    }
    if (currentLine->advance != currentAdvance) {
        currentAdvance = currentLine->advance;
        emit currentAdvanceChanged(currentAdvance);
    }
    if (currentLine->align != currentAlignment) {
        currentAlignment = currentLine->align;
        emit currentAlignmentChanged(currentAlignment);
    }
}

bool XoTArea::moveCursor(XoTCharline* line, int pos, bool deselect, bool select)
{
    XoTCharline* target = line ? line : currentLine;
    // Calls that do not deselect, such as those of the mouse, end here when the area has no focus
    // or the cursor would stay in place. With deselect set the move is always carried out, which
    // the editing keys need after the text has changed.
    if (!deselect && (!focused || (target == currentLine && pos == cursorPos))) {
        check_FS();
        return false;
    }
    // The caret is taken off the image while cursorRect still tells where it was drawn, and the
    // timer is stopped so that no blink comes in between.
    cursorTimer->stop();
    repaintCaretBand();
    line = target;
    const int count = line ? line->charCount() : 0;
    pos = std::clamp(pos, 0, count);
    // Shift with select takes precedence over deselect: callers pass both as true, and the
    // selection is then extended and not cleared.
    if ((modifierState() & kShift) && select && currentLine && line) {
        // An edit may have shortened the line since the cursor was set, so the old position is
        // limited to the present length.
        const int old = std::min(cursorPos, currentLine->charCount());
        if (line == currentLine) {
            // Toggling lets the selection grow and shrink. From 2 to 5 it turns on 2, 3 and 4;
            // going back to 3 turns 3 and 4 off again and leaves 2 selected.
            markRange(line, std::min(old, pos), std::max(old, pos), 2);
        } else {
            // The lines carry no index, so the order is found by walking on from the current line;
            // a target not met there lies before it.
            bool after = false;
            for (XoTCharline* l = currentLine->next; l; l = l->next)
                if (l == line) after = true;
            XoTCharline* from = after ? currentLine : line;
            XoTCharline* to = after ? line : currentLine;
            const int fromPos = after ? old : pos, toPos = after ? pos : old;
            // The tail of the upper line, all lines between and the head of the lower line are
            // toggled, which is the text passed over by the cursor.
            markRange(from, fromPos, from->charCount(), 2);
            for (XoTCharline* l = from->next; l && l != to; l = l->next) markRange(l, 0, l->charCount(), 2);
            markRange(to, 0, toPos, 2);
        }
        refresh();
    } else if (deselect && currentLine && currentLine->hasSelection()) {
        currentLine->clearSelection();
        refresh();
    }
    repaintCaretBand();
    currentLine = line;
    cursorPos = pos;
    // Before the first layout there is no image to draw on, and only the position is recorded.
    if (line && !shown.isNull()) {
        QPainter p(&shown);
        displayCursor(&p);
    }
    // Starting the timer anew gives the caret a full half second at its new place before the next
    // blink.
    cursorTimer->start(500);
    // The caret's rectangle is in view coordinates, while ensureVisible() takes a contents point,
    // so the scroll position is added.
    const QRect moved = cursorRect.translated(contentsX(), contentsY());
    const QRect visible(contentsX(), contentsY(), visibleWidth(), visibleHeight());
    if (!visible.contains(moved)) ensureVisible(moved.left(), moved.top());
    check_FS();
    return true;
}

// Makes an unlinked line with the attributes at the cursor, so that a title whose lines have all
// been deleted goes on in the same style. The caller links it.
XoTCharline* XoTArea::newDefaultLine()
{
    auto* l = new XoTCharline();
    l->set(true, currentFont, currentSize);
    l->align = currentAlignment;
    l->advance = currentAdvance;
    return l;
}

bool XoTArea::deleteSelected()
{
    // k counts the lines that lost characters. With one such line, P is the place where its
    // deleted text began: for the runs "abc" and "def" with c and d selected, "abef" is left and P
    // is 2.
    int k = 0, P = 0;
    for (XoTCharline* l = firstLine; l; l = l->next) {
        int start = 0, first = -1;
        for (XoTCharblock* r = l->blocks; r; r = r->next) {
            const int s = r->firstSelected();
            if (s >= 0) {
                const int e = r->lastSelected();
                if (first < 0) first = start + s;
                // Removal runs from the back, because each removed character shifts those behind
                // it and would make higher indexes wrong.
                for (int i = e; i >= s; --i) {
                    r->removeChar(unsigned(i));
                    r->recalc();
                }
            }
            start += int(r->count);
        }
        if (first >= 0) {
            l->restructure();
            ++k;
            P += first;
        }
    }
    // Emptied lines are dropped only when the selection reached over more than one line; deleting
    // the whole text of a single line keeps it as an empty line.
    if (k > 1) {
        for (XoTCharline* l = firstLine; l;) {
            // The successor is read first, since l may be deleted below.
            XoTCharline* n = l->next;
            if (l->blocks && !l->blocks->next && l->blocks->count == 0) {
                // firstLine and currentLine are moved off the line before it is deleted; the
                // current line becomes the next one, or the previous one at the end of the list.
                if (l == firstLine) firstLine = l->next;
                if (l == currentLine) currentLine = l->next ? l->next : l->prev;
                if (l->prev) l->prev->next = l->next;
                if (l->next) l->next->prev = l->prev;
                delete l;
            }
            l = n;
        }
    }
    // After the call there is a current line even if all lines went or none existed. Typing and
    // pasting rely on this and use currentLine without a test.
    if (!currentLine) currentLine = firstLine;
    if (!currentLine) {
        firstLine = currentLine = newDefaultLine();
        cursorPos = 0;
    }
    if (k > 0) {
        // The order matters: the sizes are settled, then the lines are laid out, and only then is
        // the caret placed from the new layout.
        fit();
        refresh();
        moveCursor(nullptr, P, true, true);
        emit textChanged();
    }
    return k > 0;
}

void XoTArea::mapToPic(int x, int y, double* px, double* py, XoTCharline** line, double* pos, bool strict)
{
    *px = x;
    *py = (picture ? picture->height : visibleHeight()) - y;
    *line = nullptr;
    *pos = -1.0;
    // Picture rows count upwards, so y 30 in a picture 100 high becomes 70, and a line covers the
    // rows from its descent to its ascent around its baseline.
    XoTCharline* found = nullptr;
    for (XoTCharline* l = firstLine; l; l = l->next)
        if (l->y + l->descent < *py && *py < l->y + l->ascent) {
            found = l;
            break;
        }
    if (!found) {
        if (strict || !firstLine) return;
        // Outside all lines, a point at or above the bottom of the first line is given to the
        // first line and any other to the last.
        found = *py >= firstLine->y + firstLine->descent ? firstLine : lastLine();
    }
    *line = found;
    const int n = found->charCount();
    // The fraction tells how far into a character the point lies: with character 2 spanning 40 to
    // 50, x = 45 gives 2.5, which callers round to the nearest gap. Left of the line the result is
    // negative and past its end it is the character count, so callers limit it or leave that to
    // moveCursor().
    double left = found->x;
    for (int i = 0; i < n; ++i) {
        int off = 0;
        const XoTCharblock* r = found->runAt(i, &off);
        const double right = found->x + r->x + r->positions[size_t(off)];
        if (x < right) {
            *pos = i + (x - left) / (right - left);
            return;
        }
        left = right;
    }
    *pos = n;
}

void XoTArea::setAlignment(int al)
{
    if (!currentLine) return;
    // The current line is aligned even with nothing selected, and so is each line that holds a
    // selected character.
    for (XoTCharline* l = firstLine; l; l = l->next)
        if (l == currentLine || l->hasSelection()) l->align = al;
    refresh();
    check_FS();
    emit textChanged();
}

void XoTArea::blink()
{
    // The caret is drawn with XOR, so each tick turns it from shown to hidden or back.
    if (!currentLine || shown.isNull()) return;
    QPainter p(&shown);
    displayCursor(&p);
}

// The picture is drawn for one scroll position, so scrolling needs a new layout at the position
// the signal carries.
void XoTArea::slotContentsMoving(int x, int y) { refresh(x, y); }

// ---- clipboard and menu

QString XoTArea::selectionText() const
{
    QString out;
    bool taking = false;
    for (const XoTCharline* l = firstLine; l; l = l->next) {
        // Collection starts at the first line with selected characters and ends at the next line
        // without any.
        if (!l->hasSelection()) {
            if (taking) break;
            continue;
        }
        // The line feed goes in front of each further line, so the text does not end with one.
        if (taking) out += QLatin1Char('\n');
        taking = true;
        for (const XoTCharblock* r = l->blocks; r; r = r->next) out += r->getText(true);
    }
    return out;
}

namespace {

QString clipboardText()
{
    // This overload of text() takes the subtype by reference and so needs a variable; "plain" asks
    // for plain text and leaves out other text formats such as HTML.
    QString subtype = QStringLiteral("plain");
    return QGuiApplication::clipboard()->text(subtype, QClipboard::Clipboard);
}

} // namespace

QMenu* XoTArea::buildPopupMenu()
{
    auto* menu = new QMenu(this);
    QAction* copy = menu->addAction(tr("&Copy"));
    // The data values are the ids doPopUpMenu() takes. The keys shown beside the commands are
    // handled in keyPressEvent().
    copy->setData(1);
    copy->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    copy->setEnabled(!selectionText().isEmpty());
    QAction* paste = menu->addAction(tr("&Paste"));
    paste->setData(2);
    paste->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_V));
    paste->setEnabled(!clipboardText().isEmpty());
    menu->addSeparator();
    QAction* all = menu->addAction(tr("Select &All"));
    all->setData(3);
    all->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
    return menu;
}

void XoTArea::doPopUpMenu(int id)
{
    // Both texts are taken on entry, before a menu is open and before a paste deletes the
    // selection.
    const QString clip = clipboardText();
    const QString sel = selectionText();
    if (id == 0) {
        QMenu* menu = buildPopupMenu();
        XoPrompt q;
        q.kind = XO_PROMPT_QUESTION;
        q.parent = this;
        q.caption = tr("Title text");
        q.text = tr("Choose a command");
        q.buttons = {tr("&Copy"), tr("&Paste"), tr("Select &All"), tr("Cancel")};
        q.defaultButton = 3;
        q.escapeButton = 3;
        // The menu takes the place of the prompt's dialog and must answer with a button index,
        // which is one less than the action's data: Paste holds 2 and answers 1. A menu closed
        // without a choice answers 3, the Cancel button.
        q.dialog = [menu]() {
            QAction* a = menu->exec(QCursor::pos());
            return a ? a->data().toInt() - 1 : 3;
        };
        const int answer = XoAsk(q);
        // The answer is turned back into an action, so that a disabled command is refused however
        // the answer was given. Cancel looks for the data value 4, which no action has, and ends
        // as 0.
        QAction* chosen = nullptr;
        for (QAction* a : menu->actions())
            if (!a->isSeparator() && a->data().toInt() == answer + 1) chosen = a;
        id = chosen && chosen->isEnabled() ? answer + 1 : 0;
        // The prompt's function holds this pointer, so the menu may go only after XoAsk() has
        // returned and the chosen action has been read.
        delete menu;
        if (id == 0) return;
    }
    if (id == 1) {
        QGuiApplication::clipboard()->setText(sel, QClipboard::Clipboard);
    } else if (id == 2) {
        deleteSelected();
        if (clip.isEmpty()) return;
        for (const QChar c : clip) {
            // Control characters are dropped except the line feed, which splits the line; "a\r\nb"
            // therefore gives two lines and no stray character.
            if (c.unicode() > 0x1F) {
                currentLine->addChar(unsigned(cursorPos), c.unicode(), false, currentFont, currentSize);
                ++cursorPos;
            } else if (c == QLatin1Char('\n')) {
                XoTCharline* n = currentLine->split(cursorPos);
                if (!n) continue;
                // The new line takes over the old successor before currentLine->next is
                // overwritten. It then becomes the current line, so that the rest of the text goes
                // into it from position 0.
                n->prev = currentLine;
                n->next = currentLine->next;
                if (currentLine->next) currentLine->next->prev = n;
                currentLine->next = n;
                currentLine = n;
                cursorPos = 0;
            }
        }
        refresh();
        emit textChanged();
    } else if (id == 3) {
        // Flags are set, not toggled, so selecting all over a partial selection is right too. The
        // text stays the same, hence no textChanged.
        for (XoTCharline* l = firstLine; l; l = l->next) markRange(l, 0, l->charCount(), 1);
        refresh();
    }
}

// ---- keys

bool XoTArea::event(QEvent* e)
{
    // Accepting a ShortcutOverride makes Qt deliver the key as an ordinary key press, so that
    // window shortcuts on the same keys do not take it while a title is edited.
    if (e->type() == QEvent::ShortcutOverride) {
        auto* k = static_cast<QKeyEvent*>(e);
        // The keypad flag is removed so that digits typed on the keypad count as keys without
        // modifiers.
        const Qt::KeyboardModifiers mods = k->modifiers() & ~Qt::KeypadModifier;
        const int key = k->key();
        static const int plain[] = {Qt::Key_Backspace, Qt::Key_Return, Qt::Key_Enter, Qt::Key_Delete,
                                    Qt::Key_Home,      Qt::Key_End,    Qt::Key_Left,  Qt::Key_Up,
                                    Qt::Key_Right,     Qt::Key_Down,   Qt::Key_PageUp, Qt::Key_PageDown};
        const bool listed = std::find(std::begin(plain), std::end(plain), key) != std::end(plain);
        // Codes below 0x1000 are the character keys; Qt's special keys lie far above that, so
        // those the editor uses are listed by name.
        if ((mods == Qt::NoModifier && (key < 0x1000 || listed)) ||
            ((mods & Qt::ControlModifier) && (key == Qt::Key_A || key == Qt::Key_C || key == Qt::Key_V)))
            k->accept();
    }
    return QAbstractScrollArea::event(e);
}

// Needs a line that has a successor. The successor is deleted, so a caller whose currentLine is
// that successor must set it anew at once.
void XoTArea::joinNext(XoTCharline* line)
{
    XoTCharline* l = line->next;
    line->next = l->next;
    if (l->next) l->next->prev = line;
    line->appendRunsOf(l);
    line->restructure();
    delete l;
}

void XoTArea::keyPressEvent(QKeyEvent* e)
{
    e->accept();
    const HeldModifiers held(this, e);
    const bool control = modifierState() & kControl;
    const int key = e->key();
    // The cursor is a public field and the text may have been replaced since it was set, so it is
    // brought into the line before any key uses it as an index.
    if (currentLine) cursorPos = std::clamp(cursorPos, 0, currentLine->charCount());
    switch (key) {
    case Qt::Key_Backspace: {
        if (!currentLine || deleteSelected()) return;
        if (cursorPos == 0) {
            XoTCharline* p = currentLine->prev;
            if (!p) return;
            // The length before the joining is where the two texts meet: "abc" joined with "de"
            // puts the cursor at 3.
            const int n = p->charCount();
            joinNext(p);
            currentLine = p;
            fit();
            refresh();
            moveCursor(nullptr, n, true, true);
            emit textChanged();
            check_FS();
            return;
        }
        int off = 0;
        // The cursor was limited to the line and is above 0 here, so there is a character before
        // it and a run that holds it.
        XoTCharblock* r = currentLine->runAt(cursorPos - 1, &off);
        r->removeChar(unsigned(off));
        r->recalc();
        currentLine->restructure();
        fit();
        refresh();
        moveCursor(nullptr, cursorPos - 1, true, true);
        emit textChanged();
        check_FS();
        return;
    }
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        if (!currentLine) return;
        XoTCharline* n = currentLine->split(cursorPos);
        if (!n) return;
        n->prev = currentLine;
        n->next = currentLine->next;
        if (currentLine->next) currentLine->next->prev = n;
        currentLine->next = n;
        // Laid out before the caret goes to the new line, so that the caret and the scroll
        // position are taken from the new line's real place; Shift does not select over a
        // line break.
        refresh();
        moveCursor(n, 0, true, false);
        check_FS();
        emit textChanged();
        return;
    }
    case Qt::Key_Delete: {
        if (!currentLine) return;
        if (deleteSelected()) {
            fit();
            refresh();
            check_FS();
            return;
        }
        // At the end of a line the next line is pulled up, and on the last line nothing happens.
        // The cursor keeps its position in both branches, so it is not moved.
        if (cursorPos >= currentLine->charCount()) {
            if (!currentLine->next) return;
            joinNext(currentLine);
        } else {
            int off = 0;
            XoTCharblock* r = currentLine->runAt(cursorPos, &off);
            r->removeChar(unsigned(off));
            r->recalc();
            currentLine->restructure();
        }
        fit();
        refresh();
        check_FS();
        emit textChanged();
        return;
    }
    case Qt::Key_Home:
        if (currentLine) moveCursor(control ? firstLine : currentLine, 0, true, true);
        return;
    case Qt::Key_End:
        if (currentLine) {
            XoTCharline* l = control ? lastLine() : currentLine;
            moveCursor(l, l->charCount(), true, true);
        }
        return;
    case Qt::Key_Left:
        if (!currentLine) return;
        if (cursorPos > 0)
            moveCursor(nullptr, cursorPos - 1, true, true);
        else if (currentLine->prev)
            moveCursor(currentLine->prev, currentLine->prev->charCount() - 1, true, true);
        return;
    case Qt::Key_Right:
        if (!currentLine) return;
        if (cursorPos < currentLine->charCount())
            moveCursor(nullptr, cursorPos + 1, true, true);
        else if (currentLine->next)
            moveCursor(currentLine->next, 0, true, true);
        return;
    case Qt::Key_Up:
        // The character index is kept, not the horizontal place; moveCursor() limits it to a
        // shorter line.
        if (currentLine && currentLine->prev) moveCursor(currentLine->prev, cursorPos, true, true);
        return;
    case Qt::Key_Down:
        if (currentLine && currentLine->next) moveCursor(currentLine->next, cursorPos, true, true);
        return;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: {
        if (!currentLine) return;
        XoTCharline* l = currentLine;
        // A page is up to ten lines; the walk stops early at the first or last line.
        for (int i = 0; i < 10; ++i) {
            XoTCharline* n = key == Qt::Key_PageUp ? l->prev : l->next;
            if (!n) break;
            l = n;
        }
        moveCursor(l, cursorPos, true, true);
        return;
    }
    default:
        break;
    }
    // Tested before the text of the key is read, since Ctrl with a letter can carry a control
    // character that would otherwise be inserted.
    if (control && (key == Qt::Key_C || key == Qt::Key_V || key == Qt::Key_A)) {
        doPopUpMenu(key == Qt::Key_C ? 1 : key == Qt::Key_V ? 2 : 3);
        return;
    }
    const QString text = e->text();
    if (text.isEmpty()) {
        // Takes back the acceptance from the start of the handler, so that keys without text, such
        // as function keys, reach the parent widget.
        e->ignore();
        return;
    }
    deleteSelected();
    int pos = cursorPos, n = 0;
    for (const QChar c : text) {
        // The position advances by what addChar() returns, and the same sum moves the cursor
        // afterwards.
        const int r = currentLine->addChar(unsigned(pos), c.unicode(), false, currentFont, currentSize);
        pos += r;
        n += r;
    }
    fit();
    refresh();
    // select is false because Shift is held for capital letters, and typing them must not select
    // text.
    moveCursor(nullptr, cursorPos + n, true, false);
    emit textChanged();
}

void XoTArea::keyReleaseEvent(QKeyEvent* e) { e->accept(); }

void XoTArea::focusInEvent(QFocusEvent* e)
{
    QAbstractScrollArea::focusInEvent(e);
    // From here on moveCursor() also acts on calls that do not deselect.
    focused = true;
    cursorTimer->start(500);
}

void XoTArea::focusOutEvent(QFocusEvent* e)
{
    QAbstractScrollArea::focusOutEvent(e);
    // Stopped first, so that no blink draws the caret again after it has been removed.
    cursorTimer->stop();
    focused = false;
    if (cursorShown) showPicture(0, -1);
    viewport()->update();
}

// ---- mouse

void XoTArea::mousePressEvent(QMouseEvent* e)
{
    const HeldModifiers held(this, e);
    // The viewport position plus the scroll position gives the contents point that the handlers
    // expect.
    contentsMousePressEvent(e, e->position().toPoint() + QPoint(contentsX(), contentsY()));
}
void XoTArea::mouseReleaseEvent(QMouseEvent* e) { contentsMouseReleaseEvent(e); }
void XoTArea::mouseDoubleClickEvent(QMouseEvent* e)
{
    const HeldModifiers held(this, e);
    contentsMouseDoubleClickEvent(e, e->position().toPoint() + QPoint(contentsX(), contentsY()));
}
void XoTArea::mouseMoveEvent(QMouseEvent* e)
{
    const HeldModifiers held(this, e);
    contentsMouseMoveEvent(e, e->position().toPoint() + QPoint(contentsX(), contentsY()));
}

void XoTArea::contentsMousePressEvent(QMouseEvent* e, QPoint at)
{
    // The press point is kept in contents coordinates as the fixed end of a drag, so it stays on
    // the same text when the view scrolls.
    pressX = at.x();
    pressY = at.y();
    double px, py, pos;
    XoTCharline* line;
    mapToPic(at.x(), at.y(), &px, &py, &line, &pos, false);
    // A left press drops the selection in all lines before the test below. With another button the
    // selection survives, and a press on selected text leaves the cursor alone, so the context
    // menu can act on it.
    if (e->button() == Qt::LeftButton)
        for (XoTCharline* l = firstLine; l; l = l->next)
            if (l->clearSelection()) refresh();
    if (line) {
        const int p = int(pos + 0.5);
        if (!selectedAt(line, p)) moveCursor(line, p, false, true);
        dragging = true;
    }
    if (e->button() == Qt::RightButton) doPopUpMenu(0);
}

void XoTArea::contentsMouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton) dragging = false;
}

void XoTArea::contentsMouseMoveEvent(QMouseEvent*, QPoint at)
{
    if (!dragging) return;
    double px, py, apos, bpos;
    XoTCharline *aline, *bline;
    // The fixed end is looked up anew on each move, since no line pointer is kept between events.
    mapToPic(pressX, pressY, &px, &py, &aline, &apos, false);
    mapToPic(at.x(), at.y(), &px, &py, &bline, &bpos, false);
    if (!aline || !bline) return;
    const int a = std::clamp(int(apos + 0.5), 0, aline->charCount());
    const int b = std::clamp(int(bpos + 0.5), 0, bline->charCount());
    // Lines above the upper and below the lower of the two (in list order) lose their flags.
    int ai = -1, bi = -1, i = 0;
    for (XoTCharline* l = firstLine; l; l = l->next, ++i) {
        if (l == aline) ai = i;
        if (l == bline) bi = i;
    }
    const int top = std::min(ai, bi), bottom = std::max(ai, bi);
    bool changed = false;
    i = 0;
    // The call stands before "|| changed" on purpose: the other way round, markRange() would be
    // skipped after the first change.
    for (XoTCharline* l = firstLine; l; l = l->next, ++i)
        if (i < top || i > bottom) changed = markRange(l, 0, l->charCount(), 0) || changed;
    XoTCharline* endLine;
    int endPos;
    if (aline == bline) {
        // The part before, the range and the part after are each written, so the selection also
        // shrinks when the mouse goes back. A press at 5 and a move to 2 select 2, 3 and 4.
        const int lo = std::min(a, b), hi = std::max(a, b);
        const int n = aline->charCount();
        changed = markRange(aline, 0, lo, 0) || changed;
        changed = markRange(aline, lo, hi, 1) || changed;
        changed = markRange(aline, hi, n, 0) || changed;
        endLine = aline;
        endPos = hi;
    } else {
        XoTCharline *startLine = aline, *stopLine = bline;
        int startPos = a, stopPos = b;
        // A pointer above the press point means an upward drag; the ends are swapped so that the
        // walk along next runs from the upper to the lower line.
        if (at.y() < pressY) {
            std::swap(startLine, stopLine);
            std::swap(startPos, stopPos);
        }
        changed = markRange(startLine, 0, startPos, 0) || changed;
        changed = markRange(startLine, startPos, startLine->charCount(), 1) || changed;
        for (XoTCharline* l = startLine->next; l && l != stopLine; l = l->next)
            changed = markRange(l, 0, l->charCount(), 1) || changed;
        changed = markRange(stopLine, 0, stopPos, 1) || changed;
        changed = markRange(stopLine, stopPos, stopLine->charCount(), 0) || changed;
        endLine = stopLine;
        endPos = stopPos;
    }
    moveCursor(endLine, endPos, false, true);
    // Mouse moves come in quick succession, so the title is laid out again only when a flag really
    // changed.
    if (changed) refresh();
}

void XoTArea::contentsMouseDoubleClickEvent(QMouseEvent*, QPoint at)
{
    double px, py, pos;
    XoTCharline* line;
    mapToPic(at.x(), at.y(), &px, &py, &line, &pos, false);
    if (!line) return;
    const int n = line->charCount();
    const int p = std::clamp(int(pos + 0.5), 0, n);
    bool changed = false;
    int i = p;
    // The word is marked in both directions from the click: in "one two" with p = 5, the first
    // loop takes 5 and 6, the second 5 and 4 up to the space, and the cursor goes to 7. A click
    // past the last character marks nothing.
    for (; i < n && charAt(line, i).isLetterOrNumber(); ++i) changed = markRange(line, i, i + 1, 1) || changed;
    for (int j = p; j >= 0 && j < n && charAt(line, j).isLetterOrNumber(); --j)
        changed = markRange(line, j, j + 1, 1) || changed;
    moveCursor(nullptr, i, false, true);
    if (changed) refresh();
    viewport()->update();
}
