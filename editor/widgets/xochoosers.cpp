/*
 * Builds three modal dialogs which the caller shows, each with its own way of handing back the
 * answer. The text dialog writes into the caller's QString or char buffer when accepted. The list
 * dialog emits selected() and then ends with the chosen item's number, or with nullptr and -1 on
 * cancel. The track dialog writes through the caller's VmTrack**, and its exec() result says
 * nothing about the choice. Those target pointers are kept from construction until the dialog
 * closes, so what they point to must outlive it.
 */
#include "xochoosers.h"

#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cstring>

#include "twproject.h"

namespace {

// Titled window with a system menu, no minimise, maximise or help buttons.
constexpr Qt::WindowFlags kChooserFlags =
    Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint;

// Navy-bordered grey field with three yellow bars.
QPixmap editTextIcon()
{
    QImage img(32, 32, QImage::Format_RGB32);
    img.fill(QColor(0x80, 0x80, 0x80));
    QPainter p(&img);
    p.setPen(QColor(0, 0, 0x80));
    // drawRect with a one-pixel pen covers one pixel more than the given size, so 31 puts the
    // border on pixels 0 to 31, the edge of the 32-pixel image.
    p.drawRect(0, 0, 31, 31);
    for (int row : {9, 14, 19}) p.fillRect(4, row, 24, 2, QColor(0xFF, 0xFF, 0));
    // The painter has to let go of the image before it is converted.
    p.end();
    return QPixmap::fromImage(img);
}

// Slate-framed light grey field with a black check mark.
QPixmap chooseIcon()
{
    QImage img(16, 16, QImage::Format_RGB32);
    img.fill(QColor(0xC0, 0xC0, 0xC0));
    QPainter p(&img);
    p.setPen(QColor(0x33, 0x33, 0x66));
    p.drawRect(0, 0, 15, 15);
    p.setPen(QPen(Qt::black, 2));
    p.drawLine(4, 8, 7, 11);
    p.drawLine(7, 11, 12, 4);
    p.end();
    return QPixmap::fromImage(img);
}

} // namespace

// ---- text chooser ----

XoChooseStringDlg::XoChooseStringDlg(QWidget* parent, QString caption, QString* value)
    : QDialog(parent, kChooserFlags), m_target(value)
{
    // Runs after the initialiser list because init reads m_target, or m_buffer and m_size, to fill
    // the edit field.
    init(parent);
    setWindowTitle(caption);
}

// m_target stays null here, so with a null buffer or a size below 1 accept() writes nothing back.
XoChooseStringDlg::XoChooseStringDlg(QWidget* parent, QString caption, char* buffer, int size)
    : QDialog(parent, kChooserFlags), m_size(size), m_buffer(buffer)
{
    init(parent);
    setWindowTitle(caption);
}

