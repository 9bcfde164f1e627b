#include <gtest/gtest.h>
TEST(Native, Placeholder) {}
