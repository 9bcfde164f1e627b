// The export script interface, export-settings files and the presets in the configuration.
#include "export_util.h"

#include <QDir>
#include <QFile>
#include <sys/resource.h>
#include <QTemporaryDir>
#include <cmath>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <unistd.h>
#include <climits>
#include <sstream>

#include "dform.h"
#include "exportscript.h"
#include "judge_util.h"
#include "pipetrap.h"
#include "presetconfig.h"
#include "scriptengine.h"
#include "composite_timeline.h"
#include "twproject.h"
#include "xoaccess.h"
#include "xoconfig.h"
#include "xolog.h"

using namespace xtest;

// Allocation failure on demand: this program is linked with --wrap=calloc, so every calloc of the
// code linked into it comes here. A calloc of g_failCallocBytes bytes fails, once.
extern "C" void* __real_calloc(size_t n, size_t size);
int g_failCallocBytes = 0;
extern "C" void* __wrap_calloc(size_t n, size_t size)
{
    if (g_failCallocBytes > 0 && n * size == size_t(g_failCallocBytes)) {
        g_failCallocBytes = 0;
        return nullptr;
    }
    return __real_calloc(n, size);
}

namespace {

int g_inits = 0;
int initFormat(t_XoHostInfo* hi)
{
    ++g_inits;
    VaVavureComBlock* kcb = TwHostInfoBlock(hi);
    // The init function sees the new block and the record's picture values.
    kcb->form->dataIntSet(kcb->dataBlock, 1, 0, int(hi->width));
    return 1;
}

// A format with settings: Codec (text), Quality (int), Gamma (double), Flag (bool).
TwPlugOFormat* settingsFormat()
{
    static TwPlugOFormat* f = [] {
        TwPlugOFormat* x = format("S settings", VA);
        x->df = new DForm;
        // The text first: blocks are packed, and the leak checker sees only aligned pointers.
        x->df->fieldAdd(DF_STRING, "Codec", 1);
        x->df->fieldAdd(DF_LONG, "Quality", 1);
        x->df->fieldAdd(DF_DOUBLE, "Gamma", 1);
        x->df->fieldAdd(DF_BOOL, "Flag", 1);
        x->InitFunction = reinterpret_cast<void*>(&initFormat);
        return x;
    }();
    return f;
}

// What a script's record held, read by field name.
struct Seen {
    std::string name, file, sign;
    void* params = nullptr;
    uint32_t hasVideo = 0, width = 0, height = 0, fields = 0, hasAudio = 0, rate = 0, channels = 0, bits = 0;
    double timebase = 0, aspect = 0;
};
Seen g_seen;

int captureNative(_scriptinfo* si, _myretval*, void* arg)
{
    void* slot;
    std::memcpy(&slot, arg, sizeof slot);
    auto field = [&](const char* n) { return ScriptStructPtrFieldPtr(si, slot, "TwExportSettings", n); };
    // Packed record: fields are copied out byte-wise.
    auto read = [&](const char* n, auto v) {
        std::memcpy(&v, field(n), sizeof v);
        return v;
    };
    auto text = [&](const char* n) {
        char* t = read(n, static_cast<char*>(nullptr));
        return std::string(t ? t : "(unset)");
    };
    auto word = [&](const char* n) { return read(n, uint32_t(0)); };
    auto number = [&](const char* n) { return read(n, 0.0); };
    g_seen = Seen{text("Name"),
                  text("FileName"),
                  text("FormatSignature"),
                  read("FormatParams", static_cast<void*>(nullptr)),
                  word("HasVideo"),
                  word("Width"),
                  word("Height"),
                  word("Fields"),
                  word("HasAudio"),
                  word("SampleRate"),
                  word("Channels"),
                  word("Bits"),
                  number("Timebase"),
                  number("Aspect")};
    return 1;
}

VmTimeline* g_timeline = nullptr;
int timelineNative(_scriptinfo*, _myretval* rv)
{
    std::memcpy(rv->value, &g_timeline, sizeof g_timeline);
    return 1;
}

struct ScriptTest : ExportTest {
    VaVavureCall call;
    int result = -7;
    static void SetUpTestSuite()
    {
        ExportTest::SetUpTestSuite();
        _scriptinfo si{};
        si.globalDefs = 1;
        ScriptExecuteEx(&si, "#global int Capture( TwExportSettings *es ) = " VM_SCRIPT_ADDR ";",
                        reinterpret_cast<uintptr_t>(&captureNative));
        std::free(si.message);
        si.message = nullptr;
        ScriptExecuteEx(&si, "#global TwTimeline *TestTimeline() = " VM_SCRIPT_ADDR ";",
                        reinterpret_cast<uintptr_t>(&timelineNative));
        std::free(si.message);
    }
    // Runs a script with a record es; "R = ..." stores into result.
    void script(const std::string& body)
    {
        call.kcb()->error.clear();
        std::ostringstream s;
        s << "TwExportSettings es; TwExportSettings *none; TwTimeline *notl; TwTrack *notr; double d0 = 0; double d1 = "
             "1; double d008 = 2; d008 = d008 / 25; double dm1 = -1; double d10 = 10; "
          << body;
        std::string text = s.str();
        const std::string addr = "*(int *)0x" + hex(&result);
        for (size_t at; (at = text.find("R = ")) != std::string::npos;) text.replace(at, 4, addr + " = ");
        _scriptinfo si{};
        si.context = call.kcb();
        const bool ok = ScriptExecute(&si, text.c_str());
        EXPECT_TRUE(ok && !si.message) << text << "\n" << (si.message ? si.message : "");
        std::free(si.message);
    }
    static std::string hex(const void* p)
    {
        char b[32];
        std::snprintf(b, sizeof b, "%llX", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(p)));
        return b;
    }
    std::string q(const std::string& s) const { return "\"" + s + "\""; }
};

