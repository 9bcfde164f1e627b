/*
 * Exercises the plug registries and the kernel call hooks through their public fields and static
 * look-ups. Constructing an entry, or calling addList for an effect, links it into a process-wide
 * list. Destroying it unlinks it again, so each test has to leave the lists as it found them:
 * several expectations hold only if nothing else is registered. Entries on the stack leave in
 * reverse order of creation, while tests that need another order use new and delete. Most look-ups
 * prefer the newest entry, which is why the order of the declarations in a test matters.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "effect.h"
#include "iformat.h"
#include "kernelcall.h"
#include "oformat.h"
#include "pluglist.h"
#include "plugmodule.h"
#include "tools.h"

// The entries are created as 1, 3, 2 and must come out as 3, 2, 1, so the order within a signature
// comes from the version and not from the time of creation.
TEST(PlugList, VersionsOrderedHighestFirst)
{
    TwPlug v1("A/one", "sig", 1, nullptr);
    TwPlug v3("A/three", "sig", 3, nullptr);
    TwPlug v2("A/two", "sig", 2, nullptr);
    TwPlug other("B", "other", 9, nullptr);
    std::vector<unsigned> order;
    // The search includes its starting entry, so the walk goes on from p->next. A null start means
    // the head of the list, so handing on the null after the last entry would begin the walk
    // again; the conditional ends it.
    for (TwPlug* p = TwPlug::findNext(nullptr, "sig", 0); p;
         p = p->next ? TwPlug::findNext(p->next, "sig", 0) : nullptr)
        order.push_back(p->version);
    EXPECT_EQ(order, (std::vector<unsigned>{3, 2, 1}));
    EXPECT_EQ(TwPlug::findNext(nullptr, "sig", 0), &v3);
    // A non-zero version must match exactly: asking for 2 skips version 3, and asking for 7 finds
    // nothing.
    EXPECT_EQ(TwPlug::findNext(nullptr, "sig", 2), &v2);
    EXPECT_EQ(TwPlug::findNext(&v2, "sig", 2), &v2);
    EXPECT_EQ(TwPlug::findNext(nullptr, "sig", 7), nullptr);
    EXPECT_EQ(TwPlug::findNext(nullptr, "none", 0), nullptr);
    // The short name is the part behind the slash, so "A/three" gives "three".
    EXPECT_EQ(v3.shortName(), QString("three"));
    EXPECT_TRUE(v1.visible);
    EXPECT_FALSE(v1.hasCode);
}

// Needs an empty list on entry. The newcomer with a different signature becomes the head, and
// deleting the head must hand that place to the entry behind it, then to null.
TEST(PlugList, DestructionUnlinksHead)
{
    auto* a = new TwPlug("a", "x", 1, nullptr);
    auto* b = new TwPlug("b", "y", 1, nullptr);
    EXPECT_EQ(TwPlug::plugins, b);
    delete b;
    EXPECT_EQ(TwPlug::plugins, a);
    delete a;
    EXPECT_EQ(TwPlug::plugins, nullptr);
}

// One row of the table: an effect's declared type and input count with the expected answer of the
// three classifiers. An input count of -1 stands for a variable number.
struct KindCase {
    const char* name;
    int type;
    int inputs;
    bool generator, filter, transition;
};

// The kinds are not exclusive and the input count can overrule the type. Type 3 with one input
// counts as a filter, type 1 with two inputs is both generator and transition, and type 3 with a
// variable count is none of the three.
TEST(EffectKinds, ClassificationTable)
{
    const KindCase cases[] = {
        {"transition, two inputs", 3, 2, false, false, true},
        {"filter, two inputs", 2, 2, false, true, false},
        {"transition, one input", 3, 1, false, true, false},
        {"no inputs, filter", 2, 0, true, false, false},
        {"no inputs, none", 0, 0, true, false, false},
        {"generator, one input", 1, 1, true, true, false},
        {"generator, two inputs", 1, 2, true, false, true},
        {"variable inputs, none", 0, -1, false, false, false},
        {"variable inputs, generator", 1, -1, true, false, false},
        {"variable inputs, transition", 3, -1, false, false, false},
        {"three inputs, transition", 3, 3, false, false, true},
        {"three inputs, none", 0, 3, false, false, false},
    };
    for (const auto& c : cases) {
        // The row name is streamed into each check because all rows share the same source lines.
        EXPECT_EQ(TwEffect::generatorKind(c.type, c.inputs), c.generator) << c.name;
        EXPECT_EQ(TwEffect::filterKind(c.type, c.inputs), c.filter) << c.name;
        EXPECT_EQ(TwEffect::transitionKind(c.type, c.inputs), c.transition) << c.name;
    }
}

// The effects live on the heap so that they can be deleted from the middle and from the head of
// the list in a chosen order.
TEST(EffectSearch, NewestFirstAndCodePreferred)
{
    auto* placeholder = new TwEffect("Filters/Blur", "blur", 1, nullptr);
    placeholder->addList(nullptr);
    auto* coded = new TwEffect("Filters/Blur", "blur", 1, nullptr);
    coded->hasCode = true;
    coded->addList(nullptr);
    auto* newer = new TwEffect("Filters/Blur2", "blur", 1, nullptr);
    newer->addList(nullptr);
    // Three entries share the signature. The plain search returns the newest, while the AF search
    // passes over it for an older one with hasCode set.
    EXPECT_EQ(TwEffect::TwEffectFindSign("blur", nullptr), newer);
    EXPECT_EQ(TwEffect::TwEffectFindSignAF("blur"), coded);
    // The name search compares the short name, so the full path "Filters/Blur" finds nothing
    // although an entry was created with it.
    EXPECT_EQ(TwEffect::TwEffectFindNameA("Blur2"), newer);
    EXPECT_EQ(TwEffect::TwEffectFindNameA("Filters/Blur"), nullptr);

    TwEffect* privateList = nullptr;
    auto* mine = new TwEffect("Mine", "mine", 1, nullptr);
    // An entry added to a private list is found only when that list is passed. A signature missing
    // there is then looked up in the shared list.
    mine->addList(&privateList);
    EXPECT_EQ(TwEffect::TwEffectFindSign("mine", privateList), mine);
    EXPECT_EQ(TwEffect::TwEffectFindSign("blur", privateList), newer); // falls back
    // Deletes the entries of the private list and nulls the caller's head pointer, so mine must
    // not be used or deleted after this.
    TwEffect::delList(&privateList);
    EXPECT_EQ(privateList, nullptr);
    EXPECT_EQ(TwEffect::TwEffectFindSign("mine", nullptr), nullptr);

    // Entries listed, given their code or removed after a look-up are seen by the next one.
    auto* later = new TwEffect("Filters/Sharpen", "sharpen", 1, nullptr);
    later->addList(nullptr);
    EXPECT_EQ(TwEffect::TwEffectFindSign("sharpen", nullptr), later);
    EXPECT_EQ(TwEffect::TwEffectFindSignAF("sharpen"), later);
    auto* laterCoded = new TwEffect("Filters/Sharpen", "sharpen", 1, nullptr);
    laterCoded->addList(nullptr);
    // The same signature was already looked up above, so this fails if an earlier answer is kept
    // after a newer entry is listed.
    EXPECT_EQ(TwEffect::TwEffectFindSign("sharpen", nullptr), laterCoded);
    EXPECT_EQ(TwEffect::TwEffectFindSignAF("sharpen"), laterCoded);
    later->hasCode = true; // the declaration sets it after listing the entry
    // Only the flag changed here, not the list, and the AF search must still notice it; the plain
    // search keeps to the newest entry.
    EXPECT_EQ(TwEffect::TwEffectFindSignAF("sharpen"), later);
    EXPECT_EQ(TwEffect::TwEffectFindSign("sharpen", nullptr), laterCoded);
    delete later;
    EXPECT_EQ(TwEffect::TwEffectFindSignAF("sharpen"), laterCoded);
    delete laterCoded;
    EXPECT_EQ(TwEffect::TwEffectFindSign("sharpen", nullptr), nullptr);
    EXPECT_EQ(TwEffect::TwEffectFindSignAF("sharpen"), nullptr);

    delete coded; // from the middle
    // With the only coded entry gone, the AF search falls back to the newest one.
    EXPECT_EQ(TwEffect::TwEffectFindSignAF("blur"), newer);
    delete newer; // the head
    EXPECT_EQ(TwEffect::llist, placeholder);
    delete placeholder;
    EXPECT_EQ(TwEffect::llist, nullptr);
}

// A declared extension text and the tokens expected from it.
struct ExtsCase {
    const char* text;
    std::vector<const char*> exts;
};

// Comma, semicolon and space all separate, and runs of them or separators at either end yield no
// empty tokens: ",dif,,dv," gives the two tokens dif and dv.
TEST(InputFormats, FileExtsSplitting)
{
    const std::string longToken(300, 'e');
    const ExtsCase cases[] = {
        {"dif,dv", {"dif", "dv"}},
        {"dif;dv", {"dif", "dv"}},
        {" dif dv ", {"dif", "dv"}},
        {",dif,,dv,", {"dif", "dv"}},
        {"", {}},
        {";;, ", {}},
        {"mpg", {"mpg"}},
    };
    for (const auto& c : cases) {
        TwPlugIFormat f("Input formats/X", "x", 1, nullptr);
        ASSERT_TRUE(f.setFileExts(c.text)) << c.text;
        // One slot more than the tokens holds the closing null, so two extensions need 3 slots and
        // an empty text still has 1.
        ASSERT_EQ(f.extSlots, int(c.exts.size()) + 1) << c.text;
        for (size_t i = 0; i < c.exts.size(); ++i) EXPECT_STREQ(f.exts[i], c.exts[i]) << c.text;
        EXPECT_EQ(f.exts[c.exts.size()], nullptr) << c.text;
        // The declared text is kept as given, separators included, beside the split list.
        EXPECT_STREQ(f.fileExts, c.text);
    }
    TwPlugIFormat f("Input formats/X", "x", 1, nullptr);
    ASSERT_TRUE(f.setFileExts(("a," + longToken).c_str()));
    // A token of 300 characters is cut to maxExtLength instead of making the call fail.
    EXPECT_EQ(std::strlen(f.exts[1]), size_t(TwPlugIFormat::maxExtLength));
}

TEST(InputFormats, ExtensionMatchIgnoresCase)
{
    TwPlugIFormat f("Input formats/DV", "dv", 1, nullptr);
    ASSERT_TRUE(f.setFileExts("dif,dv"));
    EXPECT_TRUE(f.hasExtension("DV"));
    EXPECT_TRUE(f.hasExtension("Dif"));
    EXPECT_FALSE(f.hasExtension("avi"));
    EXPECT_FALSE(f.hasExtension(nullptr));
}

// The formats a message names: those that can read a file (a probe), newest first as the
// registry holds them, each with its extensions.
TEST(InputFormats, ReadableFormatsAreNamedWithTheirExtensions)
{
    // Holds only while no readable format is registered, so it also notices a format left behind
    // by an earlier test.
    EXPECT_EQ(TwPlugIFormat::readableFormatsText(), QString());
    // Only the address is used: a non-null Probe marks a format as readable, and nothing here
    // calls it.
    static int probe;
    TwPlugIFormat avi("Input formats/DV AVI Type 2", "dvavi", 1, nullptr);
    ASSERT_TRUE(avi.setFileExts("avi"));
    avi.Probe = &probe;
    TwPlugIFormat none("Input formats/Writer only", "w", 1, nullptr); // no probe: reads nothing
    ASSERT_TRUE(none.setFileExts("xyz"));
    TwPlugIFormat dif("DV DIF", "dvdif", 1, nullptr);
    ASSERT_TRUE(dif.setFileExts("dv,dif"));
    dif.Probe = &probe;
    // A backslash splits the path like a slash does, and a format without extensions is named
    // without brackets.
    TwPlugIFormat bare("Input formats\\Bare", "bare", 1, nullptr);
    bare.Probe = &probe;
    EXPECT_EQ(TwPlugIFormat::readableFormatsText(), QStringLiteral("Bare, DV DIF (*.dv, *.dif), DV AVI Type 2 (*.avi)"));
}

// Declared texts longer than the asker's TW_GET_TEXT_SIZE bytes are refused, never written past it.
TEST(InputFormats, LongDeclaredTextsAreRefusedWhole)
{
    // The closing zero counts: TW_GET_TEXT_SIZE - 1 characters just fit the buffer, one more does
    // not.
    const std::string longest(TW_GET_TEXT_SIZE - 1, 'n'), tooLong(TW_GET_TEXT_SIZE, 's');
    TwPlugIFormat fits(QString::fromStdString(longest), longest.c_str(), 1, nullptr);
    TwPlugIFormat over(QString::fromStdString(tooLong), tooLong.c_str(), 1, nullptr);
    std::string exts;
    while (exts.size() < TW_GET_TEXT_SIZE) exts += "abc,";
    ASSERT_TRUE(over.setFileExts(exts.c_str()));
    struct Case {
        TwPlugIFormat* format;
        const char* key;
        int result;
    } cases[] = {{&fits, "name", 1}, {&fits, "sign", 1}, {&over, "name", 0}, {&over, "sign", 0}, {&over, "exts", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + (c.format == &fits ? " fits" : " over"));
        // exactly the asker's size, so a write past it is caught by AddressSanitizer
        auto text = std::make_unique<char[]>(TW_GET_TEXT_SIZE);
        // A known text in the buffer shows that a refused request leaves it alone, not even
        // cutting it short.
        std::strcpy(text.get(), "untouched");
        EXPECT_EQ(TwPlugIFormat::get(c.format, nullptr, c.key, text.get(), nullptr, nullptr), c.result);
        EXPECT_EQ(std::string(text.get()), c.result ? longest : "untouched");
    }
}

// The last argument works both ways: for "ext" it passes in the index of the extension, for the
// numeric keys it receives the answer.
TEST(InputFormats, GetKeys)
{
    TwPlugIFormat older("Input formats/Old", "old", 1, nullptr);
    TwPlugIFormat f("Input formats/DV DIF", "dvdif", 4, nullptr);
    ASSERT_TRUE(f.setFileExts("dif,dv"));
    f.Flags = 6;
    // Made-up addresses, which are only compared and never called.
    f.Probe = reinterpret_cast<void*>(0x1000);
    f.AudioClose = reinterpret_cast<void*>(0x2000);
    char text[64] = "untouched";
    uintptr_t value = 5;
    // Index 5 lies beyond the two extensions, so the call returns 0 and the text stays as it was.
    EXPECT_EQ(TwPlugIFormat::get(&f, nullptr, "ext", text, nullptr, &value), 0);
    EXPECT_STREQ(text, "untouched");
    value = 1;
    EXPECT_EQ(TwPlugIFormat::get(&f, nullptr, "ext", text, nullptr, &value), 1);
    EXPECT_STREQ(text, "dv");
    // Without an index the first extension is returned.
    EXPECT_EQ(TwPlugIFormat::get(&f, nullptr, "ext", text, nullptr, nullptr), 1);
    EXPECT_STREQ(text, "dif");
    EXPECT_EQ(TwPlugIFormat::get(&f, nullptr, "exts", text, nullptr, nullptr), 1);
    EXPECT_STREQ(text, "dif,dv");
    EXPECT_EQ(TwPlugIFormat::get(&f, nullptr, "name", text, nullptr, nullptr), 1);
    EXPECT_STREQ(text, "Input formats/DV DIF");
    // Keys are case-sensitive.
    EXPECT_EQ(TwPlugIFormat::get(&f, nullptr, "Name", text, nullptr, nullptr), 0);
    EXPECT_EQ(TwPlugIFormat::get(&f, nullptr, "ver", nullptr, nullptr, &value), 1);
    EXPECT_EQ(value, 4u);
    EXPECT_EQ(TwPlugIFormat::get(&f, nullptr, "flags", nullptr, nullptr, &value), 1);
    EXPECT_EQ(value, 6u);
    EXPECT_EQ(TwPlugIFormat::get(&f, nullptr, "probe", nullptr, nullptr, &value), 1);
    EXPECT_EQ(value, 0x1000u);
    EXPECT_EQ(TwPlugIFormat::get(&f, nullptr, "audioclose", nullptr, nullptr, &value), 1);
    EXPECT_EQ(value, 0x2000u);
    // A known key whose function was never set still succeeds and yields 0, so the return value
    // tells whether the key was answered, not whether a function exists.
    EXPECT_EQ(TwPlugIFormat::get(&f, nullptr, "videoopen", nullptr, nullptr, &value), 1);
    EXPECT_EQ(value, 0u);
    TwPlugIFormat* next = nullptr;
    EXPECT_EQ(TwPlugIFormat::get(&f, nullptr, "next", nullptr, &next, nullptr), 1);
    EXPECT_EQ(next, &older);
    // "next" without an entry gives the head of the list, which is how a walk begins; "ver" has no
    // entry to read from and returns 0.
    EXPECT_EQ(TwPlugIFormat::get(nullptr, nullptr, "next", nullptr, &next, nullptr), 1);
    EXPECT_EQ(next, &f);
    EXPECT_EQ(TwPlugIFormat::get(nullptr, nullptr, "ver", nullptr, nullptr, &value), 0);
    EXPECT_EQ(TwPlugIFormat::findBySignature("old"), &older);
    EXPECT_EQ(TwPlugIFormat::findBySignature(nullptr), nullptr);
}

// Two entries with the same signature and version: the one created later is found.
TEST(OutputFormats, LaterOneWinsAndKeys)
{
    TwPlugOFormat first("Output formats/A", "same", 1, nullptr);
    TwPlugOFormat second("Output formats/B", "same", 1, nullptr);
    EXPECT_EQ(TwPlugOFormat::findBySignature("same"), &second);
    EXPECT_EQ(TwPlugOFormat::findBySignature(nullptr), nullptr);
    uintptr_t value = 9;
    EXPECT_EQ(TwPlugOFormat::get(&second, nullptr, "flags", nullptr, nullptr, &value), 1);
    EXPECT_EQ(value, 0u);
    // Output formats do not answer "probe", unlike input formats.
    EXPECT_EQ(TwPlugOFormat::get(&second, nullptr, "probe", nullptr, nullptr, &value), 0);
    second.setFileExt(".dif");
    char text[80];
    EXPECT_EQ(TwPlugOFormat::get(&second, nullptr, "ext", text, nullptr, nullptr), 1);
    EXPECT_STREQ(text, ".dif");
    const std::string longExt = "." + std::string(100, 'x');
    second.setFileExt(longExt.c_str());
    // FileExt keeps 63 characters and a closing zero, so the 101-character text is cut; a null
    // text empties the field.
    EXPECT_EQ(std::strlen(second.FileExt), 63u);
    EXPECT_EQ(second.FileExt[63], 0);
    second.setFileExt(nullptr);
    EXPECT_STREQ(second.FileExt, "");
}

namespace {

// Calls seen by recordEvent, in order, each stored as userWord * 10 + code: code 3 for the
// instance with userWord 2 becomes 23.
std::vector<int> g_events;

int recordEvent(t_XoHostInfo*, int code, uintptr_t userWord)
{
    g_events.push_back(int(userWord) * 10 + code);
    // Refuses exactly one combination, the second instance with code 1, so that a single zero
    // result can be seen in what sendEvent returns.
    return userWord == 2 && code == 1 ? 0 : 1;
}

int g_inits = 0;
int countInit(t_XoHostInfo*)
{
    ++g_inits;
    return 1;
}

} // namespace

TEST(Tools, SendEventVisitsInstancesWithWindows)
{
    // With no tool registered no call is made, and that counts as success.
    EXPECT_TRUE(TwPlugTool::sendEvent(0));
    TwPlugTool tool("Tools/T", "Menu", "tool", 1, nullptr);
    tool.Event = &recordEvent;
    tool.Init = &countInit;
    TwPlugToolData* a = tool.createToolInstance();
    TwPlugToolData* b = tool.createToolInstance();
    EXPECT_EQ(g_inits, 2);
    EXPECT_EQ(a->data, nullptr);
    EXPECT_EQ(a->kernelCall.kcb()->module, nullptr);
    EXPECT_TRUE(TwPlugTool::sendEvent(3)); // no window yet: no call
    EXPECT_TRUE(g_events.empty());
    // sendEvent only tests the window for null, so a fake pointer is enough here.
    a->window = reinterpret_cast<QWidget*>(0x1);
    a->userWord = 1;
    b->window = reinterpret_cast<QWidget*>(0x1);
    b->userWord = 2;
    EXPECT_TRUE(TwPlugTool::sendEvent(3));
    EXPECT_EQ(g_events, (std::vector<int>{13, 23})); // creation order
    EXPECT_FALSE(TwPlugTool::sendEvent(1));
    // Removes the head of the instance list; b is left for the tool's destructor to delete.
    delete a;
    EXPECT_EQ(tool.instances, b);
    EXPECT_EQ(TwPlugTool::findBySignature("tool"), &tool);
    EXPECT_EQ(tool.MenuName, QString("Menu"));
}

// findSign returns the newest entry whatever its preferred flag says; findSignAF looks for a
// preferred one first and otherwise agrees with findSign.
TEST(ShapeTypes, PreferredEntryFirst)
{
    TwGeoType vertex("Vertex", "Vv", 0, nullptr);
    TwGeoType contour("Contour", "C", 0, nullptr);
    EXPECT_EQ(TwGeoType::findSignAF("Vv"), &vertex);
    EXPECT_EQ(TwGeoType::findSign("C"), &contour);
    TwGeoType preferredOld("Vertex", "Vv", 0, nullptr);
    TwGeoType newer("Vertex", "Vv", 0, nullptr);
    preferredOld.preferred = 1;
    EXPECT_EQ(TwGeoType::findSign("Vv"), &newer);
    EXPECT_EQ(TwGeoType::findSignAF("Vv"), &preferredOld);
}

namespace {

int servicesBreak(t_XoHostInfo*) { return 1; }

int renderBreak(t_XoHostInfo*) { return 2; }

} // namespace

// Each step builds its call in a scope of its own, because a table is filled from the hooks in
// place when the call is made.
TEST(KernelCallHooks, LayersAboveFillTheTableInOrder)
{
    // Without the host a call has the memory and error slots only.
    {
        VaVavureCall call;
        for (int slot = 0; slot < 4; ++slot) EXPECT_NE(XoHostSlot(call.table(), slot), nullptr) << "slot " << slot;
        for (int slot = 4; slot < XO_HOST_SLOTS; ++slot)
            EXPECT_EQ(XoHostSlot(call.table(), slot), nullptr) << "slot " << slot;
    }
    // The render graph's slots go in after the host's services.
    TwKernelHooks.services = [](XoHostFunctions& t) { t.myRenderBreak = &servicesBreak; };
    {
        VaVavureCall call;
        EXPECT_EQ(call.table()->myRenderBreak(call.hi()), 1);
    }
    // Both hooks now write the same slot. The result 2 instead of 1 shows that render runs after
    // services.
    TwKernelHooks.render = [](XoHostFunctions& t) { t.myRenderBreak = &renderBreak; };
    {
        VaVavureCall call;
        EXPECT_EQ(call.table()->myRenderBreak(call.hi()), 2);
        EXPECT_NE(call.table()->TwErrorSet, nullptr);
    }
    TwKernelHooks.services = nullptr;
    TwKernelHooks.render = nullptr;
}
