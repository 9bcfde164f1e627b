// Audio Switcher and Multiswitcher against numpy models, their dialogs, and Flickering Fade's
// dots against its progress.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "ffjudge.h"
#include "timehost.h"
#include "xoeffects.h"
#include "xorand.h"

namespace {

// Callers skip when this returns false. Where the judges are required, the missing module is also
// recorded as a failure, so a CI run can't pass by skipping the comparisons.
bool numpyAvailable()
{
    if (vmtest::run({"/usr/bin/python3", "-c", "import numpy"}).status == 0) return true;
    if (vmtest::judgeRequired()) ADD_FAILURE() << "numpy missing; CI runs need every judge (scripts/deps.sh)";
    return false;
}

// Writes the raw bytes without a header and returns the path, which the Python models take as an
// argument and read with np.fromfile. Shape and element type must therefore be repeated in the
// model's script.
std::string save(const void* data, size_t size, const std::string& name)
{
    const std::string path = vmtest::tempPath(name);
    vmtest::writeFile(path, data, size);
    return path;
}

struct Switchers : ::testing::Test {
    void SetUp() override
    {
        static const char* const texts[] = {"O&K", "&Cancel", "Background", "Memory allocation error"};
        for (int i = 0; i < 4; ++i) COMMON_STR[i] = texts[i];
        // The clip lasts two seconds from 1.0, so a time t lies at the fraction (t - 1) / 2 of it;
        // 1.5 s is 0.25. The audio model below has these numbers written into it.
        host.hi.clipStart = 1.0;
        host.hi.clipEnd = 3.0;
        host.hi.width = 24;
        host.hi.height = 16;
    }
    timehost::Host host;
};

} // namespace

TEST_F(Switchers, AudioSwitcherMixMatchesNumpy)
{
    if (!numpyAvailable()) GTEST_SKIP() << "numpy not installed";
    host.hi.audioRate = 1000;
    host.hi.audioChannels = 2;
    host.hi.rangeStart = 1.5;
    host.hi.rangeEnd = 1.7;
    host.items[0] = 4; // four entries, the third unbound
    const intptr_t handles[4] = {21, 22, 0, 23};
    std::mt19937 rng(9);
    std::uniform_real_distribution<double> d(-0.9, 0.9);
    std::vector<std::vector<float>> inputs(4);
    for (int k = 0; k < 4; ++k) {
        if (!handles[k]) continue;
        // 400 values are 200 sample frames of two channels: 0.2 s of range at 1000 per second.
        std::vector<double> v(400);
        // Rounding to float before storing as double lets the host and the model's float32 file
        // hold exactly the same numbers, which the comparison without tolerance needs.
        for (auto& x : v) x = float(d(rng));
        host.samples[handles[k]] = v;
        inputs[size_t(k)].assign(v.begin(), v.end());
    }
    // The list's k-th input through myParamInputGet(field 0, item k).
    static const intptr_t* s_handles = handles;
    // A lambda without captures converts to the table's plain function pointer, so it can reach
    // the handles only through static storage.
    host.table.myParamInputGet = [](t_XoHostInfo*, int field, int item) -> intptr_t {
        return field == 0 && item >= 0 && item < 4 ? s_handles[item] : 0;
    };
    const double levels[4] = {0.9, 0.7, 0.5, 0.8};
    // Level 0 is served through the field's curve and the others as item values. The 0.5 at index
    // 2 belongs to the unbound entry, so the model lists only 0.9, 0.7 and 0.8.
    host.curves[4] = [](double) { return 0.9; };
    for (int k = 1; k < 4; ++k) host.itemFloats[{4, k}] = levels[k];
    // The master gain moves with the position in the clip: the first sample has p = 0.25 and gain
    // 0.75, the last p = 0.3495 and gain 0.8495. One gain for the whole block would not match.
    host.curves[5] = [](double p) { return 0.5 + p; };
    t_XoSound* out = AudioSwitcherRenderAudio(host());
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(out->samples, 200u);
    std::vector<float> all;
    // Only the bound inputs are joined, in list order, to fit the model's reshape(3,200,2).
    for (int k : {0, 1, 3}) all.insert(all.end(), inputs[size_t(k)].begin(), inputs[size_t(k)].end());
    // The model rounds to float32 after each addition, in list order, because float sums depend on
    // order and precision. It clips the sum to -1..1 before applying the master gain: a sum of 1.5
    // at gain 0.75 gives 0.75, while clipping last would give 1.0. It prints the number of values
    // that differ.
    const auto r = vmtest::run({"/usr/bin/python3", "-c",
                                "import numpy as np,sys\n"
                                "x=np.fromfile(sys.argv[1],np.float32).reshape(3,200,2)\n"
                                "o=np.fromfile(sys.argv[2],np.float32).reshape(200,2)\n"
                                "l=np.array([0.9,0.7,0.8],np.float32)\n"
                                "s=np.zeros((200,2),np.float32)\n"
                                "for k in range(3): s=(s+l[k]*x[k]).astype(np.float32)\n"
                                "j=np.arange(200)\n"
                                "p=(1.5+0.2*j/200-1.0)/2.0\n"
                                "m=(0.5+p).astype(np.float32)[:,None]\n"
                                "e=(m*np.clip(s,-1,1)).astype(np.float32)\n"
                                "print(int((e!=o).sum()))\n",
                                save(all.data(), all.size() * 4, "as_in.raw"), save(out->data, 1600, "as_out.raw")});
    EXPECT_EQ(r.output, "0\n");
    XoSoundDelete(out);
    // A bound input that fails makes the call fail; an empty list is refused.
    host.failing.insert(22);
    EXPECT_EQ(AudioSwitcherRenderAudio(host()), nullptr);
    host.items[0] = 0;
    EXPECT_EQ(AudioSwitcherRenderAudio(host()), nullptr);
    EXPECT_EQ(host.error, "No inputs");
}

