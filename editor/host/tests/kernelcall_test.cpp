/*
 * Checks the record behind a host call and the services reached through its function table: error
 * texts, paths, translation, format lookup, colours and pictures, with the XPM reader and frame
 * scaling besides. A test typically makes a VaVavureCall on the stack, sets the few fields a
 * service looks at, and calls through table() with hi() as the host argument. Some state is shared
 * by the whole process, namely pt_user, the interface hook, the pointer slot counter and the Qt
 * message handler. Tests therefore set what they depend on and put back what would disturb others.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QStringList>
#include <QTemporaryDir>
#include <QTranslator>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "hostservices.h"
#include "iformat.h"
#include "kernelcall.h"
#include "oformat.h"
#include "plugmodule.h"
#include "xopaths.h"

namespace {

// Kernel calls here are made without the kernel object, which would install the host's services.
const bool g_hostServices = (TwHostServicesInit(), true);

// Matches the signature of the TwHostInfoInitEx hook. It writes just two language letters, so the
// text "EN" expected later relies on the byte after them being zero already.
void fakeInterface(t_XoHostInfo* host)
{
    host->productName = "Velmira";
    host->hostVersion = 5507;
    host->language[0] = 'E';
    host->language[1] = 'N';
}

} // namespace

TEST(KernelCall, PlainCallPointsIntoItself)
{
    VaVavureCall call;
    t_XoHostInfo* hi = call.hi();
    // The host record sits at the very start of the call object, so both have the same address.
    EXPECT_EQ(reinterpret_cast<void*>(hi), reinterpret_cast<void*>(&call));
    EXPECT_EQ(hi->recordVersion, 2);
    EXPECT_EQ(hi->functions, call.table());
    EXPECT_EQ(hi->comBlock, call.kcb());
    // The links run both ways, from record to block and from block to record; services use them to
    // get from the host pointer to the call's data.
    EXPECT_EQ(call.kcb()->host, hi);
    // A call made without a type carries -1, which is no valid index into pointers.
    EXPECT_EQ(call.kcb()->callType, -1);
    EXPECT_EQ(call.kcb()->project, nullptr);
    EXPECT_EQ(call.kcb()->timeline, nullptr);
    EXPECT_EQ(call.kcb()->clip, nullptr);
    EXPECT_EQ(call.kcb()->module, nullptr);
    EXPECT_EQ(call.kcb()->dataBlock, nullptr);
    EXPECT_EQ(hi->productName, nullptr);
    EXPECT_EQ(hi->hostVersion, 0);
    EXPECT_EQ(hi->language[0], 0);
    EXPECT_FALSE(call.isError());
}

TEST(KernelCall, InterfaceHookFillsNames)
{
    TwHostInfoInitEx = &fakeInterface;
    VaVavureCall call(7);
    // The hook does its work during construction, so it is removed straight after. Left in place,
    // it would fill the names that PlainCallPointsIntoItself expects to be empty.
    TwHostInfoInitEx = nullptr;
    EXPECT_STREQ(call.hi()->productName, "Velmira");
    EXPECT_EQ(call.hi()->hostVersion, 5507);
    EXPECT_STREQ(call.hi()->language, "EN");
    EXPECT_EQ(call.kcb()->callType, 7);
}

TEST(KernelCall, KernelTableSlots)
{
    VaVavureCall call;
    const XoHostFunctions* t = call.table();
    // Slots no layer fills here, and those of the interface and the export.
    for (int slot : {47, 60, 61, 63, 76, 77, 90, 91, 92, 93, 103, 105})
        EXPECT_EQ(XoHostSlot(t, slot), nullptr) << "slot " << slot;
    for (int slot : {0, 1, 2, 3, 24, 25, 46, 48, 49, 50, 51, 52, 53, 64, 65, 70, 71, 72, 73, 74, 75, 80, 81})
        EXPECT_NE(XoHostSlot(t, slot), nullptr) << "slot " << slot;
    // With no clip or project behind the call the services still answer: -1 from the two adding
    // calls, 0 from the break query and null from the pointer query.
    EXPECT_EQ(t->myParamItemAddStr(call.hi(), 0, 0, "x", 1), -1);
    EXPECT_EQ(t->myParamInputAdd(call.hi(), 3), -1);
    EXPECT_EQ(t->myRenderBreak(call.hi()), 0);
    EXPECT_EQ(t->myGetPtr(call.hi(), 3), nullptr);
}

TEST(KernelCall, RenderRequestsAreNotAvailable)
{
    VaVavureCall call;
    XoHostFunctions* t = call.table();
    EXPECT_EQ(t->myRenderPic(call.hi(), 0, 1.0), nullptr);
    EXPECT_EQ(call.getError(), QString("Function not available"));
    // Cleared so that the error checked at the end can only come from the sound request.
    TwHostInfoClearError(call.hi());
    EXPECT_EQ(t->myRenderSound(call.hi(), 0, 0.0, 1.0), nullptr);
    EXPECT_TRUE(call.isError());
}

TEST(KernelCall, SlotFortyEightFailsSafely)
{
    VaVavureCall call;
    // The slot is filled with a function that refuses, so calling it gives 0 and an error text
    // instead of a jump through null.
    EXPECT_EQ(call.table()->reserved48(call.hi(), 0), 0);
    EXPECT_EQ(call.getError(), QString("Function not available"));
}

TEST(KernelCall, ErrorTextCopiesAreAlwaysTerminated)
{
    VaVavureCall call;
    char buffer[8];
    // The result tells whether an error is set, not how long its text is: 0 here, and 1 below even
    // when nothing can be copied.
    EXPECT_EQ(TwErrorGet(call.hi(), buffer, 8), 0);
    EXPECT_EQ(TwErrorSet(call.hi(), "ninechars"), 1);
    EXPECT_TRUE(call.isError());
    std::memset(buffer, 'x', sizeof buffer);
    // A size of 4 leaves room for three characters and the zero byte, so "ninechars" is cut to
    // "nin".
    EXPECT_EQ(TwErrorGet(call.hi(), buffer, 4), 1);
    EXPECT_STREQ(buffer, "nin");
    EXPECT_EQ(buffer[4], 'x'); // nothing written past size
    std::memset(buffer, 'x', sizeof buffer);
    // With size 0 there is no room even for the terminator, so the buffer must stay untouched.
    EXPECT_EQ(TwErrorGet(call.hi(), buffer, 0), 1);
    EXPECT_EQ(buffer[0], 'x');
    EXPECT_EQ(TwErrorGet(call.hi(), nullptr, 5), 1);
    char big[16];
    std::memset(big, 'x', sizeof big);
    EXPECT_EQ(TwErrorGet(call.hi(), big, 16), 1);
    EXPECT_STREQ(big, "ninechars");
    EXPECT_EQ(big[15], 0); // rest zero-filled
}

TEST(KernelCall, HeaderWithoutBlockIsNoCall)
{
    // Value-initialised, so comBlock is null and there is no place to keep an error.
    t_XoHostInfo bare{};
    EXPECT_EQ(TwErrorSet(&bare, "x"), 0);
    EXPECT_EQ(TwErrorGet(&bare, nullptr, 0), 0);
    // The lookup still gives a pointer that can be followed, to a null string.
    EXPECT_TRUE(TwHostInfoError(&bare)->isNull());
}

TEST(KernelCall, CopyKeepsItsOwnTable)
{
    // On the heap, so that it can be destroyed while the copy lives on.
    auto* source = new VaVavureCall(5);
    source->kcb()->pointers[5] = source;
    // Not a real object: the address serves only as a recognisable non-null value and is never
    // followed.
    source->kcb()->outputFormat = reinterpret_cast<TwPlugOFormat*>(0x10);
    source->hi()->width = 720;
    source->setError("old");
    VaVavureCall copy(*source);
    EXPECT_EQ(copy.hi()->comBlock, copy.kcb());
    EXPECT_EQ(copy.kcb()->host, copy.hi());
    // A plain copy of the bytes would leave these pointers aimed at the source, and they would
    // dangle once it is deleted. The copy has to point into itself.
    EXPECT_EQ(copy.hi()->functions, copy.table());
    EXPECT_EQ(copy.hi()->width, 720u);
    EXPECT_EQ(copy.kcb()->callType, 5);
    EXPECT_EQ(copy.kcb()->pointers[5], source);
    // The output format is not carried over, unlike the pointers array, the call type and the
    // error text.
    EXPECT_EQ(copy.kcb()->outputFormat, nullptr);
    EXPECT_EQ(copy.getError(), QString("old"));
    // Read before the delete, because the table belongs to the source.
    const void* slot70 = XoHostSlot(source->table(), 70);
    delete source;
    // The copy still works after its source is gone.
    EXPECT_EQ(XoHostSlot(copy.table(), 70), slot70);
    EXPECT_EQ(copy.table()->myRenderBreak(copy.hi()), 0);
}

TEST(KernelCall, PointerSlotsRunOut)
{
    // The counter is shared by the process, so its value is saved here and restored at the end.
    const int32_t saved = VaVavureComBlock::firstfree;
    VaVavureComBlock::firstfree = 0;
    // Slots are handed out in order from 0 to 127.
    for (int i = 0; i < 128; ++i) EXPECT_EQ(VaVavureComBlock::allocatePointer(), i);
    EXPECT_EQ(VaVavureComBlock::allocatePointer(), -1);
    // A refused request does not move the counter, so further requests keep failing with -1.
    EXPECT_EQ(VaVavureComBlock::firstfree, 128);
    VaVavureComBlock::firstfree = saved;
}

TEST(HostPaths, BufferRules)
{
    std::strcpy(pt_user, "/home/u");
    VaVavureCall call;
    char buffer[600];
    std::memset(buffer, 'x', sizeof buffer);
    // One byte less than the service insists on: it answers with the size it wants, 384, and
    // writes nothing, although "/home/u" itself would fit.
    EXPECT_EQ(call.table()->myGetPath(call.hi(), 0, buffer, 383), 384);
    EXPECT_EQ(buffer[0], 'x');
    // A null buffer asks for the size in the same way, whatever size is passed.
    EXPECT_EQ(call.table()->myGetPath(call.hi(), 0, nullptr, 500), 384);
    // On success the result is the text length without the zero byte, 7 for "/home/u".
    EXPECT_EQ(call.table()->myGetPath(call.hi(), 0, buffer, 384), 7);
    EXPECT_STREQ(buffer, "/home/u");
    // An unknown path number gives the same answer as number 0.
    EXPECT_EQ(call.table()->myGetPath(call.hi(), 99, buffer, 384), 7);
    // Without a module the settings file has no name.
    EXPECT_EQ(call.table()->myGetPath(call.hi(), 4, buffer, 384), 0);
}

TEST(HostPaths, ModuleFolderAndSettingsFile)
{
    std::strcpy(pt_user, "/home/u");
    TwPlugModule module(QStringLiteral("/opt/vm/libraries/libxol.twaudiofilters.so"), nullptr);
    VaVavureCall call;
    call.kcb()->module = &module;
    char buffer[384];
    // The name comes from the module's file, with ".so" replaced by ".ini" and the dot inside the
    // name kept. The 7 characters of "/home/u" and the 26 of "/libxol.twaudiofilters.ini" make 33.
    EXPECT_EQ(call.table()->myGetPath(call.hi(), 4, buffer, 384), 33);
    EXPECT_STREQ(buffer, "/home/u/libxol.twaudiofilters.ini");
    EXPECT_EQ(call.table()->myGetPath(call.hi(), 3, buffer, 384), 17);
    EXPECT_STREQ(buffer, "/opt/vm/libraries");
}

TEST(HostPaths, LongTextReportsNeededLength)
{
    // 381 characters fit into a buffer of 384, but not with the 16 of the settings file name
    // added.
    const std::string longHome = "/" + std::string(380, 'h');
    std::strcpy(pt_user, longHome.c_str());
    TwPlugModule module(QStringLiteral("/x/libxol.name.so"), nullptr);
    VaVavureCall call;
    call.kcb()->module = &module;
    char buffer[384];
    std::memset(buffer, 'x', sizeof buffer);
    const int n = call.table()->myGetPath(call.hi(), 4, buffer, 384);
    // The needed size includes the zero byte, unlike the length returned on success: 381 + 16 + 1
    // = 398.
    EXPECT_EQ(n, int(longHome.size() + std::strlen("/libxol.name.ini") + 1));
    EXPECT_EQ(buffer[0], 'x');
    // pt_user is shared by the process, so the long path is not left for later tests.
    std::strcpy(pt_user, "/home/u");
}

TEST(HostTranslate, OutsideLoadingGivesTextItself)
{
    VaVavureCall call;
    // The byte 0xE9 is an accented e in Latin-1 but not valid UTF-8 on its own, so the next checks
    // show that the text is read as Latin-1.
    const char text[] = {'c', 'a', 'f', char(0xE9), 0};
    uint16_t* first = call.table()->myQTranslate(call.hi(), nullptr, text);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first[3], 0x00E9);
    EXPECT_EQ(first[4], 0);
    uint16_t* second = call.table()->myQTranslate(call.hi(), "ctx", "ab");
    EXPECT_EQ(second[0], 'a');
    EXPECT_EQ(second[2], 0);
    // the first result is still whole after a later call, and equal texts share one copy
    EXPECT_EQ(first[3], 0x00E9);
    EXPECT_EQ(first[4], 0);
    // Compares pointers, not characters: asking again for the same text must give the very same
    // copy.
    EXPECT_EQ(call.table()->myQTranslate(call.hi(), nullptr, text), first);
}

// Plug-ins declaring themselves on several threads keep every text they were given.
TEST(HostTranslate, ResultsStayValidAcrossThreads)
{
    std::vector<std::thread> threads;
    // Counted atomically by all the threads and checked once after they have joined.
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t, &wrong] {
            // Every thread has its own call, so what the threads share is the service's store of
            // texts.
            VaVavureCall call;
            std::vector<std::pair<std::string, uint16_t*>> kept;
            for (int i = 0; i < 200; ++i) {
                std::string text =
                    "Effect " + std::to_string(t) + "." + std::to_string(i) + std::string(size_t(i % 40), 'x');
                // The pointers are kept and compared only after all 200 requests, so a later
                // request that moved or overwrote an earlier text would show. The thread number
                // makes the texts differ between threads, and the x's vary their length.
                kept.emplace_back(text, call.table()->myQTranslate(call.hi(), "Effects", text.c_str()));
            }
            for (const auto& [text, got] : kept) {
                if (!got ||
                    QString::fromUtf16(reinterpret_cast<const char16_t*>(got)) != QString::fromLatin1(text.c_str()))
                    ++wrong;
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(HostFormats, LookupsWithoutFormat)
{
    VaVavureCall call;
    XoHostFunctions* t = call.table();
    // A start value that is neither null nor a real entry, so the check below proves that out was
    // written even if the list is empty.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(t->myXoInputFormatGet(call.hi(), nullptr, "next", nullptr, &out, nullptr), 1);
    // Asking for "next" without a format starts the walk at the head of the list.
    EXPECT_EQ(out, TwPlugIFormat::llist);
    EXPECT_EQ(t->myXoInputFormatGet(call.hi(), nullptr, "FindByMedia", nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(call.getError(), QString("Invalid arguments"));
    // With neither a format argument nor one in the call's block, the missing object is what gets
    // reported, not the unknown key.
    EXPECT_EQ(t->myXoOutputFormatGet(call.hi(), nullptr, "bogus", nullptr, &out, nullptr), 0);
    EXPECT_EQ(call.getError(), QString("Object pointer is NULL"));
    auto* of = reinterpret_cast<TwPlugOFormat*>(0x1234);
    // "THIS" takes the format from the call's block. The address is made up and only compared.
    call.kcb()->outputFormat = of;
    EXPECT_EQ(t->myXoOutputFormatGet(call.hi(), nullptr, "THIS", nullptr, &out, nullptr), 1);
    EXPECT_EQ(out, of);
}

// The colour r, g, b goes in and the vector x0, x1, x2 is expected back. With hls set these are
// the hue as a fraction of a full turn, the strength of the largest channel, and the saturation;
// otherwise they are red, green and blue from 0 to 1.
struct ColourSetCase {
    const char* name;
    uint8_t r, g, b;
    bool hls;
    double x0, x1, x2;
};

TEST(ColourServices, SetTable)
{
    // For 255, 0, 128 red is largest, so the hue is (0 - 128) / (6 * 255), about -0.084, and 1 is
    // added to bring it into range: about 0.916. Black has no hue or saturation of its own; the
    // table pins the values 2/3 and 1 for it.
    const ColourSetCase cases[] = {
        {"hls red", 255, 0, 0, true, 0.0, 1.0, 1.0},
        {"hls green", 0, 255, 0, true, 1.0 / 3.0, 1.0, 1.0},
        {"hls blue", 0, 0, 255, true, 2.0 / 3.0, 1.0, 1.0},
        {"hls black", 0, 0, 0, true, 2.0 / 3.0, 0.0, 1.0},
        {"hls magenta-ish", 255, 0, 128, true, (0.0 - 128.0) / 1530.0 + 1.0, 1.0, 1.0},
        {"rgb", 255, 51, 0, false, 1.0, double(51.0f / 255.0f), 0.0},
    };
    for (const auto& c : cases) {
        // The members are ordered blue, green, red, alpha, hence the reversed arguments.
        _color_t colour{c.b, c.g, c.r, 7};
        double v[3];
        XoColorToVector(colour, c.hls, v);
        EXPECT_NEAR(v[0], c.x0, 1e-12) << c.name;
        // The tolerance is finer than float precision, so the 51 / 255 case passes only if the
        // division is done in float and then widened.
        EXPECT_NEAR(v[1], c.x1, 1e-12) << c.name;
        EXPECT_NEAR(v[2], c.x2, 1e-12) << c.name;
    }
}

// The reverse direction: the vector goes in and the bytes r, g, b are expected.
struct ColourGetCase {
    const char* name;
    double x0, x1, x2;
    bool hls;
    uint8_t r, g, b;
};

TEST(ColourServices, GetTable)
{
    // Values are limited to 0 to 1 and then truncated, not rounded: 0.999 * 255 = 254.7 gives 254.
    // Hue 0.95 is 5.7 sixths of a turn, which leaves blue at 0.3 * 255 = 76.5, so 76.
    const ColourGetCase cases[] = {
        {"hls near red", 0.95, 1.0, 1.0, true, 255, 0, 76},  {"hls cyan half", 0.5, 0.5, 1.0, true, 0, 127, 127},
        {"hls red", 0.0, 1.0, 1.0, true, 255, 0, 0},         {"hls desaturated", 0.0, 1.0, 0.0, true, 255, 255, 255},
        {"rgb clamped", 1.5, -0.2, 0.5, false, 255, 0, 127}, {"rgb truncates", 0.999, 0.5, 0.0, false, 254, 127, 0},
    };
    for (const auto& c : cases) {
        // The start bytes differ from the expected ones, so a channel that was not written shows
        // up.
        _color_t colour{1, 2, 3, 200};
        const double v[3] = {c.x0, c.x1, c.x2};
        XoVectorToColor(v, c.hls, colour);
        EXPECT_EQ(colour.r, c.r) << c.name;
        EXPECT_EQ(colour.g, c.g) << c.name;
        EXPECT_EQ(colour.b, c.b) << c.name;
        EXPECT_EQ(colour.a, 200) << c.name; // alpha untouched
    }
}

TEST(ColourServices, RgbRoundTripLosesAtMostOneStep)
{
    // Steps of 17 reach both ends exactly, as 15 * 17 = 255.
    for (int value = 0; value < 256; value += 17) {
        _color_t colour{uint8_t(value), uint8_t(255 - value), uint8_t(value / 2), 0};
        double v[3];
        XoColorToVector(colour, false, v);
        _color_t back{};
        XoVectorToColor(v, false, back);
        // A channel divided by 255 and multiplied back can land just below the whole number and is
        // then truncated, so a loss of one is allowed.
        EXPECT_LE(std::abs(int(back.b) - int(colour.b)), 1);
        EXPECT_LE(std::abs(int(back.g) - int(colour.g)), 1);
        EXPECT_LE(std::abs(int(back.r) - int(colour.r)), 1);
    }
}

#include "twvideoone.h"
#include "xopic.h"
#include "xpm.h"

TEST(PictureServices, SlotsReachThePictureCode)
{
    VaVavureCall call;
    XoHostFunctions* t = call.table();
    // Made and deleted through the table, so both slots are shown to reach matching functions.
    t_XoPic* pic = t->myPicCreate32(4, 3);
    ASSERT_NE(pic, nullptr);
    EXPECT_EQ(pic->width, 4);
    EXPECT_NE(pic->pix32, nullptr);
    t->XoPicDelete(pic);
    TwVideoOne* frame = t->myTwVideoOneCreate(call.hi(), 1, 8, 2);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->width, 8u);
    t->myTwVideoOneDelete(call.hi(), frame);
    EXPECT_EQ(XoHostSlot(t, 90), nullptr);
}

TEST(PictureServices, XpmIsFlippedAndOpaque)
{
    static const char* const xpm[] = {"2 2 2 1", ". c #102030", "# c None", ".#", "##"};
    t_XoPic* pic = XoPicFromXpmData(xpm);
    ASSERT_NE(pic, nullptr);
    ASSERT_EQ(pic->width, 2);
    ASSERT_EQ(pic->height, 2);
    // The first XPM row is the last picture row.
    const _color_t p = pic->pix32[2];
    // Index 2 is the first pixel of the second stored row, since the picture is 2 wide. It holds
    // the "." that opens the first XPM row.
    EXPECT_EQ(p.b, 0x30);
    EXPECT_EQ(p.g, 0x20);
    EXPECT_EQ(p.r, 0x10);
    EXPECT_EQ(p.a, 255);
    // This pixel has the colour None, which still gives full alpha.
    EXPECT_EQ(pic->pix32[0].a, 255);
    XoPicDelete(pic);
    static const char* const broken[] = {"2 2"};
    t_XoPic* empty = XoPicFromXpmData(broken);
    // Unreadable data gives an empty picture of width 0, not null, so the caller has to delete it
    // in this case too.
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->width, 0);
    XoPicDelete(empty);
}

// Headers whose counts the lines do not hold are refused without reading past the lines.
TEST(PictureServices, XpmCountsAreCheckedAgainstTheLines)
{
    // The field width is the expected picture width, where 0 means the data was refused. At four
    // bytes a pixel, 30000 by 30000 would take 3.6 billion bytes, more than a signed 32-bit number
    // can hold.
    struct Case {
        const char* name;
        std::vector<const char*> lines;
        int width;
    } cases[] = {
        {"whole", {"2 2 2 1", ". c #102030", "# c None", ".#", "##"}, 2},
        {"more rows than lines", {"2 3 2 1", ". c #102030", "# c None", ".#", "##"}, 0},
        {"more colours than lines", {"2 2 1000 1", ". c #102030", "# c None", ".#", "##"}, 0},
        {"more colours than codes", {"1 1 95 1", ". c #102030"}, 0},
        {"picture too big to hold", {"30000 30000 1 1", ". c #102030"}, 0},
        {"header only", {"2 2 2 1"}, 0},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // an exact-size copy, so reading past it is caught by AddressSanitizer
        auto lines = std::make_unique<const char*[]>(c.lines.size());
        std::copy(c.lines.begin(), c.lines.end(), lines.get());
        // The number of lines goes in with the array, which is what lets the counts in the header
        // be checked.
        t_XoPic* pic = XoPicFromXpmData(lines.get(), c.lines.size());
        ASSERT_NE(pic, nullptr);
        EXPECT_EQ(pic->width, c.width);
        XoPicDelete(pic);
    }
}

namespace {

// The one row of a picture read from xpm (its first `lines` lines) is `want` (0xRRGGBB each),
// every pixel opaque.
void expectXpmRow(const char* const* xpm, size_t lines, const std::vector<uint32_t>& want)
{
    t_XoPic* pic = XoPicFromXpmData(xpm, lines);
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_NE(pic, nullptr);
    ASSERT_EQ(pic->width, int(want.size()));
    for (size_t x = 0; x < want.size(); ++x) {
        const _color_t p = pic->pix32[x];
        // The channels are put together by name, so the comparison does not depend on their order
        // in memory.
        EXPECT_EQ(uint32_t(p.r) << 16 | uint32_t(p.g) << 8 | p.b, want[x]) << x;
        EXPECT_EQ(p.a, 255) << x;
    }
    XoPicDelete(pic);
}

} // namespace

// Codes of two characters, runs of one code, codes that differ only in their second character
// and a code the palette lacks (black).
TEST(PictureServices, XpmMultiCharacterCodes)
{
    // The row splits into "ab", "ab", "aB", "zz" and "b ". The space belongs to the last code, so
    // codes must be cut by length and not at blanks.
    static const char* const xpm[] = {"5 1 3 2", "ab c #010203", "aB c #0A0B0C", "b  c white", "ababaBzzb "};
    expectXpmRow(xpm, 5, {0x010203, 0x010203, 0x0A0B0C, 0, 0xFFFFFF});
}

// One-character codes: the colour forms, a code given twice (the later entry holds), a code
// the palette lacks (black), and a colour whose digits stop early (read as far as they go).
TEST(PictureServices, XpmSingleCharacterCodes)
{
    static const char* const xpm[] = {"8 1 7 1",     ". c #a1B2c3", "# c #01020304FFFF", "r c red",
                                      "x c #000001", "x c #102030", "q c #12345G",       "n c None",
                                      ".#rxzqn."};
    // Twelve digits are four per channel with the upper two kept, so 0102 0304 FFFF becomes 01 03
    // FF. "12345G" stops at the G and is read as 0x012345. The entry n is None, which reads as
    // black.
    expectXpmRow(xpm, 9, {0xA1B2C3, 0x0103FF, 0xFF0000, 0x102030, 0, 0x012345, 0, 0xA1B2C3});
}

// Three characters a pixel, with a code given twice (the later entry holds).
TEST(PictureServices, XpmThreeCharacterCodes)
{
    static const char* const xpm[] = {"3 1 3 3", "abc c #010203", "abd c #040506", "abc c #070809", "abcabdzzz"};
    // The code "abc" takes its second entry, 0x070809, and "zzz" is not in the palette, so it is
    // black.
    expectXpmRow(xpm, 5, {0x070809, 0x040506, 0});
}

TEST(PictureServices, BuiltInEffectIcon)
{
    t_XoPic* icon = XoPicFromXpmData(XpmEffectIcon);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->width, 100);
    EXPECT_EQ(icon->height, 75);
    XoPicDelete(icon);
}

TEST(HostTranslate, DuringLoadingWithoutTranslationFile)
{
    TwPlugModule module(QStringLiteral("/nonexistent/libxol.xoeffects.so"), nullptr);
    // The type is also the index into pointers used below, so it must have been allocated before.
    ASSERT_GE(TwPlugModule::CT_PLUGLOAD, 0);
    VaVavureCall call(TwPlugModule::CT_PLUGLOAD);
    // The service finds the module being loaded in this slot, which sets this case apart from a
    // call outside loading.
    call.kcb()->pointers[TwPlugModule::CT_PLUGLOAD] = &module;
    // With language letters set a translation file is looked for, but the module's folder does not
    // exist, so the text comes back as it was given.
    call.hi()->language[0] = 'E';
    call.hi()->language[1] = 'N';
    uint16_t* text = call.table()->myQTranslate(call.hi(), "Effects", "Blur");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(QString::fromUtf16(reinterpret_cast<const char16_t*>(text)), QString("Blur"));
    EXPECT_NE(module.translator, nullptr); // made once, kept with the module
    QTranslator* first = module.translator;
    call.table()->myQTranslate(call.hi(), "Effects", "Sharpen");
    // A missing file does not make the service start over: the second request uses the translator
    // already kept.
    EXPECT_EQ(module.translator, first);
}

// A host without language letters looks for no translation file: the letters are not part of
// the file name up to their zero bytes, which Qt would refuse as a broken name.
TEST(HostTranslate, HostWithoutLanguageLooksForNoFile)
{
    // Static because the handler is a plain function pointer and its lambda can capture nothing.
    // The list is cleared in case the test is repeated in one process.
    static QStringList warnings;
    warnings.clear();
    const QtMessageHandler before =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) { warnings << m; });
    TwPlugModule module(QStringLiteral("/nonexistent/libxol.xoeffects.so"), nullptr);
    VaVavureCall call(TwPlugModule::CT_PLUGLOAD);
    call.kcb()->pointers[TwPlugModule::CT_PLUGLOAD] = &module;
    call.hi()->language[0] = 0;
    call.hi()->language[1] = 0;
    uint16_t* text = call.table()->myQTranslate(call.hi(), "Effects", "Blur");
    // Restored before the first ASSERT, which would otherwise leave the test with the collecting
    // handler still installed.
    qInstallMessageHandler(before);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(QString::fromUtf16(reinterpret_cast<const char16_t*>(text)), QString("Blur"));
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
}

#include "iformat.h"

namespace {

// Plays the format's frame callback and ignores its arguments. All four pixels are equal, so the
// scaled result is the same however the scaling picks or blends them.
t_XoPic* smallFrame(t_XoHostInfo*, void*, double)
{
    t_XoPic* pic = XoPicCreate(2, 2, 32);
    for (int i = 0; i < 4; ++i) pic->pix32[i] = _color_t{200, 100, 50, 255};
    return pic;
}

} // namespace

TEST(PictureServices, FrameOfAnInputFormatIsScaledIn)
{
    TwPlugIFormat f("Input formats/T", "t", 1, nullptr);
    TwVideoOne* frame = TwVideoOneCreate(1, 4, 4);
    ASSERT_NE(frame, nullptr);
    // Without a callback the request reports 0 and has no picture to scale.
    EXPECT_EQ(f.getFrameUMP(nullptr, nullptr, frame), 0); // no callback
    // The field holds an untyped address, so the compiler cannot check the signature; smallFrame
    // has to match the way getFrameUMP calls it.
    f.VideoGetFrame = reinterpret_cast<void*>(&smallFrame);
    EXPECT_EQ(f.getFrameUMP(nullptr, nullptr, frame), 1);
    const _color_t* px = reinterpret_cast<const _color_t*>(frame->planeBuffer);
    // With four pixels to a row, index 5 is the second pixel of the second row. It lies outside
    // the first row, so finding the colour there shows that the frame was filled beyond it.
    EXPECT_EQ(px[5].b, 200);
    EXPECT_EQ(px[5].a, 255);
    TwVideoOneDelete(frame);
}
