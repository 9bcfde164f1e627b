/*
 * Runs a modal dialog in which the user picks a media file, a numbered sequence or several
 * entries, and hands the choice back through the caller's record or a callback. Navigation changes
 * dir, m_drives or the filter and then calls reread; the posted event reaches customEvent, which
 * stops the icon thread and refills the list. listDir is the master list: rows of the detailed
 * listDir2 lead back to its entries, so both views share one set of click handlers. The chosen
 * record is kept in current, exchanged with the preview pane, and turned into the answer by
 * accept. The flag selecting mutes clicks that the code itself causes.
 */
#include "xochoosemedia.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QProgressDialog>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>
#include <vector>

#include "iformat.h"
#include "twmedia.h"
#include "xomedialisting.h"
#include "xomediapreview.h"
#include "xopaths.h"
#include "xoprompter.h"

// The folder of the last successful visible listing, shared by all dialogs. It is where a dialog
// without a record starts and the fallback when another folder is missing or cannot be listed.
QDir XoChooseMediaDlg::LastDir(QStringLiteral("."));
// Paths offered in the path combo, kept from one dialog to the next for as long as the program
// runs.
QStringList XoChooseMediaDlg::_places;
bool XoChooseMediaDlg::_ProcessFields = true;
// Pointers, not objects: a QPixmap needs the application object, which does not exist yet during
// static initialisation. The constructor fills the ones that are null, and the destructor deletes
// them and sets them back to null, so the next dialog draws them again.
QPixmap* XoChooseMediaDlg::PixComputer = nullptr;
QPixmap* XoChooseMediaDlg::PixRoot = nullptr;
QPixmap* XoChooseMediaDlg::PixDir = nullptr;
QPixmap* XoChooseMediaDlg::PixFile = nullptr;
QPixmap* XoChooseMediaDlg::PixMediaFile = nullptr;

