// The preferences dialog: every preference as a row of a two-column tree (label, value). A press
// on a value opens the editor of its kind; edits stay in the rows until "&Apply" or "O&K" apply
// them (xoprefs.h), "&Cancel" drops them by building the rows again, "&Defaults..." resets
// everything. The main window makes the one dialog at start-up and runs it modally.
#pragma once

#include <QDialog>
#include <QPixmap>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <QTreeWidgetItem>
#include <functional>

#include "xoprefs.h"

class QAction;
class QMenu;
class QPushButton;
class XoPrefs;

// The modal editors the rows open; tests install their own (empty members: the real ones).
struct XoPrefsRunners {
    std::function<int(QDialog* dialog)> dialog; // the colour, number and text choosers; their result
    std::function<QAction*(QMenu* menu, const QPoint& at)> menu;
    std::function<bool(QFont* font, QWidget* parent)> font; // the font dialog on *font; true on OK
};
XoPrefsRunners XoSetPrefsRunners(const XoPrefsRunners& runners);

// One row, over one item of the dialog's model.
class XoPrefsTreeItem : public QTreeWidgetItem {
public:
    XoPrefsTreeItem(QTreeWidget* view, XoPrefsItem* item);
    XoPrefsTreeItem(QTreeWidgetItem* parent, XoPrefsItem* item);
    ~XoPrefsTreeItem() override = default;

    // Opens the editor of the item's kind (nothing for a header), then repaints the value.
    void change();
    void highlight(bool on);
    // Rows sort by their label alone.
    bool operator<(const QTreeWidgetItem& other) const override;

    XoPrefsItem* item = nullptr;
    bool highlighted = false; // the pointer is over the value cell

private:
    void init();
};

class XoPrefsTree : public QTreeWidget {
    Q_OBJECT
public:
    explicit XoPrefsTree(XoPrefs* owner);
    ~XoPrefsTree() override = default;

    XoPrefsTreeItem* rowOf(const QModelIndex& index) const;
    // The row whose value cell is under the viewport point, or null.
    XoPrefsTreeItem* valueRowAt(const QPoint& viewportPoint) const;
    void repaintValue(XoPrefsTreeItem* row);

    XoPrefs* owner = nullptr;
    XoPrefsTreeItem* highlightedItem = nullptr;

public slots:
    void slotPressed(QTreeWidgetItem* item, int column);

protected:
    void leaveEvent(QEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    bool viewportEvent(QEvent* e) override;

private:
    void setHighlighted(XoPrefsTreeItem* row);
};

// Draws the value cells.
class XoPrefsDelegate : public QStyledItemDelegate {
public:
    explicit XoPrefsDelegate(XoPrefsTree* tree) : QStyledItemDelegate(tree), tree_(tree) {}
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

private:
    XoPrefsTree* tree_;
};

class XoPrefs : public QDialog {
    Q_OBJECT
public:
    explicit XoPrefs(QWidget* parent);
    ~XoPrefs() override;

    void setModified(int modified);
    // Adds the pages and items to the empty tree.
    void makeTree();

    XoPrefsModel model;
    XoPrefsTree* tree = nullptr;
    QPushButton* buttonOk = nullptr;
    QPushButton* buttonCancel = nullptr;
    QPushButton* buttonApply = nullptr;
    QPushButton* buttonDefaults = nullptr;

public slots:
    void apply();
    void accept() override;
    void reject() override;
    void defaults();

private:
    XoPrefsTreeItem* add(QTreeWidgetItem* parent, std::unique_ptr<XoPrefsItem> item);
    XoPrefsTreeItem* page(const QString& label);
};

extern XoPrefs* Prefs;
// Makes the dialog once, with the main window as its parent.
void InitPrefsWindow(QWidget* mainWindow);

// The 12 x 16 arrow of the choice rows and the dialog's 20 x 20 picture.
QPixmap XoPrefsDownArrow();
extern const char* const XpmPrefs[];
