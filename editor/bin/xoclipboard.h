// A bin pane: the folder tree, the three right-hand views of the open container and the
// information panel, with the pane's operations on its item model (finding and making items,
// placing, the Edit rules, copying, marks, re-probing), its bin files and its scene detection.
#pragma once

#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <set>
#include <utility>
#include <vector>
#include <QList>

#include "xocbitem.h"
#include "xotabwindow.h"

class QComboBox;
class QPoint;
class QLabel;
class QPushButton;
class QTextEdit;
class QTreeWidgetItem;
class TwClipBoardWindow;
class TwOutputPreset;
class TwProject;
class XoCBIcons;
class XoCBPile;
class XoCBTree;
class XoItemInfo;
class XoItemsArea;
struct TwVideoOne;
struct tag_VCSD_data;

// The folder of the last media added to the bin (384 bytes with the terminator).
extern char lastMediaPath[384];

// Record types of bin files.
enum : uint16_t {
    REC_BIN = 0xCF20,
    REC_USED_EFFECTS = 0xCF01,
    REC_BIN_ITEM = 0xCF22,
    REC_ICON = 0xCB0A,
    REC_WSTRING = 0xEF09,
    REC_CLIP = 0xCF06,
};

// One REC_ICON record of an icon (size pass with a null stream).
int save_pixmapicon(FILE* f, const QPixmap& icon);

// Scene names: %clipname, %number, %.Dnumber (D of the first such token), printf integer fields
// ("%d", "%.d", "%Wd", "%.Dd"); the clip name is copied as it stands. Widths and digit counts
// above 32 are taken as 32.
QString XoSceneName(const QString& format, const QString& clipName, int number);
// The naming format the settings dialog keeps: the given one when it holds a number token.
QString XoSceneFormat(const QString& typed);

class XoDNDData;
class QMenu;
class QDrag;

// File URLs of a text drop: one path a line (line ends and blanks around it dropped), each
// through QUrl so escapes are decoded; lines that are not file URLs are left out.
QStringList XoSplitFileUrls(const QString& text);
// The name of a new bin file: ".twcb" appended unless the last of '.', '/' and ':' is a '.'.
QString XoBinFileNameFor(const QString& typed);
// The message for files that no input format reads (names without their folders; at most ten
// are named), with the formats the editor reads.
QString XoUnreadableMediaText(const QStringList& names);

// One entry of the bin's context menu, as built before it is shown.
struct XoBinMenuEntry {
    enum Id {
        Close = 10, Open = 8, ShowInPlayer = 4, Scenes = 16, Conversion = 20, Reprobe = 18, Place = 9,
        AddMedia = 1, NewFolder = 0, NewBin = 3, LinkBin = 2, Rename = 5,
        Cut = 100, Copy = 101, Paste = 102, Delete = 103, Separator = -1,
    };
    int id = Separator;
    QString text;
    bool enabled = true;
};
// Shows a built menu and answers the chosen id (-1: none). The GUI runs a QMenu at the cursor.
using XoBinMenuRunner = std::function<int(QWidget* parent, const QList<XoBinMenuEntry>& entries)>;
XoBinMenuRunner XoBinSetMenuRunner(XoBinMenuRunner runner);
// Runs a built menu through the installed runner (or a QMenu at the cursor); -1 for none.
int XoBinRunMenu(QWidget* parent, const QList<XoBinMenuEntry>& entries);
// Receives every drag a bin view or panel starts (the GUI runs it as a move or copy drag).
using XoBinDragStarter = std::function<void(QDrag* drag, Qt::DropAction action)>;
XoBinDragStarter XoBinSetDragStarter(XoBinDragStarter starter);
void XoBinStartDrag(QDrag* drag, Qt::DropAction action);

class XoClipBoard : public XoTabWindow {
    Q_OBJECT
public:
    XoClipBoard(TwClipBoardWindow* window, bool effects, QWidget* parent = nullptr);
    ~XoClipBoard() override;

    void setViewMode(XoTWViewMode mode) override;

