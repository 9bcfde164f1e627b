/*
 * Finds media records whose files cannot be read, in the project's clips and filters and in the
 * bin, and lets the user point them elsewhere. HasMissingMedia only answers whether there are
 * some; FixMissingMedia fills one dialog from both sources, runs it and refreshes what depends on
 * the records. Rows hold bare pointers to the live records, so an action writes straight into the
 * project or bin under the model lock. changeCount then tells done to record an undo point and
 * FixMissingMedia to rebuild. Rows start with gray icons, and checkExisting sets the real ones
 * after each change.
 */
#include "twtunemedias.h"

#include <QAction>
#include <QCloseEvent>
#include <QCursor>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cmath>
#include <cstring>
#include <unistd.h>
#include <vector>

#include "dform.h"
#include "effect.h"
#include "twclip.h"
#include "twmedia.h"
#include "twpreviewlink.h"
#include "twproject.h"
#include "twstorydlg.h"
#include "twundohook.h"
#include "xoaccess.h"
#include "xochoosemedia.h"
#include "xohistory.h"
#include "xopaths.h"
#include "xoprompter.h"

// The hooks are empty until they are filled in, and calling an empty std::function throws. So
// binAvailable tests exists and walk before use, and repaint is tested on its own.
XoMissingMediaBin XoMissingBin;

// The first string gives width, height, number of colours and characters per pixel: 15 wide, 13
// high, 6 colours, 1 character. So 6 colour strings and then 13 rows of 15 characters must follow,
// and adding a colour or row means changing these numbers too.
const char* const XpmPath[] = {
    "15 13 6 1",
    "  c None",
    "o c #4D4D4D",
    "t c #FFFF33",
    "b c #FFFF99",
    "r c #777777",
    "w c #FFFFFF",
    "               ",
    " ooooo         ",
    "otttttoooooooo ",
    "otwwwwwwwwwwwor",
    "otbbbbbbbbbbbor",
    "obbbbbbbbbbbbor",
    "obbbbbbbbbbbbor",
    "obbbbbbbbbbbbor",
    "obbbbbbbbbbbbor",
    "obbbbbbbbbbbbor",
    "obbbbbbbbbbbbor",
    "oooooooooooooor",
    " rrrrrrrrrrrrr ",
};

const char* const XpmPathGray[] = {
    "15 13 5 1",
    "  c None",
    "o c #4D4D4D",
    "b c #C0C0C0",
    "r c #777777",
    "w c #E0E0E0",
    "               ",
    " ooooo         ",
    "obbbbboooooooo ",
    "obwwwwwwwwwwwor",
    "obbbbbbbbbbbbor",
    "obbbbbbbbbbbbor",
    "obbbbbbbbbbbbor",
    "obbbbbbbbbbbbor",
    "obbbbbbbbbbbbor",
    "obbbbbbbbbbbbor",
    "obbbbbbbbbbbbor",
    "oooooooooooooor",
    " rrrrrrrrrrrrr ",
};

const char* const XpmMedia[] = {
    "16 14 5 1",
    "  c None",
    "e c #666699",
    "h c #FFFFFF",
    "f c #996699",
    "k c #000000",
    "eeekkkkkkkkkkeee",
    "ehekffffffffkehe",
    "eeekffffffffkeee",
    "ehekffffffffkehe",
    "eeekffffffffkeee",
    "ehekffffffffkehe",
    "eeekkkkkkkkkkeee",
    "ehekffffffffkehe",
    "eeekffffffffkeee",
    "ehekffffffffkehe",
    "eeekffffffffkeee",
    "ehekffffffffkehe",
    "eeekffffffffkeee",
    "eeekkkkkkkkkkeee",
};

const char* const XpmMediaGray[] = {
    "16 14 5 1",
    "  c None",
    "e c #969696",
    "h c #FFFFFF",
    "f c #A4A0A0",
    "k c #4D4D4D",
    "eeekkkkkkkkkkeee",
    "ehekffffffffkehe",
    "eeekffffffffkeee",
    "ehekffffffffkehe",
    "eeekffffffffkeee",
    "ehekffffffffkehe",
    "eeekkkkkkkkkkeee",
    "ehekffffffffkehe",
    "eeekffffffffkeee",
    "ehekffffffffkehe",
    "eeekffffffffkeee",
    "ehekffffffffkehe",
    "eeekffffffffkeee",
    "eeekkkkkkkkkkeee",
};