void XoChooseStringDlg::init(QWidget* parent)
{
    setObjectName(QStringLiteral("XoChooseStringDlg"));
    setModal(true);
    setWindowIcon(editTextIcon());
    resize(360, 84);
    setSizeGripEnabled(true);
    if (parent) {
        // Centres on the parent in screen coordinates: a parent 1000 wide whose left edge is at x
        // 100 gives 100 + (1000 - 360) / 2 = 420. Without a parent the placement is left to the
        // system.
        const QPoint at = parent->mapToGlobal(QPoint(0, 0));
        move(at.x() + (parent->width() - 360) / 2, at.y() + (parent->height() - 84) / 2);
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    m_edit = new QLineEdit(this);
    m_edit->setObjectName(QStringLiteral("ValueBox"));
    // The read is bounded by the buffer size, so a buffer lacking a terminator is not read past
    // its end; a size of 0 or less gives an empty field.
    if (m_buffer)
        m_edit->setText(QString::fromLatin1(m_buffer, int(strnlen(m_buffer, size_t(m_size > 0 ? m_size : 0)))));
    else if (m_target)
        m_edit->setText(*m_target);

    auto* frame = new QFrame(this);
    frame->setFrameStyle(QFrame::NoFrame);
    frame->setContentsMargins(8, 8, 8, 8);
    auto* row = new QHBoxLayout(frame);
    row->setContentsMargins(0, 0, 0, 0);
    m_ok = new QPushButton(tr("&OK"), frame);
    m_ok->setObjectName(QStringLiteral("buttonOk"));
    m_ok->setAutoDefault(true);
    m_ok->setDefault(true);
    m_cancel = new QPushButton(tr("&Cancel"), frame);
    m_cancel->setObjectName(QStringLiteral("buttonCancel"));
    // Without this, Cancel would become the default button while it has the focus, and Enter would
    // press it.
    m_cancel->setAutoDefault(false);
    row->addStretch();
    row->addWidget(m_ok);
    row->addSpacing(8);
    row->addWidget(m_cancel);
    row->addStretch();
    layout->addWidget(m_edit);
    layout->addSpacing(8);
    layout->addWidget(frame);

    connect(m_ok, &QPushButton::clicked, this, &XoChooseStringDlg::accept);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    setTabOrder(m_edit, m_ok);
    setTabOrder(m_ok, m_cancel);
    m_edit->setFocus();
    // Taken once the layout holds all its widgets, since the hint is computed from them. Only the
    // height is pinned; the user can still widen the field.
    setFixedHeight(sizeHint().height());
    setMinimumWidth(0);
    setMaximumWidth(QWIDGETSIZE_MAX);
}

// The text is written before the base class ends exec(), so the caller finds it in place on
// return. Cancel goes straight to QDialog::reject and leaves the target as it was.
void XoChooseStringDlg::accept()
{
    if (m_buffer && m_size >= 1) {
        const QByteArray text = m_edit->text().toLatin1(); // outside Latin-1: "?"
        std::strncpy(m_buffer, text.constData(), size_t(m_size));
        // strncpy adds no terminator when the text fills the buffer. With size 4, "abcdef" is
        // copied as "abcd" and this line turns it into "abc".
        m_buffer[m_size - 1] = 0;
    } else if (m_target) {
        *m_target = m_edit->text();
    }
    QDialog::accept();
}

// With a null parent no other object owns the dialog, so the caller has to delete it.
XoChooseStringDlg* ChooseString(QWidget* parent, QString caption, QString* value)
{
    return new XoChooseStringDlg(parent, std::move(caption), value);
}

XoChooseStringDlg* ChooseString(QWidget* parent, QString caption, char* buffer, int size)
{
    return new XoChooseStringDlg(parent, std::move(caption), buffer, size);
}

// ---- list chooser ----

XoChooseListDlg::XoChooseListDlg(QWidget* parent, QString caption, QString title, QString prompt)
    : QDialog(parent, kChooserFlags)
{
    setObjectName(QStringLiteral("XoChooseListDlg"));
    setModal(true);
    setWindowTitle(caption);
    setWindowIcon(chooseIcon());
    resize(240, 320);
    m_layout = new QVBoxLayout(this);
    m_layout->setSpacing(8);
    m_layout->setContentsMargins(8, 8, 8, 8);
    if (!prompt.isEmpty()) {
        auto* label = new QLabel(prompt, this);
        label->setTextFormat(Qt::AutoText);
        m_layout->addWidget(label);
    }
    m_list = new QTreeWidget(this);
    m_list->setObjectName(QStringLiteral("StrList"));
    m_list->setColumnCount(1);
    m_list->setHeaderLabels({title});
    m_list->setRootIsDecorated(false);
    m_list->header()->setSortIndicatorShown(true);
    m_list->header()->setStretchLastSection(true);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setSortingEnabled(true);
    m_list->sortByColumn(0, Qt::AscendingOrder);
    m_layout->addWidget(m_list);

    m_buttons = new QHBoxLayout;
    m_ok = new QPushButton(QStringLiteral("O&k"), this);
    m_ok->setDefault(true);
    m_cancel = new QPushButton(QStringLiteral("&Cancel"), this);
    m_buttons->addStretch();
    m_buttons->addWidget(m_ok);
    m_buttons->addSpacing(8);
    m_buttons->addWidget(m_cancel);
    m_buttons->addStretch();
    m_layout->addLayout(m_buttons);

    connect(m_cancel, &QPushButton::clicked, this, &XoChooseListDlg::ActCancelButton);
    connect(m_ok, &QPushButton::clicked, this, &XoChooseListDlg::ActOkButton);
    connect(m_list, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* item, QTreeWidgetItem*) { selectionChanged(item); });
    connect(m_list, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item, int) { doubleClicked(item); });
}

