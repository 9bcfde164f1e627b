// The output members of the 3DNow! group: its prefetch, plain stores, fast MMX exit.
#include "output/outengine.h"
#include "output/outkernel_names.h"

#define VM_OUT_DEFINE(L, tag, kind)                                                                             \
    void out##L##_##tag##_3dn VM_OUT_SIGNATURE                                                                  \
    {                                                                                                           \
        outeng::run<OutLayout::L, OutKind::kind, outeng::Out3dn>(dst, dstStride, srcLumaStride, picture, width, \
                                                                 height, fieldSelect);                          \
    }
VM_OUT_LAYOUTS(VM_OUT_DEFINE)
