// A bin pane: the folder tree, the three right-hand views of the open container and the
// information panel, with the pane's operations on its item model (finding and making items,
// placing, the Edit rules, copying, marks, re-probing), its bin files and its scene detection.
#pragma once

#include <QPixmap>
#include <QString>
#include <QTimer>
#include <cstdio>

#include "xocbitem.h"
#include "xotabwindow.h"

class QComboBox;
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
    int save_used_processes(FILE* f);
    int save_container(FILE* f, XoCBItem* item);
    int save_leaf(FILE* f, XoCBLeaf* leaf);
    // 1 read, 0 a read error, -1 not a bin.
    int load_file(FILE* f, XoCBItem* parent);
    int load_container(FILE* f, XoCBItem* parent, TwEffect* fileEffects);
    // Reads the bin file at path into item: 1, 0 or -1 as load_file (-1 too when the file is being
    // read already further out, so bins that hold each other open are not entered again).
    // opened: whether the file could be opened.
    int loadBinFile(const QString& path, XoCBItem* item, bool* opened = nullptr, int depth = 0);
    void closeItem(XoCBItem* item, bool refresh);
    void addFavorites();
    void addClipboard(XoCBItem* target);
    // The user's bin file ("vmedit.twcb" in the home directory); empty without a window.
    QString userBinPath() const;
    // The project undo points of the pane go to.
    TwProject* project() const;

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
    bool busy = false;
    bool modified = false;
    XoCBItem* addTarget = nullptr;
    QTimer every5Seconds;

    // The conversion dialog's preset box, summary and format label (null while it is closed).
    QComboBox* presetBox = nullptr;
    QTextEdit* presetSummary = nullptr;
    QLabel* formatLabel = nullptr;
    TwOutputPreset* convPreset = nullptr;
    int convPresetIndex = 0;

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
    void viewMenuAboutToShow() {}
    void addSelectedClipsFromStoryboard(XoCBItem*) {}

private:
    void currentTreeSelectionChanged();
    int saveLinkedBin(XoCBItem* item);
    int readContainer(FILE* f, XoCBItem* parent, TwEffect* fileEffects, int depth);
    int readBin(FILE* f, XoCBItem* parent, int depth);
    void closeScene();

    // Canonical paths of the bin files being read, outermost first (refuses re-entry).
    QStringList readingChain_;
};
