// The media bin's item model: containers (tree items of a pane's folder tree), leaves (media,
// effects, clips, downloads) in their containers' leaf lists, and the pictures a leaf is shown
// with. The building steps (bi and what it calls) run on the icon-building thread under the
// tree's leaf lock and make QImages only; pixmaps and rows are touched on the GUI thread.
#pragma once

#include <QImage>
#include <QObject>
#include <QPixmap>
#include <QString>
#include <QTreeWidgetItem>
#include <cstdint>

#include "xostring.h"

class QTreeWidget;
class TwClip;
class TwEffect;
class VmTimeline;
class XoCBItemRight;
class XoCBLeaf;
class XoCBTree;
class XoClipBoard;
struct t_TwMedia;
struct t_XoPic;

enum XoCBItemType : int32_t {
    ItemBin = 0,
    ItemFolder = 1,
    ItemEffect = 2,
    ItemMedia = 3,
    ItemClip = 4,
    ItemProject = 5,
    ItemTimeline = 6,
    ItemNetBin = 7,
    ItemRoot = 8,
    ItemRemoteFolder = 9,
    ItemDownload = 10,
};

// True for the four leaf kinds.
bool XoCBIsLeafType(int type);

enum : uint16_t {
    CBF_Locked = 0x1,   // cannot be renamed; lies in a bin file of its own
    CBF_Open = 0x2,     // a bin-file item's content is loaded
    CBF_Selected = 0x4, // a leaf selected in the pane's current right-hand view
    CBF_Online = 0x20,  // a network bin or remote folder is connected
    CBF_Stale = 0x40,   // a network bin not yet visited
};

// The default network-bin credential (login and password of a new network bin): empty, so no
// bin carries a built-in password.
extern QString XoNetBinDefaultCredential;

class XoCBItem : public QTreeWidgetItem {
public:
    XoCBItem(QTreeWidget* view, XoCBItemType type, int flags);
    XoCBItem(XoCBItem* parent, XoCBItemType type, int flags);
    ~XoCBItem() override;

    void init(XoCBItemType type);
    // The large picture of a container kind; null (a null pixmap) for other kinds.
    QPixmap bigIcon() const;
    // Sets the column text here and in both rows (and, for column 0, in their twins).
    void setText(int column, const QString& text);
    void setPixmap(int column, const QPixmap& pixmap);
    QPixmap pixmap(int column) const;
    // Renames typed in place reach the rows through here.
    void setData(int column, int role, const QVariant& value) override;

    // Renaming of column 0 in place.
    void setRenameEnabled(bool on);
    bool renameEnabled() const;
    // The expand mark (an open/close decoration even without children).
    void setExpandable(bool on);
    bool isExpandable() const;

    XoCBTree* cbTree() const;
    XoClipBoard* pane() const;
    XoCBItem* parentItem() const { return static_cast<XoCBItem*>(QTreeWidgetItem::parent()); }
    XoCBItem* child(int i) const { return static_cast<XoCBItem*>(QTreeWidgetItem::child(i)); }
    QString name() const { return text(0); }

    XoCBItemType type = ItemFolder;
    uint16_t flags = 0;
    XoString path;
    XoCBLeaf* firstLeaf = nullptr;
    QTreeWidget* tree = nullptr;
    XoCBItemRight* areaRow = nullptr;
    XoCBItemRight* searchRow = nullptr;
    XoString comment;
    VmTimeline* timeline = nullptr;
    XoString host;
    XoString login;
    XoString password;
    uint16_t port = 54054;
    uint32_t netState = 0;

private:
    bool settingText_ = false;
};

class XoSmallMovie : public QObject {
public:
    XoSmallMovie();
    ~XoSmallMovie() override;

    static constexpr int kFrames = 15;

    // The pixmap of frame `current`, converted once while it stays on show; null when missing.
    QPixmap* currentFrame();
    // One step of play: wraps, or turns at the ends when twoInputs is set.
    void advance();

    uint8_t complete = 0;
    uint8_t twoInputs = 0;
    int32_t frameRate = 10;
    int32_t frameCount = 0;
    int32_t step = 1;
    QPixmap cachedFrame;
    int32_t shownIndex = -1;
    t_XoPic* frames[kFrames] = {};
    int32_t current = 0;
    // Frames a building pass rendered, owned here until the GUI thread moves them into frames.
    t_XoPic* pendingFrames[kFrames] = {};
    int32_t pendingCount = 0;
    uint8_t pendingTwoInputs = 0;
    // Moves the pending frames behind the installed ones (GUI thread, under the tree's leaf
    // lock); true when there were any.
    bool installPending();
};

class XoCBLeaf {
public:
    XoCBLeaf(XoCBItem* parent, XoCBItemType type, int flags, t_TwMedia* media);
    ~XoCBLeaf();
    XoCBLeaf(const XoCBLeaf&) = delete;
    XoCBLeaf& operator=(const XoCBLeaf&) = delete;

    void setName(QString name);
    void initKW(bool probe);
    // What initKW would append to the keyword text (probe: examine an unexamined record first).
    QString keywordAddition(bool probe);
    void setIcon(QPixmap pixmap);
    void refreshIcon();
    void setIcon16(QPixmap pixmap);
    // The large picture at width x height (thread-safe: images only).
    QImage buildIcon(int width, int height);
    void createMovie();
    int buildMovie(int width, int height);
    // One building step; true when the leaf needs nothing more. Everything it makes is left
    // pending (images, keyword words, movie frames) for the GUI thread's hand-over.
    bool bi();
    // The hand-over of what bi left pending (GUI thread, under the tree's leaf lock): keyword
    // words and movie frames installed, images made into pixmaps; true when anything was there.
    bool takeOverPending();

    XoCBTree* cbTree() const;
    // The effect the leaf's pictures and keywords come from: its own, or its clip's.
    TwEffect* leafEffect() const;

    XoCBLeaf* next = nullptr;
    XoCBLeaf* prev = nullptr;
    XoCBLeaf* treeNext = nullptr;
    XoCBLeaf* treePrev = nullptr;
    XoCBItem* parent = nullptr;
    QString name;
    XoCBItemType type = ItemMedia;
    uint16_t flags = 0;
    XoCBItemRight* areaRow = nullptr;
    XoCBItemRight* searchRow = nullptr;
    XoString keywords;
    QPixmap icon;
    QPixmap icon16;
    QImage* pendingIcon = nullptr;
    QImage* pendingIcon16 = nullptr;
    // Keyword words a building pass found (appended to keywords by the hand-over, so the search
    // never reads a text being written); null when none.
    XoString* pendingKeywords = nullptr;
    uint8_t iconDone = 0;
    uint8_t icon16Done = 0;
    TwEffect* effect = nullptr;
    t_TwMedia* media = nullptr;
    TwClip* clip = nullptr;
    XoSmallMovie* movie = nullptr;
    QString downloadPath;
    int64_t received = 0;
    int64_t total = 0;
};

// The 16-pixel picture of a media record by its streams (probes an unexamined record). Safe on
// any thread; other windows (the media chooser) call it too.
QImage TwMediaIcon16Image(t_TwMedia* media);
QPixmap TwMediaIcon16(t_TwMedia* media);
// A grey copy: each pixel's colour bytes (and, for 32 bits, the fourth byte) the mean of blue,
// green and red.
QPixmap XoGrayPixmap(const QPixmap& pixmap);
// A name made into keywords: runs of blanks, commas, full stops, tabs and slashes become one space.
QString XoKeywordWords(const QString& name);
// The small 32-bit picture of an editor picture (rows bottom-up) as a top-down image.
QImage XoPicToImage(const t_XoPic* pic);
