// The workspace in the middle of the main window. Every widget created in it that carries a
// border or title style flag (xowflags.h) is wrapped in a frame with a title bar and resize
// borders; from then on the workspace talks to the window only through its frame. The workspace
// activates and cycles its windows, maximizes one into the main window's menu bar and caption,
// minimizes windows to a row of icons, tiles, cascades and places them, resizes neighbours along
// with a dragged edge, and offers scroll bars.
#pragma once

#include <QColor>
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include "xoarrangegeom.h"

class QLabel;
class QMenu;
class QMenuBar;
class QScrollBar;
class QShortcut;
class XoWinArrangerChild;

// The workspace's private record; the frames and the window operations read and write it.
struct TwWinArrangerData {
    XoWinArrangerChild* active = nullptr;
    QList<XoWinArrangerChild*> frames;     // creation order
    QList<XoWinArrangerChild*> focusOrder; // activation order, most recent last
    QList<QWidget*> icons;                 // icon boxes of minimized windows
    XoWinArrangerChild* maxWindow = nullptr;
    QRect maxRestoreGeometry;
    QPointer<QWidget> maxControls;
    QPointer<QMenuBar> maxMenuBar;
    QPointer<QWidget> pendingActive;
    QPointer<QLabel> maxTools;
    QMenu* operationMenu = nullptr;
    QMenu* toolMenu = nullptr;
    int toolsItemId = -1;    // 1 while maxTools is the menu bar's left corner widget
    int controlsItemId = -1; // 1 while maxControls is its right corner widget
    QString topCaption;
    QScrollBar* vScrollBar = nullptr;
    QScrollBar* hScrollBar = nullptr;
    QWidget* cornerWidget = nullptr;
    int yOffset = 0;
    int xOffset = 0;
    // The background between the windows.
    QColor backColor;
    QPixmap backPixmap;
    QList<QShortcut*> keys;
    // The window arrange() keeps along the bottom, while the arrangement follows the workspace's
    // size (until the user moves, resizes, minimizes or maximizes a window, or tiles or cascades).
    QPointer<QWidget> arrangedWide;
    bool keepArranged = false;
};

class TwWinArranger : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool scrollBarsEnabled READ scrollBarsEnabled WRITE setScrollBarsEnabled)
public:
    enum WindowOrder { CreationOrder = 0, StackingOrder = 1 };

    explicit TwWinArranger(QWidget* parent = nullptr, const char* name = nullptr);
    ~TwWinArranger() override;

    QWidget* activeWindow() const;
    QWidgetList windowList(WindowOrder order) const;
    QWidgetList windowList() const { return windowList(CreationOrder); }
    bool scrollBarsEnabled() const;
    void setScrollBarsEnabled(bool enable);
    // The frame holding w, or null.
    XoWinArrangerChild* findChild(QWidget* w) const;
    void insertIcon(QWidget* w);
    void removeIcon(QWidget* w);
    // Brings the scroll bars and icons up to date; the area left for windows.
    QRect updateWorkspace();
    QSize sizeHint() const override;
    void setPaletteBackgroundColor(const QColor& c);
    void setPaletteBackgroundPixmap(const QPixmap& pm);

    // Window operations, called by the frames, the resize handler and the layouts.
    void activateWindow(QWidget* w, bool changeFocus = true);
    void maximizeWindow(QWidget* w);
    void minimizeWindow(QWidget* w);
    void normalizeWindow(QWidget* w);
    void showWindow(QWidget* w);
    void showMaximizeControls();
    void hideMaximizeControls();
    void place(QWidget* frame);
    // The editor's arrangement: wide (a window of the workspace) across the whole width of the
    // lower half, the other shown windows side by side above it; tile() when wide is not shown.
    // The arrangement follows the workspace's size until the user changes a window's place.
    void arrange(QWidget* wide);
    void stopKeepingArranged() { d->keepArranged = false; }
    void accordingResize(XoWinArrangerChild* frame, QRect geometry, XooMousePosition edge);

    // Shows w, also when it lies in a frame that a minimize hid (the toolkit tells a window
    // nothing when it is shown while not hidden itself).
    static void showArranged(QWidget* w);

    TwWinArrangerData* d;

public slots:
    void cascade();
    void tile();
    void closeActiveWindow();
    void closeAllWindows();
    void activateNextWindow();
    void activatePrevWindow();

private slots:
    void normalizeActiveWindow();
    void minimizeActiveWindow();
    void showOperationMenu();
    void popupOperationMenu(const QPoint& p);
    void operationMenuActivated(int id);
    void operationMenuAboutToShow();
    void toolMenuAboutToShow();
    void activatePreviousWindow();
    void scrollBarChanged();
    void childHasBeenTerminated(QWidget* w);

signals:
    void windowActivated(QWidget* w);
    void windowTerminated(QWidget* w);

protected:
    bool eventFilter(QObject* o, QEvent* e) override;
    void childEvent(QChildEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void changeEvent(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    void init();
    void insertChild(QWidget* w);
    void fillMenus();
    bool fillsOnMaximize() const;
    void setTopCaption(const QString& text);
    void endMaximizedCaption();
    void frameGone(XoWinArrangerChild* frame);
    void resetScrollBars();
    // tile(), or the arrangement around wide when it is given.
    void tileFrames(QWidget* wide);
    friend class XoWinArrangerChild;
    bool oldFill_ = false;
};
