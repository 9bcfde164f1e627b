// Writes the demo project. On V1 two Solid Color clips (red, then blue) joined by a one-second
// Mix, on A1 a sine; then, placed as a drag from the bin places media, a two-second DV clip that
// the tool writes itself with the editor's own export (colour bars with a 440 Hz tone), its
// picture on V1 and its sound on A1, both in the bin's "Media" folder. The timeline is PAL DV;
// its export preset renders DV AVI PAL with 48 kHz stereo sound.
//   vm_make_demo [--plain] [--seconds S] PROJECT.vmpf MOVIE [PLUGIN_DIR]
//   vm_make_demo [--plain] --length   prints the timeline's length in seconds (what a render must last)
// --plain writes the project without the DV clip (the benchmarks compare it with other programs);
// --seconds (with --plain) makes the second clip and the sine last until S (at least 3).
// MOVIE is the output file without its extension (".avi" is added by the export). The DV clip
// goes beside the project as "demo-bars.avi". A script of a plug-in that fails makes the tool fail.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMutexLocker>
#include <QThread>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cnumbers.h"
#include "dform.h"
#include "effect.h"
#include "guiscript.h"
#include "hostservices.h"
#include "iformat.h"
#include "oformat.h"
#include "plugmodule.h"
#include "twclip.h"
#include "twclipboardwindow.h"
#include "xobinviews.h"
#include "xocbitem.h"
#include "xoclipboard.h"
#include "twclipdd.h"
#include "twhostgui.h"
#include "twmedia.h"
#include "twobserver.h"
#include "twproject.h"
#include "twprojectcallbacks.h"
#include "twstorydlg.h"
#include "twtimelinepart.h"
#include "twtimelinetracks.h"
#include "twtimelinewindow.h"
#include "vavavure.h"
#include "xoaccess.h"
#include "xodnd.h"
#include "xohistory.h"
#include "xokeyfloat.h"
#include "xopaths.h"
#include "xorip.h"