TEST_F(ScriptTest, SaveThenLoadRestoresTheRecord)
{
    const std::string file = path("a.vmes");
    script("es.Name = \"Mine\"; es.FileName = " + q(path("out")) +
           "; es.FormatSignature = \"S settings\";"
           "es.HasVideo = 1; es.Timebase = 30; es.Width = 720; es.Height = 480; es.Aspect = 0.875; es.Fields = 2;"
           "es.HasAudio = 1; es.SampleRate = 48000; es.Channels = 2; es.Bits = 16;"
           "R = TwExportSettingsSave( &es, " +
           q(file) + " );");
    EXPECT_EQ(result, 1);

    // An independent reader of the layout.
    std::string out;
    const int st = xjudge::python(VM_SOURCE_DIR "/vmes_reader.py", {file}, &out);
    ASSERT_NE(st, 77) << "python3 missing";
    ASSERT_EQ(st, 0) << out;
    for (const char* line : {"name=Mine", "nametype=0xef09", "signature=S settings", "flags=3", "width=720",
                             "height=480", "aspect=0.875000", "imaspect=0.761905", "timebase=30.000000", "digits=0",
                             "step=1", "fields=2", "timealign=0", "channels=2", "rate=48000", "bits=16", "block=0"})
        EXPECT_NE(out.find(std::string(line) + "\n"), std::string::npos) << line << "\n" << out;
    EXPECT_NE(out.find("filename=" + path("out") + "\n"), std::string::npos);

    script("R = TwExportSettingsLoad( &es, " + q(file) + " ); Capture( &es );");
    EXPECT_EQ(result, 1);
    EXPECT_EQ(g_seen.name, "Mine");
    EXPECT_EQ(g_seen.file, path("out"));
    EXPECT_EQ(g_seen.sign, "S settings");
    EXPECT_EQ(g_seen.params, nullptr); // none was saved
    EXPECT_EQ(g_seen.hasVideo, 1u);
    EXPECT_EQ(g_seen.width, 720u);
    EXPECT_EQ(g_seen.height, 480u);
    EXPECT_DOUBLE_EQ(g_seen.aspect, 0.875);
    EXPECT_DOUBLE_EQ(g_seen.timebase, 30.0);
    EXPECT_EQ(g_seen.fields, 2u);
    EXPECT_EQ(g_seen.rate, 48000u);
    EXPECT_EQ(g_seen.bits, 16u);

    // A record without a name saves "Default"; a file without video clears HasVideo.
    script("es.HasAudio = 1; R = TwExportSettingsSave( &es, " + q(path("b.vmes")) + " );");
    EXPECT_EQ(result, 1);
    xjudge::python(VM_SOURCE_DIR "/vmes_reader.py", {path("b.vmes")}, &out);
    EXPECT_NE(out.find("name=Default\n"), std::string::npos) << out;
    EXPECT_NE(out.find("imaspect=0.750000\n"), std::string::npos) << out; // width 0: the default
    script("es.HasVideo = 1; R = TwExportSettingsLoad( &es, " + q(path("b.vmes")) + " ); Capture( &es );");
    EXPECT_EQ(g_seen.hasVideo, 0u);
    EXPECT_EQ(g_seen.hasAudio, 1u);
}

TEST_F(ScriptTest, SettingsBlocksTravelWithTheFile)
{
    TwPlugOFormat* f = settingsFormat();
    // TwExport makes the block with the format's defaults, runs the init function once and keeps
    // the block in the record.
    g_inits = 0;
    auto* tl = new VmTimeline;
    {
        XoAccessLocker lock;
        rtest::genClip(tl->addTrack(nullptr), 0, 1, 10, 20, 30);
    }
    g_timeline = tl;
    script("es.Name = \"x\"; es.FormatSignature = \"S settings\"; es.FileName = " + q(path("exp")) +
           "; es.HasVideo = 1; es.HasAudio = 1; es.Width = 8; es.Height = 6; es.Timebase = 25; es.Aspect = 1;"
           "es.SampleRate = 100; es.Channels = 2; es.Bits = 16;"
           "R = TwExport( TestTimeline(), notr, d0, d008, &es ); Capture( &es );"
           "R = TwExportSettingsSave( &es, " +
           q(path("c.vmes")) + " );");
    EXPECT_EQ(g_inits, 1);
    ASSERT_NE(g_seen.params, nullptr);
    EXPECT_EQ(f->df->dataIntGet(g_seen.params, 1, 0), 8); // the init function saw the width
    void* firstBlock = g_seen.params;                     // the first script's record is gone: its block is freed here
    EXPECT_EQ(g_seen.file, path("exp.tst"));              // the name of what was written
    EXPECT_EQ(result, 1);
    std::string out;
    xjudge::python(VM_SOURCE_DIR "/vmes_reader.py", {path("c.vmes")}, &out);
    EXPECT_EQ(out.find("block=0\n"), std::string::npos) << out; // a data-block record follows
    TwOutputPreset p;
    FILE* file = std::fopen(path("c.vmes").c_str(), "rb");
    ASSERT_EQ(XoExportSettingsRead(file, &p), 1);
    std::fclose(file);
    ASSERT_NE(p.FormatParams, nullptr);
    EXPECT_EQ(f->df->dataIntGet(p.FormatParams, 1, 0), 8);
    // A second export with the record reuses its block.
    script("es.Name = \"x\"; R = TwExportSettingsLoad( &es, " + q(path("c.vmes")) + " ); es.FileName = " +
           q(path("exp2")) + "; R = TwExport( TestTimeline(), notr, dm1, d10, &es ); Capture( &es );");
    EXPECT_EQ(result, 1);
    EXPECT_EQ(g_inits, 1);
    EXPECT_DOUBLE_EQ(R.mediaEnd, 1.0); // a negative bound exports the whole timeline
    f->df->dataDelete(g_seen.params);  // the script's record is gone with its block
    f->df->dataDelete(firstBlock);
    XoAccessLocker lock;
    delete tl;
}

TEST_F(ScriptTest, ExportRangeIsWholeWhenEitherBoundIsNegative)
{
    TwPlugOFormat* f = settingsFormat();
    auto* tl = new VmTimeline;
    {
        XoAccessLocker lock;
        rtest::genClip(tl->addTrack(nullptr), 0, 1, 10, 20, 30);
    }
    g_timeline = tl;
    struct Row {
        const char* from;
        const char* to;
        double start, end;
    } rows[] = {
        {"d004", "d008", 0.04, 0.08}, // both bounds given
        {"dm1", "d008", 0.0, 1.0},    // a negative start: the whole timeline
        {"d004", "dm1", 0.0, 1.0},    // a negative end likewise
        {"d0", "d008", 0.0, 0.08},    // zero is a bound, not a missing one
        {"d0", "d0", 0.0, 0.0},       // an empty range at zero: nothing of the timeline
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.from) + " .. " + r.to);
        R = Recorder{};
        script(std::string("double d004 = 1; d004 = d004 / 25; es.Name = \"x\"; es.FormatSignature = \"S settings\";"
                           " es.FileName = ") +
               q(path(std::string("range-") + r.from + "-" + r.to)) +
               "; es.HasVideo = 1; es.HasAudio = 1; es.Width = 8; es.Height = 6; es.Timebase = 25; es.Aspect = 1;"
               "es.SampleRate = 100; es.Channels = 2; es.Bits = 16;"
               "R = TwExport( TestTimeline(), notr, " + r.from + ", " + r.to + ", &es ); Capture( &es );");
        EXPECT_EQ(result, 1);
        EXPECT_NEAR(R.mediaStart, r.start, 1e-9);
        EXPECT_NEAR(R.mediaEnd, r.end, 1e-9);
        f->df->dataDelete(g_seen.params);
    }
    XoAccessLocker lock;
    delete tl;
}

// The preset an export runs under is made without the record's name: it keeps "Default".
TEST_F(ScriptTest, TheExportsPresetKeepsTheDefaultName)
{
    TwPlugOFormat* f = settingsFormat();
    auto* tl = new VmTimeline;
    {
        XoAccessLocker lock;
        rtest::genClip(tl->addTrack(nullptr), 0, 1, 10, 20, 30);
    }
    g_timeline = tl;
    script("es.Name = \"Named\"; es.FormatSignature = \"S settings\"; es.FileName = " + q(path("named")) +
           "; es.HasVideo = 1; es.HasAudio = 1; es.Width = 8; es.Height = 6; es.Timebase = 25; es.Aspect = 1;"
           "es.SampleRate = 100; es.Channels = 2; es.Bits = 16;"
           "R = TwExport( TestTimeline(), notr, d0, d008, &es ); Capture( &es );");
    EXPECT_EQ(result, 1);
    ASSERT_TRUE(RIP);
    EXPECT_EQ(RIP->preset.Name, QStringLiteral("Default"));
    EXPECT_EQ(g_seen.name, "Named"); // the record keeps its own
    f->df->dataDelete(g_seen.params);
    XoAccessLocker lock;
    delete tl;
}

