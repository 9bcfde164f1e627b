/*
 * Translates between the editor's event numbers and Qt event types through one process-wide pair
 * of maps under a mutex. A number outside Qt's range is registered on first request and keeps that
 * type; VmCustomEvent carries its number along, so reading it back needs no lookup.
 */
#include "vmevents.h"

#include <QMutex>
#include <QMutexLocker>
#include <map>

namespace {

struct Table {
    QMutex mutex;
    std::map<int, int> toType;
    std::map<int, int> toCode;
};

Table& table()
{
    static Table t;
    return t;
}

// The editor's known numbers get their types in this order at first use of the table.
constexpr int kKnown[] = {
    VM_EV_PREVIEW_FRAME, VM_EV_LOG_STRING,     VM_EV_FRAMEPOOL_ERROR, VM_EV_STARTUP,
    VM_EV_EXIT,          VM_EV_RENDER_REFRESH, VM_EV_BIN_ICONS_START, VM_EV_BIN_ICONS_READY,
};

// The caller holds the mutex; both maps are written together so that they stay inverses.
int registerLocked(Table& t, int code)
{
    auto it = t.toType.find(code);
    if (it != t.toType.end()) return it->second;
    const int type = QEvent::registerEventType();
    t.toType[code] = type;
    t.toCode[type] = code;
    return type;
}

void fillKnownLocked(Table& t)
{
    // Runs before any other registration, so an empty map means that the known numbers are still
    // due.
    if (!t.toType.empty()) return;
    for (int c : kKnown) registerLocked(t, c);
}

} // namespace

QEvent::Type vmEventType(int code)
{
    if (code >= 0 && code <= 65535) return static_cast<QEvent::Type>(code);
    Table& t = table();
    QMutexLocker lock(&t.mutex);
    fillKnownLocked(t);
    return static_cast<QEvent::Type>(registerLocked(t, code));
}

int vmEventCode(QEvent::Type type)
{
    Table& t = table();
    QMutexLocker lock(&t.mutex);
    auto it = t.toCode.find(int(type));
    // This direction does not fill the table: a type asked for before any registration comes back
    // as itself.
    return it == t.toCode.end() ? int(type) : it->second;
}

VmCustomEvent::VmCustomEvent(int code, void* data) : QEvent(vmEventType(code)), code_(code), data_(data) {}

int VmCustomEvent::codeOf(const QEvent* e)
{
    if (!e) return 0;
    if (auto* ce = dynamic_cast<const VmCustomEvent*>(e)) return ce->code();
    return vmEventCode(e->type());
}
