/*
 * Exercises output presets with small formats built inside the tests, whose saver, init and
 * checkout hooks are the stub functions below. Presets are filled, written to a temporary file,
 * read into a second preset and compared, so writer and reader are checked against each other.
 * Forms and formats are locals declared before the presets that own settings blocks: a preset
 * needs the form to release its block, and locals are destroyed in reverse order.
 */
#include "twoutputpreset.h"

#include <gtest/gtest.h>
#include <cstring>
#include <limits>

#include "dform.h"
#include "kernelcall.h"
#include "oformat.h"

namespace {

// The tests need only its address. A non-null saver pointer is what makes setFormat turn on the
// matching bit of Flags, so the same stub also serves as a sound saver.
int videoSaver(t_XoHostInfo*) { return 1; }

int initCalls = 0;
// Expecting the default width of 352 here shows that the preset's numbers are already in the host
// info when setFormat runs the format's init hook.
int initFormat(t_XoHostInfo* hi)
{
    ++initCalls;
    EXPECT_EQ(hi->width, 352u);
    return 1;
}

// The message goes into the host info and -1 reports the refusal. checkoutFormatSettings has to
// pass both on to its caller.
int checkRefuses(t_XoHostInfo* hi)
{
    TwErrorSet(hi, "Frame size not supported");
    return -1;
}

// The correction is written to the host info, not to the preset. Whether 720 x 576 reaches the
// preset depends on the checkOnly argument.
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

    // Named ratios are matched with a small tolerance: 0.7500099 is 0.0000099 away from 3/4 and
    // still reads 4 x 3, while 0.75002 is 0.00002 away and is printed as a number.
    struct {
        double aspect;
        const char* shown;
    } aspects[] = {{0.7500099, "4 x 3"}, {0.75002, "0.7500"}, {0.5625, "16 x 9 (widescreen)"}};
    for (auto a : aspects) {
        p.ImAspect = a.aspect;
        EXPECT_TRUE(p.text().contains(QString("Device aspect ratio: <b>") + a.shown + "</b>")) << a.aspect;
    }
    // Only 0, 1 and 2 are field orders; another value must show up in the text instead of passing
    // for one of them.
    p.Fields = 3;
    EXPECT_TRUE(p.text().contains("<b>3 (strange!)</b>"));

    TwPlugOFormat snd("Sound Saver", "TwTestSound", 1, nullptr);
    // With a sound saver alone the summary has to leave out the picture lines, although the preset
    // still holds a width and height.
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
    // Without a file, save writes nothing and returns the size the record would have, here for
    // empty strings and no settings block. With a file it returns 1 on success.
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
    // The size is asked for before writing, then compared with the file position, so the counting
    // and the writing path cannot drift apart.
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
    // This block is made by the test and put into the target by hand. CopyTo also copies the empty
    // Format of bare, after which the target can no longer find the form that would free it.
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
    // The copy needs a block of its own, since each preset releases its block when destroyed and a
    // shared one would be freed twice.
    EXPECT_NE(copy->FormatParams, p.FormatParams);
    // Copied over again, the target's own block is released (the leak checker would report it).
    p.CopyTo(copy);
    ASSERT_NE(copy->FormatParams, nullptr);
    EXPECT_EQ(df.dataIntGet(copy->FormatParams, q, 0), 85);
    delete copy;
}

TEST(OutputPreset, CheckoutAndList)
{
    TwPlugOFormat fmt("Checker", "TwTestChecker", 1, nullptr);
    TwOutputPreset p;
    p.setFormat(&fmt);
    // A format without a checkout hook gives 0, which is neither a refusal (-1) nor an acceptance
    // (1).
    EXPECT_EQ(p.checkoutFormatSettings(false, nullptr), 0);
    fmt.CheckoutSettings = reinterpret_cast<void*>(&checkRefuses);
    QString err;
    EXPECT_EQ(p.checkoutFormatSettings(false, &err), -1);
    EXPECT_EQ(err, "Frame size not supported");
    fmt.CheckoutSettings = reinterpret_cast<void*>(&checkCorrects);
    // With checkOnly set the hook still runs and its result is returned, but its corrections are
    // dropped, so the width stays 352 until the second call.
    EXPECT_EQ(p.checkoutFormatSettings(true, nullptr), 1);
    EXPECT_EQ(p.Width, 352u);
    EXPECT_EQ(p.checkoutFormatSettings(false, nullptr), 1);
    EXPECT_EQ(p.Width, 720u);

    {
        // New presets go to the head of the list. Here b is taken out explicitly while a is still
        // listed at the closing brace, so the null list afterwards shows that the destructor
        // unlinks too.
        TwOutputPreset a, b;
        a.addToList();
        b.addToList();
        EXPECT_EQ(TwOutputPreset::list, &b);
        b.removeFromList();
        EXPECT_EQ(TwOutputPreset::list, &a);
    }
    EXPECT_EQ(TwOutputPreset::list, nullptr);
}

