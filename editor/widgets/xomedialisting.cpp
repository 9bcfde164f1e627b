#include "xomedialisting.h"

#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <cstring>
#include <list>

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
    QString lower;   // the listing's sort key: the name in lower case
    Numbered num;    // filled when sequences are folded
};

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
    std::list<Collected> files;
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
            files.push_back({fi, std::move(name), fi.fileName().toLower(), std::move(num)});
        }
    }
    while (!files.empty()) {
        Collected f = std::move(files.front());
        files.pop_front();
        XoListedEntry e;
        e.created = f.info.metadataChangeTime();
        e.modified = f.info.lastModified();
        e.size = uint64_t(f.info.size());
        Numbered first;
        if (sequences && probeIn(extensionProbe(f.name).toLower(), seqExts)) first = f.num;
        uint64_t last = first.number;
        if (first.ok) {
            // In name order the files sharing the prefix come together: the search ends at the
            // first file without it.
            const QString prefix = QFile::decodeName(first.prefix).toLower();
            for (auto it = files.begin(); it != files.end();) {
                if (!it->lower.startsWith(prefix)) break;
                const Numbered& c = it->num;
                if (!c.ok || c.width != first.width || c.prefix != first.prefix || c.ext != first.ext) {
                    ++it; // another pattern: passed over
                    continue;
                }
                if (c.number != last + 1) break;
                last = c.number;
                it = files.erase(it);
            }
        }
        QByteArray path;
        if (first.ok && last != first.number) {
            char shown[512];
            std::snprintf(shown, sizeof shown, "%s[%.*llu,%.*llu].%s", first.prefix.constData(), first.width,
                          (unsigned long long)first.number, first.width, (unsigned long long)last,
                          first.ext.constData());
            e.name = QString::fromLocal8Bit(shown);
            path = QFile::encodeName(f.info.absolutePath());
            if (!path.endsWith('/')) path += '/';
            path += first.prefix + '.' + first.ext;
            e.digits = uint32_t(first.width);
            e.sqfrom = uint32_t(first.number);
            e.sqto = uint32_t(last);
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