// The longest name an export takes (383 characters with the extension) comes back whole.
TEST_F(ScriptTest, TheLongestFileNameComesBackWhole)
{
    TwPlugOFormat* f = settingsFormat();
    auto* tl = new VmTimeline;
    {
        XoAccessLocker lock;
        rtest::genClip(tl->addTrack(nullptr), 0, 1, 10, 20, 30);
    }
    g_timeline = tl;
    const std::string longest(383 - 4, 'n');
    script("es.Name = \"x\"; es.FormatSignature = \"S settings\"; es.FileName = " + q(longest) +
           "; es.HasVideo = 1; es.HasAudio = 1; es.Width = 8; es.Height = 6; es.Timebase = 25; es.Aspect = 1;"
           "es.SampleRate = 100; es.Channels = 2; es.Bits = 16;"
           "R = TwExport( TestTimeline(), notr, d0, d008, &es ); Capture( &es );");
    EXPECT_EQ(result, 1);
    EXPECT_EQ(g_seen.file, longest + ".tst");
    f->df->dataDelete(g_seen.params);
    XoAccessLocker lock;
    delete tl;
}

TEST_F(ScriptTest, FailuresAndTheirTexts)
{
    // No file: strerror, even without a record.
    script("R = TwExportSettingsLoad( none, " + q(path("missing.vmes")) + " );");
    EXPECT_EQ(result, 0);
    EXPECT_EQ(call.kcb()->error, QString::fromLocal8Bit(std::strerror(ENOENT)));
    // Not a settings file, and a file cut inside the numbers: the record stays as it was.
    vmtest::writeFile(path("bad.vmes"), "\x2C\xCF\x06\x00\x00\x00", 6);
    script("es.Name = \"keep\"; R = TwExportSettingsLoad( &es, " + q(path("bad.vmes")) + " ); Capture( &es );");
    EXPECT_EQ(result, 0);
    EXPECT_EQ(call.kcb()->error, QStringLiteral("Settings loading failed: invalid file"));
    EXPECT_EQ(g_seen.name, "keep");
    script("es.Width = 9; R = TwExportSettingsSave( &es, " + q(path("cut.vmes")) + " );");
    std::vector<uint8_t> bytes = vmtest::readFile(path("cut.vmes"));
    bytes.resize(bytes.size() - 10);
    vmtest::writeFile(path("cut.vmes"), bytes.data(), bytes.size());
    script("es.Width = 3; R = TwExportSettingsLoad( &es, " + q(path("cut.vmes")) + " ); Capture( &es );");
    EXPECT_EQ(result, 0);
    EXPECT_EQ(g_seen.width, 3u);
    // Save into a folder that does not exist.
    script("R = TwExportSettingsSave( &es, \"/nonexistent-dir/x.vmes\" );");
    EXPECT_EQ(result, 0);
    EXPECT_EQ(call.kcb()->error, QString::fromLocal8Bit(std::strerror(ENOENT)));
    // A save whose writes fall short (no file may grow past 16 bytes) leaves the older file whole
    // and nothing beside it; a pipe under a settings name is not read, at once.
    script("es.Width = 9; R = TwExportSettingsSave( &es, " + q(path("older.vmes")) + " );");
    ASSERT_EQ(result, 1);
    const std::vector<uint8_t> older = vmtest::readFile(path("older.vmes"));
    {
        rlimit saved{}, tiny{};
        getrlimit(RLIMIT_FSIZE, &saved);
        tiny = saved;
        tiny.rlim_cur = 16;
        auto* handler = std::signal(SIGXFSZ, SIG_IGN);
        setrlimit(RLIMIT_FSIZE, &tiny);
        script("es.Width = 4; R = TwExportSettingsSave( &es, " + q(path("older.vmes")) + " );");
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, handler);
    }
    EXPECT_EQ(result, 0);
    EXPECT_EQ(vmtest::readFile(path("older.vmes")), older);
    EXPECT_EQ(QDir(QString::fromStdString(path(""))).entryList({"older.vmes*"}, QDir::Files), QStringList{"older.vmes"});
    ASSERT_TRUE(vmtest::makePipe(path("pipe.vmes")));
    EXPECT_TRUE(vmtest::returnsInTime(
        [&] { script("R = TwExportSettingsLoad( &es, " + q(path("pipe.vmes")) + " );"); }, {path("pipe.vmes")}));
    EXPECT_EQ(result, 0);
    // TwExport without a name or with an unknown format: 0 and no text.
    script("es.FormatSignature = \"S settings\"; R = TwExport( notl, notr, d0, d1, &es );");
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(call.kcb()->error.isEmpty());
    script("es.Name = \"n\"; es.FormatSignature = \"nothing\"; R = TwExport( notl, notr, d0, d1, &es );");
    EXPECT_EQ(result, 0);
    // Names over 383 bytes are refused with an error.
    const std::string longName(400, 'x');
    script("es.Name = \"n\"; es.FileName = " + q(longName) + "; R = TwExportSettingsSave( &es, " +
           q(path("long.vmes")) + " );");
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(call.kcb()->error.startsWith("File name too long"));
    // At the limits: a file name of 383 bytes and a signature of 127 are kept whole, one more is refused.
    const struct {
        const char* field;
        size_t size;
        bool kept;
        const char* error;
    } limits[] = {{"FileName", 383, true, ""},
                  {"FileName", 384, false, "File name too long (more than 383 characters)"},
                  {"FormatSignature", 127, true, ""},
                  {"FormatSignature", 128, false, "Format signature too long (more than 127 characters)"}};
    for (const auto& c : limits) {
        call.kcb()->error.clear();
        const std::string value(c.size, 'y');
        script("es.Name = \"n\"; es.FileName = \"f\"; es.FormatSignature = \"S settings\"; es." + std::string(c.field) +
               " = " + q(value) + "; R = TwExportSettingsSave( &es, " + q(path("limit.vmes")) + " );");
        EXPECT_EQ(result, c.kept ? 1 : 0) << c.field << " " << c.size;
        EXPECT_EQ(call.kcb()->error, QString::fromLatin1(c.error)) << c.field << " " << c.size;
        if (!c.kept) continue;
        script("R = TwExportSettingsLoad( &es, " + q(path("limit.vmes")) + " ); Capture( &es );");
        EXPECT_EQ(result, 1) << c.field << " " << c.size;
        EXPECT_EQ(std::string(c.field) == "FileName" ? g_seen.file : g_seen.sign, value) << c.field;
    }
}

