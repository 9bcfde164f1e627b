// Where a widget sits in a grid layout, for tests of dialog layouts.
#pragma once

#include <QGridLayout>
#include <QWidget>
#include <array>
#include <functional>

namespace vmtest {

// The cell of grid g holding w, directly, inside the cell's widget or through a box laid out in the
// cell: row, column, rows, columns; all -1 when no cell holds it.
inline std::array<int, 4> gridCell(QGridLayout* g, QWidget* w)
{
    std::function<bool(QLayoutItem*)> holds = [&](QLayoutItem* item) {
        if (QWidget* c = item->widget(); c && (c == w || c->isAncestorOf(w))) return true;
        if (QLayout* l = item->layout())
            for (int i = 0; i < l->count(); ++i)
                if (holds(l->itemAt(i))) return true;
        return false;
    };
    std::array<int, 4> at = {-1, -1, -1, -1};
    for (int i = 0; g && i < g->count(); ++i)
        if (holds(g->itemAt(i))) g->getItemPosition(i, &at[0], &at[1], &at[2], &at[3]);
    return at;
}

} // namespace vmtest
