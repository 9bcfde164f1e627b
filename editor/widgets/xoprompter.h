// The one seam for modal questions: message boxes go through the installed prompter. The GUI
// installs one that shows boxes, tests install one that answers, batch mode logs and takes the
// escape answer where the question names one (the answer that changes nothing), else the
// default.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

enum XoPromptKind { XO_PROMPT_INFO, XO_PROMPT_WARNING, XO_PROMPT_CRITICAL, XO_PROMPT_QUESTION };

struct XoPrompt {
    XoPromptKind kind = XO_PROMPT_INFO;
    QWidget* parent = nullptr;
    QString caption;
    QString text;
    QStringList buttons; // empty: a single "OK"
    int defaultButton = 0;
    // The answer of the Escape key; -1: none. Unattended runs take it, never the default, so
    // that no question with a weighty default is answered behind the user's back.
    int escapeButton = -1;
    // A check box under the question ("do the same next time"); a prompter may set *checked.
    QString checkText;
    bool* checked = nullptr;
    // A dialog of the asker's own that the interactive prompter runs instead of a message box;
    // it returns the index of the chosen button.
    std::function<int()> dialog;
    // A text answer (a file name): the asker's proposal, which the dialog or a prompter may
    // replace; left empty, the question was cancelled.
    QString* answer = nullptr;
};

// Answers with the index of the chosen button.
using XoPrompter = std::function<int(const XoPrompt&)>;

// Installs a prompter; null restores the batch one (log line, default button). Returns the old.
XoPrompter XoSetPrompter(XoPrompter p);
int XoAsk(const XoPrompt& q);
// A critical box with one button.
void XoCritical(QWidget* parent, const QString& caption, const QString& text);
// The prompter that shows a QMessageBox (needs a QApplication).
int XoMessageBoxPrompter(const XoPrompt& q);

// File and folder questions go the same way: interactive runs show the toolkit's dialogs,
// scripted runs and tests install a chooser of their own. An empty answer cancels.
struct XoFileAsk {
    QWidget* parent = nullptr;
    QString caption;
    QString start; // directory or starting name
    QString filter;
    bool save = false;
    bool directory = false; // a folder, not a file
    // In: the filter shown first; out: the one the user chose (null: not asked).
    QString* selectedFilter = nullptr;
    QString objectName;     // what the asking dialog is called (answers may tell them apart)
};
using XoFileChooser = std::function<QString(const XoFileAsk&)>;
// Installs a chooser (null: the toolkit's dialogs); returns the old one.
XoFileChooser XoSetFileChooser(XoFileChooser chooser);
// Whether a chooser is installed in place of the toolkit's dialogs.
bool XoFileChooserInstalled();
QString XoChooseFile(const XoFileAsk& ask);