namespace {

// A local static is built on the first call, so the runners can be used before this file's globals
// are initialised. The reference lets XoSetTuneMediasRunners assign in place.
XoTuneMediasRunners& runners()
{
    static XoTuneMediasRunners r;
    return r;
}

// The result is null when the menu is dismissed without a choice; doPopupMenu relies on that by
// comparing it with its one action.
QAction* runMenu(QMenu* m, const QPoint& at)
{
    if (runners().menu) return runners().menu(m, at);
    return m->exec(at);
}

int runMedia(const QString& caption, QWidget* parent, t_TwMedia* media)
{
    if (runners().media) return runners().media(caption, parent, media);
    return TwSelectMedia(caption, parent, media, 0, nullptr, nullptr, nullptr, 1);
}

int runDialog(QDialog* d)
{
    if (runners().dialog) return runners().dialog(d);
    return d->exec();
}

// A re-pointed record takes the streams and format of its new file: one without streams (a
// record the chooser made, or one whose probe failed while its file was unreadable) is probed
// whatever its file times, and one left without a range takes the whole media. The caller
// holds the model lock.
void reprobe(t_TwMedia* m)
{
    if (!m->streams) m->fileCreated = m->fileModified = 0;
    // After a failed remake the range is left alone, but the new name written by the caller stays
    // in the record.
    if (!TwMediaRemake(m)) return;
    // A range shorter than 1e-7 counts as none. With t0 = t2 = 0, start 0 and end 12.5, the record
    // gets t0 = t1 = 0 and t2 = 12.5. A record cut to 2..5 keeps its cut, and one whose end is not
    // after its start is not touched.
    if (std::fabs(m->t2 - m->t0) < 1e-7 && m->end > m->start) {
        m->t0 = m->t1 = m->start;
        m->t2 = m->end;
    }
}

// The pixmaps are made once, at the first call, which must come after the application object
// exists. The picture is picked by comparing array addresses, not contents, so any other pointer
// gets the gray media picture.
const QPixmap& pix(const char* const* xpm)
{
    static QPixmap path(XpmPath), pathGray(XpmPathGray), media(XpmMedia), mediaGray(XpmMediaGray);
    if (xpm == XpmPath) return path;
    if (xpm == XpmPathGray) return pathGray;
    if (xpm == XpmMedia) return media;
    return mediaGray;
}

QString fullName(t_TwMedia* m)
{
    // The zeroed buffer makes the result an empty string if the call writes nothing, and
    // XoMediaMissing counts an empty name as missing.
    char buf[XO_PATH_SIZE] = {0};
    TwMediaGetSet(m, 0, 0, "fullfname", buf, nullptr, nullptr);
    return QString::fromLocal8Bit(buf);
}

// Serves files and folders alike, since access with R_OK asks for read permission on either. The
// empty test comes first, so a row without a path is unreadable without asking the system.
bool readable(const QByteArray& local) { return !local.isEmpty() && ::access(local.constData(), R_OK) == 0; }

// The record's stored name as 8 bits (the field may lack its zero).
QByteArray storedName(const t_TwMedia* m) { return QByteArray(m->fname, int(strnlen(m->fname, sizeof m->fname))); }

// The directory part of a stored name with a closing slash: before its last slash, backslash or
// colon (a colon stays); empty without any of them.
QString folderOf(const t_TwMedia* m)
{
    const QByteArray name = storedName(m);
    char dir[XO_PATH_SIZE] = {0};
    if (!pathExtractPath(name.constData(), dir)) return QString();
    pathAddSlash(dir);
    return QString::fromLocal8Bit(dir);
}

// The effect name after its last slash or backslash.
QString effectLabel(const TwClip* c)
{
    QString name = c->effect ? c->effect->name : QString();
    // lastIndexOf gives -1 when the character is absent, so the larger value is the last separator
    // of either kind. For "Blur/Soft" the values are 4 and -1, the cut is 4, and the label becomes
    // "Soft (Timeline)". A clip without an effect is labelled " (Timeline)".
    const qsizetype cut = std::max(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\'));
    if (cut >= 0) name = name.mid(cut + 1);
    return name + QStringLiteral(" (Timeline)");
}

// Every clip of the project and each of its filters, in walk order; stops when visit says so.
template <typename F>
void walkProject(TwProject* p, F&& visit)
{
    // A null project visits nothing. Tracks run from the upper one downwards, and a clip's filters
    // come straight after the clip. The next pointers are read after visit returns, so visit must
    // not unlink or delete the clip it is given.
    for (VmTimeline* tl = p ? p->first : nullptr; tl; tl = tl->next)
        for (VmTrack* tr = tl->upperTrack(); tr; tr = tr->below)
            for (TwClip* c = tr->first; c; c = c->next) {
                if (!visit(c)) return;
                for (TwClip* f = c->filterFirst(); f; f = f->next)
                    if (!visit(f)) return;
            }
}

// Tells only that the hooks are installed, not that the bin exists now; HasMissingMedia and
// FixMissingMedia call exists for that.
bool binAvailable() { return XoMissingBin.exists && XoMissingBin.walk; }

// The new stored name of a record pointed to a directory: its name and extension kept; empty
// when it does not fit the record.
QByteArray repointed(const t_TwMedia* m, const char* directory)
{
    const QByteArray old = storedName(m);
    char name[XO_PATH_SIZE] = {0}, ext[XO_PATH_SIZE] = {0}, out[XO_PATH_SIZE] = {0};
    // The null argument drops the old directory. A record named "/old/a.mov" and the directory
    // "/new/" give "/new/a.mov".
    pathExplodeFileName(old.constData(), nullptr, name, ext);
    if (!pathAssembleFileName(out, directory, name, ext)) return QByteArray();
    return QByteArray(out);
}

} // namespace

// Returns the previous set, so that a caller can put it back when it has finished.
XoTuneMediasRunners XoSetTuneMediasRunners(const XoTuneMediasRunners& r)
{
    XoTuneMediasRunners old = runners();
    runners() = r;
    return old;
}

bool XoMediaMissing(t_TwMedia* m) { return !readable(fullName(m).toLocal8Bit()); }

// ---- the checks ----

bool TwTuneMediasDlg::needsTuning(TwClip* clip, t_TwMedia** first)
{
    DForm* form = clip && clip->effect ? clip->effect->df : nullptr;
    if (!form || !clip->data) return false;
    for (int i = 0; i < form->fieldsNumber(); ++i) {
        if (form->paramType(i) != DF_MEDIA) continue;
        t_TwMedia* m = form->dataMediaGet(clip->data, i, 0);
        if (!m || !XoMediaMissing(m)) continue;
        if (first) *first = m;
        return true;
    }
    return false;
}

bool TwTuneMediasDlg::needsTuning(TwProject* project)
{
    XoAccessLocker lock;
    bool found = false;
    walkProject(project, [&](TwClip* c) {
        found = needsTuning(c, nullptr);
        // Returning false stops the walk, so the search ends at the first clip or filter with a
        // missing file.
        return !found;
    });
    return found;
}

bool TwTuneMediasDlg::needsTuningBin()
{
    if (!binAvailable()) return false;
    bool found = false;
    XoMissingBin.walk([&](int kind, const QString&, t_TwMedia* m) {
        // Returning true means "go on with the next leaf", so leaves of another kind or without a
        // record are passed over. addClipboard applies the same tests; the two must stay alike, or
        // the dialog would open for a bin entry it then doesn't list.
        if (kind != 3 || !m) return true;
        // Such a name is not a file path, and a test with access would report it as missing.
        if (fullName(m).startsWith(QLatin1String("twnbtp://"))) return true;
        found = XoMediaMissing(m);
        return !found;
    });
    return found;
}

bool HasMissingMedia()
{
    if (!TwStoryDlg::one()) return false;
    // A bin that is hooked up but does not exist yet answers false for the project as well.
    // Without the hooks the project alone is checked.
    if (binAvailable() && !XoMissingBin.exists()) return false;
    return TwTuneMediasDlg::needsTuning(Vmprj) || TwTuneMediasDlg::needsTuningBin();
}

void FixMissingMedia()
{
    TwStoryDlg* story = TwStoryDlg::one();
    if (!story) return;
    if (binAvailable() && !XoMissingBin.exists()) return;
    TwTuneMediasDlg* dlg = nullptr;
    QWidget* parent = story->window();
    // The dialog is created by whichever source first has something missing, so both share one
    // list, and with nothing missing no dialog appears.
    if (TwTuneMediasDlg::needsTuning(Vmprj)) {
        dlg = new TwTuneMediasDlg(parent);
        dlg->addProject(Vmprj);
    }
    if (TwTuneMediasDlg::needsTuningBin()) {
        if (!dlg) dlg = new TwTuneMediasDlg(parent);
        dlg->addClipboard();
    }
    if (dlg) {
        // Returns after the dialog has closed. By then done has recorded the undo point, and the
        // dialog object still exists, so changeCount and listedClips can be read until the delete
        // below.
        runDialog(dlg);
        if (dlg->changeCount > 0) {
            // A listed clip's media may now be another file: its pictures, waveform and frames
            // are made again, as after any change of its parameters.
            {
                XoAccessLocker lock;
                // All listed clips are notified, not just the re-pointed ones, as the list does
                // not tell which rows were changed. They are bare pointers, so the clips must live
                // on while the dialog runs.
                for (TwClip* c : dlg->listedClips) c->beenChanged(TW_CLIP_PARAMS, -1, 0);
            }
            // The render graphs hold copies of the media records: built again from the changed
            // ones, or the preview and the frame pool would go on reading the old names.
            story->onEndOperation();
        }
        delete dlg;
    }
    // The preview shows the frame again from the changed records.
    if (TwPreviewLink* preview = TwPreview()) preview->refreshCurrent();
    if (XoMissingBin.repaint) XoMissingBin.repaint();
}

// ---- the dialog ----

TwTuneMediasDlg::TwTuneMediasDlg(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TwTuneMediasDlg"));
    setModal(true);
    setWindowTitle(tr("Correct paths for missing media files"));
    // The icon follows the title bar's height but is never smaller than 8: a height of 24 gives
    // 21, and a height of 6 gives 8 rather than 3.
    const int side = std::max(8, style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this) - 3);
    setWindowIcon(QIcon(pix(XpmMedia).scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
    setSizeGripEnabled(true);
    setMinimumSize(320, 320);
    resize(600, 320);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(4);

    listView = new QTreeWidget(this);
    listView->setObjectName(QStringLiteral("TwTuneMediasDlg::QListView"));
    listView->setColumnCount(2);
    listView->setHeaderLabels({tr("Path / Filename"), tr("Item")});
    listView->setRootIsDecorated(true);
    listView->setAllColumnsShowFocus(true);
    // With sorting on, a row may move as soon as its text changes. Code that renames rows must not
    // walk them by index at the same time; changePath collects them first.
    listView->setSortingEnabled(true);
    listView->sortByColumn(0, Qt::AscendingOrder);
    listView->header()->setSortIndicatorShown(true);
    listView->header()->setSectionResizeMode(QHeaderView::Interactive);
    listView->header()->setStretchLastSection(true);
    listView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Without this policy the view does not emit customContextMenuRequested, and the row actions
    // could not be reached.
    listView->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(listView, 1);

    auto* legend = new QFrame(this);
    legend->setObjectName(QStringLiteral("legend"));
    legend->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    auto* lrow = new QHBoxLayout(legend);
    lrow->setContentsMargins(8, 8, 8, 8);
    lrow->setSpacing(8);
    const struct {
        const char* const* xpm;
        QString text;
    } keys[] = {{XpmPath, tr("Valid path")},
                {XpmMedia, tr("Valid file")},
                {XpmPathGray, tr("Missing path")},
                {XpmMediaGray, tr("Missing file")}};
    for (size_t i = 0; i < std::size(keys); ++i) {
        if (i) lrow->addSpacing(24);
        auto* icon = new QLabel(legend);
        icon->setPixmap(pix(keys[i].xpm));
        lrow->addWidget(icon);
        lrow->addWidget(new QLabel(keys[i].text, legend));
    }
    lrow->addStretch(1);
    layout->addWidget(legend);
    layout->addSpacing(4);

    auto* brow = new QHBoxLayout;
    closeButton = new QPushButton(QStringLiteral("&Close"), this);
    closeButton->setObjectName(QStringLiteral("closeButton"));
    closeButton->setDefault(true);
    brow->addStretch(1);
    brow->addWidget(closeButton);
    brow->addStretch(1);
    layout->addLayout(brow);

    connect(closeButton, &QPushButton::clicked, this, &TwTuneMediasDlg::ActOkButton);
    connect(listView, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* now, QTreeWidgetItem*) { selectionChanged(now); });
    connect(listView, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* i, int) { doubleClicked(i); });
    connect(listView, &QWidget::customContextMenuRequested, this, &TwTuneMediasDlg::doPopupMenu);
}

