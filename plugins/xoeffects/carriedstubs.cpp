#include "carried.h"
int ProcessCrumbleDeclare(t_XoHostInfo*) { return 0; }
int ProcessLightningDeclare(t_XoHostInfo*) { return 0; }
int ProcessWiperDeclare(t_XoHostInfo*) { return 0; }
