#include "xomedialisting.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "iformat.h"
#include "xolog.h"

QString format_filter(TwPlugIFormat* f)
{
    QString out;
    if (!f || !f->exts) return out;
    for (int i = 0; i < f->extSlots - 1 && f->exts[i]; ++i)
        out += QStringLiteral("*.") + QString::fromLocal8Bit(f->exts[i]) + QLatin1Char(';');
    return out;
}

namespace {

// The probe "." + extension + ";" of an 8-bit name, or empty when the name has no extension
// (a "." only as the first character does not count).
QByteArray extensionProbe(const QByteArray& name)
{
    const qsizetype dot = name.lastIndexOf('.');
    if (dot < 1) return {};
    return name.mid(dot) + ';';
}

// The probe of the type filters: the last "." anywhere in the name.
QByteArray filterProbe(const QByteArray& name)
{
    const qsizetype dot = name.lastIndexOf('.');
    if (dot < 0) return {};
    return name.mid(dot) + ';';
}

// The probe occurs in filter after its first character, without regard to case.
bool probeIn(const QByteArray& probe, const QByteArray& filter)
{
    if (probe.isEmpty() || filter.size() < 2) return false;
    return QByteArrayView(filter).sliced(1).indexOf(probe.toLower()) >= 0;
}

// A file name split for the sequence search.
struct Numbered {
    bool ok = false;
    QByteArray prefix, ext;
    int width = 0;
    uint64_t number = 0;
};

Numbered splitNumbered(const QByteArray& name)
{
    Numbered n;
    const qsizetype dot = name.lastIndexOf('.');
    if (dot < 1) return n;
    qsizetype start = dot;
    while (start - 1 >= 1 && name[start - 1] >= '0' && name[start - 1] <= '9') --start;
    n.width = int(dot - start);
    // A number the record's 32-bit fields cannot hold is no sequence.
    if (n.width == 0 || n.width > 18) return n;
    for (qsizetype i = start; i < dot; ++i) n.number = n.number * 10 + uint64_t(name[i] - '0');
    if (n.number > 0xFFFFFFFFull) return n;
    n.prefix = name.left(start);
    n.ext = name.mid(dot + 1);
    n.ok = true;
    return n;
}

struct Collected {
    QFileInfo info;
    QByteArray name; // 8-bit
    Numbered num;    // filled when sequences are folded
    bool taken = false; // joined the run of an earlier file
    uint64_t last = 0;  // a run's start: the number of its last file
};

// Folds runs: a start looks at the later files of its own pattern (prefix, width and extension,
// compared exactly) in listing order; each consecutive number joins, any other number ends the
// run. Files of other patterns are passed over, so grouping the files by pattern first gives the
// same runs in one pass over the folder, whatever the names' case. Returns the files compared.
uint64_t foldRuns(std::vector<Collected>& files, const QByteArray& seqExts)
{
    QHash<QByteArray, std::vector<size_t>> patterns;
    for (size_t i = 0; i < files.size(); ++i) {
        const Numbered& n = files[i].num;
        if (!n.ok) continue;
        QByteArray key = n.prefix;
        key += '\0';
        key += n.ext;
        key += '\0';
        key += QByteArray::number(n.width);
        patterns[key].push_back(i);
    }
    uint64_t compared = 0;
    for (const std::vector<size_t>& members : std::as_const(patterns)) {
        // One pattern shares its extension: either every member may start a run or none.
        if (!probeIn(extensionProbe(files[members.front()].name).toLower(), seqExts)) continue;
        for (size_t i = 0; i < members.size();) {
            Collected& start = files[members[i]];
            start.last = start.num.number;
            size_t j = i + 1;
            for (; j < members.size(); ++j) {
                ++compared;
                Collected& c = files[members[j]];
                if (c.num.number != start.last + 1) break;
                start.last = c.num.number;
                c.taken = true;
            }
            i = j;
        }
    }
    return compared;
}

void logSkipped(const QByteArray& path)
{
    if (Log) Log->update("Media chooser: path too long for a media record, not listed: %s", path.constData());
}

} // namespace

bool filter_file(const QFileInfo* file, const QString& filter)
{
    if (!file) return false;
    return probeIn(filterProbe(QFile::encodeName(file->fileName())).toLower(), filter.toLocal8Bit().toLower());
}

XoListing XoListFolder(const QDir& dirIn, const QString& nameFilter, const QString& sequenceExts, bool sequences)
{
    XoListing out;
    QDir dir(dirIn);
    dir.makeAbsolute();
    if (!dir.exists() || !QFileInfo(dir.absolutePath()).isReadable()) return out;
    out.ok = true;
    out.isRoot = dir.isRoot();
    const QFileInfoList all = dir.entryInfoList(QStringList{QStringLiteral("*")},
                                                QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    const bool everyFile = nameFilter == QLatin1String("*");
    const QByteArray filter = nameFilter.toLocal8Bit().toLower();
    const QByteArray seqExts = sequenceExts.toLocal8Bit().toLower();
    std::vector<Collected> files;
    for (const QFileInfo& fi : all) {
        if (fi.isDir()) {
            XoListedEntry e;
            e.folder = true;
            e.name = fi.fileName();
            e.created = fi.metadataChangeTime();
            e.modified = fi.lastModified();
            out.folders.push_back(std::move(e));
        } else if (fi.isFile()) {
            QByteArray name = QFile::encodeName(fi.fileName());
            if (!everyFile && !probeIn(filterProbe(name).toLower(), filter)) continue;
            Numbered num = sequences ? splitNumbered(name) : Numbered();
            files.push_back({fi, std::move(name), std::move(num)});
        }
    }
    if (sequences) out.compared = foldRuns(files, seqExts);
    for (Collected& f : files) {
        if (f.taken) continue;
        XoListedEntry e;
        e.created = f.info.metadataChangeTime();
        e.modified = f.info.lastModified();
        e.size = uint64_t(f.info.size());
        const Numbered& first = f.num;
        QByteArray path;
        if (first.ok && f.last > first.number) {
            char shown[512];
            std::snprintf(shown, sizeof shown, "%s[%.*llu,%.*llu].%s", first.prefix.constData(), first.width,
                          (unsigned long long)first.number, first.width, (unsigned long long)f.last,
                          first.ext.constData());
            e.name = QString::fromLocal8Bit(shown);
            path = QFile::encodeName(f.info.absolutePath());
            if (!path.endsWith('/')) path += '/';
            path += first.prefix + '.' + first.ext;
            e.digits = uint32_t(first.width);
            e.sqfrom = uint32_t(first.number);
            e.sqto = uint32_t(f.last);
        } else {
            e.name = f.info.fileName();
            path = QFile::encodeName(f.info.absoluteFilePath());
        }
        if (path.size() > XO_MEDIA_PATH_MAX) {
            logSkipped(path);
            ++out.skipped;
            continue;
        }
        e.path = std::move(path);
        out.files.push_back(std::move(e));
    }
    return out;
}
