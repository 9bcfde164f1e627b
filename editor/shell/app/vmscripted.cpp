/*
 * Chooses who answers the editor's prompts and file dialogs: the user, or lists read once from the
 * environment. Installation replaces both the prompter and the file chooser, so the two always
 * switch together. In unattended mode each callback consumes its own list from the front, and a
 * prompt that the list does not settle falls through to the built-in unattended prompter.
 */
#include "vmscripted.h"

#include <cstdio>
#include <memory>

#include "vmmain.h"
#include "xolog.h"
#include "xoprompter.h"

namespace {

QString plain(QString s)
{
    // Inner runs of blanks shrink to one but do not vanish: " Save  &All" becomes "save all",
    // which differs from "saveall".
    s.remove(u'&');
    return s.simplified().toLower();
}

} // namespace

int VmMatchAnswer(const XoPrompt& q, const QString& answer)
{
    const QString want = plain(answer);
    for (qsizetype i = 0; i < q.buttons.size(); ++i)
        if (plain(q.buttons[i]) == want) return int(i);
    return -1;
}

void VmInstallScriptedAnswers(bool batch)
{
    const QByteArray noBoxes = qgetenv("VMEDIT_NO_BOXES");
    const bool scripted = qEnvironmentVariableIsSet("VMEDIT_ANSWERS");
    const bool files = qEnvironmentVariableIsSet("VMEDIT_FILES");
    // VMEDIT_NO_BOXES must be exactly "1", while the other two variables count even when set to
    // nothing.
    if (!batch && noBoxes != "1" && !scripted && !files) {
        XoSetPrompter(&XoMessageBoxPrompter);
        VmSetFileChooser(nullptr);
        return;
    }
    // Shared ownership keeps the list alive after this function returns, and copies of the
    // callback use up one common list.
    auto names = std::make_shared<QStringList>();
    if (files) *names = qEnvironmentVariable("VMEDIT_FILES").split(u'|', Qt::SkipEmptyParts);
    VmSetFileChooser([names](const VmFileAsk& a) {
        if (!names->isEmpty()) {
            const QString name = names->takeFirst();
            std::fprintf(stderr, "%s: %s\n", a.caption.toLocal8Bit().constData(), name.toLocal8Bit().constData());
            if (Log) Log->update(QStringLiteral("* %1: %2").arg(a.caption, name));
            return name;
        }
        std::fprintf(stderr, "%s: file dialog cancelled\n", a.caption.toLocal8Bit().constData());
        return QString();
    });
    auto answers = std::make_shared<QStringList>();
    // Empty parts stay here, unlike in the file list: in "Yes||No" the second question gets the
    // unattended answer and the third gets "No".
    if (scripted) *answers = qEnvironmentVariable("VMEDIT_ANSWERS").split(u'|');
    XoSetPrompter(nullptr);
    const XoPrompter unattended = XoSetPrompter(nullptr); // the unattended one just installed
    XoSetPrompter([answers, unattended](const XoPrompt& q) {
        int at = -1;
        if (!answers->isEmpty()) {
            // "(dialog)" lets the asker's own dialog run, for the user (or a test) to answer.
            if (answers->first() == QStringLiteral("(dialog)") && q.dialog) {
                // Removed before the dialog runs, so a question raised inside it takes the next
                // entry.
                answers->removeFirst();
                at = q.dialog();
                if (Log) Log->update(QStringLiteral("* %1: dialog [%2]").arg(q.caption).arg(at));
                return at;
            }
            // The entry is used up even without a match, which keeps later answers in step with
            // their questions.
            at = VmMatchAnswer(q, answers->takeFirst());
            if (at >= 0)
                std::fprintf(stderr, "%s: %s [%s]\n", q.caption.toLocal8Bit().constData(),
                             q.text.toLocal8Bit().constData(), q.buttons[at].toLocal8Bit().constData());
        }
        if (at < 0) at = unattended(q);
        // The log keeps every question answered without the user.
        if (Log)
            Log->update(QStringLiteral("* %1: %2 [%3]")
                            .arg(q.caption, QString(q.text).replace(u'\n', u' '),
                                 q.buttons.isEmpty() ? QStringLiteral("OK") : q.buttons.value(at)));
        return at;
    });
}
