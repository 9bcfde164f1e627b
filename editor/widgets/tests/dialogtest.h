// Helpers of the widget tests: running a dialog that cannot hang, a class's own meta methods,
// the regions a widget paints.
#pragma once

#include <QDialog>
#include <QList>
#include <QMetaMethod>
#include <QPaintEvent>
#include <QRegion>
#include <QStringList>
#include <QTimer>
#include <functional>

// Runs action once the dialog's event loop is up, then exec()s it; a dialog the action did not
// close ends after 5 s with -99, so a fault fails instead of hanging.
inline int execWith(QDialog* d, std::function<void()> action)
{
    QTimer::singleShot(0, d, std::move(action));
    QTimer::singleShot(5000, d, [d] {
        if (d->isVisible()) d->done(-99);
    });
    return d->exec();
}

// The signatures of the signals or slots a class declares itself, in order.
inline QStringList ownMethods(const QMetaObject* mo, QMetaMethod::MethodType type)
{
    QStringList out;
    for (int i = mo->methodOffset(); i < mo->methodCount(); ++i)
        if (mo->method(i).methodType() == type) out << QString::fromLatin1(mo->method(i).methodSignature());
    return out;
}

// Keeps the regions its widget is asked to paint.
struct PaintLog : QObject {
    QList<QRegion> regions;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint) regions << static_cast<QPaintEvent*>(e)->region();
        return false;
    }
};
