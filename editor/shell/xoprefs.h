// User preferences: twelve scalar settings, 64 colours and 32 fonts with built-in defaults, kept
// in section "Preferences" of MAINcfg. The rest of the editor reads the variables directly.
//
// Stored blocks: "Colors", 64 entries of 4 bytes (blue, green, red, 0); "Fonts", 32 entries of 72
// bytes (family, 64 bytes zero-terminated; i32 point size; i8 weight on the 50 normal / 75 bold
// scale; u8 italic; 2 unused).
#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "xopreflook.h"

class QWidget;

// PrefColors and PrefFonts, the tables themselves, are in xopreflook.h.
constexpr int XO_COLORS_BLOCK = 256;
constexpr int XO_FONT_ENTRY = 72;
constexpr int XO_FONTS_BLOCK = 2304;
constexpr int XO_FONT_FAMILY_MAX = 63; // bytes of a stored family name
constexpr int XO_BRDIR_MAX = 382;      // bytes of a stored background-rendering folder

extern int XoOnlineUpdate;
extern int XoAudioPosPreviewFrames;
extern int XoAudioPlaybackFrames;
extern int XoMaxWaveFormLength;
extern int VmTimelineTabsPosition;
extern int XoClipIconMode;
extern int XoSliderAdjustsSelectedKey;
extern QString XoBRDir; // defined by the disk frame pools
// XoUndoLevels (xohistory.h), XoLanguage (xoshellsvc.h), VaVavure::StillLength and
// XoRAMFramePool::memoryLimit are preferences too.

extern uint8_t LoadSaveColors[XO_COLORS_BLOCK];
extern uint8_t LoadSaveFonts[XO_FONTS_BLOCK];

// Weights: the stored scale (50 normal, 75 bold) and Qt's (400, 700).
int XoFontWeightToQt(int stored);
int XoFontWeightFromQt(int qtWeight);

// The parameter-control look (colours 0, 4, 5, 6, 3, 7, 8, 9 and fonts 0, 1) and the effects
// window; filled by the effects window, empty until then.
struct XoPrefsHooks {
    std::function<void(const QColor (&colors)[8], const QFont (&fonts)[2])> setLook;
    // Null or false: no effects window.
    std::function<bool()> effectsWindow;
    std::function<void(bool)> setSliderAdjustsSelectedKey;
    std::function<void()> lookUpdate;
    // The windows that keep a look of their own (the timelines window's tabs and rulers) take
    // the applied values up; filled by the main window.
    std::function<void()> windowsLookUpdate;
};
extern XoPrefsHooks XoPrefsLook;

void InitDefaultPrefs();
void DenitDefaultPrefs();
// Steps 1 to 3 of InitDefaultPrefs: built-in values, no store read.
void XoSetBuiltinPrefs();

enum XoPrefsItemKind {
    PREF_HEADER = 0,
    PREF_COLOR = 1,
    PREF_FONT = 2,
    PREF_INT = 3,
    PREF_CHOICE = 4,
    PREF_TEXT = 5,
    PREF_DOUBLE = 6,
};

constexpr int XO_PREF_CHOICES = 32;

// One row of the preferences: its binding, an edited copy of the value and its flags.
struct XoPrefsItem {
    XoPrefsItemKind kind = PREF_HEADER;
    QString label;

    QColor* color = nullptr;
    QColor editedColor;
    QFont* font = nullptr;
    QFont editedFont;

    int* intVar = nullptr;
    int editedInt = 0;
    int minimum = 0, maximum = 0, divisor = 1;
    QString suffix;

    double* doubleVar = nullptr;
    double editedDouble = 0;
    double dminimum = 0, dmaximum = 0;
    bool autoZero = false;

    int count = 0;
    QString texts[XO_PREF_CHOICES]; // entry texts; a text item's edited text is texts[0]
    unsigned values[XO_PREF_CHOICES] = {};
    unsigned* choiceVar = nullptr;
    int currentEntry = 0;

    QString* textVar = nullptr;
    char* textBuf = nullptr;
    int textBufSize = 0;
    int textMaxBytes = 0; // a bound QString's stored limit in 8-bit bytes; 0: none

    int modified = 0;
    int restartCritical = 0;

    static std::unique_ptr<XoPrefsItem> header(const QString& label);
    static std::unique_ptr<XoPrefsItem> colorItem(const QString& label, QColor* c);
    static std::unique_ptr<XoPrefsItem> fontItem(const QString& label, QFont* f);
    static std::unique_ptr<XoPrefsItem> intItem(const QString& label, int* v, int divisor, const QString& suffix,
                                                int minimum, int maximum);
    static std::unique_ptr<XoPrefsItem> choiceItem(const QString& label, int count, const QString* texts,
                                                   const unsigned* values, unsigned* v);
    static std::unique_ptr<XoPrefsItem> textItem(const QString& label, QString* v);
    static std::unique_ptr<XoPrefsItem> textItem(const QString& label, char* buffer, int size);
    static std::unique_ptr<XoPrefsItem> doubleItem(const QString& label, double* v, const QString& suffix,
                                                   bool autoZero, double minimum, double maximum);

    // The value cell's text ("Auto", "2.5 s", "Helvetica 10", ...).
    QString valueText() const;
    // A text editor was accepted: the item keeps the text as its edit until apply writes it
    // into the binding; false when it does not fit the binding (nothing changes then).
    bool acceptText(const QString& text);
    // Copies the bound value into the edited one (the reset).
    void refresh();
};

// The dialog's logic: its items and the modified state (the dialog XoPrefs, xoprefsdlg.h, shows
// them as rows).
class XoPrefsModel {
public:
    std::vector<std::unique_ptr<XoPrefsItem>> items;
    int modified = 0;
    QWidget* parent = nullptr;           // of the boxes
    std::function<void(int)> onModified; // enables "&Apply"

    void setModified(int m);
    // Edits into the variables, every key into the store, the look handed over.
    void apply();
    // Asks, then resets every preference to its default and applies.
    void defaults();
};
