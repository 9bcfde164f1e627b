// The table of the output members by layout, member and group, with their names.
#include "output/outkernel_names.h"
#include "output/outkernels.h"

VM_OUT_LAYOUTS(VM_OUT_DECLARE_SSE)
VM_OUT_LAYOUTS(VM_OUT_DECLARE_3DN)
VM_OUT_LAYOUTS(VM_OUT_DECLARE_MMX)

namespace {

struct Entry {
    outputKernel fn;
    const char* name;
};

#define VM_OUT_ENTRY_SSE(L, tag, kind) {out##L##_##tag##_sse, "out" #L "_" #tag "_sse"},
#define VM_OUT_ENTRY_3DN(L, tag, kind) {out##L##_##tag##_3dn, "out" #L "_" #tag "_3dn"},
#define VM_OUT_ENTRY_MMX(L, tag, kind) {out##L##_##tag##_mmx, "out" #L "_" #tag "_mmx"},

constexpr int kMembers = int(OutLayout::Count) * int(OutKind::Count);
// In the order of the enums: group, then layout, then member.
const Entry kTable[int(OutGroup::Count)][kMembers] = {
    {VM_OUT_LAYOUTS(VM_OUT_ENTRY_SSE)}, {VM_OUT_LAYOUTS(VM_OUT_ENTRY_3DN)}, {VM_OUT_LAYOUTS(VM_OUT_ENTRY_MMX)}};

const Entry& entry(OutLayout l, OutKind k, OutGroup g) { return kTable[int(g)][int(l) * int(OutKind::Count) + int(k)]; }

} // namespace

outputKernel outputKernelFor(OutLayout l, OutKind k, OutGroup g) { return entry(l, k, g).fn; }

const char* outputKernelName(OutLayout l, OutKind k, OutGroup g) { return entry(l, k, g).name; }
