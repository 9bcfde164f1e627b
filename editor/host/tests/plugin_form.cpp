// Test plug-in: declares effects whose parameter forms are built by the declaration text.
#include <cstdint>

#include "velmira/xohost.h"

// Pairs a Type word with a number of Input fields in three ways: Mix says Filter with two inputs,
// Wipe says transition with two, and One says Transition with one.
extern "C" __attribute__((visibility("default"))) void XoDeclare(t_XoHostInfo* host)
{
    const uintptr_t env = reinterpret_cast<uintptr_t>(host);
    // The fields go into the form through the address of m.df, so they have to be added before
    // EffectAdd takes the record.
    host->functions->myScriptExecuteEnv(
        host, env,
        "XoEffect m; m.Sign = \"TestForm Mix\"; m.Name = \"Transitions/Mix\"; m.Type = \"Filter\";"
        "XoDataFieldAdd( &m.df, \"Input\", \"a\" ); XoDataFieldAdd( &m.df, \"Input\", \"b\" );"
        "XoDataFieldAdd( &m.df, \"RGBcolor\", \"Tint\" ); EffectAdd( m );");
    host->functions->myScriptExecuteEnv(
        host, env,
        "XoEffect w; w.Sign = \"TestForm Wipe\"; w.Name = \"Transitions/Wipe\"; w.Type = \"transition\";"
        "XoDataFieldAdd( &w.df, \"Input\", \"a\" ); XoDataFieldAdd( &w.df, \"Input\", \"b\" );"
        "EffectAdd( w );");
    host->functions->myScriptExecuteEnv(
        host, env,
        "XoEffect o; o.Sign = \"TestForm One\"; o.Name = \"Filters/One\"; o.Type = \"Transition\";"
        "XoDataFieldAdd( &o.df, \"Input\", \"a\" ); EffectAdd( o );");
}
