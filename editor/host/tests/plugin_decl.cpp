// Test plug-in: declares an effect, an input format, an output format and a tool through the
// host's script engine, and offers callbacks that use the service table.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "velmira/xohost.h"

// Prints an address as the hexadecimal literal a script can read. Being a string literal, it joins
// the pieces on both sides of it.
#define ADDR "0x%" PRIXPTR

namespace {

// Counts calls before the check in effectInit, so a call that answers 0 is counted as well.
int g_initCalls = 0;
// Has static storage because the script receives only its address.
const char kDescription[] = "eight-bit";

// The first successful call returns 41, the second 42, so the caller can tell from the result how
// often it ran.
int effectInit(t_XoHostInfo* host)
{
    ++g_initCalls;
    // Reaches the host through the table only: slot 70 answers 0 outside the render graph.
    if (host->functions->myRenderBreak(host) != 0) return 0;
    host->functions->TwErrorSet(host, "init ran");
    return 40 + g_initCalls;
}

int formatProbe(t_XoHostInfo*, void*) { return 1; }

int toolInit(t_XoHostInfo* host)
{
    host->functions->TwErrorSet(host, "tool init");
    return 1;
}

// Answers 0 only for code 1 together with the word 99, so the result shows that both arguments
// arrived.
int toolEvent(t_XoHostInfo*, int code, uintptr_t userWord) { return code == 1 && userWord == 99 ? 0 : 1; }

// The host pointer is passed twice, as the host and as the environment word.
int run(t_XoHostInfo* host, const char* text)
{
    return host->functions->myScriptExecuteEnv(host, reinterpret_cast<uintptr_t>(host), text);
}

} // namespace

// Four declarations share one buffer where addresses are needed. Each text is run before the next
// overwrites the buffer.
extern "C" __attribute__((visibility("default"))) void XoDeclare(t_XoHostInfo* host)
{
    char text[4096];
    std::snprintf(text, sizeof text,
                  "XoEffect obj;\n"
                  "obj.Sign = \"TestDecl Invert\";\n"
                  "obj.Name = \"Filters/Test/Invert\";\n"
                  "obj.Version = 3;\n"
                  "obj.InitFunction = " ADDR
                  ";\n"
                  "obj.Type = \"transition\";\n"
                  "obj.Description = " ADDR
                  ";\n"
                  "obj.Hidden = 1;\n"
                  "EffectAdd( obj );\n",
                  reinterpret_cast<uintptr_t>(&effectInit), reinterpret_cast<uintptr_t>(kDescription));
    run(host, text);

    std::snprintf(text, sizeof text,
                  "XoInputFormat fmt;\n"
                  "fmt.Sign = \"TestDecl DIF\";\n"
                  "fmt.Name = \"Input formats/Test DIF\";\n"
                  "fmt.Version = 2;\n"
                  "fmt.Flags = 5;\n"
                  "fmt.FileExts = \",dif,, dv;\";\n"
                  "fmt.Probe = " ADDR
                  ";\n"
                  "InputFormatAdd( fmt );\n",
                  reinterpret_cast<uintptr_t>(&formatProbe));
    run(host, text);

    run(host,
        "XoOutputFormat out;\n"
        "out.Sign = \"TestDecl Out\";\n"
        "out.Name = \"Output formats/Test Out\";\n"
        "out.Version = 1;\n"
        "out.FileExt = \".tst\";\n"
        "OutputFormatAdd( out );\n");

    // The two addresses fill the places in order, Init first and Event second.
    std::snprintf(text, sizeof text,
                  "TwTool tool;\n"
                  "tool.Sign = \"TestDecl Tool\";\n"
                  "tool.Name = \"Tools/Test Tool\";\n"
                  "tool.MenuName = \"Test tool...\";\n"
                  "tool.Version = 1;\n"
                  "tool.Init = " ADDR
                  ";\n"
                  "tool.Event = " ADDR
                  ";\n"
                  "TwToolAdd( tool );\n",
                  reinterpret_cast<uintptr_t>(&toolInit), reinterpret_cast<uintptr_t>(&toolEvent));
    run(host, text);
}
