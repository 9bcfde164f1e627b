// The output format chooser shared by the export dialog and the preset editor: the format-type
// box, one format box per type (each entry carries its format in its item data), the rule that
// picks a preset's format, the format settings dialog and the summary's height.
#pragma once

#include <QString>
#include <functional>

class QComboBox;
class QDialog;
class QTextEdit;
class QWidget;
class TwOutputPreset;
class TwPlugOFormat;

// Format types: 0 "Video + Audio" (VASaver), 1 "Video" (VideoSaver), 2 "Audio" (AudioSaver),
// 3 "Files sequence" (VideoSaveFrame).
constexpr int XO_FORMAT_TYPES = 4;
// The flags word a type sets: 3, 1, 2, 1.
unsigned XoFormatTypeFlags(int type);
// Why a type cannot be chosen: no loaded output format writes what it stands for.
QString XoFormatTypeMissing(int type);
// Whether the format declares the saver of the type.
bool XoFormatHasType(const TwPlugOFormat* f, int type);

// One entry of a format box: the format's name after its last "/", and the format.
struct FmtListItem {
    QString text;
    TwPlugOFormat* format = nullptr;
    explicit FmtListItem(TwPlugOFormat* f);
    // Appends the entry to the box (its text; the format in the item data).
    void appendTo(QComboBox* box) const;
};
// The format of entry i of a format box; null when there is none.
TwPlugOFormat* XoFormatAt(const QComboBox* box, int i);

// Fills the four boxes from the registry, most recently registered format first.
void XoFillFormatBoxes(QComboBox* const boxes[XO_FORMAT_TYPES]);
// The first type whose box has an entry; -1 when none has.
int XoFirstSuitableType(QComboBox* const boxes[XO_FORMAT_TYPES]);

// Selects a preset's format in the chooser: the type it is shown under (its box's current entry
// moved to the format when the box lists it, the type box's current entry set); *format the
// registered format, null when the preset names none, has no flags or names one that is not
// registered (after the "Plug-in is absent" message; *absent then true). -1 when no type has
// formats.
int XoSelectPresetFormat(QWidget* parent, const TwOutputPreset* preset, QComboBox* typeBox,
                         QComboBox* const boxes[XO_FORMAT_TYPES], TwPlugOFormat** format, bool* absent = nullptr);

// The summary's minimum height: its font's line height times its lines, plus 8.
void XoSummaryHeight(QTextEdit* summary);

// Lets the user edit the settings of the preset's format: the format's own dialog, the
// data-block dialog of its form (checked by the format, again after a rejection), or the plain
// picture and sound dialog. True when the preset was changed and accepted.
bool TwEditFormatParams(QWidget* parent, TwOutputPreset* preset);
// Whether a registered format has the preset's signature.
bool XoOutputPresetIsValid(const TwOutputPreset* preset);

// Runs the settings dialogs modally; tests answer them (null: exec()).
using XoFormatDialogRunner = std::function<int(QDialog* dialog)>;
XoFormatDialogRunner XoSetFormatDialogRunner(XoFormatDialogRunner runner);
// Runs a settings dialog through the runner.
int XoRunFormatDialog(QDialog* dialog);
// Runs a settings dialog made with new through the runner, then frees it: a dialog destroyed on
// close is gone once exec() returns, one a runner answered is still there.
int XoRunFormatDialogOnce(QDialog* dialog);
