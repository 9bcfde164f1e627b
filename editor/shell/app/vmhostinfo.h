// The interface set-up of every host record (product name, host version, language and the
// interface host services), installed as the kernel's hook before plug-ins load, so batch runs
// have it too.
#pragma once

#include "twhostgui.h"

// Installs the interface layer with the main window as its dialogs' parent.
void VmInstallHostInfoInit();