namespace {

// Only marked for translation here; tr() translates at run time in typeAllText and typeKnownText.
// typechanged accepts both the raw and the translated text.
const char* const typeAll = QT_TRANSLATE_NOOP("XoChooseMediaDlg", "All files  (*.*)");
const char* const typeKnown = QT_TRANSLATE_NOOP("XoChooseMediaDlg", "All known formats");

// The small pictures of the dialog, drawn once.
QPixmap picture(int w, int h, const std::function<void(QPainter&)>& draw)
{
    QImage img(w, h, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, so it must be filled before anything is drawn on it.
    img.fill(Qt::transparent);
    QPainter p(&img);
    draw(p);
    // Ends the painting before the image is converted, so that no painter is still active on it.
    p.end();
    return QPixmap::fromImage(img);
}

QPixmap folderPicture()
{
    return picture(16, 16, [](QPainter& p) {
        p.fillRect(1, 4, 14, 10, QColor(240, 200, 80));
        p.fillRect(1, 2, 6, 3, QColor(240, 200, 80));
        p.setPen(QColor(120, 90, 20));
        // With a one-pixel pen drawRect covers one pixel more than the given width and height, so
        // 13 x 9 frames the 14 x 10 fill exactly. The other outlines here are reduced by one in
        // the same way.
        p.drawRect(1, 4, 13, 9);
    });
}

QPixmap drivePicture()
{
    return picture(16, 16, [](QPainter& p) {
        p.fillRect(1, 5, 14, 7, QColor(190, 190, 190));
        p.setPen(Qt::black);
        p.drawRect(1, 5, 13, 6);
        p.fillRect(11, 8, 2, 2, QColor(0, 200, 0));
    });
}

QPixmap computerPicture()
{
    return picture(16, 16, [](QPainter& p) {
        p.fillRect(2, 1, 12, 9, QColor(60, 90, 160));
        p.setPen(Qt::black);
        p.drawRect(2, 1, 11, 8);
        p.fillRect(4, 11, 8, 3, QColor(190, 190, 190));
    });
}

QPixmap filePicture()
{
    return picture(16, 16, [](QPainter& p) {
        p.fillRect(3, 1, 10, 14, Qt::white);
        p.setPen(Qt::black);
        p.drawRect(3, 1, 9, 13);
    });
}

QPixmap mediaFilePicture()
{
    return picture(16, 16, [](QPainter& p) {
        p.fillRect(3, 1, 10, 14, Qt::white);
        p.setPen(Qt::black);
        p.drawRect(3, 1, 9, 13);
        p.fillRect(5, 5, 6, 5, QColor(80, 120, 200));
    });
}

QPixmap cdUpPicture() // 15 x 13
{
    return picture(15, 13, [](QPainter& p) {
        p.fillRect(0, 3, 15, 10, QColor(240, 200, 80));
        p.setPen(Qt::black);
        // An arrow pointing up: the shaft from y = 11 to y = 5, then the two strokes of its head.
        p.drawLine(7, 11, 7, 5);
        p.drawLine(7, 5, 4, 8);
        p.drawLine(7, 5, 10, 8);
    });
}

QPixmap previewPicture() // 16 x 16
{
    return picture(16, 16, [](QPainter& p) {
        p.setPen(Qt::black);
        p.setBrush(Qt::white);
        p.drawEllipse(1, 4, 14, 8);
        p.setBrush(Qt::black);
        p.drawEllipse(6, 6, 4, 4);
    });
}

QPixmap mediaIcon() // 20 x 20, the window icon
{
    return picture(20, 20, [](QPainter& p) {
        p.fillRect(1, 4, 18, 12, QColor(80, 120, 200));
        p.setPen(Qt::black);
        p.drawRect(1, 4, 17, 11);
        // Film perforation: dots at x = 3, 6, 9, 12 and 15, one row inside the top edge and one
        // inside the bottom edge.
        for (int x = 3; x < 18; x += 3) {
            p.drawPoint(x, 5);
            p.drawPoint(x, 14);
        }
    });
}

QPixmap listModePicture() // 25 x 16
{
    return picture(25, 16, [](QPainter& p) {
        p.setPen(Qt::black);
        for (int y = 2; y < 15; y += 4) {
            p.fillRect(1, y, 3, 3, QColor(80, 120, 200));
            p.drawLine(6, y + 1, 16, y + 1);
        }
        // Lines of 5, 3 and 1 pixels form a triangle pointing down, the sign that this button
        // opens a menu.
        p.drawLine(19, 6, 23, 6);
        p.drawLine(20, 7, 22, 7);
        p.drawPoint(21, 8);
    });
}

// The drive-letter rule of older paths: an upper-case letter before ":".
QString driveLetterRule(QString path, bool addSlash)
{
    // "c:/clips" becomes "C:/clips"; a path without a colon in second place is returned unchanged.
    // One spelling of the letter matters because addPlace compares texts exactly.
    if (path.size() >= 2 && path[1] == QLatin1Char(':')) {
        path[0] = path[0].toUpper();
        // A bare "C:" means the current directory of that drive on Windows; with the slash it is
        // the drive's root.
        if (addSlash && path.size() == 2) path += QLatin1Char('/');
    }
    return path;
}

// The folder part of an 8-bit record name; a file in the root folder has "/".
QString folderOf(const char* fname)
{
    char buf[XO_PATH_SIZE] = "";
    if (!pathExtractPath(fname, buf)) return {};
    // For "/a.avi" the extracted folder part is empty, just as for a plain "a.avi"; the leading
    // slash tells the two apart. Callers take an empty answer to mean a name without a folder.
    if (!buf[0] && fname[0] == '/') return QStringLiteral("/");
    return QFile::decodeName(buf);
}

// Whether a record names a file (or a sequence): not nothing, not a folder.
bool namesAFile(const t_TwMedia& m)
{
    // The length is bounded by the array, so a record without a terminator is not read past its
    // end. A name that does not exist on disk still counts as a file, which lets the name of a
    // sequence pass; only a trailing slash or an existing folder is refused.
    const size_t len = strnlen(m.fname, sizeof m.fname);
    return len > 0 && m.fname[len - 1] != '/' && !QFileInfo(QFile::decodeName(m.fname)).isDir();
}

// Bounded copy of an 8-bit path into a record's file name.
bool putName(t_TwMedia* m, const QByteArray& path)
{
    // A path that is too long leaves the record untouched. The longest one accepted puts its
    // terminator at index XO_MEDIA_PATH_MAX, so fname needs one byte more than that.
    if (path.size() > XO_MEDIA_PATH_MAX) return false;
    std::memcpy(m->fname, path.constData(), size_t(path.size()));
    m->fname[path.size()] = 0;
    return true;
}

// Qt keeps override cursors on a stack, so each one set needs exactly one restore. The destructor
// gives it on every way out of the scope, and nested guards work. With show false the object does
// nothing.
struct WaitCursor {
    bool on;
    explicit WaitCursor(bool show = true) : on(show)
    {
        if (on) QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~WaitCursor()
    {
        if (on) QApplication::restoreOverrideCursor();
    }
};

} // namespace

QString XoChooseMediaDlg::typeAllText() { return tr(typeAll); }
QString XoChooseMediaDlg::typeKnownText() { return tr(typeKnown); }

// The order matters: flags and callback are stored before buildWidgets, which reads them for the
// type list and the selection mode, and dir is settled before the posted listing can run. The
// media pointer is kept and written to in accept, so it has to outlive the dialog's use.
XoChooseMediaDlg::XoChooseMediaDlg(QWidget* parent, t_TwMedia* media, int f, const char* e, void* user,
                                   XoMultiCallback callback, int relativeOption)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint)
{
    setObjectName(QStringLiteral("XoChooseMediaDlg"));
    setModal(true);
    // All bytes are zeroed because selectMediaFile compares whole records with memcmp.
    std::memset(&startMedia, 0, sizeof startMedia);
    std::memset(&current, 0, sizeof current);
    flags = f;
    exts = e ? QString::fromLocal8Bit(e) : QString();
    multiUser = user;
    multiCallback = callback;
    iconThread = new XoIcons16MakingThread(this);
    // With this as the context object, a signal emitted from the worker thread is queued and
    // handled in the dialog's own thread, where touching list entries is allowed.
    connect(iconThread, &XoIcons16MakingThread::iconMade, this,
            [this](int run, int index, QImage image, QByteArray record) { iconMade(run, index, image, record); });

    // The remembered folder may have been deleted or unmounted since the last dialog.
    if (!LastDir.exists()) LastDir = QDir::current();
    addPlace(driveLetterRule(LastDir.absolutePath(), false));
    if (media && media->fname[0]) {
        const QString folder = driveLetterRule(folderOf(media->fname), true);
        addPlace(QDir(folder.isEmpty() ? QDir::currentPath() : folder).absolutePath());
    }

    if (!PixComputer) PixComputer = new QPixmap(computerPicture());
    if (!PixRoot) PixRoot = new QPixmap(drivePicture());
    if (!PixDir) PixDir = new QPixmap(folderPicture());
    if (!PixFile) PixFile = new QPixmap(filePicture());
    if (!PixMediaFile) PixMediaFile = new QPixmap(mediaFilePicture());

    resize(500, 400);
    setWindowTitle(tr("Select Media"));
    setSizeGripEnabled(true);
    setMinimumSize(320, 280);
    setWindowIcon(mediaIcon());
    buildWidgets(relativeOption);
    // 500 x 400 at least, and room for every label and check box beside the preview.
    QSize fit = sizeHint().expandedTo(QSize(500, 400));
    // Bounding comes after expanding, so on a small screen the available area wins over the 500 x
    // 400 minimum.
    if (const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen())
        fit = fit.boundedTo(screen->availableGeometry().size());
    resize(fit);

    // No current directory is changed: it is only remembered.
    savedCwd = QDir::current();
    if (!media) {
        dir = LastDir;
    } else {
        const QString folder = folderOf(media->fname);
        dir = QDir(folder.isEmpty() ? QDir::currentPath() : folder);
    }
    dir.makeAbsolute();
    // A record pointing into a folder that is gone starts the dialog in the last listed folder
    // instead.
    if (!dir.exists()) {
        dir = LastDir;
        dir.makeAbsolute();
    }
    // buildWidgets has already filled formats, from which this builds the name filter. Both this
    // call and setMedia ask for a listing, but the requests merge into one that runs once the
    // event loop does.
    typechanged(typeKnownText());
    setMedia(media);
}

void XoChooseMediaDlg::addPlace(const QString& path)
{
    if (!_places.contains(path)) _places.append(path);
}

// Expects flags and multiCallback to be set. The order of creation fixes the layout, and
// relistTypes can run only after comboType exists.
void XoChooseMediaDlg::buildWidgets(int relativeOption)
{
    auto* main = new QVBoxLayout(this);
    main->setContentsMargins(8, 8, 8, 8);
    auto* splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setObjectName(QStringLiteral("splitter"));
    main->addWidget(splitter);

    leftPane = new QFrame(splitter);
    leftPane->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    auto* pane = new QVBoxLayout(leftPane);
    pane->setSpacing(8);
    pane->setContentsMargins(8, 8, 8, 8);
    // The tool buttons take the parent's background colour, or the dialog's button colour when
    // there is no parent.
    const QColor erase = parentWidget() ? parentWidget()->palette().color(parentWidget()->backgroundRole())
                                        : palette().color(QPalette::Button);
    auto toolButton = [&](const char* name, const QPixmap& pix, int w) {
        auto* b = new QToolButton(leftPane);
        b->setObjectName(QString::fromLatin1(name));
        b->setIcon(QIcon(pix));
        b->setIconSize(pix.size());
        b->setAutoRaise(true);
        b->setFixedSize(w, 22);
        QPalette p = b->palette();
        p.setColor(QPalette::Button, erase);
        b->setPalette(p);
        return b;
    };

    auto* pathRow = new QHBoxLayout;
    pathRow->setSpacing(2);
    pane->addLayout(pathRow);
    labelPath = new QLabel(tr("Path"), leftPane);
    labelPath->setObjectName(QStringLiteral("labelPath"));
    labelPath->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    comboPath = new QComboBox(leftPane);
    comboPath->setObjectName(QStringLiteral("comboPath"));
    comboPath->setEditable(true);
    comboPath->setMaxVisibleItems(20);
    comboPath->setDuplicatesEnabled(false);
    comboPath->setInsertPolicy(QComboBox::NoInsert);
    comboPath->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    buttonUp = toolButton("buttonUp", cdUpPicture(), 24);
    buttonListMode = toolButton("buttonListMode", listModePicture(), 34);
    buttonListMode->setCheckable(true);
    buttonPreview = toolButton("buttonPreview", previewPicture(), 24);
    buttonPreview->setCheckable(true);
    pathRow->addWidget(labelPath);
    pathRow->addWidget(comboPath, 1);
    pathRow->addWidget(buttonUp);
    pathRow->addWidget(buttonListMode);
    pathRow->addWidget(buttonPreview);

    // Several entries can be selected only when a callback takes them; the caller's single record
    // has room for one choice.
    const auto selection = multiCallback ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection;
    listDir = new QListWidget(leftPane);
    listDir->setObjectName(QStringLiteral("listDir"));
    listDir->setViewMode(QListView::ListMode);
    listDir->setFlow(QListView::TopToBottom); // entries run down a column, then the next one
    listDir->setWrapping(true);
    listDir->setResizeMode(QListView::Adjust);
    listDir->setUniformItemSizes(false);
    // A view does not take ownership of its delegate, so the list is made its parent and deletes
    // it.
    listDir->setItemDelegate(new XoSMItemDelegate(listDir));
    listDir->setSelectionMode(selection);
    // The filter sees Return before the list does; see eventFilter.
    listDir->installEventFilter(this);
    pane->addWidget(listDir, 1);
    listDir2 = new QTreeWidget(leftPane);
    listDir2->setObjectName(QStringLiteral("listDir2"));
    listDir2->setHeaderLabels({tr("Name"), tr("Size"), tr("Modified"), tr("Created")});
    listDir2->setRootIsDecorated(false);
    listDir2->setAllColumnsShowFocus(true);
    listDir2->setSortingEnabled(true);
    listDir2->sortByColumn(0, Qt::AscendingOrder);
    listDir2->header()->setSortIndicatorShown(true);
    listDir2->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    listDir2->setSelectionMode(selection);
    listDir2->installEventFilter(this);
    // Starts in plain list mode. Other methods ask isHidden to learn which list is in use, so one
    // of the two has to be hidden at any time.
    listDir2->hide();
    pane->addWidget(listDir2, 1);

    // Adds a row to the left pane and returns its layout, so that the caller can append more
    // widgets or a stretch. The second widget, when given, takes the spare width.
    auto row = [&](QWidget* a, QWidget* b) {
        auto* r = new QHBoxLayout;
        r->setSpacing(8);
        r->addWidget(a);
        if (b) r->addWidget(b, 1);
        pane->addLayout(r);
        return r;
    };
    labelName = new QLabel(tr("File name"), leftPane);
    labelName->setObjectName(QStringLiteral("labelName"));
    labelType = new QLabel(tr("Type"), leftPane);
    labelType->setObjectName(QStringLiteral("labelType"));
    // 64 pixels, or what the longer of the two texts needs in the dialog's font.
    const int labelWidth = std::max({64, labelName->sizeHint().width(), labelType->sizeHint().width()});
    labelName->setFixedWidth(labelWidth);
    labelName->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // A name or path typed here and confirmed with Return (or OK) is followed.
    editName = new QLineEdit(leftPane);
    editName->setObjectName(QStringLiteral("editName"));
    row(labelName, editName);
    labelType->setFixedWidth(labelWidth);
    labelType->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    comboType = new QComboBox(leftPane);
    comboType->setObjectName(QStringLiteral("comboType"));
    comboType->setEditable(false);
    comboType->setMaxVisibleItems(25);
    comboType->setMinimumWidth(240);
    row(labelType, comboType);
    relistTypes();
    checkSeq = new QCheckBox(tr("Numbered file &sequences"), leftPane);
    checkSeq->setObjectName(QStringLiteral("checkSeq"));
    checkSeq->setChecked(sequences);
    row(checkSeq, nullptr)->addStretch(1);
    checkRelpath = new QCheckBox(tr("Use &relative path"), leftPane);
    checkRelpath->setObjectName(QStringLiteral("checkRelpath"));
    checkRelpath->setChecked(false);
    // Hidden rather than left out, because accept and walkEntries read the box in either case;
    // unchecked, it keeps the names as they are.
    if (relativeOption == 0) checkRelpath->hide();
    checkIconsbuilding = new QCheckBox(tr("Different &Icons"), leftPane);
    checkIconsbuilding->setObjectName(QStringLiteral("checkIconsbuilding"));
    auto* second = row(checkRelpath, nullptr);
    second->addWidget(checkIconsbuilding);
    second->addStretch(1);

    trimCtrl = XoMakeMediaPreview(splitter);
    trimCtrl->setMinimumWidth(320);
    trimCtrl->setContentsMargins(2, 2, 2, 2);
    trimCtrl->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    previewOn = 1;
    buttonPreview->setChecked(true);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    main->addLayout(buttons);
    buttonOK = new QPushButton(tr("&OK"), this);
    buttonOK->setObjectName(QStringLiteral("buttonOK"));
    buttonOK->setFixedWidth(104);
    // Push buttons in a dialog are auto-default unless told otherwise, and one that gets the focus
    // would then take over the default role from OK.
    buttonOK->setAutoDefault(false);
    buttonOK->setDefault(true);
    buttonCancel = new QPushButton(tr("&Cancel"), this);
    buttonCancel->setObjectName(QStringLiteral("buttonCancel"));
    buttonCancel->setFixedWidth(104);
    buttonCancel->setAutoDefault(false);
    buttons->addStretch(10);
    buttons->addWidget(buttonOK);
    buttons->addWidget(buttonCancel);
    buttons->addStretch(10);

    // The connections are made after all widgets exist and have their initial states, so setting
    // those states calls no slot.
    connect(buttonOK, &QPushButton::clicked, this, &XoChooseMediaDlg::accept);
    connect(buttonCancel, &QPushButton::clicked, this, &XoChooseMediaDlg::reject);
    connect(buttonUp, &QToolButton::clicked, this, &XoChooseMediaDlg::cdup);
    // A checkable button changes its state before it emits clicked, so preview reads the new
    // state.
    connect(buttonPreview, &QToolButton::clicked, this, &XoChooseMediaDlg::preview);
    connect(buttonListMode, &QToolButton::toggled, this, &XoChooseMediaDlg::changeListMode);
    // Listening for the current entry, not for mouse clicks, covers the arrow keys too. The signal
    // also comes when the list is cleared or changed by code, which is why clicked tests
    // selecting.
    connect(listDir, &QListWidget::currentItemChanged, this,
            [this](QListWidgetItem* c, QListWidgetItem*) { clicked(c); });
    connect(listDir, &QListWidget::itemDoubleClicked, this, &XoChooseMediaDlg::doubleclicked);
    connect(listDir2, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* c, QTreeWidgetItem*) { clicked2(c); });
    connect(listDir2, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* i, int) { doubleclicked2(i); });
    // textActivated reports choices of the user only; relistTypes can refill the combo and set its
    // index without starting typechanged.
    connect(comboType, &QComboBox::textActivated, this, &XoChooseMediaDlg::typechanged);
    connect(checkSeq, &QCheckBox::toggled, this, &XoChooseMediaDlg::sequenceschecked);
    connect(checkIconsbuilding, &QCheckBox::toggled, this, &XoChooseMediaDlg::iconsbuildingchecked);
    connect(comboPath, &QComboBox::activated, this, &XoChooseMediaDlg::changedrive);
    // The combo takes no typed entries into its list, so Return in its field is followed here.
    connect(comboPath->lineEdit(), &QLineEdit::returnPressed, this, [this] { changedrive(-1); });
    // A folder is only listed, while a file closes the dialog. By then selectMediaFile has
    // rewritten the field with setText, which clears its modified mark, so accept does not follow
    // the same text again.
    connect(editName, &QLineEdit::returnPressed, this, [this] {
        if (followTyped(editName->text(), true) == TypedFile) accept();
    });
    setTabOrder(comboPath, buttonOK);
    setTabOrder(buttonOK, buttonCancel);
}

