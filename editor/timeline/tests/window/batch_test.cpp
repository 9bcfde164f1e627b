// Batch render through the timelines window: the current timeline whole, with the window's
// export preset, into an output format that records what it was asked for.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <string>

#include "oformat.h"
#include "tlnotation.h"
#include "twmedia.h"
#include "twproject.h"
#include "twstorydlg.h"
#include "twtimelinewindow.h"
#include "xoaccess.h"
#include "xohistory.h"
#include "xolog.h"
#include "xopic.h"
#ifdef VM_TLW_EXPORT
#include "xorip.h"
#endif

using namespace tltest;

#ifdef VM_TLW_EXPORT
namespace {

struct Seen {
    int calls = 0;
    double start = -1, end = -1;
    std::string file, format;
    unsigned width = 0;
} g_seen;

int recordingSaver(t_XoHostInfo* hi, t_TwMedia* m, XoPicReturnerFn pics, XoSoundReturnerFn, void* state)
{
    ++g_seen.calls;
    TwMediaGetSet(m, 0, 0, "start", nullptr, &g_seen.start, nullptr);
    TwMediaGetSet(m, 0, 0, "end", nullptr, &g_seen.end, nullptr);
    g_seen.file = m->fname;
    g_seen.width = hi->width;
    // A saver writes what it takes: one picture (an export that takes none fails).
    XoPicDelete(pics(hi, state, g_seen.start));
    return 1;
}

TwPlugOFormat* recordingFormat()
{
    static TwPlugOFormat* f = [] {
        auto* x = new TwPlugOFormat("Batch recorder", "BATCHREC", 1, nullptr);
        x->setFileExt("rec");
        x->VASaver = reinterpret_cast<void*>(&recordingSaver);
        return x;
    }();
    return f;
}

TEST(PacketRender, ExportsTheCurrentTimelineWholeWithThePreset)
{
    World w;
    ASSERT_EQ(build(w, "V1: A[0.5,4) B[4,8)\nA1: a[0,6)\n"), "");
    Vmprj = w.project;
    XoLog log(100);
    XoLog* oldLog = Log;
    Log = &log;
    XoExportHost.batch = 1;
    QTemporaryDir dir;
    {
        TwStoryDlg dlg;
        // Without a timeline window: the log line and 0.
        EXPECT_EQ(dlg.packetRender(), 0);
        dlg.replace(w.project);
        TwOutputPreset& p = dlg.exportPreset;
        std::snprintf(p.Format, sizeof p.Format, "%s", recordingFormat()->sign);
        std::snprintf(p.FileName, sizeof p.FileName, "%s/out", qPrintable(dir.path()));
        p.Flags = 3;
        p.Width = 16;
        p.Height = 8;
        EXPECT_EQ(dlg.packetRender(), 1);
        EXPECT_EQ(g_seen.calls, 1);
        EXPECT_DOUBLE_EQ(g_seen.start, 0.0);
        EXPECT_DOUBLE_EQ(g_seen.end, 8.0);
        EXPECT_EQ(g_seen.file, dir.path().toStdString() + "/out.rec");
        EXPECT_EQ(g_seen.width, 16u);
        // An unknown format fails.
        std::snprintf(p.Format, sizeof p.Format, "NOSUCH");
        EXPECT_EQ(dlg.packetRender(), 0);
    }
    XoExportHost = XoExportShell{};
    Log = oldLog;
    Vmprj = nullptr;
}

} // namespace
#endif
