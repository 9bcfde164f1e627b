// The media chooser's folder listing (type filter and sequence folding) on 1,000 to 100,000
// files, numbered, mixed and named alike but for letter case, beside QDir::entryInfoList of the same folder (alone, and
// with each entry's times and size read); the icon thread's icons per second beside one ffprobe
// per file over the same pictures; RGBQuad on a 256 x 256 picture beside filling that picture
// with one colour.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "cnumbers.h"
#include "iformat.h"
#include "xocolorbar.h"
#include "xomediaicon.h"
#include "xomedialisting.h"
#include "xopic.h"
#include "xosmitem.h"

namespace {

const QString kFilter = QStringLiteral("*.png;*.tga;");
const QString kSequenceExts = QStringLiteral("*.png;*.tga;;");

// One folder per (count, kind): 0 numbered pictures; 1 a third numbered pictures, a third text
// files and a third pictures with unnumbered names; 2 pairs of numbered pictures whose names
// differ only in letter case (every name's case-blind prefix shared by all the others).
const QDir& folder(int count, int kind)
{
    static std::map<std::pair<int, int>, std::unique_ptr<QTemporaryDir>> made;
    auto& slot = made[{count, kind}];
    if (!slot) {
        slot = std::make_unique<QTemporaryDir>();
        for (int i = 0; i < count; ++i) {
            QString name = QString::asprintf("img%05d.png", i);
            if (kind == 1 && i % 3 == 1) name = QString::asprintf("notes_%d.txt", i);
            if (kind == 1 && i % 3 == 2) name = QString::asprintf("shot_%c%d.tga", 'a' + i % 26, i * 7);
            if (kind == 2) {
                QByteArray stem = "abcdefghijklmnopq";
                for (int b = 0; b < stem.size(); ++b)
                    if ((i / 2) & (1 << b)) stem[b] = char(stem[b] - 'a' + 'A');
                name = QString::fromLatin1(stem) + (i % 2 ? QStringLiteral("2.png") : QStringLiteral("1.png"));
            }
            QFile(slot->filePath(name)).open(QIODevice::WriteOnly);
        }
    }
    static QDir dir;
    dir = QDir(slot->path());
    return dir;
}

void Listing(benchmark::State& st)
{
    const QDir& dir = folder(int(st.range(0)), int(st.range(1)));
    size_t entries = 0;
    for (auto _ : st) {
        const XoListing l = XoListFolder(dir, kFilter, kSequenceExts, true);
        entries = l.files.size();
        benchmark::DoNotOptimize(entries);
    }
    st.counters["entries"] = double(entries);
    st.SetItemsProcessed(int64_t(st.iterations()) * st.range(0));
}

void QDirAlone(benchmark::State& st)
{
    const QDir& dir = folder(int(st.range(0)), int(st.range(1)));
    for (auto _ : st) {
        const QFileInfoList all =
            dir.entryInfoList(QStringList{QStringLiteral("*")}, QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
        benchmark::DoNotOptimize(all.size());
    }
    st.SetItemsProcessed(int64_t(st.iterations()) * st.range(0));
}

// The same with each entry's times and size read, as a listing shows them.
void QDirWithTimes(benchmark::State& st)
{
    const QDir& dir = folder(int(st.range(0)), int(st.range(1)));
    for (auto _ : st) {
        qint64 sum = 0;
        for (const QFileInfo& fi :
             dir.entryInfoList(QStringList{QStringLiteral("*")}, QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name))
            sum += fi.size() + fi.lastModified().toSecsSinceEpoch() + fi.metadataChangeTime().toSecsSinceEpoch();
        benchmark::DoNotOptimize(sum);
    }
    st.SetItemsProcessed(int64_t(st.iterations()) * st.range(0));
}

void listingArgs(benchmark::internal::Benchmark* b)
{
    for (int kind : {0, 1, 2})
        for (int n : {1000, 10000, 50000, 100000}) b->Args({n, kind});
}

// Pictures for the icons: 64 x 48 PNGs, a format whose probe reads the header.
constexpr int kPictures = 40;

int headerProbe(t_XoHostInfo*, t_TwMedia* m)
{
    QImageReader reader(QFile::decodeName(m->fname));
    if (!reader.size().isValid()) return 0;
    m->stream[0].kind = 1;
    m->start = m->end = 0;
    return 1;
}

struct Pictures {
    QTemporaryDir dir;
    std::vector<QString> files;
    TwPlugIFormat format{QStringLiteral("Input formats/Pictures"), "BPNG", 1, nullptr};
    Pictures()
    {
        format.setFileExts("png");
        format.Probe = reinterpret_cast<void*>(&headerProbe);
        QImage img(64, 48, QImage::Format_RGB32);
        for (int i = 0; i < kPictures; ++i) {
            img.fill(QColor(i * 6, 100, 200 - i * 4));
            files.push_back(dir.filePath(QString::asprintf("p%03d.png", i)));
            img.save(files.back());
        }
    }
};

Pictures& pictures()
{
    static Pictures p;
    return p;
}

void IconThread(benchmark::State& st)
{
    Pictures& p = pictures();
    XoSetMediaIconFunction(nullptr);
    XoIcons16MakingThread thread(nullptr);
    int run = 0;
    for (auto _ : st) {
        std::vector<XoIcons16MakingThread::Job> jobs(p.files.size());
        for (size_t i = 0; i < jobs.size(); ++i) {
            jobs[i].index = int(i);
            std::memset(&jobs[i].media, 0, sizeof jobs[i].media);
            std::strncpy(jobs[i].media.fname, QFile::encodeName(p.files[i]).constData(),
                         sizeof jobs[i].media.fname - 1);
        }
        thread.startRun(std::move(jobs), ++run);
        thread.wait();
    }
    st.SetItemsProcessed(int64_t(st.iterations()) * kPictures);
}

void Ffprobe(benchmark::State& st)
{
    Pictures& p = pictures();
    for (auto _ : st) {
        for (const QString& f : p.files) {
            QProcess probe;
            probe.start(QStringLiteral("ffprobe"),
                        {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_streams"), f});
            if (!probe.waitForFinished(30000) || probe.exitCode() != 0) {
                st.SkipWithError("ffprobe failed");
                return;
            }
            benchmark::DoNotOptimize(probe.readAllStandardOutput().size());
        }
    }
    st.SetItemsProcessed(int64_t(st.iterations()) * kPictures);
}

struct Square {
    t_XoPic* pic = XoPicCreate(256, 256, 32);
    ~Square() { XoPicDelete(pic); }
};

void RgbQuad(benchmark::State& st)
{
    Square s;
    int hue = 0;
    for (auto _ : st) {
        RGBQuad(s.pic, hue++ & 255);
        benchmark::DoNotOptimize(s.pic->pix32[0]);
    }
    st.SetItemsProcessed(int64_t(st.iterations()) * 256 * 256);
}

void FillPicture(benchmark::State& st)
{
    Square s;
    uint8_t level = 0;
    for (auto _ : st) {
        _color_t c{};
        c.r = c.g = c.b = level++;
        std::fill_n(s.pic->pix32, 256 * 256, c);
        benchmark::DoNotOptimize(s.pic->pix32[0]);
    }
    st.SetItemsProcessed(int64_t(st.iterations()) * 256 * 256);
}

} // namespace

BENCHMARK(Listing)->Apply(listingArgs)->Unit(benchmark::kMillisecond);
BENCHMARK(QDirAlone)->Apply(listingArgs)->Unit(benchmark::kMillisecond);
BENCHMARK(QDirWithTimes)->Apply(listingArgs)->Unit(benchmark::kMillisecond);
BENCHMARK(IconThread)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Ffprobe)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(RgbQuad)->Unit(benchmark::kMicrosecond);
BENCHMARK(FillPicture)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    vmUseCNumbers();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
