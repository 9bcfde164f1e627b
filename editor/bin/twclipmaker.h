// Media and the registries: the input format a file is imported with, and the clip of an effect
// chosen to hold or process a media record. GUI thread; both choosers are modal.
#pragma once

#include <functional>

class QWidget;
class TwClip;
class XoChooseListDlg;
struct t_TwMedia;

// Lets the user pick the input format for the media's extension and gives it to the record.
// False when the name has no extension (no dialog), when the chooser is cancelled or nothing
// was chosen; true when the chosen format was set.
bool setMediaFormat(t_TwMedia* media, QWidget* parent);

// kinds: 1 video effects, 2 audio effects (bits). A new clip of the one accepting effect, or of
// the one the user picks; null when none accepts, the user cancels or no clip can be made.
TwClip* TwClipMakeByMedia(t_TwMedia* media, QWidget* parent, unsigned int kinds);

// Runs a chooser and gives its result; exec() unless a test installs its own. Returns the old.
using TwChooserRunner = std::function<int(XoChooseListDlg*)>;
TwChooserRunner TwSetChooserRunner(TwChooserRunner runner);
