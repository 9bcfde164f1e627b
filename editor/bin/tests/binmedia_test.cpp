// Media through real and in-process input formats: large icons of ffmpeg-made clips against
// ffmpeg's scaled decode, scene detection on an ffmpeg-made DV AVI against ffmpeg's scdet, the
// scene run's timing, naming, settings, cancel and failures on frames made in the test.
#include <QCheckBox>
#include <QDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <array>
#include <cmath>
#include <set>
#include <utility>

#include "binjudge.h"
#include "bintest.h"
#include "gridcell.h"
#include "dvharness.h"
#include "ffjudge.h"
#include "iformat.h"
#include "twvideoone.h"
#include "xopaths.h"
#include "xobinpics.h"

using namespace bintest;
using namespace binjudge;

namespace {

std::set<int> scdetCuts(const std::string& path)
{
    const auto r =
        vmtest::run({"ffmpeg", "-hide_banner", "-nostats", "-i", path, "-vf", "scdet", "-f", "null", "-"}, true);
    std::set<int> cuts;
    const std::string key = "lavfi.scd.time: ";
    for (size_t at = r.output.find(key); at != std::string::npos; at = r.output.find(key, at + 1))
        cuts.insert(int(std::lround(std::atof(r.output.c_str() + at + key.size()) * 25)));
    return cuts;
}

// ---- an in-process format over raw BGRA frames (rows top-down in the file) ----

struct RawClip {
    std::vector<uint8_t> bytes;
    int width = 0, height = 0, frames = 0;
};
RawClip g_raw;

int rawProbe(t_XoHostInfo*, t_TwMedia* m)
{
    m->stream[0].kind = 1;
    m->stream[0].width = uint32_t(g_raw.width);
    m->stream[0].height = uint32_t(g_raw.height);
    m->stream[0].u.timebase = 25;
    m->stream[0].aspect = 1;
    m->start = 0;
    m->end = g_raw.frames / 25.0;
    return 1;
}
void* rawOpen(t_XoHostInfo*, t_TwMedia*)
{
    static int h;
    return &h;
}
int rawFrame(t_XoHostInfo*, void*, double t, void* dst, int w, int h, int pitch)
{
    const int n = int(t * 25 + 0.001);
    if (n < 0 || n >= g_raw.frames || w != g_raw.width || h != g_raw.height) return 0;
    const uint8_t* src = g_raw.bytes.data() + size_t(n) * w * h * 4;
    for (int y = 0; y < h; ++y) // bottom-up, as the editor's pictures are
        std::memcpy(static_cast<uint8_t*>(dst) + size_t(h - 1 - y) * pitch * 4, src + size_t(y) * w * 4, size_t(w) * 4);
    return 1;
}
void rawClose(t_XoHostInfo*, void*) {}

struct RawFormat {
    TwPlugIFormat fmt{"Raw frames of the test", "BinRawTest", 1, nullptr};
    RawFormat()
    {
        fmt.setFileExts("vmraw");
        fmt.Probe = reinterpret_cast<void*>(&rawProbe);
        fmt.VideoOpen = reinterpret_cast<void*>(&rawOpen);
        fmt.VideoGetFrameBuf = reinterpret_cast<void*>(&rawFrame);
        fmt.VideoClose = reinterpret_cast<void*>(&rawClose);
    }
};

} // namespace

// ---- large icons against ffmpeg's scaled decode ----

TEST(BinMedia, LandscapeIconOfADvClipMatchesFfmpeg)
{
    VM_REQUIRE_FFMPEG();
    dvtest::host();
    const std::string clip = ffmpegMade("icon.avi", {"-f", "lavfi", "-i", kGradients + ":size=720x576", "-f", "lavfi",
                                                     "-i", "anullsrc=r=48000:cl=stereo", "-t", "1", "-c:v", "dvvideo",
                                                     "-pix_fmt", "yuv420p", "-c:a", "pcm_s16le"});
    World w(false);
    XoCBItem* f = w.pane()->addItem("F", ItemFolder, 0, nullptr);
    XoCBLeaf* l = fileLeaf(f, clip, "icon");
    ASSERT_TRUE(l->media->flags & 1) << "the DV AVI reader did not take the file";
    const QImage icon = l->buildIcon(64, 48);
    ASSERT_EQ(icon.size(), QSize(64, 51)); // fitted on its width, its own proportions kept
    const int frame = int(l->media->t1 * 25 + 0.001);
    expectFrame(icon, clip, frame, 24);
    // The building step hands over the same picture and the 16-pixel one.
    EXPECT_FALSE(l->bi());
    EXPECT_EQ(*l->pendingIcon, icon);
    EXPECT_EQ(*l->pendingIcon16, XoBinBuiltin(XoImgVAFile));
}

