// The media chooser's folder listing without widgets: the file-type filters made from the input
// formats, the listing of a folder (sub-folders, then files passing the filter) and the folding
// of runs of consecutively numbered files into one sequence entry, prefix[first,last].ext.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QString>
#include <cstdint>
#include <vector>

class QFileInfo;
class TwPlugIFormat;

// The pattern list of a format: "*." + extension + ";" for each declared extension.
QString format_filter(TwPlugIFormat* format);
// Whether the file's extension is one of the patterns of filter (without regard to case).
bool filter_file(const QFileInfo* file, const QString& filter);

// The input format flag of formats whose files may form numbered sequences.
constexpr uint32_t XO_IFORMAT_SEQUENCES = 0x400;

// Longest absolute path a media record holds (its file-name field has 384 bytes).
constexpr int XO_MEDIA_PATH_MAX = 383;

struct XoListedEntry {
    bool folder = false;
    QString name;      // shown: a file or folder name, or prefix[first,last].ext
    QByteArray path;   // the record's file name (8-bit): the absolute path, or folder/prefix.ext
    QDateTime created; // the file's status-change time, as the record's up-to-date test reads it
    QDateTime modified;
    uint64_t size = 0;   // bytes; 0 for folders
    uint32_t digits = 0; // sequence: number width, first and last number
    uint32_t sqfrom = 0;
    uint32_t sqto = 0;
};

struct XoListing {
    bool ok = false;                    // false: the folder could not be read
    bool isRoot = false;                // the folder is the file-system root (no ".." entry)
    std::vector<XoListedEntry> folders; // in name order, "." and ".." left out
    std::vector<XoListedEntry> files;   // single files and folded sequences, in name order
    int skipped = 0;                    // files whose path does not fit a media record
    uint64_t compared = 0;              // files compared with a run's start: at most one a file
};

// Lists dir: every file when nameFilter is "*", else those filter_file passes; with sequences,
// runs of files whose extension occurs in sequenceExts fold into one entry. A file whose
// absolute path is longer than a media record holds is left out and logged.
XoListing XoListFolder(const QDir& dir, const QString& nameFilter, const QString& sequenceExts, bool sequences);
