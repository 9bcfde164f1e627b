/*
 * Turns a transition's table into host script statements, default parameter values and rendered
 * frames. declare has the host write each new field's id into t.ids, and init and render address
 * parameters through those ids, so declare has to run before either. Slots 0 and 1 belong to the
 * inputs, slot 2 to the order selector, and table field k sits at slot 3 + k throughout. render
 * gathers the parameters for the current position into a Frame and returns what the renderer
 * returns.
 */
#include "transition.h"

#include <cstring>
#include <utility>

#include "xodecl.h"
#include "xofields.h"

namespace tw {

namespace {

// The first Kind::None ends the list, so fields after a gap are ignored; a table with all 8
// entries filled needs no terminator.
int fieldCount(const Transition& t)
{
    int n = 0;
    while (n < kMaxFields && t.fields[n].kind != Kind::None) ++n;
    return n;
}

// Counts labels up to the first null. A field without labels gives 0, so items prints nothing for
// it.
int itemCount(const Field& f)
{
    int n = 0;
    while (n < kMaxItems && f.items[n]) ++n;
    return n;
}

const char* contextOf(const Transition& t)
{
    // An explicit context wins; otherwise a menu name "a/b" gives "b", and one without a slash is
    // used whole.
    if (t.context) return t.context;
    const char* slash = std::strrchr(t.menu, '/');
    return slash ? slash + 1 : t.menu;
}

// A translated text's address; the host's buffer lives until the next translation, so each
// statement is run right after the translation it prints.
uintptr_t tr(t_XoHostInfo* host, const char* context, const char* text)
{
    return XO_PTR(xo::translate(host, context, text));
}

const char* kindName(Kind k)
{
    switch (k) {
        case Kind::Selector:
            return "Selector";
        case Kind::Long:
            return "Long";
        case Kind::Bool:
            return "Bool";
        case Kind::RGBcolor:
            return "RGBcolor";
        case Kind::FloatA:
            return "FloatA";
        case Kind::Alpha:
            return "Alpha";
        case Kind::None:
            break;
    }
    return "";
}

void help(t_XoHostInfo* host, const char* context, int id, const char* text)
{
    XoScriptExecuteHi(host, "XoDataFieldHelpbyId( &obj.df, %d, (word *)" XO_ADDR " );", id, tr(host, context, text));
}

// A label's index is its stored value: the third label is added as 0x2, and render reads 2 when it
// is chosen.
void items(t_XoHostInfo* host, const char* context, int id, const char* const* labels, int n)
{
    for (int k = 0; k < n; ++k)
        XoScriptExecuteHi(host, "DataFieldSelItemAddById( &obj.df, %d, (word *)" XO_ADDR ", 0x%X );", id,
                          tr(host, context, labels[k]), unsigned(k));
}

// The script receives the address of cell and stores the new field's id there.
void field(t_XoHostInfo* host, const char* context, const Field& f, int* cell)
{
    const char* kind = kindName(f.kind);
    // No other translation may come between this one and the statement that prints label, so the
    // help text is translated later.
    const uintptr_t label = tr(host, context, f.label);
    // Long and FloatA alone print limits, both as %f: a range of 1 to 8 goes out as
    // 1.000000,8.000000.
    if (f.kind == Kind::Long || f.kind == Kind::FloatA)
        XoScriptExecuteHi(
            host, "*((int *)" XO_ADDR ") = XoDataFieldAdd( &obj.df, \"%s\", \"%s\", (word *)" XO_ADDR ", %f,%f, %s );",
            XO_PTR(cell), kind, f.name, label, f.low, f.high, f.flags ? f.flags : "XodfMinLimit|XodfMaxLimit");
    else
        XoScriptExecuteHi(host,
                          "*((int *)" XO_ADDR ") = XoDataFieldAdd( &obj.df, \"%s\", \"%s\", (word *)" XO_ADDR ", %s );",
                          XO_PTR(cell), kind, f.name, label, f.flags ? f.flags : "XodfNone");
    // *cell holds this field's id only once the add statement above has run.
    help(host, context, *cell, f.help);
    items(host, context, *cell, f.items, itemCount(f));
}

} // namespace

// The statements share the script variable obj: it is created first, filled in between, and
// registered by EffectAdd last.
int declare(t_XoHostInfo* host, Transition& t)
{
    const char* context = contextOf(t);
    XoScriptExecuteHi(host, "XoEffect obj; obj.Name = \"%s\"; obj.Sign = \"%s\"; obj.Version = 0x%X;", t.menu, t.sign,
                      1u);
    XoScriptExecuteHi(host, "obj.Type = \"Transition\";");
    XoScriptExecuteHi(host, "obj.DescriptionW = (word *)" XO_ADDR ";", tr(host, context, t.description));
    XoScriptExecuteHi(host, "obj.InitFunction = " XO_ADDR ";", XO_PTR(t.init));
    XoScriptExecuteHi(host, "obj.RenderVideoFunctionRT = " XO_ADDR ";", XO_PTR(t.render));
    if (t.deleteUserData) XoScriptExecuteHi(host, "obj.DeleteUserData = " XO_ADDR ";", XO_PTR(t.deleteUserData));
    for (int k = 0; k < 2; ++k)
        XoScriptExecuteHi(host, "*((int *)" XO_ADDR ") = XoDataFieldAdd( &obj.df, \"Input\", \"%s\", \"%s\", %s );",
                          XO_PTR(&t.ids[k]), k ? "InputB" : "InputA", k ? "Input B" : "Input A", "XodfNone");
    // Value 0 keeps the inputs as they are; 1 makes render exchange them.
    const Field order =
        selector("TransType", "Transition", "Specifies the order the clips will change.", t.order[0], t.order[1]);
    field(host, context, order, &t.ids[2]);
    const int n = fieldCount(t);
    for (int k = 0; k < n; ++k) field(host, context, t.fields[k], &t.ids[3 + k]);
    XoScriptExecuteHi(host, "EffectAdd( obj );");
    return 1;
}

int init(t_XoHostInfo* host, const Transition& t)
{
    XoHostFunctions* fn = host->functions;
    fn->myParamIntSet(host, t.ids[2], 0, 0);
    // Walks all the slots: an unused Step is None and does nothing, so unlike in the field list a
    // gap doesn't end it.
    for (const Step& s : t.steps) {
        const int id = t.ids[3 + s.field];
        switch (s.op) {
            case Step::Int:
                fn->myParamIntSet(host, id, 0, s.value);
                break;
            case Step::Colour: {
                _color_t c{s.bgra[0], s.bgra[1], s.bgra[2], s.bgra[3]};
                fn->myParamColorRGBSet(host, id, 0, &c, 1.0);
                break;
            }
            // Steps may name one field several times with different times, which is how a curve
            // gets its start and end values.
            case Step::Key:
                fn->myParamFloatSet(host, id, 0, s.time, s.key);
                break;
            case Step::None:
                break;
        }
    }
    return 1;
}

// Returns 0 with an error text when the call can't be drawn, and 1 without calling draw when the
// picture is empty.
int render(t_XoHostInfo* host, const Transition& t, Renderer draw)
{
    XoHostFunctions* fn = host->functions;
    if (host->bitsPerPixel != 32) {
        fn->TwErrorSet(host, "Unsupported pixel size");
        return 0;
    }
    if (!draw) {
        fn->TwErrorSet(host, "Transition not available yet");
        return 0;
    }
    if (!host->inputA || !host->inputB || !host->output) {
        fn->TwErrorSet(host, "Missing frame buffer");
        return 0;
    }
    // The exchange is made in the host's record and must precede the reads into fr.A and fr.B; a
    // renderer looking through fr.host sees the same order.
    if (fn->myParamIntGet(host, t.ids[2], 0) != 0) std::swap(host->inputA, host->inputB);

    // Zeroed so that slots of v, f and colour that don't match a field's kind, and pen without a
    // colour field, read 0.
    Frame fr{};
    fr.host = host;
    fr.W = int(host->width);
    fr.H = int(host->height);
    // A position outside the transition is its nearest end: every renderer writes a whole frame.
    fr.p = xo::unitClamp(host->position);
    fr.A = static_cast<const uint32_t*>(host->inputA);
    fr.B = static_cast<const uint32_t*>(host->inputB);
    fr.out = static_cast<uint32_t*>(host->output);
    bool penSet = false;
    const int n = fieldCount(t);
    // Values keep their table index: if field 0 is a Selector and field 1 a FloatA, the renderer
    // reads v[0] and f[1].
    for (int k = 0; k < n; ++k) {
        const Field& f = t.fields[k];
        const int id = t.ids[3 + k];
        switch (f.kind) {
            case Kind::Selector:
                fr.v[k] = xo::selectorIn(host, id, itemCount(f));
                break;
            case Kind::Long:
                fr.v[k] = xo::intIn(host, id, int(f.low), int(f.high));
                break;
            case Kind::Bool:
                fr.v[k] = xo::boolOf(host, id) ? 1 : 0;
                break;
            case Kind::RGBcolor:
                fr.colour[k] = word(xo::colourAt(host, id, fr.p));
                // Later colour fields leave the pen alone; they are reached through colour[k].
                if (!penSet) fr.pen = fr.colour[k];
                penSet = true;
                break;
            case Kind::FloatA:
                fr.f[k] = xo::floatIn(host, id, fr.p, f.low, f.high);
                break;
            case Kind::Alpha:
                fr.f[k] = xo::floatIn(host, id, fr.p, 0.0, 1.0);
                break;
            case Kind::None:
                break;
        }
    }
    // Widths and heights are signed in the record's contract; nothing to draw is drawn.
    if (int32_t(host->width) <= 0 || int32_t(host->height) <= 0) return 1;
    // Here the buffers are non-null, both sizes are positive and p is clamped, so renderers
    // needn't check these again.
    return draw(fr);
}

} // namespace tw