TEST_F(Switchers, AudioSwitcherDialogKeepsOneLevelAnInput)
{
    EXPECT_EQ(AudioSwitcherOnDialogOpen(host()), 1);
    EXPECT_EQ(host.items[0], 1);
    EXPECT_EQ(host.items[4], 1);
    EXPECT_EQ(host.itemFloats[std::make_pair(4, 0)], 0.5);
    // Drops what opening the dialog logged, so the list below holds the calls of the edit alone.
    host.calls.clear();
    AudioSwitcherOnDialogItemEdit(host(), 1);
    // The edit with 1 adds an input and then rebuilds the level items from the start, one for each
    // of the two inputs. Comparing whole vectors checks the order too: the reset comes before the
    // items and the rebuild after them.
    const std::vector<std::string> expected = {"add 0",
                                               "update 0 0",
                                               "reset 4",
                                               "item 4 FloatA Level 0 128 0.000000 1.000000",
                                               "item 4 FloatA Level 1 0 0.000000 1.000000",
                                               "rebuild 4 -1"};
    EXPECT_EQ(host.calls, expected);
    // Counts that agree leave the levels alone.
    host.calls.clear();
    AudioSwitcherSyncLevels(host());
    EXPECT_TRUE(host.calls.empty());
    // Delete without the host's removal service keeps the list and its levels.
    AudioSwitcherOnDialogItemEdit(host(), 2);
    EXPECT_EQ(host.items[0], 2);
}