// The thread is stopped first, while the dialog it reports to is still whole; the child widgets
// are destroyed only after this body.
XoChooseMediaDlg::~XoChooseMediaDlg()
{
    iconThread->stopAndWait();
    // The thread object is also a child of the dialog. Deleting a child takes it off its parent,
    // so it is not deleted twice.
    delete iconThread;
    iconThread = nullptr;
    for (QPixmap** p : {&PixComputer, &PixRoot, &PixDir, &PixFile, &PixMediaFile}) {
        delete *p;
        *p = nullptr;
    }
}

bool XoChooseMediaDlg::eventFilter(QObject* o, QEvent* e)
{
    // Return in a list opens the current entry, as a double click does.
    if (e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (o == listDir && listDir->currentItem()) {
                doubleclicked(listDir->currentItem());
                // Returning true consumes the key, so neither the list nor the dialog acts on it
                // as well. The entry survives the call because a change of folder only posts a
                // listing.
                return true;
            }
            if (o == listDir2 && listDir2->currentItem()) {
                doubleclicked2(listDir2->currentItem());
                return true;
            }
        }
    }
    return QDialog::eventFilter(o, e);
}

// Keeps the caller's pointer for accept and works on a copy, so the caller's record stays as it is
// until a choice is confirmed.
void XoChooseMediaDlg::setMedia(t_TwMedia* m)
{
    if (!m) return;
    callerMedia = m;
    TwMediaCopy(&startMedia, m);
    // Before the dialog is visible the selection is left to showEvent.
    if (isVisible()) selectMediaFile(&startMedia);
    relistTypes();
    reread();
}

