/*
 * Records the running application's visible widgets as JSON and the last pointer position as a
 * small text file, for a process outside to read. One object filters both the Qt events and the
 * native X events of the application. Events that change what is on screen start a short timer,
 * whose end writes one snapshot of the widgets; pointer events bypass the timer and write their
 * own file at once. A snapshot is gathered afresh from the live widgets by the helper functions,
 * so little more than the last position and a counter is kept between writes.
 */
#include "vmwidgetlog.h"
#include "xcbpointer.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractNativeEventFilter>
#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QMenuBar>
#include <QMetaProperty>
#include <QMouseEvent>
#include <QSaveFile>
#include <QTimer>
#include <QTreeView>
#include <QWidget>
#include <cstdint>
#include <functional>

namespace {

QJsonObject rectJson(const QRect& r)
{
    return QJsonObject{{QStringLiteral("x"), r.x()},
                       {QStringLiteral("y"), r.y()},
                       {QStringLiteral("w"), r.width()},
                       {QStringLiteral("h"), r.height()}};
}

// The properties the widget's own classes declare (those of the toolkit's classes left out).
QJsonObject ownProperties(const QWidget* w)
{
    QJsonObject props;
    // Walks from the widget's own class up to the first class whose name begins with Q. Starting
    // at propertyOffset takes a class's own declarations and leaves inherited ones to the next
    // round.
    for (const QMetaObject* mo = w->metaObject(); mo && mo->className()[0] != 'Q'; mo = mo->superClass())
        for (int i = mo->propertyOffset(); i < mo->propertyCount(); ++i) {
            const QMetaProperty p = mo->property(i);
            props.insert(QString::fromLatin1(p.name()), QJsonValue::fromVariant(p.read(w)));
        }
    return props;
}

QJsonArray menuItems(const QWidget* w)
{
    QJsonArray items;
    // Qt gives an action's rectangle in the widget's coordinates, so it is moved to the screen
    // before it is stored. An entry without an area is skipped.
    auto add = [&](QAction* a, QRect r, const QAction* active) {
        if (!a->isVisible() || a->isSeparator() || r.isEmpty()) return;
        r.moveTopLeft(w->mapToGlobal(r.topLeft()));
        QJsonObject o = rectJson(r);
        o.insert(QStringLiteral("text"), a->text());
        o.insert(QStringLiteral("enabled"), a->isEnabled());
        if (a == active) o.insert(QStringLiteral("active"), true);
        items.append(o);
    };
    if (const auto* bar = qobject_cast<const QMenuBar*>(w))
        for (QAction* a : bar->actions()) add(a, bar->actionGeometry(a), bar->activeAction());
    if (const auto* menu = qobject_cast<const QMenu*>(w))
        for (QAction* a : menu->actions()) add(a, menu->actionGeometry(a), menu->activeAction());
    return items;
}

// A header's sections, or the cells of an item view that show in its viewport (rows under a
// closed tree row left out), each with its text; a long model is cut after 4000 rows.
QJsonArray viewItems(const QWidget* w)
{
    QJsonArray items;
    auto add = [&](const QString& text, QRect r, const QWidget* on) {
        r.moveTopLeft(on->mapToGlobal(r.topLeft()));
        QJsonObject o = rectJson(r);
        o.insert(QStringLiteral("text"), text);
        o.insert(QStringLiteral("enabled"), true);
        items.append(o);
    };
    if (const auto* h = qobject_cast<const QHeaderView*>(w)) {
        if (!h->model()) return items;
        for (int i = 0; i < h->count(); ++i) {
            if (h->isSectionHidden(i)) continue;
            const QRect r = h->orientation() == Qt::Horizontal
                                ? QRect(h->sectionViewportPosition(i), 0, h->sectionSize(i), h->height())
                                : QRect(0, h->sectionViewportPosition(i), h->width(), h->sectionSize(i));
            add(h->model()->headerData(i, h->orientation()).toString(), r, h->viewport());
        }
        return items;
    }
    const auto* view = qobject_cast<const QAbstractItemView*>(w);
    if (!view || !view->model()) return items;
    const QAbstractItemModel* m = view->model();
    const auto* tree = qobject_cast<const QTreeView*>(view);
    const QRect port = view->viewport()->rect();
    // One count for the rows of all levels together, which bounds the time a huge model can take.
    // Rows scrolled out of view use it up too.
    int budget = 4000;
    std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
        for (int r = 0; r < m->rowCount(parent) && budget > 0; ++r, --budget) {
            for (int c = 0; c < m->columnCount(parent); ++c) {
                const QModelIndex i = m->index(r, c, parent);
                const QRect rect = view->visualRect(i);
                // visualRect is in viewport coordinates, so cells scrolled away fail the overlap
                // test.
                if (rect.isValid() && rect.intersects(port)) add(i.data().toString(), rect, view->viewport());
            }
            const QModelIndex first = m->index(r, 0, parent);
            // Views other than a tree have no expanded state here, so rows below are walked for
            // them as well.
            if (m->hasChildren(first) && (!tree || tree->isExpanded(first))) walk(first);
        }
    };
    walk(QModelIndex());
    return items;
}