TEST_F(Switchers, MultiswitcherMatchesNumpy)
{
    if (!numpyAvailable()) GTEST_SKIP() << "numpy not installed";
    // The first picture fills the 24 by 16 frame, the second lies inside it, and the third sticks
    // out on the left and below, covering only columns 0 to 7 and rows 8 to 15. Pixels are thus
    // covered by one, two or three inputs.
    struct Place {
        int x, y, w, h;
    } places[3] = {{0, 0, 24, 16}, {5, 3, 10, 9}, {-4, 8, 12, 12}};
    std::mt19937 rng(5);
    std::vector<t_XoPic*> pics;
    for (const Place& p : places) {
        t_XoPic* pic = host.keep(fakehost::pic(p.w, p.h, p.x, p.y));
        for (int i = 0; i < p.w * p.h; ++i)
            pic->pix32[i] = _color_t{uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), uint8_t(rng())};
        pics.push_back(pic);
    }
    host.items[0] = 3;
    static std::vector<t_XoPic*>* s_pics = nullptr;
    s_pics = &pics;
    // Handles are 100 plus the item number, and the render callback subtracts 100 to find the
    // picture again; the two must change together.
    host.table.myParamInputGet = [](t_XoHostInfo*, int, int item) -> intptr_t { return 100 + item; };
    host.table.myRenderPic = [](t_XoHostInfo*, intptr_t input, double) -> t_XoPic* {
        return (*s_pics)[size_t(input - 100)];
    };
    // Init must run before the rounds, since round 0 renders the formulas it leaves in the host.
    ASSERT_EQ(MultiswitcherInit(host()), 1);
    const std::string files[3] = {save(pics[0]->pix32, 24 * 16 * 4, "ms0.raw"),
                                  save(pics[1]->pix32, 10 * 9 * 4, "ms1.raw"),
                                  save(pics[2]->pix32, 12 * 12 * 4, "ms2.raw")};
    // Eleven operations, and five channels: red, green, blue, alpha and 4, the mean (r + g + b) /
    // 3 rounded down.
    std::uniform_int_distribution<int> op(0, 10), ch(0, 4), in(0, 3); // input 3 lies past the list
    // Rounds of random formulas judged in one run of the model; round 0 keeps the defaults.
    std::string formulas, outputs;
    for (int round = 0; round < 12; ++round) {
        std::string formula;
        for (int c = 0; c < 4 && round > 0; ++c) {
            host.ints[9 + c] = op(rng);
            host.ints[17 + c] = in(rng);
            host.ints[25 + c] = in(rng);
            host.ints[13 + c] = ch(rng);
            host.ints[21 + c] = ch(rng);
        }
        // Writes five numbers for each output channel, in the order the model unpacks them. The
        // fields of one kind lie side by side for the four channels, so green's second channel is
        // field 21 + 1 = 22. The model drops the empty piece after the last comma.
        for (int c = 0; c < 4; ++c) {
            static const int kFirst[5] = {9, 17, 25, 13, 21}; // op, in1, in2, ch1, ch2
            for (int i = 0; i < 5; ++i) formula += std::to_string(host.ints[kFirst[i] + c]) + ",";
        }
        t_XoPic* out = MultiswitcherRenderVideo(host());
        ASSERT_NE(out, nullptr);
        ASSERT_EQ(out->width, 24);
        if (round == 0) { // the defaults copy input 0
            EXPECT_EQ(std::memcmp(out->pix32, pics[0]->pix32, 24 * 16 * 4), 0);
        }
        // Formulas and output paths are joined by semicolons in the same round order, because the
        // model splits both and pairs them by position.
        formulas += (round ? ";" : "") + formula;
        outputs += (round ? ";" : "") + save(out->pix32, 24 * 16 * 4, "ms_out" + std::to_string(round) + ".raw");
        fakehost::del(out);
    }
    // Minimum, maximum and mean run only over the inputs that cover a pixel, and are 0 where none
    // does; the fill values 1<<40 and -1 keep uncovered inputs from winning. A single input read
    // outside its picture, or input 3, gives 0. Operation 8 stops at 0, so 10 - 30 is 0. Pixels
    // are stored blue first, hence the swapped indices on reading and again when the result is
    // stacked.
    const auto r =
        vmtest::run({"/usr/bin/python3", "-c",
                     "import numpy as np,sys\n"
                     "P=[(0,0,24,16),(5,3,10,9),(-4,8,12,12)]\n"
                     "Y,X=np.mgrid[0:16,0:24]\n"
                     "rec=np.zeros((3,16,24,5),np.int64);cov=np.zeros((3,16,24),bool)\n"
                     "for k,(x,y,w,h) in enumerate(P):\n"
                     " a=np.fromfile(sys.argv[3+k],np.uint8).reshape(h,w,4).astype(np.int64)\n"
                     " ins=(X>=x)&(X<x+w)&(Y>=y)&(Y<y+h)\n"
                     " px=a[np.clip(Y-y,0,h-1),np.clip(X-x,0,w-1)]\n"
                     " r,g,b,al=px[...,2],px[...,1],px[...,0],px[...,3]\n"
                     " v=np.stack([r,g,b,al,(r+g+b)//3],-1)\n"
                     " rec[k]=np.where(ins[...,None],v,0);cov[k]=ins\n"
                     "n=cov.sum(0)[...,None];c3=cov[...,None]\n"
                     "lo=np.where(n>0,np.where(c3,rec,1<<40).min(0),0)\n"
                     "hi=np.where(n>0,np.where(c3,rec,-1).max(0),0)\n"
                     "me=np.where(n>0,rec.sum(0)//np.maximum(n,1),0)\n"
                     "def val(i,c): return rec[i][...,c] if i<3 else np.zeros((16,24),np.int64)\n"
                     "bad=[]\n"
                     "for fs,of in zip(sys.argv[1].split(';'),sys.argv[2].split(';')):\n"
                     " f=[int(v) for v in fs.split(',') if v]\n"
                     " o=np.fromfile(of,np.uint8).reshape(16,24,4).astype(np.int64)\n"
                     " res=[]\n"
                     " for c in range(4):\n"
                     "  op,i1,i2,c1,c2=f[5*c:5*c+5]\n"
                     "  a=val(i1,c1);b=val(i2,c2)\n"
                     "  v={0:a,1:lo[...,c1],2:hi[...,c1],3:me[...,c1],4:np.minimum(a,b),5:np.maximum(a,b),6:(a+b)>>1,\n"
                     "     7:np.abs(a-b),8:np.maximum(a-b,0),9:0*a,10:0*a+255}[op]\n"
                     "  res.append(v)\n"
                     " e=np.stack([res[2],res[1],res[0],res[3]],-1)\n"
                     " if (e!=o).any(): bad.append(fs)\n"
                     "print('bad',len(bad),' '.join(bad))\n",
                     formulas, outputs, files[0], files[1], files[2]});
    // The space before the newline comes from print joining an empty list of failures. Otherwise
    // the failing formulas stand there and show up in the message.
    EXPECT_EQ(r.output, "bad 0 \n");
}