void XoChooseMediaDlg::setFlags(int f)
{
    if (f == flags) return;
    flags = f;
    relistTypes();
    reread();
}

void XoChooseMediaDlg::setExts(const char* e)
{
    const QString text = e ? QString::fromLocal8Bit(e) : QString();
    if (text == exts) return;
    exts = text;
    relistTypes();
    reread();
}

void XoChooseMediaDlg::setMulti(void* user, XoMultiCallback callback)
{
    multiUser = user;
    multiCallback = callback;
    if (callback) listDir->setSelectionMode(QAbstractItemView::ExtendedSelection);
}

void XoChooseMediaDlg::reread()
{
    // One listing pending at a time: requests made before it runs are answered by it, so the
    // list is not cleared again under a double click once it has appeared.
    if (m_rereadPending) return;
    m_rereadPending = true;
    // Posting lets the current handler finish first. Clearing the list right here would delete the
    // very entry whose click or double click is being handled. The event queue owns the event and
    // deletes it.
    QApplication::postEvent(this, new XoSMEvent(1));
}

void XoChooseMediaDlg::BuildComboList()
{
    comboPath->clear();
    comboPath->addItems(_places);
    // Filling an empty combo makes its first entry current, and dropping the index empties the
    // field, so the text has to be set last. The listed folder is shown even if it is not among
    // the places; "//" stands for the list of drives.
    comboPath->setCurrentIndex(-1);
    comboPath->setEditText(m_drives ? QStringLiteral("//") : dir.absolutePath());
}

// Walks the registered formats and rebuilds three things together: the combo's texts, the formats
// that typechanged searches, and the extensions that may form numbered sequences.
void XoChooseMediaDlg::relistTypes()
{
    comboType->clear();
    formats.clear();
    sequenceExts.clear();
    struct Entry {
        QString text;
        TwPlugIFormat* format;
    };
    std::vector<Entry> entries;
    for (TwPlugIFormat* f = TwPlugIFormat::llist; f; f = f->next) {
        uintptr_t fflags = 0;
        TwPlugIFormat::get(f, nullptr, "flags", nullptr, nullptr, &fflags);
        // Flags of 0 admit every format; otherwise one common bit is enough. With flags of binary
        // 0110, a format with 0100 stays and one with 1001 is dropped.
        if (flags != 0 && !(uint32_t(fflags) & uint32_t(flags))) continue;
        const int count = f->extSlots - 1;
        QString text = pathModuleName(f->name);
        // The three spaces after the module name are more than decoration: typechanged finds the
        // format by the name followed by exactly these.
        text += count <= 9 ? QStringLiteral("   (") + format_filter(f) + QStringLiteral(")")
                           : QStringLiteral("   (plenty of formats)");
        entries.push_back({text, f});
        // This list keeps the order of registration while the combo is sorted, so a combo index
        // must not be used as an index into formats.
        formats.append(f);
        if (uint32_t(fflags) & XO_IFORMAT_SEQUENCES) sequenceExts += format_filter(f) + QLatin1Char(';');
    }
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.text < b.text; });
    for (const Entry& e : entries) comboType->addItem(e.text);
    // Inserted after sorting, so the two general entries stay at 0 and 1 whatever the formats are
    // called.
    comboType->insertItem(0, typeAllText());
    comboType->insertItem(1, typeKnownText());
    comboType->setCurrentIndex(1);
}

// Turns the chosen text into nameFilter and asks for a listing. A text that fits no entry changes
// nothing.
void XoChooseMediaDlg::typechanged(const QString& text)
{
    if (text == typeAllText() || text == QLatin1String(typeAll)) {
        nameFilter = QStringLiteral("*");
    } else if (text == typeKnownText() || text == QLatin1String(typeKnown)) {
        nameFilter.clear();
        for (TwPlugIFormat* f : formats) nameFilter += format_filter(f) + QLatin1Char(';');
    } else {
        TwPlugIFormat* found = nullptr;
        // Including the three spaces keeps a module called "mp" from matching "mp4   (...)". If
        // two modules share a name, the first registered one is taken.
        for (TwPlugIFormat* f : formats)
            if (text.startsWith(pathModuleName(f->name) + QStringLiteral("   "))) {
                found = f;
                break;
            }
        if (!found) return;
        nameFilter = format_filter(found);
    }
    reread();
}

