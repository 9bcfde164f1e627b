/* Plug-in interface of the Velmira host: the host record handed to every plug-in entry and
 * callback, its table of 106 host services and the script record types that declaration text
 * fills. The editor and every libxol.* plug-in include this one header.
 *
 * Records keep their field order with pointer-width fields (x86-64). The script record types are
 * laid out as the script engine lays out structures: fields back to back without padding. */
#ifndef VM_XOHOST_H
#define VM_XOHOST_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Objects of the editor that plug-ins only pass back by address. */
struct t_XoPic;
/* These declarations have to stand ahead of the typedefs below. In C, a struct tag first met
   inside a parameter list belongs to that prototype alone, so a callback naming struct TwVideoOne
   there would not match the type used by callers. An incomplete type is enough, because this
   header uses these objects through pointers and needs neither size nor fields. */
struct t_XoSound;
struct t_TwMedia;
struct TwVideoOne;
struct TwAudioOne;
struct TwGeo;
struct VmTrack;
struct VaVavureComBlock;
/* The host record points at the service table and the table's signatures point back at the host
   record. This forward declaration breaks the circle. */
struct XoHostFunctions;

/* 32-bit colour: bytes blue, green, red, alpha (script type XoColor32). */
#ifndef VM_COLOR_T_DEFINED
#define VM_COLOR_T_DEFINED
/* The guard around this type lets a header that defines the same colour come first without a
   clash. With one byte per channel there is no padding, so a colour is 4 bytes. Read as a 32-bit
   word on x86-64 the alpha byte is the highest: b=0, g=128, r=255, a=255 gives 0xFFFF8000. */
typedef struct _color_t {
    uint8_t b, g, r, a;
} _color_t;
#endif

/* The host record. Plug-ins read and write it at these offsets. */
typedef struct t_XoHostInfo {
    /* Test for null before using this as a text, since it is set only while the interface runs.
       hostVersion is then 0, so a minimum-version check fails as well when there is no interface. */
    const char* productName;           /* "Velmira" when the interface runs, else null */
    int32_t hostVersion;               /* 5507 when the interface runs, else 0 */
    /* Table and communication block belong to the call, so take them from the record passed in
       rather than from one kept from an earlier call. hostVersion ends at offset 12, and 4 bytes
       of alignment padding bring this pointer to 0x10. */
    struct XoHostFunctions* functions; /* the call's service table */
    struct VaVavureComBlock* comBlock; /* the call's communication block (host-private) */
    /* The array holds two letters and has no room for a terminator. It reads as a C string only
       because languageEnd follows directly and is 0; anything placed between them, or a nonzero
       languageEnd, makes string functions run on into the following bytes. */
    char language[2];                  /* interface language letters, "EN" by default */
    char languageEnd;                  /* 0: language reads as a text */
    char reserved0;
    double time;     /* request time, seconds */
    /* Runs from 0 at the start of the clip to 1 at its end. With clipStart 4, clipEnd 8 and time 5
       it is (5 - 4) / (8 - 4) = 0.25. The formula has no value for a clip of zero length. */
    double position; /* (time - clipStart) / (clipEnd - clipStart) */
    /* The unit depends on the kind of request, so code shared by picture and sound must not assume
       frames. Time 2 is frame 50 at a timebase of 25, but sample 96000 in a sound request at
       48000. */
    double timebase; /* frames per second; sample rate in sound requests */
    uint32_t width;
    uint32_t height;
    /* This is height over width, the inverse of the usual ratio: a picture shown at 16:9 has
       0.5625, not 1.78. Multiply a width by it to get the height. */
    double imageAspect; /* height / width of the shown picture */
    double pixelAspect;
    int32_t bitsPerPixel; /* 32 when 32-bit BGRA buffers are handed over */
    /* Fills the 4 bytes that alignment would otherwise leave before the pointers, which keeps
       inputA at 0x60. */
    int32_t reserved;
    void* inputA;
    void* inputB;
    void* output;
    double clipStart;
    double clipEnd;
    double rangeStart;
    double rangeEnd;
    uint32_t audioRate;
    uint32_t audioChannels;
    /* The length is part of the layout: the block starts at 0xa0 and its 32 bytes end exactly
       where fields begins at 0xc0. Making it longer or shorter moves the four fields after it. */
    uint8_t request[32]; /* consumer/plug-in request exchange block */
    int32_t fields;      /* 0 progressive, 1 and 2 interlaced */
    uint32_t audioBits;
    uint32_t renderFlags;  /* 1 background renderer, 2 trim control */
    int32_t recordVersion; /* 2 */
} t_XoHostInfo;

