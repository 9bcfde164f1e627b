// The time effects, switchers, RururedIv and Bump through the real host: the declarations the
// script engine accepts (the Xorvantine objects under that name, Flickering Fade inside a real
// plug-in-load call), their data forms, defaults written through kernel calls, and the shape
// position script RururedIv runs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dform.h"
#include "effect.h"
#include "harness.h"
#include "kernelcall.h"
#include "plugmodule.h"
#include "twgeo.h"
#include "vavavure.h"
#include "xoaccess.h"
#include "xoeffects.h"

namespace {

// Checks the effect declarations at two levels: the forms looked up by effect name with
// xotest::effect, and the functions this program calls directly. The direct calls use field ids
// held in globals such as SLOMO_LENGTH, which declareHere fills by running a declaration in a
// plug-in-load call of its own. A test therefore runs declareHere before it calls an Init function
// or reads a parameter by such an id, and takes its host info from a ClipCall.
struct FormCase {
    const char* sign;
    size_t fields;
    std::vector<std::pair<int, std::string>> names; // some field ids and their names
};

// Runs one of this program's declaration functions inside a plug-in-load call of the loaded
// library's module, so that this program's field-id cells receive the ids.
int declareHere(int (*declare)(t_XoHostInfo*), const char* productName = "Velmira")
{
    VaVavureCall call(TwPlugModule::CT_PLUGLOAD);
    TwPlugModule* module = nullptr;
    for (TwPlugModule* m = TwPlugModule::modules; m; m = m->next)
        if (m->path.endsWith("libxol.xoeffects.so")) module = m;
    // Negative results belong to the helper: -1 when no module path matches, -2 when the
    // declaration left an error text. A declaration's own 0, as Bump gives under "Velmira", stays
    // distinguishable from both.
    if (!module) return -1;
    call.kcb()->pointers[TwPlugModule::CT_PLUGLOAD] = module;
    call.kcb()->module = module;
    call.hi()->productName = productName;
    call.hi()->hostVersion = 5507;
    const int result = declare(call.hi());
    return call.getError().isEmpty() ? result : -2;
}

std::vector<std::string> names(TwEffect* e)
{
    std::vector<std::string> out;
    // Names are pushed in id order from 0, so an index into the result is the field id.
    for (int i = 0; i < e->df->fieldsNumber(); ++i) out.push_back(e->df->paramName(i));
    return out;
}

} // namespace

TEST(TimeEffectsHost, XorvantineObjectsAndTheirForms)
{
    xotest::host();
    const xotest::DeclRun run = xotest::declareAs("Xorvantine", 5507);
    ASSERT_EQ(run.result, 1);
    EXPECT_EQ(run.error, "");
    const FormCase cases[] = {
        {"AudioSwitcher (Xo2)", 6, {{0, "Inputs"}, {3, "in_button_group"}, {4, "Input levels"}, {5, "Master"}}},
        {"TimeWarp Xo2 native", 13, {{0, "Input"}, {4, "Input segment"}, {8, "VelocityNormalized"}, {12, "Offset"}}},
        {"MotionBlur Xo2 native", 8, {{1, "From"}, {4, "Opacity Ratio"}, {7, "Premultiply"}}},
        {"Multiswitcher Xo2 native", 41, {{4, "ingroup"}, {9, "OpR"}, {17, "In1R"}, {28, "In2A"}, {40, "groupA"}}},
        {"RururedIv Xo2 native", 59, {{0, "Background"}, {22, "Emitter"}, {52, "BeforehandStart"}, {53, "PBS"}}},
        {"Bump Xo2 native", 12, {{1, "Mask"}, {7, "Asimuth"}, {11, "Displacement"}}},
    };
    for (const FormCase& c : cases) {
        TwEffect* e = xotest::effect(c.sign);
        ASSERT_TRUE(e && e->df) << c.sign;
        const auto n = names(e);
        EXPECT_EQ(n.size(), c.fields) << c.sign;
        for (const auto& [id, name] : c.names) {
            // The count check above does not stop the test, so a form with too few fields must not
            // be indexed past its end here.
            if (size_t(id) < n.size()) {
                EXPECT_EQ(n[size_t(id)], name) << c.sign << " field " << id;
            }
        }
        EXPECT_NE(e->icon, nullptr) << c.sign;
    }
    // This program's own cells, from its own declaration run under that name.
    ASSERT_EQ(declareHere(&ProcessTimeWarpDeclare, "Xorvantine"), 1);
    // Both declarations have to run before the cells are read below. The expected ids agree with
    // the table: 12 is "Offset" in TimeWarp and 52 is "BeforehandStart" in RururedIv.
    ASSERT_EQ(declareHere(&ProcessRururedIvDeclare, "Xorvantine"), 1);
    EXPECT_EQ(TW_OFFSET, 12);
    EXPECT_EQ(RIV_CELLS[RIV_BEFOREHANDSTART], 52);
    EXPECT_EQ(RIV_CELLS[RIV_ACC2POINT], 51);
    EXPECT_EQ(declareHere(&ProcessBumpDeclare, "Velmira"), 0);
    TwEffect* ms = xotest::effect("Multiswitcher Xo2 native");
    EXPECT_EQ(ms->df->selectorItems(9), 11);
    EXPECT_EQ(ms->df->selectorItems(13), 5);
    EXPECT_EQ(xotest::effect("RururedIv Xo2 native")->df->selectorItems(32), 11); // ParticleType
    // Under this system's own name they are not declared.
    const xotest::DeclRun velmira = xotest::declareAs("Velmira", 5507);
    // A substring search over every declared text, so a sign would be found even inside a longer
    // declaration.
    for (const char* sign : {"AudioSwitcher (Xo2)", "RururedIv Xo2 native", "Bump Xo2 native"})
        for (const std::string& t : velmira.texts) EXPECT_EQ(t.find(sign), std::string::npos) << sign;
}

