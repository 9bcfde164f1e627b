// The three media source objects: declarations, the default resolution mode and its settings
// file, and the callbacks that do not render.
#include "mediasource.h"

#include "icons.h"

// Describes three source objects as constant tables of fields and callbacks, passes them to the
// host in one declaration call, and answers the host when a clip is created, probed, trimmed or
// edited. The init callbacks write starting values into the fields, the probes look for a usable
// stream, and the edit callbacks keep the length control in step with the media. Media properties
// are read through a few small readers that turn a failed query into a fallback. The callbacks
// share one state, the default resolution mode: declaration loads it, initialisation copies it
// into new clips, and edits replace it.
int PARAM_MEDIA = 0, PARAM_MEDIATYPE = 0, PARAM_ALIGNMENT = 0, PARAM_LOOP = 0, PARAM_INTERPOLATION = 0,
    PARAM_RESOLUTION = 0, PARAM_REVERSE = 0, PARAM_VOLUME_MASTER = 0, PARAM_VOLUME_LEFT = 0, PARAM_VOLUME_RIGHT = 0;
// Holds one of the kResolutions values and stays 0 (resize to current resolution) when no settings
// path is found. The settings scripts read and write it through its address as 4 bytes, so its
// type must keep that size.
int RESOLUTION_MODE_DEFAULT = 0;

