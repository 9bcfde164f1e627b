// 16-bit text records: u16 type, u32 size = 8 + 2 * L, the L UTF-16 code units (little-endian)
// and a zero unit. The timeline's host records and the undo history's snapshots use them.
#pragma once

#include <QString>
#include <cstdint>
#include <cstdio>

// Null file: the record size. Else 1, or 0 on a write error.
int XoFileQStringSave(FILE* file, unsigned int type, const QString& text);
// The text of the record at the current position (any type). A null text when the header or the
// body cannot be read, the body has no room for the terminator, lies past the enclosing record
// or exceeds 64 KiB.
QString XoFileQStringLoad(FILE* file);
// From the current position, the first undo name: 0xCF4A (16-bit) or 0xCF31 (8-bit). The file is
// positioned at its start again in every case; empty when there is none.
QString XoFileGetUndoNameW(FILE* file);
