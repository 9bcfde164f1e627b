// A timeline owns its markers: they are copied with it and travel in its window's host-info
// block, after the background-render flag.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "twprojectcallbacks.h"
#include "twproject.h"
#include "twtlmarks.h"
#include "xoaccess.h"
#include "xorecord.h"

namespace {

// Follows the next links, so the string shows list order too, for example "first*@7 a@1 ", where
// the star marks a selected marker. Times are left out.
std::string listed(const TwtlMarks& l)
{
    std::string out;
    for (const TwtlMark* m = l.first; m; m = m->next)
        out += m->name.toStdString() + (m->selected ? "*" : "") + "@" + std::to_string(m->id) + " ";
    return out;
}

// The host-info writer and reader as the timeline window runs them: 0xCF41 holding the
// background-render flag record 0xCF27 and then the marker records.
struct HostInfo : TwProjectCallbacks {
    HostInfo()
    {
        TwProCb = this;
        timelineCb = &HostInfo::onTimeline;
    }
    // The callback pointer is global, so it must not outlive this object.
    ~HostInfo() { TwProCb = nullptr; }

    static int32_t onTimeline(t_TwTimelineCbInfo* i)
    {
        VmTimeline* tl = i->target;
        if (i->code == TW_CB_SAVE) {
            // 6 bytes for the outer header and 10 for the flag record, itself a 6-byte header and
            // a 4-byte value. Saving the markers to a null file only measures them.
            const int size = 6 + 10 + tl->marks.save(nullptr, nullptr);
            // The return value has two meanings: a byte count without a file, success or failure
            // with one.
            if (!i->file) return size;
            return XoWriteRecordHeader(i->file, TW_REC_TIMELINEVIEW, size) &&
                   XoWriteRecordHeader(i->file, 0xCF27, 10) && XoWriteU32(i->file, 0) &&
                   tl->marks.save(i->file, nullptr);
        }
        if (i->code == TW_CB_LOAD) {
            XoRecordIn block(i->file);
            XoRecordHeader h;
            while (block.nextSub(&h)) {
                if (h.type == TW_REC_MARKER && tl->marks.load(i->file, nullptr) != 1) return 0;
                // Moves on to the next sub-record, which also passes over types not handled here,
                // such as the flag.
                block.skipSub();
            }
            return 1;
        }
        return 1;
    }
};

} // namespace

TEST(TimelineMarkers, CopiedWithTheTimelineInOrder)
{
    TwProject p;
    VmTimeline* tl = p.addTimeline(nullptr);
    EXPECT_EQ(tl->marks.number(), 0);
    tl->marks.add(1, 1.0, "a");
    tl->marks.add(2, 1.0, "c");
    tl->marks.add(3, 1.0, "d"); // a, d, c
    tl->marks.add(7, 0.5, "first")->selected = 1;
    // Markers stand in time order. At equal times a new one lands right behind the first: c
    // follows a, then d goes between them.
    ASSERT_EQ(listed(tl->marks), "first*@7 a@1 d@3 c@2 ");
    XoAccessEnter();
    VmTimeline* copy = tl->copy();
    XoAccessLeave();
    ASSERT_TRUE(copy);
    // Adding a, d, c again one by one would give a, c, d, so the copy must preserve the order
    // itself.
    EXPECT_EQ(listed(copy->marks), listed(tl->marks));
    // Each copied marker must point to its new list, not to the original's.
    for (TwtlMark* m = copy->marks.first; m; m = m->next) EXPECT_EQ(m->marks, &copy->marks);
    delete copy;
    EXPECT_EQ(tl->marks.number(), 4);
}

TEST(TimelineMarkers, SavedAndReadInTheHostInfoBlock)
{
    HostInfo observer;
    TwProject p;
    VmTimeline* tl = p.addTimeline(nullptr);
    tl->name = "Main";
    tl->marks.add(4, 2.5, "Intro")->selected = 1;
    // Too long for a one-byte length, and outside Latin-1.
    tl->marks.add(9, 10.0, QString(300, QChar(0x263A)));
    tl->marks.add(5, 7.25, "");

    FILE* f = std::tmpfile();
    QString err;
    const int size = p.save(nullptr, &err);
    ASSERT_EQ(p.save(f, &err), 1) << err.toStdString();
    // The size announced without a file must equal the bytes really written.
    EXPECT_EQ(std::ftell(f), size);
    std::rewind(f);
    TwProject* back = TwProject::TwProjectLoadFile(f, &err);
    std::fclose(f);
    ASSERT_TRUE(back) << err.toStdString();
    ASSERT_TRUE(back->first);
    const TwtlMarks& m = back->first->marks;
    // Positions follow time, so the marker at 7.25, added last, is found at 1.
    ASSERT_EQ(m.number(), 3);
    EXPECT_EQ(m.find(0)->name, "Intro");
    EXPECT_EQ(m.find(0)->selected, 0); // the selection is not saved
    EXPECT_EQ(m.find(1)->time, 7.25);
    EXPECT_EQ(m.find(1)->id, 5u);
    EXPECT_EQ(m.find(2)->name, QString(300, QChar(0x263A)));
    XoAccessEnter();
    delete back;
    XoAccessLeave();
}