namespace {

// Each object's own field ids (the cells above hold whichever object declared last).
enum { V_MEDIA = 0, V_TYPE, V_ALIGNMENT, V_LOOP, V_INTERPOLATION, V_RESOLUTION, V_REVERSE };
// Ids 0 to 5 match the Video Source's order; from 6 on the two differ, since 6 is Reverse there
// and the master volume here.
enum { A_MEDIA = 0, A_TYPE, A_ALIGNMENT, A_LOOP, A_INTERPOLATION, A_RESOLUTION, A_MASTER, A_LEFT, A_RIGHT };
// Reverse takes id 3, which is Loop in the other two objects. Media (0), Type (1), Alignment (2)
// and Resolution (5) keep the same ids in all three, and videoItemEdit, mediaOf and
// MediaSourceTrim depend on that.
enum { VA_MEDIA = 0, VA_TYPE, VA_ALIGNMENT, VA_REVERSE, VA_INTERPOLATION, VA_RESOLUTION };

using xo::Text;

// The init callbacks write these numbers directly, so changing a value here means changing them
// too.
const xo::Item kTypes[] = {{"Video", 0}, {"Audio", 1}, {"Video+Audio", 2}};
// The numbers are the ALIGN_ constants and are what the field stores; the row order is independent
// of them. The second row, for example, stores 5, which is ALIGN_LEFT.
const xo::Item kAlignments[] = {
    {"Fixed", 0},
    {"Lengthened, Left-aligned", 5},
    {"Lengthened, Left-aligned, Loop", 3},
    {"Lengthened, Right-aligned", 1},
    {"Lengthened, Right-aligned, Loop", 4},
    {"Lengthened, Fitting (variable speed)", 2},
};
const xo::Item kAudioAlignments[] = {{"Trimming (I/O points)", 5}, {"Fitting (freely resizable)", 2}};
const xo::Item kInterpolations[] = {{"None (nearest frame)", 0}, {"Mixing neighbour frames", 1}};
// The third choice stores 3, not 2, so a stored value must not be used as an index into this list.
const xo::Item kVAInterpolations[] = {
    {"None (nearest frame)", 0}, {"Mixing neighbour frames", 1}, {"SlowMotion Vector method", 3}};
const xo::Item kResolutions[] = {
    {"Resize to current resolution", 0},
    {"Resize proportionally to fit inside", 1},
    {"Resize proportionally to bound outside", 2, 5499},
};
const xo::Item kAudioResolutions[] = {
    {"Resize to current resolution", 0},
    {"Resize proportionally to fit inside", 1},
    {"Resize proportionally to bound outside", 2},
};

const char kAlignmentHelp[] = "Defines how the media clip's length will be treated on the timeline.";
const char kInterpolationHelp[] =
    "Defines how video frames are interpolated when timeline needs aliquant frame number.";
const char kResolutionHelp[] = "Defines how video frame will be resized to fit project's resolution.";

// Shared by the three objects, which differ in the flag alone: the single-stream sources pass
// XodfHide because their init callbacks fix the type, while the combined source passes XodfNone.
// The item count is written out and must follow kTypes.
constexpr xo::Field typeField(const char* flags)
{
    return {.kind = "Selector",
            .name = "Type",
            .cell = &PARAM_MEDIATYPE,
            .label = Text::Inline,
            .labelText = "Type",
            .flags = flags,
            .items = kTypes,
            .itemCount = 3};
}

constexpr xo::Field alignmentField()
{
    return {.kind = "Selector",
            .name = "Alignment",
            .cell = &PARAM_ALIGNMENT,
            .label = Text::Translated,
            .labelText = "Length control",
            .flags = "XodfNone",
            .items = kAlignments,
            .itemCount = 6,
            .itemLabels = Text::Translated,
            .help = Text::Translated,
            .helpText = kAlignmentHelp};
}

// The name doubles as the label text, so renaming a field also changes what is displayed for it.
constexpr xo::Field boolField(const char* name, int* cell, const char* flags)
{
    return {.kind = "Bool", .name = name, .cell = cell, .label = Text::Inline, .labelText = name, .flags = flags};
}

// The limits 0.0 to 1.0 put the value that AudioSourceInitByMedia sets, 1.0, at the top of the
// range.
constexpr xo::Field volumeField(const char* name, int* cell, const char* label, const char* help)
{
    return {.kind = "FloatA",
            .name = name,
            .cell = cell,
            .label = Text::Translated,
            .labelText = label,
            .limits = true,
            .low = 0.0,
            .high = 1.0,
            .flags = "XodfHideCurve|XodfMinLimit",
            .help = Text::Translated,
            .helpText = help};
}

// The rows stand in the order of the V_ ids, Media as 0 through Reverse as 6. The callbacks
// address fields by those numbers, so inserting or moving a row without changing the enum would
// make them write to the wrong field.
const xo::Field kVideoFields[] = {
    {.kind = "Media",
     .name = "Media",
     .cell = &PARAM_MEDIA,
     .label = Text::Translated,
     .labelText = "Media file",
     .flags = "XodfMediaVideo",
     .help = Text::Translated,
     .helpText = "Defines the media file on the disk from which the video comes from.\nYou can "
                 "also set I/O points and fields mode for the file, or replace the file with "
                 "another one."},
    typeField("XodfHide"),
    alignmentField(),
    boolField("Loop", &PARAM_LOOP, "XodfHide"),
    {.kind = "Selector",
     .name = "Interpolation",
     .cell = &PARAM_INTERPOLATION,
     .label = Text::Translated,
     .labelText = "Interpolation",
     .flags = "XodfNone",
     .items = kInterpolations,
     .itemCount = 2,
     .itemLabels = Text::Translated,
     .help = Text::Translated,
     .helpText = kInterpolationHelp},
    {.kind = "Selector",
     .name = "Resolution",
     .cell = &PARAM_RESOLUTION,
     .label = Text::Translated,
     .labelText = "Resolution",
     .flags = "XodfNone",
     .items = kResolutions,
     .itemCount = 3,
     .itemLabels = Text::Translated,
     .help = Text::Translated,
     .helpText = kResolutionHelp},
    boolField("Reverse", &PARAM_REVERSE, "XodfNone"),
};

// Rows follow the A_ ids, Media as 0 through RightVolume as 8. Interpolation is a Bool here
// although the Video Source has a Selector under the same name and cell.
const xo::Field kAudioFields[] = {
    {.kind = "Media",
     .name = "Media",
     .cell = &PARAM_MEDIA,
     .label = Text::Translated,
     .labelText = "Media file",
     .flags = "XodfMediaAudio",
     .help = Text::Translated,
     .helpText = "Defines the media file on the disk from which the audio comes from.\nYou can "
                 "also set I/O points for the file, or replace the file with another one."},
    typeField("XodfHide"),
    {.kind = "Selector",
     .name = "Alignment",
     .cell = &PARAM_ALIGNMENT,
     .label = Text::Translated,
     .labelText = "Length control",
     .flags = "XodfHide",
     .items = kAudioAlignments,
     .itemCount = 2,
     .itemLabels = Text::Translated},
    boolField("Loop", &PARAM_LOOP, "XodfHide"),
    boolField("Interpolation", &PARAM_INTERPOLATION, "XodfHide"),
    {.kind = "Selector",
     .name = "Resolution",
     .cell = &PARAM_RESOLUTION,
     .label = Text::Translated,
     .labelText = "Resolution",
     .flags = "XodfHide",
     .items = kAudioResolutions,
     .itemCount = 3,
     .itemLabels = Text::Translated},
    volumeField("MasterVolume", &PARAM_VOLUME_MASTER, "Master volume", "Defines master volume (all channels volume)."),
    volumeField("LeftVolume", &PARAM_VOLUME_LEFT, "Left volume", "Defines left channel volume."),
    volumeField("RightVolume", &PARAM_VOLUME_RIGHT, "Right volume", "Defines right channel volume."),
};

// Rows follow the VA_ ids, Media as 0 through VideoResolution as 5. There is no Loop row; looping
// is chosen through the Alignment values 3 and 4.
const xo::Field kVideoAudioFields[] = {
    {.kind = "Media",
     .name = "Media",
     .cell = &PARAM_MEDIA,
     .label = Text::Translated,
     .labelText = "Media file",
     .flags = "XodfMediaVideo|XodfMediaAudio",
     .help = Text::Translated,
     .helpText = "Defines the media file on the disk from which the video/audio comes from.\nYou "
                 "can also set I/O points and fields mode for the file, or replace the file with "
                 "another one."},
    typeField("XodfNone"),
    alignmentField(),
    boolField("Reverse", &PARAM_REVERSE, "XodfNone"),
    {.kind = "Selector",
     .name = "VideoInterpolation",
     .cell = &PARAM_INTERPOLATION,
     .label = Text::Translated,
     .labelText = "Video Interpolation",
     .flags = "XodfNone",
     .items = kVAInterpolations,
     .itemCount = 3,
     .itemLabels = Text::Translated,
     .help = Text::Translated,
     .helpText = kInterpolationHelp},
    {.kind = "Selector",
     .name = "VideoResolution",
     .cell = &PARAM_RESOLUTION,
     .label = Text::Translated,
     .labelText = "Video Resolution",
     .flags = "XodfNone",
     .items = kResolutions,
     .itemCount = 3,
     .itemLabels = Text::Translated,
     .help = Text::Translated,
     .helpText = kResolutionHelp,
     .context = "VmSource"},
};

// The strings are the names given to the host, paired with the functions of this plug-in.
// MediaSourceTrim appears in all three tables, so it may rely only on fields whose ids agree
// across the objects.
const xo::Callback kVideoCallbacks[] = {
    XO_CALLBACK("InitFunction", VideoSourceInit),
    XO_CALLBACK("RenderVideoFunctionRT", VideoSourceRenderVideoRT),
    XO_CALLBACK("ProbeVideoUMP", VideoSourceProbeVideoUMP),
    XO_CALLBACK("MakeVideoUMP", VideoSourceMakeVideoUMP),
    XO_CALLBACK("Probe", VideoSourceProbe),
    XO_CALLBACK("InitByMedia", VideoSourceInitByMedia),
    XO_CALLBACK("OnDialogOpen", VideoSourceOnDialogOpen),
    XO_CALLBACK("OnDialogItemEdit", VideoSourceOnDialogItemEdit),
    XO_CALLBACK("Trim", MediaSourceTrim),
    XO_CALLBACK("DeleteUserData", VideoSourceDeleteUserData),
};
const xo::Callback kAudioCallbacks[] = {
    XO_CALLBACK("InitFunction", AudioSourceInit),
    XO_CALLBACK("RenderAudioFunction", AudioSourceRenderAudio),
    XO_CALLBACK("ProbeAudioUMP", AudioSourceProbeAudioUMP),
    XO_CALLBACK("MakeAudioUMP", AudioSourceMakeAudioUMP),
    XO_CALLBACK("Probe", AudioSourceProbe),
    XO_CALLBACK("InitByMedia", AudioSourceInitByMedia),
    XO_CALLBACK("OnDialogOpen", AudioSourceOnDialogOpen),
    XO_CALLBACK("OnDialogItemEdit", AudioSourceOnDialogItemEdit),
    XO_CALLBACK("Trim", MediaSourceTrim),
    XO_CALLBACK("DeleteUserData", AudioSourceDeleteUserData),
};
// This table has no OnDialogOpen entry, so for the combined source the enabled state of the length
// control is set by InitByMedia and by media edits.
const xo::Callback kVideoAudioCallbacks[] = {
    XO_CALLBACK("InitFunction", VideoAudioSourceInit),
    XO_CALLBACK("ProbeVideoUMP", VideoAudioSourceProbeVideoUMP),
    XO_CALLBACK("MakeVideoUMP", VideoAudioSourceMakeVideoUMP),
    XO_CALLBACK("ProbeAudioUMP", VideoAudioSourceProbeAudioUMP),
    XO_CALLBACK("MakeAudioUMP", VideoAudioSourceMakeAudioUMP),
    XO_CALLBACK("Probe", VideoAudioSourceProbe),
    XO_CALLBACK("InitByMedia", VideoAudioSourceInitByMedia),
    XO_CALLBACK("OnDialogItemEdit", VideoAudioSourceOnDialogItemEdit),
    XO_CALLBACK("Trim", MediaSourceTrim),
    XO_CALLBACK("DeleteUserData", VideoAudioSourceDeleteUserData),
};

// Fills in what the three objects have in common. The result keeps pointers to the tables instead
// of copies, so the tables passed in must have static storage; the counts come from xo::count and
// follow the tables by themselves.
constexpr xo::Effect source(const char* name, const char* sign, unsigned version, const char* context,
                            const char* description, const xo::Callback* callbacks, int callbackCount,
                            const xo::Field* fields, int fieldCount)
{
    return {.var = "obj",
            .header = xo::Header::Combined,
            .sign = sign,
            .name = name,
            .version = version,
            .context = context,
            .order = "IDHC",
            .description = Text::Translated,
            .descriptionText = description,
            .icon = kSourceIcon,
            .callbacks = callbacks,
            .callbackCount = callbackCount,
            .fields = fields,
            .fieldCount = fieldCount};
}

const xo::Effect kVideoSource =
    source("Sources/Video Source", "Vm5 VideoSource [kor]", 2, "VmSource",
           "Imports specified video file into your project. You optionally can turn on interpolation "
           "for the file or change rescale mode to meet the requirements of the current project. ",
           kVideoCallbacks, xo::count(kVideoCallbacks), kVideoFields, xo::count(kVideoFields));
const xo::Effect kAudioSource =
    source("Sources/Audio Source", "Vm5 AudioSource [kor]", 1, "VmSource",
           "Imports specified audio file into your project. You optionally can set volume levels for "
           "separate channels (if file is stereo) or master volume. ",
           kAudioCallbacks, xo::count(kAudioCallbacks), kAudioFields, xo::count(kAudioFields));
const xo::Effect kVideoAudioSource =
    source("Sources/VideoAudio Source", "Vm5 VideoAudioSource [kor]", 1, "VmVASource",
           "Imports specified video and/or audio file into your project. You optionally can turn on "
           "interpolation for the file or change rescale mode to meet the requirements of the current "
           "project. ",
           kVideoAudioCallbacks, xo::count(kVideoAudioCallbacks), kVideoAudioFields, xo::count(kVideoAudioFields));

// The plug-in settings file (slot 80, index 4).
bool settingsPath(t_XoHostInfo* host, char (&path)[XO_MEDIA_PATH])
{
    // Emptying the buffer first lets the final path[0] test catch a call that reports success but
    // writes no text. The slot pointer is tested before it is called, so a host without it yields
    // false.
    path[0] = 0;
    return xo::fn(host)->myGetPath && xo::fn(host)->myGetPath(host, 4, path, XO_MEDIA_PATH) && path[0];
}

// Does nothing when there is no settings path; the new default then lasts only as long as the
// plug-in stays loaded.
void saveResolutionDefault(t_XoHostInfo* host)
{
    char path[XO_MEDIA_PATH];
    if (!settingsPath(host, path)) return;
    // The script loads the file, changes one entry and saves it back, instead of writing a file
    // with that entry alone. The three pointers fill the placeholders in order: path to load,
    // value, path to save. They are raw addresses, so the path buffer must outlive the run.
    XoScriptExecuteHi(host,
                      "TwIni *srcini = TwIniAlloc();srcini->Load( (char *)" XO_ADDR
                      " );srcini->Set( \"VmVideoSource\", \"DefaultResolutionMode\", \"LONG\", "
                      "(unsigned *)" XO_ADDR ", 4 );srcini->Save( (char *)" XO_ADDR " );srcini->Free();",
                      XO_PTR(path), XO_PTR(&RESOLUTION_MODE_DEFAULT), XO_PTR(path));
}

// Field 0 is Media in all three objects, which lets shared code use this without knowing which one
// it serves. The result can be null, and callers test for it.
t_TwMedia* mediaOf(t_XoHostInfo* host) { return xo::fn(host)->myParamMDGet(host, 0, 0); }

void setInt(t_XoHostInfo* host, int id, int value) { xo::fn(host)->myParamIntSet(host, id, 0, value); }

bool isStill(t_XoHostInfo* host, t_TwMedia* media)
{
    // Both reads fall back to 0.0, so a media that reports neither time also counts as a still.
    // The comparison is exact: start 0 and end 0.04 is already a clip with length.
    return MediaDouble(host, media, 0, "start", 0.0) == MediaDouble(host, media, 0, "end", 0.0);
}

// The still-picture rule: a media of no length is fitted, and its length control is disabled.
void applyStillRule(t_XoHostInfo* host, t_TwMedia* media, int alignment)
{
    // Acts in one direction: a media with length leaves both the value and the enabled state as
    // they are. videoItemEdit is the place that enables the control again after a still is
    // replaced.
    if (isStill(host, media)) {
        setInt(host, alignment, ALIGN_FIT);
        xo::fn(host)->myParamEnable(host, alignment, 0, 0);
    }
}

void showStereoControls(t_XoHostInfo* host)
{
    // Left and right are shown for exactly two channels. Mono, six channels, no media and no audio
    // stream (the last two count as 0) hide both.
    const int on = MediaAudioChannels(host) == 2 ? 1 : 0;
    xo::fn(host)->myParamShow(host, A_LEFT, 0, on);
    xo::fn(host)->myParamShow(host, A_RIGHT, 0, on);
}

// The edit rule of the Video and VideoAudio Sources.
int videoItemEdit(t_XoHostInfo* host, int id, int resolution)
{
    // V_MEDIA and V_ALIGNMENT also fit the combined source, whose ids 0 and 2 mean the same; the
    // resolution id is passed in by the caller.
    if (id == V_MEDIA) {
        t_TwMedia* media = mediaOf(host);
        if (!media) return 0;
        const bool still = isStill(host, media);
        // Enabled or disabled on each media change, because the previous media may have been of
        // the other kind.
        xo::fn(host)->myParamEnable(host, V_ALIGNMENT, 0, still ? 0 : 1);
        if (still) {
            setInt(host, V_ALIGNMENT, ALIGN_FIT);
            // The value was changed by code and not by the user, so the host is told to update the
            // field.
            xo::fn(host)->myParamUpdate(host, V_ALIGNMENT, 0);
        }
    } else if (id == resolution) {
        // The mode picked for one clip becomes the default for clips initialised later, and is
        // written to the settings file at once. Existing clips keep their own field value.
        RESOLUTION_MODE_DEFAULT = xo::intOf(host, resolution);
        saveResolutionDefault(host);
    }
    return 1;
}

} // namespace