TEST(TimeEffectsHost, SlowMotionIsHiddenAndItsDefaults)
{
    xotest::host();
    TwEffect* e = xotest::effect("SloMo [kor]");
    ASSERT_TRUE(e && e->df);
    EXPECT_FALSE(e->visible);
    EXPECT_EQ(names(e), (std::vector<std::string>{"Input", "Offset", "Length", "Method"}));
    EXPECT_EQ(e->df->selectorItems(3), 4);
    ASSERT_EQ(declareHere(&ProcessSlomotionDeclare), 1);
    EXPECT_EQ(SLOMO_METHOD, 3);
    xotest::ClipCall c("SloMo [kor]");
    ASSERT_NE(c.call, nullptr);
    EXPECT_EQ(SlomotionInit(c.hi()), 1);
    EXPECT_EQ(c.table()->myParamFloatGet(c.hi(), SLOMO_LENGTH, 0, 0.0), 4.0);
    EXPECT_EQ(c.table()->myParamFloatGet(c.hi(), SLOMO_OFFSET, 0, 0.0), 0.0);
    EXPECT_EQ(c.table()->myParamIntGet(c.hi(), SLOMO_METHOD, 0), 0);
    // Outside the render graph there is no input to render.
    TwVideoOne* f = TwVideoOneCreate(TW_LAYOUT_BGRA, 64, 48);
    // Non-fatal checks here let the test go on to delete the container when one of them fails.
    EXPECT_EQ(SlomotionMakeVideoUMP(c.hi(), f), 0);
    EXPECT_FALSE(c.error().empty());
    TwVideoOneDelete(f);
}

TEST(TimeEffectsHost, FlickeringFadeDeclaredInAPluginLoadCall)
{
    xotest::host();
    EXPECT_EQ(declareHere(&ProcessFlickerTransDeclare), 1);
    TwEffect* e = xotest::effect("FlickeringFade [QZ]");
    ASSERT_TRUE(e && e->df);
    EXPECT_EQ(names(e), (std::vector<std::string>{"Source", "Target", "Distribution", "ColorBy", "Color", "Flicker"}));
    EXPECT_EQ(e->df->selectorItems(2), 7);
    EXPECT_EQ(e->df->selectorItems(3), 4);
    EXPECT_EQ(FLICKER_FLICKER, 5);
    xotest::ClipCall c("FlickeringFade [QZ]");
    ASSERT_NE(c.call, nullptr);
    EXPECT_EQ(FlickerTransInit(c.hi()), 1);
    EXPECT_EQ(c.table()->myParamIntGet(c.hi(), FLICKER_FLICKER, 0), 1);
    // Starts at zero so that the 255s checked below can only come from the parameter read.
    _color_t colour{0, 0, 0, 0};
    c.table()->myParamColorRGBGet(c.hi(), FLICKER_COLOR, 0, &colour, 0.0);
    EXPECT_EQ(colour.r, 255);
    EXPECT_EQ(colour.b, 255);
}

TEST(TimeEffectsHost, ShapePositionScriptInFramePixels)
{
    xotest::host();
    TwGeo* g;
    {
        // The inner scope releases the access lock before the clip call is set up and the script
        // runs; it is taken again for the delete.
        XoAccessLocker lock;
        g = TwGeoVertexCreate();
        g->posSet(0.0, 0.25, 0.5, 0.0, 1);
    }
    xotest::ClipCall c("SloMo [kor]", 720, 576);
    ASSERT_NE(c.call, nullptr);
    c.hi()->pixelAspect = 0.5;
    // Neither start value can be a right answer, so a script that writes nothing fails the
    // comparisons.
    float x = -1, y = -1;
    // The arguments follow the placeholders in order: shape, time, then the two result addresses.
    // The script stores straight into x and y, so both must stay alive until it returns.
    XoScriptExecute(c.hi(),
                    "Vector v; v = XoGeoPosition( (XoGeo *)" XO_ADDR ", %f ); *(float *)" XO_ADDR
                    " = v.x; *(float *)" XO_ADDR " = v.y;",
                    XO_PTR(g), 0.0, XO_PTR(&x), XO_PTR(&y));
    EXPECT_EQ(c.error(), "");
    EXPECT_FLOAT_EQ(x, 0.25f * 720);
    // Y is scaled by the width and the pixel aspect, not by the height: 0.5 * 720 * 0.5 = 180,
    // where the height of 576 would give 288.
    EXPECT_FLOAT_EQ(y, 0.5f * 720 * 0.5f);
    XoAccessLocker lock;
    delete g;
}
