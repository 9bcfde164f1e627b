// The title editor widget, its font list entries and the create-text dialog.
#include "xotwidget.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QStandardItemModel>
#include <QToolButton>
#include <cmath>

#include "xoprompter.h"
#include "xotarea.h"
#include "xotchar.h"
#include "xotfont.h"

namespace {

// A 16 x 16 two-colour picture of four text lines aligned left (0), right (1) or centred (2).
QIcon alignIcon(int align)
{
    QPixmap pm(16, 16);
    // A new pixmap's contents are undefined until filled.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    const int lengths[] = {14, 9, 14, 9};
    for (int i = 0; i < 4; ++i) {
        const int len = lengths[i];
        // A bar of 9 starts at 1 when aligned left, at 15 - 9 = 6 when right and at (16 - 9) / 2 =
        // 3 when centred. The bars of 14 start at 1 in all three pictures, so the short ones alone
        // show the alignment.
        const int x = align == 0 ? 1 : align == 1 ? 15 - len : (16 - len) / 2;
        p.fillRect(QRect(x, 2 + i * 4, len, 2), Qt::black);
    }
    return QIcon(pm);
}

// The dialog's 20 x 20 picture: a letter T on a white card.
QIcon dialogIcon()
{
    QPixmap pm(20, 20);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.fillRect(QRect(1, 1, 18, 18), Qt::white);
    p.setPen(Qt::black);
    // A one-pixel outline covers one pixel more than the rectangle's size, so 17 here follows the
    // edge of the 18-pixel card.
    p.drawRect(QRect(1, 1, 17, 17));
    p.fillRect(QRect(4, 4, 12, 3), Qt::black);
    p.fillRect(QRect(8, 7, 4, 9), Qt::black);
    return QIcon(pm);
}

// Cuts to one decimal towards zero instead of rounding, and 'g' drops a trailing zero: 12.39 gives
// "12.3" and 32.0 gives "32".
QString numberText(double v) { return QString::number(std::trunc(v * 10) / 10, 'g', 6); }

} // namespace

// ---- font list entries

XoTFontItem::XoTFontItem(XoTFont* f) : font(f)
{
    setEditable(false);
    // The name is read from the font file at the first opening, so the font must open once before
    // it can be listed. With a null font or a failed opening the text stays empty, which is how
    // the widget's constructor recognises entries to leave out.
    if (font && font->open()) {
        setText(font->name);
        font->closeIfUnused();
    }
}

// ---- the editor

