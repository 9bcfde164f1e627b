// Custom event numbers of the editor and their Qt event types.
//
// The editor numbers its custom events with values above Qt's user range (999001 and others).
// Every subsystem maps a number to its Qt type through vmEventType, so that one number always
// gives the same registered type in the whole process.
#pragma once

#include <QEvent>

enum VmEventCode : int {
    VM_EV_PREVIEW_FRAME = 999000,    // a rendered preview frame is ready
    VM_EV_LOG_STRING = 999001,       // one log line (XoLogStringEvent) and other per-window texts
    VM_EV_FRAMEPOOL_ERROR = 999002,  // frame pool save or load error
    VM_EV_STARTUP = 999777,          // finishes the start-up of the main window
    VM_EV_EXIT = 777999,             // runs the exit sequence
    VM_EV_RENDER_REFRESH = 335577,   // refresh of the export progress window
    VM_EV_BIN_ICONS_START = 4930000, // start building the media bin's effect pictures
    VM_EV_BIN_ICONS_READY = 4938938, // the bin's icon thread has finished pictures
};

// The Qt event type for an editor event number. Numbers inside Qt's range (0 .. 65535) are
// returned unchanged; larger ones are looked up in the table, and a number missing from it is
// given a registered type on first use. Thread-safe.
QEvent::Type vmEventType(int code);
// The editor event number of a Qt event type (the type itself when it maps to none).
int vmEventCode(QEvent::Type type);

// A posted event that carries its editor number and an optional untyped pointer, standing in
// for the custom events of older code.
class VmCustomEvent : public QEvent {
public:
    explicit VmCustomEvent(int code, void* data = nullptr);
    int code() const { return code_; }
    void* data() const { return data_; }
    void setData(void* d) { data_ = d; }
    // The code of e when it is a VmCustomEvent, else vmEventCode(e->type()).
    static int codeOf(const QEvent* e);

private:
    int code_;
    void* data_;
};
