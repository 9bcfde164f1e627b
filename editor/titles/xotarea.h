// XoTArea: the editing surface of the title editor. It lays a title out into an off-screen
// picture with the title fonts and shows it with a blinking caret; selection by mouse and keys,
// a context menu with copy, paste and select all, and the editing of lines and runs. After each
// change it reports the font, size, advance and alignment at the cursor and emits textChanged.
//
// Coordinates: "contents" points are viewport points plus the scroll position (contentsX(),
// contentsY()). The picture's rows count upwards from its bottom row; line positions (x, y)
// are those of the unscrolled view. The caret is drawn with XOR into the shown image (the
// picture turned top row first), so drawing it twice at one place erases it.
#pragma once

#include <QAbstractScrollArea>
#include <QImage>
#include <QRect>
#include <QString>
#include <cstdint>

class QMenu;
class QPainter;
class QTimer;
class XoTCharline;
class XoTFont;
struct t_XoPic;

class XoTArea : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit XoTArea(QWidget* parent = nullptr);
    ~XoTArea() override;

    // Replaces the title by the parsed markup; true when it holds at least one line.
    bool create(const QString& markup);
    // Lays the title out and draws it into the picture at the scroll position.
    void refresh();
    void refresh(int x, int y);
    // In fit mode: scales the cursor's line to the view less 8 pixels.
    void fit();
    // Reports the attributes at the cursor through the current...Changed signals.
    void check_FS();
    // Moves the cursor (null line: the current one); extends (Shift held and select) or clears
    // (deselect) the selection. False when nothing but the report happened.
    bool moveCursor(XoTCharline* line, int pos, bool deselect, bool select);
    // Deletes the selected characters; true when any was deleted.
    bool deleteSelected();
    // 0: the context menu at the mouse pointer; 1 copy, 2 paste, 3 select all.
    void doPopUpMenu(int id);
    // The context menu with its commands enabled for the present selection and clipboard; each
    // action's data is its id. The caller owns it.
    QMenu* buildPopupMenu();
    // The selected text, lines joined by line feeds.
    QString selectionText() const;
    // The line and fractional character position under a contents point (*line null and *pos
    // -1 when none; with strict false the nearest of the first and last line).
    void mapToPic(int x, int y, double* px, double* py, XoTCharline** line, double* pos, bool strict);
    // Draws or erases the caret with XOR on a painter of the shown image.
    void displayCursor(QPainter* p);

    // Scroll-view terms.
    int contentsX() const;
    int contentsY() const;
    int contentsWidth() const { return contentsW; }
    int contentsHeight() const { return contentsH; }
    int visibleWidth() const;
    int visibleHeight() const;
    void resizeContents(int w, int h);
    void setContentsPos(int x, int y);
    // Scrolls so that the contents point is visible with margins of 50 pixels where room allows.
    void ensureVisible(int x, int y, int xmargin = 50, int ymargin = 50);

    // The viewport as it is shown: the picture top row first, with the caret when shown.
    const QImage& shownImage() const { return shown; }

    // Read and written by the editor widget, the create-text dialog and the rich-text controls.
    uint32_t background = 0x00D2D2DCu; // bytes B 220, G 210, R 210, A 0
    t_XoPic* picture = nullptr;
    XoTCharline* currentLine = nullptr;
    XoTCharline* firstLine = nullptr;
    int cursorPos = 0;
    bool focused = false; // the area has keyboard focus
    QTimer* cursorTimer = nullptr;
    QRect cursorRect;
    bool cursorShown = false;
    bool dragging = false;
    bool fitMode = false;
    int pressX = 0, pressY = 0;
    XoTFont* currentFont = nullptr; // holds no reference
    double currentSize = 0;
    double currentAdvance = 0;
    int currentAlignment = 0;

signals:
    void textChanged();
    void currentFontChanged(XoTFont* fnt);
    void currentSizeChanged(double size);
    void currentAlignmentChanged(int a);
    void currentAdvanceChanged(double ad);
    void contentsMoving(int x, int y);

public slots:
    void setAlignment(int al);

protected slots:
    void blink();
    void slotContentsMoving(int x, int y);

protected:
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    bool viewportEvent(QEvent* e) override;
    void scrollContentsBy(int dx, int dy) override;

    void drawContents(QPainter* p, int cx, int cy, int cw, int ch);
    void contentsMousePressEvent(QMouseEvent* e, QPoint at);
    void contentsMouseReleaseEvent(QMouseEvent* e);
    void contentsMouseDoubleClickEvent(QMouseEvent* e, QPoint at);
    void contentsMouseMoveEvent(QMouseEvent* e, QPoint at);
    void viewportResizeEvent(QSize size);

private:
    int contentsW = 0, contentsH = 0;
    // The modifiers of the key or mouse event being handled (as TwModifierState's bits), -1
    // outside one: an event handled after its keys were let go still counts them as held.
    int eventModifiers = -1;
    int modifierState() const;
    struct HeldModifiers;
    QImage shown; // RGB32, viewport-sized
    bool refreshing = false, refreshAgain = false;
    // Makes the picture W x H when its size differs; false when none can be made.
    bool makePicture(int w, int h);
    // Copies the picture's rows into the shown image (rows [top, top + h) of the view, all when
    // h < 0) and marks them for painting; the caret there is gone.
    void showPicture(int top, int h);
    // Removes the caret by showing the picture over its band.
    void repaintCaretBand();
    void updateScrollBars();
    XoTCharline* lastLine() const;
    XoTCharline* newDefaultLine();
    void joinNext(XoTCharline* line); // the next line's runs appended to line, which is restructured
};
