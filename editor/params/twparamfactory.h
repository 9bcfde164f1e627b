// The control factory's table: a field type code to the maker of its control. The block builds
// one control per field with it, the data set one per item with the data-set table (a subset of
// the same makers). Kinds built elsewhere (the slider, angle and colour controls) register their
// makers over the ones here.
#pragma once

class DForm;
class QWidget;
class TwParamCtrl;

using TwParamCtrlMaker = TwParamCtrl* (*)(QWidget* parent, DForm* form, void* data, int field, int item);

namespace TwParamCtrlFactory {

// The maker of a field type code; null for codes that get no control.
TwParamCtrlMaker maker(int type);
// The maker of a data-set item type (3, 6, 9, 15, 30, 32, 33, 34); null for any other.
TwParamCtrlMaker dataSetMaker(int type);
// The item index the block gives a field's control: -1 for a data set (the whole set), else 0.
int itemIndex(int type);
// Replaces the maker of a type code (null removes it); returns the old.
TwParamCtrlMaker setMaker(int type, TwParamCtrlMaker maker);

} // namespace TwParamCtrlFactory
