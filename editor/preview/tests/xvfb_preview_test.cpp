// vmedit's preview on the demo project in a real X server: a click on the seek bar shows the
// demo's colour at the clicked time in the middle of the picture area, and Space plays the
// timeline's sound through the null device, which keeps it in a WAV file that must equal the
// export's WAV writer's output of the same range.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <cmath>
#include <set>
#include <vector>
#include <memory>
#include <optional>

#include "editor.h"
#include "plugmodule.h"
#include "twaudioone.h"
#include "twproject.h"
#include "twstorydlg.h"
#include "twtimelinewindow.h"
#include "umpproject.h"
#include "vavavure.h"
#include "wavfile.h"
#include "xoaccess.h"
#include "xohistory.h"
#include "xopreflook.h"

namespace {

// A click on the picture area gives the preview the keyboard: true once the focus is in it, so
// that a key sent next reaches it.
bool clickToPreview(const vmx::Editor& ed, const vmx::Widget& area)
{
    vmx::click(area.rect.center());
    return ed
        .waitWidget(QString(),
                    [](const vmx::Widget& w) {
                        return w.focus && (w.cls == QLatin1String("VmPreviewWindow") ||
                                           w.path.contains(QLatin1String("VmPreviewWindow")));
                    })
        .has_value();
}

// A point on the screen inside the topmost clip body at time t of the track view, if any.
std::optional<QPoint> clipBodyAt(const vmx::Widget& tracks, double t)
{
    const double from = tracks.prop(QStringLiteral("timeFrom")), to = tracks.prop(QStringLiteral("timeTo"));
    const int x = int((t - from) * tracks.rect.width() / (to - from));
    const QRgb clip = XoPrefColor(XO_PC_CLIP).rgb() | 0xFF000000u;
    const QImage shot = vmx::grab(tracks.rect, QStringLiteral("demo"));
    for (int y = 0; y < shot.height(); ++y)
        if ((shot.pixel(x, y) | 0xFF000000u) == clip) return tracks.rect.topLeft() + QPoint(x, y + 4);
    return std::nullopt;
}

// The editor started on the media demo written into dir, its sound to the null device; null
// when the demo or the editor could not be made.
std::unique_ptr<vmx::Editor> onMediaDemo(const QTemporaryDir& dir)
{
    const QString demo = vmx::Editor::makeDemo(dir.path(), vmx::Editor::Demo::Media);
    if (demo.isEmpty()) return nullptr;
    auto ed = std::make_unique<vmx::Editor>(
        vmx::Editor::Options{.project = demo, .environment = {QStringLiteral("VM_SOUND=null")}});
    if (!ed->start()) return nullptr;
    return ed;
}

// The media demo's DV clip to the clipboard: a click on its body at 5 s (which selects its
// sound too), then Ctrl+C. The track view as it was, or nothing when no clip body is there.
std::optional<vmx::Widget> copyClipAt5(const vmx::Editor& ed)
{
    const auto tracks = ed.waitWidget(QStringLiteral("TwTimelineTracks"));
    if (!tracks) return std::nullopt;
    const std::optional<QPoint> at5 = clipBodyAt(*tracks, 5.0);
    if (!at5) return std::nullopt;
    vmx::click(*at5);
    vmx::key(QStringLiteral("Ctrl+C"));
    return tracks;
}

// The solid colours of the demo: red before the transition at 1.5 s, blue after it ends at 2.5 s.
constexpr QRgb kRed = qRgb(230, 26, 26);
constexpr QRgb kBlue = qRgb(26, 26, 230);

bool near(QRgb a, QRgb b, int tol = 4)
{
    return std::abs(qRed(a) - qRed(b)) <= tol && std::abs(qGreen(a) - qGreen(b)) <= tol &&
           std::abs(qBlue(a) - qBlue(b)) <= tol;
}

// The seek bar's column of a time: 10 + (t - start) x (W - 30) / (end - start).
int columnOf(const vmx::Widget& bar, double t)
{
    const double s = bar.prop(QStringLiteral("rangeStart")), e = bar.prop(QStringLiteral("rangeEnd"));
    return 10 + int((t - s) * (bar.rect.width() - 30) / (e - s));
}

// The frame time a click at column x asks for.
double clickTime(const vmx::Widget& bar, int x)
{
    const double s = bar.prop(QStringLiteral("rangeStart")), e = bar.prop(QStringLiteral("rangeEnd"));
    const double tb = bar.prop(QStringLiteral("timebase"));
    const double f = std::clamp(double(x - 10) / (bar.rect.width() - 30), 0.0, 1.0);
    return std::trunc((s + f * (e - s)) * tb) / tb;
}

TEST(PreviewXvfb, SeekBarClickShowsTheDemoColourAtThatTime)
{
    QTemporaryDir dir;
    const QString demo = vmx::Editor::makeDemo(dir.path());
    ASSERT_FALSE(demo.isEmpty());
    vmx::Editor ed({.project = demo});
    ASSERT_TRUE(ed.start());
    const auto bar = ed.waitWidget(QStringLiteral("XoSeekBar"), [](const vmx::Widget& w) {
        return w.prop(QStringLiteral("rangeEnd")) >= 4.0 && w.rect.width() > 60;
    });
    const auto area = ed.waitWidget(QStringLiteral("VmWorkArea"),
                                    [](const vmx::Widget& w) { return w.prop(QStringLiteral("picWidth")) > 0; });
    ASSERT_TRUE(bar && area);
    const QPoint centre = area->rect.center();
    for (const auto& target : {std::pair{1.0, kRed}, std::pair{3.2, kBlue}}) {
        const double t = target.first;
        const QRgb colour = target.second;
        const int x = columnOf(*bar, t);
        const double asked = clickTime(*bar, x);
        vmx::click(bar->rect.topLeft() + QPoint(x, bar->rect.height() / 2));
        ASSERT_TRUE(ed.waitWidget(QStringLiteral("XoSeekBar"), [&](const vmx::Widget& w) {
            return std::fabs(w.prop(QStringLiteral("current")) - asked) < 1e-6;
        })) << "the seek bar did not reach " << asked;
        QImage shot;
        EXPECT_TRUE(vmx::waitUntil([&] {
            shot = vmx::grab(area->rect, QStringLiteral("area"));
            return near(shot.pixel(centre - area->rect.topLeft()), colour);
        })) << "at " << asked << " the centre is " << std::hex << shot.pixel(centre - area->rect.topLeft());
    }
    EXPECT_EQ(ed.quit(), 0);
}

// The media demo (720x576) loaded through File > Load into an editor started on a new project
// of another format: the track view shows its clips and the preview its red first frame in the
// demo's format.
TEST(PreviewXvfb, AProjectOfAnotherFormatLoadedByTheMenuShowsItsClipsAndItsPicture)
{
    QTemporaryDir dir;
    const QString demo = vmx::Editor::makeDemo(dir.path(), vmx::Editor::Demo::Media);
    ASSERT_FALSE(demo.isEmpty());
    vmx::Editor ed({.files = {demo}, .environment = {QStringLiteral("VM_SOUND=null")}});
    ASSERT_TRUE(ed.start());
    ASSERT_TRUE(ed.waitWidget(QStringLiteral("VmPreviewWindow"), [](const vmx::Widget& w) {
        return w.props.value(QStringLiteral("caption")).toString().contains(QStringLiteral("[352x288"));
    })) << "the new project is not of another format";
    ASSERT_TRUE(ed.chooseMenu(QStringLiteral("File"), QStringLiteral("Load")));
    EXPECT_TRUE(ed.waitWidget(QStringLiteral("TwTimelineTracks"), [](const vmx::Widget& w) {
        return w.props.value(QStringLiteral("clips")).toArray().size() >= 4;
    })) << "the track view does not show the demo's clips";
    EXPECT_TRUE(ed.waitWidget(QStringLiteral("VmPreviewWindow"), [](const vmx::Widget& w) {
        return w.props.value(QStringLiteral("caption")).toString().contains(QStringLiteral("[720x576"));
    })) << "the preview did not take the demo's format";
    const auto area = ed.waitWidget(QStringLiteral("VmWorkArea"));
    ASSERT_TRUE(area);
    QImage shot;
    EXPECT_TRUE(vmx::waitUntil([&] {
        shot = vmx::grab(area->rect, QStringLiteral("loaded"));
        return near(shot.pixel(area->rect.center() - area->rect.topLeft()), kRed);
    })) << "the centre is " << std::hex << shot.pixel(area->rect.center() - area->rect.topLeft());
    EXPECT_EQ(ed.quit(), 0);
}

// The limit marks' chevrons zigzag down the area's left edge (columns 0 to 17): the columns where
// a row changes colour move from row to row. Without them only straight vertical edges (a band
// beside the picture, the picture's border) cross those columns, the same in every row of a
// stretch. Counts the different sets of changing columns over the rows.
int edgePatterns(const QImage& area)
{
    std::set<std::vector<int>> patterns;
    for (int y = 32; y < area.height() - 32; ++y) {
        std::vector<int> edges;
        for (int x = 1; x <= 18; ++x)
            if (!near(area.pixel(x, y), area.pixel(x - 1, y), 40)) edges.push_back(x);
        patterns.insert(edges);
    }
    return int(patterns.size());
}

// At the IN point the left edge shows the limit marks; once playback runs they are gone from
// the whole area, the bands beside the picture too.
TEST(PreviewXvfb, LimitMarksLeaveWhilePlaybackRuns)
{
    QTemporaryDir dir;
    const QString demo = vmx::Editor::makeDemo(dir.path());
    ASSERT_FALSE(demo.isEmpty());
    vmx::Editor ed({.project = demo, .environment = {QStringLiteral("VM_SOUND=null")}});
    ASSERT_TRUE(ed.start());
    const auto area = ed.waitWidget(QStringLiteral("VmWorkArea"),
                                    [](const vmx::Widget& w) { return w.prop(QStringLiteral("picWidth")) > 0; });
    ASSERT_TRUE(area);
    QImage shot;
    EXPECT_TRUE(vmx::waitUntil([&] {
        shot = vmx::grab(area->rect, QStringLiteral("before"));
        return edgePatterns(shot) > 8;
    })) << "no limit marks at the IN point: " << edgePatterns(shot) << " edge patterns";
    ASSERT_TRUE(clickToPreview(ed, *area));
    vmx::key(QStringLiteral("Space"));
    ASSERT_TRUE(ed.waitWidget(QStringLiteral("VmPreviewWindow"),
                              [](const vmx::Widget& w) { return w.props.value(QStringLiteral("playing")).toBool(); }))
        << "playback did not start";
    // Looked at until they are gone or playback ends (the demo plays for 4 s).
    auto playing = [&] {
        return bool(ed.waitWidget(
            QStringLiteral("VmPreviewWindow"),
            [](const vmx::Widget& w) { return w.props.value(QStringLiteral("playing")).toBool(); }, 0));
    };
    bool gone = false;
    vmx::waitUntil([&] {
        shot = vmx::grab(area->rect, QStringLiteral("playing"));
        gone = edgePatterns(shot) <= 3;
        return gone || !playing();
    });
    EXPECT_TRUE(gone) << edgePatterns(shot) << " edge patterns along the left edge while playing";
    // An exit asked for while the preview plays only stops it: Space stops it first.
    vmx::key(QStringLiteral("Space"));
    EXPECT_TRUE(ed.waitWidget(QStringLiteral("VmPreviewWindow"),
                              [](const vmx::Widget& w) { return !w.props.value(QStringLiteral("playing")).toBool(); }));
    EXPECT_EQ(ed.quit(), 0);
}

// The demo loaded in this process, to render its sound as the export does.
struct DemoSound {
    std::unique_ptr<TwStoryDlg> dlg;
    explicit DemoSound(const QString& project)
    {
        static VaVavure* kernel = new VaVavure(5507, "Velmira", "Velmira 5.5.7", "vmedit", VM_BIN_DIR "/vmedit", "/tmp");
        (void)kernel;
        static int plugins = TwPlugModule::loadPlugins(QDir(QStringLiteral(VM_BIN_DIR "/libraries")), nullptr);
        (void)plugins;
        TwStoryDlg::oneCreate(nullptr);
        dlg.reset(TwStoryDlg::one());
        QString error;
        if (dlg->loadfilename(project, error, 0) != 1) dlg.reset();
    }
    // The project goes with the windows: its parameter blocks are packed, so a leak checker would
    // not find the curves' keys through a project left alive at exit.
    ~DemoSound()
    {
        dlg.reset();
        XoAccessLocker lock;
        delete Vmprj;
        Vmprj = nullptr;
    }
    // The range's sound through the export's WAV writer; its data bytes.
    QByteArray wav(const QString& path, double from, double to, int rate, int channels, int bits)
    {
        TwTimelineWindow* tw = dlg ? dlg->currentWindow() : nullptr;
        if (!tw || !tw->graph()) return {};
        TwAudioOne* a = TwAudioOneCreate(from, to, TW_LAYOUT_RAW, uint32_t(rate), uint32_t(channels), uint32_t(bits));
        QString err;
        const int ok = tw->graph()->renderSoundToBuffer(from, to, unsigned(rate), unsigned(channels), unsigned(bits / 8),
                                                        a->buffer, TW_LAYOUT_RAW, nullptr, 0, &err, 2);
        EXPECT_TRUE(ok) << err.toStdString();
        t_WavFile* w = wavFileCreate(path.toLocal8Bit().constData(), rate, channels, bits);
        wavFileWrite(w, a);
        wavFileClose(w);
        TwAudioOneDelete(a);
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll().mid(44) : QByteArray();
    }
};

uint32_t le32(const QByteArray& b, int at)
{
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
           uint32_t(uint8_t(b[at + 3])) << 24;
}

TEST(PreviewXvfb, SpacePlaysTheSoundTheExportWouldWrite)
{
    QTemporaryDir dir;
    const QString demo = vmx::Editor::makeDemo(dir.path());
    ASSERT_FALSE(demo.isEmpty());
    const QString played = dir.filePath(QStringLiteral("played.wav"));
    vmx::Editor ed({.project = demo,
                    .environment = {QStringLiteral("VM_SOUND=null"), QStringLiteral("VM_SOUND_WAV=") + played}});
    ASSERT_TRUE(ed.start());
    const auto bar = ed.waitWidget(QStringLiteral("XoSeekBar"), [](const vmx::Widget& w) {
        return w.prop(QStringLiteral("rangeEnd")) >= 4.0 && w.rect.width() > 60;
    });
    const auto area = ed.waitWidget(QStringLiteral("VmWorkArea"),
                                    [](const vmx::Widget& w) { return w.prop(QStringLiteral("picWidth")) > 0; });
    ASSERT_TRUE(bar && area);
    // The preview takes the focus with a click; Space plays from the cursor to the end of the
    // last clip (the plain demo's 4 s), short of the range's end.
    const double from = bar->prop(QStringLiteral("current")), to = 4.0;
    ASSERT_GT(bar->prop(QStringLiteral("rangeEnd")), to);
    ASSERT_TRUE(clickToPreview(ed, *area));
    vmx::key(QStringLiteral("Space"));
    ASSERT_TRUE(ed.waitWidget(QStringLiteral("VmPreviewWindow"),
                              [](const vmx::Widget& w) { return w.props.value(QStringLiteral("playing")).toBool(); }))
        << "playback did not start";
    QByteArray got;
    ASSERT_TRUE(vmx::waitUntil(
        [&] {
            QFile f(played);
            if (!f.open(QIODevice::ReadOnly)) return false;
            got = f.readAll();
            // The sizes are written when the device closes, after its last data. A read that took
            // the file's length before the close can still see them: the data size must match.
            return got.size() > 44 && le32(got, 4) != 0 && le32(got, 40) == uint32_t(got.size() - 44);
        },
        int((to - from) * 1000) + 20000))
        << "no finished WAV file";
    const int channels = int(uint8_t(got[22])), rate = int(le32(got, 24)), bits = int(uint8_t(got[34]));
    DemoSound sound(demo);
    ASSERT_TRUE(sound.dlg);
    const QByteArray want = sound.wav(dir.filePath(QStringLiteral("export.wav")), from, to, rate, channels, bits);
    ASSERT_FALSE(want.isEmpty());
    EXPECT_EQ(got.size() - 44, want.size());
    const QByteArray body = got.mid(44);
    // Where a shorter play-back lost its sound: at the start, at the end or inside.
    qsizetype same = 0;
    while (same < body.size() && same < want.size() && body[same] == want[same]) ++same;
    EXPECT_TRUE(body == want) << "the played sound differs from the export's from byte " << same << " of "
                              << want.size() << (want.endsWith(body) ? " (its start is missing)" : "")
                              << (want.startsWith(body) ? " (its end is missing)" : "");
    EXPECT_EQ(ed.quit(), 0);
}

// The preview follows the current timeline. On the media demo, Timeline > Create new makes
// Timeline 02: the caption names it. The demo's DV clip (2 s, its picture and its sound) copied
// and pasted into it at a time T: the IN-OUT segment of the new timeline follows its clips to
// [T, T + 2], and so do the seek bar's IN and OUT; Space from T + 1 plays to the clips' end,
// T + 2, not into the black of the range beyond.
TEST(PreviewXvfb, FollowsTheCurrentTimelineItsSegmentAndItsEnd)
{
    QTemporaryDir dir;
    const std::unique_ptr<vmx::Editor> started = onMediaDemo(dir);
    ASSERT_TRUE(started);
    vmx::Editor& ed = *started;
    // "Preview:  <name>  [<format>]" (a new timeline takes the default format).
    auto captioned = [&](const QString& name) {
        return ed.waitWidget(QStringLiteral("VmPreviewWindow"), [&](const vmx::Widget& w) {
            return w.props.value(QStringLiteral("caption"))
                .toString()
                .startsWith(QStringLiteral("Preview:  ") + name + QStringLiteral("  ["));
        });
    };
    ASSERT_TRUE(captioned(QStringLiteral("Timeline 01")));
    ASSERT_TRUE(ed.waitWidget(QStringLiteral("XoSeekBar"), [](const vmx::Widget& w) {
        return std::fabs(w.prop(QStringLiteral("out")) - 6.0) < 1e-6;
    })) << "the demo's segment is not 0 .. 6";

    // The DV clip to the clipboard: a click on its picture (which selects its sound too), Ctrl+C.
    const auto tracks = copyClipAt5(ed);
    ASSERT_TRUE(tracks) << "no clip body at 5 s";

    ASSERT_TRUE(ed.chooseMenu(QStringLiteral("Timeline"), QStringLiteral("Create new")));
    EXPECT_TRUE(captioned(QStringLiteral("Timeline 02"))) << "the caption did not follow the new timeline";

    // The cursor of Timeline 02 at about 2 s (a click on its time scale), then Ctrl+V.
    const auto scale = ed.waitWidget(QStringLiteral("XoTimeScale"), [](const vmx::Widget& w) {
        return w.rect.width() > 100 && w.prop(QStringLiteral("curTime")) == 0.0;
    });
    ASSERT_TRUE(scale);
    vmx::click(scale->rect.topLeft() + QPoint(scale->rect.width() / 2, scale->rect.height() / 2));
    const auto moved = ed.waitWidget(QStringLiteral("XoTimeScale"),
                                     [](const vmx::Widget& w) { return w.prop(QStringLiteral("curTime")) > 0.5; });
    ASSERT_TRUE(moved);
    const double T = moved->prop(QStringLiteral("curTime"));
    vmx::click(tracks->rect.bottomLeft() + QPoint(tracks->rect.width() / 2, -10));
    vmx::key(QStringLiteral("Ctrl+V"));
    const auto pasted = ed.waitWidget(QStringLiteral("XoSeekBar"), [&](const vmx::Widget& w) {
        return std::fabs(w.prop(QStringLiteral("in")) - T) < 1e-6 &&
               std::fabs(w.prop(QStringLiteral("out")) - T - 2) < 1e-6;
    });
    const auto bar = ed.waitWidget(QStringLiteral("XoSeekBar"));
    ASSERT_TRUE(bar);
    EXPECT_TRUE(pasted) << "IN-OUT is " << bar->prop(QStringLiteral("in")) << " .. " << bar->prop(QStringLiteral("out"))
                        << ", not the pasted clips' " << T << " .. " << T + 2;
    ASSERT_GT(bar->prop(QStringLiteral("rangeEnd")), T + 2 + 0.5) << "no black range after the clips";
    EXPECT_TRUE(captioned(QStringLiteral("Timeline 02")));

    // Space from a second before the end plays to the end of the clips.
    const auto area = ed.waitWidget(QStringLiteral("VmWorkArea"));
    ASSERT_TRUE(area);
    const int x = columnOf(*bar, T + 1.0) + 1;
    vmx::click(bar->rect.topLeft() + QPoint(x, bar->rect.height() / 2));
    const double asked = clickTime(*bar, x);
    ASSERT_TRUE(ed.waitWidget(QStringLiteral("XoSeekBar"), [&](const vmx::Widget& w) {
        return std::fabs(w.prop(QStringLiteral("current")) - asked) < 1e-6;
    }));
    ASSERT_TRUE(clickToPreview(ed, *area));
    vmx::key(QStringLiteral("Space"));
    const auto ended = ed.waitWidget(
        QStringLiteral("XoSeekBar"),
        [&](const vmx::Widget& w) { return w.prop(QStringLiteral("current")) > asked + 1e-6; }, 30000);
    ASSERT_TRUE(ended) << "playback did not start"; // a frame after the start was shown
    ASSERT_TRUE(ed.waitWidget(
        QStringLiteral("VmPreviewWindow"),
        [](const vmx::Widget& w) { return !w.props.value(QStringLiteral("playing")).toBool(); }, 30000))
        << "playback did not end";
    // The range played ends at the clips' end. The cursor stays on the last frame shown, which
    // a loaded machine may have shown well before that end, so only its upper bound is fixed.
    const auto preview = ed.waitWidget(QStringLiteral("VmPreviewWindow"));
    ASSERT_TRUE(preview);
    EXPECT_NEAR(preview->prop(QStringLiteral("playTo")), T + 2, 1e-6) << "the play range does not end at the clips' end";
    const auto last = ed.waitWidget(QStringLiteral("XoSeekBar"));
    ASSERT_TRUE(last);
    EXPECT_LE(last->prop(QStringLiteral("current")), T + 2 - 0.04 + 1e-6) << "played past the clips";
    EXPECT_EQ(ed.quit(), 0);
}

// An IN-OUT segment that covers the clips follows them when a paste makes the timeline longer,
// and comes back with them when Ctrl+Z takes the paste back: the seek bar's OUT returns to the
// demo's 6 s.
TEST(PreviewXvfb, UndoTakesTheSegmentBackWithTheClipsItCovered)
{
    QTemporaryDir dir;
    const std::unique_ptr<vmx::Editor> started = onMediaDemo(dir);
    ASSERT_TRUE(started);
    vmx::Editor& ed = *started;
    auto segment = [&](double in, double out) {
        return ed.waitWidget(QStringLiteral("XoSeekBar"), [&](const vmx::Widget& w) {
            return std::fabs(w.prop(QStringLiteral("in")) - in) < 1e-6 &&
                   std::fabs(w.prop(QStringLiteral("out")) - out) < 1e-6;
        });
    };
    ASSERT_TRUE(segment(0, 6.0)) << "the demo's segment is not 0 .. 6";

    // The DV clip at 5 s to the clipboard, the cursor near the end of the view, Ctrl+V.
    const auto tracks = copyClipAt5(ed);
    ASSERT_TRUE(tracks) << "no clip body at 5 s";
    const auto scale = ed.waitWidget(QStringLiteral("XoTimeScale"),
                                     [](const vmx::Widget& w) { return w.rect.width() > 100; });
    ASSERT_TRUE(scale);
    vmx::click(scale->rect.topLeft() + QPoint(scale->rect.width() * 9 / 10, scale->rect.height() / 2));
    const auto moved = ed.waitWidget(QStringLiteral("XoTimeScale"),
                                     [](const vmx::Widget& w) { return w.prop(QStringLiteral("curTime")) > 4.5; });
    ASSERT_TRUE(moved) << "the cursor did not move past 4.5 s";
    vmx::click(tracks->rect.bottomLeft() + QPoint(tracks->rect.width() / 2, -10));
    vmx::key(QStringLiteral("Ctrl+V"));
    const auto longer = ed.waitWidget(QStringLiteral("XoSeekBar"), [](const vmx::Widget& w) {
        return std::fabs(w.prop(QStringLiteral("in"))) < 1e-6 && w.prop(QStringLiteral("out")) > 6.5;
    });
    ASSERT_TRUE(longer) << "the segment did not follow the pasted clips";

    vmx::key(QStringLiteral("Ctrl+Z"));
    const auto back = segment(0, 6.0);
    const auto bar = ed.waitWidget(QStringLiteral("XoSeekBar"));
    ASSERT_TRUE(bar);
    EXPECT_TRUE(back) << "after Ctrl+Z IN-OUT is " << bar->prop(QStringLiteral("in")) << " .. "
                      << bar->prop(QStringLiteral("out")) << ", not the restored clips' 0 .. 6";
    EXPECT_EQ(ed.quit(), 0);
}

} // namespace
