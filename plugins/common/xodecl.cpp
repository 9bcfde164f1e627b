/*
 * Turns a constant descriptor into script statements and runs them on the host one at a time.
 * declare sends the header, then the optional statements in the order the descriptor gives, then
 * each field through declareField, and EffectAdd last. The statements share the script variable
 * named by e.var, so later ones depend on earlier ones, and a field's id is read back from its
 * cell once its statement has run. The results of the single runs are not looked at.
 */
#include "xodecl.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "asciicase.h"
#include "xoglue.h"

namespace xo {

bool hostNamed(const t_XoHostInfo* host, const char* name)
{
    return host && host->productName && vmAsciiCaseCompare(host->productName, name) == 0;
}

bool hostNamedExactly(const t_XoHostInfo* host, const char* name)
{
    return host && host->productName && std::strcmp(host->productName, name) == 0;
}

unsigned kernelVersion(t_XoHostInfo* host)
{
    // The script writes into this local through its printed address, so the starting 0 is what
    // comes back when the statement does not run.
    unsigned version = 0;
    XoScriptExecuteHi(host, "*(unsigned *)" XO_ADDR " = VaVavureVersion();", XO_PTR(&version));
    return version;
}

const uint16_t* translate(t_XoHostInfo* host, const char* context, const char* text)
{
    // A null result is passed on as it is; the statements built from it then print the address as
    // 0x0.
    if (!host || !host->functions || !host->functions->myQTranslate) return nullptr;
    return host->functions->myQTranslate(host, context, text);
}

namespace {

// Appends printf-formatted text.
void add(std::string& s, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void add(std::string& s, const char* fmt, ...)
{
    char part[1024];
    va_list args;
    va_start(args, fmt);
    const int n = std::vsnprintf(part, sizeof part, fmt, args);
    va_end(args);
    // vsnprintf returns the full length without the terminating zero, so 1023 still fits and 1024
    // does not. The first pass has used up args, which is why it is started again for the larger
    // buffer.
    if (n >= int(sizeof part)) {
        std::string big(size_t(n) + 1, '\0');
        va_start(args, fmt);
        std::vsnprintf(big.data(), big.size(), fmt, args);
        va_end(args);
        big.resize(size_t(n));
        s += big;
        return;
    }
    if (n > 0) s.append(part, size_t(n));
}

// The finished text goes through "%s" so that a percent sign inside a label or help text is not
// taken as a format.
void run(t_XoHostInfo* host, const std::string& text) { XoScriptExecuteHi(host, "%s", text.c_str()); }

// A text argument: inline in quotes or translated by address (the statement is run before the
// next translation).
void addText(std::string& s, t_XoHostInfo* host, Text how, const char* context, const char* text)
{
    if (how == Text::Inline)
        add(s, ", \"%s\"", text);
    else if (how == Text::Translated)
        add(s, ", (word *)" XO_ADDR, XO_PTR(translate(host, context, text)));
}

void declareField(t_XoHostInfo* host, const Effect& e, const Field& f, int index)
{
    const char* context = f.context ? f.context : e.context;
    std::string s;
    // The assignment in front makes the script store the new field's id straight into the
    // plug-in's own int.
    if (f.cell) add(s, e.parenCells ? "*((int *)" XO_ADDR ") = " : "*(int *)" XO_ADDR " = ", XO_PTR(f.cell));
    if (f.older) {
        add(s, "DataFieldAdd( &%s.df, \"%s\", \"%s\"", e.var, f.kind, f.name);
        if (f.olderTail) add(s, ", %s", f.olderTail);
    } else {
        add(s, "XoDataFieldAdd( &%s.df, \"%s\", \"%s\"", e.var, f.kind, f.name);
        addText(s, host, f.label, context, f.labelText);
        // %f gives six decimals, so limits 0 and 1 print as ", 0.000000,1.000000".
        if (f.limits) add(s, ", %f,%f", f.low, f.high);
        if (f.flags) add(s, ", %s", f.flags);
        if (f.colour) add(s, ", %s", f.colour);
    }
    s += " );";
    run(host, s);

    // Must come after the run above, which fills the cell. A field without a cell uses its
    // position in the descriptor as its id.
    const int id = f.cell ? *f.cell : index;
    for (int k = 0; k < f.itemCount; ++k) {
        const Item& item = f.items[k];
        // The comparison is strict: an item with aboveVersion 5 is left out on version 5. With a
        // null host such items are left out too.
        if (item.aboveVersion && !(host && uint32_t(host->hostVersion) > item.aboveVersion)) continue;
        s.clear();
        add(s, "DataFieldSelItemAddById( &%s.df, %d", e.var, id);
        addText(s, host, f.itemLabels, context, item.label);
        add(s, ", 0x%X );", item.value);
        run(host, s);
    }
    // The members' ids are read from their cells here, so a group has to stand after its members
    // in the descriptor's field list.
    for (int k = 0; k < f.memberCount; ++k) {
        s.clear();
        if (f.membersById)
            add(s, "DataFieldGroupItemAddById( &%s.df, %d, %d );", e.var, id, *f.members[k]);
        else
            add(s, "DataFieldGroupItemAdd( &%s.df, \"%s\", 0x%X );", e.var, f.name, unsigned(*f.members[k]));
        run(host, s);
    }
    if (f.help == Text::Translated) {
        s.clear();
        add(s, "XoDataFieldHelpbyId( &%s.df, %d, (word *)" XO_ADDR " );", e.var, id,
            XO_PTR(translate(host, context, f.helpText)));
        run(host, s);
    } else if (f.help == Text::Inline) {
        s.clear();
        add(s, "XoDataFieldHelp( &%s.df, \"%s\", \"%s\" );", e.var, f.name, f.helpText);
        run(host, s);
    }
}

} // namespace

int declare(t_XoHostInfo* host, const Effect& e, bool hidden)
{
    std::string s;
    if (e.header == Header::Combined) {
        add(s, "XoEffect %s; %s.Name = \"%s\"; %s.Sign = \"%s\"; %s.Version = 0x%X;", e.var, e.var, e.name, e.var,
            e.sign, e.var, e.version);
        run(host, s);
    } else {
        add(s, "XoEffect %s;", e.var);
        run(host, s);
        s.clear();
        add(s, "%s.Sign = \"%s\";", e.var, e.sign);
        run(host, s);
        s.clear();
        add(s, "%s.Name = \"%s\";", e.var, e.name);
        run(host, s);
        s.clear();
        add(s, "%s.Version = %u;", e.var, e.version);
        run(host, s);
    }
    // The string decides both order and presence: a letter left out drops its statement, and an
    // unknown letter adds nothing.
    for (const char* o = e.order; *o; ++o) {
        s.clear();
        switch (*o) {
            case 'D':
                if (e.description == Text::Inline)
                    add(s, "%s.Description = (char *)" XO_ADDR ";", e.var, XO_PTR(e.descriptionText));
                else if (e.description == Text::Translated)
                    add(s, "%s.DescriptionW = (word *)" XO_ADDR ";", e.var,
                        XO_PTR(translate(host, e.context, e.descriptionText)));
                break;
            case 'I':
                if (e.icon) add(s, "%s.Icon = XoPicFromXPM( " XO_ADDR " );", e.var, XO_PTR(e.icon));
                break;
            case 'M':
                if (e.iconMode) add(s, "%s.DefaultIconMode = \"%s\";", e.var, e.iconMode);
                break;
            case 'H':
                if (hidden) add(s, "%s.Hidden = 1;", e.var);
                break;
            case 'T':
                if (e.type) add(s, "%s.Type = \"%s\";", e.var, e.type);
                break;
            case 'C':
                for (int k = 0; k < e.callbackCount; ++k) {
                    s.clear();
                    add(s, "%s.%s = " XO_ADDR ";", e.var, e.callbacks[k].field, XO_PTR(e.callbacks[k].function));
                    run(host, s);
                }
                // Each callback has already run as its own statement; without this the last one
                // would run a second time below.
                s.clear();
                break;
        }
        // An optional part the descriptor lacks leaves the text empty, and no empty statement is
        // sent.
        if (!s.empty()) run(host, s);
    }
    for (int k = 0; k < e.fieldCount; ++k) declareField(host, e, e.fields[k], k);
    s.clear();
    add(s, "EffectAdd( %s );", e.var);
    run(host, s);
    return 1;
}

} // namespace xo