XoTMItem* TwTuneMediasDlg::folderRow(const QString& path) const
{
    // Paths are compared as exact strings, so "/a/b" and "/a/b/" would be two folders. That is why
    // the paths given here need to carry the closing slash.
    for (int i = 0; i < listView->topLevelItemCount(); ++i) {
        auto* row = static_cast<XoTMItem*>(listView->topLevelItem(i));
        if (!row->media && row->path == path) return row;
    }
    return nullptr;
}

// Puts the record under the row of its folder, as read from its stored name, and makes that row if
// there is none. Records are not checked for duplicates, so each call adds a file row. Callers run
// checkExisting afterwards to replace the gray icons.
XoTMItem* TwTuneMediasDlg::addItem(const QString& label, t_TwMedia* m)
{
    const QString folder = folderOf(m);
    XoTMItem* dir = folderRow(folder);
    if (!dir) {
        dir = new XoTMItem(listView);
        dir->path = folder;
        // Only the shown text is replaced for an empty folder; path stays empty, so later records
        // without a folder find this same row.
        dir->setText(0, folder.isEmpty() ? tr("<No file name>") : folder);
        dir->setText(1, QStringLiteral("Directory"));
        dir->setIcon(0, pix(XpmPathGray));
        // Expanding works only on an item that already belongs to a view, which the constructor
        // above has seen to.
        dir->setExpanded(true);
    }
    auto* file = new XoTMItem(dir);
    char name[XO_PATH_SIZE] = {0};
    pathExtractName(storedName(m).constData(), name);
    file->setIcon(0, pix(XpmMediaGray));
    file->setText(0, QString::fromLocal8Bit(name));
    file->setText(1, label);
    file->media = m;
    return file;
}

