// The effect registry: entries made from XoEffect records declared by plug-ins.
#pragma once

#include <QString>
#include <cstdio>

#include "plugmodule.h"
#include "velmira/xohost.h"

class DForm;
struct _scriptinfo;
struct _myretval;

using XoInitFn = int (*)(t_XoHostInfo*);
using XoProbeFn = int (*)(t_XoHostInfo*, t_TwMedia*);

class TwEffect : public TwPlug {
public:
    TwEffect(QString name, const char* sign, unsigned version, TwPlugModule* module);
    ~TwEffect() override;

    // Runs the XoEffect type and the EffectAdd bindings; makes "Superclip" once.
    static void declaration();

    // Puts the entry at the head of *list (the registry for null); returns the previous head.
    TwEffect* addList(TwEffect** list);
    static void delList(TwEffect** list);

    static TwEffect* TwEffectFindSign(const char* sign, TwEffect* list);
    static TwEffect* TwEffectFindSignAF(const char* sign);
    static TwEffect* TwEffectFindNameA(const QString& name);

    // The project-file records of effects, defined with the project file code (projectfile.cpp):
    // one effect record (size pass with a null stream), and a list record read into *list or
    // the registry.
    int save(FILE* f, QString* unused);
    static int loadEffects(FILE* f, TwEffect** list, QString* err);

    bool isGenerator() const;
    bool isFilter() const;
    bool isTransition() const;

    // Sum of the form's input counts, -1 for a variable number of inputs (no form: 0).
    int inputsNumber() const;

    // The classification rules on a declared kind and an input count.
    static bool generatorKind(int type, int inputs);
    static bool filterKind(int type, int inputs);
    static bool transitionKind(int type, int inputs);

    int32_t used = 0;
    XoInitFn InitFunction = nullptr;
    void* InitByMedia = nullptr;
    XoProbeFn Probe = nullptr;
    void* RenderVideoFunction = nullptr;
    void* RenderVideoFunctionRT = nullptr;
    void* MakeVideoUMP = nullptr;
    void* RenderAudioFunction = nullptr;
    void* MakeAudioUMP = nullptr;
    void* OnDialogOpen = nullptr;
    void* OnDialogItemEdit = nullptr;
    void* CustomDlgCtrl = nullptr;
    void* ShowUserDialog = nullptr;
    void* OnDelete = nullptr;
    void* DeleteUserData = nullptr;
    void* OnDataChanged = nullptr;
    void* Trim = nullptr;
    void* ConvertOld = nullptr;
    void* ProbeVideoUMP = nullptr;
    void* ProbeAudioUMP = nullptr;
    TwEffect* next = nullptr;
    TwEffect* prev = nullptr;
    t_XoPic* icon = nullptr;
    // The effect's parameter form: a copy of the declared one, or the form read from a file.
    // The entry does not free it; whoever drops an entry early frees its form first.
    DForm* df = nullptr;
    int32_t type = 0; // 0 none, 1 generator, 2 filter, 3 transition

    static TwEffect* llist;
    static TwEffect* superclip;
    // The icon of an effect declared without one; the host fills it when the kernel starts
    // (null: such effects have no icon).
    static t_XoPic* (*defaultIcon)();

private:
    TwEffect** owner_ = nullptr; // head pointer of the list that holds the entry
};

// The record argument is the structure's value slot (see TwRecordBytes).
int MyEffectAdd(_scriptinfo* si, _myretval* rv, void* slot);
int MyEffectAdd2(_scriptinfo* si, _myretval* rv, void* pointerVar);

// Text of the XoEffect record type.
extern const char* const XoEffectTypeText;