// Numbers that no export can take are refused by the reader, which leaves the preset as it
// was; the limits themselves load.
TEST(OutputPreset, LoadRefusesNumbersBeyondTheLimits)
{
    // Cases sit on both sides of a limit where possible. 4000 x 4000 is exactly 16,000,000 pixels
    // and loads; 4001 x 4000 is 16,004,000 and does not. Width 32001 with the default height 288
    // gives only 9,216,288 pixels, so it is the side limit that refuses it.
    struct Case {
        const char* what;
        void (*set)(TwOutputPreset&);
        bool loads;
    } cases[] = {
        {"frame rate NaN", [](TwOutputPreset& p) { p.Timebase = std::numeric_limits<double>::quiet_NaN(); }, false},
        {"frame rate 1e300", [](TwOutputPreset& p) { p.Timebase = 1e300; }, false},
        {"frame rate 1001", [](TwOutputPreset& p) { p.Timebase = 1001; }, false},
        {"frame rate 1000", [](TwOutputPreset& p) { p.Timebase = 1000; }, true},
        {"frame rate 0", [](TwOutputPreset& p) { p.Timebase = 0; }, true},
        {"frame rate -25", [](TwOutputPreset& p) { p.Timebase = -25; }, true},
        {"pixel aspect inf", [](TwOutputPreset& p) { p.Aspect = std::numeric_limits<double>::infinity(); }, false},
        {"pixel aspect -1", [](TwOutputPreset& p) { p.Aspect = -1; }, false},
        {"pixel aspect 100", [](TwOutputPreset& p) { p.Aspect = 100; }, true},
        {"image aspect NaN", [](TwOutputPreset& p) { p.ImAspect = std::numeric_limits<double>::quiet_NaN(); }, false},
        {"width 32001", [](TwOutputPreset& p) { p.Width = 32001; }, false},
        {"4001 x 4000", [](TwOutputPreset& p) { p.Width = 4001, p.Height = 4000; }, false},
        {"4000 x 4000", [](TwOutputPreset& p) { p.Width = 4000, p.Height = 4000; }, true},
        {"32000 x 1", [](TwOutputPreset& p) { p.Width = 32000, p.Height = 1; }, true},
        {"height 0xFFFFFFFF", [](TwOutputPreset& p) { p.Height = 0xFFFFFFFFu; }, false},
        {"rate 0xFFFFFFFF", [](TwOutputPreset& p) { p.Rate = 0xFFFFFFFFu; }, false},
        {"rate 768001", [](TwOutputPreset& p) { p.Rate = 768001; }, false},
        {"rate 96000", [](TwOutputPreset& p) { p.Rate = 96000; }, true},
        {"channels 0xFFFFFFFF", [](TwOutputPreset& p) { p.Channels = 0xFFFFFFFFu; }, false},
        {"channels 65", [](TwOutputPreset& p) { p.Channels = 65; }, false},
        {"channels 6", [](TwOutputPreset& p) { p.Channels = 6; }, true},
        {"bits 33", [](TwOutputPreset& p) { p.Bits = 33; }, false},
    };
    for (const Case& c : cases) {
        // The format name matches no registered format, so the record has no settings block and
        // the outcome depends on the numbers alone.
        TwOutputPreset out("Stored");
        std::strcpy(out.Format, "TwNoSuchFormat");
        out.Rate = 48000;
        c.set(out);
        FILE* f = tmpfile();
        ASSERT_EQ(out.save(f), 1);
        rewind(f);
        TwOutputPreset in("Before");
        // 32000 is neither the default 44100 nor the stored 48000, so finding it after a refusal
        // proves the preset was left alone and not reset.
        in.Rate = 32000;
        // Starts as true so that a successful load is seen to clear it, not merely to leave it
        // untouched.
        bool refused = true;
        EXPECT_EQ(in.load(f, 0, &refused), c.loads ? 1 : 0) << c.what;
        EXPECT_EQ(refused, !c.loads) << c.what;
        EXPECT_TRUE(in.numbersValid()) << c.what;
        if (c.loads) {
            EXPECT_EQ(in.Name, "Stored") << c.what;
        } else {
            EXPECT_EQ(in.Name, "Before") << c.what;
            EXPECT_STREQ(in.Format, "") << c.what;
            EXPECT_EQ(in.Rate, 32000u) << c.what;
            EXPECT_DOUBLE_EQ(in.Timebase, 25.0) << c.what;
        }
        fclose(f);
    }
}

// A settings block belongs to the form it was made with: a record of another format frees it
// through that form and does not keep it under the new signature.
TEST(OutputPreset, LoadOfAnotherFormatReleasesTheOldBlock)
{
    DForm formA, formB;
    formA.fieldAdd(DF_STRING, "a", 1);
    formB.fieldAdd(DF_LONG, "b", 4);
    TwPlugOFormat a("A", "TwTestFormatA", 1, nullptr), b("B", "TwTestFormatB", 1, nullptr);
    a.df = &formA;
    b.df = &formB;
    TwOutputPreset stored;
    ASSERT_EQ(stored.setFormat(&b), 1);
    FILE* withBlock = tmpfile();
    ASSERT_EQ(stored.save(withBlock), 1);
    rewind(withBlock);
    TwOutputPreset bare;
    // The name is copied in directly instead of through setFormat, which would make a block. The
    // record then names format B but carries no settings.
    std::strcpy(bare.Format, "TwTestFormatB");
    FILE* withoutBlock = tmpfile();
    ASSERT_EQ(bare.save(withoutBlock), 1);
    rewind(withoutBlock);

    TwOutputPreset p;
    ASSERT_EQ(p.setFormat(&a), 1);
    formA.dataStringSet(p.FormatParams, 0, 0, "text of A");
    ASSERT_EQ(p.load(withBlock, 0), 1);
    ASSERT_NE(p.FormatParams, nullptr);
    // Field b has four elements, so index 3 is the last one and lies inside the block only if the
    // block was made with B's form.
    EXPECT_EQ(formB.dataIntGet(p.FormatParams, 0, 3), 0); // B's block, read with B's form

    // Goes back to format A, so that this load also starts with a block of A in place. Since the
    // record brings none, the pointer must end up null.
    ASSERT_EQ(p.setFormat(&a), 1);
    ASSERT_EQ(p.load(withoutBlock, 0), 1);
    EXPECT_EQ(p.FormatParams, nullptr);
    fclose(withBlock);
    fclose(withoutBlock);
}