void TwTuneMediasDlg::addProject(TwProject* project)
{
    {
        // The lock covers the walk and the reading of the records, and is released before
        // checkExisting tests the files.
        XoAccessLocker lock;
        walkProject(project, [&](TwClip* c) {
            t_TwMedia* m = nullptr;
            if (needsTuning(c, &m)) {
                addItem(effectLabel(c), m);
                listedClips.push_back(c);
            }
            // Unlike the search in needsTuning, this walk goes on after a hit, to list every
            // affected clip and filter.
            return true;
        });
    }
    checkExisting();
}

void TwTuneMediasDlg::addClipboard()
{
    if (binAvailable())
        XoMissingBin.walk([&](int kind, const QString& name, t_TwMedia* m) {
            if (kind != 3 || !m) return true;
            if (fullName(m).startsWith(QLatin1String("twnbtp://"))) return true;
            if (XoMediaMissing(m)) addItem(name + QStringLiteral(" (Browser)"), m);
            return true;
        });
    checkExisting();
}

// Tests the disk again for each folder and file row and sets its icon. Only icons change here, so
// the sorted order stays put and walking by index is sound. The width is asked through
// QAbstractItemView because QTreeView makes sizeHintForColumn protected.
void TwTuneMediasDlg::checkExisting()
{
    for (int i = 0; i < listView->topLevelItemCount(); ++i) {
        auto* dir = static_cast<XoTMItem*>(listView->topLevelItem(i));
        const bool dirOk = !dir->media && readable(dir->path.toLocal8Bit());
        dir->setIcon(0, pix(dirOk ? XpmPath : XpmPathGray));
        for (int j = 0; j < dir->childCount(); ++j) {
            auto* f = static_cast<XoTMItem*>(dir->child(j));
            if (f->media) f->setIcon(0, pix(XoMediaMissing(f->media) ? XpmMediaGray : XpmMedia));
        }
    }
    // Column 0 widens to its widest text, so that every folder is read whole; it never narrows.
    const int wide = static_cast<const QAbstractItemView*>(listView)->sizeHintForColumn(0);
    if (wide > listView->columnWidth(0)) listView->setColumnWidth(0, wide);
}