// Load out of memory for the file name: the name read before stays, the file name is left unset,
// the signature and the numbers keep their old values, and the record's settings block is gone.
TEST_F(ScriptTest, LoadOutOfMemoryLeavesTheSettingsBlockCleared)
{
    TwPlugOFormat* f = settingsFormat();
    {
        TwOutputPreset first(QStringLiteral("first"));
        ASSERT_TRUE(first.setFormat(f));
        first.Flags = 3;
        first.Width = 720;
        std::snprintf(first.FileName, sizeof first.FileName, "first-out");
        TwOutputPreset second(QStringLiteral("second"));
        std::snprintf(second.Format, sizeof second.Format, "%s", format("Q video", V)->sign);
        second.Flags = 1;
        std::snprintf(second.FileName, sizeof second.FileName, "second-out");
        for (auto [p, name] : {std::pair{&first, "first.vmes"}, std::pair{&second, "second.vmes"}}) {
            FILE* file = std::fopen(path(name).c_str(), "wb");
            ASSERT_TRUE(file);
            ASSERT_TRUE(p->save(file));
            std::fclose(file);
        }
    }
    script("R = TwExportSettingsLoad( &es, " + q(path("first.vmes")) + " ); Capture( &es );");
    ASSERT_EQ(result, 1);
    ASSERT_NE(g_seen.params, nullptr);
    f->df->dataDelete(g_seen.params); // that script's record is gone
    // The file name's block is 385 bytes.
    script("R = TwExportSettingsLoad( &es, " + q(path("first.vmes")) + " ); *(int *)0x" + hex(&g_failCallocBytes) +
           " = 385; R = TwExportSettingsLoad( &es, " + q(path("second.vmes")) + " ); Capture( &es );");
    EXPECT_EQ(g_failCallocBytes, 0) << "no block of that size was asked for";
    g_failCallocBytes = 0;
    EXPECT_EQ(result, 0);
    EXPECT_EQ(call.kcb()->error, QStringLiteral("No memory"));
    EXPECT_EQ(g_seen.name, "second");
    EXPECT_EQ(g_seen.file, "(unset)");
    EXPECT_EQ(g_seen.sign, "S settings");
    EXPECT_EQ(g_seen.width, 720u);
    EXPECT_EQ(g_seen.hasAudio, 1u);
    EXPECT_EQ(g_seen.params, nullptr);
}

// Whether a descriptor of this process is open on the file.
bool openHere(const std::string& file)
{
    char real[PATH_MAX];
    if (!realpath(file.c_str(), real)) return false;
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return false;
    bool found = false;
    while (const dirent* e = readdir(dir)) {
        char target[PATH_MAX];
        const std::string link = std::string("/proc/self/fd/") + e->d_name;
        const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
        if (n <= 0) continue;
        target[n] = 0;
        found |= std::strcmp(target, real) == 0;
    }
    closedir(dir);
    return found;
}

// Save and Load leave no descriptor open on the settings file, whether the file was read, refused
// or read for no record.
TEST_F(ScriptTest, SettingsFilesAreClosedAfterEverySaveAndLoad)
{
    const std::string good = path("closed.vmes"), bad = path("closed-bad.vmes");
    script("es.Name = \"c\"; es.Width = 64; R = TwExportSettingsSave( &es, " + q(good) + " );");
    ASSERT_EQ(result, 1);
    EXPECT_FALSE(openHere(good)) << "after the save";
    script("R = TwExportSettingsLoad( &es, " + q(good) + " ); Capture( &es );");
    EXPECT_EQ(result, 1);
    EXPECT_EQ(g_seen.width, 64u);
    EXPECT_FALSE(openHere(good)) << "after a load";
    script("R = TwExportSettingsLoad( none, " + q(good) + " );");
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(openHere(good)) << "after a load without a record";
    vmtest::writeFile(bad, "\x2C\xCF\x06\x00\x00\x00", 6);
    script("R = TwExportSettingsLoad( &es, " + q(bad) + " );");
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(openHere(bad)) << "after a refused load";
}

// The preset the editor is shown takes the record's picture and sound values where they are not
// zero, and keeps a new preset's own where they are.
TEST_F(ScriptTest, TheEditorsPresetTakesTheRecordsNonZeroValues)
{
    TwOutputPreset shown;
    XoExportHost.editPreset = [&](QWidget*, const QString&, TwOutputPreset* p) {
        p->CopyTo(&shown);
        return 0;
    };
    script("es.Width = 720; es.Height = 576; es.Bits = 8; es.Channels = 1; es.SampleRate = 32000; es.Timebase = 30;"
           "es.Aspect = 1; R = TwExportSettingsEdit( &es );");
    EXPECT_EQ(shown.Width, 720u);
    EXPECT_EQ(shown.Height, 576u);
    EXPECT_EQ(shown.Bits, 8u);
    EXPECT_EQ(shown.Channels, 1u);
    EXPECT_EQ(shown.Rate, 32000u);
    EXPECT_DOUBLE_EQ(shown.Timebase, 30.0);
    script("es.Width = 0; es.Height = 0; es.Bits = 0; es.Channels = 0; es.SampleRate = 0; es.Timebase = 0;"
           "es.Aspect = 1; R = TwExportSettingsEdit( &es );");
    const TwOutputPreset fresh(QStringLiteral("Default"));
    EXPECT_EQ(shown.Width, fresh.Width);
    EXPECT_EQ(shown.Height, fresh.Height);
    EXPECT_EQ(shown.Bits, fresh.Bits);
    EXPECT_EQ(shown.Channels, fresh.Channels);
    EXPECT_EQ(shown.Rate, fresh.Rate);
    EXPECT_DOUBLE_EQ(shown.Timebase, fresh.Timebase);
}

// The editor opens on the record's own name and format; OK without a change hands both back as
// they were.
TEST_F(ScriptTest, TheEditorOpensOnTheRecordsNameAndFormat)
{
    settingsFormat();
    TwOutputPreset shown;
    XoExportHost.editPreset = [&](QWidget*, const QString&, TwOutputPreset* p) {
        p->CopyTo(&shown);
        shown.Name = p->Name;
        return 1;
    };
    script("es.Name = \"Mine\"; es.FormatSignature = \"S settings\"; es.Aspect = 1; R = TwExportSettingsEdit( &es );"
           " Capture( &es );");
    EXPECT_EQ(shown.Name, QStringLiteral("Mine"));
    EXPECT_STREQ(shown.Format, "S settings");
    EXPECT_EQ(result, 1);
    EXPECT_EQ(g_seen.name, "Mine");
    EXPECT_EQ(g_seen.sign, "S settings");
}

TEST_F(ScriptTest, EditThroughTheShellsEditor)
{
    // Without an editor: an error.
    script("R = TwExportSettingsEdit( &es );");
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(call.kcb()->error.isEmpty());

    TwOutputPreset shown;
    int answer = 0;
    XoExportHost.editPreset = [&](QWidget*, const QString& caption, TwOutputPreset* p) {
        EXPECT_EQ(caption, QStringLiteral("Export Settings"));
        p->CopyTo(&shown);
        shown.Name = p->Name;
        if (answer) {
            p->Name = QStringLiteral("Edited");
            p->Width = 640;
            std::snprintf(p->Format, sizeof p->Format, "S settings");
            p->Flags = 2;
        }
        return answer;
    };
    // Cancel: unchanged, 0; the editor saw the defaults for unset values.
    script("es.Aspect = 0; es.Width = 0; es.Height = 200; R = TwExportSettingsEdit( &es ); Capture( &es );");
    EXPECT_EQ(result, 0);
    EXPECT_EQ(shown.Name, QStringLiteral("Default"));
    EXPECT_EQ(shown.Width, 352u);
    EXPECT_DOUBLE_EQ(shown.Aspect, 1.0);
    EXPECT_DOUBLE_EQ(shown.ImAspect, 0.75);
    EXPECT_EQ(g_seen.name, "(unset)");
    // OK: the record takes the edited values; FileName is never changed.
    answer = 1;
    script("es.FileName = \"keep\"; R = TwExportSettingsEdit( &es ); Capture( &es );");
    EXPECT_EQ(result, 1);
    EXPECT_EQ(g_seen.name, "Edited");
    EXPECT_EQ(g_seen.sign, "S settings");
    EXPECT_EQ(g_seen.width, 640u);
    EXPECT_EQ(g_seen.hasVideo, 0u);
    EXPECT_EQ(g_seen.hasAudio, 1u);
    EXPECT_EQ(g_seen.file, "keep");
}

