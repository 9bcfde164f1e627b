/*
 * Builds a DForm field by field for declaration scripts and attaches selector items and help texts
 * to its fields. The field natives differ in the arguments they accept; they unwrap their pointers
 * and end in one core, which creates the form on first use, resolves the type name, adds the field
 * and sets its limits and display name. The item and help natives need a form that exists already
 * and find the field by name or by index. Results travel through the return-value record, while
 * the int a native returns tells whether the call itself went through.
 */
#include "dataformdecl.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "declhelpers.h"
#include "dform.h"
#include "xostring.h"

namespace {

// Ties a script's type name to the form's field code and to the rule that chooses default limits.
struct TypeEntry {
    const char* name;
    // Has to differ from 0, because the lookup answers 0 for an unknown name and fieldAdd then
    // gives up.
    int code;
    TwFieldRule rule;
};

// Names may share a code: float and double both give DF_DOUBLE, and Alpha is FloatA under another
// rule. The search ignores case and stops at the first match, so two names that differ in case
// alone would hide one another.
const TypeEntry kTypes[] = {
    {"byte", DF_CHAR, TwFieldRule::Plain},          {"word", DF_WORD, TwFieldRule::Plain},
    {"long", DF_LONG, TwFieldRule::Plain},          {"float", DF_DOUBLE, TwFieldRule::Plain},
    {"double", DF_DOUBLE, TwFieldRule::Plain},      {"string", DF_STRING, TwFieldRule::Plain},
    {"geometry", DF_GEOMETRY, TwFieldRule::Plain},  {"time", DF_TIME, TwFieldRule::Plain},
    {"RGBcolor", DF_RGBCOLOR, TwFieldRule::Colour}, {"HLScolor", DF_HLSCOLOR, TwFieldRule::Colour},
    {"unicolor", DF_UNICOLOR, TwFieldRule::Colour}, {"FloatA", DF_FLOATA, TwFieldRule::Plain},
    {"Alpha", DF_FLOATA, TwFieldRule::Alpha},       {"Angle", DF_ANGLE, TwFieldRule::Angle},
    {"Input", DF_INPUT, TwFieldRule::Plain},        {"Inputs", DF_INPUTS, TwFieldRule::Plain},
    {"Selector", DF_SELECTOR, TwFieldRule::Plain},  {"Popup", DF_POPUP, TwFieldRule::Plain},
    {"HGroup", DF_HGROUP, TwFieldRule::Plain},      {"VGroup", DF_VGROUP, TwFieldRule::Plain},
    {"Bool", DF_BOOL, TwFieldRule::Plain},          {"Media", DF_MEDIA, TwFieldRule::Plain},
    {"Text", DF_TEXT, TwFieldRule::Plain},          {"Buffer", DF_BUFFER, TwFieldRule::Plain},
    {"button", DF_BUTTON, TwFieldRule::Plain},      {"Label", DF_LABEL, TwFieldRule::Plain},
    {"Dataset", DF_DATASET, TwFieldRule::Plain},    {"RichText", DF_RICHTEXT, TwFieldRule::Plain},
    {"WString", DF_WSTRING, TwFieldRule::Plain},
};

// The form storage a declaration passes: the address of an XoDataForm value, often a member
// of a packed script record, so it is read and written byte-wise.
void* storageOf(void* dfpSlot)
{
    // There are two levels: the slot holds the address of the storage, and the storage holds the
    // DForm pointer. Null means that no slot was passed or that it holds a null address.
    if (!dfpSlot) return nullptr;
    void* storage;
    std::memcpy(&storage, dfpSlot, sizeof storage);
    return storage;
}

// The storage must not be null, which the callers check. A null result means that no form has been
// created there yet.
DForm* loadForm(void* storage)
{
    DForm* form;
    std::memcpy(&form, storage, sizeof form);
    return form;
}

// Overwrites the pointer without deleting a form it may hold; fieldAdd calls it just when the
// loaded pointer was null.
void storeForm(void* storage, DForm* form) { std::memcpy(storage, &form, sizeof form); }

// Turns each byte into one 16-bit unit and appends a zero, so data() can be used as a terminated
// string. Reading through unsigned char keeps high bytes positive: 0xE4 becomes 0x00E4, where a
// signed char would give 0xFFE4. The text must not be null.
std::vector<unsigned short> widen(const char* text)
{
    std::vector<unsigned short> out;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) out.push_back(*p);
    out.push_back(0);
    return out;
}

// Folds two cases into one null: an argument that was not supplied and a string variable that
// holds null.
const char* textOf(char** arg) { return arg ? *arg : nullptr; }