typedef struct t_XoHostInfo XoHostInfo;

/* Callback shapes used with the service table. */
typedef int (*XoCurveCallback)(void* user, double* p0, double* p1, double* p2, double* p3);
/* Both provider types return a status and take the frame or audio record as an argument, so the
   caller names the object to work on. They give slots 90 to 93 their types; changing a parameter
   here changes those slots too. */
typedef int (*XoFrameProvider)(t_XoHostInfo* host, void* state, struct TwVideoOne* frame);
typedef int (*XoSoundProvider)(t_XoHostInfo* host, void* state, struct TwAudioOne* audio);

/* The host service table: slot i is the i-th pointer. Null slots must not be called. */
typedef struct XoHostFunctions {
    /* The position of a member is its slot number, so inserting, removing or reordering members
       redirects calls made by plug-ins built against the earlier order. Blocks from this slot go
       back through slot 1: a plug-in may link its own C runtime, whose free must not be given
       memory from a different heap. */
    void* (*malloc)(size_t size);                                                    /* 0 */
    void (*free)(void* block);                                                       /* 1 */
    int (*TwErrorSet)(t_XoHostInfo* host, const char* text);                         /* 2 */
    int (*TwErrorGet)(t_XoHostInfo* host, char* buffer, int size);                   /* 3 */
    struct t_XoPic* (*myPicCreate32)(int width, int height);                         /* 4 */
    struct t_XoPic* (*myPicCreate64)(int width, int height);                         /* 5 */
    void (*XoPicDelete)(struct t_XoPic* pic);                                        /* 6 */
    struct t_XoPic* (*XoPicCopy)(struct t_XoPic* pic);                               /* 7 */
    struct t_XoPic* (*XoPicScale)(struct t_XoPic* pic, int width, int height);       /* 8 */
    struct t_XoPic* (*XoPicScaleSmooth)(struct t_XoPic* pic, int width, int height); /* 9 */
    /* The colour is passed by value here, while slots 30, 31, 40, 54, 55, 56 and 104 take a
       pointer to it. Both forms leave the table's size and offsets alike, so the assertions at the
       end cannot notice a mix-up; the caller's signature has to match. */
    struct t_XoPic* (*XoPicScaleProportional)(struct t_XoPic* target, struct t_XoPic* source, int width, int height,
                                              int mode, _color_t colour);                         /* 10 */
    struct t_XoPic* (*XoPicScaleToBox)(struct t_XoPic* pic, double* box);                         /* 11 */
    unsigned char* (*XoPicToBuf24)(struct t_XoPic* pic);                                          /* 12 */
    void (*XoPicCopyField)(struct t_XoPic* target, struct t_XoPic* source, int field);            /* 13 */
    void (*XoPicExtendField)(struct t_XoPic* pic, int field);                                     /* 14 */
    struct t_XoPic* (*XoPicField)(struct t_XoPic* pic, int field);                                /* 15 */
    struct t_XoSound* (*XoSoundCreate)(double from, double to, uint32_t rate, uint32_t channels); /* 16 */
    void (*XoSoundDelete)(struct t_XoSound* sound);                                               /* 17 */
    struct t_XoSound* (*XoSoundCopy)(struct t_XoSound* sound);                                    /* 18 */
    struct t_XoSound* (*XoSoundConvertSPS)(struct t_XoSound* sound, uint32_t rate);               /* 19 */
    struct t_XoSound* (*XoSoundConvertChannels)(struct t_XoSound* sound, uint32_t channels);      /* 20 */
    int (*XoSoundWriteIn)(struct t_XoSound* target, struct t_XoSound* source, double offset);     /* 21 */
    /* The width of long depends on the platform: 4 bytes on 64-bit Windows, 8 on 64-bit Linux. On
       Windows a size above 2147483647 does not fit, and the same holds for the result of slot 23. */
    int (*XoSoundEnsample)(struct t_XoSound* sound, void* data, long size, uint32_t rate, uint32_t channels,
                           uint32_t bits); /* 22 */
    long (*XoSoundDesample)(struct t_XoSound* sound, void* out, uint32_t rate, uint32_t channels,
                            uint32_t bits);                                                                /* 23 */
    int (*myScriptExecute)(t_XoHostInfo* host, const char* text);                                          /* 24 */
    int (*myScriptExecuteEnv)(t_XoHostInfo* host, uintptr_t env, const char* text);                        /* 25 */
    /* A shape is fetched without a time. The time is given later to the services that evaluate it,
       in slots 55, 66, 67, 69 and 104. */
    struct TwGeo* (*myParamGeoGet)(t_XoHostInfo* host, int field, int item);                               /* 26 */
    /* In the myParam slots, field and item select the parameter. Float, colour and vector access
       also takes a time t, whereas the integer, text and input slots have none. */
    double (*myParamFloatGet)(t_XoHostInfo* host, int field, int item, double t);                          /* 27 */
    int (*myParamFloatSet)(t_XoHostInfo* host, int field, int item, double t, double value);               /* 28 */
    int (*myParamTCBSet)(t_XoHostInfo* host, int field, int item, double t, double a, double b, double c); /* 29 */
    int (*myParamColorRGBGet)(t_XoHostInfo* host, int field, int item, _color_t* colour, double t);        /* 30 */
    int (*myParamColorRGBSet)(t_XoHostInfo* host, int field, int item, _color_t* colour, double t);        /* 31 */
    /* The result is pointer-wide and has the type that slots 71, 72 and 73 take as their input.
       Storing it in an int would cut off the upper 32 bits. */
    intptr_t (*myParamInputGet)(t_XoHostInfo* host, int field, int item);                                  /* 32 */
    int (*myParamInputSet)(t_XoHostInfo* host, int field, int item, intptr_t input);                       /* 33 */
    int (*myParamIntGet)(t_XoHostInfo* host, int field, int item);                                         /* 34 */
    int (*myParamIntSet)(t_XoHostInfo* host, int field, int item, int value);                              /* 35 */
    char* (*myParamTextGet)(t_XoHostInfo* host, int field, int item, char* buffer, int* length);           /* 36 */
    int (*myParamTextSet)(t_XoHostInfo* host, int field, int item, const char* text);                      /* 37 */
    struct t_TwMedia* (*myParamMDGet)(t_XoHostInfo* host, int field, int item);                            /* 38 */
    int (*myParamMDSet)(t_XoHostInfo* host, int field, int item, struct t_TwMedia* media);                 /* 39 */
    int (*myParamDSAdd)(t_XoHostInfo* host, int field, const char* typeName, const char* name, _color_t* colour,
                        double* bottom, double* top);                                                         /* 40 */
    void (*myParamDSReset)(t_XoHostInfo* host, int field);                                                    /* 41 */
    int (*myParamDSItems)(t_XoHostInfo* host, int field);                                                     /* 42 */
    int (*myParamDSItemType)(t_XoHostInfo* host, int field, int item, char* typeName);                        /* 43 */
    void* (*myParamBufferGet)(t_XoHostInfo* host, int field, int item, void* buffer, int* size);              /* 44 */
    int (*myParamBufferSet)(t_XoHostInfo* host, int field, int item, const void* bytes, int size);            /* 45 */
    int (*myParamInputAdd)(t_XoHostInfo* host, int field);                                                    /* 46 */
    /* Keeps its place in the table so that the slots after it hold their numbers. Dropping it
       would move reserved48 from byte 384 to 376, which the assertion on that slot catches. */
    void* reserved47;                                                                                         /* 47 */
    int (*reserved48)(t_XoHostInfo* host, int field);                                                         /* 48 */
    int (*myParamEnable)(t_XoHostInfo* host, int field, int item, int on);                                    /* 49 */
    int (*myParamShow)(t_XoHostInfo* host, int field, int item, int on);                                      /* 50 */
    int (*myParamUpdate)(t_XoHostInfo* host, int field, int item);                                            /* 51 */
    int (*myParamReset)(t_XoHostInfo* host, int field, int item);                                             /* 52 */
    intptr_t (*myParamItemAddStr)(t_XoHostInfo* host, int field, int item, const char* text, uint32_t value); /* 53 */
    /* Text is passed as 16-bit units rather than wchar_t, whose size is 2 bytes on Windows and 4
       on Linux. Slots 56, 81 and 102 use the same type, so a translated text from slot 81 fits the
       text slots without conversion. */
    int (*myRTextRenderPic)(t_XoHostInfo* host, uint16_t* text, struct t_XoPic* pic, _color_t* colour, double a,
                            double b, double c, double d, double e); /* 54 */
    int (*myGeoMask)(t_XoHostInfo* host, struct t_XoPic* pic, struct TwGeo* shape, double t, int mode, _color_t* colour,
                     double softness, double offsetX, double offsetY); /* 55 */
    int (*myRTextRenderUMP)(t_XoHostInfo* host, uint16_t* text, struct TwVideoOne* frame, _color_t* colour, double a,
                            double b, double c, double d, double e, double f, double g, double h); /* 56 */
    /* Yields the track type that slots 103 and 105 take as an argument. */
    struct VmTrack* (*myPreviousTrack)(t_XoHostInfo* host);                                        /* 57 */
    struct t_TwMedia* (*myMediaCreate)(t_XoHostInfo* host);                                        /* 58 */
    void (*myMediaDelete)(t_XoHostInfo* host, struct t_TwMedia* media);                            /* 59 */
    int (*myMediaSelect)(t_XoHostInfo* host, struct t_TwMedia* media, int flags);                  /* 60 */
    int (*myMediaSelectExt)(t_XoHostInfo* host, struct t_TwMedia* media, const char* directory);   /* 61 */
    int (*myMediaGetSet)(t_XoHostInfo* host, struct t_TwMedia* media, uint32_t stream, int set, const char* name,
                         char* text, double* number, uint32_t* value); /* 62 */
    int (*myFileSelectSave)(t_XoHostInfo* host, const char* caption, char* name, const char* filter,
                            char* chosenFilter); /* 63 */
    int (*myXoInputFormatGet)(t_XoHostInfo* host, void* format, const char* key, char* text, void** out,
                              uintptr_t* value); /* 64 */
    int (*myXoOutputFormatGet)(t_XoHostInfo* host, void* format, const char* key, char* text, void** out,
                               uintptr_t* value);                                          /* 65 */
    int (*myParamGeoHull)(t_XoHostInfo* host, struct TwGeo* shape, double* box, double t); /* 66 */
    /* The user pointer comes right before the callback and is the first parameter of
       XoCurveCallback, which lets a callback reach its own state without globals. */
    int (*myGeoCurvesGet)(t_XoHostInfo* host, struct TwGeo* shape, double t, int flags, void* user,
                          XoCurveCallback callback);                                                    /* 67 */
    int (*myGeoSubgeo)(t_XoHostInfo* host, struct TwGeo* shape, void** list, int count);                /* 68 */
    double (*myParamGeoDistant)(t_XoHostInfo* host, struct TwGeo* shape, double t, double x, double y); /* 69 */
    int (*myRenderBreak)(t_XoHostInfo* host);                                                           /* 70 */
    struct t_XoPic* (*myRenderPic)(t_XoHostInfo* host, intptr_t input, double t);                       /* 71 */
    struct t_XoPic* (*myRenderPicBits)(t_XoHostInfo* host, intptr_t input, double t, int bits);         /* 72 */
    struct t_XoSound* (*myRenderSound)(t_XoHostInfo* host, intptr_t input, double t0, double t1);       /* 73 */
    /* This releases a picture together with the host record, unlike XoPicDelete in slot 6, which
       takes the picture alone. The two signatures are not interchangeable. */
    void (*myRenderPicFree)(t_XoHostInfo* host, struct t_XoPic* pic);                                   /* 74 */
    void* (*myGetPtr)(t_XoHostInfo* host, int index);                                                   /* 75 */
    /* The word is an unsigned integer as wide as a pointer, so it can carry either a number or an
       address. The user data of slots 78 and 79 is a plain pointer instead. */
    uintptr_t (*umpMakeDataGet)(t_XoHostInfo* host);                                                    /* 76 */
    void (*umpMakeDataSet)(t_XoHostInfo* host, uintptr_t word);                                         /* 77 */
    int (*myClipUserDataSet)(t_XoHostInfo* host, void* data);                                           /* 78 */
    void* (*myClipUserDataGet)(t_XoHostInfo* host);                                                     /* 79 */
    int (*myGetPath)(t_XoHostInfo* host, int index, char* buffer, int size);                            /* 80 */
    uint16_t* (*myQTranslate)(t_XoHostInfo* host, const char* context, const char* text);               /* 81 */
    struct t_XoPic* (*XoPicDeinterlace)(struct t_XoPic* target, struct t_XoPic* source, int a, int threshold,
                                        int sensitivity, int b); /* 82 */
    int (*XoBufferScale32)(_color_t* source, int sourceLine, int sourceWidth, int sourceHeight, _color_t* target,
                           int targetLine, int targetWidth, int targetHeight, int quality);      /* 83 */
    /* Slots 85 and 86 address a key by its index, not by its time, in contrast to the value slots,
       which take t. */
    int (*myParamKeyCount)(t_XoHostInfo* host, int field, int item);                             /* 84 */
    double (*myParamKeyTime)(t_XoHostInfo* host, int field, int item, int key);                  /* 85 */
    int (*myParamKeyDelete)(t_XoHostInfo* host, int field, int item, int key);                   /* 86 */
    void (*myParamVectorGet)(t_XoHostInfo* host, int field, int item, double t, double* values); /* 87 */
    int (*myParamVectorSet)(t_XoHostInfo* host, int field, int item, double t, double* values);  /* 88 */
    /* Source and target each carry a layout and are untyped, where slot 83 works on _color_t
       pixels and so needs no layout. */
    int (*TwBufferScale)(void* source, int sourceLayout, int sourcePitch, int sourceWidth, int sourceHeight,
                         void* target, int targetLayout, int targetPitch, int targetWidth, int targetHeight,
                         int quality);                                                               /* 89 */
    /* Has the same type as slot 91, so using the wrong one of the two compiles without a warning.
       Slots 92 and 93 form such a pair as well. */
    XoFrameProvider reserved90;                                                                      /* 90 */
    XoFrameProvider PicReturnerUMP;                                                                  /* 91 */
    XoSoundProvider reserved92;                                                                      /* 92 */
    XoSoundProvider SoundReturnerUMP;                                                                /* 93 */
    struct TwVideoOne* (*myTwVideoOneCreate)(t_XoHostInfo* host, int layout, int width, int height); /* 94 */
    void (*myTwVideoOneDelete)(t_XoHostInfo* host, struct TwVideoOne* frame);                        /* 95 */
    int (*myTwVideoOneConvert)(t_XoHostInfo* host, struct TwVideoOne* target, struct TwVideoOne* source, int mode,
                               int field); /* 96 */
    struct TwAudioOne* (*myTwAudioOneCreate)(t_XoHostInfo* host, double from, double to, int layout, int rate,
                                             int channels, int bits);                                     /* 97 */
    void (*myTwAudioOneDelete)(t_XoHostInfo* host, struct TwAudioOne* audio);                             /* 98 */
    int (*myTwAudioOneConvert)(t_XoHostInfo* host, struct TwAudioOne* target, struct TwAudioOne* source); /* 99 */
    struct TwVideoOne* (*myTwVideoOneCopy)(t_XoHostInfo* host, struct TwVideoOne* target,
                                           struct TwVideoOne* source); /* 100 */
    struct TwAudioOne* (*myTwAudioOneCopy)(t_XoHostInfo* host, struct TwAudioOne* target,
                                           struct TwAudioOne* source); /* 101 */
    void (*myRTextSize)(t_XoHostInfo* host, double* width, double* height, uint16_t* text, uint32_t u1, uint32_t u2,
                        double a, double b, double c, double d, double e, double f); /* 102 */
    struct TwVideoOne* (*myRenderVideoUMP)(t_XoHostInfo* host, struct VmTrack* track,
                                           struct TwVideoOne* frame); /* 103 */
    int (*myGeoMaskUMP)(t_XoHostInfo* host, struct TwVideoOne* frame, struct TwGeo* shape, double t, int mode,
                        _color_t* colour, double softness, double offsetX, double offsetY); /* 104 */
    struct TwAudioOne* (*myRenderAudioUMP)(t_XoHostInfo* host, struct VmTrack* track,
                                           struct TwAudioOne* audio); /* 105 */
} XoHostFunctions;