// Fills a list from dir, or with the drives when m_drives is set. The dialog's own list is filled
// with silent false; passMultiSelection fills a temporary one with silent true, which leaves the
// cursor, the combo, LastDir and the selection alone. Returns false if the folder cannot be
// listed; the list then keeps its entries and dir falls back to LastDir.
bool XoChooseMediaDlg::BuildDirList(QListWidget* list, bool noIcons, bool silent)
{
    (void)noIcons; // every file entry gets the media-file picture when it is made
    const QString path = dir.absolutePath();
    // -1 for the list of drives, 0 for a root, 1 for a folder that has a parent. cdup goes up only
    // from 1.
    upState = m_drives ? -1 : (dir.isRoot() ? 0 : 1);
    buttonUp->setEnabled(upState > 0);
    WaitCursor wait(!silent);
    buttonOK->setEnabled(false);
    XoChooseMediaDlg* owner = silent ? nullptr : this;
    if (m_drives) {
        // Clearing changes the current entry, which would call clicked and wipe the chosen record;
        // the flag holds that off.
        selecting = true;
        list->clear();
        selecting = false;
        for (const QFileInfo& root : QDir::drives()) {
            auto* e = new XoSMItem(owner, list, SMRoot);
            e->setName(driveLetterRule(root.absoluteFilePath(), false));
        }
        if (!silent) BuildComboList();
        return true;
    }
    const XoListing listing = XoListFolder(dir, nameFilter, sequenceExts, sequences);
    if (!listing.ok) {
        dir = LastDir;
        dir.makeAbsolute();
        return false;
    }
    selecting = true;
    list->clear();
    selecting = false;
    list->setUpdatesEnabled(false);
    // With sorting on, the tree would reorder itself at every insertion and rows would move while
    // they are being filled. It is switched on again once the list is complete, which sorts once.
    if (owner) listDir2->setSortingEnabled(false);
    for (const XoListedEntry& f : listing.folders) {
        auto* e = new XoSMItem(owner, list, SMDir);
        e->created = f.created;
        e->modified = f.modified;
        e->setName(f.name);
    }
    if (!listing.isRoot) {
        // Made without a list and then inserted at 0, so that ".." stands above the folders added
        // before it.
        auto* up = new XoSMItem(owner, nullptr, SMDir);
        list->insertItem(0, up);
        up->setName(QStringLiteral(".."));
    }
    for (const XoListedEntry& f : listing.files) {
        auto* e = new XoSMItem(owner, list, SMMediaFile);
        e->created = f.created;
        e->modified = f.modified;
        e->size = f.size;
        e->setName(f.name);
        putName(&e->media, f.path);
        e->media.digits = f.digits;
        // A sequence starts out positioned on its first number.
        e->media.sqfrom = e->media.sqcurrent = f.sqfrom;
        e->media.sqto = f.sqto;
        // The record holds seconds since 1970 in 32 bits, and 0 when the file system gives no
        // valid time.
        e->media.fileCreated = f.created.isValid() ? uint32_t(f.created.toSecsSinceEpoch()) : 0;
        e->media.fileModified = f.modified.isValid() ? uint32_t(f.modified.toSecsSinceEpoch()) : 0;
    }
    if (owner) listDir2->setSortingEnabled(true);
    list->setUpdatesEnabled(true);
    (void)path;
    if (!silent) {
        // Must follow the filling: it searches the new entries and, when the chosen file is among
        // them, enables OK again, which was disabled above.
        selectCurrentFileInTheList();
        // Reached only after a successful listing, so the fallback folder is one that could be
        // read.
        LastDir = dir;
        BuildComboList();
    }
    return true;
}

// Makes a record the chosen one and brings the name field, the list and the preview in line with
// it. If its folder is not the one listed, dir changes and the entry is selected after the new
// listing. Null clears the choice and leaves the list alone.
void XoChooseMediaDlg::selectMediaFile(t_TwMedia* m)
{
    if (!m) {
        std::memset(&current, 0, sizeof current);
        editName->clear();
        if (trimCtrl && previewOn == 1) trimCtrl->setMedia(nullptr, nullptr);
        return;
    }
    bool same = false;
    // The same file counts as unchanged if the records match byte for byte, or if the new one has
    // no flags while the current one has some. The current record is then refreshed from the
    // preview instead of being overwritten, so marks set there survive.
    if (std::strncmp(current.fname, m->fname, sizeof current.fname) == 0 &&
        (std::memcmp(&current, m, sizeof current) == 0 || (m->flags == 0 && current.flags != 0))) {
        same = true;
        if (trimCtrl && previewOn == 1) trimCtrl->getMedia(&current);
    }
    if (!same) TwMediaCopy(&current, m);
    WaitCursor wait;
    if (current.fname[0]) {
        QString folder = folderOf(current.fname);
        if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
        QDir f(folder);
        f.makeAbsolute();
        // A new listing is needed if drives are shown, if the file lies elsewhere, or if the
        // record is a sequence (digits not 0) while sequences are not being listed and it could
        // have no entry.
        if (m_drives || dir.absolutePath() != f.absolutePath() || (current.digits != 0 && !sequences)) {
            dir = f.exists() ? f : LastDir;
            dir.makeAbsolute();
            m_drives = false;
            upState = 1;
            if (current.digits != 0 && !sequences) {
                // Checking the box calls sequenceschecked, which asks for a listing as well; it
                // merges with the request below.
                sequences = true;
                checkSeq->setChecked(true);
            }
            reread();
        } else {
            selectCurrentFileInTheList();
        }
    }
    char text[XO_PATH_SIZE] = "";
    TwMediaGetSet(&current, 0, 0, "fname.fext", text, nullptr, nullptr);
    // setText clears the field's modified mark, so accept can tell a name shown by the dialog from
    // one typed by the user.
    editName->setText(QString::fromLocal8Bit(text));
    // A folder (the one to start in) is no media: the preview would probe it as a file.
    if (trimCtrl && previewOn == 1 && !same) trimCtrl->setMedia(nullptr, namesAFile(current) ? &current : nullptr);
}

// Finds the entry of the current record in the listed folder and makes it current in whichever
// list is in use. Without a match nothing changes, and OK stays as it was.
void XoChooseMediaDlg::selectCurrentFileInTheList()
{
    if (m_drives) return;
    const QString folder = folderOf(current.fname);
    if (folder.isEmpty() || QDir(folder).absolutePath() != dir.absolutePath()) return;
    XoSMItem* match = nullptr;
    for (int i = 0; i < listDir->count(); ++i) {
        auto* e = static_cast<XoSMItem*>(listDir->item(i));
        if (e->itemType == SMMediaFile && TwMediaCompare(&e->media, &current) == 0) {
            match = e;
            break;
        }
    }
    if (!match) return;
    // The entry takes over the marks, because clicking it later hands its own record back to
    // selectMediaFile.
    match->media.t0 = current.t0;
    match->media.t1 = current.t1;
    match->media.t2 = current.t2;
    // An entry that is current already stays as it is: making it current again would select it
    // alone, undoing the user's Ctrl or Shift click of a multiple selection.
    selecting = true;
    // isHidden tells whether a widget was hidden explicitly, so the test also works while the
    // dialog itself is not on screen yet.
    if (listDir->isHidden() && !listDir2->isHidden()) {
        if (match->twin && listDir2->currentItem() != match->twin) listDir2->setCurrentItem(match->twin);
    } else if (!listDir->isHidden()) {
        if (listDir->currentItem() != match) listDir->setCurrentItem(match);
    }
    selecting = false;
    buttonOK->setEnabled(true);
}