XoTWidget::XoTWidget(QWidget* parent, unsigned int) : QFrame(parent)
{
    setObjectName(QStringLiteral("XoTWidget"));
    updating = false;
    // Must come before the font entries are made below, which walk XoTFont::root. Later widgets
    // find the list built and leave it as it is.
    XoTFont::buildFontList();

    auto* top = new QVBoxLayout(this);
    top->setContentsMargins(0, 0, 0, 0);

    area = new XoTArea(this);
    area->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::MinimumExpanding);

    auto* row1 = new QHBoxLayout();
    row1->setContentsMargins(4, 4, 4, 4);
    fontLabel = new QLabel(tr("Font") + QLatin1Char(' '), this);
    fontLabel->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    row1->addWidget(fontLabel);
    fontCombo = new QComboBox(this);
    fontCombo->setEditable(false);
    fontCombo->setMinimumWidth(72);
    fontCombo->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Preferred);
    row1->addWidget(fontCombo);
    row1->addSpacing(8);
    sizeLabel = new QLabel(tr("Size") + QLatin1Char(' '), this);
    sizeLabel->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
    row1->addWidget(sizeLabel);
    sizeCombo = new QComboBox(this);
    sizeCombo->setEditable(true);
    sizeCombo->setInsertPolicy(QComboBox::NoInsert);
    sizeCombo->addItems({QStringLiteral("10"), QStringLiteral("12"), QStringLiteral("14"), QStringLiteral("16"),
                         QStringLiteral("20"), QStringLiteral("24"), QStringLiteral("28"), QStringLiteral("32"),
                         QStringLiteral("48"), QStringLiteral("72")});
    row1->addWidget(sizeCombo);
    row1->addSpacing(16);
    top->addLayout(row1);

    auto* row2 = new QHBoxLayout();
    row2->setContentsMargins(4, 4, 4, 4);
    auto* hbox = new QWidget(this);
    hbox->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
    auto* hboxLayout = new QHBoxLayout(hbox);
    hboxLayout->setContentsMargins(0, 0, 0, 0);
    hboxLayout->setSpacing(0);
    // The buttons are checkable but form no exclusive group: alignClicked and
    // changeCurrentAlignment keep exactly one of them down. The align values are those stored in a
    // line, so the screen order left, centre, right is 0, 2, 1.
    auto makeButton = [&](const char* name, int align, const QString& tip) {
        auto* b = new QToolButton(hbox);
        b->setObjectName(QLatin1String(name));
        b->setCheckable(true);
        b->setFixedHeight(18);
        b->setIcon(alignIcon(align));
        b->setIconSize(QSize(16, 16));
        b->setToolTip(tip);
        hboxLayout->addWidget(b);
        return b;
    };
    bLeft = makeButton("bLeft", 0, tr("Align Left"));
    bCenter = makeButton("bCenter", 2, tr("Align Center"));
    bRight = makeButton("bRight", 1, tr("Align Right"));
    row2->addWidget(hbox);
    row2->addSpacing(16);
    spacingLabel = new QLabel(tr("Line spacing") + QLatin1Char(' '), this);
    spacingLabel->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
    row2->addWidget(spacingLabel);
    advanceCombo = new QComboBox(this);
    advanceCombo->setEditable(true);
    advanceCombo->setInsertPolicy(QComboBox::NoInsert);
    advanceCombo->setFixedWidth(48);
    advanceCombo->addItems(
        {QStringLiteral("24"), QStringLiteral("32"), QStringLiteral("48"), QStringLiteral("64"), QStringLiteral("96")});
    row2->addWidget(advanceCombo);
    kerningBox = new QCheckBox(tr("&Kerning"), this);
    kerningBox->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
    // Set before the connections are made, so kerningToggled does not run during construction.
    kerningBox->setChecked(true);
    kerningBox->hide();
    row2->addWidget(kerningBox);
    fitBox = new QCheckBox(tr("&Fit view"), this);
    fitBox->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
    fitBox->setChecked(false);
    row2->addWidget(fitBox);
    row2->addStretch();
    top->addLayout(row2);

    top->addWidget(area);
    top->setContentsMargins(2, 2, 2, 2);

    // activated reports choices by the user only, so selecting an entry from code changes no text.
    connect(fontCombo, &QComboBox::activated, this, &XoTWidget::fontChanged);
    // Unlike activated, editTextChanged also fires when code sets the text, which is why the
    // changeCurrent methods raise updating around it. Picking another list entry can reach
    // sizeChanged through both signals, with the same value.
    connect(sizeCombo, &QComboBox::editTextChanged, this, qOverload<const QString&>(&XoTWidget::sizeChanged));
    connect(sizeCombo, &QComboBox::activated, this, qOverload<int>(&XoTWidget::sizeChanged));
    connect(bLeft, &QToolButton::clicked, this, &XoTWidget::align_left);
    connect(bCenter, &QToolButton::clicked, this, &XoTWidget::align_center);
    connect(bRight, &QToolButton::clicked, this, &XoTWidget::align_right);
    connect(advanceCombo, &QComboBox::editTextChanged, this, qOverload<const QString&>(&XoTWidget::advanceChanged));
    connect(advanceCombo, &QComboBox::activated, this, qOverload<int>(&XoTWidget::advanceChanged));
    connect(kerningBox, &QCheckBox::toggled, this, &XoTWidget::kerningToggled);
    connect(fitBox, &QCheckBox::toggled, this, &XoTWidget::fitToggled);
    connect(area, &XoTArea::currentFontChanged, this, &XoTWidget::changeCurrentFont);
    connect(area, &XoTArea::currentSizeChanged, this, &XoTWidget::changeCurrentSize);
    connect(area, &XoTArea::currentAdvanceChanged, this, &XoTWidget::changeCurrentAdvance);
    connect(area, &XoTArea::currentAlignmentChanged, this, &XoTWidget::changeCurrentAlignment);
    connect(area, &XoTArea::textChanged, this, &XoTWidget::slotTextChanged);

    auto* model = qobject_cast<QStandardItemModel*>(fontCombo->model());
    for (XoTFont* f = XoTFont::root; f; f = f->next) {
        // The model takes ownership of an appended item; one that is left out has no owner and is
        // deleted here.
        auto* item = new XoTFontItem(f);
        if (item->text().isEmpty())
            delete item;
        else
            model->appendRow(item);
    }
    // Sorting separates the row numbers from the order of the XoTFont list, so a row's font has to
    // be read from its item with fontOf.
    model->sort(0, Qt::AscendingOrder);

    fitBox->hide();
    if (!XoTFont::root) {
        setDisabled(true);
        area->viewport()->setCursor(Qt::ForbiddenCursor);
    } else {
        // The tools start with the attributes at the cursor.
        changeCurrentFont(area->currentFont);
        changeCurrentSize(area->currentSize);
        changeCurrentAdvance(area->currentAdvance);
        changeCurrentAlignment(area->currentAlignment);
    }
}