// Explicit numbers do not advance the automatic counter: adding with -1, 7, -1 gives 0, 7, 1. The
// number becomes the exec() result, so callers mixing both kinds must keep them distinct. Rows are
// sorted by text, so a number does not tell the row.
XoCLitem* XoChooseListDlg::newItem(const QString& text, void* user, int number)
{
    auto* item = new XoCLitem(m_list);
    item->number = number == -1 ? m_next++ : number;
    item->user = user;
    item->setText(0, text);
    return item;
}

void XoChooseListDlg::addItem(QString text, QPixmap* icon, void* user, int number)
{
    XoCLitem* item = newItem(text, user, number);
    if (icon) item->setIcon(0, QIcon(*icon));
    // The first item added becomes current, so OK works at once. It need not be the top row: after
    // adding "b" then "a", the list shows a, b with b current.
    if (m_list->topLevelItemCount() == 1) {
        m_list->setCurrentItem(item);
        m_current = item;
    }
}

void XoChooseListDlg::addItem(QString text, QImage* icon, void* user, int number)
{
    QPixmap pixmap;
    if (icon) pixmap = QPixmap::fromImage(*icon);
    // The conditional has type QPixmap*, which selects the other overload even for a null icon.
    // The local pixmap may go out of scope afterwards because that overload copies it into a
    // QIcon.
    addItem(std::move(text), icon ? &pixmap : nullptr, user, number);
}

// The cast relies on every row being an XoCLitem, which also binds code that adds rows through
// list(). A null item clears m_current, and OK then does nothing.
void XoChooseListDlg::selectionChanged(QTreeWidgetItem* item) { m_current = static_cast<XoCLitem*>(item); }

void XoChooseListDlg::doubleClicked(QTreeWidgetItem* item)
{
    m_current = static_cast<XoCLitem*>(item);
    if (item) ActOkButton();
}

void XoChooseListDlg::ActOkButton()
{
    if (!m_current || m_done) return;
    // Set before the signal, so a slot that triggers OK or Cancel again cannot emit a second
    // answer. It is not reset, so one instance gives one answer.
    m_done = true;
    emit selected(m_current->user);
    // The result is the item's number, not Accepted or Rejected: 0 is a valid choice here, and -1
    // means cancelled.
    done(m_current->number);
}

void XoChooseListDlg::ActCancelButton()
{
    if (m_done) return;
    m_done = true;
    // An item may carry a null user too, so only the result -1 identifies a cancel for certain.
    emit selected(nullptr);
    done(-1);
}

// Escape arrives here; routing it through the cancel handler makes it emit selected(nullptr) and
// return -1 instead of the base class's 0.
void XoChooseListDlg::reject() { ActCancelButton(); }

void XoChooseListDlg::closeEvent(QCloseEvent* e)
{
    ActCancelButton();
    e->accept();
}

// ---- track chooser ----

XoChooseTrackDlgItem::XoChooseTrackDlgItem(VmTrack* t) : QListWidgetItem(t->name), track(t) {}

