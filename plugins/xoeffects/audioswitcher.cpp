// Audio Switcher (Xorvantine hosts): the sounds of a list of inputs, each at its own key-framed
// level, mixed, clamped and scaled by a master level. One level item a list entry.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "xoeffects.h"
#include "xpmicon.h"

namespace {

// Field numbers follow the order in which ProcessAudioSwitcherDeclare adds the fields. Adding or
// moving a field there means renumbering here, and the two group items 0x1 and 0x2 are kAdd and
// kDelete.
enum { kInputs = 0, kAdd = 1, kDelete = 2, kGroup = 3, kLevels = 4, kMaster = 5 };

// Built on the first call and kept for the life of the program, so the address of its lines given
// to the host's script stays valid.
const xo::XpmIcon& icon()
{
    // Draws bars 14 pixels wide with gaps of 6. For x = 45 the bar is 2, its top is 70 - (2 * 13 +
    // 17) % 55 = 27, and pixels from y = 27 down are coloured; the rest are 0.
    static const xo::XpmIcon i(179, 2, [](int x, int y, int n) {
        const int bar = x / 20;
        const int top = 70 - (bar * 13 + 17) % 55;
        return y >= top && x % 20 < 14 ? 1 + (x * 3 + y) % (n - 1) : 0;
    });
    return i;
}

// Curve colours of the level items, bytes blue, green, red.
const _color_t kColours[8] = {{0, 128, 0, 0},   {128, 0, 0, 0},   {0, 192, 0, 0}, {192, 0, 0, 0},
                              {0, 128, 128, 0}, {0, 192, 192, 0}, {0, 255, 0, 0}, {255, 0, 0, 0}};

// The position of output frame j of N over [t0, t1] in the effect's segment.
double framePosition(const t_XoHostInfo* host, double t0, double t1, uint32_t j, uint32_t N)
{
    const double A = host->clipStart, B = host->clipEnd;
    // Written as a negated comparison so that a NaN time also ends here. For a segment from 10 to
    // 20 and a request from 12 to 14, frame 50 of 100 is at (12 + 1 - 10) / 10 = 0.3.
    if (!(B > A) || N == 0) return 0.0;
    return (t0 + (t1 - t0) * double(j) / double(N) - A) / (B - A);
}

} // namespace

// Returns 0 and declares nothing on other hosts. The script lines build one effect step by step,
// so eff must be declared first and EffectAdd must come last.
int ProcessAudioSwitcherDeclare(t_XoHostInfo* host)
{
    if (!xo::hostIsXorvantine(host)) return 0;
    XoScriptExecuteHi(host, "XoEffect eff;");
    XoScriptExecuteHi(host, "eff.Sign = \"AudioSwitcher (Xo2)\";");
    XoScriptExecuteHi(host, "eff.Name = \"Compositing/Audio Switcher\";");
    XoScriptExecuteHi(host, "eff.Version = 3;");
    XoScriptExecuteHi(host, "eff.Icon = XoPicFromXPM( " XO_ADDR " );", XO_PTR(icon().lines()));
    XoScriptExecuteHi(host, "eff.InitFunction = " XO_ADDR ";", XO_PTR(&AudioSwitcherInit));
    XoScriptExecuteHi(host, "eff.RenderAudioFunction = " XO_ADDR ";", XO_PTR(&AudioSwitcherRenderAudio));
    XoScriptExecuteHi(host, "eff.OnDialogOpen = " XO_ADDR ";", XO_PTR(&AudioSwitcherOnDialogOpen));
    XoScriptExecuteHi(host, "eff.OnDialogItemEdit = " XO_ADDR ";", XO_PTR(&AudioSwitcherOnDialogItemEdit));
    XoScriptExecuteHi(host, "DataFieldAdd( &eff.df, \"Inputs\", \"Inputs\" );");
    XoScriptExecuteHi(host, "XoDataFieldAdd( &eff.df, \"Button\", \"Add\", \"Add Input\" );");
    XoScriptExecuteHi(host, "XoDataFieldAdd( &eff.df, \"Button\", \"Delete\", \"Delete Input\" );");
    XoScriptExecuteHi(host, "XoDataFieldAdd( &eff.df, \"HGroup\", \"in_button_group\", XodfHideName );");
    XoScriptExecuteHi(host, "DataFieldGroupItemAdd( &eff.df, \"in_button_group\", 0x1 );");
    XoScriptExecuteHi(host, "DataFieldGroupItemAdd( &eff.df, \"in_button_group\", 0x2 );");
    XoScriptExecuteHi(host, "DataFieldAdd( &eff.df, \"Dataset\", \"Input levels\" );");
    XoScriptExecuteHi(host, "XoDataFieldAdd( &eff.df, \"Alpha\", \"Master\", \"Master\" );");
    XoScriptExecuteHi(host, "EffectAdd( eff );");
    return 1;
}

int AudioSwitcherInit(t_XoHostInfo*) { return 1; }

