// The interface layer of the host: the header fields and host services that reach the editor's
// windows (the open parameter panel, the media chooser, a save dialog, window handles) and the
// renders of a timeline outside any render graph, added to every kernel call by the hook
// TwHostInfoInitEx; and the script functions that need the windows.
#pragma once

#include <cstdint>

#include "velmira/xohost.h"

class QWidget;
class TwParamCtrl;

// Writes the product name, version and language into the header and puts the interface versions
// into 18 slots of its table. Always 1.
int TwHostInfoInit(t_XoHostInfo* host);

// Makes the main window (its central widget is the window workspace) the parent of the dialogs,
// installs TwHostInfoInit as TwHostInfoInitEx and hands the window rows to the script
// declarations. The window may be null (tests without one).
void TwHostGuiInstall(QWidget* mainWindow);
QWidget* TwHostGuiMainWindow();

// The parameter panel or data-block panel a call was made for, null when none.
TwParamCtrl* params_dlg(t_XoHostInfo* host);

extern "C" {
void myGuiPicDelete(struct t_XoPic* pic);
int myGuiParamInputAdd(t_XoHostInfo* host, int field);
int myGuiParamEnable(t_XoHostInfo* host, int field, int item, int on);
int myGuiParamShow(t_XoHostInfo* host, int field, int item, int on);
int myGuiParamUpdate(t_XoHostInfo* host, int field, int item);
int myGuiParamReset(t_XoHostInfo* host, int field, int item);
intptr_t myGuiParamItemAddStr(t_XoHostInfo* host, int field, int item, const char* text, uint32_t value);
int myMediaSelect(t_XoHostInfo* host, struct t_TwMedia* media, int flags);
int myMediaSelectExt(t_XoHostInfo* host, struct t_TwMedia* media, const char* directory);
int myFileSelectSave(t_XoHostInfo* host, const char* caption, char* name, const char* filter, char* chosen);
int myGuiRenderBreak(t_XoHostInfo* host);
struct t_XoPic* myGuiRenderPic(t_XoHostInfo* host, intptr_t track, double t);
struct t_XoPic* myGuiRenderPicBits(t_XoHostInfo* host, intptr_t track, double t, int bits);
struct t_XoSound* myGuiRenderSound(t_XoHostInfo* host, intptr_t track, double t0, double t1);
void myGuiRenderPicFree(t_XoHostInfo* host, struct t_XoPic* pic);
void* myGuiGetPtr(t_XoHostInfo* host, int index);
struct TwVideoOne* myRenderVideoUMP(t_XoHostInfo* host, struct VmTrack* track, struct TwVideoOne* frame);
struct TwAudioOne* myRenderAudioUMP(t_XoHostInfo* host, struct VmTrack* track, struct TwAudioOne* audio);
}

// The buffer slot 63 fills holds this many bytes with the terminator.
constexpr int TW_SAVE_NAME_SIZE = 384;
