/*
 * Builds the containers and leaves of the bin, mirrors their names and pictures into the rows of
 * the right-hand views, and renders the pictures of leaves. A leaf sits in two lists, its
 * container's and the tree's, and both are changed under the tree's iconMutex. Picture work runs
 * in two halves: bi leaves images, keyword words and movie frames in pending fields, and
 * takeOverPending moves them into the fields that are shown. createMovie has to come before bi if
 * a leaf is to get movie frames, because buildMovie returns at once without a movie object.
 */
#include "xocbitem.h"

#include <QMutexLocker>
#include <QRegularExpression>
#include <cstring>
#include <optional>

#include "dform.h"
#include "effect.h"
#include "iformat.h"
#include "mediapicture.h"
#include "twclip.h"
#include "twmedia.h"
#include "xobinpics.h"
#include "xobinviews.h"
#include "xoclipboard.h"
#include "xoiteminfo.h"
#include "xopaths.h"
#include "xopic.h"
#include "xosearchboard.h"
#include "xotimepic.h"
#include "twclipboardwindow.h"

// XoCBItem::init copies this into both login and password of a container of any type, not just of
// network bins.
QString XoNetBinDefaultCredential;

bool XoCBIsLeafType(int type)
{
    return type == ItemEffect || type == ItemMedia || type == ItemClip || type == ItemDownload;
}

