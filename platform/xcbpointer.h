// Reading the pointer position of an X server event as the xcb platform hands it to a native
// event filter: the editor's pointer file and the real-window rig read it the same way.
#pragma once

#include <QPoint>

#include <cstdint>

// The screen position of a pointer event (core events and XInput 2 device events); false for
// other events.
inline bool xcbPointerEvent(const void* message, QPoint* at)
{
    const auto* b = static_cast<const uint8_t*>(message);
    const uint8_t type = b[0] & 0x7f;
    auto i16 = [&](int o) { return int(int16_t(uint16_t(b[o] | b[o + 1] << 8))); };
    auto i32 = [&](int o) {
        return int32_t(uint32_t(b[o] | b[o + 1] << 8 | b[o + 2] << 16 | uint32_t(b[o + 3]) << 24));
    };
    if (type == 4 || type == 5 || type == 6) { // ButtonPress, ButtonRelease, MotionNotify
        *at = QPoint(i16(20), i16(22));
        return true;
    }
    if (type == 35) { // GenericEvent: XI_ButtonPress 4, XI_ButtonRelease 5, XI_Motion 6
        const int ev = b[8] | b[9] << 8;
        if (ev < 4 || ev > 6) return false;
        // root_x, root_y (16.16 fixed point) after the event's first 32 bytes and xcb's full
        // sequence number.
        *at = QPoint(i32(36) >> 16, i32(40) >> 16);
        return true;
    }
    return false;
}