// Null for a row outside the list, including the -1 of a combo box without a selection.
XoTFont* XoTWidget::fontOf(int i) const
{
    auto* model = qobject_cast<QStandardItemModel*>(fontCombo->model());
    auto* item = model ? dynamic_cast<XoTFontItem*>(model->item(i)) : nullptr;
    return item ? item->font : nullptr;
}

// Reaches the current line even when nothing is selected in it, and every other line that has a
// selection. Callers that change just the font pass size 0; those that change just the size pass a
// null font.
void XoTWidget::setMarked(bool whole, XoTFont* font, double size)
{
    for (XoTCharline* l = area->firstLine; l; l = l->next)
        if (l == area->currentLine || l->hasSelection()) l->set(whole, font, size);
}

void XoTWidget::afterChange()
{
    area->fit();
    area->refresh();
    area->check_FS();
    // Emitted on the area, so that listeners of the area and, through slotTextChanged, listeners
    // of this widget are both told.
    emit area->textChanged();
    area->viewport()->update();
}

// Replaces the text of the current line only. The first run is kept and reused, so the new text
// takes over its attributes, and the later runs are deleted. The text is copied unit by unit
// without being split into lines. Does nothing without a current line or a run in it.
void XoTWidget::setTText(const QString& text)
{
    XoTCharline* line = area->currentLine;
    if (!line || !line->blocks) return;
    XoTCharblock* first = line->blocks;
    for (XoTCharblock* r = first->next; r;) {
        // Read before the delete, since the link goes with the run.
        XoTCharblock* n = r->next;
        delete r;
        r = n;
    }
    // The runs behind it are gone, so the link has to be cleared before anything walks the line
    // again.
    first->next = nullptr;
    if (int64_t(text.size()) > first->capacity) first->enlarge(unsigned(text.size()));
    for (int i = 0; i < text.size(); ++i) {
        first->chars[size_t(i)] = text.at(i).unicode();
        // Selection marks belong to character places, so an old mark would otherwise select a new
        // character.
        first->selected[size_t(i)] = 0;
    }
    first->count = uint32_t(text.size());
    // The same order as in kerningToggled: the run, then its line, then the area.
    first->recalc();
    line->lineMetrics();
    area->fit();
    area->refresh();
    emit area->textChanged();
}

void XoTWidget::slotTextChanged() { emit textChanged(); }

