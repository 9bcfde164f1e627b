// The title bar of an arranged window: the caption (cut to the room the buttons leave), the
// window's icon and the buttons its flags allow, all drawn and hit-tested as the sub-controls of
// the widget style's title-bar control. Presses, drags, releases and double clicks become signals
// and moves of the bar's parent (the frame, or the box of a minimized window).
#pragma once

#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QStyle>
#include <QWidget>

class QStyleOptionTitleBar;
class XooTitleBar;

// Names the button under the pointer, or shows the whole caption when the bar shows it cut.
class QTitleBarTip {
public:
    explicit QTitleBarTip(QWidget* bar) : bar_(bar) {}
    // The text for pos (bar coordinates); empty: no tip.
    QString tipText(const QPoint& pos) const;
    // Shows the tip for pos.
    void maybeTip(const QPoint& pos);

private:
    QWidget* bar_;
};

class XooTitleBar : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool autoRaise READ autoRaise WRITE setAutoRaise)
    Q_PROPERTY(bool movable READ isMovable WRITE setMovable)
    Q_PROPERTY(QString visibleCaption READ visibleText)
public:
    XooTitleBar(QWidget* window, QWidget* parent, const char* name = nullptr);
    ~XooTitleBar() override;

    bool isActive() const;
    QWidget* window() const;
    void setMovable(bool on);
    bool isMovable() const;
    void setAutoRaise(bool on);
    bool autoRaise() const;
    bool usesActiveColor() const;
    virtual QString visibleText() const;
    virtual void cutText();
    void readColors();
    QSize sizeHint() const override;

    // The bar's style flags: the client window's, less maximize for a fixed-size window.
    unsigned flags() const;
    QString caption() const { return caption_; }
    const QPixmap& icon() const { return icon_; }
    // The sub-control pressed, for the look and for tests.
    QStyle::SubControl pressedControl() const;
    // The style option the bar draws and hit-tests with.
    void initOption(QStyleOptionTitleBar* opt) const;

public slots:
    void setActive(bool on);
    virtual void setCaption(const QString& title);
    virtual void setIcon(const QPixmap& icon);

signals:
    void doActivate();
    void doNormal();
    void doClose();
    void doMaximize();
    void doMinimize();
    void doShade();
    void showOperationMenu();
    void popupOperationMenu(const QPoint& global);
    void doubleClicked();

protected:
    bool event(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;

private:
    QStyle::SubControl controlAt(const QPoint& pos) const;
    QStyle::SubControls drawnControls() const;
    bool isTool() const;

    struct Private;
    Private* d;
    QString caption_;
    QPixmap icon_;
};