int ProcessMediaSourceDeclare(t_XoHostInfo* host)
{
    // The first two objects and the combined one receive opposite flags. On the host that
    // hostIsVelmira recognises, version 5999 gives false, false, true and version 6000 gives true,
    // true, false; other hosts get the latter at any version.
    const bool oldVelmira = xo::hostIsVelmira(host) && host->hostVersion <= 5999;
    xo::declare(host, kVideoSource, !oldVelmira);
    xo::declare(host, kAudioSource, !oldVelmira);
    xo::declare(host, kVideoAudioSource, oldVelmira);
    // Loads the saved default before any later clip is initialised. The script writes 4 bytes
    // straight into RESOLUTION_MODE_DEFAULT; without a path the built-in 0 stays.
    char path[XO_MEDIA_PATH];
    if (settingsPath(host, path))
        XoScriptExecuteHi(host,
                          "TwIni *srcini = TwIniAlloc();srcini->Load( (char *)" XO_ADDR
                          " );srcini->Get( \"VmVideoSource\", \"DefaultResolutionMode\", "
                          "\"LONG\", (unsigned *)" XO_ADDR ", 4 );srcini->Free();",
                          XO_PTR(path), XO_PTR(&RESOLUTION_MODE_DEFAULT));
    return 1;
}

// Returns stream indexes, with -1 for a kind that is not found. Probes and init callbacks
// therefore test for >= 0 or < 0, since index 0 is a valid stream.
MediaStreams FindMediaStreams(t_XoHostInfo* host, t_TwMedia* media)
{
    MediaStreams s;
    // Looks at streams 0 to 3 only. A failed query skips that index and goes on, so a gap does not
    // end the search. With several streams of one kind the last wins: types 1, 2, 2 give video 0
    // and audio 2.
    for (int i = 0; i < 4; ++i) {
        uint32_t type = 0;
        if (!xo::fn(host)->myMediaGetSet(host, media, uint32_t(i), 0, "streamtype", nullptr, nullptr, &type)) continue;
        if (type == 1)
            s.video = i;
        else if (type == 2)
            s.audio = i;
    }
    return s;
}

