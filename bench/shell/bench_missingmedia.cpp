// The missing-media check that enables File > Missing media when the menu opens, its walk of
// the bin's share over 5,000 readable media records, beside access() on their names.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "twmedia.h"
#include "twtunemedias.h"

namespace {

// Builds a directory of empty files with one media record for each, then times the dialog's
// missing-media check over the records and a plain access() loop over the same names. The fixture
// reaches the check through XoMissingBin, whose exists and walk callbacks it installs, so it must
// be built before the check runs; both benchmarks ask for it first.
constexpr int kRecords = 5000;

struct Fixture {
    std::string dir;
    std::vector<t_TwMedia> media;
    std::vector<std::string> names;
    Fixture()
    {
        char tmpl[] = "/tmp/vmbenchmissingXXXXXX";
        dir = mkdtemp(tmpl);
        media.resize(kRecords);
        for (int i = 0; i < kRecords; ++i) {
            names.push_back(dir + "/clip" + std::to_string(i) + ".avi");
            if (FILE* f = std::fopen(names.back().c_str(), "w")) std::fclose(f);
            TwMediaInit(&media[size_t(i)]);
            std::snprintf(media[size_t(i)].fname, sizeof media[size_t(i)].fname, "%s", names.back().c_str());
        }
        XoMissingBin.exists = [] { return true; };
        // The walk captures this, so the fixture has to stay in place while the callback is
        // installed. A visitor that returns false ends the walk early.
        XoMissingBin.walk = [this](const XoMissingMediaBin::Visit& visit) {
            for (t_TwMedia& m : media)
                if (!visit(3, QString(), &m)) return;
        };
    }
    ~Fixture()
    {
        // The callbacks go first because walk refers to the media vector that is about to be
        // destroyed.
        XoMissingBin = {};
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

void BM_MissingMediaCheck(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) benchmark::DoNotOptimize(TwTuneMediasDlg::needsTuningBin());
    state.SetItemsProcessed(state.iterations() * int64_t(f.media.size()));
}
BENCHMARK(BM_MissingMediaCheck)->Unit(benchmark::kMillisecond);

void BM_AccessOnTheNames(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        bool missing = false;
        // The |= does not short-circuit, so access() is called for all 5,000 names even after a
        // miss.
        for (const std::string& n : f.names) missing |= access(n.c_str(), R_OK) != 0;
        benchmark::DoNotOptimize(missing);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(f.names.size()));
}
BENCHMARK(BM_AccessOnTheNames)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
