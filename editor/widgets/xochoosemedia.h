// The media chooser: the modal dialog through which the user picks a media file or a numbered
// picture sequence from disk (folder browsing, type filters from the input formats, a preview,
// multiple selection handed to a callback). Folders are absolute paths; the dialog never changes
// the process's current directory.
#pragma once

#include <QDir>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <QDialog>

#include "velmira/xorecords.h" // t_TwMedia
#include "xosmitem.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QProgressDialog;
class QPushButton;
class QSplitter;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class TwPlugIFormat;
class XoMediaPreview;

using XoMultiCallback = void (*)(void* user, t_TwMedia* media, QString folder);

class XoChooseMediaDlg : public QDialog {
    Q_OBJECT
public:
    XoChooseMediaDlg(QWidget* parent, t_TwMedia* media, int flags, const char* exts, void* user,
                     XoMultiCallback callback, int relativeOption);
    ~XoChooseMediaDlg() override;

    void setMedia(t_TwMedia* m);
    void setFlags(int f);
    void setExts(const char* e);
    void setMulti(void* user, XoMultiCallback callback);
    void selectMediaFile(t_TwMedia* m);
    void selectCurrentFileInTheList();
    void BuildComboList();
    // Posts the deferred re-listing (XoSMEvent kind 1); the folder is listed when it is handled.
    void reread();
    // Fills list with the entries of dir; false when the folder cannot be read. Silent: no wait
    // cursor, no detailed-list rows, no selection, LastDir and path list left alone.
    bool BuildDirList(QListWidget* list, bool noIcons, bool silent);
    void relistTypes();
    // 1 to go on, 0 when "Abort" was pressed.
    int passMultiSelection(XoSMItem* folder, QString folderText, int countOnly);
    int passMultiSelection(XoSMItemType type, const QString& name, QString folderText, int countOnly);
    // The entries' menu of list modes, as changeListMode runs it.
    QMenu* buildListModeMenu();
    // Whether dir is the drives level.
    bool drivesLevel() const { return m_drives; }
    // The entry text of the "all files" and "all known formats" types.
    static QString typeAllText();
    static QString typeKnownText();

    // Fields, in order.
    QList<TwPlugIFormat*> formats;
    int upState = 1;
    QDir dir;
    QDir savedCwd;
    QString nameFilter;
    QString sequenceExts;
    QString exts;
    int flags = 0;
    bool sequences = true;
    XoIcons16MakingThread* iconThread = nullptr;
    void* multiUser = nullptr;
    XoMultiCallback multiCallback = nullptr;
    QComboBox* comboPath = nullptr;
    QToolButton* buttonUp = nullptr;
    QToolButton* buttonPreview = nullptr;
    QToolButton* buttonListMode = nullptr;
    QLabel* labelPath = nullptr;
    QPushButton* buttonOK = nullptr;
    QPushButton* buttonCancel = nullptr;
    QCheckBox* checkSeq = nullptr;
    QCheckBox* checkRelpath = nullptr;
    QCheckBox* checkIconsbuilding = nullptr;
    QLabel* labelName = nullptr;
    QLineEdit* editName = nullptr;
    QComboBox* comboType = nullptr;
    QLabel* labelType = nullptr;
    QListWidget* listDir = nullptr;
    QTreeWidget* listDir2 = nullptr;
    int listMode = 0;
    QFrame* leftPane = nullptr;
    XoMediaPreview* trimCtrl = nullptr;
    int previewOn = 1;
    t_TwMedia* callerMedia = nullptr;
    t_TwMedia startMedia;
    t_TwMedia current;
    QProgressDialog* progress = nullptr;
    int multiCount = 0;
    int multiTotal = 0;
    bool selecting = false;

    // Kept for the program run, shared by every chooser.
    static QDir LastDir;
    static QStringList _places;
    static bool _ProcessFields;
    static QPixmap* PixComputer;
    static QPixmap* PixRoot;
    static QPixmap* PixDir;
    static QPixmap* PixFile;
    static QPixmap* PixMediaFile;

private slots:
    void accept() override;
    void reject() override;
    void sequenceschecked(bool on);
    void iconsbuildingchecked(bool on);
    void typechanged(const QString& string);
    void clicked(QListWidgetItem* e);
    void doubleclicked(QListWidgetItem* e);
    void clicked2(QTreeWidgetItem* e);
    void doubleclicked2(QTreeWidgetItem* e);
    void changedrive(int idx);
    void cdup();
    void preview();
    void changeListMode(bool on);

protected:
    void customEvent(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void buildWidgets(int relativeOption);
    void startIcons();
    void iconMade(int run, int index, const QImage& image, const QByteArray& record);
    int walkEntries(QListWidget* list, bool selectedOnly, const QString& folderText, int countOnly);
    void addPlace(const QString& path);
    // Follows a typed name (relative to the folder listed, "~" for the home folder): a folder is
    // listed, a file becomes the current media. With warn, a name that is neither says so.
    enum { TypedNothing = 0, TypedFolder = 1, TypedFile = 2 };
    int followTyped(const QString& typed, bool warn);

    bool m_drives = false;
    bool m_rereadPending = false; // a listing request is posted and not handled yet
    int m_iconRun = 0;
    int m_depth = 0;           // folders descended by the multiple selection
    QSet<QString> m_descended; // their canonical paths, so a link cycle is walked once
    int m_delivered = 0;       // callback calls of the last acceptance
};

// Runs the chooser modally: 1 when a file, a sequence or a multiple selection was delivered
// (into media, or to callback), 0 otherwise.
int TwSelectMedia(QString caption, QWidget* parent, t_TwMedia* media, int flags, const char* exts, void* user,
                  XoMultiCallback callback, int relativeOption);
int TwSelectMedia(QWidget* parent, t_TwMedia* media, const char* exts);
int TwSelectMedia(QWidget* parent, t_TwMedia* media, int flags);
