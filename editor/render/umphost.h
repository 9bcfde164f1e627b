// The render-graph versions of the host services that an effect node installs on its calls.
#pragma once

class VaVavureCall;
struct UMP_RenderBlock;

// Installs the 31 render-graph services into the call's table and sets slot 72 to null; always 1.
int umpHostInfoPrepare(VaVavureCall* call, UMP_RenderBlock* block);
