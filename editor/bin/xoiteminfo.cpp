/*
 * Shows one bin entry as a picture and an HTML description, or only a count for several. setItem,
 * setLeaf and setMany each replace what is shown and leave at most one of leaf and container set;
 * refreshing, dragging and the movie ticks all work from those two pointers. The description is
 * kept in text_ apart from the text box, which in a batch run does not exist until the panel is
 * first shown. prepareMovie starts the timer, and showNextFrame draws one frame per tick.
 */
#include "xoiteminfo.h"

#include <QDrag>

#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QMimeData>
#include <QPainter>
#include <QTextEdit>

#include "effect.h"
#include "twclip.h"
#include "twdragplace.h"
#include "twimagearea.h"
#include "twmedia.h"
#include "xobinpics.h"
#include "xobinseams.h"
#include "xobinviews.h"
#include "twclipboardwindow.h"
#include "xocbitem.h"
#include "xoclipboard.h"
#include "xodnd.h"
#include "xopaths.h"

// timer_ is a member that also has this panel as its parent; members are destroyed before the
// QObject base deletes its children, so it is not deleted twice.
XoItemInfo::XoItemInfo(QWidget* parent, XoClipBoard* b) : QFrame(parent), bin(b), timer_(this)
{
    setObjectName(QStringLiteral("XoItemInfo"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 8, 8, 8);

    picture_ = new TwDragPlace(this);
    picture_->setObjectName(QStringLiteral("TwDragPlace"));
    picture_->setMinimumSize(5, 5);
    picture_->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
    connect(picture_, &TwDragPlace::drag, this, &XoItemInfo::iconDragged);
    row->addWidget(picture_);

    auto* line = new QFrame(this);
    line->setFrameStyle(QFrame::VLine | QFrame::Sunken);
    line->setMinimumHeight(80);
    row->addWidget(line);

    // A batch render shows no bin: the text box (and its font) is made when the panel is first
    // shown, with the text it would hold by then.
    if (!TwClipBoardWindow::batch) makeTextBox();

    connect(&timer_, &QTimer::timeout, this, &XoItemInfo::showNextFrame);
}

XoItemInfo::~XoItemInfo() { timer_.stop(); }

// Must run once only, as it appends a new box to the row built by the constructor. Both callers
// keep to that: the constructor has no box yet, and showEvent tests for one.
void XoItemInfo::makeTextBox()
{
    textBox_ = new QTextEdit(this);
    textBox_->setFrameStyle(QFrame::NoFrame);
    textBox_->setAcceptRichText(true);
    textBox_->setReadOnly(true);
    textBox_->setFocusPolicy(Qt::NoFocus);
    textBox_->setLineWrapMode(QTextEdit::WidgetWidth);
    textBox_->setWordWrapMode(QTextOption::WordWrap);
    textBox_->setUndoRedoEnabled(false);
    QPalette pal = textBox_->palette();
    pal.setColor(QPalette::Base, palette().color(QPalette::Window));
    textBox_->setPalette(pal);
    QFont font;
    font.setFamilies({QStringLiteral("Sans Serif")});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(8);
    textBox_->setFont(font);
    textBox_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    textBox_->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Maximum);
    static_cast<QHBoxLayout*>(layout())->addWidget(textBox_);
    // Text set while there was no box appears now; textSet_ tells a text that was set, even an
    // empty one, from none at all.
    if (textSet_) textBox_->setHtml(text_);
}

void XoItemInfo::showEvent(QShowEvent* e)
{
    if (!textBox_) {
        makeTextBox();
        // The panel already counts as visible here, and Qt does not show a child merely because it
        // is created under a visible parent.
        textBox_->show();
    }
    QFrame::showEvent(e);
}

QString XoItemInfo::text() const { return text_; }

void XoItemInfo::setText(const QString& text)
{
    text_ = text;
    textSet_ = true;
    if (textBox_) textBox_->setHtml(text);
}

// Has to run before leaf is replaced, because it looks at the old leaf's movie to decide whether
// the timer must stop.
void XoItemInfo::commonStart()
{
    picture_->setFrameStyle(QFrame::NoFrame);
    if (animating_ && leaf && leaf->movie) {
        timer_.stop();
        animating_ = false;
    }
}