TEST_F(Switchers, MultiswitcherMixAllAndDialog)
{
    std::vector<t_XoPic*> pics;
    for (uint8_t v : {10, 20, 40}) {
        t_XoPic* p = host.keep(fakehost::pic(1, 1));
        // The third member is red, so only red and alpha are set.
        p->pix32[0] = _color_t{0, 0, v, 255};
        pics.push_back(p);
    }
    static std::vector<t_XoPic*>* s_pics = nullptr;
    s_pics = &pics;
    host.items[0] = 3;
    host.table.myParamInputGet = [](t_XoHostInfo*, int, int item) -> intptr_t { return 100 + item; };
    host.table.myRenderPic = [](t_XoHostInfo*, intptr_t input, double) -> t_XoPic* {
        return (*s_pics)[size_t(input - 100)];
    };
    MultiswitcherInit(host());
    host.ints[9] = 3; // R = MixAll(R)
    t_XoPic* out = MultiswitcherRenderVideo(host());
    ASSERT_NE(out, nullptr);
    // (10 + 20 + 40) / 3 = 23.33, rounded down.
    EXPECT_EQ(out->pix32[0].r, 23);
    fakehost::del(out);
    // The dialog: one input pop-up item an input, and the arguments each operation shows.
    host.calls.clear();
    host.shown.clear();
    // Red goes back from the mix to the plain copy, and green gets the constant 0, so the two
    // differ in the arguments they show.
    host.ints[9] = 0;
    host.ints[10] = 9;
    MultiswitcherOnDialogOpen(host());
    int items = 0;
    // rfind with position 0 can match only at the start, so this counts the calls that begin with
    // "popup ".
    for (const std::string& c : host.calls) items += c.rfind("popup ", 0) == 0;
    // Four output channels with two input choices each make eight pop-ups, each listing the three
    // inputs.
    EXPECT_EQ(items, 8 * 3);
    // Pairs of field and visibility for red: a copy needs one channel (13) and one input (17), so
    // the second pair (21, 25) and the remaining two fields are hidden.
    const std::vector<std::pair<int, int>> red = {{13, 1}, {17, 1}, {21, 0}, {25, 0}, {29, 0}, {33, 0}};
    // Stops the test here if too few calls were logged, since the lines below read entries 0 to
    // 11.
    ASSERT_GE(host.shown.size(), 12u);
    const std::vector<std::pair<int, int>> first(host.shown.begin(), host.shown.begin() + 6);
    EXPECT_EQ(first, red);
    for (size_t i = 6; i < 12; ++i) EXPECT_EQ(host.shown[i].second, 0); // "= 0" hides every argument
    host.items[0] = 0;
    EXPECT_EQ(MultiswitcherRenderVideo(host()), nullptr);
    EXPECT_EQ(host.error, "No inputs");
}

