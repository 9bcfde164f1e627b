// GoogleTest main of the plain test programs (vm_add_test without QT or XVFB): the private font
// configuration (privatefonts.h) before any test, so text measured or drawn without a widget
// (FreeType through fontconfig, Qt's font database in a test's own application) does not follow
// the fonts the machine has.
#include <gtest/gtest.h>

#include "privatefonts.h"

// Weak: a test program with a main of its own (the kernel check's) keeps it, even when the linker
// takes this object for an inline function both define.
__attribute__((weak)) int main(int argc, char** argv)
{
    vmtest::usePrivateFonts();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
