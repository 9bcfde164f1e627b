// Declaration of plug-in objects: a constant descriptor a family keeps atop its file, printed as
// script statements one at a time through XoScriptExecuteHi.
#pragma once

#include <cinttypes>
#include <cstdint>

#include "velmira/xohost.h"

// Every address printed into declaration text.
#define XO_ADDR "0x%" PRIXPTR
#define XO_PTR(p) reinterpret_cast<uintptr_t>(p)

namespace xo {

// Host identity. Word 0 of the record is the product name, word 1 its version.
bool hostNamed(const t_XoHostInfo* host, const char* name);        // without regard to case
bool hostNamedExactly(const t_XoHostInfo* host, const char* name); // byte for byte
inline bool hostIsVelmira(const t_XoHostInfo* h) { return hostNamed(h, "Velmira"); }
inline bool hostIsXorvantine(const t_XoHostInfo* h) { return hostNamed(h, "Xorvantine"); }
// The kernel version, asked by a statement ("VaVavureVersion"); 0 when the host does not answer.
unsigned kernelVersion(t_XoHostInfo* host);

// Translation through slot 81: the host's buffer, valid until the next request.
const uint16_t* translate(t_XoHostInfo* host, const char* context, const char* text);

// How a text is printed: not at all, inline in quotes, or translated by address.
enum class Text : uint8_t { None, Inline, Translated };

struct Item {
    const char* label;
    uint32_t value;
    uint32_t aboveVersion = 0; // shown only when the host version is above this (0: always)
};

struct Field {
    const char* kind;
    const char* name;
    int* cell = nullptr; // receives the field id
    Text label = Text::None;
    const char* labelText = nullptr;
    bool limits = false; // printed as "%f,%f"
    double low = 0, high = 0;
    const char* flags = nullptr;  // flag expression; null prints none
    const char* colour = nullptr; // curve colour word, printed as is
    const Item* items = nullptr;
    int itemCount = 0;
    Text itemLabels = Text::Inline;
    Text help = Text::None; // translated help by id, or inline help by name
    const char* helpText = nullptr;
    const char* context = nullptr; // translation context when not the object's
    bool older = false;            // "DataFieldAdd( ... )" with the tail printed as is
    const char* olderTail = nullptr;
    // A group's members (their cells), added after the group's items: by the group's name, or
    // by group id and member id.
    const int* const* members = nullptr;
    int memberCount = 0;
    bool membersById = false;
};

struct Callback {
    const char* field; // record field, e.g. "InitFunction"
    const void* function;
};
#define XO_CALLBACK(field, fn) \
    xo::Callback { field, reinterpret_cast<const void*>(&fn) }

enum class Header : uint8_t {
    Split,    // "XoEffect v;" then Sign, Name and Version one text each (decimal version)
    Combined, // "XoEffect obj; obj.Name = ...; obj.Sign = ...; obj.Version = 0x..;"
};

struct Effect {
    const char* var; // "eff" or "obj"
    Header header;
    const char* sign;
    const char* name;
    unsigned version;
    const char* context; // translation context; null when nothing is translated
    // Order of the statements after the header: D description, I icon, M icon mode,
    // H hidden, T type, C callbacks.
    const char* order = "DIMHTC";
    const char* type = nullptr;
    Text description = Text::None; // Inline: 8-bit text by address; Translated: DescriptionW
    const char* descriptionText = nullptr;
    const char* const* icon = nullptr;
    const char* iconMode = nullptr;
    const Callback* callbacks = nullptr;
    int callbackCount = 0;
    const Field* fields = nullptr;
    int fieldCount = 0;
    bool parenCells = true; // "*((int *)0x..) = " rather than "*(int *)0x.. = "
};

template <typename T, int N>
constexpr int count(const T (&)[N])
{
    return N;
}

// Prints the object's statements and "EffectAdd( v );"; 1.
int declare(t_XoHostInfo* host, const Effect& e, bool hidden = false);

} // namespace xo
