// Files the bin writes whole (bin files, keyword buttons): written to a temporary file in the
// same folder, synced and then renamed over the old one, so a failed write leaves the old file.
// A link is followed; a name that stands for anything but a regular file is not written (EINVAL).
#pragma once

#include <QByteArray>
#include <cstdio>
#include <functional>

// The writer's result (0 when it failed or the file could not be completed). opened: false when
// the temporary file could not be made; errno then tells why.
int XoBinWriteFile(const QByteArray& path, const std::function<int(FILE*)>& writer, bool* opened = nullptr);
