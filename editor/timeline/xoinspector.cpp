// The geometry inspector window.
#include "xoinspector.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QStyle>
#include <QVBoxLayout>

#include "twgeoproperties.h"

namespace {

// The constructor fills this pointer when it is empty, and the destructor empties it when it
// points at the dying window, so it does not dangle even if a Qt parent deletes the window instead
// of oneDelete.
XoInspector* g_one = nullptr;

// 16 x 16: a magnifier over a shape.
// clang-format off
const char* const XpmInspector[] = {
    "16 16 3 1",
    ". c None",
    "# c #000000",
    "b c #3060C0",
    "................",
    "....####........",
    "...#....#.......",
    "..#......#......",
    "..#..bb..#......",
    "..#.bbbb.#......",
    "..#..bb..#......",
    "...#....#.......",
    "....#####.......",
    "........###.....",
    ".........###....",
    "..........###...",
    "...........###..",
    "............##..",
    "................",
    "................"};
// clang-format on

} // namespace

TwGeoTreePlus::TwGeoTreePlus(QWidget* parent) : QFrame(parent)
{
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(2, 2, 2, 2);
    tree_ = new TwGeoTree(this, 1, 0, 1);
    box->addWidget(tree_);
    count_ = new QLabel(this);
    count_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    box->addWidget(count_);
    setFocusPolicy(Qt::StrongFocus);
    setFocusProxy(tree_);
    connect(tree_, &TwGeoTree::selchanged, this, &TwGeoTreePlus::tree_selchanged);
    updateCount();
}

void TwGeoTreePlus::updateCount()
{
    const int n = tree_->geometries;
    count_->setText(QString::asprintf("%d geometr%s, %d selected", n, n == 1 ? "y" : "ies", tree_->selectedGeometries));
}

void XoInspector::oneCreate(QWidget* parent)
{
    if (!g_one) g_one = new XoInspector(parent);
}

// Gives null once QApplication is shutting down, even while the window still exists, so callers
// must test the result each time.
XoInspector* XoInspector::one() { return QApplication::closingDown() ? nullptr : g_one; }

// The destructor resets g_one, so a second call deletes null, which does nothing, and oneCreate
// can build a new window later.
void XoInspector::oneDelete() { delete g_one; }

XoInspector::XoInspector(QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("XoInspector"));
    Qt::WindowFlags f = Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint;
    if (!parent) f |= Qt::WindowMaximizeButtonHint;
    setWindowFlags(windowFlags() | f);
    setWindowTitle(tr("Inspector"));
    // The lower bound keeps the icon at least one pixel wide: a title bar metric of 3 would
    // otherwise give a side of 0.
    const int side = std::max(1, style()->pixelMetric(QStyle::PM_TitleBarHeight) - 3);
    setWindowIcon(QIcon(QPixmap(XpmInspector).scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
    auto* central = new QWidget(this);
    auto* box = new QVBoxLayout(central);
    properties = new TwGeoProperties(central);
    box->addWidget(properties);
    treeFrame = new TwGeoTreePlus(central);
    box->addWidget(treeFrame);
    setCentralWidget(central);
    setFocusPolicy(Qt::StrongFocus);
    setFocusProxy(treeFrame);
    // TwGeoTreePlus connected its own slot to this signal in its constructor, so with direct
    // connections the count line is already up to date when this slot runs.
    connect(treeFrame->tree(), &TwGeoTree::selchanged, this, &XoInspector::tree_selchanged);
    connect(properties, &TwGeoProperties::inheritanceChanged, this, &XoInspector::inheritanceWasChanged);
    if (!g_one) g_one = this;
}

XoInspector::~XoInspector()
{
    if (g_one == this) g_one = nullptr;
}

void XoInspector::setTimeline(VmTimeline* tl)
{
    // Passing the same pointer again reloads nothing; changes within the current timeline have to
    // come through update.
    if (tl == timeline) return;
    timeline = tl;
    treeFrame->tree()->setProject(tl);
    // Must follow the tree's setProject, because the text is built from the tree's counters.
    treeFrame->updateCount();
    properties->setProject(tl);
}

// This name hides QWidget::update in the class, so a plain repaint needs the QWidget:: qualifier.
void XoInspector::update(TwGeoTreeUpdate kind)
{
    treeFrame->tree()->update(kind);
    treeFrame->updateCount();
    properties->update(kind);
}

// Keys stay here.
void XoInspector::keyPressEvent(QKeyEvent* e) { e->accept(); }
