// The output-format registry: entries made from XoOutputFormat records declared by plug-ins.
#pragma once

#include <QString>
#include <cstdint>

#include "plugmodule.h"
#include "velmira/xohost.h"

class DForm;
struct _scriptinfo;
struct _myretval;

class TwPlugOFormat : public TwPlug {
public:
    TwPlugOFormat(QString name, const char* sign, unsigned version, TwPlugModule* module);
    ~TwPlugOFormat() override;

    static void declaration();
    static TwPlugOFormat* findBySignature(const char* sign);

    // A named property (host slot 65) of self (may be null); 1 when an output was filled.
    static int get(TwPlugOFormat* self, t_XoHostInfo* hi, const char* key, char* text, TwPlugOFormat** format,
                   uintptr_t* value);

    // Exports through the output format of hi's block; 1 when no error text was set. Defined
    // with the host's media services.
    static int exportFile(t_XoHostInfo* hi, void* state, char* fileName);

    // Copies ext into FileExt, cut to the field.
    void setFileExt(const char* ext);

    void* InitFunction = nullptr;
    void* VideoSaver = nullptr;
    void* VideoSaveFrame = nullptr;
    void* AudioSaver = nullptr;
    void* AudioSaveSegment = nullptr;
    void* VASaver = nullptr;
    void* OnDialogOpen = nullptr;
    void* OnDialogItemEdit = nullptr;
    void* ShowUserDialog = nullptr;
    void* CheckoutSettings = nullptr;
    TwPlugOFormat* next = nullptr;
    TwPlugOFormat* prev = nullptr;
    DForm* df = nullptr; // settings form; provided with the data-form code
    int32_t Flags = 0;
    char FileExt[64] = {};

    static TwPlugOFormat* llist;
};

int addTwPlugOFormat(_scriptinfo* si, _myretval* rv, void* record);

extern const char* const XoOutputFormatTypeText;
