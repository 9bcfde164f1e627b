/*
 * Shows a geometry tree above three buttons and hands the pick back through the caller's pointer.
 * Clicks and Return in the tree change only m_current; Ok copies it to *m_target, None writes null
 * there, and Cancel leaves the pointer as it was. All three buttons then close the dialog.
 */
#include "twchoosegeo.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include "twgeotree.h"

namespace {

// 16 x 16: a geometry outline with a red square in a dark green frame, on pale green.
QPixmap chooseGeoIcon()
{
    QImage img(16, 16, QImage::Format_RGB32);
    img.fill(QColor(0xC0, 0xDC, 0xC0));
    QPainter p(&img);
    p.setPen(QColor(0x00, 0x66, 0x00));
    p.drawRect(0, 0, 15, 15);
    p.setPen(QColor(0x33, 0x33, 0x66));
    p.drawEllipse(3, 3, 9, 9);
    p.fillRect(6, 6, 4, 4, QColor(0xCC, 0x00, 0x33));
    // Painting has to end before the image is converted to a pixmap.
    p.end();
    return QPixmap::fromImage(img);
}

} // namespace

// *target is read at once for the preselection, so it must hold null or a geometry beforehand. The
// pointer itself is kept and written on Ok or None, so it must stay valid while the dialog is
// open.
TwChooseGeoDlg::TwChooseGeoDlg(QWidget* parent, QString caption, VmTimeline* tl, TwGeo** target, int attachTree)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint),
      m_current(*target),
      m_target(target)
{
    setObjectName(QStringLiteral("TwChooseGeoDlg"));
    setModal(true);
    setWindowTitle(caption);
    setWindowIcon(chooseGeoIcon());
    resize(240, 320);
    m_layout = new QVBoxLayout(this);
    m_layout->setSpacing(8);
    m_layout->setContentsMargins(8, 8, 8, 8);
    m_tree = new TwGeoTree(this, 0, attachTree, 0);
    m_layout->addWidget(m_tree);
    m_buttons = new QHBoxLayout;
    m_layout->addLayout(m_buttons);
    m_ok = new QPushButton(QStringLiteral("O&k"), this);
    m_ok->setDefault(true);
    m_none = new QPushButton(QStringLiteral("&None"), this);
    m_cancel = new QPushButton(QStringLiteral("&Cancel"), this);
    m_buttons->addStretch();
    m_buttons->addWidget(m_ok);
    m_buttons->addSpacing(8);
    m_buttons->addWidget(m_none);
    m_buttons->addSpacing(8);
    m_buttons->addWidget(m_cancel);
    m_buttons->addStretch();

    connect(m_none, &QPushButton::clicked, this, &TwChooseGeoDlg::ActNoneButton);
    connect(m_cancel, &QPushButton::clicked, this, &TwChooseGeoDlg::ActCancelButton);
    connect(m_ok, &QPushButton::clicked, this, &TwChooseGeoDlg::ActOkButton);
    connect(m_tree, &TwGeoTree::clicked, this, &TwChooseGeoDlg::ActGeoClicked);
    connect(m_tree, &TwGeoTree::returnPressed, this, &TwChooseGeoDlg::ActGeoClicked);

    m_tree->setProject(tl);
    m_tree->setSelected(m_current);
    m_tree->setVisible(m_current);
    m_ok->setEnabled(m_current != nullptr);
}

void TwChooseGeoDlg::ActGeoClicked(TwGeo* g)
{
    // A null g empties the choice and disables Ok; leaving without a geometry is then up to None
    // or Cancel.
    m_current = g;
    m_ok->setEnabled(g != nullptr);
}

void TwChooseGeoDlg::ActOkButton()
{
    if (!m_current) return;
    *m_target = m_current;
    close();
}

// If *target was null to begin with, the caller can't tell None from Cancel.
void TwChooseGeoDlg::ActNoneButton()
{
    *m_target = nullptr;
    close();
}

void TwChooseGeoDlg::ActCancelButton() { close(); }

// QDialog's own handler would call reject(); this one only accepts the event, and the hiding that
// follows is what ends exec().
void TwChooseGeoDlg::closeEvent(QCloseEvent* e) { e->accept(); }

TwChooseGeoDlg* ChooseGeo(QWidget* parent, QString caption, VmTimeline* tl, TwGeo** target, int attachTree)
{
    return new TwChooseGeoDlg(parent, caption, tl, target, attachTree);
}
