/*
 * Runs short scripts against a clip in a live project and compares both what they record and what
 * they leave in the clip's data. ClipFixture builds the project and writes its addresses into the
 * script text; the script's Record calls fill g_out, while state() reads the stored values
 * straight from the form, so a wrong return value and a wrong write show up separately. The
 * effects are built once and shared, the projects are built per row or per test. The fixture edits
 * the project under XoAccessLocker and has released it by the time a script runs, because the
 * natives wait for that same lock.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "dataformdecl.h"
#include "dform.h"
#include "effect.h"
#include "iformat.h"
#include "kernelcall.h"
#include "scriptfixture.h"
#include "twclip.h"
#include "twgeo.h"
#include "twmedia.h"
#include "twproject.h"
#include "twprojectcallbacks.h"
#include "xoaccess.h"
#include "xopaths.h"

using namespace scriptfixture;

namespace {

// Fields of the test effect's form.
enum {
    // These values are the field numbers of the form, so they must follow the order of the table
    // in paramForm. The scripts write them as plain digits: 0 is the curve, 5 the input, 11 the
    // Dataset, 12 the Media field. A field inserted in the middle shifts the numbers in the
    // scripts below.
    F_KEYS,   // Keyfloat
    F_FLOAT,  // float
    F_RGB,    // RGBcolor
    F_HLS,    // HLScolor
    F_LONG,   // long
    F_INPUT,  // Input
    F_GEO,    // geometry, 2 elements
    F_STRING, // string
    F_TEXT,   // Text
    F_LABEL,  // Label
    F_WIDE,   // "WString"
    F_SET,    // Dataset: a FloatA item, then an item typed Media
    F_MEDIA,  // Media
};

// Only its address is used here, to give the test effects a render function that is not null.
int renderNothing() { return 1; }

// Builds one form whose field numbers come from the order of the fieldAdd calls. The caller takes
// over the form; paramEffect hands it to an effect that is never deleted here.
DForm* paramForm()
{
    auto* df = new DForm;
    // The lookup of "WString" needs a rule to point at; only the type code it returns goes into
    // the table.
    TwFieldRule rule;
    const struct {
        int type;
        const char* name;
        unsigned dimension;
    } fields[] = {
        {DF_KEYFLOAT, "keys", 1},
        {DF_FLOAT, "float", 1},
        {DF_RGBCOLOR, "rgb", 1},
        {DF_HLSCOLOR, "hls", 1},
        {DF_LONG, "long", 1},
        {DF_INPUT, "input", 1},
        {DF_GEOMETRY, "geo", 2},
        {DF_STRING, "string", 1},
        {DF_TEXT, "text", 1},
        {DF_LABEL, "A label", 1},
        {TwFieldTypeLookup("WString", &rule), "wide", 1},
        {DF_DATASET, "set", 1},
        {DF_MEDIA, "media", 1},
    };
    for (const auto& f : fields) df->fieldAdd(f.type, f.name, f.dimension);
    return df;
}

// Shared by the fixtures that name no effect of their own. ClipFixture also compares against this
// pointer to decide whether the sample values fit the form. As a default argument it is evaluated
// before the constructor body, so on first use the effect is made before kernel() is called.
TwEffect* paramEffect()
{
    // A static initialiser, so later calls return the same effect and addList runs once, however
    // many fixtures are made.
    static TwEffect* e = [] {
        auto* made = new TwEffect(QStringLiteral("Tests/Params"), "test.params", 1, nullptr);
        made->hasCode = true;
        made->RenderVideoFunction = reinterpret_cast<void*>(&renderNothing);
        made->df = paramForm();
        made->addList(nullptr);
        return made;
    }();
    return e;
}

// A timeline V1 V2 A1 with a clip of the test effect on V1 from 0 to 4 s; the Dataset holds a
// FloatA item and an item typed Media; the Media field names a file with a video stream of 2
// fields, then an audio stream; the HLS colour has one key.
struct ClipFixture {
    // The one object the destructor deletes. The pointers below lead into this project and must
    // not be used after it.
    TwProject* pj;
    VmTimeline* tl;
    VmTrack* v1;
    VmTrack* v2;
    TwClip* c;
    // With another effect the clip gets the same tracks and the same place on V1, but its data is
    // left as TwClipNew made it.
    explicit ClipFixture(TwEffect* e = paramEffect())
    {
        kernel();
        pj = new TwProject;
        // Held until the constructor ends, the early return included, and released before run()
        // can be called.
        XoAccessLocker lock;
        tl = pj->addTimeline(nullptr);
        const char* names[] = {"V1", "V2", "A1"};
        // Kind 1 goes to V1 and V2 and kind 2 to A1, so track numbers 1 and 2 below find the two
        // video tracks.
        for (int i = 0; i < 3; ++i) {
            VmTrack* t = tl->addTrack(nullptr);
            t->name = names[i];
            t->kind = i < 2 ? 1 : 2;
        }
        v1 = tl->trackFindByNumber(1);
        v2 = tl->trackFindByNumber(2);
        c = TwClip::TwClipNew(e);
        v1->clipPlace(c, 0.0, 4.0);
        // The writes below use the field numbers of paramForm, which mean other fields in another
        // effect's form.
        if (e != paramEffect()) return;
        DForm* df = c->form();
        // The order of the two items matters: the Media item gets index 1, which a row below asks
        // for as field 11, element 1, and reads an out point of 0 from because the item holds no
        // record.
        df->DataSetItemAdd(c->data, F_SET, DF_FLOATA, "amount", 0, nullptr, nullptr);
        df->DataSetItemAdd(c->data, F_SET, DF_MEDIA, "clip", 0, nullptr, nullptr);
        t_TwMedia* m = df->dataMediaGet(c->data, F_MEDIA, 0);
        // In these calls a third argument of 1 writes and 0 reads, and the value travels through
        // the text, double or unsigned pointer. The name is UTF-8, and XoParamGetStringW returns
        // it with one unit per byte: the bytes C3 89 come back as 195,137 and not as a single
        // character.
        TwMediaGetSet(m, 0, 1, "fullfname", const_cast<char*>("/media/\xc3\x89t\xc3\xa9.dv"), nullptr, nullptr);
        unsigned video = 1, audio = 2, fields = 2;
        TwMediaGetSet(m, 0, 1, "streamtype", nullptr, nullptr, &video);
        TwMediaGetSet(m, 0, 1, "fields", nullptr, nullptr, &fields);
        TwMediaGetSet(m, 1, 1, "streamtype", nullptr, nullptr, &audio);
        // The count is set by hand once both stream records are filled.
        m->streams = 2;
        // These become the in point 1.5 and the out point 4 that the media row reads back.
        double t0 = 1.5, t2 = 4.0;
        TwMediaGetSet(m, 0, 1, "t0", nullptr, &t0, nullptr);
        TwMediaGetSet(m, 0, 1, "t2", nullptr, &t2, nullptr);
        // Read as a colour, the three values are multiplied by 255 and truncated: 0.5 gives 127.5
        // and so 127, 0.25 gives 63.75 and so 63, and 1.0 gives 255.
        const double hls[3] = {0.5, 0.25, 1.0};
        df->dataVectorSet(c->data, F_HLS, 0, 0.0, hls);
    }
    // The addresses printed into a script are valid only while the fixture lives.
    ~ClipFixture() { delete pj; }

    // Runs the script with c, v1 and v2 declared; false with the engine's message on failure.
    bool run(const std::string& body, std::string* message) const
    {
        // The objects reach the script as hexadecimal literals cast to its handle types. The
        // variable n is a null clip, for the rows that check the neutral results.
        const std::string script = "TwClip *c = (TwClip *)" + hex(c) + "; TwTrack *v1 = (TwTrack *)" + hex(v1) +
                                   "; TwTrack *v2 = (TwTrack *)" + hex(v2) + "; TwClip *n = (TwClip *)0x0; " + body;
        // Cleared for each run, so a test can compare the whole vector with what one script
        // recorded.
        g_out.clear();
        // Qualified because the member function hides the fixture function of the same name.
        return scriptfixture::run(script, message);
    }
};

// Six significant digits hide the rounding of values kept as float: 1.2 stored as 1.20000005 still
// prints as 1.2. Whole numbers lose their decimals, so 3.0 prints as 3.
std::string number(double v)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", v);
    return buffer;
}

// The clip's values that scripts change: keys (time:value, with tension/continuity/bias when
// set), the float, the RGB keys, the long, the input word, the texts.
std::string state(TwClip* c)
{
    DForm* df = c->form();
    // Follows the key list itself, so the text shows the stored order without going through the
    // natives under test. Only the first component is printed: for a colour key that is red, so
    // red 255 set at 1 s shows as 1:1.
    auto keys = [&](int field) {
        std::string s = "{";
        for (t_Key* k = df->dataKfGet(c->data, field, 0)->first; k; k = k->next) {
            if (s.size() > 1) s += ' ';
            s += number(k->time) + ":" + number(k->v[0]);
            // The suffix is left out when all three values are 0, which keeps plain keys short.
            // After XoParamSetTCB with 0.25, 0.5, -0.75 the key reads 1:0.5/0.25,-0.5,-0.75, the
            // continuity being stored with its sign turned.
            if (k->tension != 0 || k->continuity != 0 || k->bias != 0)
                s += "/" + number(k->tension) + "," + number(k->continuity) + "," + number(k->bias);
        }
        return s + "}";
    };
    // Starts at 0 so that a read that writes nothing still prints a defined value.
    double f = 0;
    df->dataVectorGet(c->data, F_FLOAT, 0, 0.0, &f);
    // A null text prints as "-", which keeps it apart from an empty one.
    const char* text = df->dataStringGet(c->data, F_STRING, 0, nullptr, nullptr);
    return "keys" + keys(F_KEYS) + " float " + number(f) + " rgb" + keys(F_RGB) + " long " +
           std::to_string(df->dataIntGet(c->data, F_LONG, 0)) + " input " +
           std::to_string(df->dataIntGet(c->data, F_INPUT, 0)) + " string " + (text ? text : "-");
}

// The state of a clip no script has changed. Rows that end here either had their writes refused,
// wrote to fields state() does not print, or undid what they wrote, as with a curve that is reset.
const char* const kFresh = "keys{} float 0 rgb{} long 0 input 0 string -";

} // namespace

// Runs each script on a project of its own, then checks first the recorded results and after that
// the stored values.
TEST(ParamScript, ValuesTable)
{
    struct Row {
        std::string script;
        // "#geo" is replaced in the same way, by the address of the shape made for the row.
        std::vector<std::string> out; // "#v2", "#back": those tracks' addresses
        std::string after;
    };
    // The text of a null address is known before a fixture exists. Track and shape addresses are
    // not, so the table holds marks for them.
    const std::string null = addr(nullptr);
    // Some rows rest on arithmetic. In the curve row, 3.0 without a time goes to the key at 1 s,
    // giving 1:3 2:1.5. Green 51 is stored as 51/255 = 0.2 and reads back as 51; 1.2 and -0.1 are
    // clamped to 255 and 0. In the deletion row, 1.000005 is 0.000005 s from a key and hits,
    // 2.00002 is 0.00002 s away and misses; number 1 then removes the key at 3 s, and a second
    // call finds a single key left and answers 0.
    const Row rows[] = {
        // Integers, and tracks stored as integers: the id, -9 for the back track, 0 for none.
        {"RecordI( XoParamSet( c, 4, 0, 42 ) ); RecordI( XoParamGetInt( c, 4, 0 ) );"
         " RecordI( XoParamSet( c, 5, 0, v2 ) ); RecordTr( XoParamGetTrack( c, 5, 0 ) );",
         {"0", "42", "0", "#v2"},
         "keys{} float 0 rgb{} long 42 input 2 string -"},
        {"RecordI( XoParamSet( c, 5, 0, XoPreviousTrack() ) ); RecordI( XoParamGetInt( c, 5, 0 ) );"
         " RecordTr( XoParamGetTrack( c, 5, 0 ) );",
         {"0", "-9", "#back"},
         "keys{} float 0 rgb{} long 0 input -9 string -"},
        {"TwTrack *none = (TwTrack *)0x0; XoParamSet( c, 5, 0, v2 ); XoParamSet( c, 5, 0, none );"
         " RecordTr( XoParamGetTrack( c, 5, 0 ) ); RecordI( XoParamGetInt( c, 99, 0 ) );",
         {null, "0"},
         kFresh},
        // Curve keys: with a time a key at that time; without, the key nearest to 0.
        {"RecordI( XoParamSet( c, 0, 0, 1.0, 0.5 ) ); RecordI( XoParamSet( c, 0, 0, 2.0, 1.5 ) );"
         " RecordI( XoParamSet( c, 0, 0, 3.0 ) ); RecordI( XoParamKeys( c, 0, 0 ) ); RecordF( XoParamKeyTime( c, 0, 0, "
         "1 "
         ") );"
         " RecordF( XoParamKeyTime( c, 0, 0, 2 ) ); RecordF( XoParamGetFloat( c, 0, 0, 2.0 ) );",
         {"1", "1", "1", "2", "2", "0", "1.5"},
         "keys{1:3 2:1.5} float 0 rgb{} long 0 input 0 string -"},
        // A plain float is set with and without a time (the model answers 0 for plain numbers);
        // a float on an HLS colour, and a float read of a long, do nothing.
        {"XoParamSet( c, 1, 0, 1.0, 3.5 ); RecordF( XoParamGetFloat( c, 1, 0, 0.0 ) ); RecordI( XoParamSet( c, 1, 0, "
         "2.5 "
         ") );"
         " RecordF( XoParamGetFloat( c, 1, 0, 7.0 ) ); RecordI( XoParamSet( c, 3, 0, 0.0, 0.9 ) );"
         " RecordF( XoParamGetFloat( c, 3, 0, 0.0 ) ); XoParamSet( c, 4, 0, 7 ); RecordF( XoParamGetFloat( c, 4, 0, "
         "0.0 ) "
         ");",
         {"3.5", "0", "2.5", "0", "0.5", "0"},
         "keys{} float 2.5 rgb{} long 7 input 0 string -"},
        // Tension, negated continuity and bias on the key at the time; none on a plain float.
        {"XoParamSet( c, 0, 0, 1.0, 0.5 ); RecordI( XoParamSetTCB( c, 0, 0, 1.0, 0.25, 0.5, -0.75 ) );"
         " RecordI( XoParamSetTCB( c, 1, 0, 1.0, 0.25, 0.5, -0.75 ) ); RecordI( XoParamSetTCB( c, 2, 0, 1.0, 0.1, 0.1, "
         "0.1 ) );",
         {"1", "0", "0"},
         "keys{1:0.5/0.25,-0.5,-0.75} float 0 rgb{} long 0 input 0 string -"},
        // Colours: bytes over 255 into the three values; read back truncated and clamped, alpha 0.
        {"XoColor32 k; k.red = 255; k.green = 51; k.blue = 0; k.alpha = 9; RecordI( XoParamSet( c, 2, 0, 1.0, k ) );"
         " XoColor32 r; r = XoParamGetColor32( c, 2, 0, 1.0 ); RecordB( r.red ); RecordB( r.green ); RecordB( r.blue );"
         " RecordB( r.alpha ); RecordI( XoParamSet( c, 3, 0, 1.0, k ) ); RecordI( XoParamSet( c, 3, 0, k ) );"
         " RecordI( XoParamSet( c, 0, 0, 1.0, k ) );",
         {"1", "255", "51", "0", "0", "0", "0", "0"},
         "keys{} float 0 rgb{1:1} long 0 input 0 string -"},
        {"XoParamSet( c, 2, 0, 1.0, 1.0 ); XoParamSet( c, 2, 0, 2.0, 1.2 ); XoParamSet( c, 2, 0, 3.0, -0.1 );"
         " XoColor32 r; r = XoParamGetColor32( c, 2, 0, 1.0 ); RecordB( r.red ); r = XoParamGetColor32( c, 2, 0, 2.0 );"
         " RecordB( r.red ); r = XoParamGetColor32( c, 2, 0, 3.0 ); RecordB( r.red ); RecordB( r.alpha );"
         " r = XoParamGetColor32( c, 3, 0, 0.0 ); RecordB( r.red ); RecordB( r.green ); RecordB( r.blue );"
         " r = XoParamGetColor32( c, 4, 0, 0.0 ); RecordB( r.red );",
         {"255", "255", "0", "0", "127", "63", "255", "0"},
         "keys{} float 0 rgb{1:1 2:1.2 3:-0.1} long 0 input 0 string -"},
        {"XoColor32 k; k.red = 0; k.green = 0; k.blue = 255; XoParamSet( c, 2, 0, 2.0, 0.5 ); RecordI( XoParamSet( c, "
         "2, "
         "0, k ) );"
         " XoColor32 r; r = XoParamGetColor32( c, 2, 0, 2.0 ); RecordB( r.blue );",
         {"1", "255"},
         "keys{} float 0 rgb{2:0} long 0 input 0 string -"},
        // Key deletion: by time within 1e-5 s, by number; a reset empties the curve.
        {"XoParamSet( c, 0, 0, 1.0, 0.5 ); XoParamSet( c, 0, 0, 2.0, 1.5 ); XoParamSet( c, 0, 0, 3.0, 2.5 );"
         " RecordI( XoParamKeyDelete( c, 0, 0, 1.000005 ) ); RecordI( XoParamKeyDelete( c, 0, 0, 2.00002 ) );"
         " RecordI( XoParamKeyDelete( c, 0, 0, 1 ) ); RecordI( XoParamKeyDelete( c, 0, 0, 1 ) ); RecordI( XoParamKeys( "
         "c, 0, 0 ) );",
         {"1", "0", "1", "0", "1"},
         "keys{2:1.5} float 0 rgb{} long 0 input 0 string -"},
        {"XoParamSet( c, 0, 0, 1.0, 0.5 ); XoParamSet( c, 0, 0, 2.0, 1.5 ); RecordI( XoParamReset( c, 0, 0 ) );"
         " RecordI( XoParamKeys( c, 0, 0 ) ); RecordI( XoParamReset( c, 1, 0 ) ); RecordI( XoParamKeys( c, 1, 0 ) );"
         " RecordI( XoParamKeyDelete( c, 1, 0, 0 ) ); RecordF( XoParamKeyTime( c, 0, 0, 0 ) ); RecordI( XoParamKeys( "
         "c, "
         "0, 7 ) );",
         {"1", "0", "0", "-1", "0", "0", "-1"},
         kFresh},
        // Texts: 8-bit into string and Text fields; a Label gives its name; 16-bit into "WString".
        {"RecordI( XoParamSet( c, 7, 0, \"abc\" ) ); RecordS( XoParamGetString( c, 7, 0 ) );"
         " RecordI( XoParamSet( c, 8, 0, \"D\xc3\xa9j\xc3\xa0\" ) ); RecordS( XoParamGetString( c, 8, 0 ) );"
         " RecordS( XoParamGetString( c, 9, 0 ) ); RecordS( XoParamGetString( c, 4, 0 ) ); RecordI( XoParamSet( c, 4, "
         "0, "
         "\"x\" ) );"
         " unistring w; w = UnistringCreate( 2, 104, 233 ); RecordI( XoParamSet( c, 10, 0, w ) );"
         " RecordW( XoParamGetStringW( c, 10, 0 ) ); RecordI( XoParamSet( c, 7, 0, w ) ); RecordW( XoParamGetStringW( "
         "c, "
         "7, 0 ) );",
         {"1", "abc", "1", "D\xc3\xa9j\xc3\xa0", "A label", "(null)", "0", "1", "104,233", "0", "(null)"},
         "keys{} float 0 rgb{} long 0 input 0 string abc"},
        // Shapes: stored in a geometry element; an element outside the field gives null.
        {"RecordI( XoParamSet( c, 6, 1, g ) ); RecordG( XoParamGetGeo( c, 6, 1 ) ); RecordG( XoParamGetGeo( c, 6, 0 ) "
         ");"
         " RecordI( XoParamSet( c, 6, 2, g ) ); RecordG( XoParamGetGeo( c, 6, 2 ) ); RecordG( XoParamGetGeo( c, 1, 0 ) "
         ");",
         {"0", "#geo", null, "0", null, null},
         kFresh},
        // Media: the locator passes the Dataset's media-typed item, which holds no record, and
        // takes the Media field; an item given outside it finds nothing.
        {"RecordF( XoParamMediaGetInpoint( c ) ); RecordF( XoParamMediaGetOutpoint( c, 12 ) );"
         " RecordF( XoParamMediaGetOutpoint( c, 11, 1 ) ); RecordF( XoParamMediaGetInpoint( c, 12, 1 ) );"
         " RecordI( XoParamMediaGetFields( c ) ); RecordI( XoParamSetMediaFields( c, 12, 0, 1 ) );"
         " RecordI( XoParamMediaGetFields( c, 12 ) ); RecordI( XoParamSetMediaFields( c, 4, 0, 1 ) );"
         " RecordI( XoParamMediaGetFields( c, 12, 0 ) ); RecordI( TwClipHasMedia( c ) );"
         " RecordS( XoParamGetString( c, 12, 0 ) ); RecordW( XoParamGetStringW( c, 12, 0 ) );",
         {"1.5", "4", "0", "0", "2", "1", "1", "0", "1", "2", "/media/\xc3\x89t\xc3\xa9.dv",
          "47,109,101,100,105,97,47,195,137,116,195,169,46,100,118"},
         kFresh},
        // A null clip gives every neutral result.
        {"RecordI( XoParamKeys( n, 0, 0 ) ); RecordI( XoParamGetInt( n, 4, 0 ) ); RecordS( XoParamGetString( n, 7, 0 ) "
         ");"
         " RecordF( XoParamGetFloat( n, 0, 0, 0.0 ) ); RecordS( XoClipParamType( n, 0 ) ); RecordI( "
         "XoClipParamQuantity( "
         "n, 0 ) );"
         " RecordI( XoParamSet( n, 7, 0, \"x\" ) ); RecordI( XoParamSetMedia( n, 12, 0, \"a.tfm\", \"video\", 0.0, 1.0 "
         ") "
         ");"
         " RecordI( XoParamMediaGetFields( n ) ); RecordI( TwClipHasMedia( n ) ); RecordTr( XoParamGetTrack( n, 5, 0 ) "
         ");"
         " XoColor32 r; r = XoParamGetColor32( n, 2, 0, 0.0 ); RecordB( r.red );",
         {"-1", "0", "(null)", "0", "(null)", "0", "0", "0", "0", "0", null, "0"},
         kFresh},
    };
    for (const Row& row : rows) {
        // Built inside the loop, so no curve or value passes from one row to the next.
        ClipFixture f;
        // Declared outside the block because the script text and the expected results need its
        // address. The timeline receives it through geoAdd, and it is not deleted here.
        TwGeo* g;
        {
            XoAccessLocker lock;
            g = TwGeoVertexCreate();
            f.tl->geoAdd(g);
        }
        std::string message;
        EXPECT_TRUE(f.run("TwGeo *g = (TwGeo *)" + hex(g) + "; " + row.script, &message))
            << row.script << ": " << message;
        // The marks can be resolved only now that this row's tracks and shape exist.
        std::vector<std::string> expected;
        for (const std::string& o : row.out)
            expected.push_back(o == "#v2"     ? addr(f.v2)
                               : o == "#back" ? addr(VmTrack::TRACKback)
                               : o == "#geo"  ? addr(g)
                                              : o);
        EXPECT_EQ(g_out, expected) << row.script;
        // Catches a setter that reports one thing and stores another: a plain float set without a
        // time answers 0 and yet holds 2.5 afterwards.
        EXPECT_EQ(state(f.c), row.after) << row.script;
    }
}

// Builds a form with one field per entry of kCodes, so a field's number is its index in the table:
// 12 is Inputs, 18 Media, 28 Dataset. The script asks for the type names in a loop, and the
// expected list is built from the same table in the same order. A null string is recorded as
// "(null)", which is therefore the expected text for codes 4 and 57.
TEST(ParamScript, TypeNamesForEveryCode)
{
    // One field for each code, and two codes without a name.
    static const std::vector<std::pair<int, const char*>> kCodes = {
        {1, "char"},     {2, "word"},      {3, "long"},      {6, "Keyfloat"},  {9, "float"},     {10, "geometry"},
        {11, "string"},  {13, "Statbuf"},  {14, "Buffer"},   {15, "double"},   {16, "time"},     {30, "Input"},
        {31, "Inputs"},  {32, "RGBcolor"}, {33, "FloatA"},   {34, "Angle"},    {35, "Selector"}, {36, "bool"},
        {37, "Media"},   {38, "Text"},     {40, "button"},   {41, "Position"}, {42, "Angle3"},   {43, "Scale3"},
        {44, "Offset3"}, {45, "Geolist"},  {46, "HGroup"},   {47, "VGroup"},   {48, "Dataset"},  {49, "Popup"},
        {50, "Label"},   {51, "Mask"},     {52, "unicolor"}, {53, "HLScolor"}, {54, "RichText"}, {55, "RichText"},
        {56, "PRS"},     {4, "(null)"},    {57, "(null)"},
    };
    static TwEffect* e = [] {
        auto* made = new TwEffect(QStringLiteral("Tests/AllTypes"), "test.alltypes", 1, nullptr);
        made->hasCode = true;
        made->RenderVideoFunction = reinterpret_cast<void*>(&renderNothing);
        made->df = new DForm;
        // The table's name serves as the field name too, which is why XoClipParamName for field 4
        // gives "float". Media gets three elements so that its quantity differs from the 1 of the
        // other fields.
        for (const auto& [code, name] : kCodes) made->df->fieldAdd(code, name, code == DF_MEDIA ? 3 : 1);
        made->addList(nullptr);
        return made;
    }();
    ClipFixture f(e);
    {
        XoAccessLocker lock;
        // The item at index 1 is the Input that the script asks for; index 5 lies past the two
        // items and gives a null name.
        f.c->form()->DataSetItemAdd(f.c->data, 28, DF_FLOATA, "a", 0, nullptr, nullptr);
        f.c->form()->DataSetItemAdd(f.c->data, 28, DF_INPUT, "b", 0, nullptr, nullptr);
    }
    std::string message;
    // The loop limit is taken from the table, so new codes are covered without a change here.
    // Codes added before the Dataset would shift the numbers 12, 18 and 28 used further on.
    EXPECT_TRUE(f.run("int i; for ( i = 0; i < " + std::to_string(kCodes.size()) +
                          "; i++ ) RecordS( XoClipParamType( c, i ) );"
                          // Items: of the Dataset, and the one input an Inputs field starts with.
                          " RecordS( XoClipParamType( c, 28, 1 ) ); RecordS( XoClipParamType( c, 28, 5 ) );"
                          " RecordS( XoClipParamType( c, 12, 0 ) ); RecordS( XoClipParamType( c, 99 ) );"
                          " RecordS( XoClipParamType( c, -1, 0 ) ); RecordS( XoClipParamName( c, 4 ) );"
                          " RecordS( XoClipParamName( c, 99 ) ); RecordI( XoClipParamQuantity( c, 18 ) );"
                          " RecordI( XoClipParamQuantity( c, -3 ) ); RecordI( TwClipHasMedia( c ) );",
                      &message))
        << message;
    std::vector<std::string> expected;
    for (const auto& [code, name] : kCodes) expected.emplace_back(name);
    // The results of the ten calls after the loop, in script order. The last 3 is TwClipHasMedia
    // for the three Media elements, although no stream was set on them.
    for (const char* s : {"Input", "(null)", "Input", "(null)", "(null)", "float", "(null)", "3", "0", "3"})
        expected.emplace_back(s);
    // One line with the whole output for the failure message, since a shifted entry is hard to
    // spot in two long vectors.
    std::string got;
    for (const std::string& o : g_out) got += o + " ";
    EXPECT_EQ(g_out, expected) << got;
}

namespace {

int g_accept = 1; // the effect's Probe takes the file
// Returned by initMedia after it has stored the media, so a row can have the effect refuse late,
// with the data already written.
int g_initResult = 1;
// The effect's callbacks in the order they ran; cleared for each row.
std::vector<std::string> g_calls;

// Supplies the field count of 2 that rows without an explicit count see in the init line. The
// start of 0.5 does not appear there: t0 and t2 show the trim values given by the script.
int probeFormat(t_XoHostInfo*, t_TwMedia* m)
{
    // One video stream of 2 fields from 0.5 s.
    m->stream[0].kind = 1;
    unsigned fields = 2;
    TwMediaGetSet(m, 0, 1, "fields", nullptr, nullptr, &fields);
    m->start = 0.5;
    return 1;
}

void testFormat()
{
    // Makes the format once, on the first call.
    static bool done = [] {
        auto* f = new TwPlugIFormat(QStringLiteral("Input formats/Test"), "test.fmt", 1, nullptr);
        // Ties this format to the name take.tfm used in the rows.
        f->setFileExts("tfm");
        f->Probe = reinterpret_cast<void*>(&probeFormat);
        return true;
    }();
    (void)done;
}

// Logs the name as "fname" returns it, which for take.tfm is "take", without the extension. The
// rows expect no " in a clip", so they also check that the host block has no clip set at this
// point.
int probeMedia(t_XoHostInfo* hi, t_TwMedia* m)
{
    char name[XO_PATH_SIZE] = "";
    TwMediaGetSet(m, 0, 0, "fname", name, nullptr, nullptr);
    g_calls.push_back(std::string("probe ") + name + (TwHostInfoBlock(hi)->clip ? " in a clip" : ""));
    return g_accept;
}

// Stores the media in field 0 of the clip it is called for.
int initMedia(t_XoHostInfo* hi, t_TwMedia* m)
{
    // Unlike the probe, this callback needs the clip's form and data block, and it takes both from
    // the host block.
    VaVavureComBlock* b = TwHostInfoBlock(hi);
    char line[128];
    unsigned fields = 0;
    TwMediaGetSet(m, 0, 0, "fields", nullptr, nullptr, &fields);
    std::snprintf(line, sizeof line, "init t0 %g t2 %g fields %u streams %u", m->t0, m->t2, fields, m->streams);
    g_calls.emplace_back(line);
    // Without a clip or a form there is nowhere to store the media, so it reports 0 and leaves
    // everything alone.
    if (!b->clip || !b->form) return 0;
    // The media is stored before the result is returned, so an answer of 0 does not undo the
    // write.
    b->form->dataMediaSet(b->dataBlock, 0, 0, m);
    return g_initResult;
}

// Its form has the Media field at 0 and a long at 1. The callback chooses where the media goes, so
// a script that passes field 1 still finds it in field 0.
TwEffect* mediaEffect()
{
    static TwEffect* e = [] {
        auto* made = new TwEffect(QStringLiteral("Tests/MediaParams"), "test.mediaparams", 1, nullptr);
        made->hasCode = true;
        made->RenderVideoFunction = reinterpret_cast<void*>(&renderNothing);
        made->Probe = &probeMedia;
        made->InitByMedia = reinterpret_cast<void*>(&initMedia);
        made->df = new DForm;
        made->df->fieldAdd(DF_MEDIA, "media", 1);
        made->df->fieldAdd(DF_LONG, "long", 1);
        made->addList(nullptr);
        return made;
    }();
    return e;
}

} // namespace

// Follows XoParamSetMedia through the effect's two callbacks and compares their log, the recorded
// results and the bytes of the clip's data block.
TEST(ParamScript, SetMediaProbesAndInitialises)
{
    // The format for .tfm has to exist before a script names such a file.
    testFormat();
    struct MediaRow {
        int accept, init;
        std::string call;
        std::vector<std::string> calls;
        std::vector<std::string> out; // the result, then in point, out point and fields read back
        bool unchanged;               // the data block is byte-identical afterwards
    };
    // The third row is refused by the probe, so init is not called and no byte changes. The fourth
    // is refused by init: the result is 0, but 1, 1.5 and 2 read back because the media was
    // already stored. The last passes a string variable that was never assigned, and neither
    // callback runs.
    const MediaRow rows[] = {
        {1,
         1,
         "XoParamSetMedia( c, 1, 0, \"take.tfm\", \"video\", 2.0, 3.0, 1 )",
         {"probe take", "init t0 2 t2 3 fields 1 streams 1"},
         {"1", "2", "3", "1"},
         false},
        {1,
         1,
         "XoParamSetMedia( c, 0, 0, \"take.tfm\", \"video\", 1.0, 1.5 )",
         {"probe take", "init t0 1 t2 1.5 fields 2 streams 1"},
         {"1", "1", "1.5", "2"},
         false},
        {0,
         1,
         "XoParamSetMedia( c, 0, 0, \"take.tfm\", \"video\", 1.0, 1.5 )",
         {"probe take"},
         {"0", "0", "0", "0"},
         true},
        {1,
         0,
         "XoParamSetMedia( c, 0, 0, \"take.tfm\", \"video\", 1.0, 1.5, 2 )",
         {"probe take", "init t0 1 t2 1.5 fields 2 streams 1"},
         {"0", "1", "1.5", "2"},
         false},
        {1, 1, "XoParamSetMedia( c, 0, 0, s, \"video\", 1.0, 1.5 )", {}, {"0", "0", "0", "0"}, true},
    };
    for (const MediaRow& row : rows) {
        ClipFixture f(mediaEffect());
        // The callbacks have no other way to learn what the row wants, so these are set before the
        // script runs.
        g_accept = row.accept;
        g_initResult = row.init;
        g_calls.clear();
        const unsigned size = f.c->form()->dataSize();
        // A copy, because the script writes into the block in place.
        const std::vector<uint8_t> before(static_cast<uint8_t*>(f.c->data), static_cast<uint8_t*>(f.c->data) + size);
        std::string message;
        // Records the result first and then reads the media back through the three argument forms.
        // The last call names field 1, the long, and still gets the field count of the media in
        // field 0.
        EXPECT_TRUE(f.run("string s; RecordI( " + row.call +
                              " ); RecordF( XoParamMediaGetInpoint( c ) ); RecordF( XoParamMediaGetOutpoint( c, 0, 0 ) "
                              "); RecordI( XoParamMediaGetFields( c, 1 ) );",
                          &message))
            << row.call << ": " << message;
        EXPECT_EQ(g_calls, row.calls) << row.call;
        EXPECT_EQ(g_out, row.out) << row.call;
        const bool same = std::memcmp(before.data(), f.c->data, size) == 0;
        EXPECT_EQ(same, row.unchanged) << row.call;
    }
    // Puts the defaults back for tests that run later in the same process.
    g_accept = g_initResult = 1;
}

namespace {

std::vector<std::pair<int, int>> g_clipEvents; // code, change code
// The clip whose events are kept; set only while the recorder is installed.
TwClip* g_watched = nullptr;
// The callback that was in place before the test. recordClip calls it, and the test puts it back.
int32_t (*g_oldClipCb)(t_XoClipUcbInfo*) = nullptr;

// Keeps events that have the watched clip as source or target, then passes all of them on, so the
// host's own handling goes on as before.
int32_t recordClip(t_XoClipUcbInfo* info)
{
    if (info->source == g_watched || info->target == g_watched) g_clipEvents.emplace_back(info->code, info->value);
    return g_oldClipCb ? g_oldClipCb(info) : 0;
}

} // namespace

// Shows which natives tell the project's observer about a change. The rows share one clip, so keys
// left by one row are there for the next.
TEST(ParamScript, ObserverHearsKeyDeletesAndResetsNotSetters)
{
    ClipFixture f;
    f.c->viewData = &f; // a window shows the clip: it hears of the deletion
    // Saved before it is replaced, since recordClip forwards through it.
    g_oldClipCb = TwProCb->clipCb;
    TwProCb->clipCb = &recordClip;
    g_watched = f.c;
    struct EventRow {
        const char* script;
        std::vector<std::pair<int, int>> events;
    };
    // The first row ends with one key at 1 s, after two deletions that find nothing. The second
    // adds a key at 2 s and deletes the one at 1 s; the third deletes number 0, which empties the
    // curve. The fourth still gets one event, from resetting that empty curve, and none from the
    // plain float. Deleting the clip has to come last, because the other rows write to it.
    const EventRow rows[] = {
        {"XoParamSet( c, 0, 0, 1.0, 0.5 ); XoParamSet( c, 0, 0, 2.0 ); XoParamSet( c, 4, 0, 3 );"
         " XoParamSet( c, 7, 0, \"t\" ); XoParamSetTCB( c, 0, 0, 1.0, 0.1, 0.1, 0.1 ); XoParamSet( c, 5, 0, v2 );"
         " XoParamSetMediaFields( c, 12, 0, 1 ); XoParamKeyDelete( c, 0, 0, 5.0 ); XoParamKeyDelete( c, 0, 0, 4 );",
         {}},
        {"XoParamSet( c, 0, 0, 2.0, 0.5 ); XoParamKeyDelete( c, 0, 0, 1.0 );", {{TW_CLIP_CB_CHANGED, TW_CLIP_PARAMS}}},
        {"XoParamSet( c, 0, 0, 2.0, 0.5 ); XoParamKeyDelete( c, 0, 0, 0 );", {{TW_CLIP_CB_CHANGED, TW_CLIP_PARAMS}}},
        {"XoParamReset( c, 0, 0 ); XoParamReset( c, 1, 0 );", {{TW_CLIP_CB_CHANGED, TW_CLIP_PARAMS}}},
        {"TwClipDelete( c );", {{TW_CB_DELETED, 0}}},
    };
    for (const EventRow& row : rows) {
        g_clipEvents.clear();
        std::string message;
        EXPECT_TRUE(f.run(row.script, &message)) << row.script << ": " << message;
        EXPECT_EQ(g_clipEvents, row.events) << row.script;
    }
    // Undone while the fixture still exists, so the deletion of the project at the end of the test
    // does not reach the recorder.
    g_watched = nullptr;
    TwProCb->clipCb = g_oldClipCb;
}

// A second thread holds the lock while the script starts. Its key is added at the very end, so the
// script can count it only if its natives waited.
TEST(ParamScript, NativeWaitsForTheModelLock)
{
    ClipFixture f;
    // Tells the main thread that the lock is taken; without it the script could run first and find
    // an empty curve.
    std::atomic<bool> held{false};
    std::thread holder([&] {
        XoAccessLocker lock;
        held = true;
        // Gives the script time to arrive while the lock is held. The key is written after the
        // pause, so a native that did not wait would record 0 keys.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const double v[3] = {0.25, 0, 0};
        f.c->form()->dataVectorSet(f.c->data, F_KEYS, 0, 1.0, v);
    });
    while (!held) std::this_thread::yield();
    // The check below must not leave the test on failure: a std::thread that is still joinable
    // ends the process when it is destroyed.
    std::string message;
    EXPECT_TRUE(f.run("RecordI( XoParamKeys( c, 0, 0 ) ); RecordF( XoParamKeyTime( c, 0, 0, 0 ) );", &message))
        << message;
    // The thread uses the fixture and the flag by reference, so it has to finish before they go
    // out of scope.
    holder.join();
    EXPECT_EQ(g_out, (std::vector<std::string>{"1", "1"}));
}