    // ---- the item model ----
    XoCBItem* current() const;
    void setCurrent(XoCBItem* item);
    XoCBItem* searchForName(XoCBItem* parent, const QString& name) const;
    XoCBItem* addItem(const QString& path, XoCBItemType type, unsigned short flags, XoCBItem* base);
    XoCBLeaf* addLeaf(const QString& path, XoCBItemType type, unsigned short flags, t_TwMedia* media);
    XoCBItem* addUniqueFolder(XoCBItem* parent, const QString& name);
    void setSubtreeFlags(XoCBItem* item, int set, int clear);

    // ---- placing and the Edit rules ----
    void placeSelected();
    bool copyAllowed() const;
    bool deleteAllowed() const;
    bool pasteAllowed() const;
    void copySelected();
    // The right-hand view with the keyboard focus (the detailed list, the icon view or the pile).
    QWidget* focusedView() const;
    // The row of the focused view's current entry, and the number of its selected entries.
    XoCBItemRight* focusedCurrentRow(int* selected = nullptr) const;

    // ---- bin files ----
    int save_file(FILE* f, XoCBItem* item);
    // Whether writing an open linked bin's item also writes the linked bin's own file (an undo
    // snapshot writes the item alone: the file is the user's).
    bool linkedWrites = true;
    int save_used_processes(FILE* f);
    int save_container(FILE* f, XoCBItem* item);
    int save_leaf(FILE* f, XoCBLeaf* leaf);
    // 1 read, 0 a read error, -1 not a bin.
    int load_file(FILE* f, XoCBItem* parent);
    int load_container(FILE* f, XoCBItem* parent, TwEffect* fileEffects);
    // Reads the bin file at path into item: 1, 0 or -1 as load_file (-1 too when the file has been
    // read in this load already, further out or along another path: each file is read once).
    // opened: whether the file could be opened.
    int loadBinFile(const QString& path, XoCBItem* item, bool* opened = nullptr, int depth = 0);
    void closeItem(XoCBItem* item, bool refresh);
    void addFavorites();
    void addClipboard(XoCBItem* target);
    // The user's bin file ("vmedit.twcb" in the home directory); empty without a window.
    QString userBinPath() const;
    // The project undo points of the pane go to.
    TwProject* project() const;

    // ---- the window's operations ----
    void removeAllItems(bool all);
    // Adds media files the user picks into target when it is a folder or an open bin; otherwise
    // into the folder "Media" of target (of the top level when null), made with the first file.
    void addMedia(XoCBItem* target);
    static void addMultiMedia(void* pane, t_TwMedia* media, QString folder);
    bool doDrop(XoCBItem* target, XoCBLeaf* leaf, XoDNDData* data, bool test);
    void openItem(XoCBItem* item);
    void doubleClicking(XoCBItem* item, XoCBLeaf* leaf);
    void createClipboard(XoCBItem* parent);
    // The context menu's entries for what was clicked (item, leaf or neither) in view 0..3.
    QList<XoBinMenuEntry> popupEntries(XoCBItem* item, XoCBLeaf* leaf, int view, int selected) const;
    void doPopupMenu(XoCBItem* item, XoCBLeaf* leaf, int view, int selected);
    // Opens the in-place editor of item or leaf in view 0..3; true when one opened.
    bool startRename(XoCBItem* item, XoCBLeaf* leaf, int view);
    // The drag payload of a view's entry (null when the entry starts no drag); the caller owns it.
    static class XoDNDObject* dragObjectFor(XoCBItem* item, XoCBLeaf* leaf, QObject* source);
    bool isUserBinItem(const XoCBItem* item) const;
    int addCounter = 0;
    // The rename started from the menu; "Item renamed" is recorded when its name is committed.
    void* renamePending = nullptr;
    QString renameBefore;
    void renameCommitted(void* what, const QString& newName, bool linked);

    // ---- network bins ----
    XoCBItem* addNetBin(XoCBItem* parent);
    int loginNetBin(XoCBItem* item, int mode);

    // ---- scene detection ----
    bool scenalize(XoCBLeaf* leaf, bool checkOnly);
    static void vcsd_callback(tag_VCSD_data* record);

