// The geometries (vertices, contours, groups) of one timeline as a tree: the link tree puts
// each geometry under its link parent, the attach tree under every geometry that refers to it
// from a "geometry" or "Geolist" field. The tree can keep its selection and the geometries'
// selected flags in step. It never deletes geometries: Delete goes to the parent widget.
#pragma once

#include <QString>
#include <QTreeWidget>
#include <QTreeWidgetItem>
#include <cstdint>

class QAction;
class QMenu;
class QPixmap;
class VmTimeline;

// What changed, as callers report it to the tree and the properties panel.
enum TwGeoTreeUpdate : int {
    TwGeoUpdateAll = 0,       // rebuild / refresh from every selected geometry
    TwGeoUpdateClear = 1,     // remove all items, keep the timeline
    TwGeoUpdateEdited = 2,    // drop the geometries that carry the edited mark
    TwGeoUpdateChanged = 3,   // rebuild
    TwGeoUpdateSelection = 5, // copy the selected flags into the selection (a tree that follows)
};

struct TwGeo;
Q_DECLARE_OPAQUE_POINTER(TwGeo*)

class TwGeoTreeItem : public QTreeWidgetItem {
public:
    TwGeoTreeItem(TwGeoTreeItem* parent, TwGeo* geo);
    TwGeoTreeItem(QTreeWidget* view, TwGeo* geo);
    ~TwGeoTreeItem() override = default;

    TwGeo* geo = nullptr; // borrowed from the model
};

class TwGeoTree : public QTreeWidget {
    Q_OBJECT
public:
    // A non-zero follow flag forces multiple selection.
    TwGeoTree(QWidget* parent, int multipleSelection, int attachTree, int followModel);
    ~TwGeoTree() override;

    void setProject(VmTimeline* tl);
    using QTreeWidget::update;
    void update(TwGeoTreeUpdate kind);
    void setSelected(TwGeo* g);
    void setVisible(TwGeo* g);
    using QTreeWidget::setVisible;
    TwGeo* selected();
    void syncSelection();
    // Adds the geometries that g refers to below item (attach tree).
    void geotree_addattachedsons(TwGeoTreeItem* item, TwGeo* g);

    // The context menu as menu() runs it, with its entries' states set.
    QMenu* buildMenu();
    QAction* linkTreeAction() const { return m_linkAct; }
    QAction* attachTreeAction() const { return m_attachAct; }
    int attachMode() const { return m_attachMode; }
    VmTimeline* timeline() const { return m_timeline; }

    // Counted by the last rebuild, recount or selection sync.
    int32_t geometries = 0;
    int32_t selectedGeometries = 0;

signals:
    void clicked(TwGeo* g);
    void doubleClicked(TwGeo* g);
    void returnPressed(TwGeo* g);
    void selchanged();

protected slots:
    void setLinkMode();
    void setAttachMode();
    void selectionChanged();
    void itemRenamed(QTreeWidgetItem* item, int col, const QString& text);
    void itemReturnPressed(QTreeWidgetItem* item);
    void itemClicked(QTreeWidgetItem* item);
    void itemDoubleClicked(QTreeWidgetItem* item);
    void menuAboutToShow();
    void menu(QTreeWidgetItem* i, const QPoint& pt, int col);

protected:
    using QTreeWidget::selectionChanged;
    void keyPressEvent(QKeyEvent* e) override;

private:
    template <class F>
    void visitItems(F f);
    void attachCycles(TwGeo* first);

    int32_t m_attachMode = 0;
    int32_t m_followModel = 0;
    int32_t m_multiple = 0;
    int32_t m_ready = 1;
    QAction* m_linkAct = nullptr;
    QAction* m_attachAct = nullptr;
    VmTimeline* m_timeline = nullptr;
};

// The icon of geometries whose type has none.
extern QPixmap* geo_other;

void geotreeitem_init(TwGeoTreeItem* item, TwGeo* g);
// The item of g in the link tree, made with its missing link ancestors.
TwGeoTreeItem* geotree_make_up(TwGeoTree* tree, TwGeo* g);
TwGeoTreeItem* geotree_findgeo(TwGeoTree* tree, TwGeo* g);
TwGeoTreeItem* geotree_findgeoin(TwGeoTree* tree, TwGeoTreeItem* item, TwGeo* g);

// Records one undo point for a geometry edit of the timeline and asks for its re-render.
void TwGeoEdited(VmTimeline* tl, const QString& undoName);