// Cancel in the editor leaves the record with its own settings block, values and all: the preset
// shown to the editor only borrowed it.
TEST_F(ScriptTest, CancelledEditKeepsTheRecordsSettingsBlock)
{
    TwPlugOFormat* f = settingsFormat();
    {
        TwOutputPreset p;
        ASSERT_TRUE(p.setFormat(f));
        f->df->dataIntSet(p.FormatParams, 1, 0, 77);
        FILE* file = std::fopen(path("block.vmes").c_str(), "wb");
        ASSERT_TRUE(file);
        ASSERT_TRUE(p.save(file));
        std::fclose(file);
    }
    void* shownBlock = nullptr;
    XoExportHost.editPreset = [&](QWidget*, const QString&, TwOutputPreset* p) {
        shownBlock = p->FormatParams;
        return 0;
    };
    int edited = -7;
    script("R = TwExportSettingsLoad( &es, " + q(path("block.vmes")) + " ); *(int *)0x" + hex(&edited) +
           " = TwExportSettingsEdit( &es ); Capture( &es ); R = TwExportSettingsSave( &es, " + q(path("again.vmes")) + " );");
    EXPECT_EQ(edited, 0);
    ASSERT_NE(g_seen.params, nullptr);
    EXPECT_EQ(shownBlock, g_seen.params);
    EXPECT_EQ(f->df->dataIntGet(g_seen.params, 1, 0), 77);
    EXPECT_EQ(result, 1);
    TwOutputPreset back;
    FILE* file = std::fopen(path("again.vmes").c_str(), "rb");
    ASSERT_TRUE(file);
    ASSERT_EQ(XoExportSettingsRead(file, &back), 1);
    std::fclose(file);
    ASSERT_NE(back.FormatParams, nullptr);
    EXPECT_EQ(f->df->dataIntGet(back.FormatParams, 1, 0), 77);
    f->df->dataDelete(g_seen.params); // the script's record is gone with its block
}

// A preset without settings never gets the block of the export before it.
TEST_F(ScriptTest, NoSettingsBlockOfAnEarlierExport)
{
    UMP_Project* g = makeGraph();
    TwOutputPreset with;
    ASSERT_EQ(with.setFormat(settingsFormat()), 1);
    fill(with, settingsFormat(), 3, "with");
    ASSERT_EQ(run(with, g, 0, 0.04), 1);
    EXPECT_NE(R.dataBlock, nullptr);
    EXPECT_NE(R.dataBlock, with.FormatParams); // the export's own copy
    R = Recorder{};
    TwOutputPreset without;
    fill(without, format("Q video", V), 1, "without");
    ASSERT_EQ(run(without, g, 0, 0.04), 1);
    EXPECT_EQ(R.dataBlock, nullptr);
    delete g;
}

// ---- presets in the configuration --------------------------------------------------------------

struct PresetsTest : ExportTest {
    void* saved = nullptr;
    void SetUp() override
    {
        ExportTest::SetUp();
        saved = MAINcfg;
        MAINcfg = InifAlloc();
        while (TwOutputPreset::list) delete TwOutputPreset::list;
    }
    void TearDown() override
    {
        while (TwOutputPreset::list) delete TwOutputPreset::list;
        InifFree(MAINcfg);
        MAINcfg = saved;
        ExportTest::TearDown();
    }
    std::vector<std::string> names() const
    {
        std::vector<std::string> v;
        for (TwOutputPreset* p = TwOutputPreset::list; p; p = p->next) v.push_back(p->Name.toStdString());
        return v;
    }
    // Writes a preset section by hand, as an earlier run left it.
    void store(int n, const char* name, const char* format)
    {
        const std::string sec = "OutputPresets/Preset" + std::to_string(n);
        auto text = [&](const char* k, const char* v) {
            InifSet(MAINcfg, sec.c_str(), k, INIF_TEXT, v, int(std::strlen(v) + 1));
        };
        auto integer = [&](const char* k, int v) { InifSet(MAINcfg, sec.c_str(), k, INIF_INT, &v, 4); };
        auto real = [&](const char* k, double v) { InifSet(MAINcfg, sec.c_str(), k, INIF_DOUBLE, &v, 8); };
        text("Name", name);
        integer("Flags", 3);
        text("FileName", "");
        integer("Width", 352);
        integer("Height", 288);
        real("Aspect", 1.0);
        real("Timebase", 25.0);
        integer("Step", 1);
        integer("Digits", 0);
        integer("Fields", 0);
        integer("Channels", 2);
        integer("Rate", 44100);
        integer("Bits", 16);
        text("Format", format);
    }
};

TEST_F(PresetsTest, OrderGapsAndSectionsPast32)
{
    EXPECT_EQ(TwOutputPresetsLoad(), 0);
    store(0, "B", "none");
    store(2, "C", "none");
    EXPECT_EQ(TwOutputPresetsLoad(), 2);
    EXPECT_EQ(names(), (std::vector<std::string>{"C", "B"}));
    TwOutputPresetsSave(); // C at 0, B at 1
    int type = 0;
    EXPECT_EQ(InifSize(MAINcfg, "OutputPresets/Preset2", "Name", &type), 0);
    EXPECT_EQ(TwOutputPresetsLoad(), 2);
    EXPECT_EQ(names(), (std::vector<std::string>{"B", "C"}));

    // 40 presets: every section is written and read back.
    while (TwOutputPreset::list) delete TwOutputPreset::list;
    for (int i = 0; i < 40; ++i) (new TwOutputPreset(QString("P%1").arg(i)))->addToList();
    TwOutputPresetsSave();
    EXPECT_EQ(TwOutputPresetsLoad(), 40);
    EXPECT_EQ(names().front(), "P0");
    // Fewer presets afterwards: the sections past them are gone.
    while (TwOutputPreset::list->next) delete TwOutputPreset::list->next;
    TwOutputPresetsSave();
    EXPECT_EQ(TwOutputPresetsLoad(), 1);
}

TEST_F(PresetsTest, ValuesImAspectLongNamesAndMissingKeys)
{
    auto* p = new TwOutputPreset(QString(150, QChar('n'))); // longer than 127 bytes
    p->Width = 720;
    p->Height = 576;
    p->Aspect = 1.0940;
    p->ImAspect = 0.5625;
    p->Timealign = 1;
    p->Digits = 5;
    p->Step = 3;
    std::snprintf(p->FileName, sizeof p->FileName, "/x/y");
    p->addToList();
    TwOutputPresetsSave();
    ASSERT_EQ(TwOutputPresetsLoad(), 1);
    TwOutputPreset* l = TwOutputPreset::list;
    EXPECT_EQ(l->Name.size(), 150);
    EXPECT_EQ(l->Width, 720u);
    EXPECT_DOUBLE_EQ(l->Aspect, 1.0940);
    EXPECT_DOUBLE_EQ(l->ImAspect, 0.5625);
    EXPECT_EQ(l->Timealign, 1u);
    EXPECT_EQ(l->Digits, 5u);
    EXPECT_EQ(l->Step, 3u);
    EXPECT_STREQ(l->FileName, "/x/y");
    // Without "Timealign" still a preset (0); without "Bits" none.
    InifDelete(MAINcfg, "OutputPresets/Preset0", "Timealign");
    ASSERT_EQ(TwOutputPresetsLoad(), 1);
    EXPECT_EQ(TwOutputPreset::list->Timealign, 0u);
    InifDelete(MAINcfg, "OutputPresets/Preset0", "Bits");
    EXPECT_EQ(TwOutputPresetsLoad(), 0);
}

