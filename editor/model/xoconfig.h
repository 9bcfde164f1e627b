// Text configuration store: a tree of named sections and typed keys.
//
// A store is addressed by a handle (one of 256 root slots). Section arguments are paths of
// nested section names separated by "/" or "\"; a null section means "GlobalSettings". Names
// compare without regard to case.
#pragma once

#include <cstddef>
#include <cstdint>

// Type codes.
enum : int {
    INIF_SECTION = -1,
    INIF_BYTE = 1,
    INIF_INT = 3,
    INIF_FLOAT = 9,
    INIF_TEXT = 11,
    INIF_BLOCK = 13,
    INIF_BLOCK2 = 14, // byte block with its own letter
    INIF_DOUBLE = 15,
    // Aliases accepted by InifGet and InifSet.
    INIF_INT_ALIAS = 35,  // '#'
    INIF_BYTE_ALIAS = 36, // '$'
    INIF_TEXT_ALIAS = 38, // '&'
};

// One section or key.
struct tagprefkey {
    tagprefkey* next;
    tagprefkey* prev;
    tagprefkey* child;  // sections only
    tagprefkey* parent; // null at the top level
    int32_t type;       // INIF_SECTION or a key type
    char* name;
    int32_t value; // byte or integer value, or length of a text or block
    double dvalue;
    float fvalue;
    char* data;           // text (zero-terminated) or block
    int32_t commentAbove; // non-zero: the comment is written above the entry
    char* comment;
};

// The editor's store; created and filled by the application shell.
extern void* MAINcfg;

void* InifAlloc();
void InifFree(void* handle);
// Merges the file into the store; 1, or 0 when nothing was read. *unreadable (when given) is set
// when a file stands under the name that could not be read (not a regular file, no right to
// read it, a read error, over 64 MB): the caller then keeps from saving over it.
int InifLoad(void* handle, const char* fileName, bool* unreadable = nullptr);
int InifSave(void* handle, const char* fileName);
int InifGet(void* handle, const char* section, const char* key, int type, void* buffer, int size);
int InifSet(void* handle, const char* section, const char* key, int type, const void* value, int size);
int InifSize(void* handle, const char* section, const char* key, int* type);
int InifDelete(void* handle, const char* section, const char* key);
// Gives a section (with all below it) a new last name, newName without separators; 0 when the
// section is missing or a sibling section has that name.
int InifRenameSection(void* handle, const char* section, const char* newName);
int InifComment(void* handle, const char* section, const char* key, const char* comment, int above);

// Test seam: called by InifSave after each chunk written to the temporary file.
extern void (*InifSaveChunkHook)(size_t written);

// Merges configuration text held in memory (the loader behind InifLoad); 1, or 0 for a bad handle.
int InifLoadText(void* handle, const char* text, size_t length);