// Works in three stages: build all the new names, write them to the records under the lock, then
// bring the rows in line. After a merge the folder row and its file rows are deleted, so a caller
// must not use those pointers once this has returned.
bool TwTuneMediasDlg::changePath(XoTMItem* folder, const char* directory)
{
    if (!folder || folder->media || !directory) return false;
    // The rows are copied out first because setText can reorder the children of a sorted view
    // while they are being renamed.
    std::vector<XoTMItem*> files;
    for (int j = 0; j < folder->childCount(); ++j) files.push_back(static_cast<XoTMItem*>(folder->child(j)));

    // Every joined name first: one that does not fit refuses the whole action.
    std::vector<QByteArray> names;
    for (XoTMItem* f : files) {
        names.push_back(repointed(f->media, directory));
        if (names.back().isEmpty()) {
            XoCritical(this, QStringLiteral("Velmira"),
                       tr("The new path of '%1' is too long:\n%2")
                           .arg(f->text(0), QString::fromLocal8Bit(directory)));
            return false;
        }
    }
    {
        XoAccessLocker lock;
        for (size_t k = 0; k < files.size(); ++k) {
            const QByteArray& n = names[k];
            // Clearing the whole field removes the tail of a longer old name and supplies the
            // ending zero, as the copy below brings only the characters.
            std::memset(files[k]->media->fname, 0, sizeof files[k]->media->fname);
            std::memcpy(files[k]->media->fname, n.constData(), size_t(n.size()));
            // Stays inside the locked block, because reprobe expects its caller to hold the model
            // lock.
            reprobe(files[k]->media);
        }
    }

    const QString dir = QString::fromLocal8Bit(directory);
    XoTMItem* found = folderRow(dir);
    if (found && found != folder && found->path != folder->path) {
        // Merge: the files move under the folder row that lists the directory already.
        for (XoTMItem* f : files) addItem(f->text(1), f->media);
        // Deleting the folder row deletes its old file rows too, so it has to wait until the loop
        // has read their labels and records. The records themselves are not owned by the rows and
        // stay.
        delete folder;
    } else {
        folder->path = dir;
        folder->setText(0, dir.isEmpty() ? tr("<No file name>") : dir);
        for (XoTMItem* f : files) {
            char name[XO_PATH_SIZE] = {0};
            pathExtractName(storedName(f->media).constData(), name);
            f->setText(0, QString::fromLocal8Bit(name));
        }
    }
    checkExisting();
    return true;
}