// The field-adding core. Null pointers are arguments that were not supplied.
int fieldAdd(void* dfpSlot, const char* type, const char* name, const char* lname, const uint16_t* wname,
             const float* vmin, const float* vmax, const uint32_t* flagsIn)
{
    // The range 0 to 1 applies until the type is known; the rule of the type may replace it below.
    double bottom = vmin ? double(*vmin) : 0.0;
    double top = vmax ? double(*vmax) : 1.0;
    unsigned flags = flagsIn ? *flagsIn : 0;
    void* storage = storageOf(dfpSlot);
    if (!storage) return -1;
    DForm* form = loadForm(storage);
    // The form is created before name and type are checked, so a call that returns -1 can still
    // leave a new, empty form in the storage.
    if (!form) {
        form = new (std::nothrow) DForm;
        if (!form) return -1;
        storeForm(storage, form);
    }
    if (!name || !type) return -1;
    TwFieldRule rule;
    const int code = TwFieldTypeLookup(type, &rule);
    // This check has to precede the switch, because the lookup leaves rule unset for an unknown
    // name.
    if (code == 0) return -1;
    // Colour and angle types take the caller's range as a pair or not at all. A colour with a
    // minimum of 10 and no maximum gets 0 to 255, not 10 to 255.
    const bool bothGiven = vmin && vmax;
    switch (rule) {
        case TwFieldRule::Colour:
            if (!bothGiven) {
                bottom = 0.0;
                top = 255.0;
            }
            flags |= XodfBothLimits;
            break;
        // Keeps the limits from above, by default 0 to 1, and makes both of them binding whatever
        // flags were passed.
        case TwFieldRule::Alpha:
            flags |= XodfBothLimits;
            break;
        // Replaces an incomplete range by 0 to 360 but leaves the flags alone, so the caller
        // decides whether the limits bind.
        case TwFieldRule::Angle:
            if (!bothGiven) {
                bottom = 0.0;
                top = 360.0;
            }
            break;
        case TwFieldRule::Plain:
            break;
    }
    const int index = form->fieldAdd(code, name, 1);
    if (index < 0) return -1;
    form->paramSetDimensions(index, bottom, top, flags);
    // A wide name wins as soon as its pointer is set, even if the text is empty; in that case no
    // display name is stored and lname is not looked at.
    if (wname) {
        if (wname[0]) form->paramDnameSet(index, wname);
    } else if (lname && lname[0]) {
        const std::vector<unsigned short> w = widen(lname);
        form->paramDnameSet(index, w.data());
    }
    return index;
}

// Serves the natives that describe limits by words instead of a flag word. A null list gives flags
// 0, and no display name is set.
int oldFieldAdd(void* dfpSlot, const char* type, const char* name, const float* vmin, const float* vmax,
                const char* limfl)
{
    const uint32_t flags = TwLimitWordsFlags(limfl);
    return fieldAdd(dfpSlot, type, name, nullptr, nullptr, vmin, vmax, &flags);
}

// Unlike fieldAdd, this does not create a form: null comes back for a missing slot as well as for
// storage without a form.
DForm* formOf(void* dfSlot)
{
    void* storage = storageOf(dfSlot);
    return storage ? loadForm(storage) : nullptr;
}

// Compares with regard to case, unlike the type names, and returns the first field that matches.
// The form must not be null.
int fieldByName(DForm* form, const char* name)
{
    if (!name) return -1;
    for (int i = 0; i < form->fieldsNumber(); ++i) {
        const char* n = form->paramName(i);
        if (n && std::strcmp(n, name) == 0) return i;
    }
    return -1;
}

// The form in a data-form slot and its field of the given name; -1 when either is missing.
int namedField(void* dfSlot, char** name, DForm** form)
{
    *form = formOf(dfSlot);
    // A result of 0 or more guarantees that *form is set, which the callers rely on when they use
    // the form after checking the index alone.
    return *form ? fieldByName(*form, textOf(name)) : -1;
}

// Adds an item to a selector field ("- ??? -" without a text); the result is 1 when it was added.
void selItemAdd(_myretval* rv, DForm* form, int field, char** s, uint32_t* id)
{
    // The placeholder replaces a null text only; an empty string is added as it is. A missing id
    // counts as 0.
    const char* text = textOf(s) ? textOf(s) : "- ??? -";
    TwSetResultInt(rv, form->selectorAddItem(field, text, id ? *id : 0, 0) ? 1 : 0);
}

bool inRange(DForm* form, int field) { return field >= 0 && field < form->fieldsNumber(); }