double MediaDouble(t_XoHostInfo* host, t_TwMedia* media, int stream, const char* key, double fallback)
{
    // Starting from the fallback covers a call that succeeds without writing. On failure the
    // fallback is returned explicitly, so a partly written v is not used.
    double v = fallback;
    if (!xo::fn(host)->myMediaGetSet(host, media, uint32_t(stream), 0, key, nullptr, &v, nullptr)) return fallback;
    return v;
}

unsigned MediaUnsigned(t_XoHostInfo* host, t_TwMedia* media, int stream, const char* key, unsigned fallback)
{
    uint32_t v = fallback;
    if (!xo::fn(host)->myMediaGetSet(host, media, uint32_t(stream), 0, key, nullptr, nullptr, &v)) return fallback;
    return v;
}

int MediaAudioChannels(t_XoHostInfo* host)
{
    t_TwMedia* media = mediaOf(host);
    if (!media) return 0;
    const MediaStreams s = FindMediaStreams(host, media);
    // The count is read from the audio stream's own index; stream 0 may well be the video.
    return s.audio < 0 ? 0 : int(MediaUnsigned(host, media, s.audio, "channels", 0));
}

// Runs without a media, so it can apply no still rule; VideoSourceInitByMedia does that once the
// file is known.
int VideoSourceInit(t_XoHostInfo* host)
{
    setInt(host, V_TYPE, 0);
    setInt(host, V_ALIGNMENT, ALIGN_FIXED);
    setInt(host, V_RESOLUTION, RESOLUTION_MODE_DEFAULT);
    return 1;
}

