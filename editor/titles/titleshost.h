// The host's title slots (54, 56, 102) reach the rendering entry points once this has run
// (start-up, before plug-ins load).
#pragma once

void XoTitlesInstallHostServices();