// Every key of a preset section but "Timealign" must be there with its own store type, and a text
// must fit its array with its terminator; otherwise the section yields no preset.
TEST_F(PresetsTest, EachRequiredKeyMissingOrOfAnotherTypeDropsThePreset)
{
    const char* required[] = {"Flags", "FileName", "Width", "Height", "Aspect", "Timebase", "Step",
                              "Digits", "Fields", "Channels", "Rate", "Bits", "Format"};
    const char* sec = "OutputPresets/Preset0";
    for (const char* key : required) {
        SCOPED_TRACE(key);
        store(0, "P", "none");
        ASSERT_EQ(TwOutputPresetsLoad(), 1);
        InifDelete(MAINcfg, sec, key);
        EXPECT_EQ(TwOutputPresetsLoad(), 0) << "missing";
        int type = 0;
        EXPECT_EQ(InifSize(MAINcfg, sec, key, &type), 0);
        // Stored under another type: a text where a number belongs, a number where a text does.
        const bool text = std::strcmp(key, "FileName") == 0 || std::strcmp(key, "Format") == 0;
        const int number = 7;
        if (text)
            InifSet(MAINcfg, sec, key, INIF_INT, &number, 4);
        else
            InifSet(MAINcfg, sec, key, INIF_TEXT, "7", 2);
        EXPECT_EQ(TwOutputPresetsLoad(), 0) << "another type";
    }
    store(0, "P", "none");
    InifDelete(MAINcfg, sec, "Timealign");
    EXPECT_EQ(TwOutputPresetsLoad(), 1) << "without Timealign";

    // The file name fits its 384 bytes with 383 characters; the signature its 128 with 127.
    struct Case {
        const char* key;
        size_t length;
        int presets;
    } cases[] = {
        {"FileName", 0, 1}, {"FileName", 383, 1}, {"FileName", 384, 0},
        {"Format", 0, 1},   {"Format", 127, 1},   {"Format", 128, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.key << " " << c.length);
        store(0, "P", "none");
        const std::string v(c.length, 'f');
        InifSet(MAINcfg, sec, c.key, INIF_TEXT, v.c_str(), int(v.size() + 1));
        ASSERT_EQ(TwOutputPresetsLoad(), c.presets);
        if (c.presets) {
            const TwOutputPreset* l = TwOutputPreset::list;
            EXPECT_EQ(std::string(std::strcmp(c.key, "Format") == 0 ? l->Format : l->FileName), v);
        }
    }
}

// Format settings: stored field by field; kept for a preset whose format is not loaded.
TEST_F(PresetsTest, FormatParamsOfPresentAndAbsentFormats)
{
    TwPlugOFormat* f = settingsFormat();
    auto* p = new TwOutputPreset(QStringLiteral("with"));
    p->setFormat(f);
    f->df->dataIntSet(p->FormatParams, 1, 0, 77);
    const double gamma = 2.2;
    f->df->dataVectorSet(p->FormatParams, 2, 0, 0.0, &gamma);
    const std::string codec(5000, 'c');
    f->df->dataStringSet(p->FormatParams, 0, 0, codec.c_str());
    p->addToList();
    auto* other = new TwOutputPreset(QStringLiteral("other"));
    std::snprintf(other->Format, sizeof other->Format, "Not Loaded");
    other->addToList();
    TwOutputPresetsSave();
    // The absent format's stored settings (written by an earlier run) survive a save.
    const int secret = 42;
    InifSet(MAINcfg, "OutputPresets/Preset0/FormatParams", "Secret", INIF_INT, &secret, 4);
    ASSERT_EQ(TwOutputPresetsLoad(), 2);
    EXPECT_EQ(names(), (std::vector<std::string>{"with", "other"}));
    TwOutputPreset* w = TwOutputPreset::list;
    ASSERT_NE(w->FormatParams, nullptr);
    EXPECT_EQ(f->df->dataIntGet(w->FormatParams, 1, 0), 77);
    double g = 0;
    f->df->dataVectorGet(w->FormatParams, 2, 0, 0.0, &g);
    EXPECT_DOUBLE_EQ(g, 2.2);
    int size = 0;
    EXPECT_EQ(std::string(f->df->dataStringGet(w->FormatParams, 0, 0, nullptr, &size)), codec);
    TwOutputPresetsSave(); // "other" moves from section 0 to section 1 with its settings
    int type = 0;
    EXPECT_EQ(InifSize(MAINcfg, "OutputPresets/Preset1/FormatParams", "Secret", &type), 4);
    EXPECT_EQ(InifSize(MAINcfg, "OutputPresets/Preset0/FormatParams", "Secret", &type), 0);
    EXPECT_EQ(InifSize(MAINcfg, "OutputPresets/Preset0/FormatParams", "Quality", &type), 4);
}

// From the first read that fails on, no field is set any more, whatever its kind.
TEST_F(PresetsTest, NoFieldIsSetAfterTheFirstFailedRead)
{
    // The stored section lacks the key of the first field; pointer fields first (blocks are packed).
    DForm stored, loaded;
    loaded.fieldAdd(DF_STRING, "Gone", 1);
    for (DForm* f : {&stored, &loaded}) {
        f->fieldAdd(DF_STRING, "S", 1);
        f->fieldAdd(DF_BUFFER, "B", 1);
        f->fieldAdd(DF_DOUBLE, "D", 1);
        f->fieldAdd(DF_FLOAT, "F", 1);
        f->fieldAdd(DF_LONG, "N", 1);
    }
    void* from = stored.dataCreate();
    const double one = 1.5, two = 2.5;
    stored.dataStringSet(from, 0, 0, "stored");
    stored.dataAllocbufSet(from, 1, 0, "abc", 3);
    stored.dataVectorSet(from, 2, 0, 0.0, &one);
    stored.dataVectorSet(from, 3, 0, 0.0, &two);
    stored.dataIntSet(from, 4, 0, 7);
    ASSERT_EQ(TwDataBlockInifSave("After", &stored, from), 0);
    void* block = loaded.dataCreate();
    EXPECT_EQ(TwDataBlockInifLoad("After", &loaded, block), -1);
    int size = 0;
    const char* s = loaded.dataStringGet(block, 1, 0, nullptr, &size);
    EXPECT_FALSE(s && std::string(s) == "stored");
    size = 0;
    loaded.dataAllocbufGet(block, 2, 0, nullptr, &size);
    EXPECT_NE(size, 3);
    double d = 0, f = 0;
    loaded.dataVectorGet(block, 3, 0, 0.0, &d);
    loaded.dataVectorGet(block, 4, 0, 0.0, &f);
    EXPECT_NE(d, one);
    EXPECT_NE(f, two);
    EXPECT_NE(loaded.dataIntGet(block, 5, 0), 7);
    // The same block loads whole from its own section.
    void* back = stored.dataCreate();
    EXPECT_EQ(TwDataBlockInifLoad("After", &stored, back), 0);
    stored.dataVectorGet(back, 2, 0, 0.0, &d);
    EXPECT_EQ(d, one);
    EXPECT_EQ(stored.dataIntGet(back, 4, 0), 7);
    stored.dataDelete(back);
    stored.dataDelete(from);
    loaded.dataDelete(block);
}

