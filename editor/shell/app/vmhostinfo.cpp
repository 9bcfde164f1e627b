/*
 * Hands VmMAINwnd to the interface layer, so the window constructor sets it first.
 */
#include "vmhostinfo.h"

#include "vmmain.h"

void VmInstallHostInfoInit() { TwHostGuiInstall(VmMAINwnd); }
