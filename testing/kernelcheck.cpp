// The kernel check's registry, messages and main: one test per family and forced feature word.
#include "kernelcheck.h"

#include <cctype>

namespace vmcheck {

const std::vector<FeatureWord>& featureWords()
{
    // Word 0 stands first, and the kernel check's own test relies on that. The words build on one
    // another: 0x60 for mmx_cmov is 0x20 for mmx with 0x40 added.
    static const std::vector<FeatureWord> words = {
        {"plain", 0x0},     {"mmx", 0x20},    {"mmx_cmov", 0x60},    {"mmx_3dnow", 0xA0},
        {"sse_int", 0x260}, {"sse2", 0x2260}, {"sse2_sse3", 0xA260},
    };
    return words;
}

static std::vector<Family>& registry()
{
    // Families register while statics are being initialised, in no fixed order between source
    // files, so the list is built by the first call instead of being a global that might not exist
    // yet.
    static std::vector<Family> list;
    return list;
}

bool addFamily(const Family& family)
{
    // The returned true only gives VM_KERNEL_FAMILY a value to initialise its static bool with,
    // which is what makes the call run at start-up.
    registry().push_back(family);
    return true;
}

const std::vector<Family>& families() { return registry(); }

// The seed depends on the word alone, so a failure comes back with the same data on the next run:
// word 0x2260 gives seed 0x5eed2260.
Check::Check(const Family& family, uint32_t word)
    : Data(0x5eed0000u ^ word), family_(family), word_(word), form_(family.formFor(word))
{
}

void Check::fail(const std::string& what, size_t size, size_t index, const std::string& detail, long bound)
{
    // The count goes up before the limit is tested, so failures() stays exact while only the first
    // five differences are printed.
    if (++failures_ > 5) return;
    std::ostringstream s;
    s << "family " << family_.name << ", form " << form_ << " (feature word 0x" << std::hex << word_ << std::dec
      << "), " << what << ", size " << size << ": first difference at index " << index << ": " << detail;
    if (bound) s << " (allowed difference " << bound << ")";
    ADD_FAILURE() << s.str();
}

} // namespace vmcheck

namespace {

std::string identifier(const std::string& s)
{
    // A suite name has to be a plain identifier, so "Motion-JPEG" becomes "Motion_JPEG". The cast
    // is needed because isalnum is undefined for negative char values.
    std::string out;
    for (char c : s) out += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return out;
}

class KernelCheckTest : public ::testing::Test {
public:
    KernelCheckTest(const vmcheck::Family& family, uint32_t word) : family_(family), word_(word) {}
    void TestBody() override
    {
        vmcheck::Check c(family_, word_);
        // Recorded before the run, so the report carries the form even when the check fails.
        RecordProperty("form", c.form());
        family_.run(c);
        EXPECT_EQ(c.failures(), 0) << "family " << family_.name << ", form " << c.form();
    }

private:
    const vmcheck::Family& family_;
    uint32_t word_;
};

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    for (const vmcheck::Family& f : vmcheck::families()) {
        for (const vmcheck::FeatureWord& w : vmcheck::featureWords()) {
            // One suite per family, one test per word. The factory keeps references to f and w
            // until the tests run; both are elements of static vectors, and no family may be added
            // after this loop, since a growing vector would move them.
            const std::string suite = "KernelCheck_" + identifier(f.name);
            ::testing::RegisterTest(suite.c_str(), w.name, nullptr, f.formFor(w.word), __FILE__, __LINE__,
                                    [&f, &w]() -> ::testing::Test* { return new KernelCheckTest(f, w.word); });
        }
    }
    return RUN_ALL_TESTS();
}