int AudioSourceInit(t_XoHostInfo* host)
{
    setInt(host, A_TYPE, 1);
    return 1;
}

int VideoAudioSourceInit(t_XoHostInfo* host)
{
    setInt(host, VA_TYPE, 2);
    setInt(host, VA_ALIGNMENT, ALIGN_FIXED);
    setInt(host, VA_RESOLUTION, RESOLUTION_MODE_DEFAULT);
    return 1;
}

int VideoSourceProbe(t_XoHostInfo* host, t_TwMedia* media) { return FindMediaStreams(host, media).video >= 0 ? 1 : 0; }

int AudioSourceProbe(t_XoHostInfo* host, t_TwMedia* media) { return FindMediaStreams(host, media).audio >= 0 ? 1 : 0; }

int VideoAudioSourceProbe(t_XoHostInfo* host, t_TwMedia* media)
{
    const MediaStreams s = FindMediaStreams(host, media);
    // One stream of either kind is enough here, while the two single-kind probes insist on their
    // own.
    return s.video >= 0 || s.audio >= 0 ? 1 : 0;
}

int VideoSourceInitByMedia(t_XoHostInfo* host, t_TwMedia* media)
{
    // Refuses before touching a field, so a media without video leaves the clip unchanged.
    if (FindMediaStreams(host, media).video < 0) return 0;
    setInt(host, V_TYPE, 0);
    xo::fn(host)->myParamMDSet(host, V_MEDIA, 0, media);
    setInt(host, V_RESOLUTION, RESOLUTION_MODE_DEFAULT);
    // For a media with length the alignment is not written here, so the value from VideoSourceInit
    // remains.
    applyStillRule(host, media, V_ALIGNMENT);
    return 1;
}

