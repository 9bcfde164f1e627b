/*
 * Puts a replaceable hook in front of each piece of interface the bin calls on: choosers, dialogs,
 * progress, presets, media details, player and help. A setter stores a callable in a file-wide
 * variable, and the matching function calls it if set or else takes its own fallback, which is a
 * shared service, a stock Qt dialog or a plain refusal. The variables have no lock, so hooks must
 * not be set while another thread may be calling through them.
 */
#include "xobinseams.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QProgressDialog>

#include "twmedia.h"
#include "iformat.h"
#include "xoprompter.h"
#include <QFile>
#include <cstring>
#include "xochoosemedia.h"
#include "xoshellsvc.h"

namespace {

XoBinFileChooser g_chooser;
XoBinDialogRunner g_runner;
XoBinPresetEditor g_presets;
XoBinProgressMaker g_progress;
XoBinMediaDescriber g_describer;
XoBinHelpOpener g_help;
XoBinMediaChooser g_media;
XoBinPlayerShow g_player;

// Fallback progress window. dlg_ is a member but also a QObject child of parent, so this object
// has to be deleted before parent is.
class DialogProgress : public XoBinProgress {
public:
    DialogProgress(QWidget* parent, const QString& caption, int steps)
        : dlg_(QString(), QObject::tr("Abort"), 0, steps, parent)
    {
        dlg_.setWindowTitle(caption);
        dlg_.setMinimumWidth(320);
        dlg_.setWindowModality(Qt::WindowModal);
        // Zero turns off QProgressDialog's usual wait, which would keep the window hidden for work
        // it expects to be short.
        dlg_.setMinimumDuration(0);
        dlg_.show();
    }
    void setValue(int step) override { dlg_.setValue(step); }
    void setLabel(const QString& text) override { dlg_.setLabelText(text); }
    // Returns true once the user has pressed Abort. The click only arrives through processEvents,
    // so a long loop must call this regularly; other pending events run here too, and the caller's
    // data may change meanwhile.
    bool poll() override
    {
        QApplication::processEvents();
        return dlg_.wasCanceled();
    }

private:
    QProgressDialog dlg_;
};

} // namespace

void XoBinSetFileChooser(XoBinFileChooser chooser) { g_chooser = std::move(chooser); }

QString XoBinChooseFile(const XoBinFileAsk& ask)
{
    if (g_chooser) return g_chooser(ask);
    XoFileAsk a;
    a.parent = ask.parent;
    a.caption = ask.caption;
    a.filter = ask.filter;
    a.save = ask.save;
    a.objectName = ask.objectName;
    return XoChooseFile(a);
}

// Hands back the previous hook, so a temporary replacement can be undone by setting the returned
// one again.
XoBinMediaChooser XoBinSetMediaChooser(XoBinMediaChooser chooser)
{
    XoBinMediaChooser old = g_media;
    g_media = std::move(chooser);
    return old;
}

// Tries the hook first, then the normal media dialog, and reads names from the file chooser only
// when one is installed. In that last case media must not be null, as its fname gives the starting
// place.
int XoBinChooseMedia(QWidget* parent, const QString& caption, t_TwMedia* media, void* user, XoBinMediaCallback cb)
{
    if (g_media) return g_media(parent, caption, media, user, cb);
    if (!XoFileChooserInstalled()) return TwSelectMedia(caption, parent, media, 0, nullptr, user, cb, 1);
    // Unattended runs answer through the shared file chooser: one file name a line.
    XoFileAsk a;
    a.parent = parent;
    a.caption = caption;
    a.start = QString::fromLocal8Bit(media->fname);
    // An empty answer gives no names and so a result of 0; blank lines are dropped.
    const QStringList names = XoChooseFile(a).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    int given = 0;
    for (const QString& name : names) {
        const QByteArray local = QFile::encodeName(name.trimmed());
        // A name needs room for its closing zero: with an fname of 256 bytes, 255 would pass and
        // 256 would be skipped. Skipped names do not stop the rest.
        if (local.isEmpty() || local.size() >= int(sizeof media->fname)) continue;
        // The one media struct is refilled for each name, so cb must copy whatever it wants to
        // keep before it returns.
        TwMediaInit(media);
        std::strncpy(media->fname, local.constData(), sizeof media->fname - 1);
        TwPlugIFormat::findByMedia(nullptr, media, false);
        cb(user, media, QString());
        ++given;
    }
    // Tells only whether cb ran at all: three accepted names still give 1.
    return given > 0 ? 1 : 0;
}

XoBinDialogRunner XoBinSetDialogRunner(XoBinDialogRunner runner)
{
    XoBinDialogRunner old = std::move(g_runner);
    g_runner = std::move(runner);
    return old;
}

int XoBinRunDialog(QDialog* dialog)
{
    // Without a dialog the answer is 0, the same value as QDialog::Rejected.
    if (!dialog) return 0;
    return g_runner ? g_runner(dialog) : dialog->exec();
}

void XoBinSetPresetEditor(XoBinPresetEditor editor) { g_presets = std::move(editor); }

bool XoBinEditPresets(QWidget* parent, const QString& caption, TwOutputPreset** current)
{
    if (g_presets) return g_presets(parent, caption, current);
    return false; // the main window installs the output preset editor
}

void XoBinSetProgressMaker(XoBinProgressMaker maker) { g_progress = std::move(maker); }

// The fallback object is created with new and not remembered here, so the caller has to delete it.
XoBinProgress* XoBinMakeProgress(QWidget* parent, const QString& caption, int steps)
{
    if (g_progress) return g_progress(parent, caption, steps);
    return new DialogProgress(parent, caption, steps);
}

void XoBinSetMediaDescriber(XoBinMediaDescriber describer) { g_describer = std::move(describer); }

QString XoBinMediaInfo(t_TwMedia* m, int style)
{
    if (g_describer) return g_describer(m, style);
    // Without a describer (a program without the trim window): the streams in one line each.
    if (!m) return QString();
    QString out;
    // At most four streams are listed, and kinds other than 1 and 2 are passed over. For audio the
    // sample rate is read from width. A 1920 by 1080 stream at 25 with start 0 and end 10 gives
    // "Video: 1920 x 1080, 25 fps", a break, then "Duration: 10.00 s".
    for (unsigned i = 0; i < m->streams && i < 4; ++i) {
        const t_TwMediaStream& s = m->stream[i];
        if (s.kind == 1)
            out += QStringLiteral("Video: %1 x %2, %3 fps<br>").arg(s.width).arg(s.height).arg(s.u.timebase);
        else if (s.kind == 2)
            out += QStringLiteral("Audio: %1 Hz, %2 channels<br>").arg(s.width).arg(s.u.audio.channels);
    }
    out += QStringLiteral("Duration: %1 s").arg(m->end - m->start, 0, 'f', 2);
    return out;
}

void XoBinSetPlayer(XoBinPlayerShow show) { g_player = std::move(show); }

// True means the hook was called, not that anything is playing; without a hook or media nothing
// happens.
bool XoBinShowInPlayer(void* owner, t_TwMedia* media)
{
    if (!g_player || !media) return false;
    g_player(owner, media);
    return true;
}

void XoBinSetHelpOpener(XoBinHelpOpener opener) { g_help = std::move(opener); }

void XoBinOpenHelp(QWidget* parent, const char* topic)
{
    if (g_help)
        g_help(parent, topic);
    else
        ReferenceHelp(parent, nullptr, topic);
}