void XoTWidget::fontChanged(int i)
{
    if (updating) return;
    XoTFont* f = fontOf(i);
    if (!f) return;
    // With no selection in the current line the choice is only stored as the area's current font
    // and existing characters keep theirs.
    if (!area->currentLine || !area->currentLine->hasSelection()) {
        area->currentFont = f;
        area->viewport()->update();
        return;
    }
    setMarked(false, f, 0);
    afterChange();
}

// The index is ignored and the shown text read instead, so picked and typed sizes take one path.
void XoTWidget::sizeChanged(int) { sizeChanged(sizeCombo->currentText()); }

void XoTWidget::sizeChanged(const QString& sz)
{
    if (updating) return;
    const double s = sz.toDouble();
    if (!area->currentLine || !area->currentLine->hasSelection()) {
        area->currentSize = s;
        area->viewport()->update();
        return;
    }
    setMarked(false, nullptr, s);
    afterChange();
}

void XoTWidget::advanceChanged(int) { advanceChanged(advanceCombo->currentText()); }

void XoTWidget::advanceChanged(const QString& sz)
{
    if (updating) return;
    const double a = sz.toDouble();
    // The advance belongs to a line and not to its characters, so the current line changes even
    // without a selection.
    for (XoTCharline* l = area->firstLine; l; l = l->next)
        if (l == area->currentLine || l->hasSelection()) l->advance = a;
    afterChange();
}

// Applies to every run of the current line, whatever is selected. Each run is measured again
// before the line's metrics are taken.
void XoTWidget::kerningToggled(bool on)
{
    XoTCharline* line = area->currentLine;
    if (!line) return;
    for (XoTCharblock* r = line->blocks; r; r = r->next) {
        r->kerning = on;
        r->recalc();
    }
    line->lineMetrics();
    area->fit();
    area->refresh();
    emit area->textChanged();
    area->viewport()->update();
}

void XoTWidget::fitToggled(bool on)
{
    // Set before fit() is called, so that the call already works in the new mode.
    area->fitMode = on;
    area->fit();
    emit area->textChanged();
    area->refresh();
    area->viewport()->update();
    sizeLabel->setEnabled(!on);
    sizeCombo->setEnabled(!on);
}

void XoTWidget::alignClicked(QToolButton* b, int align)
{
    // A click flips a checkable button before clicked is emitted. Finding it up therefore means
    // the active alignment was clicked again: the button is pressed back down and the lines stay
    // as they are.
    if (!b->isChecked()) {
        updating = true;
        b->setChecked(true);
        updating = false;
        return;
    }
    if (updating) return;
    // The other two buttons are not released here; changeCurrentAlignment does that when the area
    // reports the alignment.
    for (XoTCharline* l = area->firstLine; l; l = l->next)
        if (l == area->currentLine || l->hasSelection()) l->align = align;
    area->refresh();
    area->check_FS();
    emit area->textChanged();
}

void XoTWidget::align_left() { alignClicked(bLeft, 0); }
void XoTWidget::align_center() { alignClicked(bCenter, 2); }
void XoTWidget::align_right() { alignClicked(bRight, 1); }

void XoTWidget::changeCurrentFont(XoTFont* fnt)
{
    // The flag is plain, not a counter: it is false after this call even if it was true before, so
    // these methods must not be called in the middle of another guarded stretch.
    updating = true;
    // In a combo box that is not editable this selects the entry with that text and leaves the
    // selection alone when there is none.
    if (fnt) fontCombo->setCurrentText(fnt->name);
    updating = false;
}

void XoTWidget::changeCurrentSize(double size)
{
    // Without the guard the shown text would come back through sizeChanged as a user's choice, and
    // a size of 12.39 would be written back as 12.3.
    updating = true;
    sizeCombo->setEditText(numberText(size));
    updating = false;
}