int AudioSourceInitByMedia(t_XoHostInfo* host, t_TwMedia* media)
{
    if (FindMediaStreams(host, media).audio < 0) return 0;
    setInt(host, A_TYPE, 1);
    xo::fn(host)->myParamMDSet(host, A_MEDIA, 0, media);
    // Sets the three volumes to 1.0 at position 0.5. Left and right are set even for mono sound,
    // where showStereoControls hides them.
    for (int id : {A_MASTER, A_LEFT, A_RIGHT}) xo::fn(host)->myParamFloatSet(host, id, 0, 0.5, 1.0);
    return 1;
}

int VideoAudioSourceInitByMedia(t_XoHostInfo* host, t_TwMedia* media)
{
    const MediaStreams s = FindMediaStreams(host, media);
    if (s.video < 0 && s.audio < 0) return 0;
    // Both streams give 2, video alone 0, audio alone 1. The last case needs no test of its own
    // because the line above has already returned when neither exists.
    setInt(host, VA_TYPE, s.video >= 0 && s.audio >= 0 ? 2 : s.video >= 0 ? 0 : 1);
    xo::fn(host)->myParamMDSet(host, VA_MEDIA, 0, media);
    setInt(host, VA_RESOLUTION, RESOLUTION_MODE_DEFAULT);
    applyStillRule(host, media, VA_ALIGNMENT);
    return 1;
}

