/*
 * Keeps the media chooser's two lists in step and delivers icons for their entries. An icon-list
 * entry owns a twin row in the detailed list; the two point at each other, and whichever is
 * destroyed first breaks the link. Naming an entry fills the row's columns, while sorting compares
 * the entries behind the rows. The thread works on copies of the records and hands results over by
 * signal, so it does not touch an entry.
 */
#include "xosmitem.h"

#include <QApplication>
#include <QFontMetrics>
#include <QListWidget>
#include <QPainter>
#include <QTreeWidget>
#include <cstring>

#include "xochoosemedia.h"
#include "xomediaicon.h"

QString XoSMSizeText(uint64_t size)
{
    // The units stop at MB: 1536 gives 1.5KB and 1572864 gives 1.50MB. Rounding comes after the
    // choice of unit, so 1048575 shows as 1024.0KB.
    if (size < 1024) return QString::number(size);
    if (size < 1048576) return QString::asprintf("%.1fKB", double(size) / 1024.0);
    return QString::asprintf("%.2fMB", double(size) / 1048576.0);
}

XoSMItem::XoSMItem(XoChooseMediaDlg* dialog, QListWidget* list, XoSMItemType kind)
    : QListWidgetItem(list), itemType(kind)
{
    std::memset(&media, 0, sizeof media);
    const QPixmap* pics[] = {XoChooseMediaDlg::PixComputer, XoChooseMediaDlg::PixRoot, XoChooseMediaDlg::PixDir,
                             nullptr, XoChooseMediaDlg::PixMediaFile};
    // The kind indexes the table, so its order must match the enum; SMFile (3) has a null slot and
    // starts with an empty icon.
    if (kind >= 0 && kind <= 4 && pics[kind]) icon = *pics[kind];
    QListWidgetItem::setIcon(QIcon(icon));
    if (dialog && dialog->listDir2) {
        twin = new XoSMItem2(dialog->listDir2, this);
        twin->setIcon(0, QIcon(icon));
    }
}

XoSMItem::~XoSMItem()
{
    if (!twin) return;
    // Clearing owner first keeps the twin's destructor from writing back into this entry while it
    // is being destroyed.
    twin->owner = nullptr;
    delete twin;
}

void XoSMItem::setPicture(const QPixmap& p)
{
    icon = p;
    QListWidgetItem::setIcon(QIcon(icon)); // repaints the entry when it is shown
}

void XoSMItem::setName(QString n)
{
    name = std::move(n);
    QListWidgetItem::setText(name);
    if (!twin) return;
    twin->setText(0, name);
    // Computer, root and ".." rows keep only their name; an SMFile row gets dates but no size.
    if (itemType == SMComputer || itemType == SMRoot) return;
    if (itemType == SMDir && name == QLatin1String("..")) return;
    if (itemType == SMMediaFile) twin->setText(1, XoSMSizeText(size));
    twin->setText(2, modified.toString(Qt::TextDate));
    twin->setText(3, created.toString(Qt::TextDate));
}

XoSMItem2::XoSMItem2(QTreeWidget* view, XoSMItem* o) : QTreeWidgetItem(Type), owner(o)
{
    if (view) view->addTopLevelItem(this);
}

XoSMItem2::~XoSMItem2()
{
    if (owner) owner->twin = nullptr;
}

XoSMItem2* XoSMItem2::of(QTreeWidgetItem* row)
{
    return row && row->type() == Type ? static_cast<XoSMItem2*>(row) : nullptr;
}

const XoSMItem2* XoSMItem2::of(const QTreeWidgetItem* row)
{
    return row && row->type() == Type ? static_cast<const XoSMItem2*>(row) : nullptr;
}

