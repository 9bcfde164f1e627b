// The member list of the output kernels: X(layout, tag, kind) for every layout and member.
#pragma once

// clang-format off
#define VM_OUT_MEMBERS(X, L) \
    X(L, 422h, k422h) X(L, 422, k422) X(L, 420m2b, k420m2b) X(L, 420m2, k420m2) \
    X(L, 420i, k420i) X(L, 420ih, k420ih) X(L, 420ph, k420ph) X(L, 420p, k420p)

#define VM_OUT_LAYOUTS(X) \
    VM_OUT_MEMBERS(X, UYVY) VM_OUT_MEMBERS(X, YuYv) VM_OUT_MEMBERS(X, YUY2) \
    VM_OUT_MEMBERS(X, VUYA) VM_OUT_MEMBERS(X, R555) VM_OUT_MEMBERS(X, R565) \
    VM_OUT_MEMBERS(X, BGR3) VM_OUT_MEMBERS(X, BGR4) VM_OUT_MEMBERS(X, R32C)

#define VM_OUT_SIGNATURE \
    (uint8_t* dst, int dstStride, int srcLumaStride, const planarPicture* picture, int width, int height, int, \
     int fieldSelect)
// clang-format on

#define VM_OUT_DECLARE_SSE(L, tag, kind) void out##L##_##tag##_sse VM_OUT_SIGNATURE;
#define VM_OUT_DECLARE_3DN(L, tag, kind) void out##L##_##tag##_3dn VM_OUT_SIGNATURE;
#define VM_OUT_DECLARE_MMX(L, tag, kind) void out##L##_##tag##_mmx VM_OUT_SIGNATURE;
