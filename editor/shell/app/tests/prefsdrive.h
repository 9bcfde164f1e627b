// Driving Edit > Preferences... of the real editor with XTest, for the real-window tests: the
// menu, the tree's rows (cells read from the widget log), the colour chooser's fields, the font
// dialog, Apply and OK.
#pragma once

#include <gtest/gtest.h>

#include <QStringList>
#include <algorithm>
#include <optional>

#include "editor.h"

namespace prefsdrive {

// Opens the dialog from the Edit menu by the mouse; the tree once it shows.
inline std::optional<vmx::Widget> open(const vmx::Editor& ed)
{
    if (!ed.chooseMenu(QStringLiteral("Edit"), QStringLiteral("Preferences..."))) return std::nullopt;
    return ed.waitWidget(QStringLiteral("XoPrefsTree"));
}

// The label cell of the row reached along the path of labels (pages, headers, the row), each
// below and right of the one before; null when the rows on the screen do not show it.
inline std::optional<vmx::Widget::Item> cell(const vmx::Widget& tree, const QStringList& path)
{
    int top = -1, left = -1;
    std::optional<vmx::Widget::Item> found;
    for (const QString& label : path) {
        found.reset();
        for (const vmx::Widget::Item& i : tree.items)
            if (i.text == label && i.rect.top() > top && i.rect.left() > left) {
                found = i;
                break;
            }
        if (!found) return std::nullopt;
        top = found->rect.top();
        left = found->rect.left();
    }
    return found;
}

// Shows the row of the path: opens the headers along it (they start closed; the pages start
// open) with double clicks and scrolls the tree down until the row shows. The tree as it is then.
inline std::optional<vmx::Widget> reveal(const vmx::Editor& ed, const QStringList& path, int pages = 1)
{
    std::optional<vmx::Widget> tree = ed.waitWidget(QStringLiteral("XoPrefsTree"));
    if (!tree) return std::nullopt;
    for (int n = pages + 1; n <= path.size(); ++n) {
        const QStringList to = path.mid(0, n);
        auto shows = [&](const vmx::Widget& w) {
            const auto c = cell(w, to);
            return c && w.rect.contains(c->rect.center()) && c->rect.bottom() < w.rect.bottom() - 2;
        };
        for (int turn = 0; turn < 20 && !shows(*tree); ++turn) {
            vmx::wheel(tree->rect.center(), -2);
            tree = ed.waitWidget(QStringLiteral("XoPrefsTree"), nullptr, 300);
            if (!tree) return std::nullopt;
        }
        if (!shows(*tree)) return std::nullopt;
        if (n == path.size()) break;
        // Open this header unless it is open: its first child shows below it, further right.
        const vmx::Widget::Item header = *cell(*tree, to);
        auto open = [&](const vmx::Widget& w) {
            for (const vmx::Widget::Item& i : w.items)
                if (i.rect.left() > header.rect.left() && i.rect.top() >= header.rect.bottom() &&
                    i.rect.top() <= header.rect.bottom() + header.rect.height() + 2 && !i.text.isEmpty())
                    return true;
            return false;
        };
        if (open(*tree)) continue;
        vmx::doubleClick(header.rect.center());
        tree = ed.waitWidget(QStringLiteral("XoPrefsTree"), open);
        if (!tree) return std::nullopt;
    }
    return tree;
}

// Where a press opens the row's editor: the middle of its value cell (the header's "Value"
// section across the row).
inline std::optional<QPoint> valuePoint(const vmx::Editor& ed, const vmx::Widget& tree, const QStringList& path)
{
    const auto c = cell(tree, path);
    const auto header = ed.waitWidget(QStringLiteral("QHeaderView"), [](const vmx::Widget& w) {
        return w.path.contains(QStringLiteral("XoPrefsTree")) && w.item(QStringLiteral("Value"));
    });
    if (!c || !header) return std::nullopt;
    const QRect section = header->item(QStringLiteral("Value"))->rect;
    return QPoint(section.left() + std::min(40, section.width() / 2), c->rect.center().y());
}

// Replaces a field's text as a user would: a click, Ctrl+A, the new text, then Tab.
inline void retype(const QRect& field, const QString& text)
{
    vmx::click(field.center());
    vmx::key(QStringLiteral("Ctrl+A"));
    vmx::type(text);
    vmx::key(QStringLiteral("Tab"));
}

// Opens the colour row's chooser, types the components into its R, G and B fields and
// presses its OK.
inline bool setColour(const vmx::Editor& ed, const QStringList& path, int r, int g, int b)
{
    const auto tree = reveal(ed, path);
    if (!tree) return false;
    const auto at = valuePoint(ed, *tree, path);
    if (!at) return false;
    vmx::click(*at);
    if (!ed.waitWidget(QStringLiteral("XoChooseColorDlg"))) return false;
    std::vector<vmx::Widget> fields;
    const bool three = vmx::waitUntil([&] {
        fields.clear();
        for (const vmx::Widget& w : ed.widgets())
            if (w.cls == QStringLiteral("XoNumber") && w.path.contains(QStringLiteral("XoChooseColorDlg")))
                fields.push_back(w);
        return fields.size() >= 3;
    });
    if (!three) return false;
    std::sort(fields.begin(), fields.end(),
              [](const vmx::Widget& a, const vmx::Widget& c) { return a.rect.y() < c.rect.y(); });
    const int want[] = {r, g, b};
    for (int i = 0; i < 3; ++i) {
        retype(fields[i].rect, QString::number(want[i]));
        // The field's text is its line edit's.
        const QRect rect = fields[i].rect;
        if (!ed.waitWidget(QStringLiteral("XoLineEdit"), [&](const vmx::Widget& w) {
                return rect.contains(w.rect) && w.text.trimmed() == QString::number(want[i]);
            }))
            return false;
    }
    const auto ok = ed.waitWidget(QStringLiteral("QPushButton"), [](const vmx::Widget& w) {
        return w.name == QStringLiteral("buttonOK") && w.path.contains(QStringLiteral("XoChooseColorDlg"));
    });
    if (!ok) return false;
    vmx::click(ok->rect.center());
    return vmx::waitUntil([&] {
        for (const vmx::Widget& w : ed.widgets())
            if (w.cls == QStringLiteral("XoChooseColorDlg")) return false;
        return true;
    });
}

// Opens the font row's dialog, picks the family from its list, types the size and presses OK.
inline bool setFont(const vmx::Editor& ed, const QStringList& path, const QString& family, int size)
{
    const auto tree = reveal(ed, path);
    if (!tree) return false;
    const auto at = valuePoint(ed, *tree, path);
    if (!at) return false;
    vmx::click(*at);
    if (!ed.waitWidget(QStringLiteral("QFontDialog"))) return false;
    // The family list: the first item view of the dialog that lists the family.
    const auto families = ed.waitWidget(QString(), [&](const vmx::Widget& w) {
        return w.path.contains(QStringLiteral("QFontDialog")) && w.item(family) &&
               w.cls.contains(QStringLiteral("List"));
    });
    if (!families) return false;
    vmx::click(families->item(family)->rect.center());
    // The size field: the dialog's rightmost line edit.
    std::optional<vmx::Widget> sizeEdit;
    for (const vmx::Widget& w : ed.widgets())
        if (w.cls == QStringLiteral("QLineEdit") && w.path.contains(QStringLiteral("QFontDialog")) &&
            (!sizeEdit || w.rect.x() > sizeEdit->rect.x()))
            sizeEdit = w;
    if (!sizeEdit) return false;
    vmx::click(sizeEdit->rect.center());
    vmx::key(QStringLiteral("Ctrl+A"));
    vmx::type(QString::number(size));
    const QRect sizeRect = sizeEdit->rect;
    if (!ed.waitWidget(QStringLiteral("QLineEdit"),
                       [&](const vmx::Widget& w) { return w.rect == sizeRect && w.text == QString::number(size); }))
        return false;
    const auto ok = ed.waitWidget(QStringLiteral("QPushButton"), [](const vmx::Widget& w) {
        return w.path.contains(QStringLiteral("QFontDialog")) && QString(w.text).remove(u'&') == QStringLiteral("OK");
    });
    if (!ok) return false;
    vmx::click(ok->rect.center());
    return vmx::waitUntil([&] {
        for (const vmx::Widget& w : ed.widgets())
            if (w.cls == QStringLiteral("QFontDialog")) return false;
        return true;
    });
}

// Presses one of the dialog's buttons by its object name ("buttonApply", "buttonOk", ...).
inline bool press(const vmx::Editor& ed, const QString& name)
{
    const auto b = ed.waitWidget(QStringLiteral("QPushButton"), [&](const vmx::Widget& w) {
        return w.name == name && w.path.contains(QStringLiteral("XoPrefs"));
    });
    if (!b) return false;
    vmx::click(b->rect.center());
    return true;
}

// Whether the dialog is gone.
inline bool closed(const vmx::Editor& ed)
{
    return vmx::waitUntil([&] {
        for (const vmx::Widget& w : ed.widgets())
            if (w.cls == QStringLiteral("XoPrefs")) return false;
        return true;
    });
}

} // namespace prefsdrive
