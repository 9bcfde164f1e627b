// Network bins: their items and their connection settings (nothing connects to a host).
#include <QDialog>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "twclipboardwindow.h"
#include "twundohook.h"
#include "xobinpics.h"
#include "xobinseams.h"
#include "xobinviews.h"
#include "xoclipboard.h"

// A null parent means the tree's root. The item is returned under its provisional name, which the
// user can then change in the editor opened here.
XoCBItem* XoClipBoard::addNetBin(XoCBItem* parent)
{
    if (!parent) parent = root;
    auto* item = new XoCBItem(parent, ItemNetBin, 0);
    item->setText(0, QStringLiteral("New NetBin"));
    modified = true;
    // Scrolled into view first, so that the name editor opens on a visible row.
    tree->scrollToItem(item);
    // Under a locked parent the project is not held, though modified is still set.
    if (!(parent->flags & CBF_Locked)) XoHoldProject(project(), QStringLiteral("Link to Network Bin added"));
    // Renaming has to be allowed before editItem is asked to open the editor.
    item->setRenameEnabled(true);
    tree->editItem(item, 0);
    return item;
}

// The bits of mode choose the steps: 1 shows the settings dialog, 2 expands the item, 3 does both
// in that order. The result is 0 for a null item or a cancelled dialog, which also skips the
// expanding, and 1 otherwise, even when mode has neither bit.
int XoClipBoard::loginNetBin(XoCBItem* item, int mode)
{
    if (!item) return 0;
    if (mode & 0x1) {
        // The dialog lives on the stack and owns its widgets, so every return below frees them.
        QDialog dlg(window ? static_cast<QWidget*>(window) : this);
        dlg.setMinimumWidth(320);
        dlg.setWindowIcon(QIcon(XoBinPics().image_netbin));
        dlg.setWindowTitle(QStringLiteral("Network Bin Connection Settings"));
        auto* column = new QVBoxLayout(&dlg);
        auto* grid = new QGridLayout;
        column->addLayout(grid);
        auto label = [&](const char* object, const char* text, bool right) {
            auto* l = new QLabel(QString::fromLatin1(text), &dlg);
            l->setObjectName(QString::fromLatin1(object));
            if (right) l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            return l;
        };
        auto* hostEdit = new QLineEdit(&dlg);
        hostEdit->setObjectName(QStringLiteral("HostAddress"));
        hostEdit->setMinimumWidth(180);
        auto* portBox = new QSpinBox(&dlg);
        portBox->setObjectName(QStringLiteral("Port"));
        // The range keeps the value within the 16 bits it is narrowed to on acceptance. The spin
        // box clamps what it is given, so a stored port of 0 is shown as 1, and accepting the
        // dialog stores 1.
        portBox->setRange(1, 65535);
        portBox->setSingleStep(1);
        auto* loginEdit = new QLineEdit(&dlg);
        loginEdit->setObjectName(QStringLiteral("Login"));
        loginEdit->setMaximumWidth(128);
        auto* passwordEdit = new QLineEdit(&dlg);
        passwordEdit->setObjectName(QStringLiteral("Password"));
        passwordEdit->setEchoMode(QLineEdit::Password);
        passwordEdit->setMaximumWidth(128);
        grid->addWidget(label("L_HostAddress", "Host address", false), 0, 0);
        grid->addWidget(hostEdit, 0, 1);
        grid->addWidget(new QLabel(&dlg), 0, 2);
        grid->addWidget(label("L_Port", "Port", true), 0, 3);
        grid->addWidget(portBox, 0, 4);
        grid->addWidget(label("L_Login", "Login", true), 1, 0);
        grid->addWidget(loginEdit, 1, 1);
        grid->addWidget(label("L_Password", "Password", true), 2, 0);
        grid->addWidget(passwordEdit, 2, 1);
        auto* frame = new QFrame(&dlg);
        auto* buttons = new QHBoxLayout(frame);
        auto* ok = new QPushButton(QStringLiteral("&OK"), frame);
        ok->setObjectName(QStringLiteral("buttonOk"));
        ok->setDefault(true);
        auto* cancel = new QPushButton(QStringLiteral("&Cancel"), frame);
        cancel->setObjectName(QStringLiteral("buttonCancel"));
        buttons->addStretch(1);
        buttons->addWidget(ok);
        buttons->addWidget(cancel);
        buttons->addStretch(1);
        column->addWidget(frame);
        QObject::connect(ok, &QPushButton::clicked, &dlg, &QDialog::accept);
        QObject::connect(cancel, &QPushButton::clicked, &dlg, &QDialog::reject);

        hostEdit->setText(item->host);
        portBox->setValue(item->port);
        loginEdit->setText(item->login);
        passwordEdit->setText(item->password);
        // Nothing is written to the item before this point, so cancelling leaves all four settings
        // and modified as they were.
        if (XoBinRunDialog(&dlg) != QDialog::Accepted) return 0;
        item->host = XoString(hostEdit->text());
        item->port = uint16_t(portBox->value());
        item->login = XoString(loginEdit->text());
        item->password = XoString(passwordEdit->text());
        modified = true;
        // The parent is tested for null first, as an item without one has no lock flag to read;
        // the project is held only under an unlocked parent.
        if (item->parentItem() && !(item->parentItem()->flags & CBF_Locked))
            XoHoldProject(project(), QStringLiteral("Network Bin properties changed"));
    }
    if (mode & 0x2) item->setExpanded(true);
    return 1;
}
