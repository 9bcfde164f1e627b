// Runs the Python judges of the export tests with an interpreter that has numpy.
#pragma once

#include <string>
#include <vector>

#include "ffjudge.h"

namespace xjudge {

// Exit status of the script (77: numpy missing), output in out.
inline int python(const std::string& script, const std::vector<std::string>& args, std::string* out)
{
    for (const char* exe : {"/usr/bin/python3", "python3"}) {
        std::vector<std::string> argv{exe, script};
        argv.insert(argv.end(), args.begin(), args.end());
        vmtest::CommandResult r = vmtest::run(argv, true);
        if (r.status == 77 || r.status < 0) continue;
        if (out) *out = r.output;
        return r.status;
    }
    return 77;
}

} // namespace xjudge

// A missing judge skips, and fails under CI.
#define XJUDGE_SKIP(what)                                                                                        \
    do {                                                                                                         \
        if (::vmtest::judgeRequired()) FAIL() << what << " missing; CI runs need every judge (scripts/deps.sh)"; \
        GTEST_SKIP() << what << " missing";                                                                      \
    } while (0)
