// The output members of the MMX group: rows touched in place, plain stores, EMMS.
#include "output/outengine.h"
#include "output/outkernel_names.h"

#define VM_OUT_DEFINE(L, tag, kind)                                                                             \
    void out##L##_##tag##_mmx VM_OUT_SIGNATURE                                                                  \
    {                                                                                                           \
        outeng::run<OutLayout::L, OutKind::kind, outeng::OutMmx>(dst, dstStride, srcLumaStride, picture, width, \
                                                                 height, fieldSelect);                          \
    }
VM_OUT_LAYOUTS(VM_OUT_DEFINE)