// Keeps one level item for each input. If the counts agree nothing is touched, so edited levels
// survive reopening the dialog. If they differ, the whole list is rebuilt and each level goes back
// to 0.5, including those of inputs that stayed.
void AudioSwitcherSyncLevels(t_XoHostInfo* host)
{
    XoHostFunctions* f = xo::fn(host);
    const int inputs = f->myParamDSItems(host, kInputs), levels = f->myParamDSItems(host, kLevels);
    if (inputs == levels) return;
    f->myParamDSReset(host, kLevels);
    for (int k = 0; k < inputs; ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "Level %d", k);
        // Colours repeat from the ninth level on: item 8 gets the colour of item 0.
        _color_t colour = kColours[k % 8];
        double low = 0.0, high = 1.0;
        f->myParamDSAdd(host, kLevels, "FloatA", name, &colour, &low, &high);
        f->myParamFloatSet(host, kLevels, k, 0.0, 0.5);
    }
    f->myParamReset(host, kLevels, -1);
}

int AudioSwitcherOnDialogOpen(t_XoHostInfo* host)
{
    XoHostFunctions* f = xo::fn(host);
    // An empty list gets one input before the levels are matched to it, so the new input has its
    // level at once.
    if (f->myParamDSItems(host, kInputs) <= 0) f->myParamInputAdd(host, kInputs);
    AudioSwitcherSyncLevels(host);
    return 1;
}

// Reacts to the two buttons and ignores edits of other fields. The levels are matched after the
// list has changed, since AudioSwitcherSyncLevels compares the two counts.
int AudioSwitcherOnDialogItemEdit(t_XoHostInfo* host, int field)
{
    XoHostFunctions* f = xo::fn(host);
    if (field == kAdd) {
        f->myParamInputAdd(host, kInputs);
    } else if (field == kDelete) {
        // The host may leave the removal service empty.
        if (f->reserved48) f->reserved48(host, kInputs);
        // Deleting the last input puts a new one in its place, so the button does not leave the
        // list empty.
        if (f->myParamDSItems(host, kInputs) <= 0) f->myParamInputAdd(host, kInputs);
    } else {
        return 0;
    }
    f->myParamUpdate(host, kInputs, 0);
    AudioSwitcherSyncLevels(host);
    return 0;
}

// Renders the assigned inputs over the host's range, then mixes them frame by frame into a new
// sound that the caller owns. Null is returned if the list is empty, a render fails or memory runs
// out.
t_XoSound* AudioSwitcherRenderAudio(t_XoHostInfo* host)
{
    XoHostFunctions* f = xo::fn(host);
    const int n = f->myParamDSItems(host, kInputs);
    if (n <= 0) {
        xo::fail(host, "No inputs");
        return nullptr;
    }
    // An entry stays null for an input with no track assigned; the mix passes over it, and its
    // level is not read.
    std::vector<t_XoSound*> sounds(size_t(n), nullptr);
    const double t0 = host->rangeStart, t1 = host->rangeEnd;
    bool failed = false;
    for (int k = 0; k < n; ++k) {
        const intptr_t input = f->myParamInputGet(host, kInputs, k);
        if (!input) continue;
        sounds[size_t(k)] = f->myRenderSound(host, input, t0, t1);
        if (!sounds[size_t(k)]) {
            failed = true;
            // Any failed render makes the whole call fail. The loop goes on to the next input
            // unless an error is already set.
            if (xo::errorSet(host)) break;
        }
    }
    if (failed) return nullptr;
    xo::OwnedSound out(host, f->XoSoundCreate(t0, t1, host->audioRate, host->audioChannels));
    if (!out) {
        xo::fail(host, "Memory allocation error");
        return nullptr;
    }
    const uint32_t N = out->samples, C = out->channels;
    // Levels are read once a frame, ahead of the channel loop, so all channels of a frame use the
    // same values.
    std::vector<float> levels(static_cast<size_t>(n));
    for (uint32_t j = 0; j < N; ++j) {
        const double p = framePosition(host, t0, t1, j, N);
        for (int k = 0; k < n; ++k)
            if (sounds[size_t(k)]) levels[size_t(k)] = float(f->myParamFloatGet(host, kLevels, k, p));
        const float master = float(f->myParamFloatGet(host, kMaster, 0, p));
        for (uint32_t c = 0; c < C; ++c) {
            float sum = 0.0f;
            for (int k = 0; k < n; ++k) {
                const t_XoSound* s = sounds[size_t(k)];
                // An input sound shorter than the request, or of other channels, is silent there.
                if (!s || j >= s->samples || c >= s->channels) continue;
                // The sound's own channel count is the stride here, as it may differ from that of
                // the output.
                sum += levels[size_t(k)] * s->data[size_t(j) * s->channels + c];
            }
            // The sum is clamped before the master is applied: a sum of 1.6 with master 0.5 gives
            // 0.5, not 0.8. A master of at most 1 therefore keeps the output within -1 and 1.
            out->data[size_t(j) * C + c] = master * std::clamp(sum, -1.0f, 1.0f);
        }
    }
    return out.release();
}
