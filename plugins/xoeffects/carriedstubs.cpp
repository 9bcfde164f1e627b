#include "carried.h"
int ProcessLightningDeclare(t_XoHostInfo*) { return 0; }
int ProcessWiperDeclare(t_XoHostInfo*) { return 0; }
