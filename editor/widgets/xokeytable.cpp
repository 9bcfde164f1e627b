/*
 * Tests a key press against a table row and writes a row's keys as text. XoKeyModifiers packs an
 * event's modifiers into the bits that XoKeyMatches tests. Matching and text both stop at the
 * first 0 in the key list, so they cover the same keys.
 */
#include "xokeytable.h"

#include <QKeyEvent>
#include <QKeySequence>
#include <QStringList>

bool XoKeyMatches(const XoKeyDoc& doc, int key, int modifiers)
{
    bool listed = false;
    for (int k : doc.keys) {
        if (!k) break;
        if (k == key) listed = true;
    }
    if (!listed) return false;
    const bool shift = modifiers & 0x100, control = modifiers & 0x200;
    switch (doc.held) {
        case XoKeyHeld::Any: return true;
        // Shift and Alt are not looked at here, so 0x300 passes as well as 0x200.
        case XoKeyHeld::Control: return control;
        case XoKeyHeld::NoControl: return !control;
        case XoKeyHeld::ShiftOrControl: return shift || control;
        case XoKeyHeld::Neither: return !shift && !control;
    }
    return false;
}

int XoKeyModifiers(const QKeyEvent* e)
{
    const Qt::KeyboardModifiers m = e->modifiers();
    return (m & Qt::ShiftModifier ? 0x100 : 0) | (m & Qt::ControlModifier ? 0x200 : 0) | (m & Qt::AltModifier ? 0x400 : 0);
}

QString XoKeyName(int key) { return QKeySequence(key).toString(QKeySequence::PortableText); }

QString XoShownText(QString text)
{
    // Pairs are set aside first so that removing single marks spares them: "a&&&b" becomes "a",
    // the placeholder and "&b", then "a&b".
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QStringLiteral("\x01"), QStringLiteral("&"));
    return text.trimmed();
}

QString XoKeyText(const XoKeyDoc& doc)
{
    QStringList out;
    for (int k : doc.keys) {
        if (!k) break;
        const QString name = XoKeyName(k);
        switch (doc.held) {
            case XoKeyHeld::Control: out << QStringLiteral("Ctrl+") + name; break;
            case XoKeyHeld::ShiftOrControl: out << QStringLiteral("Shift+") + name << QStringLiteral("Ctrl+") + name; break;
            default: out << name; break;
        }
    }
    return out.join(QStringLiteral(", "));
}

// Defined here because the header's template sees QKeyEvent only as a forward declaration.
void XoKeyAccept(QKeyEvent* e, bool accepted) { e->setAccepted(accepted); }

int XoKeyCode(const QKeyEvent* e) { return e->key(); }
