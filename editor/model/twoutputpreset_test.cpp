#include "twoutputpreset.h"

#include <gtest/gtest.h>
#include <cstring>

#include "dform.h"
#include "kernelcall.h"
#include "oformat.h"

namespace {

int videoSaver(t_XoHostInfo*) { return 1; }

int initCalls = 0;
int initFormat(t_XoHostInfo* hi)
{
    ++initCalls;
    EXPECT_EQ(hi->width, 352u);
    return 1;
}

int checkRefuses(t_XoHostInfo* hi)
{
    TwErrorSet(hi, "Frame size not supported");
    return -1;
}

int checkCorrects(t_XoHostInfo* hi)
{
    hi->width = 720;
    hi->height = 576;
    return 1;
}

const char* const expectedVideo =
    "Format: <b>Test Saver v3</b><br>Resolution: <b>352 x 288</b><br>Pixel aspect ratio: <b>1.0000"
    "</b><br>Device aspect ratio: <b>4 x 3</b><br>Frame rate: <b>25.00</b><br>Frame fields: <b>"
    "No fields (progressive frame)</b>";

} // namespace

TEST(OutputPreset, SummaryText)
{
    TwPlugOFormat fmt("savers/Test Saver", "TwTestSaver", 3, nullptr);
    fmt.VideoSaver = reinterpret_cast<void*>(&videoSaver);
    TwOutputPreset p;
    ASSERT_EQ(p.setFormat(&fmt), 1);
    EXPECT_EQ(p.Flags, 1u);
    EXPECT_EQ(p.text(), expectedVideo);

    struct {
        double aspect;
        const char* shown;
    } aspects[] = {{0.7500099, "4 x 3"}, {0.75002, "0.7500"}, {0.5625, "16 x 9 (widescreen)"}};
    for (auto a : aspects) {
        p.ImAspect = a.aspect;
        EXPECT_TRUE(p.text().contains(QString("Device aspect ratio: <b>") + a.shown + "</b>")) << a.aspect;
    }
    p.Fields = 3;
    EXPECT_TRUE(p.text().contains("<b>3 (strange!)</b>"));

    TwPlugOFormat snd("Sound Saver", "TwTestSound", 1, nullptr);
    snd.AudioSaver = reinterpret_cast<void*>(&videoSaver);
    TwOutputPreset a;
    a.setFormat(&snd);
    EXPECT_EQ(a.text(),
              "Format: <b>Sound Saver v1</b><br>Audio frequency: <b>44100Hz</b><br>Audio channels: "
              "<b>2</b><br>Audio bits: <b>16</b>");
    TwOutputPreset none;
    EXPECT_EQ(none.text(), "Format: <b>None");
}

TEST(OutputPreset, RecordRoundTripWithSettings)
{
    TwOutputPreset empty;
    EXPECT_EQ(empty.save(nullptr), 106);

    TwPlugOFormat fmt("Test Saver", "TwTestSaver2", 1, nullptr);
    DForm df;
    int q = df.fieldAdd(DF_LONG, "quality", 1);
    int name = df.fieldAdd(DF_STRING, "comment", 1);
    fmt.df = &df;
    fmt.InitFunction = reinterpret_cast<void*>(&initFormat);
    TwOutputPreset p("Web");
    ASSERT_EQ(p.setFormat(&fmt), 1);
    EXPECT_EQ(initCalls, 1);
    ASSERT_NE(p.FormatParams, nullptr);
    df.dataIntSet(p.FormatParams, q, 0, 85);
    df.dataStringSet(p.FormatParams, name, 0, "for the web");
    std::strcpy(p.FileName, "/tmp/out.avi");
    p.Width = 640;
    p.Timebase = 29.97;
    p.Rate = 48000;

    FILE* f = tmpfile();
    const int size = p.save(nullptr);
    ASSERT_EQ(p.save(f), 1);
    EXPECT_EQ(ftell(f), size);
    rewind(f);
    TwOutputPreset back;
    ASSERT_EQ(back.load(f, 0), 1);
    EXPECT_EQ(back.Name, "Web");
    EXPECT_STREQ(back.FileName, "/tmp/out.avi");
    EXPECT_STREQ(back.Format, "TwTestSaver2");
    EXPECT_EQ(back.Width, 640u);
    EXPECT_DOUBLE_EQ(back.Timebase, 29.97);
    EXPECT_EQ(back.Rate, 48000u);
    ASSERT_NE(back.FormatParams, nullptr);
    EXPECT_EQ(df.dataIntGet(back.FormatParams, q, 0), 85);
    EXPECT_STREQ(df.dataStringGet(back.FormatParams, name, 0, nullptr, nullptr), "for the web");
    fclose(f);

    // CopyTo without a block of its own leaves the target's block.
    TwOutputPreset bare;
    void* keep = df.dataCreate();
    TwOutputPreset target;
    target.FormatParams = keep;
    std::strcpy(target.Format, "TwTestSaver2");
    bare.CopyTo(&target);
    EXPECT_EQ(target.FormatParams, keep);
    df.dataDelete(keep); // the target now names no format, so its block is the caller's
    target.FormatParams = nullptr;
    TwOutputPreset* copy = p.Copy();
    ASSERT_NE(copy->FormatParams, nullptr);
    EXPECT_NE(copy->FormatParams, p.FormatParams);
    delete copy;
}

TEST(OutputPreset, CheckoutAndList)
{
    TwPlugOFormat fmt("Checker", "TwTestChecker", 1, nullptr);
    TwOutputPreset p;
    p.setFormat(&fmt);
    EXPECT_EQ(p.checkoutFormatSettings(false, nullptr), 0);
    fmt.CheckoutSettings = reinterpret_cast<void*>(&checkRefuses);
    QString err;
    EXPECT_EQ(p.checkoutFormatSettings(false, &err), -1);
    EXPECT_EQ(err, "Frame size not supported");
    fmt.CheckoutSettings = reinterpret_cast<void*>(&checkCorrects);
    EXPECT_EQ(p.checkoutFormatSettings(true, nullptr), 1);
    EXPECT_EQ(p.Width, 352u);
    EXPECT_EQ(p.checkoutFormatSettings(false, nullptr), 1);
    EXPECT_EQ(p.Width, 720u);

    {
        TwOutputPreset a, b;
        a.addToList();
        b.addToList();
        EXPECT_EQ(TwOutputPreset::list, &b);
        b.removeFromList();
        EXPECT_EQ(TwOutputPreset::list, &a);
    }
    EXPECT_EQ(TwOutputPreset::list, nullptr);
}
