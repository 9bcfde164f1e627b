#include "xoobjinfo.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCloseEvent>
#include <QFontMetrics>
#include <algorithm>
#include <QLabel>
#include <QMainWindow>
#include <QResizeEvent>
#include <QToolButton>
#include <cstdio>

namespace {

XoObjInfo* XoObjInfoOne = nullptr;

QString fixed(double v, int decimals)
{
    char b[64];
    std::snprintf(b, sizeof b, "%.*f", decimals, v);
    return QString::fromLatin1(b);
}

void minMax(QWidget* w) { w->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Maximum); }

QLabel* sunken(QWidget* parent)
{
    auto* l = new QLabel(parent);
    l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    minMax(l);
    return l;
}

} // namespace

XoObjInfo* XoObjInfo::one() { return QApplication::closingDown() ? nullptr : XoObjInfoOne; }

void XoObjInfo::oneCreate(QWidget* parent, const char* caption)
{
    if (XoObjInfoOne) return;
    XoObjInfoOne = new XoObjInfo(parent, caption);
}

void XoObjInfo::oneDelete()
{
    if (XoObjInfoOne) delete XoObjInfoOne;
}

XoObjInfo::XoObjInfo(QWidget* parent, const char* text) : QDockWidget(parent)
{
    // 1. A close button only while it floats.
    setObjectName(QStringLiteral("XoObjInfo"));
    setWindowTitle(text ? QString::fromLocal8Bit(text) : QStringLiteral("Info"));
    setFeatures(DockWidgetMovable | DockWidgetFloatable);
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Maximum);
    auto* body = new QWidget(this);
    body->setObjectName(QStringLiteral("XoObjInfoRows"));
    box = new QBoxLayout(QBoxLayout::TopToBottom, body);
    box->setContentsMargins(1, 1, 1, 1);
    setWidget(body);

    // 2, 3.
    auto* row1 = new QHBoxLayout;
    auto* row2 = new QHBoxLayout;
    auto* row3 = new QHBoxLayout;
    spacer1 = new QLabel(QStringLiteral("   "), body);
    spacer2 = new QLabel(QStringLiteral("   "), body);
    box->addLayout(row1, 0);
    box->addWidget(spacer1, 0);
    box->addLayout(row2, 0);
    box->addWidget(spacer2, 0);
    box->addLayout(row3, 0);

    // 4. The colour.
    caption = new QLabel(QStringLiteral("R,G,B,A:"), body);
    const QFontMetrics fm(caption->font());
    rgba = sunken(body);
    rgba->setObjectName(QStringLiteral("rgba"));
    rgba->setMinimumWidth(fm.horizontalAdvance(QStringLiteral("    255, 255, 255, 255    ")));
    minMax(caption);
    caption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row1->addWidget(caption);
    row1->addWidget(rgba);

    // 5. The point.
    auto* fake = new QWidget(body);
    fake->setObjectName(QStringLiteral("fake"));
    minMax(fake);
    auto* fakeRow = new QHBoxLayout(fake);
    fakeRow->setContentsMargins(0, 0, 0, 0);
    _xy = new QToolButton(fake);
    _xy->setObjectName(QStringLiteral("_xy"));
    _xy->setAutoRaise(true);
    _xy->setText(QStringLiteral("X,Y:"));
    minMax(_xy);
    pixelForm = false;
    connect(_xy, &QToolButton::clicked, this, &XoObjInfo::xyClick);
    xy = sunken(body);
    xy->setObjectName(QStringLiteral("xy"));
    fakeRow->addWidget(_xy);
    row2->addWidget(fake);
    row2->addWidget(xy);

    // 6. The operation.
    oper = new QToolButton(body);
    oper->setObjectName(QStringLiteral("oper"));
    oper->setAutoRaise(true);
    minMax(oper);
    gname = sunken(body);
    gname->setObjectName(QStringLiteral("gname"));
    gname->setMinimumWidth(fm.horizontalAdvance(QStringLiteral("  0.000,  0.000  ")));
    row3->addWidget(oper);
    row3->addWidget(gname);

    // 7. Floating and docking.
    connect(this, &QDockWidget::topLevelChanged, this,
            [this](bool floating) { dockundock(floating ? OutsideDock : InDock); });

    // 8, 9.
    hide();
    setXY(0, 0, 0, 0);
    setRGBA(0, 0, 0, 0);
    spacer1->hide();
    spacer2->hide();
    leftColumn = std::max(fm.horizontalAdvance(QStringLiteral("  Rotating  ")), fm.horizontalAdvance(caption->text()));
    caption->setFixedWidth(leftColumn);
    fake->setFixedWidth(leftColumn);
    oper->setFixedWidth(leftColumn);
}

XoObjInfo::~XoObjInfo()
{
    if (XoObjInfoOne == this) XoObjInfoOne = nullptr;
}

void XoObjInfo::setXY(double x, double y, double wx, double hy)
{
    _x = x;
    _y = y;
    _wx = wx;
    _hy = hy;
    const QString text = pixelForm ? QStringLiteral("  ") + fixed(wx, 1) + QStringLiteral(", ") + fixed(hy, 1) +
                                         QStringLiteral("  ")
                                   : QStringLiteral("  ") + fixed(x, 3) + QStringLiteral(", ") + fixed(y, 3) +
                                         QStringLiteral("  ");
    xy->setText(text);
}

void XoObjInfo::setRGBA(int r, int g, int b, int a)
{
    if (r < 0) {
        rgba->setText(QString());
        return;
    }
    rgba->setText(QStringLiteral("  %1, %2, %3, %4  ").arg(r).arg(g).arg(b).arg(a));
}

void XoObjInfo::setOperation(QString str)
{
    if (str.isNull()) return;
    oper->setText(str);
}

void XoObjInfo::xyClick()
{
    pixelForm = !pixelForm;
    _xy->setText(pixelForm ? QStringLiteral("pX,pY:") : QStringLiteral("X,Y:"));
    setXY(_x, _y, _wx, _hy);
}

void XoObjInfo::dockundock(XoObjInfo::Place p)
{
    if (p == lastPlace) return;
    lastPlace = p;
    if (p == OutsideDock) {
        setFeatures(DockWidgetMovable | DockWidgetFloatable | DockWidgetClosable);
        spacer1->hide();
        spacer2->hide();
        box->setDirection(QBoxLayout::TopToBottom);
        resize(floatingSize);
        return;
    }
    setFeatures(DockWidgetMovable | DockWidgetFloatable);
    auto* main = qobject_cast<QMainWindow*>(parentWidget());
    const Qt::DockWidgetArea area = main ? main->dockWidgetArea(this) : Qt::NoDockWidgetArea;
    if (area == Qt::TopDockWidgetArea || area == Qt::BottomDockWidgetArea) {
        spacer1->show();
        spacer2->show();
        box->setDirection(QBoxLayout::LeftToRight);
    } else {
        spacer1->hide();
        spacer2->hide();
        box->setDirection(QBoxLayout::TopToBottom);
    }
}

void XoObjInfo::resizeEvent(QResizeEvent* e)
{
    QDockWidget::resizeEvent(e);
    if (!isFloating() && box->direction() == QBoxLayout::TopToBottom) floatingSize = e->size();
}

void XoObjInfo::closeEvent(QCloseEvent* e)
{
    e->ignore();
    hide();
}
