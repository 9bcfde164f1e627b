// Argument and result helpers of the host's script natives: arguments arrive as pointers to the
// engine's copies, results go into the 16 bytes behind _myretval::value.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "scriptengine.h"

namespace twnative {

// The object an object argument holds (a pointer-wide slot), null for a missing slot.
template <typename T>
T* objectOf(void* slot)
{
    void* p = nullptr;
    if (slot) std::memcpy(&p, slot, sizeof p);
    return static_cast<T*>(p);
}

// An int or float argument, 0 for a missing slot.
int32_t intOf(const void* slot);
float floatOf(const void* slot);

void setPointer(_myretval* rv, const void* p);
void setFloat(_myretval* rv, double v);

// Malloc'ed, terminated copies the engine takes over; null when memory fails.
char* textCopy(const char* bytes, size_t n);
char* textCopy(const QByteArray& bytes);
uint16_t* wideCopy(const uint16_t* units, size_t n);
uint16_t* wideCopy(const QString& text);

// Runs the body; nothing it throws leaves the native, whose neutral result then stays.
template <typename F>
void guarded(F&& body)
{
    try {
        body();
    } catch (...) {
    }
}

} // namespace twnative
