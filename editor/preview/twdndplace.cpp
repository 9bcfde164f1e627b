/*
 * Turns mouse input and drops on the picture frame into calls on the owning trim control. A left
 * press arms a drag, a long enough move sends the media out as a drag object, and a press of
 * another button opens the picture menu. A drop is decoded, copied and opened in the control. Menu
 * choices go from buildPopUpMenu through the prompter in doPopUpMenu to menuChosen, which works by
 * the id kept in the action's data. The media pointer given to the constructor is shared by
 * dragging, the menu and the frame rate change, and it may be null.
 */
#include "twdndplace.h"

#include <QApplication>
#include <QCursor>
#include <QDrag>
#include <QDragEnterEvent>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QDialog>
#include <QLineEdit>
#include <QMutexLocker>
#include <cmath>
#include <memory>
#include <vector>

#include "twimagearea.h"
#include "twmedia.h"
#include "twtrimctrl.h"
#include "xochoosefloat.h"
#include "xodnd.h"
#include "xoprompter.h"

namespace {

// One entry of the aspect submenu. The aspect is height over width, so 4:3 is 3 / 4 = 0.75. A null
// text means that the label is picked when the menu is built.
struct AspectRow {
    int id;
    const char* text;
    double aspect;
};

// The ids must stay within the 30 to 35 range that menuChosen tests. The aspects must stay more
// than 0.02 apart, or the 0.01 tolerance in buildPopUpMenu could tick two entries at once.
const AspectRow kAspects[] = {
    {30, nullptr, 0},
    {31, "&4:3", 0.75},
    {32, "&5:4", 0.8},
    {33, "&14:9 (wide)", 0.642857},
    {34, "&16:9 (wide)", 0.5625},
    {35, "&2:1 (wide)", 0.5},
};

void moveDrag(QDrag* drag) { drag->exec(Qt::MoveAction); }

bool offersMedia(const QMimeData* mime)
{
    return mime && (mime->hasFormat(QString::fromLatin1(XoDNDObject::kMime)) || mime->hasText());
}

} // namespace

void (*TwDNDPlace::runDrag)(QDrag* drag) = &moveDrag;

TwDNDPlace::TwDNDPlace(TwTrimCtrl* owner, t_TwMedia* media) : QFrame(owner), owner_(owner), media_(media)
{
    setObjectName(QStringLiteral("TwDNDPlace"));
    setFrameShape(QFrame::Panel);
    setFrameShadow(QFrame::Sunken);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(160, 160, 160));
    setPalette(pal);
    setAutoFillBackground(true);
    setAcceptDrops(true);
    setFocusPolicy(Qt::StrongFocus);
    setFocusProxy(owner);
}

// Gives -1 for an id outside the table, which differs from the 0 that id 30 stands for.
double TwDNDPlace::aspectOf(int id)
{
    for (const AspectRow& r : kAspects)
        if (r.id == id) return r.aspect;
    return -1;
}

void TwDNDPlace::setPixmap(const QPixmap& pm) { pixmap_ = pm; }

