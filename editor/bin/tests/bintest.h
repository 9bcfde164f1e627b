// Shared pieces of the bin's tests: a bin window in a private home, a prompter that records,
// the log in a file, registered test effects and media records made by hand.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "effect.h"
#include "twclipboardwindow.h"
#include "twmedia.h"
#include "xobinseams.h"
#include "xobinviews.h"
#include "xocbitem.h"
#include "xoclipboard.h"
#include "xoiteminfo.h"
#include "xolog.h"
#include "xoprompter.h"
#include "xosearchboard.h"

namespace bintest {

inline qint64 key(const QPixmap& p) { return p.cacheKey(); }

// Every question asked, answered with the escape (or first) button.
struct Prompts {
    std::vector<XoPrompt> asked;
    XoPrompter old;
    Prompts()
    {
        old = XoSetPrompter([this](const XoPrompt& q) {
            asked.push_back(q);
            return q.escapeButton >= 0 ? q.escapeButton : 0;
        });
    }
    ~Prompts() { XoSetPrompter(old); }
};

// The global log at level 1 into a file; lines() reads what was logged.
struct LogFile {
    QTemporaryDir dir;
    XoLog* saved = nullptr;
    XoLog log;
    LogFile() : log(dir.path() + "/log.txt", 0)
    {
        saved = Log;
        Log = &log;
        log.level = 1;
    }
    ~LogFile() { Log = saved; }
    QStringList lines() const
    {
        QFile f(dir.path() + "/log.txt");
        if (!f.open(QIODevice::ReadOnly)) return {};
        QStringList out;
        for (const QByteArray& l : f.readAll().split('\n'))
            if (!l.trimmed().isEmpty()) out << QString::fromLocal8Bit(l).trimmed();
        return out;
    }
    bool has(const QString& text) const
    {
        for (const QString& l : lines())
            if (l.endsWith(text)) return true;
        return false;
    }
};

// A bin window over a private home folder (vmedit.twcb and vmedit.twkw go there).
struct World {
    QTemporaryDir home;
    std::unique_ptr<TwClipBoardWindow> window;
    explicit World(bool userBin = true)
    {
        window = std::make_unique<TwClipBoardWindow>(nullptr, userBin, home.path());
        XoClipBoardWindowOne = window.get();
    }
    ~World()
    {
        if (XoClipBoardWindowOne == window.get()) XoClipBoardWindowOne = nullptr;
        window.reset();
    }
    XoClipBoard* pane() const { return window->projectTab; }
    QString file(const QString& name) const { return home.path() + "/" + name; }
};

// A registered effect of the test (removed from the registry when it goes).
inline TwEffect* addEffect(const char* name, const char* sign, bool video = true, bool audio = false)
{
    auto* e = new TwEffect(QString::fromLatin1(name), sign, 1, nullptr);
    // Renders that give nothing: the icon thread may call them for clips placed in a timeline.
    using Picture = t_XoPic* (*)(t_XoHostInfo*);
    using Sound = t_XoSound* (*)(t_XoHostInfo*);
    if (video)
        e->RenderVideoFunction = reinterpret_cast<void*>(Picture([](t_XoHostInfo*) -> t_XoPic* { return nullptr; }));
    if (audio)
        e->RenderAudioFunction = reinterpret_cast<void*>(Sound([](t_XoHostInfo*) -> t_XoSound* { return nullptr; }));
    e->hasCode = true;
    e->addList(nullptr);
    return e;
}

// A media record of a file with the given stream kinds (1 video, 2 audio), examined already.
inline t_TwMedia* media(const char* fname, std::vector<unsigned> kinds = {1, 2}, double end = 4.0, double rate = 25.0)
{
    t_TwMedia* m = TwMediaCreate(0);
    std::strncpy(m->fname, fname, sizeof m->fname - 1);
    for (size_t i = 0; i < kinds.size() && i < 4; ++i) {
        m->stream[i].kind = kinds[i];
        m->flags |= kinds[i];
        if (kinds[i] == 1) {
            m->stream[i].u.timebase = rate;
            m->stream[i].width = 720;
            m->stream[i].height = 576;
        }
        m->streams = unsigned(i + 1);
    }
    m->start = 0;
    m->end = end;
    return m;
}

// The record walker's view of a bin file (a null object when it refused the file).
// mode "project": the first bin record among a project file's top-level records.
inline QJsonObject walk(const QString& path, QString* error = nullptr, const QString& mode = QString())
{
    QProcess p;
    QStringList args{QStringLiteral(VM_BINWALK), path};
    if (!mode.isEmpty()) args << mode;
    p.start(QStringLiteral(VM_PYTHON), args);
    p.waitForFinished(60000);
    if (error) *error = QString::fromLocal8Bit(p.readAllStandardError());
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return {};
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

inline std::vector<uint8_t> bytesOf(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray b = f.readAll();
    return std::vector<uint8_t>(b.begin(), b.end());
}

inline bool writeBytes(const QString& path, const std::vector<uint8_t>& b)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    return f.write(reinterpret_cast<const char*>(b.data()), qint64(b.size())) == qint64(b.size());
}

// A bin file written by the pane for item (null: the root).
inline bool saveTo(XoClipBoard* pane, const QString& path, XoCBItem* item = nullptr)
{
    FILE* f = std::fopen(QFile::encodeName(path).constData(), "wb");
    if (!f) return false;
    const int r = pane->save_file(f, item);
    std::fclose(f);
    return r != 0;
}

inline int loadFrom(XoClipBoard* pane, const QString& path, XoCBItem* into)
{
    FILE* f = std::fopen(QFile::encodeName(path).constData(), "rb");
    if (!f) return -99;
    const int r = pane->load_file(f, into);
    std::fclose(f);
    return r;
}

// Leaf names of a container in leaf-list order.
inline QStringList leafNames(XoCBItem* c)
{
    QStringList out;
    for (XoCBLeaf* l = c ? c->firstLeaf : nullptr; l; l = l->next) out << l->name;
    return out;
}

inline QStringList childNames(XoCBItem* c)
{
    QStringList out;
    for (int i = 0; c && i < c->childCount(); ++i) out << c->child(i)->text(0);
    return out;
}

} // namespace bintest
