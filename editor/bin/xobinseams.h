// Where the bin's modal questions go: file names and dialogs of its own. The GUI runs them; tests
// and unattended runs install answers.
#pragma once

#include <QString>
#include <functional>

class QDialog;
class QWidget;
class TwOutputPreset;
struct t_TwMedia;

struct XoBinFileAsk {
    QWidget* parent = nullptr;
    QString objectName;
    QString caption;
    QString filter;
    bool save = false; // a name to write (an existing file may be chosen and is asked about later)
};
// The chosen file name, empty when cancelled. Null restores the toolkit's dialog.
using XoBinFileChooser = std::function<QString(const XoBinFileAsk&)>;
void XoBinSetFileChooser(XoBinFileChooser chooser);
QString XoBinChooseFile(const XoBinFileAsk& ask);

// The media chooser of Add Media: calls back once a picked file; 1 when accepted, 0 cancelled.
using XoBinMediaCallback = void (*)(void* user, t_TwMedia* media, QString folder);
using XoBinMediaChooser =
    std::function<int(QWidget* parent, const QString& caption, t_TwMedia* media, void* user, XoBinMediaCallback cb)>;
XoBinMediaChooser XoBinSetMediaChooser(XoBinMediaChooser chooser);
int XoBinChooseMedia(QWidget* parent, const QString& caption, t_TwMedia* media, void* user, XoBinMediaCallback cb);

// Runs a dialog of the bin modally and returns its result (exec() unless replaced).
using XoBinDialogRunner = std::function<int(QDialog*)>;
XoBinDialogRunner XoBinSetDialogRunner(XoBinDialogRunner runner);
int XoBinRunDialog(QDialog* dialog);

// The output-preset editor over the global list; may make another preset *current. True on OK.
using XoBinPresetEditor = std::function<bool(QWidget* parent, const QString& caption, TwOutputPreset** current)>;
void XoBinSetPresetEditor(XoBinPresetEditor editor);
bool XoBinEditPresets(QWidget* parent, const QString& caption, TwOutputPreset** current);

// A modal progress dialog of a long bin operation, reached through a seam so tests can cancel.
struct XoBinProgress {
    virtual ~XoBinProgress() = default;
    virtual void setValue(int step) = 0;
    virtual void setLabel(const QString& text) = 0;
    // Processes pending events once; true when the user cancelled.
    virtual bool poll() = 0;
};
using XoBinProgressMaker = std::function<XoBinProgress*(QWidget* parent, const QString& caption, int steps)>;
void XoBinSetProgressMaker(XoBinProgressMaker maker);
XoBinProgress* XoBinMakeProgress(QWidget* parent, const QString& caption, int steps);

// The media description of the information panel (rich text) and of the trim window.
using XoBinMediaDescriber = std::function<QString(t_TwMedia* media, int style)>;
void XoBinSetMediaDescriber(XoBinMediaDescriber describer);
QString XoBinMediaInfo(t_TwMedia* media, int style);

// The media player as the bin sees it: show puts a leaf's media (owner: the leaf) into the player
// and shows its window. The main window installs the editor's player; without one a double click
// on a media leaf and "Show in MediaPlayer" show nothing.
using XoBinPlayerShow = std::function<void(void* owner, t_TwMedia* media)>;
void XoBinSetPlayer(XoBinPlayerShow show);
// False when there is no player.
bool XoBinShowInPlayer(void* owner, t_TwMedia* media);

// Opens the manual at a topic (the bin window's F1); the shell's manual unless replaced.
using XoBinHelpOpener = std::function<void(QWidget* parent, const char* topic)>;
void XoBinSetHelpOpener(XoBinHelpOpener opener);
void XoBinOpenHelp(QWidget* parent, const char* topic);
