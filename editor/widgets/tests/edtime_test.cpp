#include <gtest/gtest.h>

#include <QMetaObject>
#include <memory>
#include <vector>

#include "xoedtime.h"
#include <cstdlib>

namespace {

std::vector<XoEdtime*> liveFields()
{
    std::vector<XoEdtime*> out;
    for (XoEdtime* e = XoEdtime::LIST; e; e = e->nextField()) out.push_back(e);
    return out;
}

} // namespace

TEST(EdTime, FieldShowsItsTimeAndFollowsTheGlobalStyle)
{
    XoEdtime f(nullptr);
    EXPECT_EQ(f.text(), "0");
    EXPECT_STREQ(f.metaObject()->className(), "QLineEdit");
    EXPECT_EQ(f.width(), f.fontMetrics().horizontalAdvance("__+00:00:00:00__"));
    f.setTimestyle(XO_TIME_SMPTE);
    EXPECT_EQ(f.text(), " 00:00:00:00");
    f.setTime(3725.48);
    EXPECT_EQ(f.text(), " 01:02:05:12");
    XoEdtime g(nullptr);
    g.setTime(65.5);
    XoEdtime::SetGlobalTimestyle(XO_TIME_SECONDS);
    EXPECT_EQ(f.text(), "1h 2m 5.48s");
    EXPECT_EQ(g.text(), "1m 5.50s");
    EXPECT_EQ(XoEdtime::timeText(2, 25, XO_TIME_FRAMES), "50");
}

TEST(EdTime, ListSurvivesRemovalAnywhere)
{
    for (int gone = 0; gone < 3; ++gone) {
        std::unique_ptr<XoEdtime> a(new XoEdtime(nullptr)), b(new XoEdtime(nullptr)), c(new XoEdtime(nullptr));
        std::vector<XoEdtime*> left;
        std::unique_ptr<XoEdtime>* all[] = {&c, &b, &a}; // newest first
        all[gone]->reset();
        for (auto* p : all)
            if (*p) left.push_back(p->get());
        EXPECT_EQ(liveFields(), left) << "removed " << gone;
        XoEdtime::SetGlobalTimestyle(XO_TIME_SMPTE);
        for (XoEdtime* e : left) EXPECT_EQ(e->text(), " 00:00:00:00");
    }
    EXPECT_EQ(XoEdtime::LIST, nullptr);
}

TEST(EdTime, ReadingBack)
{
    XoEdtime f(nullptr);
    f.setText("50");
    EXPECT_EQ(f.timeFrames(), 50);
    EXPECT_EQ(f.time(), 2.0);
    for (const char* bad : {"12.5", "ab"}) {
        f.setText(bad);
        EXPECT_EQ(f.timeFrames(), 0) << bad;
        EXPECT_EQ(f.time(), 2.0) << bad;
        EXPECT_EQ(f.text(), bad);
    }
    f.setText("12.5");
    EXPECT_EQ(f.timeSeconds(), 0.5);
    EXPECT_EQ(f.time(), 0.5);
    f.setText("x");
    EXPECT_EQ(f.timeSeconds(), 0);
    EXPECT_EQ(f.time(), 0); // the failed conversion's value is stored
    f.setTimebase(0);
    f.setText("10");
    EXPECT_EQ(f.timeFrames(), 10);
    EXPECT_EQ(f.time(), 0); // kept: no infinity from a time base of 0
    // A text that is no number reads as 0, also while a time base of 0 keeps another time.
    f.setTime(3);
    f.setText("x");
    EXPECT_EQ(f.timeSeconds(), 0);
}

// Any time base above 0 turns the text into a time, one frame a second too.
TEST(EdTime, ReadingBackAtSmallTimeBases)
{
    XoEdtime f(nullptr);
    struct Case {
        double timebase;
        const char* text;
        double seconds, frames;
    } cases[] = {{1, "7", 7, 7}, {0.5, "3", 6, 6}, {2, "3", 1.5, 1.5}};
    for (const Case& c : cases) {
        f.setTimebase(c.timebase);
        f.setText(c.text);
        EXPECT_EQ(f.timeSeconds(), c.seconds) << c.timebase;
        f.setTime(-1); // so that the frames' reading shows
        f.setText(c.text);
        EXPECT_EQ(f.timeFrames(), std::atoi(c.text)) << c.timebase;
        EXPECT_EQ(f.time(), c.frames) << c.timebase;
    }
}