TEST(BinMedia, PortraitIconMatchesFfmpeg)
{
    VM_REQUIRE_FFMPEG();
    const std::string src =
        ffmpegMade("portrait.mkv", {"-f", "lavfi", "-i", kGradients + ":size=480x720", "-t", "0.2", "-c:v", "ffv1"});
    const auto raw = vmtest::decodeVideo(src, "bgra");
    ASSERT_TRUE(raw);
    g_raw = {*raw, 480, 720, int(raw->size() / (480 * 720 * 4))};
    RawFormat format;
    World w(false);
    XoCBItem* f = w.pane()->addItem("F", ItemFolder, 0, nullptr);
    XoCBLeaf* l = fileLeaf(f, "/clips/portrait.vmraw", "portrait");
    l->media->t1 = 0.08; // frame 2
    const QImage icon = l->buildIcon(64, 48);
    ASSERT_EQ(icon.size(), QSize(32, 48)); // fitted on its height
    expectFrame(icon, src, 2, 4);
    // Failed reads and other kinds take the built-in pictures at the icon size.
    l->media->t1 = 100;
    EXPECT_EQ(l->buildIcon(64, 48),
              XoBinBuiltin(XoImgMediaError).scaled(64, 48, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    XoCBLeaf* unknown = new XoCBLeaf(f, ItemMedia, 0, media("/x.vmraw", {16}));
    EXPECT_EQ(unknown->buildIcon(64, 48),
              XoBinBuiltin(XoImgMediaUnknown).scaled(64, 48, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

// ---- scene detection on an ffmpeg-made DV AVI ----

namespace {

// Accepts the settings dialog, after an optional change.
struct AcceptSettings {
    XoBinDialogRunner old;
    std::function<void(QDialog*)> change;
    QString shownFormat, shownFrom;
    bool shownSubfolder = false;
    bool accept = true;
    AcceptSettings()
    {
        old = XoBinSetDialogRunner([this](QDialog* d) {
            shownFormat = d->findChild<QLineEdit*>("Suffix")->text();
            shownFrom = d->findChild<QLineEdit*>("SFrom")->text();
            shownSubfolder = d->findChild<QCheckBox*>("CreSubfolder")->isChecked();
            if (change) change(d);
            return accept ? int(QDialog::Accepted) : int(QDialog::Rejected);
        });
    }
    ~AcceptSettings() { XoBinSetDialogRunner(old); }
};

// A progress that never shows, cancelling after a number of frames when asked.
// The labels are kept with the step they were set at.
struct QuietProgress : XoBinProgress {
    int* frames;
    int cancelAt;
    std::vector<std::pair<int, QString>>* labels;
    QuietProgress(int* f, int c, std::vector<std::pair<int, QString>>* l) : frames(f), cancelAt(c), labels(l) {}
    void setValue(int step) override { *frames = step + 1; }
    void setLabel(const QString& text) override { labels->push_back({*frames - 1, text}); }
    bool poll() override { return cancelAt >= 0 && *frames > cancelAt; }
};
struct Progress {
    int frames = 0;
    int cancelAt = -1;
    int steps = -1;
    std::vector<std::pair<int, QString>> labels;
    Progress()
    {
        XoBinSetProgressMaker([this](QWidget*, const QString&, int n) {
            steps = n;
            return new QuietProgress(&frames, cancelAt, &labels);
        });
    }
    ~Progress() { XoBinSetProgressMaker(nullptr); }
};

std::vector<double> sceneStarts(XoCBItem* folder)
{
    std::vector<double> out;
    for (XoCBLeaf* l = folder->firstLeaf; l; l = l->next) out.insert(out.begin(), double(l->media->t0));
    return out;
}

} // namespace

TEST(BinMedia, ScenesOfADvClipStartWhereScdetFindsCuts)
{
    VM_REQUIRE_FFMPEG();
    dvtest::host();
    const std::string clip = ffmpegMade(
        "scenes.avi",
        {"-f",
         "lavfi",
         "-i",
         "testsrc2=size=720x576:rate=25:d=1.48",
         "-f",
         "lavfi",
         "-i",
         "mandelbrot=size=720x576:rate=25",
         "-f",
         "lavfi",
         "-i",
         "smptebars=size=720x576:rate=25:d=1",
         "-f",
         "lavfi",
         "-i",
         "anullsrc=r=48000:cl=stereo",
         "-filter_complex",
         "[1:v]trim=end_frame=50,setpts=PTS-STARTPTS[m];[2:v]trim=end_frame=25[b];[0:v][m][b]concat=n=3:v=1:a=0[v]",
         "-map",
         "[v]",
         "-map",
         "3:a",
         "-t",
         "4.48",
         "-c:v",
         "dvvideo",
         "-pix_fmt",
         "yuv420p",
         "-c:a",
         "pcm_s16le"});
    const std::set<int> judged = scdetCuts(clip);
    World w(false);
    XoClipBoard* p = w.pane();
    XoCBItem* f = p->addItem("F", ItemFolder, 0, nullptr);
    XoCBLeaf* l = fileLeaf(f, clip, "three");
    ASSERT_TRUE(p->scenalize(l, true));
    AcceptSettings settings;
    Progress progress;
    ASSERT_TRUE(p->scenalize(l, false));
    EXPECT_EQ(settings.shownFormat, "%.4number - %clipname");
    EXPECT_TRUE(settings.shownSubfolder);
    XoCBItem* scenes = p->searchForName(f, "three");
    ASSERT_NE(scenes, nullptr);
    EXPECT_EQ(leafNames(scenes), QStringList({"0003 - three", "0002 - three", "0001 - three"}));
    const std::vector<double> starts = sceneStarts(scenes);
    ASSERT_EQ(starts.size(), 3u);
    EXPECT_DOUBLE_EQ(starts[0], 0.0);
    ASSERT_EQ(judged.size(), 2u) << "scdet should find the two joins";
    auto it = judged.begin();
    for (int k = 1; k <= 2; ++k, ++it) {
        EXPECT_LE(std::abs(starts[size_t(k)] * 25 - *it), 1.0 + 1e-6) << "scene " << k;
        EXPECT_LE(std::abs(starts[size_t(k)] * 25 - (k == 1 ? 37 : 87)), 1.0 + 1e-6) << "scene " << k;
    }
    // Each scene ends where the next begins; the last at the source's out time.
    XoCBLeaf* last = scenes->firstLeaf;
    EXPECT_NEAR(last->media->t2, l->media->t2, 1e-9);
    EXPECT_NEAR(last->next->media->t2, starts[2], 1e-9);
    EXPECT_EQ(last->iconDone, 1);
    EXPECT_EQ(last->icon.size(), QSize(64, 48));
    EXPECT_EQ(progress.frames, 112);
}

// ---- scene detection on frames made in the test ----

namespace {

// Frames of 160 x 120: a grey level per scene, the scenes starting at the given frames.
std::vector<int> g_cutsAt;
int g_layout = TW_LAYOUT_BGRA;
bool g_openFails = false;

int levelOf(int n)
{
    int scene = 0;
    for (int c : g_cutsAt) scene += n >= c;
    return scene % 2 ? 220 : 30;
}
int synthProbe(t_XoHostInfo*, t_TwMedia* m)
{
    m->stream[0].kind = 1;
    m->stream[0].width = 160;
    m->stream[0].height = 120;
    m->stream[0].u.timebase = 25;
    m->start = 0;
    m->end = 40;
    return 1;
}
double g_openPixelAspect = -1, g_openImageAspect = -1;
void* synthOpen(t_XoHostInfo* hi, t_TwMedia*)
{
    static int h;
    g_openPixelAspect = hi->pixelAspect;
    g_openImageAspect = hi->imageAspect;
    return g_openFails ? nullptr : &h;
}
int g_probeFields = -1;
// When set, the probe also marks the frame as interlaced and of another shape.
bool g_probeScribbles = false;
int synthProbeUMP(t_XoHostInfo*, void*, TwVideoOne* frame)
{
    g_probeFields = frame->fields;
    frame->layoutId = g_layout;
    if (g_probeScribbles) {
        frame->fields = TW_ODD_FIRST;
        frame->aspect = 2.0;
    }
    return 1;
}
// A format that reads into the frame record itself: the fields code of every frame it is handed.
std::vector<int> g_readFields;
struct ReadFrame {
    int layout, fields;
    uint32_t width, height, bytesPerLine;
    double aspect;
};
std::vector<ReadFrame> g_readFrames;
int synthFrameUMP(t_XoHostInfo*, void*, TwVideoOne* frame)
{
    g_readFields.push_back(frame->fields);
    g_readFrames.push_back(
        {frame->layoutId, frame->fields, frame->width, frame->height, frame->planeBytesPerLine, frame->aspect});
    std::memset(frame->planeBuffer, levelOf(int(frame->frameTime * 25 + 0.001)),
                size_t(frame->planeBytesPerLine) * frame->height);
    return 1;
}
int synthFrame(t_XoHostInfo*, void*, double t, void* dst, int w, int h, int)
{
    const int bpp = g_layout == TW_LAYOUT_BGR ? 3 : 4;
    std::memset(dst, levelOf(int(t * 25 + 0.001)), size_t(w) * h * bpp);
    return 1;
}
void synthClose(t_XoHostInfo*, void*) {}

struct Synth : ::testing::Test {
    TwPlugIFormat fmt{"Synthetic scenes", "BinSynthScenes", 1, nullptr};
    World w{false};
    XoCBItem* folder = nullptr;
    XoCBLeaf* leaf = nullptr;
    Prompts prompts;
    Progress progress;
    void SetUp() override
    {
        g_cutsAt = {};
        g_layout = TW_LAYOUT_BGRA;
        g_openFails = false;
        g_probeScribbles = false;
        fmt.setFileExts("vmsyn");
        fmt.Probe = reinterpret_cast<void*>(&synthProbe);
        fmt.VideoOpen = reinterpret_cast<void*>(&synthOpen);
        fmt.ProbeVideoUMP = reinterpret_cast<void*>(&synthProbeUMP);
        fmt.VideoGetFrameBuf = reinterpret_cast<void*>(&synthFrame);
        fmt.VideoClose = reinterpret_cast<void*>(&synthClose);
        folder = w.pane()->addItem("F", ItemFolder, 0, nullptr);
        leaf = fileLeaf(folder, "/s/clip %d %s.vmsyn", "clip %d %s");
    }
    void range(double t0, double t2)
    {
        leaf->media->t0 = t0;
        leaf->media->t1 = t0;
        leaf->media->t2 = t2;
    }
};

} // namespace

TEST_F(Synth, FirstSceneStartsTwoFramesBeforeTheInTime)
{
    g_cutsAt = {265, 280};
    range(10, 12);
    AcceptSettings s;
    ASSERT_TRUE(w.pane()->scenalize(leaf, false));
    XoCBItem* scenes = w.pane()->searchForName(folder, "clip %d %s");
    ASSERT_NE(scenes, nullptr);
    const std::vector<double> starts = sceneStarts(scenes);
    ASSERT_EQ(starts.size(), 3u);
    EXPECT_NEAR(starts[0], 9.92, 1e-9);
    // No stored aspect: square pixels, the picture's own shape.
    EXPECT_EQ(g_openPixelAspect, 1.0);
    EXPECT_DOUBLE_EQ(g_openImageAspect, 160.0 / 120.0);
    EXPECT_NEAR(starts[1], 265 / 25.0, 1e-9);
    EXPECT_NEAR(starts[2], 280 / 25.0, 1e-9);
    // The clip name is copied as it stands, "%d" and "%s" included.
    EXPECT_EQ(leafNames(scenes), QStringList({"0003 - clip %d %s", "0002 - clip %d %s", "0001 - clip %d %s"}));
    // Frame times are accumulated: 10 + k / 25 summed up stays just below 12 after 50 steps.
    int steps = 0;
    for (double t = 10; t < 12; t += 1 / 25.0) ++steps;
    EXPECT_EQ(progress.frames, steps);
    EXPECT_GE(steps, 50);
}

// The frame record the format probes and fills is described as progressive (fields 0) throughout.
TEST_F(Synth, TheFrameIsDescribedAsProgressive)
{
    fmt.VideoGetFrameUMP = reinterpret_cast<void*>(&synthFrameUMP);
    g_probeFields = -1;
    g_readFields.clear();
    range(0, 1);
    AcceptSettings s;
    ASSERT_TRUE(w.pane()->scenalize(leaf, false));
    EXPECT_EQ(g_probeFields, 0);
    ASSERT_EQ(int(g_readFields.size()), progress.frames);
    EXPECT_EQ(g_readFields, std::vector<int>(g_readFields.size(), 0));
}

// After the probe the frame is described again with the layout the probe chose, the stream's size,
// its pixel shape and no fields, whatever else the probe wrote into it.
TEST_F(Synth, TheProbedFrameIsDescribedAgainWithItsLayout)
{
    fmt.VideoGetFrameUMP = reinterpret_cast<void*>(&synthFrameUMP);
    struct Case {
        int layout;
        bool scribbles;
        uint32_t bytesPerLine;
    } cases[] = {{TW_LAYOUT_BGRA, false, 640}, {TW_LAYOUT_BGR, false, 480},
                 {TW_LAYOUT_BGRA, true, 640},  {TW_LAYOUT_BGR, true, 480}};
    for (const Case& c : cases) {
        g_layout = c.layout;
        g_probeScribbles = c.scribbles;
        g_readFrames.clear();
        progress.frames = 0;
        range(0, 0.4);
        AcceptSettings s;
        s.change = [](QDialog* d) { d->findChild<QCheckBox*>("CreSubfolder")->setChecked(false); };
        ASSERT_TRUE(w.pane()->scenalize(leaf, false)) << c.layout << " " << c.scribbles;
        ASSERT_FALSE(g_readFrames.empty()) << c.layout << " " << c.scribbles;
        EXPECT_EQ(int(g_readFrames.size()), progress.frames) << c.layout << " " << c.scribbles;
        for (const ReadFrame& f : g_readFrames) {
            EXPECT_EQ(f.layout, c.layout) << c.layout << " " << c.scribbles;
            EXPECT_EQ(f.fields, TW_PROGRESSIVE) << c.layout << " " << c.scribbles;
            EXPECT_EQ(f.width, 160u) << c.layout << " " << c.scribbles;
            EXPECT_EQ(f.height, 120u) << c.layout << " " << c.scribbles;
            EXPECT_EQ(f.bytesPerLine, c.bytesPerLine) << c.layout << " " << c.scribbles;
            EXPECT_DOUBLE_EQ(f.aspect, 120.0 / 160.0) << c.layout << " " << c.scribbles;
        }
    }
}

// The label names every tenth frame, the first included: its number and time, the frame count, the
// clip's length and the number the next scene will bear.
TEST_F(Synth, ProgressLabelEveryTenthFrame)
{
    range(0, 1); // 25 frames, one scene
    AcceptSettings s;
    ASSERT_TRUE(w.pane()->scenalize(leaf, false));
    EXPECT_EQ(progress.steps, 25);
    EXPECT_EQ(progress.frames, 25);
    std::vector<int> at;
    for (const auto& [step, text] : progress.labels) at.push_back(step);
    EXPECT_EQ(at, (std::vector<int>{0, 10, 20}));
    ASSERT_EQ(progress.labels.size(), 3u);
    const QString head = QStringLiteral("Media clip <b>clip %d %s</b><br>");
    EXPECT_EQ(progress.labels[0].second, head + "Processing frame #0 (0.00s) of 25 (40.00s)<br>1 scenes detected");
    EXPECT_EQ(progress.labels[2].second, head + "Processing frame #20 (0.80s) of 25 (40.00s)<br>1 scenes detected");
}

TEST_F(Synth, CancelKeepsTheScenesFoundPlusOne)
{
    g_cutsAt = {10, 20, 30};
    range(0, 2);
    progress.cancelAt = 25; // after cuts at 10 and 20 are delivered
    AcceptSettings s;
    ASSERT_TRUE(w.pane()->scenalize(leaf, false));
    XoCBItem* scenes = w.pane()->searchForName(folder, "clip %d %s");
    const std::vector<double> starts = sceneStarts(scenes);
    ASSERT_EQ(starts.size(), 3u);
    EXPECT_NEAR(starts[1], 0.4, 1e-9);
    EXPECT_NEAR(starts[2], 0.8, 1e-9);
    EXPECT_NEAR(scenes->firstLeaf->media->t2, 2.0, 1e-9); // the last scene runs to the out time
}

// The frames are stepped at the stream's own rate; a stream with no rate is read at 25 frames a
// second. The first scene starts two frames before the in time, the last ends at the out time.
TEST_F(Synth, FramesAreSteppedAtTheStreamRate)
{
    struct Case {
        double timebase, rate;
        const char* name;
    } cases[] = {{0, 25, "rate 0"},   {1, 1, "rate 1"},   {2, 2, "rate 2"},
                 {10, 10, "rate 10"}, {25, 25, "rate 25"}, {30, 30, "rate 30"}};
    for (const Case& c : cases) {
        XoCBLeaf* l = fileLeaf(folder, "/s/rate.vmsyn", c.name);
        ASSERT_NE(l, nullptr);
        l->media->stream[0].u.timebase = c.timebase;
        l->media->t0 = l->media->t1 = 10;
        l->media->t2 = 12;
        progress.frames = 0;
        AcceptSettings s;
        ASSERT_TRUE(w.pane()->scenalize(l, false)) << c.timebase;
        XoCBItem* scenes = w.pane()->searchForName(folder, l->name);
        ASSERT_NE(scenes, nullptr) << c.timebase;
        const std::vector<double> starts = sceneStarts(scenes);
        ASSERT_EQ(starts.size(), 1u) << c.timebase;
        EXPECT_NEAR(starts[0], 10 - 2 / c.rate, 1e-9) << c.timebase;
        EXPECT_NEAR(scenes->firstLeaf->media->t2, 12.0, 1e-9) << c.timebase;
        int steps = 0;
        for (double t = 10; t < 12; t += 1 / c.rate) ++steps;
        EXPECT_EQ(progress.frames, steps) << c.timebase;
    }
}

// The settings dialog: margins 8 and spacing 8, the grid's cells, 8 pixels above the centred row of
// OK and Cancel, 8 pixels between them; the field widths and the caption.
TEST_F(Synth, SettingsDialogLayout)
{
    range(0, 0.4);
    AcceptSettings s;
    bool seen = false;
    s.accept = false;
    s.change = [&](QDialog* d) {
        seen = true;
        EXPECT_EQ(d->objectName(), "ScenesDetectionSettings");
        EXPECT_EQ(d->windowTitle(), "'clip %d %s' Scenes Detection Settings");
        EXPECT_EQ(d->minimumWidth(), 320);
        auto* column = qobject_cast<QVBoxLayout*>(d->layout());
        ASSERT_NE(column, nullptr);
        EXPECT_EQ(column->contentsMargins(), QMargins(8, 8, 8, 8));
        EXPECT_EQ(column->spacing(), 8);
        ASSERT_EQ(column->count(), 3);
        auto* grid = qobject_cast<QGridLayout*>(column->itemAt(0)->layout());
        ASSERT_NE(grid, nullptr);
        EXPECT_EQ(grid->columnStretch(0), 0);
        EXPECT_EQ(grid->columnStretch(1), 100);
        const struct {
            const char* name;
            std::array<int, 4> cell;
            const char* text; // the label's or check box's words; null for the line edits
        } cells[] = {
            {"L_Suffix", {0, 0, 1, 1}, "Naming format"},
            {"Suffix", {0, 1, 1, 1}, nullptr},
            {"L_Explain",
             {1, 1, 1, 1},
             "<b>%clipname</b> - for clip name<br><b>%number</b> - for scene number<br>"
             "<b>.N</b> - number of digits in scene number (with leading zeroes)<br>"},
            {"L_SFrom", {2, 0, 1, 1}, "Starting scene number"},
            {"SFrom", {2, 1, 1, 1}, nullptr},
            {"CreSubfolder", {3, 1, 1, 1}, "Place detected scenes in separate subfolder"},
        };
        for (const auto& c : cells) {
            QWidget* w = d->findChild<QWidget*>(c.name);
            ASSERT_NE(w, nullptr) << c.name;
            EXPECT_EQ(vmtest::gridCell(grid, w), c.cell) << c.name;
            if (!c.text) continue;
            if (auto* label = qobject_cast<QLabel*>(w))
                EXPECT_EQ(label->text().toStdString(), c.text) << c.name;
            else if (auto* box = qobject_cast<QCheckBox*>(w))
                EXPECT_EQ(box->text().toStdString(), c.text) << c.name;
            else
                ADD_FAILURE() << c.name << " is neither a label nor a check box";
        }
        for (const char* n : {"L_Suffix", "L_SFrom"})
            EXPECT_EQ(d->findChild<QLabel*>(n)->alignment(), Qt::AlignRight | Qt::AlignVCenter) << n;
        EXPECT_EQ(d->findChild<QLineEdit*>("Suffix")->minimumWidth(), 128);
        EXPECT_EQ(d->findChild<QLineEdit*>("SFrom")->maximumWidth(), 64);
        ASSERT_NE(column->itemAt(1)->spacerItem(), nullptr);
        EXPECT_EQ(column->itemAt(1)->sizeHint().height(), 8);
        auto* buttons = qobject_cast<QHBoxLayout*>(column->itemAt(2)->layout());
        ASSERT_NE(buttons, nullptr);
        EXPECT_EQ(buttons->spacing(), 8);
        auto* ok = d->findChild<QPushButton*>("buttonOk");
        auto* cancel = d->findChild<QPushButton*>("buttonCancel");
        ASSERT_TRUE(ok && cancel);
        EXPECT_EQ(ok->text(), "&OK");
        EXPECT_EQ(cancel->text(), "&Cancel");
        EXPECT_TRUE(ok->isDefault());
        EXPECT_EQ(buttons->indexOf(ok), 1);
        EXPECT_EQ(buttons->indexOf(cancel), 2);
        d->resize(500, d->sizeHint().height());
        d->layout()->activate();
        // Centred: as much room on the left of OK as on the right of Cancel.
        EXPECT_EQ(cancel->geometry().left() - ok->geometry().right() - 1, 8);
        EXPECT_LE(std::abs(ok->geometry().left() - (d->width() - 1 - cancel->geometry().right())), 1);
        EXPECT_EQ(grid->geometry().top(), 8);
        EXPECT_EQ(grid->geometry().left(), 8);
        // The 8 pixels of spacing, then the column's spacing before the row.
        EXPECT_EQ(ok->geometry().top() - grid->geometry().bottom() - 1, 8 + 8);
    };
    EXPECT_FALSE(w.pane()->scenalize(leaf, false));
    EXPECT_TRUE(seen);
}

// Every scene item shows the source item's small icon and its own thumbnail, both final: the
// icon thread has nothing left to build for it.
TEST_F(Synth, SceneItemsCarryTheSourcesSmallIconAndFinalIcons)
{
    g_cutsAt = {10};
    range(0, 1);
    QImage mark(16, 16, QImage::Format_RGB32);
    mark.fill(QColor(200, 40, 90));
    leaf->setIcon16(QPixmap::fromImage(mark));
    AcceptSettings s;
    ASSERT_TRUE(w.pane()->scenalize(leaf, false));
    XoCBItem* scenes = w.pane()->searchForName(folder, "clip %d %s");
    ASSERT_NE(scenes, nullptr);
    ASSERT_EQ(leafNames(scenes).size(), 2);
    const QImage want = leaf->icon16.toImage().convertToFormat(QImage::Format_RGB32);
    for (XoCBLeaf* l = scenes->firstLeaf; l; l = l->next) {
        SCOPED_TRACE(l->name.toStdString());
        EXPECT_EQ(l->icon16.toImage().convertToFormat(QImage::Format_RGB32), want);
        EXPECT_EQ(l->icon16Done, 1);
        EXPECT_EQ(l->iconDone, 1);
        EXPECT_EQ(l->icon.size(), QSize(64, 48));
    }
}

TEST_F(Synth, EmptyRangeMakesOneScene)
{
    range(5, 5);
    AcceptSettings s;
    ASSERT_TRUE(w.pane()->scenalize(leaf, false));
    XoCBItem* scenes = w.pane()->searchForName(folder, "clip %d %s");
    ASSERT_EQ(leafNames(scenes).size(), 1);
    EXPECT_NEAR(scenes->firstLeaf->media->t0, 4.92, 1e-9);
    EXPECT_NEAR(scenes->firstLeaf->media->t2, 5.0, 1e-9);
    EXPECT_EQ(progress.frames, 0);
}

TEST_F(Synth, SettingsCarryOverButTheStartingNumber)
{
    g_cutsAt = {5};
    range(0, 0.6);
    {
        AcceptSettings s;
        s.change = [](QDialog* d) {
            d->findChild<QLineEdit*>("Suffix")->setText("%.2number-%.5number");
            d->findChild<QLineEdit*>("SFrom")->setText("-3");
            d->findChild<QCheckBox*>("CreSubfolder")->setChecked(false);
        };
        ASSERT_TRUE(w.pane()->scenalize(leaf, false));
    }
    // The first token's digit count serves every token; the sign does not count as a digit.
    EXPECT_EQ(leafNames(folder), QStringList({"-02--02", "-03--03", "clip %d %s"}));
    {
        AcceptSettings s;
        s.change = [](QDialog* d) { d->findChild<QLineEdit*>("SFrom")->setText("abc"); };
        ASSERT_TRUE(w.pane()->scenalize(leaf, false));
        EXPECT_EQ(s.shownFormat, "%.2number-%.5number");
        EXPECT_EQ(s.shownFrom, "1");
        EXPECT_FALSE(s.shownSubfolder);
    }
    EXPECT_EQ(leafNames(folder).mid(0, 2), QStringList({"01-01", "00-00"}));
    // A sibling folder named like the item: the new folder gets a number.
    w.pane()->addItem("F/clip %d %s", ItemFolder, 0, nullptr);
    {
        AcceptSettings s;
        s.change = [](QDialog* d) { d->findChild<QCheckBox*>("CreSubfolder")->setChecked(true); };
        ASSERT_TRUE(w.pane()->scenalize(leaf, false));
    }
    EXPECT_NE(w.pane()->searchForName(folder, "clip %d %s1"), nullptr);
    // A cancelled dialog: nothing.
    AcceptSettings s;
    s.accept = false;
    EXPECT_FALSE(w.pane()->scenalize(leaf, false));
}

TEST_F(Synth, ChecksAndFailures)
{
    range(0, 0.4);
    EXPECT_TRUE(w.pane()->scenalize(leaf, true));
    XoCBLeaf* audio = new XoCBLeaf(folder, ItemMedia, 0, media("/a.vmsyn", {2}));
    EXPECT_FALSE(w.pane()->scenalize(audio, true));
    XoCBLeaf* noFormat = new XoCBLeaf(folder, ItemMedia, 0, media("/a.unknownext", {1}));
    EXPECT_FALSE(w.pane()->scenalize(noFormat, true));
    t_TwMedia* narrow = media("/n.vmsyn", {1});
    TwMediaSetFormat(narrow, &fmt);
    narrow->stream[0].width = 0;
    XoCBLeaf* zero = new XoCBLeaf(folder, ItemMedia, 0, narrow);
    EXPECT_FALSE(w.pane()->scenalize(zero, true));
    t_TwMedia* flat = media("/h.vmsyn", {1});
    TwMediaSetFormat(flat, &fmt);
    flat->stream[0].height = 0;
    XoCBLeaf* noHeight = new XoCBLeaf(folder, ItemMedia, 0, flat);
    EXPECT_FALSE(w.pane()->scenalize(noHeight, true));
    struct Case {
        int layout;
        bool openFails;
        const char* message;
    } cases[] = {{TW_LAYOUT_BGRA, true, "Could not open media file"},
                 {3, false, "Media file format has unsupported pixel layout"}};
    for (const Case& c : cases) {
        g_layout = c.layout;
        g_openFails = c.openFails;
        prompts.asked.clear();
        AcceptSettings s;
        s.change = [](QDialog* d) { d->findChild<QCheckBox*>("CreSubfolder")->setChecked(false); };
        const int before = leafNames(folder).size();
        EXPECT_FALSE(w.pane()->scenalize(leaf, false));
        ASSERT_EQ(prompts.asked.size(), 1u);
        EXPECT_EQ(prompts.asked[0].text, c.message);
        EXPECT_EQ(prompts.asked[0].caption, "Velmira");
        EXPECT_EQ(prompts.asked[0].buttons, QStringList({"&Continue"}));
        EXPECT_EQ(leafNames(folder).size(), before);
    }
    // Pictures of three bytes a pixel are accepted.
    g_layout = TW_LAYOUT_BGR;
    g_openFails = false;
    g_cutsAt = {4};
    AcceptSettings s;
    s.change = [](QDialog* d) { d->findChild<QCheckBox*>("CreSubfolder")->setChecked(false); };
    const int before = leafNames(folder).size();
    EXPECT_TRUE(w.pane()->scenalize(leaf, false));
    EXPECT_EQ(leafNames(folder).size(), before + 2);
    fmt.VideoOpen = nullptr;
    EXPECT_FALSE(w.pane()->scenalize(leaf, true));
}

TEST(BinScenes, NamingRules)
{
    struct Row {
        const char* format;
        const char* clip;
        int number;
        const char* name;
    } rows[] = {
        {"%.4number - %clipname", "walk", 1, "0001 - walk"},
        {"%.2number-%.5number", "c", 7, "07-07"},
        {"%.0number|%.3number", "c", 5, "5|5"}, // the first token's digit count, even 0
        {"%.number|%.2number", "c", 7, "7|7"},
        {"%.x|%.2number|%.4number", "c", 7, "%.x|07|07"}, // "%.x" is no token
        {"%number/%number", "c", 12, "12/12"},
        {"%4number", "c", 3, "%4number"},
        {"%.12number", "c", 3, "000000000003"},
        {"%.0number", "c", 0, ""},
        {"%.number", "c", 5, "5"},
        {"%clipname %d %5d %.3d %05d %.d", "x", 42, "x 42    42 042 00042 42"},
        {"%.d", "x", 0, ""},
        {"100% %s %n %x", "c", 1, "100% %s %n %x"},
        {"%clipname", "%number %d %s %clipname", 9, "%number %d %s %clipname"},
        {"%.99number", "c", 1, "00000000000000000000000000000001"},
        {"%99d|", "c", 1, "                               1|"},
        {"%.1234567890number", "c", 1, "%.1234567890number"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(XoSceneName(QString::fromLatin1(r.format), QString::fromLatin1(r.clip), r.number), r.name)
            << r.format;
    struct Check {
        const char* typed;
        const char* kept;
    } checks[] = {{"", "%.3number - %clipname"},
                  {"%clipname", "%.3number - %clipname"},
                  {"%.12number", "%.3number - %clipname"},
                  {"%4number", "%4number"},
                  {"a %number", "a %number"},
                  {"%.2number-%.5number", "%.2number-%.5number"}};
    for (const Check& c : checks) EXPECT_EQ(XoSceneFormat(QString::fromLatin1(c.typed)), c.kept) << c.typed;
}

// The check wants a video stream at least one pixel wide and one high: one pixel each is enough.
TEST_F(Synth, TheCheckTakesAVideoOfOnePixelEachWay)
{
    struct Case {
        uint32_t width, height;
        bool ok;
    } cases[] = {{0, 1, false}, {1, 0, false}, {1, 1, true}, {1, 576, true}, {720, 1, true}, {0, 0, false}};
    for (const Case& c : cases) {
        t_TwMedia* m = media("/p.vmsyn", {1});
        TwMediaSetFormat(m, &fmt);
        m->stream[0].width = c.width;
        m->stream[0].height = c.height;
        XoCBLeaf* l = new XoCBLeaf(folder, ItemMedia, 0, m);
        EXPECT_EQ(w.pane()->scenalize(l, true), c.ok) << c.width << " x " << c.height;
        delete l;
    }
}

// A media record with only a picture-data stream (stream bit 8) is read at that stream's own size,
// as a video stream is, and fitted on its longer side.
TEST(BinMedia, AMetaStreamIsReadAtItsOwnSizeAndFitted)
{
    g_raw = {{}, 40, 60, 5};
    g_raw.bytes.resize(size_t(40 * 60 * 4 * 5));
    for (size_t i = 0; i < g_raw.bytes.size(); i += 4) {
        g_raw.bytes[i] = 200; // blue
        g_raw.bytes[i + 1] = 100;
        g_raw.bytes[i + 2] = 50;
        g_raw.bytes[i + 3] = 255;
    }
    RawFormat format;
    World w(false);
    XoCBItem* f = w.pane()->addItem("F", ItemFolder, 0, nullptr);
    XoCBLeaf* l = fileLeaf(f, "/clips/meta.vmraw", "meta");
    ASSERT_EQ(l->media->stream[0].width, 40u);
    l->media->stream[0].kind = 8;
    l->media->flags = 8;
    l->media->t1 = 0.08;
    const QImage icon = l->buildIcon(64, 48);
    ASSERT_EQ(icon.size(), QSize(32, 48));
    const QColor c = icon.pixelColor(16, 24);
    EXPECT_EQ(c.red(), 50);
    EXPECT_EQ(c.green(), 100);
    EXPECT_EQ(c.blue(), 200);
}

namespace {

std::string g_probedName;
// Sound only, for a name without a path macro (one still holding "<...>" names no file).
int soundProbe(t_XoHostInfo*, t_TwMedia* m)
{
    g_probedName = m->fname;
    if (g_probedName.rfind('<', 0) == 0) return 0;
    m->stream[0].kind = 2;
    return 1;
}

} // namespace

// A record not probed yet is probed for the large picture under its translated name, and keeps
// the name it is stored with.
TEST(BinMedia, AnUnprobedRecordIsProbedUnderItsTranslatedName)
{
    TwPlugIFormat fmt{"Sounds of the test", "BinSoundTest", 1, nullptr};
    fmt.setFileExts("vmsnd");
    fmt.Probe = reinterpret_cast<void*>(&soundProbe);
    World w(false);
    XoCBItem* f = w.pane()->addItem("F", ItemFolder, 0, nullptr);
    auto* l = new XoCBLeaf(f, ItemMedia, 0, media("<homedir>/song.vmsnd", {}));
    ASSERT_EQ(l->media->flags, 0u);
    char savedHome[XO_PATH_SIZE];
    std::memcpy(savedHome, pt_user, sizeof savedHome);
    const std::string home = QFile::encodeName(w.home.path()).toStdString();
    std::snprintf(pt_user, sizeof pt_user, "%s", home.c_str());
    g_probedName.clear();
    const QImage icon = l->buildIcon(64, 48);
    std::memcpy(pt_user, savedHome, sizeof savedHome);
    EXPECT_EQ(g_probedName, home + "/song.vmsnd");
    EXPECT_STREQ(l->media->fname, "<homedir>/song.vmsnd");
    EXPECT_EQ(icon, XoBinBuiltin(XoImgAudio).scaled(64, 48, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

// The picture read is fitted on its longer side (the height when both are equal) to exactly 64 or
// 48 pixels and the other side keeps the picture's proportion, cut towards zero: also when only one
// side changes and when the picture is smaller than the icon.
TEST(BinMedia, IconsFitTheLongerSideExactly)
{
    const struct {
        int width, height;
        QSize icon;
    } rows[] = {
        {63, 40, {64, 40}}, {30, 47, {30, 48}}, {40, 30, {64, 48}},
        {64, 48, {64, 48}}, {48, 48, {48, 48}}, {90, 20, {64, 14}},
    };
    RawFormat format;
    World w(false);
    XoCBItem* f = w.pane()->addItem("F", ItemFolder, 0, nullptr);
    int n = 0;
    for (const auto& r : rows) {
        g_raw = {{}, r.width, r.height, 1};
        g_raw.bytes.resize(size_t(r.width * r.height * 4));
        for (size_t i = 0; i < g_raw.bytes.size(); i += 4) {
            g_raw.bytes[i] = 30; // blue
            g_raw.bytes[i + 1] = 140;
            g_raw.bytes[i + 2] = 220;
            g_raw.bytes[i + 3] = 255;
        }
        const std::string path = "/clips/fit" + std::to_string(n++) + ".vmraw";
        XoCBLeaf* l = fileLeaf(f, path, "fit");
        ASSERT_EQ(l->media->stream[0].width, uint32_t(r.width)) << path;
        l->media->t1 = 0;
        const QImage icon = l->buildIcon(64, 48);
        EXPECT_EQ(icon.size(), r.icon) << r.width << "x" << r.height;
        if (icon.isNull()) continue;
        const QColor c = icon.pixelColor(icon.width() / 2, icon.height() / 2);
        EXPECT_EQ(c.red(), 220) << r.width << "x" << r.height;
        EXPECT_EQ(c.green(), 140) << r.width << "x" << r.height;
        EXPECT_EQ(c.blue(), 30) << r.width << "x" << r.height;
    }
}