// With set nonzero, stores the in and out points as "t0" and "t2"; otherwise reports them with the
// media's bounds. Each pointer may be null and is then skipped. The result is 1 only for fixed
// alignment, but the points are written or reported before that, so a 0 does not mean that nothing
// happened.
int MediaSourceTrim(t_XoHostInfo* host, int set, double* start, double* in, double* out, double* end)
{
    t_TwMedia* media = mediaOf(host);
    if (!media) return 0;
    // Alignment has id 2 in all three objects.
    const int alignment = xo::intOf(host, V_ALIGNMENT);
    XoHostFunctions* f = xo::fn(host);
    if (set) {
        if (in) f->myMediaGetSet(host, media, 0, 1, "t0", nullptr, in, nullptr);
        if (out) f->myMediaGetSet(host, media, 0, 1, "t2", nullptr, out, nullptr);
    } else {
        const double s = MediaDouble(host, media, 0, "start", 0.0);
        const double e = MediaDouble(host, media, 0, "end", 0.0);
        // A still has no range to trim, so the outputs are left untouched.
        if (s == e) return 0;
        if (start) *start = s;
        if (end) *end = e;
        if (in) *in = MediaDouble(host, media, 0, "t0", 0.0);
        if (out) *out = MediaDouble(host, media, 0, "t2", 0.0);
    }
    return alignment == ALIGN_FIXED ? 1 : 0;
}

int VideoSourceOnDialogOpen(t_XoHostInfo* host)
{
    t_TwMedia* media = mediaOf(host);
    if (!media) return 0;
    // Sets the enabled state alone and leaves the alignment value as stored, unlike the edit path.
    xo::fn(host)->myParamEnable(host, V_ALIGNMENT, 0, isStill(host, media) ? 0 : 1);
    return 1;
}

int AudioSourceOnDialogOpen(t_XoHostInfo* host)
{
    showStereoControls(host);
    return 1;
}

int VideoSourceOnDialogItemEdit(t_XoHostInfo* host, int id)
{
    // The record is dropped before the edit is handled because it holds copies of settings such as
    // alignment, interpolation and resolution. VideoRecord opens a new one when the clip holds
    // none.
    VideoSourceDeleteUserData(host);
    return videoItemEdit(host, id, V_RESOLUTION);
}

int VideoAudioSourceOnDialogItemEdit(t_XoHostInfo* host, int id)
{
    VideoAudioSourceDeleteUserData(host);
    return videoItemEdit(host, id, VA_RESOLUTION);
}

int AudioSourceOnDialogItemEdit(t_XoHostInfo* host, int id)
{
    // Only a new media drops the record here: it holds the path, stream and sound format, not the
    // volumes, so volume edits can keep it. The channel count may have changed with the file,
    // hence the second call.
    if (id == A_MEDIA) {
        AudioSourceDeleteUserData(host);
        showStereoControls(host);
    } else if (id == A_RESOLUTION) {
        // Changes the default in memory; unlike videoItemEdit, this branch does not write the
        // settings file.
        RESOLUTION_MODE_DEFAULT = xo::intOf(host, A_RESOLUTION);
    }
    return 1;
}
