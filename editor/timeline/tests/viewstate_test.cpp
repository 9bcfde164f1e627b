#include <gtest/gtest.h>

#include "tlnotation.h"
#include "twclip.h"
#include "twclipdd.h"
#include "twproject.h"
#include "xoaccess.h"

using namespace tltest;

TEST(Notation, ParsesAndDumpsBack)
{
    World w;
    const std::string text = "V1: A[0,4) ~t[3.5,4.5) B[4,8)\n";
    ASSERT_EQ(build(w, text), "");
    EXPECT_EQ(dump(w.timeline), text);
}
