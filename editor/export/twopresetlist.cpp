/*
 * Shows presets as rows with a name and a small picture, and lets a row be renamed in place.
 * startRename notes the row in the list's `renaming` and lays the one shared XoRenameBox over it;
 * itemHasBeenRenamed then writes the name to both that row and its preset. The rows point to
 * presets but do not delete them.
 */
#include "twopresetlist.h"

#include <QIcon>

#include "twoutputpreset.h"
#include "xorenamebox.h"

const char* const XpmVideoAudio[] = {
    "16 16 6 1",        ". c None",         "# c #000000",      "n c #000080",      "b c #0066CC",
    "c c #CCFFFF",      "g c #808080",      "................", "..gggggggggggg..", ".gccccccccccccg.",
    ".gccccccccccccg.", ".gccccccccccccg.", ".gncccncccncccg.", ".gncccnccncnccg.", ".gncccncncccncg.",
    ".gcncnccnnnnncg.", ".gcncnccncccncg.", ".gccncccncccncg.", ".gccccccccccccg.", ".gccccccccccccg.",
    ".gccccccccccccg.", "..gggggggggggg..", "................",
};
const char* const XpmVideo[] = {
    "16 16 6 1",        ". c None",         "# c #000000",      "n c #000080",      "b c #0066CC",
    "c c #CCFFFF",      "g c #808080",      "................", "..gggggggggggg..", ".gccccccccccccg.",
    ".gccccccccccccg.", ".gccccccccccccg.", ".gcccncccnccccg.", ".gcccncccnccccg.", ".gcccncccnccccg.",
    ".gccccncncccccg.", ".gccccncncccccg.", ".gcccccnccccccg.", ".gccccccccccccg.", ".gccccccccccccg.",
    ".gccccccccccccg.", "..gggggggggggg..", "................",
};
const char* const XpmAudio[] = {
    "16 16 6 1",        ". c None",         "# c #000000",      "n c #000080",      "b c #0066CC",
    "c c #CCFFFF",      "g c #808080",      "................", "..gggggggggggg..", ".gccccccccccccg.",
    ".gccccccccccccg.", ".gccccccccccccg.", ".gcccccnccccccg.", ".gccccncncccccg.", ".gcccncccnccccg.",
    ".gcccnnnnnccccg.", ".gcccncccnccccg.", ".gcccncccnccccg.", ".gccccccccccccg.", ".gccccccccccccg.",
    ".gccccccccccccg.", "..gggggggggggg..", "................",
};

TwOPresetList::TwOPresetList(QWidget* parent) : QListWidget(parent)
{
    setObjectName(QStringLiteral("TwOPresetList"));
    setViewMode(QListView::ListMode);
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setIconSize(QSize(16, 16));
    renameBox = new XoRenameBox(this);
}

// The cast relies on the list holding TwOPresetListItem rows only. An index out of range gives
// null, so callers have to test the result.
TwOPresetListItem* TwOPresetList::row(int i) const { return static_cast<TwOPresetListItem*>(item(i)); }

TwOPresetListItem* TwOPresetList::currentRow() const { return static_cast<TwOPresetListItem*>(currentItem()); }

void TwOPresetList::itemHasBeenRenamed(QString newname)
{
    renameBox->hide();
    if (renaming) {
        renaming->setText(newname);
        if (renaming->preset) renaming->preset->Name = newname;
    }
    setFocus();
}

// Row and preset still have the old name, as the typed text was only in the box.
void TwOPresetList::itemRenamingCancelled()
{
    renameBox->hide();
    setFocus();
}

TwOPresetListItem::TwOPresetListItem(TwOPresetList* list, TwOutputPreset* p)
    : QListWidgetItem(list), preset(p), ownText(p ? p->Name : QString())
{
    QListWidgetItem::setText(ownText);
    setSizeHint(QSize(0, kHeight));
    updatePixmap();
}

// The base setText is not virtual, so this version runs only through a TwOPresetListItem pointer.
// A call through the base class would leave ownText behind, and startRename would offer the old
// name.
void TwOPresetListItem::setText(const QString& t)
{
    ownText = t;
    QListWidgetItem::setText(t);
}

void TwOPresetListItem::updatePixmap()
{
    if (!preset) return;
    // Only the two lowest bits choose the picture: 1 is video, 2 is audio, 3 is both. Flags of 6
    // gives 6 & 3 = 2, the audio picture. With 0 the row keeps the icon it has.
    const unsigned f = preset->Flags & 3;
    if (f == 3)
        ownPixmap = QPixmap(XpmVideoAudio);
    else if (f == 1)
        ownPixmap = QPixmap(XpmVideo);
    else if (f == 2)
        ownPixmap = QPixmap(XpmAudio);
    else
        return;
    // The tile as it is, selected or not.
    QIcon icon;
    // Without a picture of its own for the selected state, Qt would make a tinted one from the
    // normal picture.
    for (QIcon::Mode m : {QIcon::Normal, QIcon::Selected, QIcon::Active}) icon.addPixmap(ownPixmap, m);
    setIcon(icon);
}

void TwOPresetListItem::startRename()
{
    auto* list = static_cast<TwOPresetList*>(listWidget());
    if (!list) return;
    // Must be set before the box is shown, as the box serves all rows and itemHasBeenRenamed finds
    // the row here.
    list->renaming = this;
    const QRect r = list->visualItemRect(this);
    XoRenameBox* box = list->renameBox;
    box->resize(r.width() + 2, r.height() + 2);
    // visualItemRect counts from the viewport, while the box is a child of the list itself, so the
    // corner has to be converted.
    box->move(list->viewport()->mapTo(list, r.topLeft()));
    box->setText(ownText);
    box->deselect();
    box->show();
    box->setFocus();
}
