// Titles: frames per second of a two-line, 40-character title drawn into 720x576 frames beside
// ffmpeg's drawtext filter with the same font file and size (and its colour source alone); the
// time of a title of one to two megabytes (16,384 lines, or one line) in such a frame; a
// keystroke in a 20-line title in the text area beside one QTextLayout pass over those lines
// (and that pass drawn into an image of the view's size).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QTemporaryDir>
#include <QTextLayout>
#include <cstring>
#include <memory>
#include <string>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavutil/frame.h>
}

#include "cnumbers.h"
#include "rtext.h"
#include "twvideoone.h"
#include "velmira/xorecords.h"
#include "xotarea.h"
#include "xotchar.h"
#include "xotfont.h"

namespace {

const char* const kSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const QString kLine1 = QStringLiteral("The quick brown fox "), kLine2 = QStringLiteral("jumps over lazy dogs");

// The title font list: one copy of the sans-serif face.
struct Fonts {
    QTemporaryDir dir;
    Fonts()
    {
        QFile::copy(QString::fromLatin1(kSans), dir.filePath(QStringLiteral("sans.ttf")));
        XoTFont::addFontsFrom(QDir(dir.path()));
    }
};
Fonts& fonts()
{
    static Fonts f;
    return f;
}

QString markupLine(const QString& text, double advance)
{
    return QStringLiteral("<line align=\"left\" advance=%1><font face=\"DejaVu Sans\" size=32.00>%2</font></line>")
        .arg(advance, 0, 'f', 2)
        .arg(text);
}

// Pixels per em of the frame form's size for a tallest line of 57.6 rows (tenths 1.0 of 576).
int framePpem()
{
    const double lineHeight = (2524.0 + 948.0) * 5.0 / 3.0 / 2048.0; // of size 1
    const int s26 = int(float(57.6 / lineHeight) * 64.0f + 0.5f);
    return ((s26 * 120 / 72) + 32) >> 6;
}

void TitleFrame(benchmark::State& state)
{
    fonts();
    const QString m = markupLine(kLine1, 64) + markupLine(kLine2, 64);
    std::vector<uint16_t> text(m.utf16(), m.utf16() + m.size());
    text.push_back(0);
    std::unique_ptr<TwVideoOne, void (*)(TwVideoOne*)> f(TwVideoOneCreate(TW_LAYOUT_BGRA, 720, 576),
                                                         &TwVideoOneDelete);
    const _color_t white{255, 255, 255, 255};
    const size_t bytes = size_t(f->planeBytesPerLine) * 576;
    for (auto _ : state) {
        std::memset(f->planeBuffer, 0, bytes);
        benchmark::DoNotOptimize(RTextRender(text.data(), f.get(), &white, 0.5, 0.5, 1.0, 0, 0, 1, 0, 1, 1));
        benchmark::ClobberMemory();
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// A title of megabytes drawn into 720x576 frames: 16,384 lines of 20 characters, or one
// line of a million characters (centred, so its middle shows).
void HugeTitle(benchmark::State& state, bool oneLine)
{
    fonts();
    QString m;
    if (oneLine) {
        QString text;
        while (text.size() < 1000000) text += kLine1 + kLine2;
        m = markupLine(text, 64);
    } else {
        for (int i = 0; i < 16384; ++i) m += markupLine(kLine1, 64);
    }
    std::vector<uint16_t> text(m.utf16(), m.utf16() + m.size());
    text.push_back(0);
    std::unique_ptr<TwVideoOne, void (*)(TwVideoOne*)> f(TwVideoOneCreate(TW_LAYOUT_BGRA, 720, 576), &TwVideoOneDelete);
    const _color_t white{255, 255, 255, 255};
    for (auto _ : state) {
        std::memset(f->planeBuffer, 0, size_t(f->planeBytesPerLine) * 576);
        benchmark::DoNotOptimize(RTextRender(text.data(), f.get(), &white, 0.5, 0.5, 1.0, 0, 0, 1, 0, 1, 1));
        benchmark::ClobberMemory();
    }
    state.counters["markup_bytes"] = double(m.size());
}
void HugeTitleLines(benchmark::State& state) { HugeTitle(state, false); }
void HugeTitleOneLine(benchmark::State& state) { HugeTitle(state, true); }

// Frames pulled from a filter graph of ffmpeg's colour source at 720x576 in BGRA, with the two
// lines as two drawtext filters (drawText) or without them.
void FfmpegGraph(benchmark::State& state, bool drawText)
{
    const std::string size = std::to_string(framePpem());
    auto draw = [&](const QString& line, int y) {
        return ",drawtext=fontfile=" + std::string(kSans) + ":text='" + line.toStdString() + "':fontsize=" + size +
               ":fontcolor=white:x=100:y=" + std::to_string(y);
    };
    std::string desc = "color=c=black:s=720x576:r=25,format=bgra";
    if (drawText) desc += draw(kLine1, 200) + draw(kLine2, 264);
    desc += ",buffersink@out";
    AVFilterGraph* graph = avfilter_graph_alloc();
    AVFilterInOut *in = nullptr, *out = nullptr;
    if (avfilter_graph_parse2(graph, desc.c_str(), &in, &out) < 0 || avfilter_graph_config(graph, nullptr) < 0) {
        state.SkipWithError("the filter graph does not build");
        avfilter_graph_free(&graph);
        return;
    }
    AVFilterContext* sink = avfilter_graph_get_filter(graph, "buffersink@out");
    AVFrame* frame = av_frame_alloc();
    for (auto _ : state) {
        if (av_buffersink_get_frame(sink, frame) < 0) {
            state.SkipWithError("no frame");
            break;
        }
        benchmark::DoNotOptimize(frame->data[0]);
        av_frame_unref(frame);
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    av_frame_free(&frame);
    avfilter_inout_free(&in);
    avfilter_inout_free(&out);
    avfilter_graph_free(&graph);
}
void FfmpegDrawtext(benchmark::State& state) { FfmpegGraph(state, true); }
void FfmpegColourSourceAlone(benchmark::State& state) { FfmpegGraph(state, false); }

QStringList twentyLines()
{
    QStringList lines;
    for (int i = 0; i < 20; ++i) lines << QStringLiteral("Line %1 of a longer title").arg(i + 1);
    return lines;
}

// One typed letter and one Backspace in the middle line of a 20-line title in a 640x480 view
// (each a full layout and drawing of the view); the time is per keystroke.
void AreaKeystroke(benchmark::State& state)
{
    fonts();
    XoTArea area;
    area.resize(640, 480);
    area.show();
    QApplication::processEvents();
    QString m;
    for (const QString& l : twentyLines()) m += markupLine(l, 24);
    area.create(m);
    XoTCharline* line = area.firstLine;
    for (int i = 0; i < 10; ++i) line = line->next;
    area.focused = true;
    area.moveCursor(line, 8, true, true);
    for (auto _ : state) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
        QApplication::sendEvent(&area, &press);
        QKeyEvent back(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
        QApplication::sendEvent(&area, &back);
    }
    state.SetItemsProcessed(2 * state.iterations());
    state.counters["keystroke_us"] =
        benchmark::Counter(2.0 * double(state.iterations()) * 1e-6,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

QFont sansFont()
{
    static const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(kSans));
    QFont f(QFontDatabase::applicationFontFamilies(id).value(0));
    f.setPixelSize(53); // size 32 at 120 dpi
    f.setKerning(true);
    return f;
}

// One layout pass of the 20 lines (drawn into a 640x480 image with draw set).
void QtLayout(benchmark::State& state, bool draw)
{
    const QStringList lines = twentyLines();
    const QFont font = sansFont();
    QImage image(640, 480, QImage::Format_RGB32);
    for (auto _ : state) {
        std::vector<std::unique_ptr<QTextLayout>> layouts;
        for (const QString& l : lines) {
            auto layout = std::make_unique<QTextLayout>(l, font);
            layout->beginLayout();
            QTextLine tl = layout->createLine();
            tl.setLineWidth(100000);
            layout->endLayout();
            benchmark::DoNotOptimize(tl.naturalTextWidth());
            layouts.push_back(std::move(layout));
        }
        if (draw) {
            QPainter p(&image);
            p.fillRect(image.rect(), QColor(210, 210, 220));
            p.setPen(Qt::black);
            for (size_t i = 0; i < layouts.size(); ++i) layouts[i]->draw(&p, QPointF(0, 24.0 * double(i)));
        }
    }
    state.SetItemsProcessed(state.iterations());
}
void QtLayoutPass(benchmark::State& state) { QtLayout(state, false); }
void QtLayoutPassDrawn(benchmark::State& state) { QtLayout(state, true); }

} // namespace

BENCHMARK(TitleFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(HugeTitleLines)->Unit(benchmark::kMillisecond);
BENCHMARK(HugeTitleOneLine)->Unit(benchmark::kMillisecond);
BENCHMARK(FfmpegDrawtext)->Unit(benchmark::kMicrosecond);
BENCHMARK(FfmpegColourSourceAlone)->Unit(benchmark::kMicrosecond);
BENCHMARK(AreaKeystroke)->Unit(benchmark::kMicrosecond);
BENCHMARK(QtLayoutPass)->Unit(benchmark::kMicrosecond);
BENCHMARK(QtLayoutPassDrawn)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    vmUseCNumbers();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    XoTFont::clearFontList();
    return 0;
}
