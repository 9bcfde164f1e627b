// The command line: switches in any case and combination, file names, invalid switches.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vmcmdline.h"

namespace {

// Prepends a program name, so table rows list only what a user would type. The argv pointers die
// with args on return, yet tests read prjfile afterwards, so the result must hold its own
// characters.
VmCmdLine parse(std::vector<std::string> args)
{
    // Inserted before any c_str() is taken, since the insertion can move the strings and leave
    // earlier pointers dangling.
    args.insert(args.begin(), "vmedit");
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    return vmParseCommandLine(int(argv.size()), argv.data());
}

TEST(CmdLine, ArgumentTable)
{
    struct Case {
        std::vector<std::string> args;
        // /R alone expects both batch and splash to be 1, as the "/Rq" row shows.
        int batch, splash, extlog;
        // The refused letter in the case it was typed, or 0; for "/xy" the last one, 'y', is
        // expected.
        char bad;
        // The last name wins whole: "b.vmpf" after a longer name must leave no tail, and an empty
        // argument clears it.
        const char* file;
    } cases[] = {
        {{"/R", "/S", "show.vmpf"}, 1, 1, 0, 0, "show.vmpf"},
        {{"-rs", "show.vmpf"}, 1, 1, 0, 0, "show.vmpf"},
        {{"show.vmpf", "/sR"}, 1, 1, 0, 0, "show.vmpf"},
        {{"/d"}, 0, 0, 1, 0, ""},
        {{"/X"}, 0, 0, 0, 'X', ""},
        {{"/R", "/X"}, 1, 1, 0, 'X', ""},
        {{"-x"}, 0, 0, 0, 'x', ""},
        {{"/xy"}, 0, 0, 0, 'y', ""},
        {{"/Rq"}, 1, 1, 0, 'q', ""},
        {{"/?"}, 0, 0, 0, '?', ""},
        {{"/tmp/a.vmpf"}, 0, 0, 0, 0, "/tmp/a.vmpf"},
        {{"-old.vmpf"}, 0, 0, 0, 0, "-old.vmpf"},
        {{"a.vmpf", "b.vmpf"}, 0, 0, 0, 0, "b.vmpf"},
        {{"a-longer-name.vmpf", "b.vmpf"}, 0, 0, 0, 0, "b.vmpf"},
        {{"a.vmpf", ""}, 0, 0, 0, 0, ""},
        {{"/"}, 0, 0, 0, 0, ""},
        {{"-"}, 0, 0, 0, 0, ""},
        {{}, 0, 0, 0, 0, ""},
    };
    for (const Case& c : cases) {
        const VmCmdLine l = parse(c.args);
        std::string what;
        // Brackets keep an empty argument visible in a failure message: [a.vmpf][].
        for (const std::string& a : c.args) what += "[" + a + "]";
        EXPECT_EQ(l.batchmode, c.batch) << what;
        EXPECT_EQ(l.nosplash, c.splash) << what;
        EXPECT_EQ(l.extlog, c.extlog) << what;
        EXPECT_EQ(l.badswitch, c.bad) << what;
        EXPECT_STREQ(l.prjfile, c.file) << what;
    }
}

// A name that does not fit the 384-byte field is refused, never cut; 383 bytes still fit.
TEST(CmdLine, LongNamesAreRefused)
{
    const std::string fits = "/" + std::string(378, 'a') + ".vmp"; // 383 bytes
    ASSERT_EQ(fits.size(), 383u);
    VmCmdLine l = parse({"/R", fits});
    EXPECT_EQ(l.badswitch, 0);
    EXPECT_EQ(std::string(l.prjfile), fits);

    // At 384 characters no byte is left for the terminating null.
    l = parse({"/R", fits + "f"});
    EXPECT_EQ(l.badswitch, '#');
    EXPECT_STREQ(l.prjfile, "");
    // An earlier name stays; the refusal still stops the start.
    l = parse({"ok.vmpf", std::string(500, 'b')});
    EXPECT_EQ(l.badswitch, '#');
    EXPECT_STREQ(l.prjfile, "ok.vmpf");
}

} // namespace
