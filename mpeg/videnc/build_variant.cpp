// The processor build this library is (1 to 4); picks the quantisers' cache hint.
#include "kernels.h"

extern "C" int videncBuildVariant(void) { return VIDENC_BUILD % 10; }