namespace {

// Flickering Fade over two flat frames: the share of dot pixels (alpha 0).
struct Flicker : Switchers {
    void SetUp() override
    {
        // This override replaces the base version, so the strings and clip times must be set by
        // calling it. The cells come next, because the host's maps below are keyed by their
        // values.
        Switchers::SetUp();
        int id = 0;
        for (int* cell : {&FLICKER_SOURCE, &FLICKER_TARGET, &FLICKER_DISTRIBUTION, &FLICKER_COLORBY, &FLICKER_COLOR,
                          &FLICKER_FLICKER})
            *cell = id++;
        host.inputs[FLICKER_SOURCE] = 1;
        host.inputs[FLICKER_TARGET] = 2;
        for (intptr_t k : {1, 2})
            host.video[k] = [k](double, TwVideoOne* f) {
                // Fills every byte, alpha included, with 40 or 200. Both frames thus have a
                // nonzero alpha, and an alpha of 0 in the result marks a dot.
                for (uint32_t i = 0; i < f->height * f->planeBytesPerLine; ++i)
                    f->planeBuffer[i] = uint8_t(k == 1 ? 40 : 200);
                return true;
            };
        host.ints[FLICKER_DISTRIBUTION] = 6;
        host.colours[FLICKER_COLOR] = _color_t{255, 255, 255, 255};
    }
    // Renders one 120 by 100 frame at progress x and copies its 48000 bytes before the frame is
    // deleted. It also checks that no video container is left open with the host.
    std::vector<uint8_t> render(double x)
    {
        host.hi.position = x;
        TwVideoOne* f = timehost::frame(120, 100, 0);
        EXPECT_EQ(FlickerTransMakeVideoUMP(host(), f), 1);
        std::vector<uint8_t> px(f->planeBuffer, f->planeBuffer + 120 * 100 * 4);
        TwVideoOneDelete(f);
        EXPECT_EQ(host.videoContainers, 0);
        return px;
    }
    static double dots(const std::vector<uint8_t>& px)
    {
        int n = 0;
        // Starts at byte 3 and steps by 4 to read only the alpha of each pixel.
        for (size_t i = 3; i < px.size(); i += 4) n += px[i] == 0;
        return n / double(px.size() / 4);
    }
};

} // namespace

