// The renderers against numpy references rebuilt from each transition's maths, over positions,
// directions, grids and pens; the edge cases the transitions name, as tables.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "ffjudge.h"
#include "frames.h"

using namespace twtest;

namespace {

// Renders a table of transition cases and has a Python judge recompute each frame with numpy. The
// cases are built first; each is then rendered once, described as one text line and its pixels
// appended to a raw file. The judge gets both files and prints a mismatch count per case number,
// which the test reads back as an index into the same table. Text lines, frames and table must
// therefore stay in one order. A case passes only with zero mismatches, and the number of reported
// cases must equal the number rendered.
struct RefCase {
    std::string name; // display name; the signature adds the suffix
    int W, H;
    // Position within the transition, from 0 at the start to 1 at the end.
    double p;
    // Name and value pairs, passed to the renderer and written to the judge's list; an empty list
    // names no parameter.
    Params params;
};

// Turns a short case name into the full signature a transition is looked up by. The exceptions are
// matched on the whole name, so a new case whose signature lacks the common Vm suffix needs its
// own branch here.
std::string signOf(const std::string& name)
{
    if (name == "SmoulderingPaper") return "It looks like smouldering paper";
    if (name == "Fractal" || name == "Sphere" || name == "Roll") return name + " (Xo plug-in SDK effect)";
    if (name == "Peel") return "Peel (Xo plug-in SDK transition)";
    // Corner Zoom has no space before its bracket, so appending the common suffix would give a
    // different signature.
    return name == "Corner Zoom" ? "Corner Zoom(Vm plug-in SDK effect)" : name + " (Vm plug-in SDK effect)";
}

std::vector<RefCase> cases()
{
    std::vector<RefCase> out;
    const double ps[] = {0.13, 0.37, 0.5, 0.71, 0.9};
    // Crosses every parameter set with all five positions, so four sets make 20 cases. A set list
    // written {{}} holds one empty set, not none, and still makes five cases.
    auto add = [&](const std::string& name, int W, int H, std::vector<Params> sets) {
        for (const Params& s : sets)
            for (double p : ps) out.push_back({name, W, H, p, s});
    };
    const std::vector<Params> dir4grid = {
        {{"Direction", 0}, {"Divide_X", 3}, {"BorderWidth", 2}},
        {{"Direction", 1}, {"Divide_X", 2}, {"Divide_Y", 3}, {"BorderWidth", 4}},
        {{"Direction", 2}, {"Divide_Y", 2}, {"Divide_X", 5}, {"BorderWidth", 1}},
        {{"Direction", 3}, {"Divide_Y", 3}, {"BorderWidth", 0}},
    };
    const std::vector<Params> bands = {{{"Direction", 0}, {"BandCount", 5}}, {{"Direction", 1}, {"BandCount", 4}}};
    // 37 and 23 are prime, so no division count above 1 splits the frame evenly: 37 columns in 3
    // cells leave 1 over, 23 rows in 2 leave 1. Rounding of cell edges is thus part of what is
    // compared.
    add("Wipe", 37, 23, dir4grid);
    add("Band Wipe", 37, 23, bands);
    add("Chess Wipe", 64, 64, {{{"Direction", 0}}, {{"Direction", 1}}, {{"Direction", 2}}, {{"Direction", 3}}});
    add("Chess Wipe", 80, 32, {{{"Direction", 0}}, {{"Direction", 3}}});
    add("Windscreen Wiper", 37, 23,
        {{{"WiperDir", 0}}, {{"WiperDir", 1}, {"Divide_X", 2}, {"Divide_Y", 2}, {"BorderWidth", 3}}});
    // Pushed directly rather than through add, which would use the five shared positions.
    for (double p : {0.1, 0.3, 0.6, 0.8}) out.push_back({"Windscreen Wiper", 40, 30, p, {{"BorderWidth", 6}}});
    add("Push", 37, 23, dir4grid);
    add("Band Push", 37, 23, bands);
    add("Center Zoom", 37, 23, {{{"ZoomType", 0}, {"BorderWidth", 3}}, {{"ZoomType", 1}, {"BorderWidth", 2}}});
    add("Corner Zoom", 37, 23,
        {{{"Corner", 0}, {"BorderWidth", 1}},
         {{"Corner", 1}, {"ZoomType", 1}, {"BorderWidth", 3}},
         {{"Corner", 2}},
         {{"Corner", 3}, {"BorderWidth", 2}}});
    add("Zoom Out", 37, 23, {{}});
    add("Zoom Out", 64, 48, {{}});
    add("Slide", 37, 23, dir4grid);
    add("Inset", 37, 23, dir4grid);
    add("Cross Split", 37, 23,
        {{{"Direction", 0}, {"BorderWidth", 1}},
         {{"Direction", 1}, {"Divide_X", 2}, {"Divide_Y", 2}, {"BorderWidth", 3}}});
    add("Sliding Doors", 37, 23,
        {{{"Direction", 0}, {"BorderWidth", 2}},
         {{"Direction", 1}, {"Divide_X", 3}, {"Divide_Y", 2}, {"BorderWidth", 1}}});
    add("Band Slide", 37, 23, bands);
    add("Swap", 37, 23, {{{"Direction", 0}, {"Divide_X", 3}}, {{"Direction", 1}, {"Divide_Y", 2}, {"Divide_X", 2}}});
    add("Sliding Boxes", 40, 6, {{}});
    add("Sliding Boxes", 43, 6, {{}});
    add("Sliding Quarters", 37, 23, {{}});
    add("Sliding Quarters", 16, 8, {{}});
    add("Rotation", 37, 23, {{{"Direction", 0}}, {{"Direction", 1}}});
    add("Rotation", 23, 37, {{{"Direction", 0}}, {{"Direction", 1}}});
    add("Flying Carpet", 37, 23, {{{"Direction", 0}}, {{"Direction", 1}, {"Anti-Aliasing", 1}}});
    add("Flying Carpet", 50, 40, {{{"Direction", 0}, {"Anti-Aliasing", 1}}});
    add("Spiral", 40, 24, {{{"Line width", 3}}});
    add("Spiral", 37, 23, {{{"Line width", 4}}, {{"Line width", 1}}});
    add("Spiral", 20, 41, {{{"Line width", 7}}});
    add("Cross Stretch", 37, 23, dir4grid);
    add("Cube Stretch", 37, 23, dir4grid);
    add("Traditional Fade", 37, 23, {{}});
    add("Dither Dissolve", 37, 23, {{}});
    // The judge receives only name, size, position and parameters, so a dissolve can match only if
    // its pattern is repeatable from those.
    add("Random Dissolve", 37, 23, {{}});
    add("Chaotic Dissolve", 37, 23, {{}});
    add("Mosaic", 37, 23, {{}});
    add("Mosaic", 8, 5, {{}});
    // The four sets leave both switches alone, clear each one singly, then clear both.
    add("Brightness Plasma", 37, 23, {{}, {{"DARK2LIGHT", 0}}, {{"VA_CUT", 0}}, {{"DARK2LIGHT", 0}, {"VA_CUT", 0}}});
    add("SmoulderingPaper", 37, 23, {{}, {{"Variations of Transition", 17}}});
    const std::vector<Params> iris = {{},
                                      {{"Direction", 1}, {"BorderWidth", 2}},
                                      {{"Divide_X", 3}, {"Divide_Y", 2}, {"BorderWidth", 1}},
                                      {{"Direction", 1}, {"Divide_X", 2}, {"Divide_Y", 3}}};
    for (const char* name : {"Iris Cross", "Iris Diamond", "Iris Squared", "Iris Star"}) add(name, 37, 23, iris);
    add("Iris Star", 30, 26, {{{"SmoothingFactor", 1}, {"BorderWidth", 3}}, {{"SmoothingFactor", 3}, {"Divide_X", 2}}});
    add("Iris Round", 37, 23, iris);
    add("Iris Round", 37, 23,
        {{{"Anti-Aliasing", 1}},
         {{"Anti-Aliasing", 1}, {"BorderWidth", 3}},
         {{"Anti-Aliasing", 1}, {"Direction", 1}, {"Divide_X", 2}, {"BorderWidth", 1}}});
    add("Venetian Blinds", 23, 37,
        {{},
         {{"NumberOfBlinds", 5}, {"BorderWidth", 2}},
         {{"NumberOfBlinds", 3}, {"SmoothingFactor", 1}},
         {{"NumberOfBlinds", 6}, {"BorderWidth", 1}, {"SmoothingFactor", 3}}});
    add("Builder", 37, 23,
        {{}, {{"Direction", 1}, {"Divide_X", 3}, {"Divide_Y", 2}}, {{"Divide_X", 8}, {"Divide_Y", 8}}});
    add("Shredder", 37, 23, {{{"Direction", 0}}, {{"Direction", 1}}, {{"Direction", 2}}, {{"Direction", 3}}});
    add("Fractal", 37, 23, {{{"DropUserData", 1}}, {{"DropUserData", 1}, {"Random Seed", 77}}});
    out.push_back({"Fractal", 200, 150, 0.5, {{"DropUserData", 1}, {"Random Seed", 30000}}});
    const std::vector<Params> doors = {{{"BorderWidth", 3}, {"IsAntiAlias", 1}},
                                       {{"Divide_X", 3}, {"Divide_Y", 2}, {"BorderWidth", 2}, {"IsDoorClosing", 1}},
                                       {{"Divide_X", 7}, {"Divide_Y", 7}, {"IsAntiAlias", 1}, {"BorderWidth", 1}}};
    for (const char* name : {"Doors", "Vertical Doors", "Swinging Door", "Vertical Swinging Door"})
        add(name, 37, 23, doors);
    // The hinge parameter's name differs between the two swinging doors, so the loop runs over it
    // and derives the transition from it.
    for (const char* hinge : {"IsLeftDoor", "IsTopDoor"}) {
        // Index 2 is the first letter after "Is": L in IsLeftDoor, T in IsTopDoor.
        const std::string name = hinge[2] == 'L' ? "Swinging Door" : "Vertical Swinging Door";
        add(name, 40, 30,
            {{{hinge, 0}, {"IsAntiAlias", 1}, {"BorderWidth", 4}},
             {{hinge, 0}, {"Divide_X", 7}, {"Divide_Y", 7}, {"IsAntiAlias", 1}, {"IsDoorClosing", 1}}});
    }
    // Origami: every stage (p 0.13 to 0.9 cross both stage edges either way of the film).
    add("Origami Unfold", 37, 23,
        {{},
         {{"IsUnfolding", 0}},
         {{"IsUnfolding", 0}, {"BorderWidth", 3}, {"IsAntiAlias", 1}},
         {{"Divide_X", 2}, {"Divide_Y", 3}, {"BorderWidth", 2}, {"IsAntiAlias", 1}},
         {{"IsUnfolding", 0}, {"Divide_X", 3}, {"Divide_Y", 7}, {"IsAntiAlias", 1}}});
    // 0.3333 and 0.3334 lie on either side of one third, 0.6667 just past two thirds, and 1.0 is
    // the end.
    for (double p : {0.3333, 0.3334, 0.6667, 1.0})
        out.push_back({"Origami Unfold", 64, 48, p, {{"IsUnfolding", 0}, {"IsAntiAlias", 1}, {"BorderWidth", 10}}});
    out.push_back({"Origami Unfold", 200, 16, 0.2, {{"IsUnfolding", 0}, {"IsAntiAlias", 1}, {"Divide_Y", 2}}});
    out.push_back({"Origami Unfold", 200, 16, 0.9, {{"IsUnfolding", 0}, {"IsAntiAlias", 1}, {"Divide_Y", 2}}});
    // One cell of 90 x 72 (a slope of several pixels a column); a wide frame of tiny cells.
    for (const char* name : {"Doors", "Vertical Doors"})
        for (double p : {0.97}) out.push_back({name, 90, 72, p, {{"IsAntiAlias", 1}, {"BorderWidth", 10}}});
    // Nine rows in five cells leave under two rows a cell; the next case has nine columns in eight
    // cells.
    out.push_back({"Doors", 72, 9, 0.8, {{"Divide_X", 2}, {"Divide_Y", 5}, {"IsAntiAlias", 1}}});
    out.push_back({"Vertical Doors", 9, 72, 0.8, {{"Divide_X", 8}, {"IsAntiAlias", 1}}});
    // Peel from every corner, both ways, shaded or transparent; p 0.13 keeps the fold within
    // the curl radius (front side only).
    add("Peel", 37, 23,
        {{},
         {{"Corner", 1}, {"Transparent", 1}},
         {{"Corner", 2}, {"Direction", 1}},
         {{"Corner", 3}, {"Direction", 1}, {"Transparent", 1}},
         {{"Corner", 7}, {"Direction", 2}}});
    add("Peel", 20, 41, {{{"Corner", 3}}});
    // Direction 5 lies beyond the 0 to 3 of the other sets; the judge must agree on how such a
    // value is treated. Corner 7 for Peel and 6 for Roll do the same.
    add("Sphere", 37, 23, {{}, {{"Direction", 1}}, {{"Direction", 2}}, {{"Direction", 3}}, {{"Direction", 5}}});
    // The middle four positions bracket the stage changes near 0.3727 and 0.6273, where a small
    // rounding difference would pick another stage.
    for (double p : {0.0, 0.3727, 0.3728, 0.6272, 0.6274, 1.0})
        out.push_back({"Sphere", 40, 30, p, {{"Direction", 2}}});
    add("Roll", 37, 23,
        {{},
         {{"Corner", 1}},
         {{"Corner", 2}, {"Transparent", 1}},
         {{"Corner", 3}},
         {{"Corner", 0}, {"Transparent", 1}},
         {{"Corner", 1}, {"Transparent", 1}},
         {{"Corner", 6}}});
    // With a radius of about a tenth of the side, the roll on a 7 x 9 frame is thinner than one
    // pixel.
    for (double p : {0.05, 0.25, 1.0}) out.push_back({"Roll", 7, 9, p, {{"Corner", 2}}});
    const std::vector<Params> spin = {{},
                                      {{"Direction", 1}, {"IsAntiAlias", 1}},
                                      {{"Direction", 2}, {"IsAntiAlias", 1}, {"Divide_X", 2}},
                                      {{"Direction", 3}, {"Divide_X", 3}, {"Divide_Y", 2}, {"IsAntiAlias", 1}},
                                      {{"Direction", 0}, {"Divide_X", 2}, {"Divide_Y", 4}, {"IsAntiAlias", 1}},
                                      {{"Direction", 2}, {"Divide_X", 4}, {"Divide_Y", 1}, {"SharpTines", 1}},
                                      {{"Direction", 1}, {"Divide_X", 8}, {"Divide_Y", 8}, {"IsAntiAlias", 1}}};
    add("Spin Away", 37, 23, spin);
    // The tiles are edge-on at 0.5, so 0.45 and 0.55 show them nearly closed from either side.
    for (double p : {0.02, 0.3, 0.45, 0.55, 0.8, 0.97})
        out.push_back({"Spin Away", 64, 48, p, {{"Direction", 0}, {"IsAntiAlias", 1}, {"Divide_Y", 2}}});
    out.push_back({"Spin Away", 720, 576, 0.3, {{"Divide_X", 4}, {"Divide_Y", 4}, {"IsAntiAlias", 1}}});
    out.push_back(
        {"Spin Away", 720, 576, 0.7, {{"Direction", 3}, {"Divide_X", 4}, {"Divide_Y", 4}, {"IsAntiAlias", 1}}});
    // The iris shapes at full size: R and r of 720 x 576.
    for (const char* name : {"Iris Cross", "Iris Diamond", "Iris Squared"})
        for (double p : {0.37, 1.0}) out.push_back({name, 720, 576, p, {}});
    out.push_back({"Iris Round", 720, 576, 0.61, {}});
    // Large frames at one position each: the turned edge of Rotation reaches column 720.
    out.push_back({"Rotation", 720, 576, 0.3, {}});
    // 720 columns in 7 cells leave 6 over, since 7 times 102 is 714.
    out.push_back({"Cross Stretch", 720, 64, 0.41, {{"Divide_X", 7}, {"BorderWidth", 3}}});
    return out;
}

} // namespace