    // ---- members ----
    bool effects = false;
    XoCBTree* tree = nullptr;
    XoCBItem* root = nullptr;
    XoCBItem* openContainer = nullptr;
    XoItemsArea* itemsArea = nullptr;
    XoCBIcons* icons = nullptr;
    XoCBPile* pile = nullptr;
    XoItemInfo* info = nullptr;
    QPushButton* buttonInfo = nullptr;
    QPushButton* buttonDirUp = nullptr;
    QPushButton* buttonAddMedia = nullptr;
    QPushButton* buttonLB = nullptr;
    QPushButton* buttonIV = nullptr;
    QPushButton* buttonLV = nullptr;
    XoCBItem* previousItem = nullptr;
    bool busy = false;
    bool modified = false;
    XoCBItem* addTarget = nullptr;
    // While Add Media runs without a folder of its own: where the folder "Media" is found or made
    // (null: the top level), and the names of the files refused because nothing reads them.
    XoCBItem* addMediaParent = nullptr;
    QStringList addRefused;
    // Tells the user which files were not added and what the editor reads; nothing when none.
    void reportUnreadable(const QStringList& names);
    QTimer every5Seconds;

    // The conversion dialog's preset box, summary and format label (null while it is closed).
    QComboBox* presetBox = nullptr;
    QTextEdit* presetSummary = nullptr;
    QLabel* formatLabel = nullptr;
    TwOutputPreset* convPreset = nullptr;
    int convPresetIndex = 0;
    // Conversion settings, kept for the pane's life (empty templates take their defaults).
    QString convClipNameTemplate;
    QString convFileTemplate;
    int convResizeMode = 0;
    double convSpeed = 1.0;
    int convMotionMode = 1;
    bool convSameFolder = true;
    // Converts the selected media clips (xobinconvert.cpp); checkOnly: whether that is possible.
    bool convertSelected(bool checkOnly);

    // Scene detection.
    double sceneStart = 0;
    double sceneNow = 0;
    double sceneRate = 25;
    int sceneNumber = 1;
    XoCBLeaf* sceneLeaf = nullptr;
    XoCBItem* sceneFolder = nullptr;
    QString sceneNaming;
    bool sceneSubfolder = true;
    TwVideoOne* sceneFrame = nullptr;
    TwVideoOne* sceneThumb = nullptr;

public slots:
    void cdUp();
    void toggleInfo();
    void currentItemChanged(QTreeWidgetItem* item);
    void itemHasBeenRenamed(QTreeWidgetItem* item, int column);
    void reprobeSelected();
    void setOrgMarks(void* leaf, t_TwMedia* media, bool flag);
    void selectOutputPreset(int index);
    void manageOutputPresets();
    void slotEvery5Seconds() {}
    void itemDoubleClicked(QTreeWidgetItem* item);
    void addMedia();
    void addMediaOnEmptySpace();
    void setListViewMode();
    void setIconsViewMode();
    void setDetailedViewMode();
    void cutSelected();
    void deleteSelected();
    void paste();
    void leftPopupMenu(QTreeWidgetItem* item, const QPoint& p);
    void viewMenuAboutToShow() {}
    void addSelectedClipsFromStoryboard(XoCBItem*) {}

protected:
    // The icon thread's completion (the hand-over) and the request to start building icons.
    void customEvent(QEvent* e) override;

private:
    void currentTreeSelectionChanged();
    int saveLinkedBin(XoCBItem* item);
    int readContainer(FILE* f, XoCBItem* parent, TwEffect* fileEffects, int depth);
    int readBin(FILE* f, XoCBItem* parent, int depth);
    void closeScene();

    // The bin files (device, inode) being read, outermost first, and every one read in this load
    // (from the outermost load_file, load_container or loadBinFile on): none is read twice.
    struct LoadScope;
    std::vector<std::pair<uint64_t, uint64_t>> readingChain_;
    std::set<std::pair<uint64_t, uint64_t>> readThisLoad_;
    int loadNesting_ = 0;
};