void XoTWidget::changeCurrentAdvance(double ad)
{
    // Guarded because advanceChanged would otherwise give the current line's shown advance to
    // every line with a selection.
    updating = true;
    advanceCombo->setEditText(numberText(ad));
    updating = false;
}

void XoTWidget::changeCurrentAlignment(int a)
{
    updating = true;
    bRight->setChecked(a == 1);
    bCenter->setChecked(a == 2);
    // Left is also shown for any value other than 1 and 2, so one button is always down.
    bLeft->setChecked(a != 1 && a != 2);
    updating = false;
}

// ---- the create-text dialog

QString XoCreateTextDlg::sample;

XoCreateTextDlg::XoCreateTextDlg(QWidget* parent, const char* caption, VmTimeline* tl) : QDialog(parent), timeline(tl)
{
    setObjectName(QStringLiteral("XoCreateTextDlg"));
    setModal(true);
    setWindowTitle(caption ? QString::fromUtf8(caption) : tr("Create text"));
    setWindowIcon(dialogIcon());
    setSizeGripEnabled(true);
    resize(400, 300);

    auto* top = new QVBoxLayout(this);
    top->setContentsMargins(4, 4, 4, 4);
    textWidget = new XoTWidget(this, 0xffff);
    top->addWidget(textWidget);
    hullBox = new QCheckBox(tr("&Hull for every char"), this);
    top->addWidget(hullBox);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch();
    okButton = new QPushButton(tr("O&K"), this);
    buttons->addWidget(okButton);
    buttons->addSpacing(16);
    cancelButton = new QPushButton(tr("&Cancel"), this);
    buttons->addWidget(cancelButton);
    buttons->addStretch();
    top->addLayout(buttons);
    connect(okButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);

    // Filled by the first dialog and shared by later ones. Translating it here, not in the
    // static's initialiser, lets tr() use translators installed at program start.
    if (sample.isEmpty()) sample = tr("Sample string");
    textWidget->setTText(sample);

    // The named sans-serif face when the list has it, else the first sans-serif face of the
    // sorted list, else the list's first entry.
    QComboBox* fonts = textWidget->fontCombo;
    fonts->setCurrentText(QStringLiteral("Arial"));
    // A face missing from the list leaves the selection unchanged, so the text has to be read back
    // to learn whether it was found.
    if (fonts->currentText().compare(QLatin1String("Arial"), Qt::CaseInsensitive) != 0) {
        for (int i = 0; i < fonts->count(); ++i) {
            XoTFont* f = textWidget->fontOf(i);
            if (f && f->isSansSerif()) {
                fonts->setCurrentIndex(i);
                break;
            }
        }
    }
    // Selecting from code does not emit activated, so the font is applied to the sample by hand.
    // The index is -1 when the list is empty.
    if (fonts->currentIndex() >= 0) {
        textWidget->setMarked(true, textWidget->fontOf(fonts->currentIndex()), 0);
        textWidget->afterChange();
    }
    // updating is not raised here, so this edit runs sizeChanged, which, with nothing selected,
    // only stores the area's current size. The characters already there get theirs from setMarked
    // below.
    textWidget->sizeCombo->setEditText(QString::number(32.0, 'g', 6));
    textWidget->setMarked(true, nullptr, 32.0);
    textWidget->afterChange();
}

int XoCreateTextDlg::ask()
{
    XoPrompt q;
    q.kind = XO_PROMPT_QUESTION;
    q.parent = parentWidget();
    q.caption = windowTitle();
    q.text = tr("Make a text for the timeline");
    q.buttons = {tr("O&K"), tr("&Cancel")};
    q.defaultButton = 0;
    q.escapeButton = 1;
    // The answer is a button's place in q.buttons, so accepting gives 0 and anything else gives 1,
    // the escape button. The last line turns that number back into a dialog result.
    q.dialog = [this]() { return exec() == QDialog::Accepted ? 0 : 1; };
    return XoAsk(q) == 0 ? QDialog::Accepted : QDialog::Rejected;
}