// *result is read here to preselect a row, so it must be initialised before the dialog is built. A
// null result is accepted, and choices are then dropped.
XoChooseTrackDlg::XoChooseTrackDlg(QWidget* parent, QString caption, VmTrack* track, VmTrack** result)
    : QDialog(parent, kChooserFlags), m_result(result)
{
    setObjectName(QStringLiteral("XoTracksList"));
    setModal(true);
    setWindowTitle(caption);
    resize(216, 286);
    m_layout = new QVBoxLayout(this);
    m_layout->setSpacing(8);
    m_layout->setContentsMargins(8, 8, 8, 8);
    m_buttons = new QHBoxLayout;
    m_buttons->setSpacing(8);
    m_buttons->setContentsMargins(0, 0, 0, 0);
    m_previous = new QPushButton(tr("*&Previous"), this);
    m_previous->setObjectName(QStringLiteral("Previous"));
    m_previous->setShortcut(QKeySequence(Qt::ALT | Qt::Key_P));
    m_none = new QPushButton(tr("&None"), this);
    m_none->setObjectName(QStringLiteral("None"));
    m_none->setShortcut(QKeySequence(Qt::ALT | Qt::Key_N));
    for (QPushButton* b : {m_previous, m_none}) {
        b->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Fixed);
        // Keeps Enter from pressing one of these buttons, which would overwrite *result.
        b->setAutoDefault(false);
        m_buttons->addWidget(b);
    }
    m_layout->addLayout(m_buttons);
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("ListOfTracks"));
    m_layout->addWidget(m_list);
    connect(m_previous, &QPushButton::clicked, this, &XoChooseTrackDlg::ActPreviousButton);
    connect(m_none, &QPushButton::clicked, this, &XoChooseTrackDlg::ActNoneButton);

    // Climbs to the topmost track, then lists downwards until the given one, which is left out.
    // For A, B, C, D from top to bottom and track C, the rows are A and B. A null or topmost track
    // gives an empty list.
    VmTrack* top = track;
    while (top && top->above) top = top->above;
    for (VmTrack* t = top; t && t != track; t = t->below) {
        auto* item = new XoChooseTrackDlgItem(t);
        m_list->addItem(item);
        if (result && *result == t) m_list->setCurrentItem(item);
    }
    connect(m_list, &QListWidget::itemClicked, this, &XoChooseTrackDlg::ActItem);
    // Item views receive their mouse events on the viewport, so a filter on the list itself would
    // miss them.
    m_list->viewport()->installEventFilter(this);
}

// itemClicked is not emitted for a click beside the rows, hence this check. The event is still
// passed on to the list.
bool XoChooseTrackDlg::eventFilter(QObject* o, QEvent* e)
{
    if (o == m_list->viewport() && e->type() == QEvent::MouseButtonRelease &&
        !m_list->itemAt(static_cast<QMouseEvent*>(e)->position().toPoint()))
        ActItem(nullptr);
    return QDialog::eventFilter(o, e);
}

// A null item closes the dialog with *result unchanged.
void XoChooseTrackDlg::ActItem(QListWidgetItem* li)
{
    if (li && m_result) *m_result = static_cast<XoChooseTrackDlgItem*>(li)->track;
    close();
}

// Stores the TRACKback marker in place of a listed track, so the caller must test for it as well
// as for nullptr.
void XoChooseTrackDlg::ActPreviousButton()
{
    if (m_result) *m_result = VmTrack::TRACKback;
    close();
}

// Writes nullptr, unlike closing the window, which leaves the earlier value in *result.
void XoChooseTrackDlg::ActNoneButton()
{
    if (m_result) *m_result = nullptr;
    close();
}

void XoChooseTrackDlg::resizeEvent(QResizeEvent* e) { QDialog::resizeEvent(e); }

// Accepting directly bypasses QDialog's own close handling; the dialog is hidden, which ends
// exec() with the result still 0.
void XoChooseTrackDlg::closeEvent(QCloseEvent* e) { e->accept(); }

XoChooseTrackDlg* ChooseTrack(QWidget* parent, QString caption, VmTrack* track, VmTrack** result)
{
    return new XoChooseTrackDlg(parent, std::move(caption), track, result);
}