// The item is null when the list loses its current entry. Anything but a media file clears the
// chosen record.
void XoChooseMediaDlg::clicked(QListWidgetItem* item)
{
    if (selecting) return;
    auto* e = static_cast<XoSMItem*>(item);
    const bool file = e && e->itemType == SMMediaFile;
    selectMediaFile(file ? &e->media : nullptr);
    // A folder or other entry can be confirmed only with a callback, since accept can then hand
    // over the files inside it. This comes after selectMediaFile, which may enable OK itself.
    buttonOK->setEnabled(file || (e && multiCallback));
}

void XoChooseMediaDlg::doubleclicked(QListWidgetItem* item)
{
    auto* e = static_cast<XoSMItem*>(item);
    if (!e) return;
    dir.makeAbsolute();
    switch (e->itemType) {
        case SMDir:
            if (e->name == QLatin1String("..")) {
                cdup();
            } else if (dir.cd(e->name)) {
                reread();
            }
            break;
        case SMRoot: {
            const QDir root(e->name.left(2).isEmpty() ? QStringLiteral("/") : e->name);
            if (root.exists()) {
                dir = root;
                m_drives = false;
                reread();
            }
            break;
        }
        case SMComputer:
            m_drives = true;
            reread();
            break;
        case SMMediaFile:
            // The entry may be current already, in which case no change was signalled; calling
            // clicked makes sure accept works with this file.
            clicked(e);
            accept();
            break;
        case SMFile:
            break;
    }
}

// Rows of the detailed list hold no choice of their own: the call goes on to the entry they belong
// to, and a row without one is ignored.
void XoChooseMediaDlg::clicked2(QTreeWidgetItem* e)
{
    if (auto* t = XoSMItem2::of(e); t && t->owner) clicked(t->owner);
}

void XoChooseMediaDlg::doubleclicked2(QTreeWidgetItem* e)
{
    if (auto* t = XoSMItem2::of(e); t && t->owner) doubleclicked(t->owner);
}

void XoChooseMediaDlg::changedrive(int index)
{
    if (progress) return; // a selection is being handed over from the folder listed
    // Index -1 comes from Return in the field; an entry with an empty text also falls back to what
    // the field shows.
    const QString text = index < 0 || comboPath->itemText(index).isEmpty() ? comboPath->currentText()
                                                                            : comboPath->itemText(index);
    // Typed: a folder is listed, a file is chosen in its folder.
    if (index < 0 && followTyped(text, false) != TypedNothing) return;
    QDir target;
    bool ok = false;
    {
        // The inner block ends the wait cursor before a warning can appear.
        WaitCursor wait;
        // A typed relative path is taken from the folder listed now.
        const QString path = QDir::isRelativePath(text) ? dir.absoluteFilePath(text) : text;
        target = QDir(QDir::cleanPath(path));
        // An empty text has to be refused explicitly, because as a relative path it would resolve
        // to the folder already listed.
        ok = !text.isEmpty() && target.exists() && QFileInfo(target.absolutePath()).isReadable();
    }
    if (ok) {
        // The combo also answers its field losing the focus with the entry it holds: the folder
        // listed already is not listed again (that cleared the list under the user's double
        // click on a file).
        if (index >= 0 && !m_drives && target.absolutePath() == dir.absolutePath()) return;
        dir = target;
        m_drives = false;
        reread();
        return;
    }
    XoPrompt q;
    q.kind = XO_PROMPT_WARNING;
    q.parent = this;
    q.caption = QStringLiteral("Invalid path");
    q.text =
        tr("Could not switch current path to<br><br>") + text + QStringLiteral("<br><br>Path (drive) is not ready.");
    XoAsk(q);
    // Puts the path of the folder still listed back into the field in place of the failed one.
    BuildComboList();
}

// Resolves a typed text and acts on it: a readable folder is listed, an existing file becomes the
// chosen record, and the result tells which. With warn false the caller reports a failure itself,
// as changedrive does.
int XoChooseMediaDlg::followTyped(const QString& typed, bool warn)
{
    QString text = typed.trimmed();
    if (text.isEmpty()) return TypedNothing;
    // "~/clips" becomes the home path followed by "/clips", because mid(1) keeps the slash. A form
    // such as "~name" is not expanded.
    if (text == QLatin1String("~") || text.startsWith(QLatin1String("~/"))) text = QDir::homePath() + text.mid(1);
    // With "/media/a" listed, "../b" gives "/media/b".
    const QString path = QDir::cleanPath(QDir::isRelativePath(text) ? dir.absoluteFilePath(text) : text);
    const QFileInfo fi(path);
    if (fi.isDir() && fi.isReadable()) {
        dir = QDir(fi.absoluteFilePath());
        m_drives = false;
        // The empty field keeps a following OK from taking the same folder text for a typed name
        // once more.
        editName->clear();
        reread();
        return TypedFolder;
    }
    if (fi.isFile()) {
        t_TwMedia m;
        std::memset(&m, 0, sizeof m);
        // A path too long for the record falls through to the warning.
        if (putName(&m, QFile::encodeName(fi.absoluteFilePath()))) {
            selectMediaFile(&m);
            // The name filter may keep this file out of the list, so finding its entry cannot be
            // relied on to enable OK.
            buttonOK->setEnabled(true);
            return TypedFile;
        }
    }
    if (warn) {
        XoPrompt q;
        q.kind = XO_PROMPT_WARNING;
        q.parent = this;
        q.caption = windowTitle();
        q.text = QStringLiteral("There is no file or folder named\n\n%1").arg(path);
        XoAsk(q);
    }
    return TypedNothing;
}

void XoChooseMediaDlg::cdup()
{
    dir.makeAbsolute();
    // upState comes from the latest listing; it blocks going up from a root and from the list of
    // drives.
    if (upState >= 1 && dir.cdUp()) reread();
}

// Each action carries its mode number, 0 for the plain list and 1 for the detailed one, and the
// active mode is checked. The caller deletes the menu.
QMenu* XoChooseMediaDlg::buildListModeMenu()
{
    auto* m = new QMenu(this);
    const char* const names[] = {QT_TR_NOOP("List"), QT_TR_NOOP("Detailed List")};
    for (int i = 0; i < 2; ++i) {
        QAction* a = m->addAction(tr(names[i]));
        a->setData(i);
        a->setCheckable(true);
        a->setChecked(i == listMode);
    }
    return m;
}

