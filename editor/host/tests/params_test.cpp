/*
 * Exercises the functions a plugin reaches through the table of a VaVavureCall, the declaration of
 * data forms by script, and the saving, loading and classifying of effects. A test fills the
 * call's control block or host info, calls through the table with call.hi(), and checks the return
 * value, the buffers written and the error text. Script tests go through run(), and the callbacks
 * KeepForm and RecordI carry results back in the globals g_kept and g_ints. kernel() has to come
 * before any script that names those callbacks. The registry of effects is shared too, so the
 * tests look entries up by sign.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dataformdecl.h"
#include "dform.h"
#include "hostservices.h"
#include "kernelcall.h"
#include "scriptengine.h"
#include "vavavure.h"
#include "xokeyfloat.h"
#include "effect.h"
#include "plugmodule.h"
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// Kernel calls here are made without the kernel object, which would install the host's services.
const bool g_hostServices = (TwHostServicesInit(), true);

// Holds the last form passed to KeepForm. It is a copy, so it can be inspected after the script's
// variables have gone.
DForm g_kept;
// Values in the order the script recorded them. A test clears it before running its script, as
// nothing else empties it.
std::vector<int32_t> g_ints;

// The slot holds a pointer to the form, not the form itself, so the pointer is copied out of it
// first. The kept form is reset even for a null pointer, in which case nothing is copied.
int keepForm(_scriptinfo*, _myretval*, void* slot)
{
    DForm* f = nullptr;
    std::memcpy(&f, slot, sizeof f);
    g_kept.reset();
    if (f) g_kept.copyFrom(f);
    return 1;
}

// An int argument arrives as the address of its value, unlike the form in keepForm, which needs
// one more step.
int recordI(_scriptinfo*, _myretval*, int32_t* v)
{
    g_ints.push_back(*v);
    return 1;
}

void kernel()
{
    // The initialiser of a local static runs once per process, so every test may call kernel()
    // while the host object and the two script functions are set up a single time.
    static bool done = [] {
        new VaVavure(5507, "Velmira", "Velmira 5.5.7", "vmedit", "/opt/vm/vmedit", "/tmp");
        _scriptinfo si;
        std::memset(&si, 0, sizeof si);
        // Set for the two #global declarations only; run() leaves it zero for ordinary scripts.
        si.globalDefs = 1;
        // The script declaration binds a name to a native address passed as an extra argument. The
        // declared parameter list must agree with how the callback reads its slot, since the cast
        // removes any check by the compiler.
        ScriptExecuteEx(&si, "#global int KeepForm( XoDataForm f ) = " VM_SCRIPT_ADDR ";",
                        reinterpret_cast<uintptr_t>(&keepForm));
        ScriptExecuteEx(&si, "#global int RecordI( int v ) = " VM_SCRIPT_ADDR ";",
                        reinterpret_cast<uintptr_t>(&recordI));
        std::free(si.message);
        return true;
    }();
    (void)done;
}

// Gives an empty string only when the script succeeded without a message. Comparing the result
// with "" therefore checks both, and a failure shows its text after "failed: ".
std::string run(const std::string& text)
{
    _scriptinfo si;
    std::memset(&si, 0, sizeof si);
    const bool ok = ScriptExecute(&si, text.c_str());
    // The text is copied before the free below, and a null message becomes an empty string.
    std::string message = si.message ? si.message : "";
    std::free(si.message);
    return ok ? message : "failed: " + message;
}

// A call on a block of a form with one field of the given type.
struct OneField {
    explicit OneField(int type, unsigned quantity = 1)
    {
        // The field is added before the block is created, because the block is made from the form
        // as it stands. The call then gets pointers to both and owns neither.
        form.fieldAdd(type, "f", quantity);
        block = form.dataCreate();
        call.kcb()->form = &form;
        call.kcb()->dataBlock = block;
    }
    // The destructor body runs before the members are destroyed, so the form is still alive to
    // delete its own block.
    ~OneField() { form.dataDelete(block); }
    DForm form;
    void* block;
    VaVavureCall call;
    XoHostFunctions* t() { return call.table(); }
    t_XoHostInfo* hi() { return call.hi(); }
};

} // namespace

TEST(ParamServices, MissingFormOrFieldFails)
{
    // This call has no form, so the services have no field to look up. The failure value differs
    // by service: 0 for reads and for adding an item, -1 for the item count.
    VaVavureCall call;
    XoHostFunctions* t = call.table();
    EXPECT_EQ(t->myParamFloatGet(call.hi(), 0, 0, 0.0), 0.0);
    EXPECT_EQ(t->myParamIntGet(call.hi(), 0, 0), 0);
    EXPECT_EQ(t->myParamDSItems(call.hi(), 0), -1);
    EXPECT_EQ(t->myParamDSAdd(call.hi(), 0, "Input", "x", nullptr, nullptr, nullptr), 0);
    OneField one(DF_KEYFLOAT);
    EXPECT_EQ(one.t()->myParamFloatSet(one.hi(), 5, 0, 0.0, 1.0), 0); // no such field
    EXPECT_EQ(one.t()->myParamFloatGet(one.hi(), -1, 0, 0.0), 0.0);
    // Field 0 exists here, but it is a key float and accepts no input, which gives -1.
    EXPECT_EQ(one.t()->myParamInputAdd(one.hi(), 0), -1);
}

TEST(ParamServices, FloatsTcbAndKeys)
{
    OneField one(DF_KEYFLOAT);
    XoHostFunctions* t = one.t();
    EXPECT_EQ(t->myParamFloatSet(one.hi(), 0, 0, 1.0, 0.25), 1);
    EXPECT_EQ(t->myParamFloatSet(one.hi(), 0, 0, 2.0, 0.5), 1);
    EXPECT_EQ(t->myParamFloatSet(one.hi(), 0, 0, 3.0, 0.75), 1);
    EXPECT_DOUBLE_EQ(t->myParamFloatGet(one.hi(), 0, 0, 2.0), 0.5);
    EXPECT_EQ(t->myParamKeyCount(one.hi(), 0, 0), 3);
    // Reading a key time clamps the index: with three keys, 7 reads the last one (3.0) and -2 the
    // first (1.0). Deleting does not clamp, so index 7 removes nothing and returns 0.
    EXPECT_DOUBLE_EQ(t->myParamKeyTime(one.hi(), 0, 0, 7), 3.0); // beyond the last key
    EXPECT_DOUBLE_EQ(t->myParamKeyTime(one.hi(), 0, 0, 0), 1.0);
    EXPECT_DOUBLE_EQ(t->myParamKeyTime(one.hi(), 0, 0, -2), 1.0);
    EXPECT_EQ(t->myParamKeyDelete(one.hi(), 0, 0, 7), 0);
    EXPECT_EQ(t->myParamTCBSet(one.hi(), 0, 0, 2.0, 0.5, 0.25, 0.0), 1);
    t_Keyfloat* kf = one.form.dataKfGet(one.block, 0, 0);
    ASSERT_NE(kf, nullptr);
    // Keys are linked in time order, so the one after the first is index 1, at time 2.0. That is
    // also the key deleted below, leaving those at 1.0 and 3.0.
    const t_Key* k = kf->first->next;
    ASSERT_NE(k, nullptr);
    EXPECT_DOUBLE_EQ(k->time, 2.0);
    EXPECT_EQ(t->myParamKeyDelete(one.hi(), 0, 0, 1), 1);
    EXPECT_EQ(t->myParamKeyCount(one.hi(), 0, 0), 2);
    // The 9s make an unwritten result visible. The value expected is that of the key at 3.0, which
    // survived the deletion.
    double v[3] = {9, 9, 9};
    t->myParamVectorGet(one.hi(), 0, 0, 3.0, v);
    EXPECT_DOUBLE_EQ(v[0], 0.75);
}

TEST(ParamServices, HlsColourThroughSlots)
{
    OneField one(DF_HLSCOLOR);
    // The components are in the order blue, green, red, alpha, so this is pure red and gives a hue
    // of 0 with the other two values at 1.
    _color_t red{0, 0, 255, 9};
    EXPECT_EQ(one.t()->myParamColorRGBSet(one.hi(), 0, 0, &red, 0.0), 1);
    double v[3];
    one.t()->myParamVectorGet(one.hi(), 0, 0, 0.0, v);
    EXPECT_DOUBLE_EQ(v[0], 0.0);
    EXPECT_DOUBLE_EQ(v[1], 1.0);
    EXPECT_DOUBLE_EQ(v[2], 1.0);
    // Hue runs from 0 to 1 for a full turn. 0.95 * 6 = 5.7 lies in the last sector, between
    // magenta and red, so red is full, green is 0 and blue is 1 - 0.7 = 0.3, about 76 of 255.
    double hls[3] = {0.95, 1.0, 1.0};
    EXPECT_EQ(one.t()->myParamVectorSet(one.hi(), 0, 0, 0.0, hls), 1);
    _color_t out{1, 2, 3, 77};
    EXPECT_EQ(one.t()->myParamColorRGBGet(one.hi(), 0, 0, &out, 0.0), 1);
    EXPECT_EQ(out.r, 255);
    EXPECT_EQ(out.g, 0);
    EXPECT_EQ(out.b, 76);
    // Alpha keeps the value the caller put in, as the field stores only the three colour values.
    EXPECT_EQ(out.a, 77);
}

TEST(ParamServices, TextNeedsItsTerminator)
{
    OneField one(DF_TEXT);
    // Five characters and no zero among them, so the set is refused. The literal "abcd" also has
    // five bytes, but the last is its terminator.
    const char five[5] = {'a', 'b', 'c', 'd', 'e'};
    EXPECT_EQ(one.t()->myParamBufferSet(one.hi(), 0, 0, five, 5), 0);
    EXPECT_EQ(one.t()->myParamBufferSet(one.hi(), 0, 0, "abcd", 5), 1);
    char buffer[16] = {};
    // Passes the buffer's capacity in and receives the text's length, terminator included: 4 + 1 =
    // 5.
    int length = sizeof buffer;
    one.t()->myParamTextGet(one.hi(), 0, 0, buffer, &length);
    EXPECT_STREQ(buffer, "abcd");
    EXPECT_EQ(length, 5);
}

TEST(ParamServices, RichTextSizesInBytes)
{
    OneField one(DF_RICHTEXT);
    // Ten characters and a zero make 11 units of two bytes, hence the 22 expected below.
    const unsigned short text[] = {'h', 'e', 'l', 'l', 'o', 'w', 'o', 'r', 'l', 'd', 0};
    EXPECT_EQ(one.t()->myParamBufferSet(one.hi(), 0, 0, text, sizeof text), 1);
    unsigned short out[16] = {};
    int size = 10; // bytes: a limit of 5 characters
    one.t()->myParamBufferGet(one.hi(), 0, 0, out, &size);
    // Twice the character count the form reports (the whole text and its zero).
    EXPECT_EQ(size, 22);
    // The previous call overwrote size, so it is set again, now to the full 32 bytes of out.
    size = 32;
    one.t()->myParamBufferGet(one.hi(), 0, 0, out, &size);
    EXPECT_EQ(size, 22);
    EXPECT_EQ(out[9], 'd');
}

TEST(ParamServices, DataSetItems)
{
    OneField one(DF_DATASET);
    XoHostFunctions* t = one.t();
    // The count is taken first, so the test depends only on the increase and not on what a new
    // data set holds.
    const int before = t->myParamDSItems(one.hi(), 0);
    // An unknown item type gives -1, whereas the same call without a form gives 0.
    EXPECT_EQ(t->myParamDSAdd(one.hi(), 0, "bogus", "x", nullptr, nullptr, nullptr), -1);
    const int index = t->myParamDSAdd(one.hi(), 0, "alpha", "a", nullptr, nullptr, nullptr);
    ASSERT_GE(index, 0);
    EXPECT_EQ(t->myParamDSItems(one.hi(), 0), before + 1);
    char name[9];
    EXPECT_EQ(t->myParamDSItemType(one.hi(), 0, index, name), 1);
    // The item was added as "alpha" but reports the type name "FloatA".
    EXPECT_STREQ(name, "FloatA");
    // A field that is not a data set reports its quantity as the item count. It has no item types:
    // the call returns 0 and empties name, which still held "FloatA".
    OneField plain(DF_LONG, 4);
    EXPECT_EQ(plain.t()->myParamDSItems(plain.hi(), 0), 4);
    EXPECT_EQ(plain.t()->myParamDSItemType(plain.hi(), 0, 0, name), 0);
    EXPECT_STREQ(name, "");
}

TEST(DataFormDecl, TypeNamesAndLimitWords)
{
    TwFieldRule rule;
    // Names are matched without regard to case, and several names can lead to one type.
    EXPECT_EQ(TwFieldTypeLookup("float", &rule), DF_DOUBLE);
    EXPECT_EQ(TwFieldTypeLookup("DOUBLE", &rule), DF_DOUBLE);
    EXPECT_EQ(TwFieldTypeLookup("rgbColor", &rule), DF_RGBCOLOR);
    EXPECT_EQ(rule, TwFieldRule::Colour);
    EXPECT_EQ(TwFieldTypeLookup("Alpha", &rule), DF_FLOATA);
    EXPECT_EQ(rule, TwFieldRule::Alpha);
    EXPECT_EQ(TwFieldTypeLookup("nonsense", &rule), 0);
    // Words are applied from left to right. "both" replaces the flags gathered so far with 3, so
    // "mdvideo,both" loses the 4 of mdvideo, while "both,mdvideo" ends as 3 + 4 = 7. Unknown words
    // add nothing, and null counts as empty.
    struct Case {
        const char* words;
        unsigned flags;
    } cases[] = {{"mdvideo,both", 3}, {"both,mdvideo", 7}, {"bottom", 1}, {"UP,down", 3}, {"mdaudio,junk", 8}, {"", 0},
                 {nullptr, 0}};
    for (const auto& c : cases) EXPECT_EQ(TwLimitWordsFlags(c.words), c.flags) << (c.words ? c.words : "(null)");
    std::string many;
    for (int i = 0; i < 16; ++i) many += "x,";
    EXPECT_EQ(TwLimitWordsFlags((many + "both").c_str()), 0u); // the 17th word is not read
    // A single word of 300 characters is accepted as input and yields no flags.
    EXPECT_EQ(TwLimitWordsFlags(std::string(300, 'a').c_str()), 0u);
}

TEST(DataFormDecl, FieldsThroughScript)
{
    kernel();
    g_ints.clear();
    const std::string message =
        run("XoDataForm df;"
            "RecordI( XoDataFieldAdd( &df, \"RGBcolor\", \"c\" ) );"
            "RecordI( XoDataFieldAdd( &df, \"RGBcolor\", \"c2\", \"Colour\", 10.0, 20.0 ) );"
            "RecordI( XoDataFieldAdd( &df, \"Alpha\", \"a\" ) );"
            "RecordI( XoDataFieldAdd( &df, \"FloatA\", \"fa\" ) );"
            "RecordI( XoDataFieldAdd( &df, \"Angle\", \"an\" ) );"
            "RecordI( XoDataFieldAdd( &df, \"bogus\", \"b\" ) );"
            "RecordI( DataFieldAdd( &df, \"long\", \"l\", 0.0, 9.0, \"mdvideo,both\" ) );"
            "RecordI( XoDataFieldAdd( &df, \"Selector\", \"Mode\" ) );"
            "RecordI( DataFieldSelItemAdd( &df, \"mode\", \"one\", 1 ) );"
            "RecordI( DataFieldSelItemAdd( &df, \"Mode\", \"one\", 1 ) );"
            "RecordI( DataFieldSelItemAddById( &df, 99, \"x\", 1 ) );"
            "RecordI( XoDataFieldHelp( &df, \"c\", \"help\" ) );"
            "KeepForm( df );");
    EXPECT_EQ(message, "");
    // Adding a field returns its index, and the rejected "bogus" uses none up, so "l" gets 5 and
    // "Mode" 6. The next 0 is for "mode": field names are case-sensitive, unlike type names. Then
    // come the item added under "Mode" (1), the unknown id 99 (-1) and the help text (1).
    EXPECT_EQ(g_ints, (std::vector<int32_t>{0, 1, 2, 3, 4, -1, 5, 6, 0, 1, -1, 1}));
    ASSERT_EQ(g_kept.fieldsNumber(), 7);
    double bottom = -1, top = -1;
    g_kept.paramDimensions(0, &bottom, &top);
    EXPECT_EQ(g_kept.paramType(0), DF_RGBCOLOR);
    EXPECT_DOUBLE_EQ(bottom, 0.0);
    EXPECT_DOUBLE_EQ(top, 255.0);
    // A colour declared without limits gets 0 to 255 with both limit flags; the second colour
    // keeps its own 10 to 20.
    EXPECT_EQ(g_kept.paramFlags(0), 3u);
    g_kept.paramDimensions(1, &bottom, &top);
    EXPECT_DOUBLE_EQ(bottom, 10.0);
    EXPECT_DOUBLE_EQ(top, 20.0);
    // Only the two low bits are compared, leaving any other flags open.
    EXPECT_EQ(g_kept.paramFlags(1) & 3u, 3u);
    g_kept.paramDimensions(2, &bottom, &top);
    EXPECT_DOUBLE_EQ(top, 1.0);
    // The word "Alpha" brings an upper limit of 1 and both flags, while "FloatA" in the next field
    // sets no flags.
    EXPECT_EQ(g_kept.paramFlags(2), 3u);
    EXPECT_EQ(g_kept.paramFlags(3), 0u);
    g_kept.paramDimensions(4, &bottom, &top);
    EXPECT_DOUBLE_EQ(top, 360.0);
    EXPECT_EQ(g_kept.paramFlags(5), 3u);
    // Only the call that spelled the name exactly added an item.
    EXPECT_EQ(g_kept.selectorItems(6), 1);
}

TEST(DataFormDecl, CopiedFormOutlivesTheFirst)
{
    kernel();
    // The second field goes into a after the assignment, so b still having one field shows that it
    // does not share a's fields.
    const std::string message =
        run("XoDataForm a; XoDataFieldAdd( &a, \"long\", \"x\" );"
            "XoDataForm b; b = a; XoDataFieldAdd( &a, \"long\", \"y\" ); KeepForm( b );");
    EXPECT_EQ(message, "");
    EXPECT_EQ(g_kept.fieldsNumber(), 1);
}

#include "effect.h"
#include "twclip.h"
#include "twproject.h"

TEST(ProjectServices, ClipCallsAndUserData)
{
    kernel();
    // Declared before the clip that points to it, and so still alive when the clip is deleted at
    // the end of the test.
    TwEffect effect("Generators/Test", "test.gen", 1, nullptr);
    auto* clip = new TwClip(&effect);
    clip->start = 2.0;
    clip->end = 4.0;
    {
        VaVavureCall call(clip);
        EXPECT_EQ(call.kcb()->clip, clip);
        EXPECT_EQ(call.kcb()->timeline, nullptr); // on no track
        EXPECT_EQ(call.kcb()->form, nullptr);
        EXPECT_EQ(call.kcb()->dataBlock, clip->data);
        EXPECT_DOUBLE_EQ(call.hi()->clipStart, 2.0);
        EXPECT_DOUBLE_EQ(call.hi()->clipEnd, 4.0);
        int word = 0;
        // The service stores the bare pointer in the clip. It is cleared again at the end of this
        // block, where word goes out of scope.
        EXPECT_EQ(call.table()->myClipUserDataSet(call.hi(), &word), 1);
        EXPECT_EQ(call.table()->myClipUserDataGet(call.hi()), &word);
        EXPECT_EQ(clip->userData, &word);
        clip->userData = nullptr;
    }
    // Without a clip, storing fails, reading gives null and the previous track falls back to
    // TRACKback.
    VaVavureCall none;
    EXPECT_EQ(none.table()->myClipUserDataSet(none.hi(), &none), 0);
    EXPECT_EQ(none.table()->myClipUserDataGet(none.hi()), nullptr);
    EXPECT_EQ(none.table()->myPreviousTrack(none.hi()), VmTrack::TRACKback);
    delete clip;
}

TEST(ProjectServices, GeometryWithoutShape)
{
    VaVavureCall call;
    call.hi()->width = 720;
    call.hi()->height = 576;
    call.hi()->imageAspect = 0.75;
    double box[4] = {9, 9, 9, 9};
    // With no shape the hull returns 0 but still fills the box, whose last two values become the
    // frame's width and height.
    EXPECT_EQ(call.table()->myParamGeoHull(call.hi(), nullptr, box, 0.0), 0);
    EXPECT_EQ(box[2], 720.0);
    EXPECT_EQ(box[3], 576.0);
    // A value close to the largest double stands for "infinitely far", so any comparison for the
    // nearest shape rejects it.
    EXPECT_EQ(call.table()->myParamGeoDistant(call.hi(), nullptr, 0.0, 1.0, 1.0), 1.5e308);
    EXPECT_EQ(call.table()->myGeoSubgeo(call.hi(), nullptr, nullptr, 0), 0);
}

TEST(DeclaredForms, ClassificationOfLoadedEffects)
{
    kernel();
    // A directory of its own holds just the one library, so the load count of 1 does not depend on
    // what else was built.
    QTemporaryDir dir;
    ASSERT_TRUE(
        QFile::copy(QStringLiteral(VM_HOST_TEST_PLUGINS "/libxol.testform.so"), dir.path() + "/libxol.testform.so"));
    ASSERT_EQ(TwPlugModule::loadPlugins(QDir(dir.path()), nullptr), 1);
    struct Case {
        const char* sign;
        int fields;
        bool filter, transition;
    } cases[] = {{"TestForm Mix", 3, true, false}, {"TestForm Wipe", 2, false, true}, {"TestForm One", 1, true, false}};
    for (const auto& c : cases) {
        TwEffect* e = TwEffect::TwEffectFindSignAF(c.sign);
        ASSERT_NE(e, nullptr) << c.sign;
        ASSERT_NE(e->df, nullptr) << c.sign;
        EXPECT_EQ(e->df->fieldsNumber(), c.fields) << c.sign;
        EXPECT_EQ(e->isFilter(), c.filter) << c.sign;
        EXPECT_EQ(e->isTransition(), c.transition) << c.sign;
        EXPECT_FALSE(e->isGenerator()) << c.sign;
    }
    // The entry holds its own copy: the declaration's variables are gone with the load call.
    TwEffect* mix = TwEffect::TwEffectFindSignAF("TestForm Mix");
    EXPECT_EQ(mix->df->paramType(2), DF_RGBCOLOR);
    VaVavureCall call(mix);
    // The call refers to the effect's own form and makes no copy, so the effect must outlive it.
    EXPECT_EQ(call.kcb()->form, mix->df);
}

#include "twgeo.h"
#include "twvideoone.h"
#include "xopic.h"

TEST(MaskServices, MethodsAndLayouts)
{
    kernel();
    ASSERT_NE(TwGeoTypeContour, nullptr);
    TwGeo contour(TwGeoTypeContour);
    VaVavureCall call;
    // The host info describes the same 8 by 6 frame as the picture, with 6 / 8 = 0.75 as its
    // aspect.
    call.hi()->width = 8;
    call.hi()->height = 6;
    call.hi()->imageAspect = 0.75;
    XoHostFunctions* t = call.table();
    t_XoPic* pic = XoPicCreate(8, 6, 32);
    ASSERT_NE(pic, nullptr);
    _color_t c{10, 20, 30, 255};
    EXPECT_EQ(t->myGeoMask(call.hi(), pic, &contour, 0.0, 0, &c, 0.0, 0.0, 0.0), 0);
    EXPECT_EQ(call.getError(), QString("Unknown Fill method"));
    // The error stays in the call until cleared. Without this, the text left by method 0 would
    // satisfy the check for method 5.
    TwHostInfoClearError(call.hi());
    EXPECT_EQ(t->myGeoMask(call.hi(), pic, &contour, 0.0, 5, &c, 0.0, 0.0, 0.0), 0);
    EXPECT_EQ(call.getError(), QString("Unknown Fill method"));
    TwHostInfoClearError(call.hi());
    // Method 1 is accepted, and a contour to which no points were added is still a success.
    EXPECT_EQ(t->myGeoMask(call.hi(), pic, &contour, 0.0, 1, &c, 0.0, 0.0, 0.0), 1);
    EXPECT_FALSE(call.isError());
    XoPicDelete(pic);

    // The first argument selects the layout: 4 is refused by the mask service, while 1 below is
    // accepted.
    TwVideoOne* bgr = TwVideoOneCreate(4, 8, 6);
    ASSERT_NE(bgr, nullptr);
    EXPECT_EQ(t->myGeoMaskUMP(call.hi(), bgr, &contour, 0.0, 1, &c, 0.0, 0.0, 0.0), 0);
    EXPECT_EQ(call.getError(), QString("Not a BGRA layout"));
    TwVideoOneDelete(bgr);
    TwVideoOne* bgra = TwVideoOneCreate(1, 8, 6);
    ASSERT_NE(bgra, nullptr);
    TwHostInfoClearError(call.hi());
    EXPECT_EQ(t->myGeoMaskUMP(call.hi(), bgra, &contour, 0.0, 1, &c, 0.0, 0.0, 0.0), 1);
    EXPECT_FALSE(call.isError());
    TwVideoOneDelete(bgra);
}

#include "oformat.h"
#include "twmedia.h"

namespace {

// Stays at -1 if the saver is never run, which differs from both of its results.
int g_saverResult = -1;
double g_savedEnd = 0;

// Stands in for a plugin's saver. It leaves its findings in globals, because the test sees only
// what exportFile returns.
int saver(t_XoHostInfo* host, t_TwMedia* media, XoFrameProvider pictures, XoSoundProvider sounds, void* state)
{
    g_savedEnd = media->end;
    // Both providers are callable; without an export they fail and say why.
    g_saverResult =
        (pictures && sounds && pictures(host, state, nullptr) == 0 && sounds(host, state, nullptr) == 0) ? 1 : 0;
    return 1;
}

} // namespace

TEST(ExportFile, ProvidersAreNeverNull)
{
    TwPlugOFormat plain("Output formats/Plain", "plain", 1, nullptr);
    VaVavureCall call;
    call.kcb()->outputFormat = &plain;
    char name[] = "/tmp/out.dif";
    EXPECT_EQ(TwPlugOFormat::exportFile(call.hi(), nullptr, name), 1); // nothing to call

    TwPlugOFormat full("Output formats/Full", "full", 1, nullptr);
    // The address is kept as a plain void pointer, so the compiler cannot check it. The saver's
    // parameters must match the way exportFile calls it.
    full.VASaver = reinterpret_cast<void*>(&saver);
    call.kcb()->outputFormat = &full;
    call.hi()->rangeStart = 1.0;
    call.hi()->rangeEnd = 3.5;
    // The export gives 0 although the saver itself returned 1; the error text from the failed
    // providers is still in the call.
    EXPECT_EQ(TwPlugOFormat::exportFile(call.hi(), nullptr, name), 0);
    EXPECT_EQ(g_saverResult, 1);
    // The media's end is the range's end time, 3.5, and not its length of 2.5.
    EXPECT_DOUBLE_EQ(g_savedEnd, 3.5);
    EXPECT_EQ(call.getError(), QString("Function not available"));
}

namespace {

// A 0xCF01 list record holding the record of one effect.
void writeList(FILE* f, TwEffect* e)
{
    // Saving to a null file only measures the record. The total also counts the header of 2 + 4
    // bytes, so a record of 100 bytes is written with 106.
    const int size = e->save(nullptr, nullptr);
    const uint16_t type = 0xCF01;
    const uint32_t total = uint32_t(size) + 6;
    std::fwrite(&type, 2, 1, f);
    std::fwrite(&total, 4, 1, f);
    // A failed ASSERT leaves only this helper, and the calling test carries on.
    ASSERT_EQ(e->save(f, nullptr), 1);
}

} // namespace

TEST(EffectRecords, MissingPluginBecomesPlaceholder)
{
    kernel();
    TwEffect gone("Filters/Gone", "gone.sig", 7, nullptr);
    // The form goes into the record with the effect, which lets the placeholder offer the same
    // fields without the plugin.
    gone.df = new DForm;
    gone.df->fieldAdd(DF_LONG, "x", 1);
    FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    writeList(f, &gone);

    // Returns to the start of the list record; a stream also needs repositioning between writing
    // and reading.
    std::rewind(f);
    TwEffect* list = nullptr;
    QString err;
    ASSERT_EQ(TwEffect::loadEffects(f, &list, &err), 1) << err.toStdString();
    // On the first read the sign is unknown, so the new entry goes to the registry and the
    // caller's list stays empty.
    EXPECT_EQ(list, nullptr);
    TwEffect* placeholder = TwEffect::TwEffectFindSignAF("gone.sig");
    ASSERT_NE(placeholder, nullptr);
    EXPECT_NE(placeholder, &gone);
    EXPECT_FALSE(placeholder->hasCode);
    EXPECT_EQ(placeholder->version, 7u);
    EXPECT_EQ(placeholder->name, QString("Filters/Gone"));
    ASSERT_NE(placeholder->df, nullptr);
    EXPECT_EQ(placeholder->df->fieldsNumber(), 1);

    // Read again: the registry already holds a placeholder, the copy goes to the caller's list.
    std::rewind(f);
    ASSERT_EQ(TwEffect::loadEffects(f, &list, &err), 1);
    ASSERT_NE(list, nullptr);
    EXPECT_STREQ(list->sign, "gone.sig");
    EXPECT_EQ(TwEffect::TwEffectFindSignAF("gone.sig"), placeholder);
    std::fclose(f);
    // The forms of the listed copies are freed here while the links are intact, and each pointer
    // is cleared so that delList meets no freed form. The registry's placeholder is not in this
    // list and stays.
    for (TwEffect* e = list; e; e = e->next) {
        delete e->df;
        e->df = nullptr;
    }
    TwEffect::delList(&list);
    delete gone.df;
    // Cleared because the effect is destroyed only at the end of the test, after its form.
    gone.df = nullptr;
}
