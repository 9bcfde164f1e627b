/*
 * Keeps the project presets in memory and copies them to and from the configuration MAINcfg, one
 * section per preset. CURPR holds the default and PROJP heads a doubly linked list of heap records
 * owned by this code. Save maps list position to slot number and clears the slots left over; Load
 * builds a new list and swaps it in when it found at least one record.
 */
#include "xoprojectpresets.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "xoconfig.h"

t_ProjectPreset CURPR = {};
t_ProjectPreset* PROJP = nullptr;

namespace {

const char* const kSection = "ProjectPresets";
// The same keys that write() sets. A key added there has to be added here too, or
// ProjectPresets_Save() would leave it behind in emptied slots.
const char* const kKeys[] = {"Name",     "Width",    "Height",   "Aspect", "Detail", "Timebase",
                             "Timesnap", "Sampling", "Channels", "BPS",    "InitTC"};

// Slot -1 is the default preset.
void sectionName(char* out, size_t size, int slot)
{
    // The number is padded to two digits, so slot 7 becomes "ProjectPresets\Preset07".
    if (slot < 0)
        std::snprintf(out, size, "%s\\Default", kSection);
    else
        std::snprintf(out, size, "%s\\Preset%.2d", kSection, slot);
}

void write(const char* s, const t_ProjectPreset& r)
{
    char name[sizeof r.name];
    // Stops at 127 characters, so a name field without a terminator is still stored as a proper
    // string. The length passed on counts the terminator: "Film" gives n = 4 and 5 bytes.
    const size_t n = strnlen(r.name, sizeof r.name - 1);
    std::memcpy(name, r.name, n);
    name[n] = 0;
    InifSet(MAINcfg, s, "Name", INIF_TEXT, name, int(n) + 1);
    InifSet(MAINcfg, s, "Width", INIF_INT, &r.width, 4);
    InifSet(MAINcfg, s, "Height", INIF_INT, &r.height, 4);
    InifSet(MAINcfg, s, "Aspect", INIF_DOUBLE, &r.aspect, 8);
    InifSet(MAINcfg, s, "Detail", INIF_INT, &r.detail, 4);
    InifSet(MAINcfg, s, "Timebase", INIF_DOUBLE, &r.timebase, 8);
    InifSet(MAINcfg, s, "Timesnap", INIF_INT, &r.timesnap, 4);
    InifSet(MAINcfg, s, "Sampling", INIF_INT, &r.sampling, 4);
    InifSet(MAINcfg, s, "Channels", INIF_INT, &r.channels, 4);
    InifSet(MAINcfg, s, "BPS", INIF_INT, &r.bps, 4);
    InifSet(MAINcfg, s, "InitTC", INIF_DOUBLE, &r.initTC, 8);
}

// False when the slot has no name that fits.
bool read(const char* s, t_ProjectPreset* r)
{
    // Clears the links as well, so a record copied from here never carries stray pointers. The
    // name alone decides success; the results of the other reads are ignored.
    std::memset(r, 0, sizeof *r);
    if (InifGet(MAINcfg, s, "Name", INIF_TEXT, r->name, int(sizeof r->name)) <= 0) return false;
    InifGet(MAINcfg, s, "Width", INIF_INT, &r->width, 4);
    InifGet(MAINcfg, s, "Height", INIF_INT, &r->height, 4);
    InifGet(MAINcfg, s, "Aspect", INIF_DOUBLE, &r->aspect, 8);
    InifGet(MAINcfg, s, "Detail", INIF_INT, &r->detail, 4);
    InifGet(MAINcfg, s, "Timebase", INIF_DOUBLE, &r->timebase, 8);
    InifGet(MAINcfg, s, "Timesnap", INIF_INT, &r->timesnap, 4);
    InifGet(MAINcfg, s, "Sampling", INIF_INT, &r->sampling, 4);
    InifGet(MAINcfg, s, "Channels", INIF_INT, &r->channels, 4);
    InifGet(MAINcfg, s, "BPS", INIF_INT, &r->bps, 4);
    InifGet(MAINcfg, s, "InitTC", INIF_DOUBLE, &r->initTC, 8);
    return true;
}

void freeList(t_ProjectPreset* p)
{
    while (p) {
        // The link has to be read before its record is deleted.
        t_ProjectPreset* n = p->next;
        delete p;
        p = n;
    }
}

} // namespace

void ProjectPresets_Save()
{
    char s[64];
    sectionName(s, sizeof s, -1);
    write(s, CURPR);
    const t_ProjectPreset* r = PROJP;
    // Visits every slot, also past the list's end: with 3 presets, slots 0 to 2 are written and 3
    // to 63 are emptied, so deleted presets don't return at the next load.
    for (int slot = 0; slot < XO_PROJECT_PRESET_SLOTS; ++slot) {
        sectionName(s, sizeof s, slot);
        if (r) {
            write(s, *r);
            r = r->next;
        } else {
            for (const char* k : kKeys) InifDelete(MAINcfg, s, k);
        }
    }
}

void ProjectPresets_Load()
{
    char s[64];
    t_ProjectPreset work;
    sectionName(s, sizeof s, -1);
    if (read(s, &work)) CURPR = work;
    t_ProjectPreset* head = nullptr;
    t_ProjectPreset* last = nullptr;
    for (int slot = 0; slot < XO_PROJECT_PRESET_SLOTS; ++slot) {
        sectionName(s, sizeof s, slot);
        // Gaps close up: names in slots 0, 2 and 5 give a list of three, which the next save
        // writes to slots 0 to 2.
        if (!read(s, &work)) continue;
        auto* rec = new (std::nothrow) t_ProjectPreset(work);
        // When memory runs out, the records read so far are kept and still replace the old list.
        if (!rec) break;
        rec->next = nullptr;
        rec->previous = last;
        if (last)
            last->next = rec;
        else
            head = rec;
        last = rec;
    }
    // The old list is freed here, so pointers into it are invalid after a successful load. With no
    // readable slot it stays in place.
    if (head) {
        freeList(PROJP);
        PROJP = head;
    }
}

// Resetting the head makes a second call harmless. A save after this would empty every numbered
// slot.
void ProjectPresets_Free()
{
    freeList(PROJP);
    PROJP = nullptr;
}