namespace {

// The items area of the keyword-search board of the pane's window, or null.
XoItemsArea* searchArea(XoClipBoard* pane)
{
    // A pane without a window, or a window without a search tab, gives null, and the constructors
    // then make no search row.
    if (!pane || !pane->window || !pane->window->searchTab) return nullptr;
    return pane->window->searchTab->itemsArea;
}

bool declaresVideo(const TwEffect* e)
{
    // One entry point is enough, and a null effect counts as no video, so the result of leafEffect
    // can be passed in unchecked.
    return e && (e->RenderVideoFunction || e->RenderVideoFunctionRT || e->MakeVideoUMP);
}

bool declaresAudio(const TwEffect* e) { return e && (e->RenderAudioFunction || e->MakeAudioUMP); }

QImage scaledBuiltin(XoBinImage which, int width, int height)
{
    return XoBinBuiltin(which).scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// An effect's own picture (rows bottom-up) as a top-down image of exactly width x height.
QImage effectPicture(const TwEffect* e, int width, int height)
{
    if (!e->icon || !e->icon->pix32 || e->icon->width <= 0 || e->icon->height <= 0)
        return scaledBuiltin(XoImgEffectIcon, width, height);
    // QImage expects the top row first, so the wrapper below is laid over a mirrored copy. The
    // copy belongs to this function and must outlive every read through the wrapper.
    t_XoPic* m = XoPicCopyVMirror(e->icon);
    if (!m) return scaledBuiltin(XoImgEffectIcon, width, height);
    const QImage wrapped(reinterpret_cast<const uchar*>(m->pix32), m->width, m->height, m->width * 4,
                         QImage::Format_RGB32);
    // At its own size scaled() hands back the wrapper itself, over pixels freed below: copy them.
    QImage out = wrapped.size() == QSize(width, height)
                     ? wrapped.copy()
                     : wrapped.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    XoPicDelete(m);
    return out;
}

// The last stream slot of a kind, -1 when none.
int lastStream(const t_TwMedia* m, unsigned kind)
{
    // The loop does not stop at a match, so a later slot wins: kinds 1, 2, 1, 0 give slot 2 for
    // kind 1.
    int found = -1;
    for (int i = 0; i < 4; ++i)
        if (m->stream[i].kind == kind) found = i;
    return found;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Containers

XoCBItem::XoCBItem(QTreeWidget* view, XoCBItemType t, int f) : QTreeWidgetItem(view)
{
    // The flags have to be in place before init, which reads the lock for renaming and the online
    // bit for the picture.
    flags = uint16_t(f);
    init(t);
}

XoCBItem::XoCBItem(XoCBItem* parent, XoCBItemType t, int f) : QTreeWidgetItem(parent)
{
    // Zero means "inherit", and only the lock is inherited: under a parent with flags 0x3 the new
    // item gets 0x1. A value other than zero is taken as it stands, without the parent's lock.
    flags = f == 0 ? uint16_t(parent ? parent->flags & CBF_Locked : 0) : uint16_t(f);
    // pane() finds the pane through this pointer, and init needs the pane to make the rows.
    tree = parent ? parent->tree : nullptr;
    init(t);
    if (parent) parent->setExpandable(true);
}

// Meant to run once, from a constructor: it sets firstLeaf and the row pointers to null without
// freeing anything they held. The rows come last because they are made from an item whose type,
// flags and tree are already set.
void XoCBItem::init(XoCBItemType t)
{
    type = t;
    firstLeaf = nullptr;
    areaRow = searchRow = nullptr;
    timeline = nullptr;
    netState = 0;
    host = XoString("127.0.0.1");
    login = XoNetBinDefaultCredential;
    password = XoNetBinDefaultCredential;
    port = 54054;
    if (QTreeWidget* v = treeWidget()) tree = v;

    const XoBinPictures& p = XoBinPics();
    switch (t) {
        case ItemBin:
            setPixmap(0, p.image_closedclipboard);
            break;
        case ItemFolder:
            setPixmap(0, p.image_dirclosed);
            break;
        case ItemProject:
        case ItemTimeline:
            setPixmap(0, p.image_project);
            break;
        case ItemNetBin:
            setPixmap(0, p.image_closednetbin);
            break;
        case ItemRoot:
            setPixmap(0, p.image_rootproject);
            break;
        case ItemRemoteFolder:
            setPixmap(0, flags & CBF_Online ? p.image_rmtdirclosed : p.image_graydirclosed);
            break;
        default:
            break;
    }
    // Only folders and timelines can be renamed in place, and a locked one cannot.
    if (t == ItemFolder || t == ItemTimeline) setRenameEnabled(!(flags & CBF_Locked));

    XoClipBoard* bin = pane();
    // The root gets no rows in either view, so code that starts from a row never meets the root as
    // its container.
    if (tree && t != ItemRoot && bin) {
        if (bin->itemsArea) areaRow = new XoCBItemRight(bin->itemsArea, this);
        if (XoItemsArea* s = searchArea(bin)) searchRow = new XoCBItemRight(s, this);
    }
}

// Takes the item out of everything in the pane that may still point to it, then deletes its
// leaves. Child containers go afterwards, in the QTreeWidgetItem destructor, which clears their
// parent link first, so parentItem() is null for them.
XoCBItem::~XoCBItem()
{
    delete areaRow;
    delete searchRow;
    XoClipBoard* bin = pane();
    if (bin) {
        if (bin->openContainer == this) bin->openContainer = nullptr;
        if (bin->addTarget == this) bin->addTarget = nullptr;
        if (bin->addMediaParent == this) bin->addMediaParent = nullptr;
        if (bin->sceneFolder == this) bin->sceneFolder = nullptr;
        if (bin->info && bin->info->container == this) bin->info->setItem(nullptr);
    }
    // This item still counts among its parent's children here, since the base destructor unlinks
    // it later. A count of 1 therefore means that the parent is about to be empty.
    if (XoCBItem* up = parentItem(); up && up->childCount() <= 1) up->setExpandable(false);
    while (firstLeaf) delete firstLeaf; // each leaf unlinks itself
}

QPixmap XoCBItem::bigIcon() const
{
    const XoBinPictures& p = XoBinPics();
    switch (type) {
        case ItemBin:
            return p.bigIconClipboard;
        case ItemFolder:
            return p.bigIconFolder;
        case ItemProject:
            return p.bigIconProjectLink;
        case ItemTimeline:
            return p.bigIconTimeline;
        case ItemNetBin:
            return p.bigIconNetBin;
        case ItemRoot: {
            XoClipBoard* bin = pane();
            // The root's large picture follows the kind of pane; without a pane it is the project
            // one.
            return bin && bin->effects ? p.bigIconRootEffects : p.bigIconRootProject;
        }
        case ItemRemoteFolder:
            return p.bigIconRmtFolder;
        default:
            return QPixmap();
    }
}

// The base method ends in the virtual setData, which passes the text on to the rows, so nothing is
// mirrored here.
void XoCBItem::setText(int column, const QString& text) { QTreeWidgetItem::setText(column, text); }

void XoCBItem::setData(int column, int role, const QVariant& value)
{
    QTreeWidgetItem::setData(column, role, value);
    // Only text is mirrored from here. Pictures arrive with the decoration role and are passed on
    // by setPixmap itself.
    if (role != Qt::DisplayRole && role != Qt::EditRole) return;
    // Renames typed in the tree come through here too: every row and twin follows.
    const QString text = value.toString();
    for (XoCBItemRight* r : {areaRow, searchRow}) {
        if (!r) continue;
        r->setText(column, text);
        // The icon and pile twins show nothing but the name, so texts of other columns stop at the
        // row.
        if (column != 0) continue;
        if (r->iconTwin) r->iconTwin->setText(text);
        if (r->pileTwin) r->pileTwin->setText(text);
    }
}

void XoCBItem::setPixmap(int column, const QPixmap& pixmap)
{
    QTreeWidgetItem::setData(column, Qt::DecorationRole, pixmap);
    for (XoCBItemRight* r : {areaRow, searchRow})
        if (r) r->setData(column, Qt::DecorationRole, pixmap);
}

QPixmap XoCBItem::pixmap(int column) const { return data(column, Qt::DecorationRole).value<QPixmap>(); }

void XoCBItem::setRenameEnabled(bool on)
{
    // The flags field of this class hides the Qt method of the same name, hence the qualified
    // calls here and in renameEnabled.
    Qt::ItemFlags f = QTreeWidgetItem::flags();
    QTreeWidgetItem::setFlags(on ? f | Qt::ItemIsEditable : f & ~Qt::ItemIsEditable);
    for (XoCBItemRight* r : {areaRow, searchRow})
        if (r) r->setRenameEnabled(on);
}

bool XoCBItem::renameEnabled() const { return QTreeWidgetItem::flags() & Qt::ItemIsEditable; }

// Switching off does not hide the mark of an item that has children; it only stops an empty one
// from showing it.
void XoCBItem::setExpandable(bool on)
{
    setChildIndicatorPolicy(on ? QTreeWidgetItem::ShowIndicator : QTreeWidgetItem::DontShowIndicatorWhenChildless);
}

bool XoCBItem::isExpandable() const { return childIndicatorPolicy() == QTreeWidgetItem::ShowIndicator; }

// The cast yields null for a missing tree and for a tree widget of another class. pane() is then
// null too, which its callers have to test.
XoCBTree* XoCBItem::cbTree() const { return qobject_cast<XoCBTree*>(tree); }

XoClipBoard* XoCBItem::pane() const
{
    XoCBTree* t = cbTree();
    return t ? t->bin : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Small movies

XoSmallMovie::XoSmallMovie() : QObject(nullptr) {}

XoSmallMovie::~XoSmallMovie()
{
    for (t_XoPic** list : {frames, pendingFrames})
        for (int i = 0; i < kFrames; ++i) {
            if (list[i]) XoPicDelete(list[i]);
            list[i] = nullptr;
        }
}

// Frames join behind the installed ones until kFrames is reached, and the rest are freed. With 10
// installed and 8 pending, the first 5 fill slots 10 to 14, the other 3 are deleted, and the movie
// is complete. Empty pending slots are skipped.
bool XoSmallMovie::installPending()
{
    if (pendingCount <= 0) return false;
    for (int i = 0; i < pendingCount && i < kFrames; ++i) {
        t_XoPic*& p = pendingFrames[i];
        if (p && frameCount < kFrames) {
            frames[frameCount++] = p;
            p = nullptr;
        }
        if (p) XoPicDelete(p);
        p = nullptr;
    }
    pendingCount = 0;
    if (pendingTwoInputs) twoInputs = 1;
    pendingTwoInputs = 0;
    if (frameCount >= kFrames) complete = 1;
    // Forces currentFrame to convert again, even if the same index is still on show.
    shownIndex = -1;
    return true;
}

QPixmap* XoSmallMovie::currentFrame()
{
    if (shownIndex == current && shownIndex >= 0) return &cachedFrame;
    if (current < 0 || current >= kFrames || !frames[current]) return nullptr;
    cachedFrame = QPixmap::fromImage(XoPicToImage(frames[current]));
    shownIndex = current;
    return &cachedFrame;
}

// With 15 frames and step 1, index 14 is followed by 0. If twoInputs is set, the step turns to -1
// and 14 is shown a second time, then 13 down to 0; there the step turns back to 1 and 0 is
// repeated.
void XoSmallMovie::advance()
{
    const int next = current + step;
    if (next < frameCount) {
        if (next < 0) {
            current = 0;
            step = 1;
        } else {
            current = next;
        }
    } else if (twoInputs) {
        step = -1;
        current = frameCount - 1;
    } else {
        current = 0;
    }
    // Needed for a movie without frames: the turning branch above sets current to frameCount - 1,
    // which is -1 when frameCount is 0.
    if (current < 0) current = 0;
}

// ---------------------------------------------------------------------------------------------
// Leaves

XoCBLeaf::XoCBLeaf(XoCBItem* p, XoCBItemType t, int f, t_TwMedia* m) : parent(p)
{
    XoCBTree* tree = p ? p->cbTree() : nullptr;
    // Held to the end of the constructor, since the leaf can be reached through the lists before
    // all its fields are set. A leaf outside a tree has no mutex to take, hence the optional.
    std::optional<QMutexLocker<QRecursiveMutex>> hold;
    if (tree) hold.emplace(&tree->iconMutex);
    type = t;
    flags = f == 0 ? uint16_t(p ? p->flags & CBF_Locked : 0) : uint16_t(f);
    // The constructor takes over m whatever the type: a media leaf keeps it until its destructor,
    // any other type deletes it straight away. The caller must not free it.
    media = t == ItemMedia ? m : nullptr;
    if (t != ItemMedia && m) TwMediaDelete(m); // only media leaves hold a record
    if (p) {
        // Leaves are put in at the front, so a container's list runs from the newest to the
        // oldest.
        next = p->firstLeaf;
        if (next) next->prev = this;
        p->firstLeaf = this;
    }
    const XoBinPictures& pics = XoBinPics();
    // These stock pictures stand until better ones are built. A done flag set here tells bi to
    // leave that picture alone: both are set for a download, only the small one for an effect,
    // none for media and clips.
    switch (t) {
        case ItemMedia:
            icon16 = pics.img_mediaclip;
            icon = pics.bigIconMediaClip;
            break;
        case ItemDownload:
            icon16 = pics.img_mediaclip;
            icon16Done = 1;
            icon = pics.bigIconMediaClip;
            iconDone = 1;
            break;
        case ItemEffect:
            icon16 = pics.image_effect.copy();
            icon16Done = 1;
            icon = pics.bigIconEffect;
            break;
        case ItemClip:
            icon16 = pics.image_clip.copy();
            icon = pics.bigIconClip;
            break;
        default:
            break;
    }
    if (XoClipBoard* bin = p ? p->pane() : nullptr) {
        if (bin->itemsArea) areaRow = new XoCBItemRight(bin->itemsArea, this);
        if (XoItemsArea* s = searchArea(bin)) searchRow = new XoCBItemRight(s, this);
    }
    if (tree) {
        treeNext = tree->leaves;
        if (treeNext) treeNext->treePrev = this;
        tree->leaves = this;
    }
}

XoCBLeaf::~XoCBLeaf()
{
    XoCBTree* tree = cbTree();
    {
        // Covers the unlinking and the freeing together, so that a building pass holding the same
        // lock cannot come across a leaf that is half gone.
        std::optional<QMutexLocker<QRecursiveMutex>> hold;
        if (tree) hold.emplace(&tree->iconMutex);
        if (tree) {
            if (tree->leaves == this) tree->leaves = treeNext;
            if (treePrev) treePrev->treeNext = treeNext;
            if (treeNext) treeNext->treePrev = treePrev;
        }
        if (parent) {
            if (parent->firstLeaf == this) parent->firstLeaf = next;
            if (prev) prev->next = next;
            if (next) next->prev = prev;
        }
        next = prev = treeNext = treePrev = nullptr;
        if (XoClipBoard* bin = parent ? parent->pane() : nullptr) {
            if (bin->info) bin->info->forget(this);
            if (bin->sceneLeaf == this) bin->sceneLeaf = nullptr;
        }
        // The leaf owns its record, its clip and its movie. The effect pointer is only borrowed
        // and is left alone.
        if (media) TwMediaDelete(media);
        media = nullptr;
        delete clip;
        clip = nullptr;
        delete areaRow;
        delete searchRow;
        delete movie;
        movie = nullptr;
        delete pendingIcon;
        delete pendingIcon16;
        pendingIcon = pendingIcon16 = nullptr;
        delete pendingKeywords;
        pendingKeywords = nullptr;
    }
}

XoCBTree* XoCBLeaf::cbTree() const { return parent ? parent->cbTree() : nullptr; }

TwEffect* XoCBLeaf::leafEffect() const
{
    if (type == ItemEffect) return effect;
    if (type == ItemClip && clip) return clip->effect;
    return nullptr;
}

void XoCBLeaf::setName(QString n)
{
    name = n;
    for (XoCBItemRight* r : {areaRow, searchRow}) {
        if (!r) continue;
        r->setText(0, n);
        if (r->iconTwin) r->iconTwin->setText(n);
        if (r->pileTwin) r->pileTwin->setText(n);
    }
}

// A whole run of separators becomes one space: "Fast, blue.mov" turns into "Fast blue mov". A
// leading slash leaves a leading space.
QString XoKeywordWords(const QString& n)
{
    static const QRegularExpression separators(QStringLiteral("[ ,.\t/]+"));
    QString out = n;
    return out.replace(separators, QStringLiteral(" "));
}

// Appends and never replaces, so a second call adds the same words again. A null addition means
// that the leaf has nothing to contribute.
void XoCBLeaf::initKW(bool probe)
{
    const QString add = keywordAddition(probe);
    if (!add.isNull()) keywords = XoString(keywords + add);
}

// A record named "shots/take 1.avi" with flags 3 gives "shots take 1 avi media file video audio".
// Effects and clips use the name of their effect, and without one they still get their closing
// word.
QString XoCBLeaf::keywordAddition(bool probe)
{
    QString add;
    switch (type) {
        case ItemMedia: {
            if (!media) return QString();
            add = XoKeywordWords(QString::fromLocal8Bit(media->fname)) + QStringLiteral(" media file");
            // While flags is 0 the kinds of stream are unknown, and the words for video and audio
            // would be left out. bi passes false because it has just had the record examined by
            // TwMediaIcon16Image.
            if (probe && !media->flags) TwPlugIFormat::findByMedia(nullptr, media, false);
            if (media->flags & 1) add += QStringLiteral(" video");
            if (media->flags & 2) add += QStringLiteral(" audio");
            if (media->digits) add += QStringLiteral(" sequence");
            break;
        }
        case ItemEffect:
            if (effect) {
                add = XoKeywordWords(effect->name);
                if (declaresVideo(effect)) add += QStringLiteral(" video");
                if (declaresAudio(effect)) add += QStringLiteral(" audio");
            }
            add += QStringLiteral(" effect");
            break;
        case ItemClip:
            if (clip && clip->effect) {
                add = XoKeywordWords(clip->effect->name);
                if (declaresVideo(clip->effect)) add += QStringLiteral(" video");
                if (declaresAudio(clip->effect)) add += QStringLiteral(" audio");
            }
            add += QStringLiteral(" clip");
            break;
        default:
            return QString();
    }
    return add;
}

void XoCBLeaf::setIcon(QPixmap pixmap)
{
    icon = pixmap;
    iconDone = 1;
    refreshIcon();
}

void XoCBLeaf::refreshIcon()
{
    // Only the icon twins draw the large picture; the pile twins carry the small one and are
    // served by setIcon16.
    for (XoCBItemRight* r : {areaRow, searchRow})
        if (r && r->iconTwin) r->iconTwin->refresh();
}

void XoCBLeaf::setIcon16(QPixmap pixmap)
{
    icon16 = pixmap.copy();
    icon16Done = 1;
    for (XoCBItemRight* r : {areaRow, searchRow}) {
        if (!r) continue;
        r->setData(0, Qt::DecorationRole, pixmap);
        if (r->pileTwin) r->pileTwin->setPixmap(pixmap);
    }
}

QImage XoCBLeaf::buildIcon(int width, int height)
{
    if (width <= 0 || height <= 0) return QImage();
    switch (type) {
        case ItemEffect:
            return effect ? effectPicture(effect, width, height) : QImage();
        case ItemClip:
            return clip && clip->effect ? effectPicture(clip->effect, width, height) : QImage();
        case ItemMedia:
            break;
        default:
            return QImage();
    }
    if (!media) return QImage();
    if (!media->flags) {
        char stored[sizeof media->fname];
        // The format search reads the path from the record itself, so the translated path is put
        // there for the search only. The stored one is restored afterwards, which keeps the record
        // as it was saved.
        std::memcpy(stored, media->fname, sizeof stored);
        char translated[XO_PATH_SIZE];
        if (pathTranslate(stored, translated)) {
            std::memcpy(media->fname, translated, sizeof media->fname);
            media->fname[sizeof media->fname - 1] = 0;
        }
        TwPlugIFormat::findByMedia(nullptr, media, false);
        std::memcpy(media->fname, stored, sizeof stored);
    }
    // Only the low five bits count: 0x02 and 0x22 both mean sound alone, while 0x03 also has video
    // and goes on to be rendered.
    if ((media->flags & 0x1F) == 2) return scaledBuiltin(XoImgAudio, width, height);
    if (!(media->flags & (1 | 8))) return scaledBuiltin(XoImgMediaUnknown, width, height);

    // The translated path goes into a private copy, so reading the picture leaves the leaf's own
    // record untouched.
    t_TwMedia* copy = TwMediaCreate(0);
    if (!copy) return scaledBuiltin(XoImgMediaError, width, height);
    TwMediaCopy(copy, media);
    char translated[XO_PATH_SIZE];
    if (pathTranslate(media->fname, translated)) {
        std::memcpy(copy->fname, translated, sizeof copy->fname);
        copy->fname[sizeof copy->fname - 1] = 0;
    }
    // The picture is read at the stream's own size (the reader would otherwise scale it to
    // exactly what is asked for), then fitted on one side keeping its proportions.
    int rw = width, rh = height;
    int s = lastStream(media, 1);
    if (s < 0) s = lastStream(media, 8);
    // A stream size outside 1 to 8192 is not used; the picture is then read at the requested size.
    if (s >= 0 && media->stream[s].width > 0 && media->stream[s].height > 0 && media->stream[s].width <= 8192 &&
        media->stream[s].height <= 8192) {
        rw = int(media->stream[s].width);
        rh = int(media->stream[s].height);
    }
    char err[256] = "";
    t_XoPic* pic = TwMediaGetPic(copy, err, media->t1, rw, rh, 1.0);
    TwMediaDelete(copy);
    t_XoPic* mirrored = pic ? XoPicCopyVMirror(pic) : nullptr;
    if (pic) XoPicDelete(pic);
    if (!mirrored || !mirrored->pix32 || mirrored->width <= 0 || mirrored->height <= 0) {
        if (mirrored) XoPicDelete(mirrored);
        return scaledBuiltin(XoImgMediaError, width, height);
    }
    const int pw = mirrored->width, ph = mirrored->height;
    const QImage wrapped(reinterpret_cast<const uchar*>(mirrored->pix32), pw, ph, pw * 4, QImage::Format_RGB32);
    // For a request of 64 x 48, a 1920 x 1080 picture has k = 30 and comes out as 64 x 36, and a
    // 1080 x 1920 one has k = 40 and comes out as 27 x 48. The result can thus be smaller than
    // asked for.
    const double k = pw > ph ? double(pw) / width : double(ph) / height;
    // The lower bound keeps very flat pictures visible: at 8000 x 10 and k = 125 the height would
    // otherwise be cut to 0.
    const int ow = std::max(1, int(pw / k)), oh = std::max(1, int(ph / k));
    QImage out =
        ow == pw && oh == ph ? wrapped.copy() : wrapped.scaled(ow, oh, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    XoPicDelete(mirrored);
    return out;
}

// Media and download leaves have no effect and so never get a movie. An existing movie is kept
// with its frames.
void XoCBLeaf::createMovie()
{
    if (movie) return;
    if (!declaresVideo(leafEffect())) return;
    movie = new XoSmallMovie;
}

// Returns 1 when the movie is complete or a rendering pass succeeded, and 0 when there is nothing
// to render or rendering failed.
int XoCBLeaf::buildMovie(int width, int height)
{
    if (movie && movie->complete) return 1;
    TwEffect* e = leafEffect();
    if (!movie || !declaresVideo(e)) return 0;
    TwClip* temp = nullptr;
    TwClip* c = clip;
    // An effect leaf has no clip to render from, so it gets a temporary one, freed at the end. For
    // a clip leaf temp stays null and its own clip survives.
    if (type == ItemEffect) c = temp = new TwClip(e);
    if (!c) return 0;
    t_XoPic* pictures[XoSmallMovie::kFrames] = {};
    const bool ok = buildIconFrames(c, nullptr, width, height, pictures, XoSmallMovie::kFrames);
    int result = 0;
    if (ok) {
        // Left pending: the GUI thread shows frames while this may run on the icon thread.
        if (DForm* form = c->form(); form && form->dataInputsNumber(c->data) == 2) movie->pendingTwoInputs = 1;
        for (t_XoPic*& p : pictures) {
            // Installed and pending frames together may not exceed kFrames. Pictures that are not
            // taken keep their pointer and are freed below.
            if (movie->frameCount + movie->pendingCount < XoSmallMovie::kFrames && p) {
                movie->pendingFrames[movie->pendingCount++] = p;
                p = nullptr;
            }
        }
        result = 1;
    }
    for (t_XoPic* p : pictures)
        if (p) XoPicDelete(p);
    delete temp;
    return result;
}

// Returns false when this call made something and true when there was nothing left to make. A
// picture waiting in a pending field counts as made, so it is not built again before
// takeOverPending has fetched it.
bool XoCBLeaf::bi()
{
    if (type == ItemDownload) return true;
    bool done = true;
    if (!iconDone && !pendingIcon) {
        pendingIcon = new QImage(buildIcon(64, 48));
        done = false;
    }
    if (type == ItemMedia && !icon16Done && !pendingIcon16) {
        pendingIcon16 = new QImage(TwMediaIcon16Image(media));
        const QString add = keywordAddition(false);
        if (!add.isNull()) {
            if (pendingKeywords)
                *pendingKeywords = XoString(*pendingKeywords + add);
            else
                pendingKeywords = new XoString(add);
        }
        done = false;
    }
    // Only a clip whose effect is missing or has no code gets the empty-effect picture here.
    if (type == ItemClip && !icon16Done && !pendingIcon16 && clip && (!clip->effect || !clip->effect->hasCode)) {
        pendingIcon16 = new QImage(XoBinBuiltin(XoImgEmptyEffect));
        done = false;
    }
    if ((type == ItemEffect && effect) || (type == ItemClip && clip)) {
        // Waits until the last batch has been installed, so frames of two passes never mix in the
        // pending array.
        if (movie && !movie->complete && movie->pendingCount == 0 && buildMovie(64, 48) == 1) done = false;
    }
    return done;
}

// Each pending field is emptied once its content has been installed. setIcon and setIcon16 also
// set the done flags, without which bi would start on the same picture again.
bool XoCBLeaf::takeOverPending()
{
    bool took = false;
    if (pendingKeywords) {
        keywords = XoString(keywords + *pendingKeywords);
        delete pendingKeywords;
        pendingKeywords = nullptr;
        took = true;
    }
    if (movie && movie->installPending()) took = true;
    if (pendingIcon16) {
        setIcon16(QPixmap::fromImage(*pendingIcon16));
        delete pendingIcon16;
        pendingIcon16 = nullptr;
        if (areaRow) areaRow->updateColumns();
        if (searchRow) searchRow->updateColumns();
        took = true;
    }
    if (pendingIcon) {
        setIcon(QPixmap::fromImage(*pendingIcon));
        delete pendingIcon;
        pendingIcon = nullptr;
        took = true;
    }
    return took;
}

// ---------------------------------------------------------------------------------------------
// Free functions

QImage TwMediaIcon16Image(t_TwMedia* m)
{
    if (!m) return XoBinBuiltin(XoImgMediaFile);
    // A record without a format or without stream flags is examined first, since the choice below
    // rests on the flags alone.
    if (!TwMediaFormat(m) || !m->flags) TwPlugIFormat::findByMedia(nullptr, m, false);
    const bool video = m->flags & 1, audio = m->flags & 2;
    if (video && audio) return XoBinBuiltin(XoImgVAFile);
    if (audio) return XoBinBuiltin(XoImgAudioFile);
    if (video) {
        // A numbered name counts as a sequence only if it spans several numbers: 1 to 20 does, 7
        // to 7 does not and is judged by its length instead.
        if (m->digits && m->sqfrom != m->sqto) return XoBinBuiltin(XoImgNumberedSeqFile);
        // Equal start and end mean that the video has no duration, so it is shown as a still
        // image.
        if (m->start == m->end) return XoBinBuiltin(XoImgImageFile);
        return XoBinBuiltin(XoImgVideoFile);
    }
    if (m->flags & 8) return XoBinBuiltin(XoImgMetaFile);
    if (m->flags & 4) return XoBinBuiltin(XoImgGeoFile);
    return XoBinBuiltin(XoImgMediaFile);
}

QPixmap TwMediaIcon16(t_TwMedia* m) { return QPixmap::fromImage(TwMediaIcon16Image(m)); }

QPixmap XoGrayPixmap(const QPixmap& pixmap)
{
    QImage img = pixmap.toImage();
    // Blue 30, green 60 and red 120 add up to 210, so all four bytes become 70. Pictures that are
    // neither 32 nor 24 bits deep come back unchanged.
    if (img.depth() == 32) {
        for (int y = 0; y < img.height(); ++y) {
            uchar* p = img.scanLine(y);
            for (int x = 0; x < img.width(); ++x, p += 4) {
                const uchar g = uchar((p[0] + p[1] + p[2]) / 3);
                p[0] = p[1] = p[2] = p[3] = g;
            }
        }
    } else if (img.depth() == 24) {
        for (int y = 0; y < img.height(); ++y) {
            // The pointer is fetched anew for each row because rows of 3-byte pixels may end in
            // padding.
            uchar* p = img.scanLine(y);
            for (int x = 0; x < img.width(); ++x, p += 3) {
                const uchar g = uchar((p[0] + p[1] + p[2]) / 3);
                p[0] = p[1] = p[2] = g;
            }
        }
    }
    return QPixmap::fromImage(img);
}

QImage XoPicToImage(const t_XoPic* pic)
{
    if (!pic || !pic->pix32 || pic->width <= 0 || pic->height <= 0) return QImage();
    const QImage wrapped(reinterpret_cast<const uchar*>(pic->pix32), pic->width, pic->height, pic->width * 4,
                         QImage::Format_RGB32);
    // The flip is vertical only, which puts the bottom-up rows in top-down order without swapping
    // left and right.
    return wrapped.mirrored(false, true);
}
