// The interface set-up of every host record: product name, host version and the interface
// language; installed as the kernel's hook before plug-ins load, so batch runs have it too.
#pragma once

struct t_XoHostInfo;

int TwHostInfoInit(t_XoHostInfo* host);
// Installs TwHostInfoInit as TwHostInfoInitEx.
void VmInstallHostInfoInit();