int XoSMItem2::compare(const QTreeWidgetItem* otherItem, int col, bool) const
{
    const XoSMItem2* other = of(otherItem);
    if (!other) return 0;
    const XoSMItem* a = owner;
    const XoSMItem* b = other->owner;
    if (!a || !b) return -1;
    auto topKind = [](XoSMItemType t) { return t == SMComputer || t == SMRoot; };
    auto entry = [](XoSMItemType t) { return t == SMDir || t == SMMediaFile; };
    // A negative result puts this row first. These kinds are settled before the column is looked
    // at, so a root against a folder gives -1 whichever column is sorted.
    if (topKind(b->itemType) && entry(a->itemType)) return 1;
    if (topKind(a->itemType) && entry(b->itemType)) return -1;
    if (b->itemType == SMDir && a->itemType == SMMediaFile) return 1;
    if (b->itemType == SMMediaFile && a->itemType == SMDir) return -1;
    if (a->itemType == SMDir && b->itemType == SMDir) {
        if (b->name == QLatin1String("..")) return 1;
        if (a->name == QLatin1String("..")) return -1;
    }
    switch (col) {
        case 0: {
            const int c = QString::compare(a->name, b->name, Qt::CaseSensitive);
            return c < 0 ? -1 : (c > 0 ? 1 : 0);
        }
        case 1:
            // The signs are reversed for sizes and dates: 2000 bytes against 500 gives -1, so the
            // larger one leads.
            return a->size > b->size ? -1 : (a->size < b->size ? 1 : 0);
        case 2:
            return a->modified > b->modified ? -1 : (a->modified < b->modified ? 1 : 0);
        case 3:
            return a->created > b->created ? -1 : (a->created < b->created ? 1 : 0);
        default:
            return -1;
    }
}

bool XoSMItem2::operator<(const QTreeWidgetItem& other) const
{
    const QTreeWidget* view = treeWidget();
    const int col = view ? view->sortColumn() : 0;
    return compare(&other, col, true) < 0;
}

namespace {

QPixmap entryPicture(const QModelIndex& index)
{
    const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
    const QList<QSize> sizes = icon.availableSizes();
    return sizes.isEmpty() ? QPixmap() : icon.pixmap(sizes.first());
}

} // namespace

QSize XoSMItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QPixmap pic = entryPicture(index);
    const QFontMetrics fm(option.font);
    const QString text = index.data(Qt::DisplayRole).toString();
    const int h = std::max(pic.height(), fm.height()) + 2;
    // With zero bearings a 16-pixel picture and a 40-pixel text need 16 + 6 + 40 + 6 = 68;
    // negative bearings widen this for glyphs that overhang.
    const int w = pic.width() + 6 + fm.horizontalAdvance(text) - fm.minLeftBearing() - fm.minRightBearing() + 6;
    return QSize(w, h);
}

void XoSMItemDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    p->save();
    const bool selected = option.state & QStyle::State_Selected;
    if (selected) p->fillRect(option.rect, option.palette.brush(QPalette::Highlight));
    const QPixmap pic = entryPicture(index);
    const QFontMetrics fm(option.font);
    const QPoint o = option.rect.topLeft();
    if (!pic.isNull()) p->drawPixmap(o + QPoint(2, 1), pic);
    p->setFont(option.font);
    p->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    const int y = std::max(pic.height(), fm.height()) - fm.descent();
    p->drawText(o + QPoint(pic.width() + 4, y), index.data(Qt::DisplayRole).toString());
    p->restore();
}

XoIcons16MakingThread::XoIcons16MakingThread(XoChooseMediaDlg* d) : dialog(d) {}

XoIcons16MakingThread::~XoIcons16MakingThread() { stopAndWait(); }

void XoIcons16MakingThread::startRun(std::vector<Job> jobs, int run)
{
    // The old run must have ended before the jobs are replaced, because run() walks m_jobs without
    // a lock.
    stopAndWait();
    m_jobs = std::move(jobs);
    m_run = run;
    ended_.store(false);
    running.store(true);
    start();
}

void XoIcons16MakingThread::stopAndWait()
{
    running.store(false);
    // The flag is looked at between jobs, so this can block for as long as one probe takes.
    if (isRunning()) wait();
    (void)ended_.load(std::memory_order_acquire);
}

void XoIcons16MakingThread::run()
{
    // The flag was raised by startRun, before the thread started, so a stop that comes first
    // is never lost.
    for (Job& job : m_jobs) {
        // The probe fills in the copy; the GUI thread writes it back into the entry.
        const QImage image = XoMediaIcon16Image(&job.media);
        // The byte array takes its own copy of the record, so a queued result does not depend on
        // the job list. The flag is tested after the emit: a job being probed when the stop comes
        // still delivers its icon, marked with its run number.
        emit iconMade(m_run, job.index, image, QByteArray(reinterpret_cast<const char*>(&job.media), sizeof job.media));
        if (!running.load()) break;
    }
    running.store(false);
    ended_.store(true, std::memory_order_release);
}