// Answers 1 for an empty or null text too, and leaves the help text of the field as it was.
int helpSet(DForm* form, int field, const char* help)
{
    if (help && help[0]) {
        const std::vector<unsigned short> w = widen(help);
        form->paramHelpSet(field, w.data());
    }
    return 1;
}

} // namespace

// Writes *rule on a match only, and rule itself may be null when the caller wants just the code.
int TwFieldTypeLookup(const char* name, TwFieldRule* rule)
{
    if (!name) return 0;
    for (const TypeEntry& e : kTypes) {
        if (XoStricmp(name, e.name) == 0) {
            if (rule) *rule = e.rule;
            return e.code;
        }
    }
    return 0;
}

// Collects bits word by word: "top,mdvideo" gives 2 | 4 = 6. The word both sets the flags to 3
// instead of adding to them, so order counts: "both,mdaudio" gives 3 | 8 = 11, while
// "mdaudio,both" gives 3. Unknown words are skipped.
unsigned TwLimitWordsFlags(const char* words)
{
    if (!words || !words[0]) return 0;
    // Work buffer of 256 bytes: a longer list is read up to its 255th character.
    const std::string text(words, std::min<size_t>(std::strlen(words), 255));
    unsigned flags = 0;
    size_t start = 0;
    // The last word has no comma after it, so the end of the text stands in for one. For "top,up"
    // (6 characters) start goes 0, 4, 7, and 7 > 6 ends the loop. Blanks are not trimmed, so "
    // top" matches nothing.
    for (int n = 0; n < 16 && start <= text.size(); ++n) {
        size_t comma = text.find(',', start);
        if (comma == std::string::npos) comma = text.size();
        const std::string word = text.substr(start, comma - start);
        const char* w = word.c_str();
        if (XoStricmp(w, "bottom") == 0 || XoStricmp(w, "down") == 0)
            flags |= 1;
        else if (XoStricmp(w, "top") == 0 || XoStricmp(w, "up") == 0)
            flags |= 2;
        else if (XoStricmp(w, "both") == 0)
            flags = 3;
        else if (XoStricmp(w, "mdvideo") == 0)
            flags |= 4;
        else if (XoStricmp(w, "mdaudio") == 0)
            flags |= 8;
        start = comma + 1;
    }
    return flags;
}

// Adds a field with the default limits of its type. The script receives the index of the new
// field, or -1 on failure.
int MyDataFieldAdd3(_scriptinfo*, _myretval* rv, void* dfp, char** type, char** name)
{
    TwSetResultInt(rv, oldFieldAdd(dfp, textOf(type), textOf(name), nullptr, nullptr, nullptr));
    return 1;
}

// The unnamed last argument is accepted and ignored, so the result is that of MyDataFieldAdd3.
int MyDataFieldAdd4(_scriptinfo*, _myretval* rv, void* dfp, char** type, char** name, uint32_t*)
{
    TwSetResultInt(rv, oldFieldAdd(dfp, textOf(type), textOf(name), nullptr, nullptr, nullptr));
    return 1;
}

// Passes the limits on with flags 0, so for a plain type the range is stored without being marked
// as binding.
int MyDataFieldAdd5(_scriptinfo*, _myretval* rv, void* dfp, char** type, char** name, float* vmin, float* vmax)
{
    TwSetResultInt(rv, oldFieldAdd(dfp, textOf(type), textOf(name), vmin, vmax, nullptr));
    return 1;
}

int MyDataFieldAdd6(_scriptinfo*, _myretval* rv, void* dfp, char** type, char** name, float* vmin, float* vmax,
                    char** limfl)
{
    TwSetResultInt(rv, oldFieldAdd(dfp, textOf(type), textOf(name), vmin, vmax, textOf(limfl)));
    return 1;
}

int MyDataFieldAdd7(_scriptinfo* si, _myretval* rv, void* dfp, char** type, char** name, float* vmin, float* vmax,
                    char** limfl, uint32_t*)
{
    return MyDataFieldAdd6(si, rv, dfp, type, name, vmin, vmax, limfl);
}

// Takes three more arguments than MyDataFieldAdd6 and drops them.
int MyDataFieldAdd9(_scriptinfo* si, _myretval* rv, void* dfp, char** type, char** name, float* vmin, float* vmax,
                    char** limfl, uint32_t*, uint32_t*, uint32_t*)
{
    return MyDataFieldAdd6(si, rv, dfp, type, name, vmin, vmax, limfl);
}

// The display name arrives as 8-bit text and is widened in fieldAdd; flags count as 0.
int myXoDataFieldAdd4l(_scriptinfo*, _myretval* rv, void* dfp, char** type, char** name, char** lname)
{
    TwSetResultInt(rv, fieldAdd(dfp, textOf(type), textOf(name), textOf(lname), nullptr, nullptr, nullptr, nullptr));
    return 1;
}