void TwTuneMediasDlg::pointToDir(XoTMItem* folder)
{
    XoFileAsk a;
    a.parent = this;
    a.caption = tr("Point to another directory");
    a.start = folder->path;
    a.directory = true;
    const QString chosen = XoChooseFile(a);
    // An empty answer means that no directory was chosen, and nothing is changed or counted.
    if (chosen.isEmpty()) return;
    // Folder rows hold their directory with a closing slash (addItem); the chosen one takes it
    // too, so that a directory another row lists already is found and merged into.
    QByteArray local = chosen.toLocal8Bit();
    // For example "/footage/day2" becomes "/footage/day2/".
    if (!local.endsWith('/') && !local.endsWith('\\')) local += '/';
    // A refused change is not counted, so it brings no undo point and no rebuild. The folder row
    // is not used after the call, as a merge may have deleted it.
    if (changePath(folder, local.constData())) ++changeCount;
}

void TwTuneMediasDlg::browse(XoTMItem* file)
{
    auto* folder = static_cast<XoTMItem*>(file->parent());
    if (!folder || !file->media) return;
    char fext[XO_PATH_SIZE] = {0};
    TwMediaGetSet(file->media, 0, 0, "fname.fext", fext, nullptr, nullptr);
    const QString caption = tr("Point to media file '") + QString::fromLocal8Bit(fext) + QStringLiteral("'");

    // The chooser works on a copy; the record takes the choice under the model lock.
    t_TwMedia chosen;
    TwMediaCopy(&chosen, file->media);
    // On cancel the function leaves before the record has been touched, since only the copy was
    // open to the chooser.
    if (!runMedia(caption, this, &chosen)) return;
    {
        // The chooser's record may name the file alone: without streams it is probed anew,
        // and a record without a range takes the whole media.
        XoAccessLocker lock;
        TwMediaCopy(file->media, &chosen);
        reprobe(file->media);
    }
    const QByteArray stored = storedName(file->media);
    file->setText(0, QString::fromLocal8Bit(pathModuleName(stored.constData())));

    // The count includes this row itself, so more than one means that the folder holds other
    // missing files.
    if (folder->childCount() > 1) {
        XoPrompt q;
        q.kind = XO_PROMPT_WARNING;
        q.parent = this;
        q.caption = QStringLiteral("Velmira");
        q.text = tr("There are some other lost media files in this subtree.\nSet all of them pointed to the same path ?");
        q.buttons = {tr("&Yes"), tr("&No")};
        // Index 1 is "No" for both the default and the escape button, so the other files move only
        // on an explicit "Yes", which is answer 0.
        q.defaultButton = 1;
        q.escapeButton = 1;
        if (XoAsk(q) == 0) {
            // The directory comes from the record's new name. If a.mov was found as "/new/a.mov",
            // its neighbour b.mov becomes "/new/b.mov" whether or not that file is there;
            // checkExisting then shows which ones are.
            const QByteArray dir = folderOf(file->media).toLocal8Bit();
            changePath(folder, dir.constData());
            // Counted without asking for the result of changePath, because this file's own record
            // has already changed above.
            ++changeCount;
            // Leaves at once: a merge in changePath may have deleted both file and folder.
            return;
        }
    }
    // The label and the record pointer are taken out before the row is deleted; addItem then makes
    // a new row under the folder of the new name.
    const QString label = file->text(1);
    t_TwMedia* m = file->media;
    delete file;
    addItem(label, m);
    checkExisting();
    ++changeCount;
}