void XoItemInfo::setItem(XoCBItem* c)
{
    commonStart();
    leaf = nullptr;
    if (!c) {
        container = nullptr;
        picture_->clear();
        setText(tr("No items selected"));
        return;
    }
    shownType = c->type;
    container = c;
    // Without a big icon the picture is cleared, so that the previous entry's picture does not
    // stay beside the new text.
    const QPixmap big = c->bigIcon();
    if (big.isNull())
        picture_->clear();
    else
        picture_->setPixmap(big);
    const QString n = c->text(0);
    const bool online = c->flags & CBF_Online;
    switch (c->type) {
        case ItemBin:
            setText("Bin <b>" + n + "</b><br>Path: " + c->path);
            break;
        case ItemFolder:
            setText("Folder <b>" + n + "</b>");
            break;
        case ItemProject:
            setText("Project <b>" + n + "</b><br>Path :" + c->path);
            break;
        case ItemTimeline:
            setText("Timeline <b>" + n + "</b>");
            break;
        case ItemNetBin: {
            QString t = "Network Bin <b>" + n + "</b>";
            if (!online) t += " (not connected)";
            t += "<br>";
            if (!c->host.isEmpty()) t += "Host: " + c->host + "<br>";
            if (!c->login.isEmpty()) t += "Login: " + c->login + "<br>";
            setText(t);
            break;
        }
        case ItemRoot:
            setText(QStringLiteral("<b>Project</b>"));
            break;
        case ItemRemoteFolder:
            setText("Remote folder <b>" + n + "</b>" + (online ? "" : " (off-line)"));
            break;
        default:
            break;
    }
}

// Also fills in what the icon thread has not yet built for this leaf, so that a selected entry
// need not wait for its turn. The second parameter is ignored.
void XoItemInfo::setLeaf(XoCBLeaf* l, bool)
{
    commonStart();
    container = nullptr;
    if (!l) {
        leaf = nullptr;
        picture_->clear();
        setText(tr("No items selected"));
        return;
    }
    leaf = l;
    shownType = l->type;
    if (!l->iconDone) l->setIcon(QPixmap::fromImage(l->buildIcon(64, 48)));
    // The small icon and the keywords come first, because the rows are refreshed from them; either
    // row pointer may be null.
    if (l->type == ItemMedia && !l->icon16Done) {
        l->setIcon16(TwMediaIcon16(l->media));
        l->initKW(false);
        if (l->areaRow) l->areaRow->updateColumns();
        if (l->searchRow) l->searchRow->updateColumns();
    }
    switch (l->type) {
        case ItemEffect:
            if (!l->effect) {
                setText(QStringLiteral("Effect code is not loaded"));
                return;
            }
            prepareMovie();
            setText("Effect <b>" + pathModuleName(l->effect->name) + "</b><br>" + l->effect->description);
            break;
        case ItemClip: {
            if (!l->clip || !l->clip->effect) return;
            prepareMovie();
            QString t = "Timeline Clip <b>" + l->name + "</b> (" + pathModuleName(l->clip->effect->name) + ")";
            if (!l->clip->effect->hasCode)
                t += "<br>Effect currently has no appropriate plug-in loaded so it cannot be placed to the timeline.";
            setText(t);
            break;
        }
        case ItemMedia: {
            picture_->setPixmap(l->icon);
            picture_->setFrameStyle(QFrame::Box | QFrame::Plain);
            const bool sequence = l->media && l->media->digits;
            const QString file = l->media ? pathModuleName(QString::fromLocal8Bit(l->media->fname)) : QString();
            setText(QString::fromLatin1(sequence ? "File sequence <b>" : "Media file <b>") + file + "</b><br>" +
                    XoBinMediaInfo(l->media, 1));
            break;
        }
        case ItemDownload: {
            picture_->setPixmap(l->icon);
            picture_->setFrameStyle(QFrame::Box | QFrame::Plain);
            // Whole percent, rounded down: 1536 of 4096 bytes gives 153600 / 4096 = 37. An unknown
            // total of 0 gives 0 instead of a division by zero.
            const int64_t r = l->received, t = l->total;
            const int64_t q = t ? r * 100 / t : 0;
            setText("Downloading file <b>" + l->name + "</b><br>Path: " + l->downloadPath +
                    "<br>Progress: " + QString::number(uint64_t(r)) + "/" + QString::number(uint64_t(t)) + " (" +
                    QString::number(q) + "%)");
            break;
        }
        default:
            break;
    }
}

// Needs leaf to be set. A leaf without a movie, or with one not yet complete, gets its still icon
// and no timer.
void XoItemInfo::prepareMovie()
{
    XoSmallMovie* m = leaf->movie;
    if (!m || !m->complete) {
        picture_->setPixmap(leaf->icon);
        return;
    }
    picture_->setPixmap(QPixmap::fromImage(XoBinBuiltin(XoImgEmpty8x8)));
    animating_ = true;
    // The two extra pixels each way are the border that showNextFrame leaves free: a 64x48 movie
    // gets a 66x50 picture. Without a first frame the size falls to 2x2.
    const int w = m->frames[0] ? m->frames[0]->width : 0, h = m->frames[0] ? m->frames[0]->height : 0;
    picture_->setFixedSize(w + 2, h + 2);
    // A rate of 25 gives a tick every 40 ms; a rate of 0 is taken as 1, so the division holds and
    // the tick is one second.
    if (!timer_.isActive()) timer_.start(1000 / std::max(1, m->frameRate));
}