int myXoDataFieldAdd6(_scriptinfo*, _myretval* rv, void* dfp, char** type, char** name, char** lname, float* vmin,
                      float* vmax)
{
    TwSetResultInt(rv, fieldAdd(dfp, textOf(type), textOf(name), textOf(lname), nullptr, vmin, vmax, nullptr));
    return 1;
}

int myXoDataFieldAdd7(_scriptinfo*, _myretval* rv, void* dfp, char** type, char** name, char** lname, float* vmin,
                      float* vmax, uint32_t* flags)
{
    TwSetResultInt(rv, fieldAdd(dfp, textOf(type), textOf(name), textOf(lname), nullptr, vmin, vmax, flags));
    return 1;
}

// Has as many arguments as myXoDataFieldAdd4l, but the last one is a flag word and not a display
// name.
int myXoDataFieldAdd4f(_scriptinfo*, _myretval* rv, void* dfp, char** type, char** name, uint32_t* flags)
{
    TwSetResultInt(rv, fieldAdd(dfp, textOf(type), textOf(name), nullptr, nullptr, nullptr, nullptr, flags));
    return 1;
}

int myXoDataFieldAdd5lf(_scriptinfo*, _myretval* rv, void* dfp, char** type, char** name, char** lname, uint32_t* flags)
{
    TwSetResultInt(rv, fieldAdd(dfp, textOf(type), textOf(name), textOf(lname), nullptr, nullptr, nullptr, flags));
    return 1;
}

int myXoDataFieldAdd8(_scriptinfo* si, _myretval* rv, void* dfp, char** type, char** name, char** lname, float* vmin,
                      float* vmax, uint32_t* flags, uint32_t*)
{
    return myXoDataFieldAdd7(si, rv, dfp, type, name, lname, vmin, vmax, flags);
}

int myXoDataFieldAdd10(_scriptinfo* si, _myretval* rv, void* dfp, char** type, char** name, char** lname, float* vmin,
                       float* vmax, uint32_t* flags, uint32_t*, uint32_t*, uint32_t*)
{
    return myXoDataFieldAdd7(si, rv, dfp, type, name, lname, vmin, vmax, flags);
}

// Forwards to the seven-argument form, whose declaration comes from the header because its body
// follows below.
int myXoDataFieldAddW8(_scriptinfo* si, _myretval* rv, void* dfp, char** type, char** name, uint16_t** lname,
                       float* vmin, float* vmax, uint32_t* flags, uint32_t*)
{
    return myXoDataFieldAddW7(si, rv, dfp, type, name, lname, vmin, vmax, flags);
}

int myXoDataFieldAddW7(_scriptinfo*, _myretval* rv, void* dfp, char** type, char** name, uint16_t** lname, float* vmin,
                       float* vmax, uint32_t* flags)
{
    // Stands in for a missing name, so that fieldAdd takes its wide branch, sees an empty text and
    // sets no display name.
    static const uint16_t empty[1] = {0};
    const uint16_t* w = lname ? (*lname ? *lname : empty) : empty;
    TwSetResultInt(rv, fieldAdd(dfp, textOf(type), textOf(name), nullptr, w, vmin, vmax, flags));
    return 1;
}

int myXoDataFieldAddW5(_scriptinfo*, _myretval* rv, void* dfp, char** type, char** name, uint16_t** lname,
                       uint32_t* flags)
{
    static const uint16_t empty[1] = {0};
    const uint16_t* w = lname ? (*lname ? *lname : empty) : empty;
    TwSetResultInt(rv, fieldAdd(dfp, textOf(type), textOf(name), nullptr, w, nullptr, nullptr, flags));
    return 1;
}

// The result is set to 0 first, so a missing form or an unknown field needs no branch of its own.
int myXoDataFieldHelp(_scriptinfo*, _myretval* rv, void* dfp, char** name, char** help)
{
    TwSetResultInt(rv, 0);
    DForm* form;
    const int field = namedField(dfp, name, &form);
    if (field >= 0) TwSetResultInt(rv, helpSet(form, field, textOf(help)));
    return 1;
}

int myXoDataFieldHelpbyId(_scriptinfo*, _myretval* rv, void* dfp, int32_t* pid, char** help)
{
    TwSetResultInt(rv, 0);
    DForm* form = formOf(dfp);
    if (form && pid && inRange(form, *pid)) TwSetResultInt(rv, helpSet(form, *pid, textOf(help)));
    return 1;
}

