// The doubly linked lists the registries keep their entries in, and the property answers
// every kind of entry gives alike.
#pragma once

#include <cstdint>
#include <cstring>

#include "xoaccess.h"

// Links an entry at the head of a list. The registries' lists belong to the model lock.
template <class T>
void TwListLinkHead(T* entry, T*& head)
{
    XoAccessLocker lock;
    entry->next = head;
    if (head) head->prev = entry;
    head = entry;
}

// Takes an entry out of its list.
template <class T>
void TwListUnlink(T* entry, T*& head)
{
    XoAccessLocker lock;
    if (entry->prev)
        entry->prev->next = entry->next;
    else if (head == entry)
        head = entry->next;
    if (entry->next) entry->next->prev = entry->prev;
    entry->next = entry->prev = nullptr;
}

// The first entry from head on with that signature (null for a null signature).
template <class T>
T* TwListFindSign(T* head, const char* sign)
{
    if (!sign) return nullptr;
    for (T* e = head; e; e = e->next)
        if (std::strcmp(e->sign, sign) == 0) return e;
    return nullptr;
}

// Text answers of the registries' get (names, signatures, extensions: texts a plug-in declared)
// go into the asker's buffer of TW_GET_TEXT_SIZE bytes and are copied whole: a longer text is
// refused (0) and the buffer left as it was.
constexpr size_t TW_GET_TEXT_SIZE = 256;
inline int TwGetTextPut(char* text, const char* value)
{
    const size_t n = std::strlen(value);
    if (n >= TW_GET_TEXT_SIZE) return 0;
    std::memcpy(text, value, n + 1);
    return 1;
}

// The "next" (the head when self is null), "name", "sign" and "ver" properties of an entry;
// 1 when one of them was asked for and filled.
template <class T>
int TwPlugCommonGet(T* self, T* head, const char* key, char* text, T** entry, uintptr_t* value)
{
    if (!key) return 0;
    if (entry && std::strcmp(key, "next") == 0) {
        *entry = self ? self->next : head;
        return 1;
    }
    if (!self) return 0;
    if (text && std::strcmp(key, "name") == 0) return TwGetTextPut(text, self->name.toLocal8Bit().constData());
    if (text && std::strcmp(key, "sign") == 0) return TwGetTextPut(text, self->sign);
    if (value && std::strcmp(key, "ver") == 0) {
        *value = self->version;
        return 1;
    }
    return 0;
}
