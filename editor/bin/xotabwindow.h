// The base of every page of the bin window, and the window's tab bar with its gradient tabs.
#pragma once

#include <QPixmap>
#include <QString>
#include <QTabBar>
#include <QTabWidget>
#include <QVariant>
#include <QWidget>

class QSplitter;
class TwClipBoardWindow;

enum XoTWViewMode : int { XoViewList = 0, XoViewIcons = 1, XoViewDetailed = 2 };

// Pane kinds.
enum : int { XoPaneProject = 0, XoPaneEffects = 1, XoPaneSearch = 3, XoPaneScript = 4 };

class XoTabWindow : public QWidget {
    Q_OBJECT
public:
    XoTabWindow(QWidget* parent, int kind);
    ~XoTabWindow() override = default;

    virtual void setViewMode(XoTWViewMode mode);
    // Inserts the pane as a page of the window's tabs at position (appended when out of range).
    void addTo(TwClipBoardWindow* window, QString caption, QPixmap icon, int position);
    void remFrom(TwClipBoardWindow* window);

    int kind = XoPaneScript;
    XoTWViewMode viewMode = XoViewList;
    TwClipBoardWindow* window = nullptr;
    QSplitter* splitter = nullptr; // panes with a split view
    // Shown at least once: only then are its splitter's sizes its own (a pane never shown, such as
    // a tab not opened in this run, would give sizes of a widget never laid out).
    bool laidOut = false;

protected:
    void showEvent(QShowEvent* e) override;
};

class XoTabBar : public QTabBar {
    Q_OBJECT
    // The tabs, {text, x, y, w, h} in the bar's coordinates (read by the real-window tests).
    Q_PROPERTY(QVariantList tabs READ tabRects)
public:
    explicit XoTabBar(QWidget* parent);
    QVariantList tabRects() const;

    // Draws one tab: the style's frame, the gradient, the icon and label centred.
    void paint(QPainter* p, int tab, bool selected) const;
    // Where the gradient of a tab goes (selected: 2 in, w - 3 by h - 3; else 3 in, w - 5 by h - 5).
    static QRect gradientRect(const QRect& tab, bool selected);
    // The label rectangle of a tab whose label and icon need lw x lh.
    static QRect labelRect(const QRect& tab, int lw, int lh);
    // What a tab's label needs, lw x lh: the icon (of size icon, empty when there is none) and 4
    // pixels, the text without its mnemonic marks, 4 pixels; at least the font height + 4 high.
    // *iconWidth: the icon with its 4 pixels, 0 without an icon.
    static QSize labelSize(const QFontMetrics& fm, const QString& label, const QSize& icon, int* iconWidth = nullptr);

protected:
    void paintEvent(QPaintEvent* e) override;
};

class XoTabbingWidget : public QTabWidget {
    Q_OBJECT
public:
    explicit XoTabbingWidget(QWidget* parent);
    XoTabBar* xoTabBar() const { return static_cast<XoTabBar*>(tabBar()); }
};
