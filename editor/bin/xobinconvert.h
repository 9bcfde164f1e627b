// Conversion of a bin pane's selected media clips into new files: the "Conversion Settings"
// dialog, a small render graph per clip (the media source, then slow motion when the speed is not
// 1), the export with the pane's output preset and the import of the written file.
#pragma once

#include <QString>
#include <functional>

class XoCBItem;
class XoCBTree;

// The icon building of the converting pane's tree, stopped before the selection is copied and
// restarted when the run ends, so no lock of the tree is held across an export. Unset: nothing.
struct XoConvertHooks {
    std::function<void(XoCBTree*)> stopIcons;
    std::function<void(XoCBTree*)> restartIcons;
};
extern XoConvertHooks XoConvertHost;

// Speeds outside [kXoConvertSpeedMin, kXoConvertSpeedMax], and text that is not a number, become 1.
constexpr double kXoConvertSpeedMin = 0.00001;
constexpr double kXoConvertSpeedMax = 10000;
double XoConvertSpeed(const QString& typed);
// A speed as the dialog shows it (printf "%g").
QString XoConvertSpeedText(double speed);

// A template with white space stripped at both ends; the default when nothing is left.
QString XoConvertClipTemplate(const QString& typed);
QString XoConvertFileTemplate(const QString& typed);

// What a template's placeholders stand for.
struct XoConvertNames {
    QString clipName; // %clipname
    QString fpath;    // %fpath: the source's directory, no trailing separator
    QString fname;    // %fname: the source's name without directory and last extension
    QString fext;     // %fext: the source's extension, no dot
    QString newext;   // %newext: the output format's extension, no dot
};
// The source file's parts, as the local 8-bit name splits.
XoConvertNames XoConvertSourceNames(const QString& clipName, const char* fileName, const char* newExt);
// Replaces %clipname, %fpath, %fname, %fext and %newext, in that order, each over the result of
// the one before.
QString XoConvertCompose(const QString& tmpl, const XoConvertNames& names);
// The folder path of a container from below the tree's top-level item: "Media/Holiday/"; empty for
// the top-level item itself.
QString XoConvertFolderPath(const XoCBItem* container);
// The file an export writes for a name: "." and the extension appended unless the name already
// ends with them (in any case).
QByteArray XoConvertExportName(const QByteArray& name, const char* ext);
