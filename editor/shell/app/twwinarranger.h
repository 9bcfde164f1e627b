// The window workspace of the main window: every tool window sits in a dock frame of its own.
// It reports the tool window that became active and the one that left the workspace.
#pragma once

#include <QList>
#include <QMainWindow>
#include <QPointer>

class QDockWidget;

class TwWinArranger : public QMainWindow {
    Q_OBJECT
public:
    explicit TwWinArranger(QWidget* parent = nullptr, const char* name = nullptr);
    ~TwWinArranger() override;

    // Puts w into a new frame captioned title; the frame follows w's life.
    QDockWidget* addWindow(QWidget* w, const QString& title);
    // Takes w out of its frame (w is not deleted); emits windowTerminated.
    void takeWindow(QWidget* w);
    QDockWidget* frameOf(const QWidget* w) const;
    QList<QWidget*> windows() const;
    QWidget* activeWindow() const { return active_; }
    // Makes w the active window (as a click into it does).
    void activateWindow(QWidget* w);
    // Shown: the frame (or w itself outside the workspace) is visible.
    static bool isShown(const QWidget* w);
    static void setShown(QWidget* w, bool on);
    // Side by side, filling the workspace.
    void tile();

signals:
    void windowActivated(QWidget* w);
    void windowTerminated(QWidget* w);

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    void focusMoved(QWidget* now);
    struct Frame {
        QDockWidget* dock;
        QPointer<QWidget> window;
    };
    QList<Frame> frames_;
    QPointer<QWidget> active_;
};
