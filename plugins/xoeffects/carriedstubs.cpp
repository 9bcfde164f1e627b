#include "carried.h"
int ProcessStarGenDeclare(t_XoHostInfo*) { return 0; }
int ProcessStarGen2Declare(t_XoHostInfo*) { return 0; }
int ProcessCrumbleDeclare(t_XoHostInfo*) { return 0; }
int ProcessLightningDeclare(t_XoHostInfo*) { return 0; }
int ProcessWiperDeclare(t_XoHostInfo*) { return 0; }