void XoChooseMediaDlg::changeListMode(bool on)
{
    // The reset of the button at the end of this method emits toggled again with false, and that
    // second call ends here.
    if (!on) return;
    QMenu* m = buildListModeMenu();
    XoPrompt q;
    q.kind = XO_PROMPT_QUESTION;
    q.parent = this;
    q.caption = windowTitle();
    for (QAction* a : m->actions()) q.buttons << a->text();
    q.defaultButton = -1; // dismissed unless an entry is chosen
    q.dialog = [&] {
        QAction* a = m->exec(buttonListMode->mapToGlobal(buttonListMode->rect().bottomLeft()));
        return a ? a->data().toInt() : -1;
    };
    const int choice = XoAsk(q);
    // The menu is a child of the dialog; undeleted, one more would pile up with every use until
    // the dialog goes.
    delete m;
    if ((choice == 0 || choice == 1) && choice != listMode) {
        listDir->setVisible(choice == 0);
        listDir2->setVisible(choice == 1);
        listMode = choice;
    }
    buttonListMode->setChecked(false);
}

void XoChooseMediaDlg::preview()
{
    if (buttonPreview->isChecked()) {
        previewOn = 1;
        trimCtrl->show();
        // While the pane was off, selectMediaFile did not pass it the choices made, so it is
        // brought up to date now.
        trimCtrl->setMedia(nullptr, &current);
    } else {
        previewOn = 0;
        trimCtrl->hide();
    }
}

void XoChooseMediaDlg::sequenceschecked(bool on)
{
    sequences = on;
    reread();
}

// customEvent reads the box after filling the list, so a new listing is enough both to start the
// pictures and to return to the plain ones.
void XoChooseMediaDlg::iconsbuildingchecked(bool) { reread(); }

// Each job carries a copy of the record and the entry's position in the list. The position holds
// for this listing only, which is why the run number goes along and comes back in iconMade.
void XoChooseMediaDlg::startIcons()
{
    std::vector<XoIcons16MakingThread::Job> jobs;
    for (int i = 0; i < listDir->count(); ++i) {
        auto* e = static_cast<XoSMItem*>(listDir->item(i));
        if (e->itemType == SMMediaFile) jobs.push_back({i, e->media});
    }
    if (!jobs.empty()) iconThread->startRun(std::move(jobs), m_iconRun);
}

void XoChooseMediaDlg::iconMade(int run, int index, const QImage& image, const QByteArray& record)
{
    // Results of an earlier listing are dropped: their entries are gone.
    if (run != m_iconRun || index < 0 || index >= listDir->count()) return;
    auto* e = static_cast<XoSMItem*>(listDir->item(index));
    if (e->itemType != SMMediaFile) return;
    // The record arrives as raw bytes and is taken over only if its size fits exactly; otherwise
    // the entry keeps its own, but may still get the picture.
    if (record.size() == qsizetype(sizeof e->media)) {
        t_TwMedia probed;
        std::memcpy(&probed, record.constData(), sizeof probed);
        probed.t0 = e->media.t0; // marks the dialog set meanwhile stay
        probed.t1 = e->media.t1;
        probed.t2 = e->media.t2;
        e->media = probed;
    }
    if (!image.isNull()) e->setPicture(QPixmap::fromImage(image));
}

void XoChooseMediaDlg::customEvent(QEvent* ev)
{
    auto* e = dynamic_cast<XoSMEvent*>(ev);
    if (!e || e->kind != 1) return;
    // Cleared before listing, so a request made while the list is being filled posts a new event
    // instead of being lost.
    m_rereadPending = false;
    if (progress) return; // handing over a selection: the dialog closes next, its listing stays
    // First no new results, then a new number: those already waiting in the event queue carry the
    // old run and are dropped by iconMade.
    iconThread->stopAndWait();
    ++m_iconRun;
    BuildDirList(listDir, false, false);
    if (checkIconsbuilding->isChecked()) startIcons();
}

void XoChooseMediaDlg::keyPressEvent(QKeyEvent* e)
{
    // F1 stops here; no other key closes the dialog or presses its default button.
    if (e->key() == Qt::Key_F1)
        e->accept();
    else
        e->ignore();
}

void XoChooseMediaDlg::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    selectMediaFile(&startMedia);
}

// Handles the files of a list and goes into its folders. accept has it run twice: with countOnly
// it merely raises multiCount, and the second time it passes each file to the callback. Returns 0
// once the user aborts, otherwise 1.
int XoChooseMediaDlg::walkEntries(QListWidget* list, bool selectedOnly, const QString& folderText, int countOnly)
{
    // The entries are copied first: the events processed between calls may not touch the walk.
    struct Entry {
        XoSMItemType type;
        QString name;
        t_TwMedia media;
    };
    std::vector<Entry> entries;
    for (int i = 0; i < list->count(); ++i) {
        auto* e = static_cast<XoSMItem*>(list->item(i));
        // The dialog's own list gives its selected entries; the temporary list of a subfolder
        // gives all of them.
        if (selectedOnly && !e->isSelected()) continue;
        entries.push_back({e->itemType, e->name, {}});
        TwMediaCopy(&entries.back().media, &e->media);
    }
    int r = 1;
    for (const Entry& e : entries) {
        if (!r) break;
        if (e.type == SMMediaFile) {
            ++multiCount;
            if (countOnly) continue;
            t_TwMedia copy;
            TwMediaCopy(&copy, &e.media);
            // Only the copy becomes relative; the listed record keeps its full path.
            if (checkRelpath->isChecked()) pathMakeRelative(copy.fname, 0);
            if (progress) {
                progress->setLabelText(QString::asprintf("Adding %d of %d...", multiCount, multiTotal));
                progress->setValue(multiCount);
            }
            // Lets the progress window repaint and take a click on Abort, hence the test right
            // after it. Other events run here too; customEvent and changedrive return early while
            // progress is set, so dir and the list do not change under the walk.
            QCoreApplication::processEvents();
            if (progress && progress->wasCanceled()) {
                r = 0;
                break;
            }
            if (multiCallback) multiCallback(multiUser, &copy, folderText);
            ++m_delivered;
        } else {
            // An abort further down returns 0, which makes r 0 and ends this loop as well. The
            // text grows with the depth: files in a selected folder "clips" are passed with
            // "/clips", those in its subfolder "day1" with "/clips/day1".
            r *= passMultiSelection(e.type, e.name, folderText + QLatin1Char('/') + e.name, countOnly);
        }
    }
    return r;
}

int XoChooseMediaDlg::passMultiSelection(XoSMItem* folder, QString folderText, int countOnly)
{
    // No folder stands for the top level: the selected entries of the visible list.
    if (!folder) return walkEntries(listDir, true, folderText, countOnly);
    return passMultiSelection(folder->itemType, folder->name, std::move(folderText), countOnly);
}