/* Has to change together with the table. The size assertion below ties the two: 106 slots of 8
   bytes make 848 bytes. */
#define XO_HOST_SLOTS 106

/* Slot i of a table as an untyped address. */
static inline void* XoHostSlot(const XoHostFunctions* table, int slot)
{
    /* The table is read as an array of pointers, which works because each member is exactly one
       pointer wide. Slot 25 is read at byte 200, which is myScriptExecuteEnv; slots -1 and 106
       give null. An empty slot gives null too, so the result does not tell the cases apart. The
       table must not be null for a slot in range, and the address must be cast back to the slot's
       own signature before a call. */
    return (slot >= 0 && slot < XO_HOST_SLOTS) ? ((void* const*)(const void*)table)[slot] : 0;
}

/* The one entry every plug-in library exports. */
typedef void (*XoDeclareFn)(t_XoHostInfo* host);

/* Script record types. The script engine lays structures out field after field without padding:
 * `string`, `unistring`, pointers and XoDataForm are pointer-wide, `unsigned` is 32-bit. */
#pragma pack(push, 1)

typedef struct XoEffect {
    /* Field order and width are the contract with the script engine, since declaration text fills
       the record by position. A field added in the middle shifts everything behind it. */
    char* Sign;
    char* Name;
    uint32_t Version;
    /* Starts at offset 20, right after the 4-byte Version, where ordinary alignment would give 24.
       The pointers from here on are therefore not 8-byte aligned. Access through the record is
       handled by the compiler, but a void** taken to such a field is a misaligned pointer. */
    void* InitFunction;
    void* RenderVideoFunction;
    void* df;
    void* Icon;
    void* RenderAudioFunction;
    void* OnDialogOpen;
    void* OnDialogItemEdit;
    void* Probe;
    void* InitByMedia;
    void* CustomDlgCtrl;
    char* DefaultIconMode;
    char* Description;
    void* RenderVideoFunctionRT;
    char* Type;
    void* Trim;
    void* ShowUserDialog;
    void* OnDelete;
    void* OnDataChanged;
    void* DeleteUserData;
    /* Made of 16-bit units, unlike Description, which is a char text. The two cannot be passed to
       the same string function. */
    uint16_t* DescriptionW;
    void* MakeVideoUMP;
    void* MakeAudioUMP;
    void* ProbeVideoUMP;
    void* ProbeAudioUMP;
    void* ConvertOld;
    /* Ends the record at 224 bytes: 27 pointers of 8 bytes and two 32-bit fields. Without the
       packing it would grow to 232. */
    uint32_t Hidden;
} XoEffect;