void XoItemInfo::setMany(int count)
{
    // The movie timer keeps running: with nothing shown its ticks paint nothing.
    picture_->setFrameStyle(QFrame::NoFrame | QFrame::Plain);
    leaf = nullptr;
    container = nullptr;
    picture_->clear();
    setText(count ? QString::number(count) + tr(" items selected") : tr("No item selected"));
}

// Runs the setter again for the entry on show, to pick up its changed data; with neither pointer
// set, setLeaf gets null and shows the empty text.
void XoItemInfo::updateContents()
{
    if (container)
        setItem(container);
    else
        setLeaf(leaf, false);
}

// Only compares l and never follows it. The timer is stopped without a look at the movie, unlike
// in commonStart.
void XoItemInfo::forget(const XoCBLeaf* l)
{
    if (!l || leaf != l) return;
    if (animating_) {
        timer_.stop();
        animating_ = false;
    }
    leaf = nullptr;
    picture_->clear();
    setText(tr("No items selected"));
}

void XoItemInfo::showNextFrame()
{
    if (!leaf || !leaf->movie || !animating_) return;
    XoSmallMovie* m = leaf->movie;
    // The first frame supplies the size for all of them, so every frame of a movie must have the
    // same dimensions.
    t_XoPic* first = m->frames[0];
    t_XoPic* frame = m->current >= 0 && m->current < XoSmallMovie::kFrames ? m->frames[m->current] : nullptr;
    if (!first || !frame || !frame->pix32) return;
    // The frame goes onto the picture through a backing pixmap (widgets paint only while they
    // are repainted), inside a one-pixel border.
    QPixmap canvas(picture_->size());
    canvas.fill(palette().color(QPalette::Window));
    QPainter p(&canvas);
    if (!p.isActive()) return;
    // The image wraps the frame's own pixels without copying them, so the frame must stay alive
    // until the drawing is done. Rows are packed at four bytes a pixel.
    QImage img(reinterpret_cast<uchar*>(frame->pix32), first->width, first->height, first->width * 4,
               QImage::Format_RGB32);
    TwImageArea::myOptimizedStretchBlt(&p, 1, 1, canvas.width() - 2, canvas.height() - 2, &img);
    p.end();
    picture_->setPixmap(canvas);
    // Noted before advance moves on, so that it names the frame just drawn and not the next one.
    shownFrame = m->current;
    m->advance();
}

void XoItemInfo::iconDragged()
{
    XoDNDObject* obj = nullptr;
    if (container) {
        QString name = QStringLiteral("Object");
        obj = new XoDNDObject(this, static_cast<void*>(container), 101, &name);
    } else if (leaf) {
        if (leaf->type == ItemMedia && leaf->media)
            obj = new XoDNDObject(this, leaf->media, nullptr);
        else if (leaf->type == ItemClip && leaf->clip)
            obj = new XoDNDObject(this, leaf->clip, nullptr);
        // A media or clip drag carries its own data and, in addition, the leaf it came from. Other
        // leaves, such as effects, travel as a plain object with the same kind number 102;
        // containers use 101.
        if (obj) {
            obj->payload().object = leaf;
            obj->payload().objectKind = 102;
        } else {
            QString name = QStringLiteral("Object");
            obj = new XoDNDObject(this, static_cast<void*>(leaf), 102, &name);
        }
    }
    if (!obj) return;
    auto* drag = new QDrag(this);
    // The drag takes ownership of obj.
    drag->setMimeData(obj);
    XoBinStartDrag(drag, Qt::MoveAction);
}

void XoItemInfo::dragEnterEvent(QDragEnterEvent* e)
{
    const QMimeData* m = e->mimeData();
    if (m && (m->hasFormat(QString::fromLatin1(XoDNDObject::kMime)) || m->hasText()))
        e->accept();
    else
        e->ignore();
}

// Repeats the test of dragEnterEvent, because Qt asks again with move events while the drag stays
// over the panel.
void XoItemInfo::dragMoveEvent(QDragMoveEvent* e)
{
    const QMimeData* m = e->mimeData();
    if (m && (m->hasFormat(QString::fromLatin1(XoDNDObject::kMime)) || m->hasText()))
        e->accept();
    else
        e->ignore();
}
