// Bin files: the 0xCF20 record of a pane's content (a whole .twcb file, the bin part of a project
// file, a linked bin's file), its two-pass writers and its reader, and linked bins.
#include <QFile>
#include <QFileInfo>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "effect.h"
#include "twclip.h"
#include "twclipboardwindow.h"
#include "twmedia.h"
#include "twundohook.h"
#include "xobinpics.h"
#include "xobinseams.h"
#include "xobinviews.h"
#include "xoclipboard.h"
#include "xoiteminfo.h"
#include "xolog.h"
#include "xopaths.h"
#include "xoprompter.h"
#include "xorecord.h"
#include "xoregularfile.h"
#include "xosavefile.h"
#include "xosearchboard.h"
#include "xoshellsvc.h"

namespace {

// Writes a pane's tree of containers and leaves as nested records and reads it back. Each writer
// has a measuring pass with a null stream and a writing pass, and both must visit the same parts
// because a record's size stands in front of its content. save_file starts the way down through
// save_container and save_leaf; readBin and readContainer follow the same field order on the way
// up. An open linked bin keeps its content in a file of its own, so both directions can go from
// one file into the next. The reader holds the chain of files being read and the set of files
// already read, which stops loops and double loads.
constexpr int kPathMax = 383;  // bytes of a bin file's 8-bit name, terminator not counted
// The count runs on through linked files, because loadBinFile receives the depth of the link; a
// chain of files cannot start again from zero.
constexpr int kMaxDepth = 200; // nesting of item records the reader follows
// Keeps the pixels of one icon to at most 1024 x 1024 x 4 bytes, 4 MiB, before an image is
// allocated. A larger icon is skipped and the leaf is still loaded.
constexpr uint32_t kIconSideMax = 1024;

// The size half of a pair: whatever is counted with wsize must be written with wsave in the same
// place.
int wsize(const QString& s) { return XoString(s).save(nullptr, REC_WSTRING); }
int wsave(FILE* f, const QString& s) { return XoString(s).save(f, REC_WSTRING); }

// The icon as the image its record stores: 32 bits, B, G, R, A per pixel.
QImage iconImage(const QPixmap& icon)
{
    QImage img = icon.toImage();
    if (img.isNull()) return img;
    // The pixel writer takes four bytes per pixel straight from the scan lines, so other formats
    // have to be converted first.
    return img.convertToFormat(QImage::Format_ARGB32);
}

bool isUserBin(const XoCBItem* c, const QString& user)
{
    // An empty user path matches no item; otherwise a bin without a path would be dropped from the
    // file.
    return c->type == ItemBin && !user.isEmpty() && c->path == user;
}

void binCritical(QWidget* parent, const QString& text)
{
    XoPrompt q;
    q.kind = XO_PROMPT_CRITICAL;
    q.parent = parent;
    q.caption = QStringLiteral("Velmira");
    q.text = text;
    q.buttons = {QStringLiteral("&Continue")};
    q.escapeButton = 0;
    XoAsk(q);
}

// The counterpart of the raw 64-bit counts in save_leaf, in the machine's own byte order.
bool readI64(XoRecordIn& rec, int64_t* v) { return rec.read(v, sizeof *v); }

} // namespace

