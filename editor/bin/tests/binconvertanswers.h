// Answers to the conversion's settings dialog and questions, for the conversion tests.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <vector>

#include "xobinseams.h"
#include "xoprompter.h"

namespace bintest {

// Answers the settings dialog: records what it showed, applies the changes, accepts or cancels.
struct DialogAnswer {
    // The runner that was in place before. The destructor puts it back, so nested answers must go
    // in the reverse order of their making.
    XoBinDialogRunner old;
    bool accept = true;
    // A null string leaves the field as the dialog shows it; an empty but non-null one clears it.
    QString speed, clipTemplate, fileTemplate;
    // Index 0 and an unchecked box are real answers, so -1 stands for "leave it alone".
    int resize = -1, motion = -1, sameFolder = -1;
    QString shownSpeed, shownClip, shownFile, shownExtension;
    int runs = 0;
    DialogAnswer()
    {
        // The runner captures this, so the object must stay at one address while it is installed.
        old = XoBinSetDialogRunner([this](QDialog* d) {
            ++runs;
            auto* speedBox = d->findChild<QComboBox*>("buttonSpeed");
            auto* clip = d->findChild<QLineEdit*>("Suffix");
            auto* file = d->findChild<QLineEdit*>("OFSuffix");
            // A dialog without these three fields is cancelled; it still counts in runs, but
            // nothing is recorded from it.
            if (!speedBox || !clip || !file) return int(QDialog::Rejected);
            // The shown texts are taken before any change below, so they hold what the dialog
            // opened with.
            shownSpeed = speedBox->currentText();
            shownClip = clip->text();
            shownFile = file->text();
            shownExtension = d->findChild<QLabel*>("L_OFExt")->text();
            if (!speed.isNull()) speedBox->setEditText(speed);
            if (!clipTemplate.isNull()) clip->setText(clipTemplate);
            if (!fileTemplate.isNull()) file->setText(fileTemplate);
            if (resize >= 0) d->findChild<QComboBox*>("buttonResolution")->setCurrentIndex(resize);
            if (motion >= 0) d->findChild<QComboBox*>("buttonMRMode")->setCurrentIndex(motion);
            if (sameFolder >= 0) d->findChild<QCheckBox*>("SameFolder")->setChecked(sameFolder != 0);
            return int(accept ? QDialog::Accepted : QDialog::Rejected);
        });
    }
    ~DialogAnswer() { XoBinSetDialogRunner(old); }
};

// Questions: the overwrite question answered with `overwrite`, others with their first button.
struct Questions {
    std::vector<XoPrompt> asked;
    int overwrite = 0;
    XoPrompter old;
    Questions()
    {
        // Each question is recorded before it is answered, so asked also keeps their order.
        old = XoSetPrompter([this](const XoPrompt& q) {
            asked.push_back(q);
            return q.text.startsWith("Output file already exists") ? overwrite : 0;
        });
    }
    ~Questions() { XoSetPrompter(old); }
};

} // namespace bintest
