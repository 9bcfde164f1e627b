/*
 * Walks a widget's parents in search of an ancestor, and feeds two labels through the sink that
 * message calls.
 */
#include "xoshellgui.h"

#include "xoshellsvc.h"

#include <QLabel>
#include <QPointer>

bool isChildOf(QWidget* widget, QWidget* ancestor)
{
    if (!widget || !ancestor) return false;
    for (QWidget* w = widget; w; w = w->parentWidget())
        if (w == ancestor) return true;
    return false;
}

void XoSetStatusLabels(QLabel* up, QLabel* down)
{
    if (!up || !down) {
        XoSetStatusSink(nullptr);
        return;
    }
    // Guarded pointers turn null when a label is destroyed, and later texts are dropped.
    QPointer<QLabel> u(up), d(down);
    XoSetStatusSink([u, d](const QString& text) {
        if (!u || !d) return;
        u->setText(d->text());
        d->setText(text);
    });
}