QString textOf(const QWidget* w)
{
    // property() gives an invalid value for a name the widget lacks, which fails the type test. An
    // empty "text" still counts as found and ends the search before "title".
    for (const char* name : {"text", "title"}) {
        const QVariant v = w->property(name);
        if (v.typeId() == QMetaType::QString) return v.toString();
    }
    return w->isWindow() ? w->windowTitle() : QString();
}

class WidgetLog : public QObject, public QAbstractNativeEventFilter {
public:
    WidgetLog(const QString& file, QObject* parent) : QObject(parent), file_(file)
    {
        timer_.setSingleShot(true);
        timer_.setInterval(30);
        connect(&timer_, &QTimer::timeout, this, &WidgetLog::write);
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
    {
        QPoint at;
        if (eventType == "xcb_generic_event_t" && xcbPointerEvent(message, &at)) pointer(at);
        // False lets the event go on to Qt; this filter watches and consumes nothing.
        return false;
    }

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        switch (e->type()) {
            case QEvent::MouseMove:
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick:
                if (o->isWidgetType()) pointer(static_cast<QMouseEvent*>(e)->globalPosition().toPoint());
                break;
            case QEvent::Show:
            case QEvent::Hide:
            case QEvent::Move:
            case QEvent::Resize:
            case QEvent::Paint:
            case QEvent::WindowTitleChange:
            case QEvent::FocusIn:
                // The timer is not restarted while it runs: events within its 30 ms share one
                // snapshot, and a widget repainting without pause cannot put it off.
                if (o->isWidgetType() && !timer_.isActive()) timer_.start();
                break;
            default:
                break;
        }
        return false;
    }

private:
    // The pointer file: where the last mouse event a widget was given happened, at once (a test
    // sends the next input event once it shows the last one's position).
    void pointer(QPoint at)
    {
        // Qt offers an unaccepted mouse event to the parent widgets too, and the native filter may
        // have seen it first; repeats of one position are written once.
        if (at == lastPointer_) return;
        lastPointer_ = at;
        // QSaveFile writes beside the target and renames on commit, so a reader sees the old file
        // or the new one, not a part.
        QSaveFile f(file_ + QStringLiteral(".pointer"));
        if (!f.open(QIODevice::WriteOnly)) return;
        f.write(QByteArray::number(at.x()) + ' ' + QByteArray::number(at.y()) + '\n');
        f.commit();
    }

    void write()
    {
        QJsonArray list;
        const QWidget* focused = QApplication::focusWidget();
        for (QWidget* w : QApplication::allWidgets()) {
            if (!w->isVisible()) continue;
            QJsonObject o = rectJson(QRect(w->mapToGlobal(QPoint(0, 0)), w->size()));
            o.insert(QStringLiteral("class"), QString::fromLatin1(w->metaObject()->className()));
            o.insert(QStringLiteral("name"), w->objectName());
            if (w == focused) o.insert(QStringLiteral("focus"), true);
            if (const auto* b = qobject_cast<const QAbstractButton*>(w); b && b->isCheckable())
                o.insert(QStringLiteral("checked"), b->isChecked());
            o.insert(QStringLiteral("text"), textOf(w));
            QStringList path;
            // Prepending puts the outermost parent first, as in "Main:win/Panel:left".
            for (QWidget* p = w->parentWidget(); p; p = p->parentWidget())
                path.prepend(QString::fromLatin1(p->metaObject()->className()) + u':' + p->objectName());
            o.insert(QStringLiteral("path"), path.join(u'/'));
            // winId() would turn a child into a native window, so it is asked of top-level windows
            // alone.
            if (w->isWindow()) o.insert(QStringLiteral("wid"), QString::number(quint64(w->winId())));
            const QJsonObject props = ownProperties(w);
            if (!props.isEmpty()) o.insert(QStringLiteral("props"), props);
            QJsonArray items = menuItems(w);
            if (items.isEmpty()) items = viewItems(w);
            if (!items.isEmpty()) o.insert(QStringLiteral("items"), items);
            list.append(o);
        }
        QSaveFile f(file_);
        if (!f.open(QIODevice::WriteOnly)) return;
        // The counter rises after the file has opened, so the first snapshot is generation 1 and a
        // failed open uses up no number.
        f.write(
            QJsonDocument(QJsonObject{{QStringLiteral("generation"), ++generation_}, {QStringLiteral("widgets"), list}})
                .toJson(QJsonDocument::Compact));
        f.commit();
    }

    QString file_;
    // Far off the screen, so that a first event at 0,0 differs from it and is written.
    QPoint lastPointer_{-1000000, -1000000};
    QTimer timer_;
    int generation_ = 0;
};

} // namespace

void VmInstallWidgetLog()
{
    const QString file = qEnvironmentVariable("VMEDIT_WIDGETS");
    if (file.isEmpty() || !qApp) return;
    // Owned by the application object, so it lives as long as the events it filters.
    auto* log = new WidgetLog(file, qApp);
    qApp->installEventFilter(log);
    qApp->installNativeEventFilter(log);
}
