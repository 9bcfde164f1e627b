/*
 * Shows log lines in a dockable window and on a splash screen. Lines arrive as custom events,
 * which the window appends to its text view and the default splash shows as its message. setWindow
 * and setSplash each replace one target of XoLog and keep the other, and a target is dropped when
 * its widget is destroyed. Closing the window just hides it, so it stays a target.
 */
#include "xologwindow.h"

#include "xolog.h"

#include <QCloseEvent>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QResizeEvent>
#include <QScrollBar>
#include <QSplashScreen>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>

namespace {

// Splash used when the application shell has installed none: shows each log line as its
// message, bottom left, in black.
class XoLogSplash : public QSplashScreen {
public:
    XoLogSplash()
    {
        QPixmap pm(400, 240);
        pm.fill(Qt::white);
        setPixmap(pm);
    }

protected:
    void customEvent(QEvent* e) override
    {
        if (VmCustomEvent::codeOf(e) == VM_EV_LOG_STRING)
            showMessage(static_cast<XoLogStringEvent*>(e)->text, Qt::AlignLeft | Qt::AlignBottom, Qt::black);
    }
};

void scrollToEnd(QPlainTextEdit* t)
{
    if (t) t->verticalScrollBar()->setValue(t->verticalScrollBar()->maximum());
}

} // namespace

XoLogWindow::XoLogWindow(QWidget* parent) : QDockWidget(parent)
{
    setObjectName(QStringLiteral("XoLogWindow"));
    setWindowTitle(QStringLiteral("Log"));
    setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    floatWidth = 240;
    floatHeight = 360;
    resize(floatWidth, floatHeight);
    setMinimumHeight(24);

    auto* body = new QWidget(this);
    auto* box = new QVBoxLayout(body);
    box->setContentsMargins(2, 2, 2, 2);
    text = new QPlainTextEdit(body);
    text->setReadOnly(true);
    text->setLineWrapMode(QPlainTextEdit::NoWrap);
    text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    text->setMinimumHeight(16);
    QFont f(QStringLiteral("Courier"), 10);
    f.setStyleHint(QFont::Monospace);
    text->setFont(f);
    box->addWidget(text);
    setWidget(body);

    connect(this, &QDockWidget::topLevelChanged, this, &XoLogWindow::dockundock);
}

void XoLogWindow::dockundock(bool floating)
{
    if (floating && floatWidth > 0 && floatHeight > 0) resize(floatWidth, floatHeight);
}

void XoLogWindow::customEvent(QEvent* e)
{
    // The cast below is valid for this event code only, so other events leave here.
    if (VmCustomEvent::codeOf(e) != VM_EV_LOG_STRING) return;
    // appendPlainText follows the new text only when the view is already at the bottom, so scroll
    // there first.
    scrollToEnd(text);
    text->appendPlainText(static_cast<XoLogStringEvent*>(e)->text);
    if (paragraphLimit > 0) {
        QTextDocument* doc = text->document();
        while (doc->blockCount() > paragraphLimit) {
            QTextCursor c(doc->firstBlock());
            c.select(QTextCursor::BlockUnderCursor);
            // For the first block the selection holds the text without its paragraph break; one
            // more character takes in the break, so the whole block goes. With a limit of 3, lines
            // p0 to p4 end as p2 to p4.
            c.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
            c.removeSelectedText();
        }
    }
}

void XoLogWindow::resizeEvent(QResizeEvent* e)
{
    QDockWidget::resizeEvent(e);
    // Docked sizes come from the main window's layout and must not replace the remembered floating
    // size.
    if (isFloating()) {
        floatWidth = e->size().width();
        floatHeight = e->size().height();
    }
}

void XoLogWindow::closeEvent(QCloseEvent* e)
{
    e->ignore();
    hide();
}

// ---- the window side of XoLog ----

void XoLog::setWindow(XoLogWindow* w)
{
    setTargets(w, w, splashWindow(), splashWindow());
    if (!guard_) guard_ = new QObject;
    if (w)
        QObject::connect(w, &QObject::destroyed, guard_, [this, w]() {
            if (logWindow() == w) setTargets(nullptr, nullptr, splashWindow(), splashWindow());
        });
}

void XoLog::setSplash(QWidget* s)
{
    XoLogWindow* w = logWindow();
    setTargets(w, w, s, s);
    if (!guard_) guard_ = new QObject;
    if (s)
        QObject::connect(s, &QObject::destroyed, guard_, [this, s]() {
            if (splashWindow() == s) {
                // Read the window again, as it may have changed since the connection was made.
                XoLogWindow* cur = logWindow();
                setTargets(cur, cur, nullptr, nullptr);
            }
        });
}

static XoLogWindow* makeLogWindow(QMainWindow* parent)
{
    auto* w = new XoLogWindow(parent);
    if (parent) parent->addDockWidget(Qt::BottomDockWidgetArea, w);
    return w;
}

void XoLog::show(QMainWindow* parent)
{
    XoLogWindow* w = logWindow();
    if (!w) {
        w = makeLogWindow(parent);
        setWindow(w);
    }
    w->show();
    scrollToEnd(w->text);
}

void XoLog::setParentWindow(QMainWindow* parent)
{
    if (logWindow()) return;
    XoLogWindow* w = makeLogWindow(parent);
    setWindow(w);
    // Without an explicit hide the dock would appear as soon as its main window is shown.
    w->hide();
    scrollToEnd(w->text);
}

void XoLog::hide()
{
    if (XoLogWindow* w = logWindow()) w->hide();
}

void XoLog::showSplash()
{
    QWidget* s = splashFactory ? splashFactory() : new XoLogSplash;
    if (!s) return;
    setSplash(s);
    s->show();
}