TEST_F(Flicker, DotShareFollowsProgress)
{
    host.ints[FLICKER_FLICKER] = 1;
    // Chance weights: a pixel is a dot with probability x (x <= 1/2), 1 - 1/(4x) above.
    for (double x : {0.1, 0.3, 0.5, 0.8, 1.0}) {
        // The two branches meet at 0.5. At 0.8 the share is 1 - 1/3.2 = 0.6875, and at 1.0 it is
        // 0.75, so a quarter of the pixels are still no dots at the end. With 12000 independent
        // pixels the standard deviation is below 0.005, so 0.02 leaves room for chance.
        const double expected = x <= 0.5 ? x : 1 - 1 / (4 * x);
        EXPECT_NEAR(dots(render(x)), expected, 0.02) << x;
    }
    // Flicker on: another pattern for every progress; off: one pattern that grows.
    const auto a = render(0.3), b = render(0.31);
    int aOnly = 0;
    // Counts dots of the earlier frame that are gone in the later one. Independent patterns would
    // give about 12000 * 0.3 * 0.69 = 2480, while a pattern that only grows would give none.
    for (size_t i = 3; i < a.size(); i += 4) aOnly += a[i] == 0 && b[i] != 0;
    EXPECT_GT(aOnly, 500);
    host.ints[FLICKER_FLICKER] = 0;
    const auto c = render(0.3), d = render(0.6);
    EXPECT_EQ(render(0.3), c);
    // Every dot at 0.3 must still be a dot at 0.6; new ones may appear.
    for (size_t i = 3; i < c.size(); i += 4) ASSERT_TRUE(c[i] != 0 || d[i] == 0) << i;
    // Colours: the source at x = 0, the target at 1 (dots white, faded to the target too).
    const auto s = render(0.0), t = render(1.0);
    EXPECT_EQ(s[0], 40);
    EXPECT_EQ(t[0], 200);
    // Renders on different threads draw their own sequences: the process generator is untouched.
    std::srand(77);
    // Notes the first number after seeding, then seeds again and renders. If the render took even
    // one number from rand, or seeded it, the next draw would differ.
    const int expectedRand = std::rand();
    std::srand(77);
    render(0.4);
    EXPECT_EQ(std::rand(), expectedRand);
}

TEST_F(Flicker, LumaWeightsUnboundInputsAndProbe)
{
    host.ints[FLICKER_DISTRIBUTION] = 0;
    host.ints[FLICKER_FLICKER] = 1;
    // A black target never makes dots (but for q = 0); no source fades from black.
    host.inputs[FLICKER_SOURCE] = 0;
    host.video[2] = [](double, TwVideoOne* f) {
        std::memset(f->planeBuffer, 0, f->height * f->planeBytesPerLine);
        return true;
    };
    // With random numbers deciding, a few pixels may still become dots, so up to 1% is allowed
    // instead of demanding zero.
    EXPECT_LT(dots(render(0.7)), 0.01);
    // A white target: every pixel a dot from 0.5 on.
    host.video[2] = [](double, TwVideoOne* f) {
        std::memset(f->planeBuffer, 255, f->height * f->planeBytesPerLine);
        return true;
    };
    // Exact equality holds because the share is a count divided by itself when all 12000 pixels
    // are dots.
    EXPECT_EQ(dots(render(0.5)), 1.0);
    TwVideoOne probe{};
    probe.layoutId = TW_LAYOUT_BGRA;
    probe.fields = 13;
    // The first probe refuses the field value and writes the one it accepts into the structure;
    // the second call, with that corrected structure, succeeds. Both calls must share the same
    // probe.
    EXPECT_EQ(FlickerTransProbeVideoUMP(host(), &probe), 0);
    EXPECT_EQ(probe.fields, 0);
    EXPECT_EQ(FlickerTransProbeVideoUMP(host(), &probe), 1);
    // Init: white at 0, Flicker on.
    host.ints.clear();
    // The integers were cleared just before, so the 1 read back for Flicker was set by Init and
    // not left over from above.
    EXPECT_EQ(FlickerTransInit(host()), 1);
    EXPECT_EQ(host.ints[FLICKER_FLICKER], 1);
    EXPECT_EQ(host.colours[FLICKER_COLOR].r, 255);
}
