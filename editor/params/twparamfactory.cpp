/*
 * Maps a field type code to a function that makes its control, through one table shared by all the
 * functions here. Lookups read the table at call time, so a maker put in by setMaker serves every
 * control made afterwards, data-set items included, while existing controls stay as they are.
 */
#include "twparamfactory.h"

#include <array>

#include "dform.h"
#include "twparambutton.h"
#include "twparamchoice.h"
#include "twparamgroup.h"
#include "twparamnumber.h"
#include "twparamref.h"
#include "twparamangle.h"
#include "twparamcolor.h"
#include "twparamslider.h"
#include "twparamtext.h"

namespace {

constexpr int kCodes = 64;

// Gives a control class's constructor the plain function signature the table stores. The new
// control belongs to its Qt parent.
template <typename T>
TwParamCtrl* make(QWidget* parent, DForm* df, void* data, int field, int item)
{
    return new T(parent, df, data, field, item);
}

TwParamCtrl* makeInteger(QWidget* parent, DForm* df, void* data, int field, int item)
{
    return new TwParamCtrl_Number(parent, df, data, field, item, 1);
}

TwParamCtrl* makeReal(QWidget* parent, DForm* df, void* data, int field, int item)
{
    return new TwParamCtrl_Number(parent, df, data, field, item, 0);
}

std::array<TwParamCtrlMaker, kCodes>& table()
{
    // Being local to the function, the table is filled on first use, so setMaker works even from
    // another file's static initialiser. Codes not listed stay null, which means no control.
    static std::array<TwParamCtrlMaker, kCodes> t = [] {
        std::array<TwParamCtrlMaker, kCodes> m{};
        m[DF_LONG] = &makeInteger;
        m[DF_KEYFLOAT] = &make<TwParamCtrl_Slider>;
        m[DF_FLOAT] = &makeReal;
        m[DF_GEOMETRY] = &make<TwParamCtrl_Geometry>;
        m[DF_STRING] = &make<TwParamCtrl_LineText>;
        m[DF_DOUBLE] = &makeReal;
        m[DF_INPUT] = &make<TwParamCtrl_Input>;
        m[DF_INPUTS] = &make<TwParamCtrl_Inputs>;
        m[DF_RGBCOLOR] = &make<TwParamCtrl_Color>;
        m[DF_FLOATA] = &make<TwParamCtrl_Slider>;
        m[DF_ANGLE] = &make<TwParamCtrl_Angle>;
        m[DF_SELECTOR] = &make<TwParamCtrl_Selector>;
        m[DF_BOOL] = &make<TwParamCtrl_Checkbox>;
        m[DF_MEDIA] = &make<TwParamCtrl_Media>;
        m[DF_TEXT] = &make<TwParamCtrl_Text>;
        m[DF_BUTTON] = &make<TwParamCtrl_Button>;
        m[DF_HGROUP] = &make<TwParamCtrl_HGroup>;
        m[DF_VGROUP] = &make<TwParamCtrl_VGroup>;
        m[DF_DATASET] = &make<TwParamCtrl_DataSet>;
        m[DF_POPUP] = &make<TwParamCtrl_Selector>;
        m[DF_LABEL] = &make<TwParamCtrl_Label>;
        m[DF_RICHTEXT] = &make<TwParamCtrl_RichText>;
        return m;
    }();
    return t;
}

} // namespace

namespace TwParamCtrlFactory {

// The range check comes before indexing: codes 0 to 63 reach the table, while -1 or 64 give null.
TwParamCtrlMaker maker(int type) { return type >= 0 && type < kCodes ? table()[size_t(type)] : nullptr; }

TwParamCtrlMaker dataSetMaker(int type)
{
    switch (type) {
        case DF_LONG:
        case DF_KEYFLOAT:
        case DF_FLOATA:
        case DF_FLOAT:
        case DF_DOUBLE:
        case DF_INPUT:
        case DF_RGBCOLOR:
        case DF_ANGLE:
            // The switch only decides which types are allowed; the maker comes from the shared
            // table and may be null if setMaker removed it.
            return maker(type);
        default:
            return nullptr;
    }
}

int itemIndex(int type) { return type == DF_DATASET ? -1 : 0; }

TwParamCtrlMaker setMaker(int type, TwParamCtrlMaker m)
{
    // A null result can mean a code out of range, where nothing was stored, or an entry that was
    // empty before. A caller that restores the old maker later can pass null back.
    if (type < 0 || type >= kCodes) return nullptr;
    TwParamCtrlMaker old = table()[size_t(type)];
    table()[size_t(type)] = m;
    return old;
}

} // namespace TwParamCtrlFactory
