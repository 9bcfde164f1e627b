/*
 * Offers the host no Wiper effect: its declaration just returns 0.
 */
#include "carried.h"
int ProcessWiperDeclare(t_XoHostInfo*) { return 0; }
