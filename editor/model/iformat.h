// The input-format registry: entries made from XoInputFormat records declared by plug-ins.
#pragma once

#include <QString>
#include <cstdint>

#include "plugmodule.h"
#include "velmira/xohost.h"

struct _scriptinfo;
struct _myretval;

class TwPlugIFormat : public TwPlug {
public:
    TwPlugIFormat(QString name, const char* sign, unsigned version, TwPlugModule* module);
    ~TwPlugIFormat() override;

    static void declaration();
    static TwPlugIFormat* findBySignature(const char* sign);
    // The format that reads the media (the media record is updated on the way); defined with
    // the media records (twmedia.cpp).
    static TwPlugIFormat* findByMedia(TwPlugIFormat* from, t_TwMedia* media, bool useCache);

    // The formats that can read files, for messages: "DV AVI Type 2 (*.avi), DV DIF (*.dv, *.dif)"
    // (the short names in registry order, each with its extensions); "" when none is registered.
    static QString readableFormatsText();

    // Splits a FileExts text into exts/extSlots; false when memory fails.
    bool setFileExts(const char* text);
    // True when one of the extensions equals ext without regard to case.
    bool hasExtension(const char* ext) const;

    // One picture of an opened file at the container's time, into its 32-bit plane; defined
    // with the host's picture services.
    int getFrameUMP(t_XoHostInfo* hi, void* handle, TwVideoOne* frame);

    // A named property (host slot 64) of self (may be null); 1 when an output was filled.
    static int get(TwPlugIFormat* self, t_XoHostInfo* hi, const char* key, char* text, TwPlugIFormat** format,
                   uintptr_t* value);

    uint32_t Flags = 0;
    char* fileExts = nullptr;
    char** exts = nullptr;
    int extSlots = 1;
    void* Probe = nullptr;
    void* VideoOpen = nullptr;
    void* ProbeVideoUMP = nullptr;
    void* VideoGetFrame = nullptr;
    void* VideoGetFrameBuf = nullptr;
    void* VideoGetFrameUMP = nullptr;
    void* VideoClose = nullptr;
    void* AudioOpen = nullptr;
    void* ProbeAudioUMP = nullptr;
    void* AudioGetSegment = nullptr;
    void* AudioGetSegmentBuf = nullptr;
    void* AudioGetSegmentUMP = nullptr;
    void* AudioClose = nullptr;
    TwPlugIFormat* next = nullptr;
    TwPlugIFormat* prev = nullptr;

    static TwPlugIFormat* llist;

    // Longest extension kept; longer tokens are cut.
    static constexpr int maxExtLength = 255;

private:
    void freeExts();
};

int addTwPlugIFormat(_scriptinfo* si, _myretval* rv, void* record);

extern const char* const XoInputFormatTypeText;
