// Hostile sizes: long expressions finish in linear time, a run's memory is bounded.
#include "script_test_util.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using vmtest::runScript;
using vmtest::varText;

const std::string P = "Script interpretator: ";

// Reserves the full length first, so that a long script is built without repeated copying. With n
// = 2 and the part " + 1", the head is followed by " + 1 + 1" and the tail.
std::string repeat(const std::string& head, const std::string& part, int n, const std::string& tail)
{
    std::string t = head;
    t.reserve(head.size() + part.size() * size_t(n) + tail.size());
    for (int i = 0; i < n; ++i) t += part;
    return t + tail;
}

struct LongCase {
    const char* name;
    std::string text;
    const char* var;
    const char* expect;
};

TEST(ScriptLimits, LongExpressionsKeepTheirResults)
{
    // long enough that a quadratic reduction runs past the test's time limit
    const int n = 40000;
    // Each result follows from n: 20000 products of 2 make 40000; each of the 10000 mixed groups
    // adds -1 + 2 - 1 = 0, so x stays 1; 10000 calls add 1 each. The chain assigns from the right,
    // so the 7 travels through b to a.
    const LongCase cases[] = {
        {"sum", repeat("#global int x; x = 0", " + 1", n, ";"), "x", "i:40000"},
        {"products", repeat("#global int x; x = 0", " + 2 * 1", n / 2, ";"), "x", "i:40000"},
        {"assignment chain", repeat("#global int a; #global int b; b = 0; a", " = b", n, " = 7;"), "a", "i:7"},
        {"mixed", repeat("#global int x; x = 1", " - 1 + 4 / 2 - 1", n / 4, ";"), "x", "i:1"},
        {"comparisons", repeat("#global int x; x = 1", " == 1", n, ";"), "x", "i:1"},
        {"calls", repeat("#global int x; x = 0", " + abs(-1)", n / 4, ";"), "x", "i:10000"},
    };
    for (const LongCase& c : cases) {
        vmtest::Run r = runScript(c.text);
        EXPECT_TRUE(r.ok) << c.name << ": " << r.message;
        EXPECT_EQ(varText(c.var, 0), c.expect) << c.name;
        ScriptFreeAll();
    }
}

// Runs with a small budget so that the fixtures stay small.
class ScriptBudget : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_ = ScriptMemoryBudget;
        // 1 MiB, the amount the failure message has to name.
        ScriptMemoryBudget = size_t(1) << 20;
    }
    void TearDown() override
    {
        // The budget is global to the process, so it must be put back for the tests that follow.
        ScriptMemoryBudget = saved_;
        ScriptFreeAll();
    }
    size_t saved_ = 0;
};

TEST_F(ScriptBudget, DoublingTextFailsTheRun)
{
    const std::string exceeded = P + "script memory budget exceeded (1 MiB)";
    // Each script doubles s every round, by a different operation. After i rounds s has 2 * 2^i
    // characters, which reaches 1 MiB at i = 19. i is global so that the round reached can be read
    // after the failed run.
    const char* texts[] = {
        "#global int i; string s = \"ab\"; i = 0; while (i < 40) { s = s + s; i = i + 1; }",
        "#global int i; string s = \"ab\"; i = 0; while (i < 40) { s = sprintf(\"%s%s\", s, s); i = i + 1; }",
        "#global int i; string s = \"ab\"; i = 0; while (i < 40) { s += s; i = i + 1; }",
    };
    for (const char* t : texts) {
        vmtest::Run r = runScript(t);
        EXPECT_FALSE(r.ok) << t;
        EXPECT_TRUE(r.failedFlag);
        EXPECT_NE(r.message.find(exceeded), std::string::npos) << t << "\n" << r.message;
        // it stopped near the budget, long before 40 rounds
        EXPECT_LT(std::stoi(varText("i", 0).substr(2)), 30) << t;
    }
}

TEST_F(ScriptBudget, ReleasedTextsAndArraysAreGivenBack)
{
    // a text of 64 KiB made and dropped many times stays within 1 MiB
    vmtest::Run r = runScript(
        "#global int i; string s = \"0123456789abcdef\"; int k = 0; while (k < 12) { s = s + s; k = k + 1; }"
        " string t; i = 0; while (i < 60) { t = s + i; i = i + 1; }");
    // s has 16 * 2^12 = 65536 characters. Sixty such texts would take almost 4 MiB, so the run
    // fits only if the old t is released at each assignment.
    EXPECT_TRUE(r.ok) << r.message;
    EXPECT_EQ(varText("i", 0), "i:60");
    // the next run starts its own count
    r = runScript("#global int j; string s = \"0123456789abcdef\"; j = 0; while (j < 13) { s = s + s; j = j + 1; }");
    EXPECT_TRUE(r.ok) << r.message;
}

TEST_F(ScriptBudget, LargeArrayIsRefused)
{
    // 50000 integers of 4 bytes are 200000 bytes and fit in 1048576; ten times as many do not.
    vmtest::Run r = runScript("int a[50000]; a[1] = 5;");
    EXPECT_TRUE(r.ok) << r.message;
    r = runScript("int a[500000]; a[1] = 5;");
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.message.find(P + "script memory budget exceeded (1 MiB)"), std::string::npos) << r.message;
}

} // namespace
