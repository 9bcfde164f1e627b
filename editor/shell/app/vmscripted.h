// Unattended runs of the editor. Batch mode, VMEDIT_NO_BOXES=1 and VMEDIT_ANSWERS show no box
// and no file dialog: each question is written to the log and the error output with its answer.
// VMEDIT_ANSWERS lists button texts separated by "|" (compared without "&", blanks and case),
// used one per question in order; a question without a listed answer, or whose buttons do not
// hold it, takes the escape answer, else the default button. File dialogs take the names
// VMEDIT_FILES lists (separated by "|"), one per dialog in order, and are cancelled after them.
#pragma once

#include <QString>
#include <QStringList>

struct XoPrompt;

// Installs the interactive boxes, or the unattended answers above.
void VmInstallScriptedAnswers(bool batch);
// The button of q that the answer names; -1 when none.
int VmMatchAnswer(const XoPrompt& q, const QString& answer);
