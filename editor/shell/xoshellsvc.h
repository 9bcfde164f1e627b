// Small services of the shell that windows all over the editor call: the status line, the PDF
// manual, the installed translations and the recent-files list.
#pragma once

#include <QString>
#include <functional>

class QWidget;

// ---- status line ----
// Shows a text in the main window's status line and logs it at level 1. Before the main window
// has handed over its status line nothing happens. The printf form formats into 1024 bytes; a
// longer text is refused (nothing shown).
void message(const QString& text);
void message(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Shows a text in the status line and writes it to the log whatever the log level (once).
void messageLogged(const QString& text);
// Where message shows its texts; the main window installs it (null: none).
using XoStatusSink = std::function<void(const QString&)>;
void XoSetStatusSink(XoStatusSink sink);

// ---- manual ----
// The outside viewer, started with the document's path as its only argument (no shell); the
// key "Preferences"/"PdfViewer" of the configuration names another.
extern QString XoPdfViewer;    // "xdg-open"
extern QString XoMakerAddress; // shown when no manual is found
// Opens the manual of the interface language (file null or empty) or the given PDF file. The
// topic is not used. Always 0.
int ReferenceHelp(QWidget* parent, const char* file, const char* topic);

// ---- translations ----
constexpr int XO_LANG_SLOTS = 128;
// Slot 0 "EN"; then one upper-case code per translation file, a null after the last.
extern const char* XoLangs[XO_LANG_SLOTS];
extern int XoLanguage;
// Fills XoLangs from "<short name>_*.qm" in the program directory (absolute paths only).
void ScanLanguages();

// ---- recent files ----
constexpr int XO_RECENT_COUNT = 16;
constexpr int XO_RECENT_SIZE = 384;
extern char RecentFiles[XO_RECENT_COUNT][XO_RECENT_SIZE];
// Puts the name at the head of the list and writes "RecentFiles"/"File%d" into MAINcfg. A name
// whose 8-bit form does not fit an entry is refused; returns false then.
bool recent_files_update(const QString& fileName);

// ---- icon frames ----
// buildIconFrames frees its own temporary pictures; nothing is left to release.
void freeIconFramesTmpPics();
