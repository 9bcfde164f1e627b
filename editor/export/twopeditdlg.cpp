/*
 * Edits output presets through one list widget in both modes: its rows carry the presets, and the
 * current row decides which one `current` points to. A change of row runs slotCurrentChanged,
 * which shows the summary, sets the format boxes and ends in fmtypeselected. The type and format
 * boxes then write straight into `current`, followed by a new summary. In list mode these are the
 * global presets themselves, so changes count at once; in single mode the list is hidden and holds
 * one private copy, which accept or reject must delete.
 */
#include "twopeditdlg.h"

#include <QComboBox>
#include <QFile>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextEdit>
#include <QVBoxLayout>
#include <cstdio>

#include "oformat.h"
#include "twopresetlist.h"
#include "twoutputpreset.h"
#include "xoprompter.h"
#include "xoregularfile.h"
#include "xosavefile.h"

// The header string stands for 20 columns, 20 rows, 5 colours and 1 character per pixel, and has
// to be changed along with the rows.
const char* const XpmOPDlg[] = {
    "20 20 5 1",
    ". c None",
    "# c #000000",
    "g c #808080",
    "s c #C0C0C0",
    "y c #FFFF00",
    "....................",
    ".gggggggggggggggggg.",
    ".gssssssssssssssssg.",
    ".gssssssssgsssssssg.",
    ".gsssssssgygssssssg.",
    ".gsssssssgyygsssssg.",
    ".gsssssssgyyygssssg.",
    ".gssggggggyyyygsssg.",
    ".gsgyyyyyyyyyyygssg.",
    ".gsgyyyyyyyyyyyygsg.",
    ".gsgyyyyyyyyyyyygsg.",
    ".gsgyyyyyyyyyyyygsg.",
    ".gssggggggyyyyygssg.",
    ".gsssssssgyyyygsssg.",
    ".gsssssssgyyygssssg.",
    ".gsssssssgyygsssssg.",
    ".gsssssssgygssssssg.",
    ".gssssssssgsssssssg.",
    ".gggggggggggggggggg.",
    "....................",
};

QString TwVmesFileName(const QString& name)
{
    static const QRegularExpression last(QStringLiteral("[./:]"));
    // In "a.b/film" the last of the three characters is '/', so the result is "a.b/film.vmes": a
    // dot in a folder name does not count as a suffix. "film.txt" keeps its name, and so does
    // "film.", as the dot alone is enough.
    const qsizetype at = name.lastIndexOf(last);
    if (at < 0 || name.at(at) != u'.') return name + QStringLiteral(".vmes");
    return name;
}