namespace {

constexpr double kPlainLength = 4.0; // seconds
constexpr double kClipLength = 2.0;  // the DV clip
constexpr double kToneHz = 440.0;    // its sound (the sine on A1 keeps its 1000 Hz)
const char kClipName[] = "demo-bars.avi";

// Every key of the field's curve, and time 0, take the values (three, the components a key
// holds): one value over the whole clip (the effect's Init leaves a key of its own on the curve).
bool setConstant(TwClip* c, const char* field, const double (&values)[3])
{
    DForm* form = c->form();
    for (int f = 0; form && f < form->fieldsNumber(); ++f) {
        if (std::strcmp(form->paramName(f), field) != 0) continue;
        if (t_Keyfloat* kf = form->dataKfGet(c->data, f, 0))
            for (t_Key* k = kf->first; k; k = k->next) form->dataVectorSet(c->data, f, 0, k->time, values);
        form->dataVectorSet(c->data, f, 0, 0.0, values);
        return true;
    }
    return false;
}

TwClip* solid(VmTrack* t, double s, double e, double r, double g, double b)
{
    TwEffect* fx = TwEffect::TwEffectFindSignAF("SolidColor Xo2 native");
    if (!fx) return nullptr;
    TwClip* c = TwClip::TwClipNew(fx);
    const double rgb[3] = {r, g, b};
    setConstant(c, "Color", rgb);
    t->clipPlace(c, s, e);
    return c;
}

VmTrack* addTrack(VmTimeline* tl, const char* name, int kind)
{
    VmTrack* t = tl->addTrack(nullptr);
    t->name = QString::fromLatin1(name);
    t->kind = kind;
    return t;
}

// Today's demo: V1 red 0 .. 2.5 and blue 1.5 .. length joined by a Mix over 1.5 .. 2.5, A1 a sine.
void plainClips(VmTrack* v1, VmTrack* a1, double length)
{
    TwEffect* mix = TwEffect::TwEffectFindSignAF("Mix Xo2 native");
    TwEffect* sine = TwEffect::TwEffectFindSignAF("AudioSineGen (Xo2)");
    TwClip* a = solid(v1, 0, 2, 0.9, 0.1, 0.1);
    TwClip* b = solid(v1, 2, length, 0.1, 0.1, 0.9);
    v1->transitionPlace(TwClip::TwClipNew(mix), 1.5, 2.5, 0);
    a->end = 2.5; // both clips reach across the transition
    b->start = 1.5;
    a1->clipPlace(TwClip::TwClipNew(sine), 0, length);
}

// Says what failed; false.
bool failed(const char* what)
{
    std::fprintf(stderr, "vm_make_demo: %s\n", what);
    return false;
}

// The DV clip: colour bars with a tone, rendered by the editor's export into DV AVI type 2 (a
// new file beside any older one, then put in its place).
bool writeClip(TwPlugOFormat* dv, const QString& path)
{
    TwEffect* bars = TwEffect::TwEffectFindSignAF("Test Pattern Generator 1.0 (Xo2)");
    TwEffect* sine = TwEffect::TwEffectFindSignAF("AudioSineGen (Xo2)");
    if (!bars || !sine) return failed("the test pattern or the sine generator is missing");
    auto* maker = new TwProject;
    VmTimeline* tl = nullptr;
    {
        XoAccessLocker lock;
        tl = maker->addTimeline(nullptr);
        addTrack(tl, "V1", 1)->clipPlace(TwClip::TwClipNew(bars), 0, kClipLength);
        TwClip* tone = TwClip::TwClipNew(sine);
        setConstant(tone, "Frequency", {kToneHz, 0, 0});
        setConstant(tone, "Volume", {0.5, 0, 0});
        addTrack(tl, "A1", 2)->clipPlace(tone, 0, kClipLength);
    }
    const QString fresh = path + QStringLiteral(".new");
    QFile::remove(fresh + QStringLiteral(".avi"));
    TwOutputPreset preset;
    preset.setFormat(dv);
    preset.Flags = 3; // video and sound
    preset.setPalDv();
    double from = 0, to = kClipLength;
    const int ok = TwCopyFixedText(preset.FileName, sizeof preset.FileName, QFile::encodeName(fresh).constData()) &&
                   finalRender(nullptr, tl, nullptr, &preset, nullptr, nullptr, &from, &to);
    {
        XoAccessLocker lock;
        delete maker;
    }
    const QString written = fresh + QStringLiteral(".avi");
    if (!ok || !QFileInfo(written).isFile()) {
        QFile::remove(written);
        return failed("the export of the DV clip failed");
    }
    QFile::remove(path);
    if (!QFile::rename(written, path)) return failed("cannot put the DV clip in its place");
    return true;
}

// A media record of the file as the bin makes and shows one.
t_TwMedia* mediaOf(const QString& path)
{
    t_TwMedia* m = TwMediaCreate(0);
    if (!m) return nullptr;
    QByteArray local = QFile::encodeName(path);
    TwMediaGetSet(m, 0, 1, "fullfname", local.data(), nullptr, nullptr);
    if (!TwPlugIFormat::findByMedia(nullptr, m, false)) {
        TwMediaDelete(m);
        return nullptr;
    }
    // The bin's item marks the whole media as IN to OUT.
    if (m->t0 == 0.0 && m->t2 == 0.0 && m->start != m->end) {
        m->t0 = m->start;
        m->t2 = m->end;
    }
    return m;
}

// The clip's view as a drag of its effect from the effects list leaves it: two icons.
void iconsAsDropped(TwClip* c)
{
    if (XoClipIconMode >= 0) TwClipEx(c).iconModeSet(XoClipIconMode);
    if (TwClipDD* d = TwClipDDOf(c); d && d->icons) d->icons->Update(c);
}

// The bin's icon thread reads the clip's first picture; the project file keeps the icon.
bool iconsBuilt(TwClipBoardWindow* bin)
{
    XoCBTree* tree = bin->projectTab ? bin->projectTab->tree : nullptr;
    if (!tree) return false;
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        bool done = true;
        {
            QMutexLocker hold(&tree->iconMutex);
            for (XoCBLeaf* l = tree->leaves; l; l = l->treeNext)
                if (l->type == ItemMedia && !(l->iconDone && l->icon16Done)) done = false;
        }
        if (done) return true;
        if (waited.elapsed() > 120000) return false;
        QThread::msleep(5);
    }
}

} // namespace

