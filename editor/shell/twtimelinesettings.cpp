/*
 * Edits a preset through a XoVASettings panel inside a modal dialog. The constructor builds the
 * panel and the OK and Cancel buttons, then loads the panel from the preset. The preset is written
 * in accept alone, so until OK is pressed the edits live in the panel's controls. Both accept and
 * reject end in done, whose argument becomes the result of exec.
 */
#include "twtimelinesettings.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include "xoshellsvc.h"
#include "xovasettings.h"

// A slider panel with two knobs.
const char* const XpmSettings[] = {
    "20 20 5 1",
    "  c None",
    ". c #303040",
    "+ c #A0A8C0",
    "@ c #E8ECF4",
    "# c #C02020",
    "                    ",
    " .................. ",
    " .@@@@@@@@@@@@@@@@. ",
    " .@@@@@@@@@@@@@@@@. ",
    " .@@@@##@@@@@@@@@@. ",
    " .@@@@##@@@@@@@@@@. ",
    " .@++++##+++++++@@. ",
    " .@++++##+++++++@@. ",
    " .@@@@##@@@@@@@@@@. ",
    " .@@@@##@@@@@@@@@@. ",
    " .@@@@@@@@@@##@@@@. ",
    " .@@@@@@@@@@##@@@@. ",
    " .@+++++++++##++@@. ",
    " .@+++++++++##++@@. ",
    " .@@@@@@@@@@##@@@@. ",
    " .@@@@@@@@@@##@@@@. ",
    " .@@@@@@@@@@@@@@@@. ",
    " .@@@@@@@@@@@@@@@@. ",
    " .................. ",
    "                    ",
};

TwTimelineSettings::TwTimelineSettings(QWidget* parent, QString caption, TwOutputPreset* preset)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      preset_(preset)
{
    setObjectName(QStringLiteral("ProjectSettingsDlg"));
    setModal(true);
    setWindowTitle(caption);
    setWindowIcon(QIcon(QPixmap(XpmSettings)));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    panel = new XoVASettings(this, 0);
    layout->addWidget(panel);
    layout->addSpacing(8);
    auto* buttons = new QFrame(this);
    auto* row = new QHBoxLayout(buttons);
    row->setContentsMargins(0, 0, 0, 0);
    buttonOK = new QPushButton(tr("O&K"), buttons);
    buttonOK->setObjectName(QStringLiteral("buttonOK"));
    buttonCancel = new QPushButton(tr("&Cancel"), buttons);
    buttonCancel->setObjectName(QStringLiteral("buttonCancel"));
    row->addStretch(1);
    row->addWidget(buttonOK);
    row->addSpacing(8);
    row->addWidget(buttonCancel);
    row->addStretch(1);
    layout->addWidget(buttons);

    buttonOK->setDefault(true);
    buttonOK->setAutoDefault(true);
    // An auto-default button becomes the default one while it has the focus, so Return on a
    // focused Cancel would press Cancel instead of OK.
    buttonCancel->setAutoDefault(false);
    // The dialog keeps the bare pointer and hands it to the panel again in accept, so the preset
    // has to outlive the dialog.
    panel->loadFrom(preset_);
    connect(buttonOK, &QPushButton::clicked, this, &TwTimelineSettings::accept);
    connect(buttonCancel, &QPushButton::clicked, this, &TwTimelineSettings::reject);
}

void TwTimelineSettings::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_F1) {
        ReferenceHelp(this, nullptr, "timeline_settings_window");
        e->accept();
        return;
    }
    // Return and Enter still press the default button; Escape closes nothing.
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && e->modifiers() == Qt::NoModifier) {
        QDialog::keyPressEvent(e);
        return;
    }
    e->ignore();
}

void TwTimelineSettings::accept()
{
    // When saveTo returns false the dialog stays open with the panel as it is, so exec gives 1
    // after a successful save only.
    if (panel->saveTo(preset_)) done(1);
}

// The title bar's close button arrives here too, because QDialog's close handling calls reject on
// a visible dialog.
void TwTimelineSettings::reject() { done(0); }
