// A host and a plug-in in miniature: the host declares a record type, a data-form
// type with its copy and release natives, constants and registration natives; the
// plug-in fills a record by declaration text in its environment and registers it.
#include "script_test_util.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using vmtest::runScript;

namespace {

struct Form {
    std::vector<std::string> fields;
};

int formsAlive = 0;

struct Registered {
    std::string sign, name;
    uint32_t version = 0;
    void* init = nullptr;
    size_t fields = 0;
    bool seen = false;
} reg;

int convertForm(_scriptinfo*, void* dst, void* src)
{
    Form* f = static_cast<Form*>(ldp(src));
    Form* copy = f ? new Form(*f) : nullptr;
    if (copy) ++formsAlive;
    stp(dst, copy);
    return 1;
}

int deleteForm(_scriptinfo*, void* slot)
{
    Form* f = static_cast<Form*>(ldp(slot));
    if (f) {
        delete f;
        --formsAlive;
    }
    stp(slot, nullptr);
    return 1;
}

int fieldAdd(_scriptinfo*, _myretval* rv, void* dfp, void* type, void* name, void* label, void* vmin, void* vmax,
             void* flags, void* colour)
{
    Form** slot = static_cast<Form**>(ldp(dfp)); // the address of the record's form member
    if (!slot) return 0;
    Form* f = static_cast<Form*>(ldp(slot));
    if (!f) {
        f = new Form;
        ++formsAlive;
        stp(slot, f);
    }
    const uint16_t* w = static_cast<const uint16_t*>(ldp(label));
    std::string l;
    for (; w && *w; ++w) l += char(*w);
    f->fields.push_back(std::string(static_cast<const char*>(ldp(type))) + "/" + static_cast<const char*>(ldp(name)) +
                        "/" + l + "/" + std::to_string(ldf(vmin)) + "/" + std::to_string(ldf(vmax)) + "/" +
                        std::to_string(ldu32(flags)) + "/" + std::to_string(ldu32(colour)));
    st32(rv->value, uint32_t(f->fields.size() - 1));
    return 1;
}

int effectAdd(_scriptinfo* si, _myretval* rv, void* record)
{
    st32(rv->value, 0);
    auto text = [&](const char* m) -> std::string {
        void* at = ScriptStructPtrFieldPtr(si, record, "XoEffectT", m);
        const char* t = at ? static_cast<const char*>(ldp(at)) : nullptr;
        return t ? t : "";
    };
    reg.seen = true;
    reg.sign = text("Sign");
    reg.name = text("Name");
    if (void* v = ScriptStructPtrFieldPtr(si, record, "XoEffectT", "Version")) reg.version = ldu32(v);
    if (void* f = ScriptStructPtrFieldPtr(si, record, "XoEffectT", "InitFunction")) reg.init = ldp(f);
    if (void* d = ScriptStructPtrFieldPtr(si, record, "XoEffectT", "df"))
        if (Form* form = static_cast<Form*>(ldp(d))) reg.fields = form->fields.size();
    st32(rv->value, 1);
    return 1;
}

int initCallback() { return 1; }

std::string hex(const void* p)
{
    char buf[40];
    snprintf(buf, sizeof buf, VM_SCRIPT_ADDR, reinterpret_cast<uintptr_t>(p));
    return buf;
}

TEST(Declarations, PluginRecordReachesTheHost)
{
    formsAlive = 0;
    reg = Registered{};
    _scriptinfo host{};
    host.globalDefs = 1;
    ASSERT_TRUE(ScriptExecute(&host, "#global typedef unsigned *XoDataFormT;"));
    ASSERT_TRUE(ScriptExecuteEx(&host, "#global int DeleteValue( XoDataFormT df ) = " VM_SCRIPT_ADDR ";",
                                reinterpret_cast<uintptr_t>(&deleteForm)));
    ASSERT_TRUE(ScriptExecuteEx(&host, "#global XoDataFormT Conversion( XoDataFormT df ) = " VM_SCRIPT_ADDR ";",
                                reinterpret_cast<uintptr_t>(&convertForm)));
    ASSERT_TRUE(ScriptExecute(&host,
                              "#global typedef struct {\n\tstring\t\tSign;\n\tstring\t\tName;\n\tunsigned\tVersion;\n"
                              "\tunsigned\t*InitFunction;\n\tXoDataFormT\tdf;\n\tunsigned\tHidden;\n} XoEffectT;"));
    ASSERT_TRUE(ScriptExecuteEx(&host, "#global unsigned XodfBothLimits = 0x%X;", 3u));
    ASSERT_TRUE(ScriptExecuteEx(&host, "#global unsigned XodfHideCurve = 0x%X;", 0x10u));
    ASSERT_TRUE(ScriptExecuteEx(&host,
                                "#global int XoDataFieldAdd( XoDataFormT *dfp, string type, string name, word *lname, "
                                "float vmin, float vmax, unsigned flags, unsigned c1 ) = " VM_SCRIPT_ADDR ";",
                                reinterpret_cast<uintptr_t>(&fieldAdd)));
    ASSERT_TRUE(ScriptExecuteEx(&host, "#global int EffectAdd( XoEffectT eff ) = " VM_SCRIPT_ADDR ";",
                                reinterpret_cast<uintptr_t>(&effectAdd)));
    free(host.message);

    // the plug-in's side: one text a statement, in its own environment
    static uint16_t label[] = {'O', 'p', 'a', 'c', 'i', 't', 'y', 0};
    static int32_t cell = -1;
    const uintptr_t env = reinterpret_cast<uintptr_t>(&cell);
    std::vector<std::string> texts = {
        "XoEffectT obj; obj.Name = \"Filters/Test\"; obj.Sign = \"TestSign v1\"; obj.Version = 0x5;",
        "obj.InitFunction = " + hex(reinterpret_cast<void*>(&initCallback)) + ";",
        "*(int *)" + hex(&cell) + " = XoDataFieldAdd( &obj.df, \"FloatA\", \"Opacity\", (word *)" + hex(label) +
            ", 0.0, 1.0, XodfBothLimits|XodfHideCurve, 0xFF00FF );",
        "EffectAdd( obj );",
    };
    for (const std::string& t : texts) {
        vmtest::Run r = runScript(t, env, 0);
        EXPECT_TRUE(r.ok) << t << "\n" << r.message;
        EXPECT_EQ(r.message, "") << t;
    }
    EXPECT_TRUE(reg.seen);
    EXPECT_EQ(reg.sign, "TestSign v1");
    EXPECT_EQ(reg.name, "Filters/Test");
    EXPECT_EQ(reg.version, 5u);
    EXPECT_EQ(reg.init, reinterpret_cast<void*>(&initCallback));
    EXPECT_EQ(reg.fields, 1u);
    EXPECT_EQ(cell, 0);
    // copies made for the call were released; the record's own form stays
    EXPECT_EQ(formsAlive, 1);
    EXPECT_EQ(script_env_delete_id(0, env), 1);
    EXPECT_EQ(formsAlive, 0);
    ScriptFreeAll();
}

} // namespace