int main(int argc, char** argv)
{
    bool plain = false;
    double length = -1;
    int at = 1;
    for (; at < argc && std::strncmp(argv[at], "--", 2) == 0; ++at) {
        if (std::strcmp(argv[at], "--plain") == 0) {
            plain = true;
        } else if (std::strcmp(argv[at], "--seconds") == 0 && at + 1 < argc) {
            char* end = nullptr;
            length = std::strtod(argv[++at], &end);
            if (!end || *end || !(length >= 3.0 && length <= 36000.0)) {
                std::fprintf(stderr, "vm_make_demo: --seconds takes a length from 3 to 36000\n");
                return 2;
            }
        } else if (std::strcmp(argv[at], "--length") == 0 && at + 1 == argc) {
            std::printf("%g\n", plain ? kPlainLength : kPlainLength + kClipLength);
            return 0;
        } else {
            at = argc + 1; // usage
        }
    }
    if (length > 0 && !plain) {
        std::fprintf(stderr, "vm_make_demo: --seconds goes with --plain\n");
        return 2;
    }
    if (length < 0) length = kPlainLength;
    if (argc - at < 2 || argc - at > 3) {
        std::fprintf(stderr,
                     "usage: vm_make_demo [--plain] [--seconds S] PROJECT.vmpf MOVIE [PLUGIN_DIR]\n"
                     "       vm_make_demo [--plain] --length\n");
        return 2;
    }
    const char* projectFile = argv[at];
    const char* movie = argv[at + 1];
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    char programFile[XO_PATH_SIZE] = {};
    pathGetHostFileName(argv[0], programFile);
    const QByteArray home = QDir::homePath().toLocal8Bit();
    VaVavure kernel(5507, "Velmira", "Velmira 5.5.7", "vmedit", programFile, home.constData());
    QApplication app(argc, argv);
    vmUseCNumbers();

    QString plugins;
    if (argc - at > 2) {
        plugins = QString::fromLocal8Bit(argv[at + 2]);
    } else {
        char dir[XO_PATH_SIZE];
        pathHostPath(dir);
        pathAddSlash(dir);
        plugins = QString::fromLocal8Bit(dir) + QStringLiteral("libraries");
    }
    // Plug-ins see the header fields of the editor's calls ("Velmira", 5507): the media sources
    // declare themselves by them, so the DV clip gets the editor's Video and Audio Sources.
    TwHostGuiInstall(nullptr);
    // The script functions the editor declares before it loads plug-ins (the media sources'
    // declarations read their settings through TwIni), and the export's.
    VmHostScriptInitialize();
    XoRIP::declaration();
    // The export's words (its status line, not its log) are said only when it fails.
    XoExportHost.batch = 0;
    static QStringList exportWords;
    XoExportHost.message = [](const QString& text) { exportWords << text; };
    TwPlugModule::loadPlugins(QDir(plugins), [](QString text, int level) {
        if (level == 0 && text.startsWith(QLatin1String("Library load error")))
            std::fprintf(stderr, "%s\n", qPrintable(text));
    });

    TwPlugOFormat* dv = TwPlugOFormat::findBySignature("DV AVI Type 2 Export Module");
    if (!TwEffect::TwEffectFindSignAF("Mix Xo2 native") || !TwEffect::TwEffectFindSignAF("AudioSineGen (Xo2)") || !dv ||
        !TwEffect::TwEffectFindSignAF("SolidColor Xo2 native")) {
        std::fprintf(stderr, "vm_make_demo: plug-ins missing in %s\n", qPrintable(plugins));
        return 1;
    }

    const QString clipPath =
        QFileInfo(QFileInfo(QString::fromLocal8Bit(projectFile)).absolutePath(), QString::fromLatin1(kClipName))
            .absoluteFilePath();
    // Clips get their view state (icons, waveform, links) as in the editor.
    if (!plain && TwProCb) {
        TwObserverInstall(TwProCb);
        TwProCb->version = 5507; // the file version the editor writes
    }
    if (!plain && !writeClip(dv, clipPath)) {
        for (const QString& w : exportWords) std::fprintf(stderr, "%s\n", qPrintable(w));
        return 1;
    }

    auto* project = new TwProject;
    VmTrack* v1 = nullptr;
    VmTrack* a1 = nullptr;
    {
        XoAccessLocker lock;
        VmTimeline* tl = project->addTimeline(nullptr);
        v1 = addTrack(tl, "V1", 1);
        a1 = addTrack(tl, "A1", 2);
        plainClips(v1, a1, length);
    }
    Vmprj = project;

    int ok = 0;
    {
        TwStoryDlg dlg;
        dlg.replace(project);
        std::unique_ptr<TwClipBoardWindow> bin;
        if (!plain) {
            TwTimelineWindow* tw = dlg.currentWindow();
            if (!tw || !tw->pane()) return failed("no timeline window") ? 0 : 1;
            tw->preset.setPalDv();
            for (TwClip* c = v1->clipMatFirst(); c; c = c->nextMat()) iconsAsDropped(c);
            // The DV clip as a drag of its bin item drops it at the end: picture and sound, linked.
            t_TwMedia* media = mediaOf(clipPath);
            if (!media) return failed("no input format reads the DV clip") ? 0 : 1;
            QString name = QString::fromLatin1(kClipName);
            XoDNDData drag(media, &name);
            TwClip* placed =
                tw->pane()->tracks()->PlaceClipFromTime(&drag, kPlainLength, kPlainLength + kClipLength, v1);
            TwMediaDelete(media);
            TwClip* sound = placed ? TwClipEx(placed).linkedClip() : nullptr;
            if (!placed || !sound || std::fabs(placed->start - kPlainLength) > 1e-6 ||
                std::fabs(placed->end - kPlainLength - kClipLength) > 1e-6 || sound->track() != a1)
                return failed("the DV clip was not placed at the end of V1 and A1") ? 0 : 1;
            tw->ProjectRefresh();
            // The bin holds the clip in its "Media" folder.
            bin = std::make_unique<TwClipBoardWindow>(nullptr, false);
            bin->setProject(project);
            if (!bin->addMedia(QStringLiteral("Media"), clipPath, QString()))
                return failed("the bin does not take the DV clip") ? 0 : 1;
            if (!iconsBuilt(bin.get())) return failed("the bin made no icon of the DV clip") ? 0 : 1;
            TwStoryPeer peer;
            peer.window = bin.get();
            TwClipBoardWindow* b = bin.get();
            peer.save = [b](FILE* f) { return b->save(f); };
            dlg.setPeer(TW_PEER_BIN, peer);
        }
        TwOutputPreset& p = dlg.exportPreset;
        p.setFormat(dv);
        p.Flags = 3;
        p.setPalDv();
        // Exports go where the movie was named, wherever the editor runs from.
        const QByteArray movieFile = QFile::encodeName(QFileInfo(QString::fromLocal8Bit(movie)).absoluteFilePath());
        if (!TwCopyFixedText(p.FileName, sizeof p.FileName, movieFile.constData())) {
            std::fprintf(stderr, "vm_make_demo: movie name too long\n");
            return 1;
        }
        ok = dlg.savefilename(QString::fromLocal8Bit(projectFile));
        if (bin) dlg.setPeer(TW_PEER_BIN, TwStoryPeer());
    }
    Vmprj = nullptr;
    {
        XoAccessLocker lock;
        delete project;
    }
    std::string script;
    if (TwHostScriptFailures(&script) > 0) {
        std::fprintf(stderr, "vm_make_demo: a plug-in's script failed: %s\n", script.c_str());
        return 1;
    }
    if (!ok) {
        std::fprintf(stderr, "vm_make_demo: cannot write %s\n", projectFile);
        return 1;
    }
    std::printf("%s\n", projectFile);
    return 0;
}