TwOPEditDlg::TwOPEditDlg(QWidget* parent, const QString& caption, TwOutputPreset** preset, bool single)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      singleMode(single), callerPreset(preset)
{
    setObjectName(QStringLiteral("TwOPEditDlg"));
    setModal(true);
    setWindowTitle(caption);
    setWindowIcon(QPixmap(XpmOPDlg));
    setMinimumWidth(368);
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(8, 8, 8, 8);
    grid->setSpacing(8);
    int row = 0;

    auto* top = new QWidget(this);
    // List and buttons share the parent `top`, so hiding that one widget is enough in single mode.
    auto* th = new QHBoxLayout(top);
    th->setContentsMargins(0, 0, 0, 0);
    th->setSpacing(8);
    list = new TwOPresetList(top);
    th->addWidget(list);
    buttonColumn = new QWidget(top);
    auto* col = new QVBoxLayout(buttonColumn);
    col->setContentsMargins(0, 0, 0, 0);
    // Takes the address of the member, so that the new button ends up in the dialog's own pointer.
    auto button = [&](QPushButton** b, const char* name, const QString& text) {
        *b = new QPushButton(text, buttonColumn);
        (*b)->setObjectName(QString::fromLatin1(name));
        col->addWidget(*b);
    };
    button(&buttonCopy, "buttonCopy", tr("&Copy"));
    button(&buttonDelete, "buttonDelete", tr("&Delete"));
    button(&buttonRename, "buttonRename", tr("&Rename"));
    button(&buttonSave, "buttonSave", tr("&Save..."));
    button(&buttonLoad, "buttonLoad", tr("&Load..."));
    col->addStretch(1);
    th->addWidget(buttonColumn);
    grid->addWidget(top, row++, 0, 1, 4);

    // editName stays null in list mode; accept reads it only when singleMode is set.
    if (singleMode) {
        labelName = new QLabel(tr("Name"), this);
        labelName->setObjectName(QStringLiteral("labelName"));
        labelName->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        editName = new QLineEdit(preset && *preset ? (*preset)->Name : QString(), this);
        editName->setObjectName(QStringLiteral("editName"));
        grid->addWidget(labelName, row, 0);
        grid->addWidget(editName, row++, 1, 1, 3);
    }

    labelFormat = new QLabel(tr("Format"), this);
    labelFormat->setObjectName(QStringLiteral("labelFormat"));
    labelFormat->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    labelFormat->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
    grid->addWidget(labelFormat, row, 0);
    auto* fr = new QHBoxLayout;
    fr->setSpacing(8);
    comboFType = new QComboBox(this);
    comboFType->setObjectName(QStringLiteral("comboFType"));
    // The position of an entry is also the index into comboFormat and the argument of
    // XoFormatTypeFlags, so a new or moved entry needs the same change in the boxes and their
    // slots.
    comboFType->addItems({tr("Video + Audio"), tr("Video"), tr("Audio"), tr("Files sequence")});
    fr->addWidget(comboFType);
    // The loop variable is a reference to the pointer, which is how the array gets filled. The
    // boxes start hidden; fmtypeselected shows the one that belongs to the type.
    for (QComboBox*& box : comboFormat) {
        box = new QComboBox(this);
        box->setObjectName(QStringLiteral("comboFormat"));
        box->setMaxVisibleItems(32);
        box->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
        box->hide();
        fr->addWidget(box);
    }
    buttonOptions = new QPushButton(tr("Format &Settings..."), this);
    buttonOptions->setObjectName(QStringLiteral("buttonOptions"));
    buttonOptions->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    fr->addWidget(buttonOptions);
    grid->addLayout(fr, row++, 1, 1, 3);

    summary = new QTextEdit(this);
    summary->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    summary->setReadOnly(true);
    summary->setLineWrapMode(QTextEdit::NoWrap);
    summary->setFocusPolicy(Qt::NoFocus);
    QPalette pal = summary->palette();
    pal.setColor(QPalette::Base, QColor(180, 180, 190));
    summary->setPalette(pal);
    summary->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::MinimumExpanding);
    grid->addWidget(summary, row++, 0, 1, 4);
    auto* fake = new QLabel(QString(), this);
    fake->setObjectName(QStringLiteral("fake"));
    grid->addWidget(fake, row++, 0, 1, 4);

    auto* buttons = new QFrame(this);
    buttons->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    auto* bl = new QHBoxLayout(buttons);
    bl->setContentsMargins(0, 0, 0, 0);
    buttonOK = new QPushButton(tr("&OK"), buttons);
    buttonOK->setObjectName(QStringLiteral("buttonOK"));
    buttonOK->setDefault(true);
    buttonCancel = new QPushButton(tr("&Cancel"), buttons);
    buttonCancel->setObjectName(QStringLiteral("buttonCancel"));
    bl->addStretch();
    bl->addWidget(buttonOK);
    if (singleMode) bl->addSpacing(8);
    bl->addWidget(buttonCancel);
    bl->addStretch();
    // List mode has nothing to cancel, as its edits are already in the global presets. The OK
    // button becomes the closing one and still leads to accept.
    if (!singleMode) {
        buttonOK->setText(tr("&Close"));
        buttonCancel->hide();
    }
    grid->addWidget(buttons, row++, 0, 1, 4);

    // The boxes must be filled and the list connected before the first setCurrentItem below,
    // because that call runs slotCurrentChanged, which looks up the preset's format in them.
    XoFillFormatBoxes(comboFormat);
    connect(list, &QListWidget::currentItemChanged, this,
            [this](QListWidgetItem* c, QListWidgetItem*) { slotCurrentChanged(c); });

    if (!singleMode) {
        // Guarantees at least one row, which the fallback to row 0 below and the rule against
        // deleting the last preset build on.
        if (!TwOutputPreset::list) (new TwOutputPreset(QStringLiteral("Default")))->addToList();
        TwOPresetListItem* chosen = nullptr;
        for (TwOutputPreset* p = TwOutputPreset::list; p; p = p->next) {
            auto* r = new TwOPresetListItem(list, p);
            if (preset && p == *preset && !chosen) chosen = r;
        }
        // Without a preset from the caller, or with one that is not in the global list, the first
        // row is chosen.
        list->setCurrentItem(chosen ? chosen : list->row(0));
    } else {
        // The copy is not added to the global list. Only this row and `current` know it, so the
        // dialog has to delete it on both ways out.
        TwOutputPreset* copy = preset && *preset ? (*preset)->Copy() : new TwOutputPreset;
        list->setCurrentItem(new TwOPresetListItem(list, copy));
        top->hide();
    }

    connect(buttonOK, &QPushButton::clicked, this, &TwOPEditDlg::accept);
    connect(buttonCancel, &QPushButton::clicked, this, &TwOPEditDlg::reject);
    connect(buttonCopy, &QPushButton::clicked, this, &TwOPEditDlg::op_copy);
    connect(buttonDelete, &QPushButton::clicked, this, &TwOPEditDlg::op_delete);
    connect(buttonRename, &QPushButton::clicked, this, &TwOPEditDlg::op_rename);
    connect(buttonSave, &QPushButton::clicked, this, &TwOPEditDlg::op_save);
    connect(buttonLoad, &QPushButton::clicked, this, &TwOPEditDlg::op_load);
    connect(buttonOptions, &QPushButton::clicked, this, &TwOPEditDlg::fmtparams);
    // activated is sent for a choice by the user, not when code sets the index, so setting the
    // boxes in slotCurrentChanged does not come back through these slots.
    connect(comboFType, &QComboBox::activated, this, &TwOPEditDlg::fmtypeselected);
    connect(comboFormat[0], &QComboBox::activated, this, &TwOPEditDlg::fmt_va_selected);
    connect(comboFormat[1], &QComboBox::activated, this, &TwOPEditDlg::fmt_v_selected);
    connect(comboFormat[2], &QComboBox::activated, this, &TwOPEditDlg::fmt_a_selected);
    connect(comboFormat[3], &QComboBox::activated, this, &TwOPEditDlg::fmt_sq_selected);
}