typedef struct XoInputFormat {
    char* Sign;
    char* Name;
    uint32_t Version;
    /* Together with Version this fills 8 bytes, so FileExts lands on 24 and the pointers in this
       record stay aligned even though it is packed. */
    uint32_t Flags;
    char* FileExts;
    void* Icon;
    void* Probe;
    void* VideoOpen;
    void* VideoGetFrame;
    void* VideoClose;
    void* AudioOpen;
    void* AudioGetSegment;
    void* AudioClose;
    void* GeoLoad;
    void* PreviewCtrl;
    void* VideoGetFrameBuf;
    void* AudioGetSegmentBuf;
    void* VideoGetFrameUMP;
    void* AudioGetSegmentUMP;
    void* ProbeVideoUMP;
    void* ProbeAudioUMP;
} XoInputFormat;

/* Version is followed directly by a pointer, so the offsets from Icon on are 4 more than a
   multiple of 8, for example FileExt at 84. */
typedef struct XoOutputFormat {
    char* Sign;
    char* Name;
    uint32_t Version;
    void* Icon;
    void* df;
    void* InitFunction;
    void* VideoSaver;
    void* VideoSaveFrame;
    void* AudioSaver;
    void* AudioSaveSegment;
    void* VASaver;
    char* FileExt;
    void* OnDialogOpen;
    void* OnDialogItemEdit;
    void* ShowUserDialog;
    void* CheckoutSettings;
} XoOutputFormat;