// A field's key stored with another store type fails that field's read, whatever the field's
// kind: the load answers -1 and the field after it keeps its value.
TEST_F(PresetsTest, AKeyOfAnotherStoreTypeFailsItsRead)
{
    const int number = 4;
    const char text[] = "seven";
    struct Case {
        const char* what;
        int field;     // the form's field kind
        int storeType; // how its key is stored
    };
    const Case cases[] = {
        {"byte buffer stored as an int", DF_BUFFER, INIF_INT},
        {"byte buffer stored as a text", DF_BUFFER, INIF_TEXT},
        {"text stored as an int", DF_STRING, INIF_INT},
        {"integer stored as a text", DF_LONG, INIF_TEXT},
        {"real stored as an int", DF_DOUBLE, INIF_INT},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string sec = "OtherType" + std::to_string(n++);
        if (c.storeType == INIF_INT)
            ASSERT_EQ(InifSet(MAINcfg, sec.c_str(), "V", INIF_INT, &number, 4), 1);
        else
            ASSERT_EQ(InifSet(MAINcfg, sec.c_str(), "V", INIF_TEXT, text, int(sizeof text)), 1);
        const int five = 5;
        ASSERT_EQ(InifSet(MAINcfg, sec.c_str(), "N", INIF_INT, &five, 4), 1);
        DForm form;
        form.fieldAdd(c.field, "V", 1);
        form.fieldAdd(DF_LONG, "N", 1);
        void* block = form.dataCreate();
        form.dataIntSet(block, 1, 0, 9);
        EXPECT_EQ(TwDataBlockInifLoad(sec.c_str(), &form, block), -1);
        EXPECT_EQ(form.dataIntGet(block, 1, 0), 9);
        form.dataDelete(block);
    }
}

TEST_F(PresetsTest, DataBlocksAndTimelineSettings)
{
    TwPlugOFormat* f = settingsFormat();
    void* block = f->df->dataCreate();
    EXPECT_EQ(TwDataBlockInifSave("Blk", f->df, block), 1); // the bool field is passed over
    EXPECT_EQ(TwDataBlockInifLoad("Blk", f->df, block), 0);
    EXPECT_EQ(TwDataBlockInifLoad("Missing", f->df, block), -1);
    DForm empty;
    EXPECT_EQ(TwDataBlockInifSave("E", &empty, nullptr), 0);
    EXPECT_EQ(TwDataBlockInifLoad("E", &empty, nullptr), 0);
    // A byte buffer saved empty before an integer: loading reports -1 and the integer stays.
    DForm bf;
    bf.fieldAdd(DF_BUFFER, "Buf", 1);
    bf.fieldAdd(DF_LONG, "N", 1);
    void* b2 = bf.dataCreate();
    bf.dataIntSet(b2, 1, 0, 5);
    EXPECT_EQ(TwDataBlockInifSave("B2", &bf, b2), 0);
    bf.dataIntSet(b2, 1, 0, 9);
    EXPECT_EQ(TwDataBlockInifLoad("B2", &bf, b2), -1);
    EXPECT_EQ(bf.dataIntGet(b2, 1, 0), 9);
    // A byte buffer with bytes comes back whole, zeros included, with its size.
    const uint8_t five[5] = {1, 2, 0, 4, 5};
    bf.dataAllocbufSet(b2, 0, 0, five, 5);
    EXPECT_EQ(TwDataBlockInifSave("B5", &bf, b2), 0);
    bf.dataAllocbufSet(b2, 0, 0, "x", 1);
    EXPECT_EQ(TwDataBlockInifLoad("B5", &bf, b2), 0);
    int got5 = 0;
    const auto* back = static_cast<const uint8_t*>(bf.dataAllocbufGet(b2, 0, 0, nullptr, &got5));
    ASSERT_EQ(got5, 5);
    ASSERT_TRUE(back);
    EXPECT_EQ(std::vector<uint8_t>(back, back + 5), std::vector<uint8_t>(five, five + 5));
    bf.dataDelete(b2);
    // Both kinds of real-number field come back from their stored doubles.
    DForm reals;
    reals.fieldAdd(DF_FLOAT, "F", 1);
    reals.fieldAdd(DF_DOUBLE, "D", 1);
    void* b3 = reals.dataCreate();
    const double f0 = 0.25, d0 = -3.5, zero = 0;
    reals.dataVectorSet(b3, 0, 0, 0.0, &f0);
    reals.dataVectorSet(b3, 1, 0, 0.0, &d0);
    EXPECT_EQ(TwDataBlockInifSave("R", &reals, b3), 0);
    reals.dataVectorSet(b3, 0, 0, 0.0, &zero);
    reals.dataVectorSet(b3, 1, 0, 0.0, &zero);
    EXPECT_EQ(TwDataBlockInifLoad("R", &reals, b3), 0);
    double got[2] = {0, 0};
    reals.dataVectorGet(b3, 0, 0, 0.0, &got[0]);
    reals.dataVectorGet(b3, 1, 0, 0.0, &got[1]);
    EXPECT_DOUBLE_EQ(got[0], 0.25);
    EXPECT_DOUBLE_EQ(got[1], -3.5);
    reals.dataDelete(b3);
    f->df->dataDelete(block);

    TwOutputPreset p;
    EXPECT_EQ(TwOutputPresetCfgLoad(&p, "DefaultTimelineParams"), 0);
    EXPECT_EQ(p.Width, 352u);
    int w = 720;
    InifSet(MAINcfg, "DefaultTimelineParams", "Width", INIF_INT, &w, 4);
    EXPECT_EQ(TwOutputPresetCfgLoad(&p, "DefaultTimelineParams"), 0);
    EXPECT_EQ(p.Width, 720u);
    EXPECT_EQ(p.Height, 288u);
    p.ImAspect = 0.5625;
    EXPECT_EQ(TwOutputPresetCfgSave(&p, "DefaultTimelineParams"), 1);
    TwOutputPreset q;
    EXPECT_NE(TwOutputPresetCfgLoad(&q, "DefaultTimelineParams"), 0);
    EXPECT_DOUBLE_EQ(q.ImAspect, 0.5625);
    EXPECT_EQ(q.Width, 720u);
}