void TwOPEditDlg::showSummary()
{
    summary->setHtml(current ? current->text() : QString());
    XoSummaryHeight(summary);
}

void TwOPEditDlg::slotCurrentChanged(QListWidgetItem* item)
{
    auto* row = static_cast<TwOPresetListItem*>(item);
    // The list reports null when no row is current. `current` must be cleared then, as the other
    // slots test it before they touch a preset.
    if (!row) {
        current = nullptr;
        buttonColumn->setEnabled(false);
        return;
    }
    buttonColumn->setEnabled(true);
    buttonDelete->setEnabled(list->count() > 1);
    // Must be set before showSummary and fmtypeselected, which both work on `current` and not on
    // the row.
    current = row->preset;
    showSummary();
    TwPlugOFormat* f = nullptr;
    // A negative type means there is nothing to show. Otherwise fmtypeselected is called by hand,
    // since setting the boxes does not trigger it.
    const int type = XoSelectPresetFormat(this, current, comboFType, comboFormat, &f);
    if (type >= 0) fmtypeselected(type);
}

void TwOPEditDlg::fmtypeselected(int i)
{
    if (!current || i < 0 || i >= XO_FORMAT_TYPES) return;
    for (int t = 0; t < XO_FORMAT_TYPES; ++t) comboFormat[t]->setVisible(t == i);
    // Flags has to be written before updatePixmap, which picks the row's picture from it.
    current->Flags = XoFormatTypeFlags(i);
    TwOPresetListItem* row = list->currentRow();
    if (!row) return;
    row->updatePixmap();
    TwPlugOFormat* f = XoFormatAt(comboFormat[i], comboFormat[i]->currentIndex());
    if (!f) return;
    // Compares by signature so that a preset which already has this format is left alone, as when
    // its row is merely selected. Only a real change of type reaches setFormat.
    if (TwPlugOFormat::findBySignature(current->Format) != f) current->setFormat(f);
    showSummary();
}

// Unlike fmtypeselected, this calls setFormat even if the same entry is picked again. The four
// slots below only add the number of their box.
void TwOPEditDlg::formatBoxSelected(int type, int i)
{
    if (!current) return;
    TwPlugOFormat* f = XoFormatAt(comboFormat[type], i);
    if (!f) return;
    current->setFormat(f);
    showSummary();
}

void TwOPEditDlg::fmt_va_selected(int i) { formatBoxSelected(0, i); }
void TwOPEditDlg::fmt_v_selected(int i) { formatBoxSelected(1, i); }
void TwOPEditDlg::fmt_a_selected(int i) { formatBoxSelected(2, i); }
void TwOPEditDlg::fmt_sq_selected(int i) { formatBoxSelected(3, i); }

void TwOPEditDlg::fmtparams()
{
    if (current && TwEditFormatParams(this, current)) showSummary();
}

void TwOPEditDlg::op_copy()
{
    TwOPresetListItem* row = list->currentRow();
    if (!row || !row->preset) return;
    TwOutputPreset* copy = row->preset->Copy();
    // "Default" becomes "Default Copy", and a copy of that "Default Copy Copy". Names are not
    // checked for duplicates; presets are told apart by pointer.
    const QString name = row->preset->Name + QStringLiteral(" Copy");
    copy->Name = name;
    copy->addToList();
    auto* r = new TwOPresetListItem(list, copy);
    // Makes the copy the current row, so that the edits that follow go to it and not to the
    // original.
    list->setCurrentItem(r);
}