typedef struct TwTool {
    char* Sign;
    char* Name;
    /* This extra name moves Version to offset 24, whereas the other script records have it at 16.
       Code that handles the records generically can share only Sign and Name. */
    char* MenuName;
    uint32_t Version;
    void* Icon;
    void* df;
    void* Init;
    void* CreatePermanent;
    void* CreateWindow;
    void* Event;
    void* RunFunction;
} TwTool;

typedef struct XoExtDisplay {
    char* Sign;
    char* Name;
    uint32_t Version;
    void* df;
    void* InitFunction;
    void* Activate;
    void* ShowFrame;
    void* OnDialogOpen;
    void* OnDialogItemEdit;
    void* Isready;
} XoExtDisplay;

#pragma pack(pop)

#ifdef __cplusplus
} /* extern "C" */

/* The checks stand inside the __cplusplus block, so a plain C file including this header does not
   run them. A 32-bit build stops here, before the offsets below would fail one by one. */
static_assert(sizeof(void*) == 8, "the plug-in interface is laid out for 64-bit pointers");
static_assert(offsetof(t_XoHostInfo, functions) == 0x10);
static_assert(offsetof(t_XoHostInfo, comBlock) == 0x18);
static_assert(offsetof(t_XoHostInfo, language) == 0x20);
/* The four single bytes from language to reserved0 end at 0x24, and the compiler pads to 0x28
   because a double needs 8-byte alignment. */
