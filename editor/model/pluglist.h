// The doubly linked lists the registries keep their entries in, and the property answers
// every kind of entry gives alike.
#pragma once

#include <cstdint>
#include <cstring>

// Links an entry at the head of a list.
template <class T>
void TwListLinkHead(T* entry, T*& head)
{
    entry->next = head;
    if (head)
        head->prev = entry;
    head = entry;
}

// Takes an entry out of its list.
template <class T>
void TwListUnlink(T* entry, T*& head)
{
    if (entry->prev)
        entry->prev->next = entry->next;
    else if (head == entry)
        head = entry->next;
    if (entry->next)
        entry->next->prev = entry->prev;
    entry->next = entry->prev = nullptr;
}

// The first entry from head on with that signature (null for a null signature).
template <class T>
T* TwListFindSign(T* head, const char* sign)
{
    if (!sign)
        return nullptr;
    for (T* e = head; e; e = e->next)
        if (std::strcmp(e->sign, sign) == 0)
            return e;
    return nullptr;
}

// The "next" (the head when self is null), "name", "sign" and "ver" properties of an entry;
// 1 when one of them was asked for and filled.
template <class T>
int TwPlugCommonGet(T* self, T* head, const char* key, char* text, T** entry, uintptr_t* value)
{
    if (!key)
        return 0;
    if (entry && std::strcmp(key, "next") == 0) {
        *entry = self ? self->next : head;
        return 1;
    }
    if (!self)
        return 0;
    if (text && std::strcmp(key, "name") == 0) {
        std::strcpy(text, self->name.toLocal8Bit().constData());
        return 1;
    }
    if (text && std::strcmp(key, "sign") == 0) {
        std::strcpy(text, self->sign);
        return 1;
    }
    if (value && std::strcmp(key, "ver") == 0) {
        *value = self->version;
        return 1;
    }
    return 0;
}
