// The list of output presets in the preset editor: one row a preset, with a tile telling whether
// it writes video, audio or both, and its name; a row is renamed in place with a rename box.
#pragma once

#include <QListWidget>
#include <QListWidgetItem>
#include <QPixmap>
#include <QString>

class TwOutputPreset;
class XoRenameBox;
class TwOPresetListItem;

// 16 x 16 tiles: light cyan with a grey edge and navy letters VA, V and A.
extern const char* const XpmVideoAudio[];
extern const char* const XpmVideo[];
extern const char* const XpmAudio[];

class TwOPresetList : public QListWidget {
    Q_OBJECT
public:
    explicit TwOPresetList(QWidget* parent);
    ~TwOPresetList() override = default;

    TwOPresetListItem* row(int i) const;
    TwOPresetListItem* currentRow() const;

    XoRenameBox* renameBox = nullptr;
    TwOPresetListItem* renaming = nullptr;

private slots:
    void itemHasBeenRenamed(QString newname);
    void itemRenamingCancelled();
};

class TwOPresetListItem : public QListWidgetItem {
public:
    // Appends a row for the preset (not owned) at the end of the list.
    TwOPresetListItem(TwOPresetList* list, TwOutputPreset* preset);
    ~TwOPresetListItem() override = default;

    QString text() const { return ownText; }
    void setText(const QString& t);
    QPixmap pixmap() const { return ownPixmap; }
    static constexpr int kHeight = 18;

    // The tile again from the preset's flags (left as it is for a preset without either).
    void updatePixmap();
    // Opens the rename box over this row.
    void startRename();

    TwOutputPreset* preset = nullptr;
    QString ownText;
    QPixmap ownPixmap;
};
