// Files the editor writes whole (projects, bins, keyword buttons, export settings): written to a
// temporary file in the same folder, synced and then renamed over the old one, so a write that
// fails or stops leaves the old file as it was. A link is followed; a name that stands for
// anything but a regular file is not written (EINVAL).
#pragma once

#include <QByteArray>
#include <cstdio>
#include <functional>

// The writer's result (0 when it failed or the file could not be completed). opened: false when
// the temporary file could not be made; errno then tells why.
int XoWriteWholeFile(const char* path, const std::function<int(FILE*)>& writer, bool* opened = nullptr);

// The same writer's output kept in memory: true, with the bytes, when the writer answered 1 and
// the stream took everything; false (bytes emptied) otherwise.
bool XoWriteToBytes(const std::function<int(FILE*)>& writer, QByteArray* bytes);