// Descends into one folder by moving dir there, listing it silently into a temporary list and
// walking that. The answer 1 means go on, so entries that are not folders, "..", and folders that
// cannot be opened or listed are passed over without ending the walk.
int XoChooseMediaDlg::passMultiSelection(XoSMItemType type, const QString& name, QString folderText, int countOnly)
{
    if (type != SMDir || name == QLatin1String("..")) return 1;
    // A folder reached again (through a link) or too deep is not descended: a cycle ends here.
    constexpr int kMaxDepth = 64;
    // The canonical path has its links resolved, so one folder reached by two routes gives the
    // same text. It is empty if the target does not exist.
    const QString canonical = QFileInfo(dir.absoluteFilePath(name)).canonicalFilePath();
    if (m_depth >= kMaxDepth || canonical.isEmpty() || m_descended.contains(canonical)) return 1;
    const QDir saved = dir;
    if (!dir.cd(name)) {
        dir = saved;
        return 1;
    }
    // Stays in the set after the return, so a folder reachable twice is handed over once.
    m_descended.insert(canonical);
    ++m_depth;
    QListWidget box;
    int r = 1;
    if (BuildDirList(&box, true, true)) r = walkEntries(&box, false, folderText, countOnly);
    --m_depth;
    // Restores the parent folder for the entries that follow, also after a failed listing, which
    // sets dir to LastDir.
    dir = saved;
    dir.makeAbsolute();
    return r;
}

// Settles the choice in order: a typed name, the marks from the preview, the hand-over to the
// callback, and last the caller's record and the result code. It returns without closing if the
// typed name was a folder or does not exist.
void XoChooseMediaDlg::accept()
{
    // A name typed into the file-name field and not confirmed yet is followed first: a folder is
    // listed (the dialog stays), a file becomes the one choice.
    bool typedFile = false;
    if (editName->isModified() && !editName->text().trimmed().isEmpty()) {
        const int typed = followTyped(editName->text(), true);
        if (typed != TypedFile) return;
        typedFile = true;
    }
    const QString shown = comboPath->currentText();
    if (comboPath->findText(shown) < 0) comboPath->addItem(shown);
    addPlace(shown);
    if (previewOn == 1 && trimCtrl) trimCtrl->getMedia(&current);
    t_TwMedia result;
    // The path becomes relative in the copy only; current keeps the full one, which the comparison
    // with the selected entry below relies on.
    TwMediaCopy(&result, &current);
    if (checkRelpath->isChecked()) pathMakeRelative(result.fname, 0);
    TwMediaCopy(&startMedia, &result);
    // The selection made in the detailed list is carried over to the entries of listDir, because
    // all that follows reads that list alone.
    if (!listDir2->isHidden()) {
        selecting = true;
        for (QTreeWidgetItem* t : listDir2->selectedItems())
            if (auto* row = XoSMItem2::of(t); row && row->owner) row->owner->setSelected(true);
        selecting = false;
    }
    m_delivered = 0;
    if (multiCallback) {
        int n = 0, selectedEntries = 0;
        XoSMItem* one = nullptr;
        for (int i = 0; i < listDir->count(); ++i) {
            auto* e = static_cast<XoSMItem*>(listDir->item(i));
            if (!e->isSelected()) continue;
            ++selectedEntries;
            if (e->itemType == SMMediaFile) {
                ++n;
                one = e;
            }
        }
        // The current record may be just the folder the dialog started in, and that must not be
        // delivered as a file.
        const bool currentIsFile = current.fname[0] && !QFileInfo(QFile::decodeName(current.fname)).isDir();
        if (typedFile || (selectedEntries == 0 && currentIsFile)) {
            // The typed file, or the file shown in the name field with nothing selected.
            multiCallback(multiUser, &result, QString());
            ++m_delivered;
        } else if (n == 1) {
            // The one selected file (selected folders are not descended then): with the
            // preview's marks when it is the file shown.
            t_TwMedia chosen;
            TwMediaCopy(&chosen, &result);
            // The preview's marks belong to the file it shows, so a different selected file is
            // delivered with its own record.
            if (TwMediaCompare(&one->media, &current) != 0) {
                TwMediaCopy(&chosen, &one->media);
                if (checkRelpath->isChecked()) pathMakeRelative(chosen.fname, 0);
            }
            multiCallback(multiUser, &chosen, QString());
            ++m_delivered;
        } else {
            WaitCursor wait;
            // A non-null progress also serves as the sign that a hand-over is running, which holds
            // off new listings and changes of folder.
            progress = new QProgressDialog(QString(), QStringLiteral("Abort"), 0, 100, this, Qt::Tool);
            progress->setObjectName(QStringLiteral("progress"));
            progress->setWindowModality(Qt::WindowModal);
            // By default the window would wait some seconds before appearing.
            progress->setMinimumDuration(0);
            const QString root = QFileInfo(dir.absolutePath()).canonicalFilePath();
            // The listed folder counts as visited from the start, so a link inside it that leads
            // back is not followed.
            m_descended = {root};
            m_depth = 0;
            multiCount = 0;
            passMultiSelection(nullptr, QString(), 1);
            // At least 1, because a range from 0 to 0 would show a busy bar instead of progress.
            progress->setMaximum(std::max(multiCount, 1));
            progress->setWindowTitle(QStringLiteral("Adding media files..."));
            progress->show();
            progress->activateWindow();
            multiTotal = multiCount;
            multiCount = 0;
            // The counting pass left every folder it visited in the set; without this reset the
            // second pass would skip them all and deliver only the files selected directly.
            m_descended = {root};
            passMultiSelection(nullptr, QString(), 0);
            delete progress;
            progress = nullptr;
        }
    }
    // Only a file (or a sequence) counts as a choice: a folder or nothing answers 0 and leaves
    // the caller's record alone.
    const bool file = namesAFile(startMedia);
    if (callerMedia && file) TwMediaCopy(callerMedia, &startMedia);
    // Files delivered before an abort count: with two of three passed on, the answer is still 1.
    done(file || m_delivered > 0 ? 1 : 0);
}

void XoChooseMediaDlg::reject() { done(0); }

// Blocks until the dialog closes. Returns 1 for a choice and 0 otherwise; an empty caption keeps
// the default title, and relativeOption 0 hides the relative path box.
int TwSelectMedia(QString caption, QWidget* parent, t_TwMedia* media, int flags, const char* exts, void* user,
                  XoMultiCallback callback, int relativeOption)
{
    XoChooseMediaDlg d(parent, media, flags, exts, user, callback, relativeOption);
    if (!caption.isEmpty()) d.setWindowTitle(caption);
    return d.exec() == 1 ? 1 : 0;
}

// Passes flags of 0, so no format is filtered out.
int TwSelectMedia(QWidget* parent, t_TwMedia* media, const char* exts)
{
    return TwSelectMedia(QString(), parent, media, 0, exts, nullptr, nullptr, 0);
}

// Limits the offered formats to those sharing a bit with flags. The type of the third argument
// selects between this form and the one taking extensions.
int TwSelectMedia(QWidget* parent, t_TwMedia* media, int flags)
{
    return TwSelectMedia(QString(), parent, media, flags, nullptr, nullptr, nullptr, 0);
}
