/*
 * Moves values between the script engine's untyped slots and C++ types, and makes the malloc'ed,
 * zero-terminated text copies that natives return.
 */
#include "scriptnative.h"

#include <cstdlib>

namespace twnative {

int32_t intOf(const void* slot)
{
    int32_t v = 0;
    // Copying bytes puts no alignment demand on the slot.
    if (slot) std::memcpy(&v, slot, sizeof v);
    return v;
}

float floatOf(const void* slot)
{
    float v = 0;
    if (slot) std::memcpy(&v, slot, sizeof v);
    return v;
}

void setPointer(_myretval* rv, const void* p)
{
    if (rv && rv->value) std::memcpy(rv->value, &p, sizeof p);
}

void setFloat(_myretval* rv, double v)
{
    // Narrowed first, so exactly a float's four bytes are written.
    if (rv && rv->value) *static_cast<float*>(rv->value) = float(v);
}

char* textCopy(const char* bytes, size_t n)
{
    auto* text = static_cast<char*>(std::malloc(n + 1));
    if (!text) return nullptr;
    // With n = 0 the source is not touched and may be null; the result is then an empty text.
    if (n) std::memcpy(text, bytes, n);
    text[n] = 0;
    return text;
}

char* textCopy(const QByteArray& bytes) { return textCopy(bytes.constData(), size_t(bytes.size())); }

uint16_t* wideCopy(const uint16_t* units, size_t n)
{
    auto* w = static_cast<uint16_t*>(std::malloc((n + 1) * sizeof(uint16_t)));
    if (!w) return nullptr;
    if (n) std::memcpy(w, units, n * sizeof(uint16_t));
    w[n] = 0;
    return w;
}

uint16_t* wideCopy(const QString& text)
{
    return wideCopy(reinterpret_cast<const uint16_t*>(text.utf16()), size_t(text.size()));
}

} // namespace twnative