// Which field types a data-block section stores, under which store type; every other type is
// passed over and has no key. Each stored value comes back into a fresh block.
TEST_F(PresetsTest, DataBlockKeysByFieldType)
{
    struct Case {
        int type;
        const char* key;
        int storeType; // 0: passed over
    };
    // Pointer fields first (blocks are packed).
    const Case cases[] = {
        {DF_STRING, "Str", INIF_TEXT},  {DF_TEXT, "Txt", INIF_TEXT},    {DF_BUFFER, "Buf", INIF_BLOCK2},
        {DF_DOUBLE, "Dbl", INIF_DOUBLE}, {DF_FLOAT, "Flt", INIF_DOUBLE}, {DF_LONG, "Int", INIF_INT},
        {DF_SELECTOR, "Sel", INIF_INT}, {DF_TIME, "Time", 0},           {DF_WORD, "Word", 0},
        {DF_CHAR, "Char", 0},           {DF_BOOL, "Bool", 0},
    };
    DForm form;
    for (const Case& c : cases) form.fieldAdd(c.type, c.key, 1);
    form.selectorAddItem(6, "one", 1, 0);
    form.selectorAddItem(6, "two", 2, 0);
    void* block = form.dataCreate();
    const double d = -2.25, f = 0.5;
    form.dataStringSet(block, 0, 0, "string");
    form.dataStringSet(block, 1, 0, "text");
    form.dataAllocbufSet(block, 2, 0, "xyz", 3);
    form.dataVectorSet(block, 3, 0, 0.0, &d);
    form.dataVectorSet(block, 4, 0, 0.0, &f);
    form.dataIntSet(block, 5, 0, 41);
    form.dataIntSet(block, 6, 0, 2);
    form.dataIntSet(block, 10, 0, 1);
    EXPECT_EQ(TwDataBlockInifSave("Types", &form, block), 1);
    for (const Case& c : cases) {
        int type = 0;
        const int size = InifSize(MAINcfg, "Types", c.key, &type);
        if (c.storeType == 0) {
            EXPECT_EQ(size, 0) << c.key << " is passed over";
        } else {
            EXPECT_GT(size, 0) << c.key;
            EXPECT_EQ(type, c.storeType) << c.key;
        }
    }
    void* back = form.dataCreate();
    EXPECT_EQ(TwDataBlockInifLoad("Types", &form, back), 0);
    int size = 0;
    const char* s = form.dataStringGet(back, 0, 0, nullptr, &size);
    EXPECT_STREQ(s ? s : "", "string");
    s = form.dataStringGet(back, 1, 0, nullptr, &size);
    EXPECT_STREQ(s ? s : "", "text");
    size = 0;
    const auto* b = static_cast<const char*>(form.dataAllocbufGet(back, 2, 0, nullptr, &size));
    EXPECT_EQ(size == 3 && b ? std::string(b, 3) : std::string(), "xyz");
    double got = 0;
    form.dataVectorGet(back, 3, 0, 0.0, &got);
    EXPECT_EQ(got, d);
    form.dataVectorGet(back, 4, 0, 0.0, &got);
    EXPECT_EQ(got, f);
    EXPECT_EQ(form.dataIntGet(back, 5, 0), 41);
    EXPECT_EQ(form.dataIntGet(back, 6, 0), 2);
    EXPECT_EQ(form.dataIntGet(back, 10, 0), 0) << "the bool was not stored";
    form.dataDelete(back);
    form.dataDelete(block);
}

// The settings of new timelines pass the checks every preset from a file or the configuration
// passes: numbers outside them leave the preset with the values it had, and say so in the log.
TEST_F(PresetsTest, TimelineSettingsOutOfRangeAreNotTaken)
{
    QTemporaryDir dir;
    XoLog* saved = Log;
    XoLog log(dir.filePath("log.txt"), 0);
    Log = &log;
    struct Case {
        const char* what;
        const char* key;
        double value; // an int key takes it as a 32-bit word
    } cases[] = {
        {"time base 1e300", "Timebase", 1e300},
        {"time base not a number", "Timebase", std::nan("")},
        {"width 60000", "Width", 60000},
        {"height 60000", "Height", 60000},
        {"pixel aspect below 0", "Aspect", -1},
        {"image aspect infinite", "ImAspect", HUGE_VAL},
        {"sample rate", "Rate", 4e9},
        {"channels", "Channels", 1000},
        {"bits", "Bits", 64},
    };
    int refusals = 0;
    for (const Case& c : cases) {
        InifDelete(MAINcfg, "DefaultTimelineParams", nullptr);
        TwOutputPreset good;
        good.Width = 720;
        good.Height = 576;
        ASSERT_EQ(TwOutputPresetCfgSave(&good, "DefaultTimelineParams"), 1);
        if (std::strcmp(c.key, "Timebase") == 0 || std::strstr(c.key, "Aspect")) {
            InifSet(MAINcfg, "DefaultTimelineParams", c.key, INIF_DOUBLE, &c.value, 8);
        } else {
            const uint32_t v = uint32_t(c.value);
            InifSet(MAINcfg, "DefaultTimelineParams", c.key, INIF_INT, &v, 4);
        }
        TwOutputPreset p;
        EXPECT_EQ(TwOutputPresetCfgLoad(&p, "DefaultTimelineParams"), 0) << c.what;
        EXPECT_EQ(p.Width, 352u) << c.what;
        EXPECT_EQ(p.Height, 288u) << c.what;
        EXPECT_EQ(p.Timebase, 25.0) << c.what;
        EXPECT_EQ(p.Rate, 44100u) << c.what;
        EXPECT_TRUE(p.numbersValid()) << c.what;
        ++refusals;
    }
    Log = saved;
    QFile f(dir.filePath("log.txt"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll().count("* The settings in section 'DefaultTimelineParams' of the configuration are out of "
                                "range: not used\n"),
              refusals);
    InifDelete(MAINcfg, "DefaultTimelineParams", nullptr);
}

// Each key of the new-timeline section missing in turn: that field keeps the value the preset had
// (not the default one), every other field takes its stored value.
TEST_F(PresetsTest, TimelineSettingsKeyMissingKeepsThatField)
{
    TwOutputPreset stored, had;
    stored.Width = 720, stored.Height = 576, stored.Aspect = 1.0926, stored.ImAspect = 0.5625;
    stored.Timebase = 29.97, stored.Digits = 5, stored.Step = 2, stored.Bits = 24, stored.Channels = 6;
    stored.Rate = 48000;
    had.Width = 640, had.Height = 480, had.Aspect = 0.9, had.ImAspect = 0.6, had.Timebase = 50.0;
    had.Digits = 3, had.Step = 4, had.Bits = 8, had.Channels = 1, had.Rate = 22050;
    auto fields = [](const TwOutputPreset& p) {
        return std::vector<double>{double(p.Width),    double(p.Height), p.Aspect,       p.ImAspect,
                                   p.Timebase,         double(p.Digits), double(p.Step), double(p.Bits),
                                   double(p.Channels), double(p.Rate)};
    };
    const char* keys[] = {"Width",  "Height", "Aspect", "ImAspect", "Timebase",
                          "Digits", "Step",   "Bits",   "Channels", "Rate"};
    for (int k = 0; k < 10; ++k) {
        InifDelete(MAINcfg, "DefaultTimelineParams", nullptr);
        ASSERT_EQ(TwOutputPresetCfgSave(&stored, "DefaultTimelineParams"), 1);
        ASSERT_EQ(InifDelete(MAINcfg, "DefaultTimelineParams", keys[k]), 1) << keys[k];
        TwOutputPreset p;
        had.CopyTo(&p);
        EXPECT_EQ(TwOutputPresetCfgLoad(&p, "DefaultTimelineParams"), 0) << keys[k];
        std::vector<double> want = fields(stored);
        want[k] = fields(had)[k];
        EXPECT_EQ(fields(p), want) << keys[k] << " missing";
    }
    InifDelete(MAINcfg, "DefaultTimelineParams", nullptr);
}

} // namespace