void TwOPEditDlg::op_delete()
{
    TwOPresetListItem* row = list->currentRow();
    // Counted here as well as for the button's state, so the last preset stays whatever that state
    // is.
    if (!row || list->count() < 2) return;
    TwOutputPreset* p = row->preset;
    // Cleared first, because deleting the row can run slotCurrentChanged, which sets `current` to
    // the preset of the next row. Clearing it afterwards would lose that. The row goes before its
    // preset, since it holds a pointer to it.
    current = nullptr;
    delete row; // the list picks the next current row
    delete p;
    if (!list->currentItem() && list->count()) list->setCurrentRow(0);
}

void TwOPEditDlg::op_rename()
{
    // Only opens the edit box over the row; the name is written into the preset later, by
    // TwOPresetList::itemHasBeenRenamed.
    if (TwOPresetListItem* row = list->currentRow()) row->startRename();
}

void TwOPEditDlg::op_save()
{
    if (!current) return;
    XoFileAsk a;
    a.parent = this;
    a.caption = tr("Save Export Settings to file");
    a.start = current->Name;
    a.filter = QStringLiteral("Velmira Export Settings   (*.vmes)");
    a.save = true;
    const QString answer = XoChooseFile(a);
    if (answer.isEmpty()) return;
    // The suffix is added before the test for an existing file, so the question is about the name
    // really written: an answer of "film" asks about "film.vmes".
    const QString name = TwVmesFileName(answer);
    if (QFile::exists(name)) {
        XoPrompt q;
        q.kind = XO_PROMPT_INFO;
        q.parent = this;
        q.caption = QStringLiteral("Velmira");
        q.text = tr("Specified file already exists\n'") + name + tr("'\n\nAre you sure you want to overwrite it ?");
        q.buttons = {tr("&Overwrite"), tr("&Cancel")};
        // Button 1 is Cancel, for Enter as well as for Escape; only an answer of 0 goes on to
        // overwrite.
        q.defaultButton = 1;
        q.escapeButton = 1;
        if (XoAsk(q) != 0) return;
    }
    // Written whole beside the old file first: a failed save leaves it as it was.
    bool opened = false;
    // `opened` tells a file that could not be opened from one that failed while being written;
    // only the second gets the message below.
    const int ok = XoWriteWholeFile(
        QFile::encodeName(name).constData(), [this](FILE* f) { return current->save(f); }, &opened);
    if (!opened) return;
    if (!ok) {
        XoPrompt q;
        q.kind = XO_PROMPT_CRITICAL;
        q.parent = this;
        q.caption = QStringLiteral("Velmira");
        q.text = tr("Export Settings saving failed");
        q.buttons = {tr("&Continue")};
        XoAsk(q);
    }
}

void TwOPEditDlg::op_load()
{
    XoFileAsk a;
    a.parent = this;
    a.caption = tr("Add Export Settings from file");
    a.filter = QStringLiteral("Velmira Export Settings   (*.vmes);;All files   (*.*)");
    const QString name = XoChooseFile(a);
    if (name.isEmpty()) return;
    FILE* f = XoOpenRegular(QFile::encodeName(name).constData(), "rb", "export settings file");
    if (!f) return;
    auto* p = new TwOutputPreset;
    // Loaded before it joins the global list, so a preset that fails halfway can simply be deleted
    // and is never shown. The file is closed before the result is looked at, which covers both
    // outcomes.
    const int ok = p->load(f, 0);
    std::fclose(f);
    if (!ok) {
        delete p;
        XoPrompt q;
        q.kind = XO_PROMPT_CRITICAL;
        q.parent = this;
        q.caption = QStringLiteral("Velmira");
        q.text = tr("Export Settings loading failed");
        q.buttons = {tr("&Continue")};
        XoAsk(q);
        return;
    }
    p->addToList();
    const QSignalBlocker keep(list); // the current row does not change
    new TwOPresetListItem(list, p);
}

// In single mode the contents are copied into the caller's preset, whose address stays the same.
// In list mode the caller's pointer itself is changed to the selected preset.
void TwOPEditDlg::accept()
{
    if (singleMode) {
        TwOPresetListItem* row = list->row(0);
        TwOutputPreset* copy = row ? row->preset : nullptr;
        if (copy) {
            copy->Name = editName->text();
            if (callerPreset && *callerPreset) copy->CopyTo(*callerPreset);
            // Row and dialog outlive the copy, so both pointers to it are cleared before it is
            // deleted.
            if (row) row->preset = nullptr;
            current = nullptr;
            delete copy;
        }
    } else if (callerPreset) {
        *callerPreset = current;
    }
    QDialog::done(1);
}

// Escape and the window's close button end here too, also in list mode, where the result is 0 but
// changes already made to the global presets stay.
void TwOPEditDlg::reject()
{
    if (singleMode) {
        if (TwOPresetListItem* row = list->row(0)) {
            delete row->preset;
            row->preset = nullptr;
        }
        current = nullptr;
    }
    QDialog::done(0);
}