// The text is already 16-bit and goes to the form without widening. A null text gives 0 here,
// whereas the 8-bit variant answers 1 for it; an empty text gives 1 in both.
int myXoDataFieldHelpbyId_W(_scriptinfo*, _myretval* rv, void* dfp, int32_t* pid, uint16_t** help)
{
    TwSetResultInt(rv, 0);
    DForm* form = formOf(dfp);
    const uint16_t* text = help ? *help : nullptr;
    if (form && pid && inRange(form, *pid) && text) {
        if (text[0]) form->paramHelpSet(*pid, text);
        TwSetResultInt(rv, 1);
    }
    return 1;
}

int MyDataFieldSelItemAdd(_scriptinfo*, _myretval* rv, void* df, char** pname, char** s, uint32_t* id)
{
    TwSetResultInt(rv, 0);
    DForm* form;
    const int field = namedField(df, pname, &form);
    if (field >= 0) selItemAdd(rv, form, field, s, id);
    return 1;
}

// Separates the failures: 0 for a missing form or an item the form refused, -1 for a missing or
// out-of-range index. The variant by name answers 0 in all these cases.
int MyDataFieldSelItemAddById(_scriptinfo*, _myretval* rv, void* df, int32_t* pid, char** s, uint32_t* id)
{
    TwSetResultInt(rv, 0);
    DForm* form = formOf(df);
    if (!form) return 1;
    if (!pid || !inRange(form, *pid)) {
        TwSetResultInt(rv, -1);
        return 1;
    }
    selItemAdd(rv, form, *pid, s, id);
    return 1;
}

// There is no placeholder in this variant: a null text gives 0, and it is tested before the index,
// so a null text with a bad index gives 0 and not -1.
int MyDataFieldSelItemAddById_W(_scriptinfo*, _myretval* rv, void* df, int32_t* pid, uint16_t** s, uint32_t* id)
{
    TwSetResultInt(rv, 0);
    DForm* form = formOf(df);
    const uint16_t* text = s ? *s : nullptr;
    if (!form || !text) return 1;
    if (!pid || !inRange(form, *pid)) {
        TwSetResultInt(rv, -1);
        return 1;
    }
    TwSetResultInt(rv, form->selectorAddItemW(*pid, text, id ? *id : 0, 0) ? 1 : 0);
    return 1;
}

// Group items are stored through the selector call and share one fixed label, so the id is what
// tells them apart.
int MyDataFieldGroupItemAdd(_scriptinfo*, _myretval* rv, void* df, char** group, uint32_t* id)
{
    TwSetResultInt(rv, 0);
    DForm* form;
    const int field = namedField(df, group, &form);
    if (field < 0) return 1;
    TwSetResultInt(rv, form->selectorAddItem(field, "Group item", id ? *id : 0, 0) ? 1 : 0);
    return 1;
}

// The id is signed here and converted to unsigned on the way: -1 is stored as 4294967295.
int MyDataFieldGroupItemAddById(_scriptinfo*, _myretval* rv, void* df, int32_t* pid, int32_t* id)
{
    TwSetResultInt(rv, 0);
    DForm* form = formOf(df);
    if (!form) return 1;
    if (!pid || !inRange(form, *pid)) {
        TwSetResultInt(rv, -1);
        return 1;
    }
    TwSetResultInt(rv, form->selectorAddItem(*pid, "Group item", id ? unsigned(*id) : 0, 0) ? 1 : 0);
    return 1;
}

// The slot refers to the form pointer directly, one level less than for the field natives. The
// pointer is nulled after the delete, so a repeated call deletes null, which does nothing.
int MyDataFormDeleteValue(_scriptinfo*, void* slot)
{
    if (!slot) return 1;
    DForm* form;
    std::memcpy(&form, slot, sizeof form);
    delete form;
    form = nullptr;
    std::memcpy(slot, &form, sizeof form);
    return 1;
}

// Gives the destination a form of its own. Its former content is overwritten unread, so a form
// held there has to be deleted beforehand. A null source yields a null form and counts as success;
// if allocation or copying fails, the destination becomes null and 0 is returned.
int MyConvertDataForm2DataForm(_scriptinfo*, void* destination, void* source)
{
    if (!destination) return 0;
    DForm* src = nullptr;
    if (source) std::memcpy(&src, source, sizeof src);
    DForm* copy = nullptr;
    if (src) {
        copy = new (std::nothrow) DForm;
        if (!copy || !copy->copyFrom(src)) {
            delete copy;
            copy = nullptr;
            std::memcpy(destination, &copy, sizeof copy);
            return 0;
        }
    }
    std::memcpy(destination, &copy, sizeof copy);
    return 1;
}
