/*
 * Checks the script side of the host kernel: starting it runs a table of declarations in order,
 * and the natives declared there give known results. The first call of kernel() builds the one
 * VaVavure with trace hooks in place, which fill g_trace and g_steps, and then declares three
 * recording natives. Scripts started through run() hand their results to those natives, which
 * collect them in g_recorded and g_texts. Both are shared between tests, so a test clears the one
 * it uses before its script runs. kExpected serves two tests, one against the table itself and one
 * against the texts that were run.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "effect.h"
#include "iformat.h"
#include "scriptengine.h"
#include "scriptenv.h"
#include "vavavure.h"
#include "xopaths.h"

namespace {

// The host's declarations, in their order.
const char* const kExpected[] = {
    "#global typedef unsigned *TwProject;",                                                                // 1
    "#global typedef unsigned *TwTimeline;",                                                               // 2
    "#global typedef unsigned *TwTrack;",                                                                  // 3
    "#global typedef unsigned *TwClip;",                                                                   // 4
    "#global typedef unsigned *XoKf;",                                                                     // 5
    "#global typedef unsigned *TwGeo;",                                                                    // 6
    "#global #define XoProject TwTimeline",                                                                // 7
    "#global #define XoTrack TwTrack",                                                                     // 8
    "#global #define XoClip TwClip",                                                                       // 9
    "#global #define XoGeo TwGeo",                                                                         // 10
    "#global typedef struct { float x; float y; float z; } Vector;",                                       // 11
    "int OnStart()",                                                                                       // 12
    "int OnFinish()",                                                                                      // 13
    "#global typedef unsigned FILE;",                                                                      // 14
    "FILE Conversion( FILE df )",                                                                          // 15
    "FILE Conversion( unsigned u )",                                                                       // 16
    "FILE Conversion( integer i )",                                                                        // 17
    "FILE fopen( string fn, string m )",                                                                   // 18
    "integer fclose( FILE fp )",                                                                           // 19
    "integer fputs( string s, FILE fp )",                                                                  // 20
    "#global typedef unsigned *XoDataForm;",                                                               // 21
    "int DeleteValue( XoDataForm df )",                                                                    // 22
    "XoDataForm Conversion( XoDataForm df )",                                                              // 23
    "string ConvertStringToC( string str )",                                                               // 24
    "unistring UnistringFromQString( unsigned ptr )",                                                      // 25
    "int QStringSet( unsigned *ptr, unistring us )",                                                       // 26
    "unistring UnistringCreate( int n, ... )",                                                             // 27
    "unsigned XoPicFromXPM( unsigned xpm )",                                                               // 28
    "int DataFieldAdd( XoDataForm *dfp, string type, string name )",                                       // 29
    "int DataFieldAdd( XoDataForm *dfp, string type, string name, unsigned clr )",                         // 30
    "int DataFieldAdd( XoDataForm *dfp, string type, string name, float vmin, float vmax )",               // 31
    "int DataFieldAdd( XoDataForm *dfp, string type, string name, float vmin, float vmax, string limfl )", // 32
    "int DataFieldAdd( XoDataForm *dfp, string type, string name, float vmin, float vmax, string limfl, "
    "unsigned clr )", // 33
    "int DataFieldAdd( XoDataForm *dfp, string type, string name, float vmin, float vmax, string limfl, "
    "unsigned c1, unsigned c2, unsigned c3 )",                                                               // 34
    "int XoDataFieldAdd( XoDataForm *dfp, string type, string name )",                                       // 35
    "int XoDataFieldAdd( XoDataForm *dfp, string type, string name, string lname )",                         // 36
    "int XoDataFieldAdd( XoDataForm *dfp, string type, string name, string lname, float vmin, float vmax )", // 37
    "int XoDataFieldAdd( XoDataForm *dfp, string type, string name, string lname, float vmin, float vmax, "
    "unsigned flags )",                                                                              // 38
    "int XoDataFieldAdd( XoDataForm *dfp, string type, string name, unsigned flags )",               // 39
    "int XoDataFieldAdd( XoDataForm *dfp, string type, string name, string lname, unsigned flags )", // 40
    "int XoDataFieldAdd( XoDataForm *dfp, string type, string name, string lname, float vmin, float vmax, "
    "unsigned flags, unsigned c1 )", // 41
    "int XoDataFieldAdd( XoDataForm *dfp, string type, string name, string lname, float vmin, float vmax, "
    "unsigned flags, unsigned c1, unsigned c2, unsigned c3 )", // 42
    "int XoDataFieldAdd( XoDataForm *dfp, string type, string name, word *lname, float vmin, float vmax, "
    "unsigned flags, unsigned c1 )", // 43
    "int XoDataFieldAdd( XoDataForm *dfp, string type, string name, word *lname, float vmin, float vmax, "
    "unsigned flags )",                                                                                // 44
    "int XoDataFieldAdd( XoDataForm *dfp, string type, string name, word *lname, unsigned flags )",    // 45
    "int XoDataFieldHelp( XoDataForm *dfp, string name, string helptext )",                            // 46
    "int XoDataFieldHelpbyId( XoDataForm *dfp, int pid, string helptext )",                            // 47
    "int XoDataFieldHelpbyId( XoDataForm *dfp, int pid, word *helptext )",                             // 48
    "unsigned XodfNone",                                                                               // 49
    "unsigned XodfMinLimit",                                                                           // 50
    "unsigned XodfMaxLimit",                                                                           // 51
    "unsigned XodfBothLimits",                                                                         // 52
    "unsigned XodfHideContent",                                                                        // 53
    "unsigned XodfHideCurve",                                                                          // 54
    "unsigned XodfHideName",                                                                           // 55
    "unsigned XodfFlatten",                                                                            // 56
    "unsigned XodfHide",                                                                               // 57
    "unsigned XodfMediaVideo",                                                                         // 58
    "unsigned XodfMediaAudio",                                                                         // 59
    "int DataFieldSelItemAdd( XoDataForm *df, string pname, string s, unsigned id )",                  // 60
    "int DataFieldSelItemAdd( XoDataForm *df, string pname, string s, int id )",                       // 61
    "int DataFieldSelItemAddById( XoDataForm *df, int pid, string s, unsigned id )",                   // 62
    "int DataFieldSelItemAddById( XoDataForm *df, int pid, string s, int id )",                        // 63
    "int DataFieldSelItemAddById( XoDataForm *df, int pid, word *s, unsigned id )",                    // 64
    "int DataFieldSelItemAddById( XoDataForm *df, int pid, word *s, int id )",                         // 65
    "int DataFieldGroupItemAdd( XoDataForm *df, string type, unsigned id )",                           // 66
    "int DataFieldGroupItemAdd( XoDataForm *df, string type, int id )",                                // 67
    "int DataFieldGroupItemAddById( XoDataForm *df, int pid, int id )",                                // 68
    "unistring TwGeo::name()",                                                                         // 69
    "Vector TwGeo::pos( float t )",                                                                    // 70
    "Vector TwGeo::posAbs( float t )",                                                                 // 71
    "int TwGeo::setPos( float t, float x, float y, float z )",                                         // 72
    "int TwGeo::setPos( float t, float x, float y, float z, int animate )",                            // 73
    "int TwGeo::setPosAbs( float t, float x, float y, float z )",                                      // 74
    "int TwGeo::setPosAbs( float t, float x, float y, float z, int animate )",                         // 75
    "int XoGeoMove( XoGeo *geo, float t, float x, float y, float z )",                                 // 76
    "int TwGeo::hull( float time, double *darray )",                                                   // 77
    "TwGeo *TwGeo::copy()",                                                                            // 78
    "TwGeo *TwGeo::copy( TwTimeline *tl )",                                                            // 79
    "TwProject *TwProjectCreate()",                                                                    // 80
    "int TwProjectDelete( TwProject *pj )",                                                            // 81
    "TwTimeline *TwTimelineCreate( TwProject *pj )",                                                   // 82
    "int TwTimelineDelete( TwTimeline *tl )",                                                          // 83
    "string\tTwTimelineName( TwTimeline *tl )",                                                        // 84
    "TwTimeline *TwTimelineFirst( TwProject *pj )",                                                    // 85
    "TwTimeline *TwTimelineNext( TwTimeline *tl )",                                                    // 86
    "TwTrack *TwTrackFirst( TwTimeline *tl )",                                                         // 87
    "TwTrack *VmTrackFirst( TwTimeline *tl )",                                                         // 88
    "TwTrack *TwTrackFirstVideo( TwTimeline *tl )",                                                    // 89
    "TwTrack *TwTrackFirstAudio( TwTimeline *tl )",                                                    // 90
    "TwTrack *VmTrackNext( TwTrack *track )",                                                          // 91
    "TwTrack *TwTrackNext( TwTrack *track )",                                                          // 92
    "TwTrack *TwTrackBelow( TwTrack *track )",                                                         // 93
    "TwTrack *VmTrackBelow( TwTrack *track )",                                                         // 94
    "TwTrack *TwTrackAbove( TwTrack *track )",                                                         // 95
    "TwTrack *VmTrackAbove( TwTrack *track )",                                                         // 96
    "TwTrack *TwTrackNextVideo( TwTrack *track )",                                                     // 97
    "TwTrack *VmTrackNextVideo( TwTrack *track )",                                                     // 98
    "TwTrack *TwTrackByName( TwTimeline *tl, string name )",                                           // 99
    "TwTrack *VmTrackByName( TwTimeline *tl, string name )",                                           // 100
    "TwTrack *TwTrackById( TwTimeline *tl, unsigned id )",                                             // 101
    "string TwTrackName( TwTrack *track )",                                                            // 102
    "int TwTrackDelete( TwTrack *track )",                                                             // 103
    "unsigned TwTrack::id()",                                                                          // 104
    "TwTrack *TwAddVideoTrack( TwTimeline *prj, string name )",                                        // 105
    "TwTrack *TwAddVideoTrack( TwTimeline *prj )",                                                     // 106
    "TwTrack *TwAddAudioTrack( TwTimeline *prj, string name )",                                        // 107
    "TwTrack *TwAddAudioTrack( TwTimeline *prj )",                                                     // 108
    "TwTrack *XoPreviousTrack()",                                                                      // 109
    "TwClip *TwClipCreateBySign( string sign )",                                                       // 110
    "TwClip *TwClipCreateBySign( char *sign )",                                                        // 111
    "TwClip *TwClipCreateByName( string name )",                                                       // 112
    "TwClip *TwClipCreateByName( char *name )",                                                        // 113
    "TwClip *TwClipCreateByTimeline( TwTimeline *tl )",                                                // 114
    "TwClip *XoClipCreateByFile( string fname )",                                                      // 115
    "TwClip *XoClipCreateByFile( char *fname )",                                                       // 116
    "TwClip *XoClipCreateByFile( string fname, float inpoint, float outpoint )",                       // 117
    "TwClip *XoClipCreateByFile( char *fname, float inpoint, float outpoint )",                        // 118
    "TwClip *XoClipCreateByFile( string fname, string mediatype )",                                    // 119
    "TwClip *XoClipCreateByFile( char *fname, string mediatype )",                                     // 120
    "TwClip *XoClipCreateByFile( string fname, float inpoint, float outpoint, string mediatype )",     // 121
    "TwClip *XoClipCreateByFile( char *fname, float inpoint, float outpoint, string mediatype )",      // 122
    "TwClip *TwClipCopy( TwClip *cp )",                                                                // 123
    "int TwTrackClipPlace( TwTrack *tr, TwClip *cp, float f, float t )",                               // 124
    "int TwTrackClipPlace( TwTrack *tr, TwClip *cp, float f )",                                        // 125
    "int TwClipAddFilter( TwClip *cp, TwClip *cpfilter )",                                             // 126
    "int XoParamSet( TwClip *cp, int fn, int nn, int value )",                                         // 127
    "int XoParamSet( TwClip *cp, int fn, int nn, float time, XoColor32 value )",                       // 128
    "int XoParamSet( TwClip *cp, int fn, int nn, XoColor32 value )",                                   // 129
    "int XoParamSet( TwClip *cp, int fn, int nn, float time, float value )",                           // 130
    "int XoParamSet( TwClip *cp, int fn, int nn, float value )",                                       // 131
    "int XoParamSet( TwClip *cp, int fn, int nn, TwGeo *geo )",                                        // 132
    "int XoParamSet( TwClip *cp, int fn, int nn, string s )",                                          // 133
    "int XoParamSet( TwClip *cp, int fn, int nn, unistring us )",                                      // 134
    "int XoParamSetTCB( TwClip *cp, int fn, int nn, float time, float tens, float cont, float bias )", // 135
    "int XoParamSetMedia( TwClip *cp, int fn, int nn, string filename, string mtype, float trimin, float "
    "trimout, int fields )", // 136
    "int XoParamSetMedia( TwClip *cp, int fn, int nn, string filename, string mtype, float trimin, float "
    "trimout )",                                                             // 137
    "int XoParamSetMediaFields( TwClip *cp, int fn, int nn, int fields )",   // 138
    "int XoParamSet( TwClip *cp, int fn, int nn, TwTrack *tr )",             // 139
    "string XoClipParamType( TwClip *clip, int fn, int nn )",                // 140
    "string XoClipParamType( TwClip *clip, int fn )",                        // 141
    "string XoClipParamName( TwClip *clip, int fn )",                        // 142
    "int XoClipParamQuantity( TwClip *clip, int fn )",                       // 143
    "int XoParamGetInt( TwClip *cp, int fn, int nn )",                       // 144
    "TwGeo *XoParamGetGeo( TwClip *cp, int fn, int nn )",                    // 145
    "string XoParamGetString( TwClip *cp, int fn, int nn )",                 // 146
    "unistring XoParamGetStringW( TwClip *cp, int fn, int nn )",             // 147
    "float XoParamGetFloat( TwClip *cp, int fn, int nn, float time )",       // 148
    "XoColor32 XoParamGetColor32( TwClip *cp, int fn, int nn, float time )", // 149
    "int XoParamKeys( TwClip *cp, int fn, int nn )",                         // 150
    "float XoParamKeyTime( TwClip *cp, int fn, int nn, int kn )",            // 151
    "int XoParamKeyDelete( TwClip *cp, int fn, int nn, int kn )",            // 152
    "int XoParamKeyDelete( TwClip *cp, int fn, int nn, float time )",        // 153
    "int XoParamReset( TwClip *cp, int fn, int nn )",                        // 154
    "int XoParamMediaGetFields( TwClip *cp, int fn, int nn )",               // 155
    "int XoParamMediaGetFields( TwClip *cp, int fn )",                       // 156
    "int XoParamMediaGetFields( TwClip *cp )",                               // 157
    "float XoParamMediaGetInpoint( TwClip *cp, int fn, int nn )",            // 158
    "float XoParamMediaGetInpoint( TwClip *cp, int fn )",                    // 159
    "float XoParamMediaGetInpoint( TwClip *cp )",                            // 160
    "float XoParamMediaGetOutpoint( TwClip *cp, int fn, int nn )",           // 161
    "float XoParamMediaGetOutpoint( TwClip *cp, int fn )",                   // 162
    "float XoParamMediaGetOutpoint( TwClip *cp )",                           // 163
    "TwTrack *XoParamGetTrack( TwClip *cp, int fn, int nn )",                // 164
    "int VmTrackNumber( TwTrack *track )",                                   // 165
    "int TwTrackNumber( TwTrack *track )",                                   // 166
    "int TwTrackIsSelected( TwTrack *track )",                               // 167
    "int VmTrackIsVideo( TwTrack *track )",                                  // 168
    "int VmTrackIsAudio( TwTrack *track )",                                  // 169
    "TwClip *VmClipFirst( TwTrack *track )",                                 // 170
    "TwClip *TwClipFirst( TwTrack *track )",                                 // 171
    "TwClip *VmClipNext( TwClip *clip )",                                    // 172
    "TwClip *TwClipNext( TwClip *clip )",                                    // 173
    "TwClip *XoClipFirst( TwTrack *track )",                                 // 174
    "TwClip *XoClipNext( TwClip *clip )",                                    // 175
    "TwClip *VmClipFilterFirst( TwClip *clip )",                             // 176
    "TwClip *VmClipFilterNext( TwClip *clip )",                              // 177
    "TwClip *VmTransitionFirst( TwTrack *track )",                           // 178
    "TwClip *VmTransitionNext( TwClip *clip )",                              // 179
    "unistring TwClipEffectName( TwClip *clip )",                            // 180
    "string XoClipEffectName( TwClip *clip )",                               // 181
    "string XoClipEffectSign( TwClip *clip )",                               // 182
    "TwTrack *XoClipTrack( TwClip *clip )",                                  // 183
    "TwTrack *VmClipTrack( TwClip *clip )",                                  // 184
    "int XoClipParams( TwClip *clip )",                                      // 185
    "int TwClipIsSelected( TwClip *clip )",                                  // 186
    "int TwClipHasMedia( TwClip *clip )",                                    // 187
    "float XoClipFrom( TwClip *clip )",                                      // 188
    "float XoClipTo( TwClip *clip )",                                        // 189
    "float TwClipTrimIn( TwClip *clip )",                                    // 190
    "float TwClipTrimOut( TwClip *clip )",                                   // 191
    "int TwClipDelete( TwClip *clip )",                                      // 192
    "int TwClipSelect( TwClip *clip )",                                      // 193
    "TwClip *VmClipTransitionIn( TwClip *clip )",                            // 194
    "TwClip *VmClipTransitionOut( TwClip *clip )",                           // 195
    "TwClip *VmTransitionClipIn( TwClip *clip )",                            // 196
    "TwClip *VmTransitionClipOut( TwClip *clip )",                           // 197
    "int\tVaVavureVersion()",                                                // 198
    "Vector XoGeoPosition( XoGeo *geo, float t )",                           // 199
};

// Declaration texts in the order they ran. It fills only while the kernel is being built and is
// not cleared afterwards, so the tests that read it can run in any order.
std::vector<std::string> g_trace;
// The names of the start-up steps in the order they were reached, filled during the same
// construction.
std::vector<std::string> g_steps;

// Copies the text, so the trace does not depend on how long the caller keeps its buffer.
void traceDecl(const char* text) { g_trace.emplace_back(text); }

void traceStep(const char* step) { g_steps.emplace_back(step); }

// Receives the arguments of both RecordU and RecordI as raw 32-bit words. A negative int would
// appear as its unsigned pattern, with -1 reading as 4294967295.
std::vector<uint32_t> g_recorded;
// One entry for each RecordW call, an empty one for a null or an empty text.
std::vector<std::vector<uint16_t>> g_texts;

// The engine passes a pointer to the argument, not the argument itself. The slot for the script's
// return value is left unwritten, and the scripts here do not use that value.
int recordU(_scriptinfo*, _myretval*, uint32_t* v)
{
    g_recorded.push_back(*v);
    return 1;
}

// The argument is itself a pointer to text, so what arrives is a pointer to that pointer.
int recordW(_scriptinfo*, _myretval*, uint16_t** text)
{
    std::vector<uint16_t> units;
    // Stops at the terminating 0 and after four units at the latest. The texts recorded here are
    // at most three characters long, so the limit cuts nothing off and still bounds the read if a
    // terminator were absent.
    if (*text)
        for (int i = 0; i < 4 && (*text)[i]; ++i) units.push_back((*text)[i]);
    // Stored even when it is empty, so the number of entries equals the number of calls.
    g_texts.push_back(units);
    return 1;
}

// Builds the kernel on the first call and returns the same object from then on; it is not deleted
// here. Tests that run scripts call this first, because the engine's declarations and the Record
// natives exist only afterwards.
VaVavure* kernel()
{
    static VaVavure* k = [] {
        // The hooks must be in place before the constructor runs, since that is when the
        // declarations are executed.
        TwScriptDeclTrace = &traceDecl;
        TwKernelStepTrace = &traceStep;
        // The two paths are given with backslashes; GlobalsAndSteps checks that they are kept with
        // forward slashes.
        auto* made = new VaVavure(5507, "Velmira", "Velmira 5.5.7", "vmedit", "C:\\vm\\bin\\vmedit", "\\home\\u");
        // Unhooked before the Record natives are declared. Otherwise their texts would be added to
        // g_trace, and the comparison with the table in RunInTableOrder would fail.
        TwScriptDeclTrace = nullptr;
        TwKernelStepTrace = nullptr;
        _scriptinfo si;
        std::memset(&si, 0, sizeof si);
        // Set for the #global declarations that follow. The block in run() leaves it at 0, as
        // those scripts only use what is declared here.
        si.globalDefs = 1;
        // The text is a format: VM_SCRIPT_ADDR takes the function's address as an integer, which
        // binds the script name to the C++ function.
        ScriptExecuteEx(&si, "#global int RecordU( unsigned v ) = " VM_SCRIPT_ADDR ";",
                        reinterpret_cast<uintptr_t>(&recordU));
        // The same C++ function under a second name. An int and an unsigned both arrive as one
        // 32-bit word, so only the type the script sees is different.
        ScriptExecuteEx(&si, "#global int RecordI( int v ) = " VM_SCRIPT_ADDR ";",
                        reinterpret_cast<uintptr_t>(&recordU));
        ScriptExecuteEx(&si, "#global int RecordW( unistring w ) = " VM_SCRIPT_ADDR ";",
                        reinterpret_cast<uintptr_t>(&recordW));
        // One info block served the three calls. Its message is released with free, which accepts
        // the null that is there when no message was written.
        std::free(si.message);
        return made;
    }();
    return k;
}

// Runs a script in an info block of its own, so neither a message nor a setting is carried over
// from an earlier run. Returns the engine's verdict; with a message pointer, the caller also gets
// the engine's text, or an empty string if there was none.
bool run(const char* text, std::string* message = nullptr)
{
    _scriptinfo si;
    // The zeroes matter: si.message is read and freed below whether or not the engine set it.
    std::memset(&si, 0, sizeof si);
    const bool ok = ScriptExecute(&si, text);
    // Copied before the engine's buffer is freed on the next line.
    if (message) *message = si.message ? si.message : "";
    std::free(si.message);
    return ok;
}

} // namespace

// Looks at what building the kernel leaves behind: the global names and paths, the order of the
// start-up steps, and the built-in Superclip effect.
TEST(Kernel, GlobalsAndSteps)
{
    kernel();
    EXPECT_EQ(VaVavure::AppVersion, 5507);
    // The global pointer has to lead to this very object, as host code reaches the kernel through
    // it.
    EXPECT_EQ(TwProCb, kernel());
    EXPECT_STREQ(host_appname, "Velmira");
    EXPECT_STREQ(host_appnamever, "Velmira 5.5.7");
    EXPECT_STREQ(vcomfname, "vmedit");
    // Given as C:\vm\bin\vmedit, with backslashes; the drive letter and the rest of the path are
    // kept.
    EXPECT_STREQ(fn_host, "C:/vm/bin/vmedit");
    EXPECT_STREQ(pt_user, "/home/u");
    // The six steps in the middle of the sequence. The two lines below add the geometry types
    // before them and the TwGeo script set-up after them, which makes eight in all.
    std::vector<std::string> steps{"initScriptEnvironment",      "TwEffect::declaration",
                                   "TwPlugIFormat::declaration", "TwPlugOFormat::declaration",
                                   "TwPlugTool::declaration",    "TwPlugExtDisp::declaration"};
    steps.insert(steps.begin(), "TwGeoTypesInit");
    steps.push_back("TwGeo::scriptInit");
    EXPECT_EQ(g_steps, steps);
    // An ASSERT, because the checks that follow read through this pointer.
    ASSERT_NE(TwEffect::superclip, nullptr);
    EXPECT_EQ(TwEffect::superclip->name, QString("Superclip"));
    EXPECT_STREQ(TwEffect::superclip->sign, "TwSuperClip v2.0");
    EXPECT_EQ(TwEffect::superclip->version, 200u);
    // The effect is known to the kernel without any code behind it, and the lookup below still
    // finds it by its sign.
    EXPECT_FALSE(TwEffect::superclip->hasCode);
    EXPECT_EQ(TwEffect::TwEffectFindSign("TwSuperClip v2.0", nullptr), TwEffect::superclip);
}

// Needs no kernel, as the copy works on the given buffer alone. Eight bytes hold seven characters
// and the terminator, so "1234567" just fits and "12345678" is refused.
TEST(Kernel, FixedBuffersRefuseLongTexts)
{
    char buffer[8];
    EXPECT_TRUE(TwCopyFixedText(buffer, sizeof buffer, "1234567"));
    EXPECT_STREQ(buffer, "1234567");
    EXPECT_FALSE(TwCopyFixedText(buffer, sizeof buffer, "12345678"));
    // A refused text is not cut to size. The buffer is emptied, so the "1234567" from the first
    // copy is gone as well.
    EXPECT_STREQ(buffer, "");
}

// Compares the table with kExpected text by text, and so fixes the wording and the position of
// each declaration. No kernel is needed, since nothing is executed.
TEST(Declarations, TableMatchesTheInterface)
{
    int count = 0;
    const TwScriptDecl* table = TwScriptDeclarations(&count);
    // Must stop the test on a mismatch: the loop below uses this count to index kExpected, which
    // has exactly 199 entries, and a longer table would read past its end.
    ASSERT_EQ(count, 199);
    // The row in the message counts from 1, like the numbers beside the texts in kExpected.
    for (int i = 0; i < count; ++i) EXPECT_STREQ(table[i].text, kExpected[i]) << "row " << i + 1;
    // The index is one less than the row number, so 48 is row 49. XodfHideContent and
    // XodfHideCurve share the value 0x10, which means a form cannot tell the two flags apart.
    EXPECT_EQ(table[48].value, 0u);    // XodfNone
    EXPECT_EQ(table[52].value, 0x10u); // XodfHideContent
    EXPECT_EQ(table[53].value, 0x10u); // XodfHideCurve
    EXPECT_EQ(table[56].value, 0x80u); // XodfHide
}

// Compares the texts that ran while the kernel was built with those the table calls for. The whole
// sequence is compared, so an extra, absent or moved declaration fails the test.
TEST(Declarations, RunInTableOrder)
{
    kernel();
    int count = 0;
    const TwScriptDecl* table = TwScriptDeclarations(&count);
    std::vector<std::string> expected;
    // Index 127 is row 128, the XoParamSet that takes a time and an XoColor32 and the first text
    // to name that type. A row inserted above it moves this position, and the number in the loop
    // has to move with it.
    for (int i = 0; i < count; ++i) {
        // The colour type comes first where a binding first names it.
        if (i == 127) expected.emplace_back(TwColor32Declaration);
        // A native whose table entry has no address is not run, so it is not expected in the
        // trace. Rows of other kinds are expected whether or not they have an address.
        if (table[i].kind != TwScriptDecl::Native || table[i].address) expected.emplace_back(kExpected[i]);
    }
    EXPECT_EQ(g_trace, expected);
}

// Reads a native's result and two constants from inside a script, which shows that the names
// resolve there and not just in the table.
TEST(Declarations, HostVersionAndConstants)
{
    kernel();
    g_recorded.clear();
    std::string message;
    EXPECT_TRUE(run("RecordI( VaVavureVersion() ); RecordU( XodfHideCurve ); RecordU( XodfBothLimits );", &message))
        << message;
    // The version a script sees is 3000 and is independent of the 5507 the kernel was built with.
    // The hide flag reads 0x10, as in the table, and XodfBothLimits reads 3.
    EXPECT_EQ(g_recorded, (std::vector<uint32_t>{3000, 0x10, 3}));
}

// Writes a file from a script and reads it back in C++, then tries mode strings that must be
// refused.
TEST(Declarations, FileStreams)
{
    kernel();
    // Removes the directory and the files in it when the test ends. The path goes into the script
    // between quotes.
    QTemporaryDir dir;
    const std::string path = dir.path().toStdString() + "/out.txt";
    // The last part assigns 7 to a FILE and closes it. That word belongs to no open stream, and
    // fclose has to answer 0 for it instead of using it as a pointer.
    const std::string script = "FILE f; f = fopen( \"" + path +
                               "\", \"w\" ); fputs( \"hello\", f ); fclose( f );"
                               " FILE g; g = 7; RecordI( fclose( g ) );";
    std::string message;
    g_recorded.clear();
    EXPECT_TRUE(run(script.c_str(), &message)) << message;
    // Opened only after the script has closed its stream, so the text has been written out by
    // then.
    FILE* f = std::fopen(path.c_str(), "r");
    // Ends the test here if the script made no file, since fgets needs an open stream.
    ASSERT_NE(f, nullptr);
    char buffer[16] = {};
    ASSERT_NE(std::fgets(buffer, sizeof buffer, f), nullptr);
    std::fclose(f);
    EXPECT_STREQ(buffer, "hello");
    // One entry, from closing the word 7. The result of the first fclose is not recorded.
    EXPECT_EQ(g_recorded, (std::vector<uint32_t>{0}));

    // Modes beyond the standard ones open nothing.
    for (const char* mode : {"w,ccs=UTF-16", "we", "wx", "q", "rbb", "r+b+", ""}) {
        // Adds the mode to a failure message, as the checks in this loop are otherwise the same
        // for each round.
        SCOPED_TRACE(mode);
        // The modes share one path. A file left by one of them would make the later rounds fail
        // too, so the first failing mode is the one to look at.
        const std::string other = dir.path().toStdString() + "/other.txt";
        g_recorded.clear();
        EXPECT_TRUE(
            run(("FILE h; h = fopen( \"" + other + "\", \"" + mode + "\" ); RecordI( fputs( \"x\", h ) );").c_str(),
                &message))
            << message;
        // fopen gives no stream, and fputs on that result writes nothing and answers 0. The script
        // itself still succeeds, so a refused mode is not a script error.
        EXPECT_EQ(g_recorded, (std::vector<uint32_t>{0}));
        // Several of these modes begin with a plain w, which alone would create the file. That
        // none appears shows that the rest of the mode is checked before the file is opened.
        EXPECT_FALSE(QFile::exists(QString::fromStdString(other)));
    }
}

// Builds 16-bit texts from character codes, with fewer codes than announced and with none.
TEST(Declarations, UnistringCreate)
{
    kernel();
    g_texts.clear();
    std::string message;
    // The first call announces three characters and gives two, 65 and 66.
    EXPECT_TRUE(run("RecordW( UnistringCreate( 3, 65, 66 ) ); RecordW( UnistringCreate( 0 ) );", &message)) << message;
    // Both entries are indexed below, so the test stops here if a call did not arrive.
    ASSERT_EQ(g_texts.size(), 2u);
    EXPECT_EQ(g_texts[0], (std::vector<uint16_t>{65, 66})); // the third character is 0
    // recordW stores an empty entry for a null text as well as for an empty one, so this check
    // accepts either.
    EXPECT_TRUE(g_texts[1].empty());
}

// Declares a variable of each of the five record types and tries to add it from an ordinary
// script. The types must exist and accept a Sign, while the five Add calls must answer 0.
TEST(Declarations, RecordTypesExistAndAddIsRefusedOutsideLoading)
{
    kernel();
    g_recorded.clear();
    std::string message;
    // Success here means that the types and the Add functions are known. The refusals show up in
    // the recorded values and do not fail the script.
    EXPECT_TRUE(
        run("XoEffect e; e.Sign = \"Outside\"; RecordI( EffectAdd( e ) );"
            "XoInputFormat i; i.Sign = \"Outside\"; RecordI( InputFormatAdd( i ) );"
            "XoOutputFormat o; o.Sign = \"Outside\"; RecordI( OutputFormatAdd( o ) );"
            "TwTool t; t.Sign = \"Outside\"; RecordI( TwToolAdd( t ) );"
            "XoExtDisplay d; d.Sign = \"Outside\"; RecordI( ExtDisplayAdd( d ) );",
            &message))
        << message;
    EXPECT_EQ(g_recorded, (std::vector<uint32_t>{0, 0, 0, 0, 0}));
    // Answering 0 is not enough: the effect and the input format must not be found by their sign
    // afterwards either.
    EXPECT_EQ(TwEffect::TwEffectFindSign("Outside", nullptr), nullptr);
    EXPECT_EQ(TwPlugIFormat::findBySignature("Outside"), nullptr);
}
