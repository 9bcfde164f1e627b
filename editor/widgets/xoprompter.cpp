/*
 * Sends modal questions and file questions through two replaceable functions. XoAsk calls the
 * installed prompter, which is never empty because XoSetPrompter puts the batch prompter in for
 * null. The file chooser may be empty, and XoChooseFile then opens the Qt dialogs.
 */
#include "xoprompter.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <cstdio>

namespace {

int batchPrompter(const XoPrompt& q)
{
    // With two buttons, an escapeButton of 1 answers 1; -1, or an index past the list, answers
    // defaultButton.
    const int chosen = q.escapeButton >= 0 && q.escapeButton < q.buttons.size() ? q.escapeButton : q.defaultButton;
    // value() yields an empty string for an index outside the list, which indexing with [] would
    // not allow.
    const QString answer = q.buttons.isEmpty() ? QStringLiteral("OK") : q.buttons.value(chosen);
    std::fprintf(stderr, "%s: %s [%s]\n", q.caption.toLocal8Bit().constData(), q.text.toLocal8Bit().constData(),
                 answer.toLocal8Bit().constData());
    return chosen;
}

XoPrompter& current()
{
    static XoPrompter p = batchPrompter;
    return p;
}

} // namespace

static XoFileChooser& fileChooser()
{
    static XoFileChooser c;
    return c;
}

XoPrompter XoSetPrompter(XoPrompter p)
{
    XoPrompter old = current();
    current() = p ? std::move(p) : XoPrompter(batchPrompter);
    return old;
}

int XoAsk(const XoPrompt& q) { return current()(q); }

void XoCritical(QWidget* parent, const QString& caption, const QString& text)
{
    XoPrompt q;
    q.kind = XO_PROMPT_CRITICAL;
    q.parent = parent;
    q.caption = caption;
    q.text = text;
    XoAsk(q);
}

int XoMessageBoxPrompter(const XoPrompt& q)
{
    if (q.dialog) return q.dialog();
    // Indexed by q.kind, so the order must match XoPromptKind.
    static const QMessageBox::Icon icons[] = {QMessageBox::Information, QMessageBox::Warning, QMessageBox::Critical,
                                              QMessageBox::Question};
    QMessageBox box(icons[q.kind], q.caption, q.text, QMessageBox::NoButton, q.parent);
    const QStringList names = q.buttons.isEmpty() ? QStringList{QStringLiteral("OK")} : q.buttons;
    // Kept in the order of q.buttons, because the answer is the position of the clicked button.
    QList<QPushButton*> buttons;
    for (const QString& n : names) buttons.append(box.addButton(n, QMessageBox::AcceptRole));
    if (q.defaultButton >= 0 && q.defaultButton < buttons.size()) box.setDefaultButton(buttons[q.defaultButton]);
    if (q.escapeButton >= 0 && q.escapeButton < buttons.size()) box.setEscapeButton(buttons[q.escapeButton]);
    box.exec();
    // If no button of the list was clicked, indexOf gives -1 and the escape answer is returned, or
    // the default without one.
    const int at = int(buttons.indexOf(static_cast<QPushButton*>(box.clickedButton())));
    if (at >= 0) return at;
    return q.escapeButton >= 0 ? q.escapeButton : q.defaultButton;
}

XoFileChooser XoSetFileChooser(XoFileChooser c)
{
    XoFileChooser old = fileChooser();
    fileChooser() = std::move(c);
    return old;
}

bool XoFileChooserInstalled() { return bool(fileChooser()); }

QString XoChooseFile(const XoFileAsk& a)
{
    if (fileChooser()) return fileChooser()(a);
    // A folder request is tested first, so directory wins when save is set too.
    if (a.directory) return QFileDialog::getExistingDirectory(a.parent, a.caption, a.start);
    if (a.save) return QFileDialog::getSaveFileName(a.parent, a.caption, a.start, a.filter, a.selectedFilter);
    return QFileDialog::getOpenFileName(a.parent, a.caption, a.start, a.filter, a.selectedFilter);
}
