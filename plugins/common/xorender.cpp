/*
 * Holds the one set of live records, built on first use.
 */
#include "xorender.h"

namespace xo {

LiveRecords& liveRecords()
{
    static LiveRecords records;
    return records;
}

} // namespace xo