int save_pixmapicon(FILE* f, const QPixmap& icon)
{
    const QImage img = iconImage(icon);
    const uint32_t w = uint32_t(img.width()), h = uint32_t(img.height()), d = 32;
    // 18 is the 6-byte record header plus three 32-bit numbers. An icon of 64 x 48 takes 18 +
    // 12288 = 12306 bytes; an empty pixmap gives 0 x 0 and a record of 18 bytes.
    const uint32_t size = 18 + w * h * (d / 8);
    if (!f) return int(size);
    if (!XoWriteRecordHeader(f, REC_ICON, size) || !XoWriteU32(f, w) || !XoWriteU32(f, h) || !XoWriteU32(f, d))
        return 0;
    // Written line by line with the length of the pixels, so any padding in the image lines stays
    // out of the file.
    for (uint32_t y = 0; y < h; ++y)
        if (!XoWriteBytes(f, img.constScanLine(int(y)), size_t(w) * (d / 8))) return 0;
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Writers: a null stream gives the size, else nonzero when everything was written.

int XoClipBoard::save_file(FILE* f, XoCBItem* item)
{
    // Without an item the root's content is written. The item's own name and flags are not part of
    // this record, which is why the same method can write a linked bin's file.
    XoCBItem* p = item ? item : root;
    if (!p) return 0;
    const QString user = userBinPath();
    if (!f) {
        int size = 6 + save_used_processes(nullptr);
        // The writing pass below leaves out the user's bin by the same test; if the two differed,
        // the declared size would no longer match the content.
        for (int i = 0; i < p->childCount(); ++i)
            if (!isUserBin(p->child(i), user)) size += save_container(nullptr, p->child(i));
        for (XoCBLeaf* l = p->firstLeaf; l; l = l->next) size += save_leaf(nullptr, l);
        return size;
    }
    // The header needs the full size first, so the measuring pass runs here. Nested records
    // measure themselves again when their turn comes.
    if (!XoWriteRecordHeader(f, REC_BIN, uint32_t(save_file(nullptr, p))) || !save_used_processes(f)) return 0;
    for (int i = 0; i < p->childCount(); ++i)
        if (!isUserBin(p->child(i), user) && !save_container(f, p->child(i))) return 0;
    for (XoCBLeaf* l = p->firstLeaf; l; l = l->next)
        if (!save_leaf(f, l)) return 0;
    return 1;
}

int XoClipBoard::save_used_processes(FILE* f)
{
    // The counters sit in the shared effect list, so they are reset and counted again on each
    // call, in the measuring pass as well as in the writing pass. They cover the clips of the
    // whole pane, also when a single linked bin is written.
    for (TwEffect* e = TwEffect::llist; e; e = e->next) e->used = 0;
    for (XoCBLeaf* l = tree->leaves; l; l = l->treeNext)
        if (l->type == ItemClip && l->clip && l->clip->effect) ++l->clip->effect->used;
    int size = 6;
    for (TwEffect* e = TwEffect::llist; e; e = e->next)
        if (e->used) size += e->save(nullptr, nullptr);
    if (!f) return size;
    if (!XoWriteRecordHeader(f, REC_USED_EFFECTS, uint32_t(size))) return 0;
    // Must pick the same effects as the size loop above, which holds because both follow the
    // counts made in this call.
    for (TwEffect* e = TwEffect::llist; e; e = e->next)
        if (e->used && e->save(f, nullptr) < 1) return 0;
    return 1;
}

int XoClipBoard::save_container(FILE* f, XoCBItem* item)
{
    if (!item) return 0;
    // An open link writes only its own fields here; its children belong to the file it points to,
    // and are left out of the size as well.
    const bool linkedOpen = item->type == ItemBin && (item->flags & CBF_Open);
    if (!f) {
        // 6 bytes of record header, then 3 for the type byte and the 16-bit flags.
        int size = 6 + 3 + wsize(item->text(0)) + wsize(item->path) + wsize(item->comment);
        if (item->type == ItemNetBin) size += wsize(item->host) + wsize(item->login) + wsize(QString()) + 2;
        if (item->type == ItemRemoteFolder) size += 4;
        if (!linkedOpen) {
            for (int i = 0; i < item->childCount(); ++i) size += save_container(nullptr, item->child(i));
            for (XoCBLeaf* l = item->firstLeaf; l; l = l->next) size += save_leaf(nullptr, l);
        }
        return size;
    }
    if (!XoWriteRecordHeader(f, REC_BIN_ITEM, uint32_t(save_container(nullptr, item))) ||
        !XoWriteU8(f, uint8_t(item->type)) || !XoWriteU16(f, item->flags) || !wsave(f, item->text(0)) ||
        !wsave(f, item->path) || !wsave(f, item->comment))
        return 0;
    if (item->type == ItemNetBin) {
        // The password is never written; an empty string stands in its place.
        if (!wsave(f, item->host) || !wsave(f, item->login) || !wsave(f, QString()) || !XoWriteU16(f, item->port))
            return 0;
    }
    if (item->type == ItemRemoteFolder && !XoWriteU32(f, item->netState)) return 0;
    // The linked file is written in the middle of the enclosing write, on a stream of its own.
    // With linkedWrites off the link record is complete and the linked file stays untouched.
    if (linkedOpen) return linkedWrites ? saveLinkedBin(item) : 1;
    for (int i = 0; i < item->childCount(); ++i)
        if (!save_container(f, item->child(i))) return 0;
    for (XoCBLeaf* l = item->firstLeaf; l; l = l->next)
        if (!save_leaf(f, l)) return 0;
    return 1;
}

int XoClipBoard::saveLinkedBin(XoCBItem* item)
{
    const QByteArray name = QFile::encodeName(item->path);
    if (name.isEmpty() || name.size() > kPathMax) return 1; // cannot be opened: the enclosing write goes on
    bool opened = false;
    // Opened tells a file that could not be opened, which lets the enclosing write go on, from one
    // whose writing failed, which makes the enclosing write fail too.
    const int r = XoWriteWholeFile(
        name.constData(), [&](FILE* lf) { return save_file(lf, item); }, &opened);
    return opened ? r : 1;
}

int XoClipBoard::save_leaf(FILE* f, XoCBLeaf* leaf)
{
    if (!leaf) return 0;
    // An effect leaf is stored by its signature, and the reader finds the effect again by it.
    // Other leaves write an empty string so that the field order stays the same.
    const QString sign = leaf->type == ItemEffect && leaf->effect && leaf->effect->sign
                             ? QString::fromLatin1(leaf->effect->sign)
                             : QString();
    // An icon that is not finished is left out of the record. Both passes test this one value.
    const bool withIcon = (leaf->type == ItemMedia || leaf->type == ItemDownload) && leaf->iconDone;
    // A media leaf without a record still writes one, so that its record reads back.
    t_TwMedia* media = leaf->type == ItemMedia ? leaf->media : nullptr;
    t_TwMedia* blank = leaf->type == ItemMedia && !media ? TwMediaCreate(0) : nullptr;
    if (blank) media = blank;
    struct Drop {
        t_TwMedia* m;
        ~Drop()
        {
            if (m) TwMediaDelete(m);
        }
    } drop{blank};
    if (!f) {
        int size = 6 + 3 + wsize(leaf->name) + wsize(sign) + wsize(leaf->keywords);
        if (media) size += TwMediaSave(nullptr, media);
        if (leaf->type == ItemClip && leaf->clip) size += leaf->clip->save(nullptr, nullptr);
        // 16 bytes for the two 64-bit counts, written below as one array in the order received,
        // total.
        if (leaf->type == ItemDownload) size += 16 + wsize(leaf->downloadPath);
        if (withIcon) size += save_pixmapicon(nullptr, leaf->icon);
        return size;
    }
    if (!XoWriteRecordHeader(f, REC_BIN_ITEM, uint32_t(save_leaf(nullptr, leaf))) ||
        !XoWriteU8(f, uint8_t(leaf->type)) || !XoWriteU16(f, leaf->flags) || !wsave(f, leaf->name) || !wsave(f, sign) ||
        !wsave(f, leaf->keywords))
        return 0;
    if (media && !TwMediaSave(f, media)) return 0;
    // Tested for exactly 1, so any other result counts as a failed write.
    if (leaf->type == ItemClip && leaf->clip && leaf->clip->save(f, nullptr) != 1) return 0;
    if (leaf->type == ItemDownload) {
        const int64_t counts[2] = {leaf->received, leaf->total};
        if (!XoWriteBytes(f, counts, sizeof counts) || !wsave(f, leaf->downloadPath)) return 0;
    }
    if (withIcon && !save_pixmapicon(f, leaf->icon)) return 0;
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Reader

// One load, from its outermost call on: the bin files it has read, so that a file reached again
// along another path (two open links to one file, at any depth) is read once.
struct XoClipBoard::LoadScope {
    XoClipBoard* pane;
    explicit LoadScope(XoClipBoard* p) : pane(p)
    {
        // Nested scopes leave the set alone, so files read by an outer call stay known to the
        // inner ones.
        if (pane->loadNesting_++ == 0) pane->readThisLoad_.clear();
    }
    ~LoadScope()
    {
        // Cleared at the end as well, because loadBinFile looks into the set before it opens its
        // own scope and must not find files of an earlier load.
        if (--pane->loadNesting_ == 0) pane->readThisLoad_.clear();
    }
};

int XoClipBoard::load_file(FILE* f, XoCBItem* parent)
{
    LoadScope load(this);
    return readBin(f, parent, 0);
}

int XoClipBoard::load_container(FILE* f, XoCBItem* parent, TwEffect* fileEffects)
{
    LoadScope load(this);
    // readBin takes this hold for itself, but this path goes straight to readContainer and so
    // needs its own.
    XoRowSortHold sorting(this);
    return readContainer(f, parent, fileEffects, 0);
}

// Returns 1 when the record was read, 0 for a missing or damaged one and -1 when the data is not a
// bin. Items made before a failure stay in the tree; nothing is rolled back here.
int XoClipBoard::readBin(FILE* f, XoCBItem* parent, int depth)
{
    if (!f) return 0;
    XoRecordHeader h;
    if (!XoPeekRecordHeader(f, &h)) return 0;
    if (h.type != REC_BIN) return -1;
    XoRowSortHold sorting(this);
    XoRecordIn rec(f);
    if (!rec.ok()) return 0;
    // save_file puts the used effects before the items, so this list is filled by the time the
    // first clip needs it. It lives until the whole bin has been read.
    TwEffect* fileEffects = nullptr;
    struct Free {
        TwEffect** list;
        ~Free() { TwEffect::delList(list); }
    } free{&fileEffects};
    while (rec.nextSub(&h)) {
        if (h.type == REC_USED_EFFECTS) {
            if (!TwEffect::loadEffects(f, &fileEffects, nullptr)) return 0;
        } else if (h.type == REC_BIN_ITEM) {
            if (!readContainer(f, parent, fileEffects, depth + 1)) return 0;
        }
        // Runs for known and unknown types alike, so records of other types are passed over
        // instead of failing the load.
        if (!rec.skipSub()) return 0;
    }
    if (rec.failed()) {
        // A record of the top level that declares a size below 6 makes the file no bin.
        return XoPeekRecordHeader(f, &h) && h.size < 6 ? -1 : 0;
    }
    return 1;
}

int XoClipBoard::readContainer(FILE* f, XoCBItem* q, TwEffect* fileEffects, int depth)
{
    // Each nested item record goes one level deeper, as does each linked file; beyond the limit
    // the load fails rather than using up the stack.
    if (depth > kMaxDepth) return 0;
    XoRecordIn rec(f);
    if (!rec.ok() || rec.type() != REC_BIN_ITEM) return 0;
    uint8_t type = 0;
    uint16_t flags = 0;
    if (!rec.readU8(&type) || !rec.readU16(&flags)) return 0;
    // What the second and third string mean depends on the type: path and comment for a container,
    // effect signature and keywords for a leaf.
    XoString name, second, third;
    if (name.load(f) < 2 || second.load(f) < 2 || third.load(f) < 2) return 0;

    // The fields that depend on the type are read into locals first. A failure among them
    // therefore leaves no half-made item in the tree.
    t_TwMedia* media = nullptr;
    TwClip* clip = nullptr;
    XoString host, login, password, downloadPath;
    uint16_t port = 54054;
    uint32_t netState = 0;
    int64_t received = 0, total = 0;
    XoRecordHeader h;
    switch (type) {
        case ItemMedia: {
            // The start is remembered so that reading goes on at the declared end however much the
            // loader used: a record at 100 with size 50 continues at 150. The size is checked
            // against what is left of the enclosing record first.
            const long long at = std::ftell(f);
            if (!XoPeekRecordHeader(f, &h) || h.size < 6 || h.size > rec.left()) return 0;
            media = TwMediaCreate(0);
            if (!media) return 0;
            if (!TwMediaLoad(f, media) || std::fseek(f, long(at + h.size), SEEK_SET) != 0) {
                // No leaf holds the media yet, so it has to be deleted here; the clip below
                // follows the same rule.
                TwMediaDelete(media);
                return 0;
            }
            break;
        }
        case ItemClip: {
            const long long at = std::ftell(f);
            if (!XoPeekRecordHeader(f, &h) || h.size < 6 || h.size > rec.left()) return 0;
            clip = new TwClip(nullptr);
            if (!clip->load(f, fileEffects, 5507, nullptr) || std::fseek(f, long(at + h.size), SEEK_SET) != 0) {
                delete clip;
                return 0;
            }
            break;
        }
        case ItemNetBin:
            if (host.load(f) < 2 || login.load(f) < 2 || password.load(f) < 2 || !rec.readU16(&port)) return 0;
            break;
        case ItemRemoteFolder:
            if (!rec.readU32(&netState)) return 0;
            break;
        case ItemDownload:
            if (!readI64(rec, &received) || !readI64(rec, &total) || downloadPath.load(f) < 2) return 0;
            break;
        default:
            break;
    }

    XoCBItem* made = nullptr;
    XoCBItem* holder = q ? q : root; // leaves of the top level go into the root
    // There is no item to hold the leaf, so the loaded data is freed. The rest of the record is
    // still passed over, and the load goes on.
    if (XoCBIsLeafType(type) && !holder) {
        if (media) TwMediaDelete(media);
        delete clip;
    } else if (XoCBIsLeafType(type)) {
        // From here on the leaf holds the media, and just below the clip, which is why the later
        // failing returns delete neither.
        XoCBLeaf* leaf = new XoCBLeaf(holder, XoCBItemType(type), flags, media);
        if (type == ItemClip) leaf->clip = clip;
        if (type == ItemDownload) {
            leaf->received = received;
            leaf->total = total;
            leaf->downloadPath = downloadPath;
        }
        if (type == ItemEffect) {
            const QByteArray sign = second.toLatin1();
            // The first effect with the same signature wins. If none matches, the leaf is kept and
            // no effect is assigned here.
            for (TwEffect* e = TwEffect::llist; e; e = e->next)
                if (e->sign && sign == QByteArray(e->sign)) {
                    leaf->effect = e;
                    break;
                }
        }
        leaf->setName(name);
        leaf->keywords = third;
        leaf->createMovie();
        if (type == ItemMedia) {
            if (media->flags) leaf->setIcon16(TwMediaIcon16(media));
            // More than a bare 6-byte header must be left. The first record of another type ends
            // the loop unread and is handled by the general loop further down.
            while (rec.left() > 6) {
                if (!XoPeekRecordHeader(f, &h) || h.type != REC_ICON) break;
                XoRecordIn icon(f);
                if (!icon.ok()) return 0;
                uint32_t w = 0, hh = 0, d = 0;
                if (!icon.readU32(&w) || !icon.readU32(&hh) || !icon.readU32(&d)) return 0;
                // The form in which save_pixmapicon stores an empty icon, with both sides 0.
                if (w == 0 || hh == 0 || d == 0) {
                    leaf->setIcon(QPixmap());
                } else if ((d == 24 || d == 32) && w <= kIconSideMax && hh <= kIconSideMax &&
                           uint64_t(icon.size()) == 18 + uint64_t(w) * hh * (d / 8)) {
                    QImage img(int(w), int(hh), d == 32 ? QImage::Format_ARGB32 : QImage::Format_BGR888);
                    if (img.isNull()) return 0;
                    // Lines are read one at a time because QImage pads them to four bytes: at 24
                    // bits a width of 5 is 15 bytes in the file but 16 in memory.
                    for (uint32_t y = 0; y < hh; ++y)
                        if (!icon.read(img.scanLine(int(y)), size_t(w) * (d / 8))) return 0;
                    leaf->setIcon(QPixmap::fromImage(img));
                }
                // A record whose pixels do not agree with its size gives no icon: it is built again.
                if (!icon.seekEnd()) return 0;
            }
        }
    } else {
        // Without a parent a container becomes a top-level item of the tree, while leaves in that
        // case went into the root.
        made = q ? new XoCBItem(q, XoCBItemType(type), flags) : new XoCBItem(tree, XoCBItemType(type), flags);
        made->setText(0, name);
        made->path = second;
        made->comment = third;
        if (type == ItemRemoteFolder) made->netState = netState;
        if (type == ItemNetBin) {
            made->host = host;
            made->login = login;
            made->port = port;
            // A password found in a file is dropped: bins carry none.
        }
    }

    while (rec.nextSub(&h)) {
        // Sub-records are followed only below a container; those of a leaf are skipped.
        if (made && h.type == REC_BIN_ITEM && !readContainer(f, made, fileEffects, depth + 1)) return 0;
        if (!rec.skipSub()) return 0;
    }
    if (rec.failed()) return 0;

    if (made && (made->flags & CBF_Open)) {
        if (made->type == ItemBin) {
            bool opened = false;
            // Comes after the link's own record has been read to its end. The result does not fail
            // the enclosing load: a linked file that was opened but not read properly just loses
            // its open flag, and save_container writes to linked files only for bins with that
            // flag.
            const int r = loadBinFile(made->path, made, &opened, depth + 1);
            if (opened) {
                if (r == 1)
                    made->setPixmap(0, XoBinPics().image_clipboard);
                else
                    made->flags &= uint16_t(~CBF_Open);
            }
        } else {
            made->setExpanded(true);
        }
    }
    return 1;
}

// Returns what readBin gives, 0 when the file cannot be used, and -1 when it is refused as a loop
// or a repeat. Opened tells the caller whether the file itself could be reached.
int XoClipBoard::loadBinFile(const QString& path, XoCBItem* item, bool* opened, int depth)
{
    if (opened) *opened = false;
    const QByteArray name = QFile::encodeName(path);
    if (name.isEmpty()) return 0;
    if (name.size() > kPathMax) {
        message(QStringLiteral("Bin '%1' load error: %2").arg(path, QStringLiteral("File name too long")));
        return 0;
    }
    // Only a regular file is read: a pipe or a device under the name would block or never end.
    const int fd = XoOpenRegularFd(name.constData(), O_RDONLY, "bin file");
    if (fd < 0) return 0;
    struct stat st {};
    // Asks the open descriptor and not the name, so the identity below belongs to the very file
    // that will be read.
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return 0;
    }
    // Set before the loop test on purpose: the caller then closes a link that is refused.
    if (opened) *opened = true;
    // Files are told apart by device and inode, whatever the names and links that lead to them.
    const std::pair<uint64_t, uint64_t> id{uint64_t(st.st_dev), uint64_t(st.st_ino)};
    // If B links to C and C back to B, B is still in the chain when it is reached again. Two links
    // to D side by side are caught by the set instead, since D has left the chain by then.
    const bool loop = std::find(readingChain_.begin(), readingChain_.end(), id) != readingChain_.end();
    if (loop || readThisLoad_.count(id)) {
        // Bins that hold each other open, or one file linked open twice: it is not read again,
        // and this link stays closed.
        ::close(fd);
        message(QStringLiteral("Bin '%1' load error: %2")
                    .arg(path, loop ? QStringLiteral("Loop links are not allowed.")
                                    : QStringLiteral("The bin is open in this bin already.")));
        return -1;
    }
    // Once this succeeds, fclose closes the descriptor too; until then each early return has to
    // close it itself.
    FILE* f = ::fdopen(fd, "rb");
    if (!f) {
        ::close(fd);
        return 0;
    }
    LoadScope load(this);
    // Entered before the reading starts, so that a bin linking to itself is recognised. The chain
    // entry is removed afterwards, while the set keeps the file for the rest of the load, even if
    // reading it failed.
    readThisLoad_.insert(id);
    readingChain_.push_back(id);
    const int r = readBin(f, item, depth);
    readingChain_.pop_back();
    std::fclose(f);
    return r;
}

// ---------------------------------------------------------------------------------------------
// Linked bins and the user's bin

void XoClipBoard::closeItem(XoCBItem* item, bool refresh)
{
    // Closing means writing the content to the bin's file and then dropping it from memory. The
    // children are deleted only after a complete write; on failure they stay and the bin remains
    // open.
    if (!item || item->type != ItemBin || !(item->flags & CBF_Open)) return;
    if (refresh) tree->stopRefreshing();
    const QByteArray name = QFile::encodeName(item->path);
    QString reason;
    if (name.isEmpty() || name.size() > kPathMax) {
        reason = name.isEmpty() ? QString::fromLocal8Bit(std::strerror(ENOENT)) : QStringLiteral("File name too long");
    } else {
        bool opened = false;
        const int r = XoWriteWholeFile(
            name.constData(), [&](FILE* f) { return save_file(f, item); }, &opened);
        // Taken at once, before later calls can change errno.
        const int e = errno;
        if (!opened) {
            reason = QString::fromLocal8Bit(std::strerror(e));
        } else if (!r) {
            reason = e == ENOMEM || e == ENOSPC ? QString::fromLocal8Bit(std::strerror(e))
                                                : QStringLiteral("Could not write the file");
        } else {
            // Noted before the content is deleted, because it decides afterwards whether the
            // display has to be refreshed.
            const bool showedThis = info->container == item;
            item->flags &= uint16_t(~CBF_Open);
            // The loops below end because deleting a tree item takes it out of its parent; for
            // leaves they rely on the destructor moving firstLeaf on. The busy flag covers just
            // this stretch.
            busy = true;
            while (item->childCount()) delete item->child(0);
            while (item->firstLeaf) delete item->firstLeaf;
            busy = false;
            // The view is redrawn when this bin was shown or when nothing was; a view of another
            // item is left as it is.
            if ((!info->container && !info->leaf) || showedThis) {
                itemsArea->setContainer(item);
                icons->updateWindow();
                if (window && window->searchTab && window->searchTab->icons) window->searchTab->icons->updateWindow();
            }
            item->setPixmap(0, XoBinPics().image_closedclipboard);
        }
    }
    if (!reason.isEmpty()) {
        message(QStringLiteral("Bin '%1' save error: %2").arg(item->path, reason));
        item->setExpanded(false);
    }
    // Reached after success and failure alike, so the refreshing stopped at the start is taken up
    // again.
    if (refresh) tree->refreshIcons(true);
}

// Adds the link to the user's bin. If its file exists, only a closed item is made; otherwise the
// file is created from a seed bin by loading that into the item and closing it again.
void XoClipBoard::addFavorites()
{
    XoCBItem* item = addItem(QStringLiteral("New Bin"), ItemBin, 0, nullptr);
    item->setText(0, QStringLiteral("Favorites"));
    item->path = userBinPath();
    item->flags |= CBF_Locked;
    // A batch render writes no bin file: the user bin is made by the next run with windows.
    if (!QFileInfo::exists(item->path) && !TwClipBoardWindow::batch) {
        // Needed for closeItem, which returns at once for a bin that is not open and would then
        // write no file.
        item->flags |= CBF_Open;
        char seed[XO_PATH_SIZE];
        if (pathHostPath(seed)) {
            pathAddSlash(seed);
            const QByteArray path = QByteArray(seed) + "vmedit.twcb";
            if (path.size() < XO_PATH_SIZE) {
                // The seed may be missing; the closing below then writes an empty bin.
                if (FILE* f = XoOpenRegular(path.constData(), "rb", "bin file")) {
                    load_file(f, item);
                    std::fclose(f);
                }
            }
        }
        closeItem(item, true);
    }
    if (window && window->searchTab && window->searchTab->itemsArea)
        window->searchTab->itemsArea->remake(window->searchTab->keywords);
}

void XoClipBoard::addClipboard(XoCBItem* target)
{
    XoBinFileAsk ask;
    ask.parent = this;
    ask.objectName = QStringLiteral("OpenDlg");
    ask.caption = QStringLiteral("Select Bin to add link to");
    ask.filter = QStringLiteral("Velmira Bin (*.twcb)");
    QString name = XoBinChooseFile(ask);
    if (name.isEmpty()) return;
    // The name has an extension only if its last separator of any kind is a dot:
    // "/bins.old/summer" gets .twcb appended, "/bins/summer.v2" stays as it is.
    const qsizetype cut = std::max({name.lastIndexOf(QLatin1Char('.')), name.lastIndexOf(QLatin1Char('/')),
                                    name.lastIndexOf(QLatin1Char('\\')), name.lastIndexOf(QLatin1Char(':'))});
    if (cut < 0 || name.at(cut) != QLatin1Char('.')) name += QStringLiteral(".twcb");
    // Compared after the extension was added, so a name typed without it is recognised too.
    if (name == userBinPath()) {
        binCritical(this, QStringLiteral("Cannot link to user default Bin."));
        return;
    }
    // Catches a bin linked below itself by comparing the path texts. Loops that go through other
    // files or other names show up at loading time, where loadBinFile compares the files
    // themselves.
    for (XoCBItem* up = target; up; up = up->parentItem())
        if (up->type == ItemBin && up->path == name) {
            binCritical(this, QStringLiteral("Loop links are not allowed."));
            return;
        }
    // Checked before the item is made, with the limit that reading and writing linked bins use; a
    // longer name could be neither loaded nor saved.
    if (QFile::encodeName(name).size() > kPathMax) {
        binCritical(this, QStringLiteral("The file name is too long."));
        return;
    }
    if (!target) target = root;
    // The link starts closed, with no flags, and its file is not read here.
    auto* item = new XoCBItem(target, ItemBin, 0);
    char dir[XO_PATH_SIZE] = "", base[XO_PATH_SIZE] = "", ext[XO_PATH_SIZE] = "";
    const QByteArray local = QFile::encodeName(name);
    pathExplodeFileName(local.constData(), dir, base, ext);
    // The row shows the file name without directory and extension, while path keeps the full name.
    item->setText(0, QString::fromLocal8Bit(base));
    item->path = name;
    item->flags |= CBF_Locked;
    modified = true;
    tree->scrollToItem(item);
    // A link added below a locked item still marks the pane as modified, but makes no project
    // entry.
    if (!(target->flags & CBF_Locked)) XoHoldProject(project(), QStringLiteral("Link added"));
}