void TwTuneMediasDlg::selectionChanged(QTreeWidgetItem* item) { selectedItem = item; }

void TwTuneMediasDlg::doubleClicked(QTreeWidgetItem*) {}

void TwTuneMediasDlg::doPopupMenu(const QPoint&)
{
    const QList<QTreeWidgetItem*> selected = listView->selectedItems();
    // The list allows several selected rows, but the actions work on one, so no menu opens for
    // none or for many. The selection decides, not the clicked position.
    if (selected.size() != 1) return;
    auto* row = static_cast<XoTMItem*>(selected.first());
    QMenu menu(this);
    QAction* act = menu.addAction(row->media ? tr("Browse...") : tr("Point to another &Dir..."));
    // A dismissed menu gives null, which differs from act, so nothing is run.
    if (runMenu(&menu, QCursor::pos()) != act) return;
    if (row->media)
        browse(row);
    else
        pointToDir(row);
}

void TwTuneMediasDlg::ActOkButton() { done(QDialog::Accepted); }

void TwTuneMediasDlg::ActCancelButton() {}

void TwTuneMediasDlg::done(int r)
{
    // Changed records stay changed however the dialog closes: they get their undo point.
    if (changeCount && !recorded) {
        recorded = true;
        XoHoldProject(Vmprj, tr("Fix missing media paths"));
    }
    QDialog::done(r);
}

void TwTuneMediasDlg::closeEvent(QCloseEvent* e)
{
    e->accept();
    // The base class handler is not called, so done has to end the modal loop here. A dialog that
    // is already hidden has been through done and is left alone.
    if (isVisible()) done(QDialog::Rejected);
}
