// The output members of the SSE-integer group: non-temporal hint and stores, store fence.
#include "output/outengine.h"
#include "output/outkernel_names.h"

#define VM_OUT_DEFINE(L, tag, kind)                                                                             \
    void out##L##_##tag##_sse VM_OUT_SIGNATURE                                                                  \
    {                                                                                                           \
        outeng::run<OutLayout::L, OutKind::kind, outeng::OutSse>(dst, dstStride, srcLumaStride, picture, width, \
                                                                 height, fieldSelect);                          \
    }
VM_OUT_LAYOUTS(VM_OUT_DEFINE)