static_assert(offsetof(t_XoHostInfo, time) == 0x28);
static_assert(offsetof(t_XoHostInfo, width) == 0x40);
static_assert(offsetof(t_XoHostInfo, imageAspect) == 0x48);
static_assert(offsetof(t_XoHostInfo, bitsPerPixel) == 0x58);
static_assert(offsetof(t_XoHostInfo, inputA) == 0x60);
static_assert(offsetof(t_XoHostInfo, clipStart) == 0x78);
static_assert(offsetof(t_XoHostInfo, audioRate) == 0x98);
static_assert(offsetof(t_XoHostInfo, request) == 0xa0);
static_assert(offsetof(t_XoHostInfo, fields) == 0xc0);
static_assert(offsetof(t_XoHostInfo, recordVersion) == 0xcc);
/* recordVersion ends at 0xcc + 4 = 0xd0, a multiple of 8, so no padding follows. A field appended
   to the record makes this fail. */
static_assert(sizeof(t_XoHostInfo) == 0xd0);

/* Catches a slot added or removed without adjusting XO_HOST_SLOTS. Two neighbouring slots swapped,
   or a changed signature, keep the size and pass, so compare the slot numbers by hand after an
   edit. */
static_assert(sizeof(XoHostFunctions) == XO_HOST_SLOTS * sizeof(void*));
static_assert(offsetof(XoHostFunctions, myScriptExecuteEnv) == 25 * sizeof(void*));
static_assert(offsetof(XoHostFunctions, reserved48) == 48 * sizeof(void*));
static_assert(offsetof(XoHostFunctions, myGetPath) == 80 * sizeof(void*));
static_assert(offsetof(XoHostFunctions, TwBufferScale) == 89 * sizeof(void*));
static_assert(offsetof(XoHostFunctions, myRenderAudioUMP) == 105 * sizeof(void*));

/* These offsets hold only with the packing in force: InitFunction would be at 24 without it. They
   also show where a wrong edit lies, since the first one to fail bounds the part of the record
   that moved. */
static_assert(offsetof(XoEffect, InitFunction) == 20);
static_assert(offsetof(XoEffect, OnDialogItemEdit) == 68);
static_assert(offsetof(XoEffect, Type) == 124);
static_assert(offsetof(XoEffect, Hidden) == 220);
static_assert(sizeof(XoEffect) == 224);
static_assert(offsetof(XoInputFormat, FileExts) == 24);
static_assert(sizeof(XoInputFormat) == 160);
static_assert(offsetof(XoOutputFormat, FileExt) == 84);
static_assert(sizeof(XoOutputFormat) == 124);
/* Three 8-byte texts come before Version, hence 24. The seven pointers after it start at 28 and
   end at 84. */
static_assert(offsetof(TwTool, Version) == 24);
static_assert(sizeof(TwTool) == 84);
static_assert(sizeof(XoExtDisplay) == 76);
#endif

#endif /* VM_XOHOST_H */
