// Fuzz target for the texts plug-ins declare: the input's lines (signature, name, effect type,
// field type, field name, display name, help text, selector item, extension list, extension,
// menu name) go into the declarations a plug-in's XoDeclare runs, through the real script
// engine and the host's declaration natives, with a test host made once. The declared entries
// are then asked for their texts into buffers of the asker's size and removed again.
// Declarations that hand the host raw addresses are not fuzzed: plug-ins are trusted there.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dform.h"
#include "effect.h"
#include "iformat.h"
#include "kernelcall.h"
#include "oformat.h"
#include "pluglist.h"
#include "plugmodule.h"
#include "tools.h"
#include "vavavure.h"
#include "xoaccess.h"
#include "xopic.h"

namespace {

void quiet(QString, int) {}

// A line as the body of a script string literal: quotes, backslashes and control bytes dropped.
std::string literal(const std::string& s)
{
    std::string out;
    for (unsigned char c : s)
        if (c >= 0x20 && c != '"' && c != '\\') out += char(c);
    return out;
}

template <class T>
void askTexts(T* entry)
{
    static const char* const keys[] = {"name", "sign", "ext", "exts"};
    for (const char* key : keys) {
        auto text = std::make_unique<char[]>(TW_GET_TEXT_SIZE);
        uintptr_t value = 0;
        T::get(entry, nullptr, key, text.get(), nullptr, &value);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static VaVavure* host = new VaVavure(5507, "Velmira", "Velmira 5.5.7", "vmedit", "/opt/vm/vmedit", "/tmp");
    static TwPlugModule* module = new TwPlugModule(QStringLiteral("/nonexistent/libxol.fuzz.so"), &quiet);
    (void)host;
    std::vector<std::string> f(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == '\n')
            f.emplace_back();
        else
            f.back() += char(data[i]);
    }
    f.resize(11);
    for (auto& s : f) s = literal(s);
    const std::string version = std::to_string(size ? data[0] % 8 : 1);
    const std::string text =
        "XoEffect obj;\n"
        "obj.Sign = \"" +
        f[0] +
        "\";\n"
        "obj.Name = \"" +
        f[1] +
        "\";\n"
        "obj.Version = " +
        version +
        ";\n"
        "obj.Type = \"" +
        f[2] +
        "\";\n"
        "XoDataFieldAdd( &obj.df, \"" +
        f[3] + "\", \"" + f[4] + "\", \"" + f[5] +
        "\" );\n"
        "XoDataFieldHelp( &obj.df, \"" +
        f[4] + "\", \"" + f[6] +
        "\" );\n"
        "DataFieldSelItemAdd( &obj.df, \"" +
        f[4] + "\", \"" + f[7] +
        "\", 3 );\n"
        "EffectAdd( obj );\n"
        "XoInputFormat fmt;\n"
        "fmt.Sign = \"" +
        f[0] +
        "\";\n"
        "fmt.Name = \"" +
        f[1] +
        "\";\n"
        "fmt.Version = " +
        version +
        ";\n"
        "fmt.FileExts = \"" +
        f[8] +
        "\";\n"
        "InputFormatAdd( fmt );\n"
        "XoOutputFormat out;\n"
        "out.Sign = \"" +
        f[0] +
        "\";\n"
        "out.Name = \"" +
        f[1] +
        "\";\n"
        "out.FileExt = \"" +
        f[9] +
        "\";\n"
        "OutputFormatAdd( out );\n"
        "TwTool tool;\n"
        "tool.Sign = \"" +
        f[0] +
        "\";\n"
        "tool.Name = \"" +
        f[1] +
        "\";\n"
        "tool.MenuName = \"" +
        f[10] +
        "\";\n"
        "TwToolAdd( tool );\n";
    {
        VaVavureCall call(TwPlugModule::CT_PLUGLOAD);
        if (TwPlugModule::CT_PLUGLOAD >= 0) call.kcb()->pointers[TwPlugModule::CT_PLUGLOAD] = module;
        call.kcb()->module = module;
        t_XoHostInfo* hi = call.hi();
        hi->functions->myScriptExecuteEnv(hi, reinterpret_cast<uintptr_t>(hi), text.c_str());
    }
    XoAccessLocker lock;
    for (TwPlugIFormat* e = TwPlugIFormat::llist; e; e = e->next) askTexts(e);
    for (TwPlugOFormat* e = TwPlugOFormat::llist; e; e = e->next) askTexts(e);
    for (TwPlug* p = TwPlug::plugins; p;) {
        TwPlug* next = p->next;
        if (p->module == module) {
            // entries live as long as the program and leave their forms and icons to it
            if (auto* e = dynamic_cast<TwEffect*>(p)) {
                delete e->df;
                XoPicDelete(e->icon);
            } else if (auto* o = dynamic_cast<TwPlugOFormat*>(p)) {
                delete o->df;
            } else if (auto* t = dynamic_cast<TwPlugTool*>(p)) {
                delete t->df;
            }
            delete p;
        }
        p = next;
    }
    return 0;
}