void TwDNDPlace::setPic(t_XoPic* pic)
{
    if (!pic || !pic->pix32 || pic->width <= 0 || pic->height <= 0) return;
    const int w = pic->width, h = pic->height;
    const double f = w > h ? w / 40.0 : h / 30.0;
    // The image refers to the picture's own pixels, 4 bytes each with no padding between rows, so
    // pic must stay valid until the pixmap has been made.
    const QImage img(reinterpret_cast<const uchar*>(pic->pix32), w, h, w * 4, QImage::Format_RGB32);
    // Truncation can reach 0 for a very flat picture: 1000 x 10 gives f = 25 and a height of 0.4,
    // which the lower limit raises to 1.
    const int tw = std::max(1, int(std::trunc(w / f))), th = std::max(1, int(std::trunc(h / f)));
    pixmap_ = QPixmap::fromImage(img.scaled(tw, th, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

// ---- dragging out ----

void TwDNDPlace::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton) {
        press_ = e->position().toPoint();
        armed_ = 1;
    } else {
        doPopUpMenu();
    }
}

void TwDNDPlace::mouseReleaseEvent(QMouseEvent*) { armed_ = 0; }

void TwDNDPlace::mouseMoveEvent(QMouseEvent* e)
{
    if (!armed_) return;
    const int distance = (press_ - e->position().toPoint()).manhattanLength();
    // The distance has to exceed the system's threshold. With a threshold of 10, a move of 6
    // across and 4 down adds up to 10 and starts nothing yet.
    if (distance <= QApplication::startDragDistance() || !media_) return;
    auto* obj = new XoDNDObject(this, media_, nullptr);
    auto* drag = new QDrag(this);
    // The drag takes ownership of the mime object here, so obj must not be deleted separately.
    drag->setMimeData(obj);
    if (!pixmap_.isNull()) drag->setPixmap(pixmap_);
    runDrag(drag);
}

// ---- drops ----

void TwDNDPlace::dragEnterEvent(QDragEnterEvent* e)
{
    // Looks at the offered formats alone. Decoding waits for dragMoveEvent and dropEvent, so a
    // drag that enters with plain text can still be refused there.
    if (offersMedia(e->mimeData()))
        e->acceptProposedAction();
    else
        e->ignore();
}

bool TwDNDPlace::takesDrop(const QMimeData* mime, const QObject* source, XoDNDData* out)
{
    // The tests run from left to right: out is read only after decode has succeeded. When the
    // result is false, the caller must not rely on what out holds.
    return offersMedia(mime) && XoDNDObject::decode(mime, source, out) && out->kind == XO_DND_MEDIA && out->media;
}

void TwDNDPlace::dragMoveEvent(QDragMoveEvent* e)
{
    XoDNDData d;
    if (takesDrop(e->mimeData(), e->source(), &d))
        e->accept();
    else
        e->ignore();
}

void TwDNDPlace::dropEvent(QDropEvent* e)
{
    XoDNDData d;
    if (!takesDrop(e->mimeData(), e->source(), &d)) {
        e->ignore();
        return;
    }
    e->accept();
    // The dropped record may be the control's own: open a copy.
    t_TwMedia copy;
    // The copy lives on the stack and ends with this method, so setMedia cannot keep the pointer
    // it is given.
    TwMediaCopy(&copy, d.media);
    owner_->setMedia(d.object, &copy);
}

// ---- the picture menu ----

QMenu* TwDNDPlace::buildPopUpMenu()
{
    // With no media this is -1, and the later conditions test it before they touch media_, which
    // keeps a null pointer from being read.
    const int video = media_ ? TwMediaStreamGet(media_, 1) : -1;
    bool* fields = owner_->processFields();
    auto* menu = new QMenu(this);
    auto item = [](QMenu* m, int id, const QString& text, bool checked, bool enabled) {
        QAction* a = m->addAction(text);
        a->setData(id);
        // Even plain commands are checkable, so choosing an entry flips its state. That is why
        // doPopUpMenu records the states before the menu runs.
        a->setCheckable(true);
        a->setChecked(checked);
        a->setEnabled(enabled);
        return a;
    };
    item(menu, 1, tr("Show media &info pane"), !owner_->infoPane()->isHidden(), true);
    item(menu, 2, tr("Process &fields during playback"), fields && *fields, video >= 0 && fields);
    item(menu, 20, tr("&Change Sequence frame rate..."), false, video >= 0 && media_->digits != 0);
    if (owner_->offersClose()) {
        menu->addSeparator();
        item(menu, 10, tr("&Close media"), false, owner_->isOpen());
    }
    // addMenu does not take ownership of a submenu. Having menu as its parent is what deletes it
    // along with the rest.
    auto* sub = new QMenu(tr("Display &Aspect Ratio"), menu);
    const bool fromFile = video >= 0 && media_->stream[video].aspect >= 1e-5;
    for (const AspectRow& r : kAspects) {
        const QString text = r.text ? tr(r.text) : (fromFile ? tr("&From file") : tr("&As is (square pixel)"));
        // The tolerance absorbs rounded values: a display aspect of 0.64 is 0.002857 away from
        // 0.642857 and ticks 14:9.
        item(sub, r.id, text, std::fabs(owner_->displayAspect() - r.aspect) < 0.01, true);
    }
    menu->addMenu(sub);
    return menu;
}

void TwDNDPlace::doPopUpMenu()
{
    QMenu* menu = buildPopUpMenu();
    // The prompter answers with the index of an entry; the last button is "nothing chosen".
    QList<QAction*> entries;
    // Flattens the submenu into the list in place. The index of an entry depends on the close
    // item: 16:9 is at 7 without it and at 8 with it, so the choice is resolved through the id and
    // not the index.
    for (QAction* a : menu->actions()) {
        if (a->menu()) {
            for (QAction* s : a->menu()->actions()) entries << s;
        } else if (!a->isSeparator()) {
            entries << a;
        }
    }
    std::vector<bool> before;
    for (QAction* a : entries) before.push_back(a->isChecked());
    XoPrompt q;
    q.kind = XO_PROMPT_QUESTION;
    q.parent = this;
    q.caption = QStringLiteral("TwDNDPlace");
    q.text = QStringLiteral("Picture menu");
    for (QAction* a : entries) q.buttons << a->text();
    q.buttons << QStringLiteral("(none)");
    q.defaultButton = q.escapeButton = int(entries.size());
    const QPoint at = QCursor::pos();
    q.dialog = [&]() {
        // A dismissed menu returns null, which is not in the list. The resulting -1 is turned into
        // the index of the last button.
        QAction* a = menu->exec(at);
        const int i = int(entries.indexOf(a));
        return i >= 0 ? i : int(entries.size());
    };
    const int chosen = XoAsk(q);
    int id = -1;
    bool checked = false;
    // An answer need not come from the menu itself, so a disabled entry has to be ruled out here
    // too.
    if (chosen >= 0 && chosen < entries.size() && entries[chosen]->isEnabled()) {
        id = entries[chosen]->data().toInt();
        checked = before[size_t(chosen)]; // the state before running the menu toggled it
    }
    // The entries die with the menu; id and checked were copied out beforehand.
    delete menu;
    if (id >= 0) menuChosen(id, checked);
}

void TwDNDPlace::menuChosen(int id, bool checked)
{
    TwTrimCtrl* t = owner_;
    switch (id) {
        case 1:
            t->infoPane()->setVisible(!checked);
            break;
        case 2:
            if (bool* f = t->processFields()) {
                {
                    // The inner block releases the image lock before the seek below. Without an
                    // image area the flag is written unlocked.
                    std::unique_ptr<QMutexLocker<QRecursiveMutex>> lock;
                    if (t->imageArea())
                        lock = std::make_unique<QMutexLocker<QRecursiveMutex>>(t->imageArea()->imageLock());
                    *f = !checked;
                }
                const double keep = t->media_.t1;
                // With t1 at -1, the kept time differs from the current one when mediaSetTime is
                // asked for it.
                t->media_.t1 = -1;
                t->mediaSetTime(keep);
            }
            break;
        case 10:
            t->mediaClose();
            emit t->mediaChanged();
            break;
        case 20: {
            const int video = TwMediaStreamGet(media_, 1);
            if (video < 0) break;
            double rate = media_->stream[video].u.timebase;
            if (rate <= 0.0001) rate = t->fallbackFrameRate();
            double bottom = 0.00001, top = 1000;
            // The dialog is given the addresses of rate, bottom and top, so it is deleted before
            // they go out of scope, on the early exit as well.
            XoChooseFloatDlg* dlg =
                ChooseFloat(this, tr("Change Sequence frame rate"), tr("Frame rate"), &rate, &bottom, &top, 2);
            XoPrompt q;
            q.kind = XO_PROMPT_QUESTION;
            q.parent = this;
            q.caption = tr("Change Sequence frame rate");
            q.text = tr("Frame rate");
            q.buttons = QStringList{QStringLiteral("OK"), QStringLiteral("Cancel")};
            q.defaultButton = 0;
            q.escapeButton = 1;
            q.dialog = [dlg] { return dlg->exec() == QDialog::Accepted ? 0 : 1; };
            const int answer = XoAsk(q);
            // A prompter that answers without the dialog takes what its value box holds.
            if (answer == 0 && dlg->result() != QDialog::Accepted) {
                bool ok = false;
                const double v = dlg->valueBox()->text().toDouble(&ok);
                // Text that is no number, or a value such as 2000 above the top of 1000, leaves
                // the media as it was and emits nothing.
                if (ok && v >= bottom && v <= top)
                    rate = v;
                else {
                    delete dlg;
                    break;
                }
            }
            delete dlg;
            if (answer != 0) break;
            TwMediaGetSet(media_, unsigned(video), 1, "timebase", nullptr, &rate, nullptr);
            // The new rate is already in the record. Opening a copy under the same cookie keeps
            // setMedia from reading a record that it may be replacing.
            t_TwMedia copy;
            TwMediaCopy(&copy, media_);
            t->setMedia(t->cookie(), &copy);
            emit t->mediaChanged();
            break;
        }
        default:
            if (id >= 30 && id <= 35) {
                if (checked) break;
                t->setDisplayAspect(aspectOf(id));
                t->resizeFrame();
            }
            break;
    }
}
