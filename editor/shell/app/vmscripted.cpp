#include "vmscripted.h"

#include <cstdio>
#include <memory>

#include "vmmain.h"
#include "xoprompter.h"

namespace {

QString plain(QString s)
{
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
    if (!batch && noBoxes != "1" && !scripted) {
        XoSetPrompter(&XoMessageBoxPrompter);
        VmSetFileChooser(nullptr);
        return;
    }
    VmSetFileChooser([](const VmFileAsk& a) {
        std::fprintf(stderr, "%s: file dialog cancelled\n", a.caption.toLocal8Bit().constData());
        return QString();
    });
    if (!scripted) {
        XoSetPrompter(nullptr);
        return;
    }
    auto answers = std::make_shared<QStringList>(qEnvironmentVariable("VMEDIT_ANSWERS").split(u'|'));
    XoSetPrompter(nullptr);
    const XoPrompter unattended = XoSetPrompter(nullptr); // the unattended one just installed
    XoSetPrompter([answers, unattended](const XoPrompt& q) {
        if (!answers->isEmpty()) {
            const int at = VmMatchAnswer(q, answers->takeFirst());
            if (at >= 0) {
                std::fprintf(stderr, "%s: %s [%s]\n", q.caption.toLocal8Bit().constData(),
                             q.text.toLocal8Bit().constData(), q.buttons[at].toLocal8Bit().constData());
                return at;
            }
        }
        return unattended(q);
    });
}
