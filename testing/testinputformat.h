// An input format of a test's own: it reads every file whose extension it declares (the input
// formats are asked by extension first) as a picture of 64 x 48 at 25 frames a second lasting one
// second. It is registered while the object lives.
//
//   vmtest::TestInputFormat avi("Input formats/AVI of the test", "TestAvi", "avi");
#pragma once

#include <QString>

#include "iformat.h"
#include "velmira/xorecords.h" // t_TwMedia

namespace vmtest {

inline int testInputProbe(t_XoHostInfo*, t_TwMedia* m)
{
    m->stream[0].kind = 1;
    m->stream[0].width = 64;
    m->stream[0].height = 48;
    m->stream[0].u.timebase = 25;
    m->start = 0;
    m->end = 1;
    return 1;
}

struct TestInputFormat {
    TwPlugIFormat format;
    TestInputFormat(const char* name, const char* sign, const char* exts) : format(QString::fromLatin1(name), sign, 1, nullptr)
    {
        format.setFileExts(exts);
        format.Probe = reinterpret_cast<void*>(&testInputProbe);
    }
};

} // namespace vmtest