TEST(Reference, RenderersMatchTheirMaths)
{
    // Probes for numpy first, so a machine without it skips the test instead of failing every
    // case.
    if (vmtest::run({"/usr/bin/python3", "-c", "import numpy"}).status != 0) {
        // FAIL returns from the test, so the skip below is reached only where the judge is
        // optional.
        if (vmtest::judgeRequired()) FAIL() << "numpy missing; CI runs need every judge (scripts/deps.sh)";
        GTEST_SKIP() << "numpy missing";
    }
    const std::vector<RefCase> all = cases();
    const std::string list = vmtest::tempPath("transitions_cases.txt");
    const std::string raw = vmtest::tempPath("transitions_frames.raw");
    {
        // Both streams live in this inner block: leaving it flushes and closes the files before
        // the judge opens them.
        std::ofstream l(list);
        std::ofstream r(raw, std::ios::binary);
        for (const RefCase& c : all) {
            // The two input pictures are not written out; the judge has to rebuild them from the
            // size and the numbers 1 and 2.
            const Render out =
                renderOnce(signOf(c.name), c.W, c.H, c.p, picture(c.W, c.H, 1), picture(c.W, c.H, 2), c.params);
            ASSERT_EQ(out.result, 1) << c.name << " " << out.error;
            char p[40];
            // 17 significant digits bring back the identical double, so 0.1 is written as
            // 0.10000000000000001. The stream's default six digits could move a case across a
            // stage edge or rounding step.
            std::snprintf(p, sizeof p, "%.17g", c.p);
            l << c.name << "|" << c.W << "|" << c.H << "|" << p << "|";
            // A finished line looks like "Band Wipe|37|23|0.5|Direction=0,BandCount=5,". Every
            // pair ends in a comma, the last included, so further fields can simply be appended.
            for (const auto& [k, v] : c.params) l << k << "=" << v << ",";
            if (c.name == "Traditional Fade") {
                // The host's curve through the default keys, as the judge cannot evaluate it.
                Clip fade(signOf(c.name).c_str());
                fade.init();
                const double v = fade.table()->myParamFloatGet(fade.hi(), fade.id("Progression"), 0, c.p);
                // The cast truncates: a curve value of 0.37 gives 94.72 and is written as 94.
                l << "Weight256=" << int(v * 256.0) << ",";
            }
            if (c.name == "Fractal") {
                // The host's curves at p, truncated as the transition reads them.
                Clip fr("Fractal (Xo plug-in SDK effect)");
                fr.init();
                // This clip is fresh and gets none of the case's parameters, so the values come
                // from the default curves.
                for (const char* field : {"Roughness", "Spectrum", "Zero Line"})
                    l << field << "=" << int(fr.table()->myParamFloatGet(fr.hi(), fr.id(field), 0, c.p)) << ",";
            }
            l << "\n";
            // Frames follow one another with no header, four bytes a pixel. The judge can find a
            // frame only by adding up the sizes listed before it: 37 x 23 takes 3404 bytes.
            r.write(reinterpret_cast<const char*>(out.out.data()), std::streamsize(out.out.size() * 4));
        }
    }
    const auto judged = vmtest::run({"/usr/bin/python3", TW_JUDGE, list, raw}, true);
    ASSERT_EQ(judged.status, 0) << judged.output;
    std::istringstream in(judged.output);
    size_t seen = 0;
    std::string line;
    while (std::getline(in, line)) {
        size_t i = 0;
        long wrong = -1;
        // Lines of any other form are passed over, and a case number outside the table is dropped
        // before it can index it.
        if (std::sscanf(line.c_str(), "case %zu mismatches %ld", &i, &wrong) != 2 || i >= all.size()) continue;
        ++seen;
        const RefCase& c = all[i];
        std::string params;
        for (const auto& [k, v] : c.params) params += std::string(k) + "=" + std::to_string(v) + " ";
        // EXPECT rather than ASSERT, so one run lists every mismatching case.
        EXPECT_EQ(wrong, 0) << c.name << " " << c.W << "x" << c.H << " p " << c.p << " " << params;
    }
    // Without this count, a judge that exits normally but reports few or no cases would let the
    // test pass.
    EXPECT_EQ(seen, all.size()) << judged.output;
}
