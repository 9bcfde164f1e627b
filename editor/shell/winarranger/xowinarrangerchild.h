// The frame in which the workspace holds one tool window: a title bar across the top, a resize
// handler on the border, shading, the icon of the minimized window, the maximized fit, edge
// snapping of tool windows, and the watch on the window's events that turns them into workspace
// operations.
#pragma once

#include <QFrame>
#include <QPointer>
#include <QSize>

class TwWinArranger;
class XooTitleBar;
class XooWidgetResizeHandler;

class XoWinArrangerChild : public QFrame {
    Q_OBJECT
    Q_PROPERTY(bool active READ isActive)
    Q_PROPERTY(bool shaded MEMBER shaded)
public:
    XoWinArrangerChild(QWidget* window, TwWinArranger* parent, const char* name = nullptr);
    ~XoWinArrangerChild() override;

    QWidget* windowWidget() const { return clientWindow; }
    bool isActive() const { return activeFlag; }
    void setActive(bool b);
    QWidget* iconWidget() const;
    void adjustToFullscreen();
    // What the frame adds around its window: borders and title bar.
    QSize baseSize() const;
    void doMove();
    void doResize();
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    QWidget* clientWindow = nullptr;
    QPointer<QWidget> lastFocusWidget;
    XooWidgetResizeHandler* resizeHandler = nullptr;
    XooTitleBar* titleBar = nullptr;
    mutable QPointer<XooTitleBar> iconBar;
    QSize clientSize{-1, -1};
    QSize unshadedSize{-1, -1};
    QSize unshadedMinimumSize{-1, -1};
    bool activeFlag = false;
    bool shaded = false;
    bool snappedRight = false;
    bool snappedBottom = false;
    bool adjusting = false;

public slots:
    void activate();
    void showMinimized();
    void showMaximized();
    void showNormal();
    void showShaded();
    void setCaption(const QString& caption);
    void internalRaise();
    void titleBarDoubleClicked();
    // Moves the frame; a tool window's frame sticks to the workspace's edges.
    void move(int x, int y);
    void move(const QPoint& p) { move(p.x(), p.y()); }

signals:
    void showOperationMenu();
    void popupOperationMenu(const QPoint& global);
    void childTerminated(QWidget* child);

protected:
    bool eventFilter(QObject* o, QEvent* e) override;
    void childEvent(QChildEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;
    bool focusNextPrevChild(bool next) override;
    void paintEvent(QPaintEvent* e) override;
    void drawFrame(QPainter* p);

private:
    TwWinArranger* workspace() const;
    int fw() const { return frameWidth(); }
    bool noBorder(const QWidget* w) const;
    void deleteIcon();
    void layoutChildren();
    QPixmap squareIcon(int side) const;
};
