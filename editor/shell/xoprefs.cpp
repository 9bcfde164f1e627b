#include "xoprefs.h"

#include "vavavure.h"
#include "xoconfig.h"
#include "xohistory.h"
#include "xopaths.h"
#include "xoprompter.h"
#include "xoramframepool.h"
#include "xoshellsvc.h"

#include <cstdio>
#include <cstring>

int XoOnlineUpdate = 2;
int XoAudioPosPreviewFrames = 1;
int XoAudioPlaybackFrames = 10;
// The timeline's track view defines these two as well, for programs without the preferences;
// linked together, its definitions (same values) are the ones kept.
__attribute__((weak)) int XoMaxWaveFormLength = 120;
int VmTimelineTabsPosition = 0;
__attribute__((weak)) int XoClipIconMode = 2;
int XoSliderAdjustsSelectedKey = 0;
// XoBRDir lives with the disk frame pools that read it.

uint8_t LoadSaveColors[XO_COLORS_BLOCK];
uint8_t LoadSaveFonts[XO_FONTS_BLOCK];
XoPrefsHooks XoPrefsLook;

namespace {

const char* const kSection = "Preferences";

// Stored weights against Qt's, the anchors Qt itself uses for the older scale.
const int kWeightAnchors[][2] = {{0, 100},  {12, 200}, {25, 300}, {50, 400}, {57, 500},
                                 {63, 600}, {75, 700}, {81, 800}, {87, 900}, {99, 1000}};

void handLook()
{
    if (!XoPrefsLook.setLook) return;
    const QColor colors[8] = {*PrefColors[0], *PrefColors[4], *PrefColors[5], *PrefColors[6],
                              *PrefColors[3], *PrefColors[7], *PrefColors[8], *PrefColors[9]};
    const QFont fonts[2] = {*PrefFonts[0], *PrefFonts[1]};
    XoPrefsLook.setLook(colors, fonts);
}

bool effectsWindow() { return XoPrefsLook.effectsWindow && XoPrefsLook.effectsWindow(); }

void getInt(const char* key, int* v) { InifGet(MAINcfg, kSection, key, INIF_INT, v, 4); }

void putInt(const char* key, int v) { InifSet(MAINcfg, kSection, key, INIF_INT, &v, 4); }

QString storedBRDir()
{
    char buf[XO_BRDIR_MAX + 1] = {0};
    if (InifGet(MAINcfg, kSection, "BackgroundRenderingDir", INIF_TEXT, buf, int(sizeof buf)) > 0 && buf[0])
        return QString::fromLocal8Bit(buf);
    const char* t = pathTempPath(nullptr);
    return QString::fromLocal8Bit(t ? t : "");
}

} // namespace

int XoFontWeightToQt(int stored)
{
    if (stored <= kWeightAnchors[0][0]) return kWeightAnchors[0][1];
    for (size_t i = 1; i < std::size(kWeightAnchors); ++i) {
        const int a0 = kWeightAnchors[i - 1][0], a1 = kWeightAnchors[i][0];
        if (stored <= a1) {
            const int q0 = kWeightAnchors[i - 1][1], q1 = kWeightAnchors[i][1];
            return q0 + (stored - a0) * (q1 - q0) / (a1 - a0);
        }
    }
    return 1000;
}

int XoFontWeightFromQt(int q)
{
    if (q <= kWeightAnchors[0][1]) return kWeightAnchors[0][0];
    for (size_t i = 1; i < std::size(kWeightAnchors); ++i) {
        const int q0 = kWeightAnchors[i - 1][1], q1 = kWeightAnchors[i][1];
        if (q <= q1) {
            const int a0 = kWeightAnchors[i - 1][0], a1 = kWeightAnchors[i][0];
            return a0 + ((q - q0) * (a1 - a0) + (q1 - q0) / 2) / (q1 - q0);
        }
    }
    return 99;
}

void XoSetBuiltinPrefs()
{
    XoOnlineUpdate = 2;
    XoAudioPosPreviewFrames = 1;
    XoAudioPlaybackFrames = 10;
    VmTimelineTabsPosition = 0;
    XoLanguage = 0;
    XoUndoLevels = 50;
    XoMaxWaveFormLength = 120;
    XoClipIconMode = 2;
    VaVavure::StillLength = 0.0;
    XoSliderAdjustsSelectedKey = 0;
    const char* t = pathTempPath(nullptr);
    XoBRDir = QString::fromLocal8Bit(t ? t : "");

    XoSetBuiltinLook();
}

void InitDefaultPrefs()
{
    XoSetBuiltinPrefs();

    getInt("Update", &XoOnlineUpdate);
    getInt("AudioPosPreviewFrames", &XoAudioPosPreviewFrames);
    getInt("AudioPlaybackFrames", &XoAudioPlaybackFrames);
    getInt("UndoSteps", &XoUndoLevels);
    getInt("MaxWaveFormLength", &XoMaxWaveFormLength);
    getInt("TimelineTabsPosition", &VmTimelineTabsPosition);
    getInt("ClipIconMode", &XoClipIconMode);
    InifGet(MAINcfg, kSection, "StillFrameLength", INIF_DOUBLE, &VaVavure::StillLength, 8);
    getInt("ControlAdjustsSelectedKey", &XoSliderAdjustsSelectedKey);

    char dir[XO_BRDIR_MAX + 1] = {0};
    if (InifGet(MAINcfg, kSection, "BackgroundRenderingDir", INIF_TEXT, dir, int(sizeof dir)) > 0 && dir[0])
        XoBRDir = QString::fromLocal8Bit(dir);

    char code[3] = {0};
    if (InifGet(MAINcfg, kSection, "Language", INIF_TEXT, code, int(sizeof code)) > 0) {
        for (int i = 0; i < XO_LANG_SLOTS && XoLangs[i]; ++i)
            if (QString::fromLatin1(XoLangs[i]).compare(QString::fromLatin1(code), Qt::CaseInsensitive) == 0) {
                XoLanguage = i;
                break;
            }
    }

    // The manual's viewer: a setting of its own, read only ("xdg-open" when absent).
    char viewer[XO_PATH_SIZE] = {0};
    if (InifGet(MAINcfg, kSection, "PdfViewer", INIF_TEXT, viewer, int(sizeof viewer)) > 0 && viewer[0])
        XoPdfViewer = QString::fromLocal8Bit(viewer);

    int32_t memory = 0;
    if (InifGet(MAINcfg, kSection, "PreviewMemory", INIF_INT, &memory, 4) == 4) XoRAMFramePool::memoryLimit = memory;

    if (InifGet(MAINcfg, kSection, "Colors", INIF_BLOCK, LoadSaveColors, XO_COLORS_BLOCK) > 0)
        for (int n = 0; n < XO_PREF_COLORS; ++n)
            PrefColors[n]->setRgb(LoadSaveColors[4 * n + 2], LoadSaveColors[4 * n + 1], LoadSaveColors[4 * n]);

    if (InifGet(MAINcfg, kSection, "Fonts", INIF_BLOCK, LoadSaveFonts, XO_FONTS_BLOCK) > 0) {
        for (int n = 0; n < XO_PREF_FONTS; ++n) {
            const uint8_t* e = LoadSaveFonts + XO_FONT_ENTRY * n;
            if (!e[0]) continue;
            char family[64];
            std::memcpy(family, e, 63);
            family[63] = 0;
            int32_t size;
            std::memcpy(&size, e + 64, 4);
            const int weight = int8_t(e[68]);
            QFont f = XoNamedFont(QString::fromLocal8Bit(family), size > 0 ? size : 10);
            f.setWeight(QFont::Weight(XoFontWeightToQt(weight)));
            f.setItalic(e[69] != 0);
            *PrefFonts[n] = f;
        }
    }
    handLook();
}

void DenitDefaultPrefs() { XoFreeLook(); }

// ---- items ----

namespace {
std::unique_ptr<XoPrefsItem> make(XoPrefsItemKind kind, const QString& label)
{
    auto it = std::make_unique<XoPrefsItem>();
    it->kind = kind;
    it->label = label;
    return it;
}
} // namespace

std::unique_ptr<XoPrefsItem> XoPrefsItem::header(const QString& label) { return make(PREF_HEADER, label); }

std::unique_ptr<XoPrefsItem> XoPrefsItem::colorItem(const QString& label, QColor* c)
{
    auto it = make(PREF_COLOR, label);
    it->color = c;
    it->editedColor = *c;
    return it;
}

std::unique_ptr<XoPrefsItem> XoPrefsItem::fontItem(const QString& label, QFont* f)
{
    auto it = make(PREF_FONT, label);
    it->font = f;
    it->editedFont = *f;
    return it;
}

std::unique_ptr<XoPrefsItem> XoPrefsItem::intItem(const QString& label, int* v, int divisor, const QString& suffix,
                                                  int minimum, int maximum)
{
    auto it = make(PREF_INT, label);
    it->intVar = v;
    it->editedInt = *v;
    it->divisor = divisor ? divisor : 1;
    it->suffix = suffix;
    it->minimum = minimum;
    it->maximum = maximum;
    return it;
}

std::unique_ptr<XoPrefsItem> XoPrefsItem::choiceItem(const QString& label, int count, const QString* texts,
                                                     const unsigned* values, unsigned* v)
{
    auto it = make(PREF_CHOICE, label);
    it->count = std::clamp(count, 0, XO_PREF_CHOICES);
    for (int i = 0; i < it->count; ++i) {
        it->texts[i] = texts[i];
        it->values[i] = values[i];
    }
    it->choiceVar = v;
    it->currentEntry = 0;
    for (int i = 0; i < it->count; ++i)
        if (it->values[i] == *v) it->currentEntry = i;
    return it;
}

std::unique_ptr<XoPrefsItem> XoPrefsItem::textItem(const QString& label, QString* v)
{
    auto it = make(PREF_TEXT, label);
    it->textVar = v;
    it->texts[0] = *v;
    return it;
}

std::unique_ptr<XoPrefsItem> XoPrefsItem::textItem(const QString& label, char* buffer, int size)
{
    auto it = make(PREF_TEXT, label);
    it->textBuf = buffer;
    it->textBufSize = size;
    it->texts[0] = QString::fromLocal8Bit(buffer, qsizetype(strnlen(buffer, size_t(std::max(size, 0)))));
    return it;
}

std::unique_ptr<XoPrefsItem> XoPrefsItem::doubleItem(const QString& label, double* v, const QString& suffix,
                                                     bool autoZero, double minimum, double maximum)
{
    auto it = make(PREF_DOUBLE, label);
    it->doubleVar = v;
    it->editedDouble = *v;
    it->suffix = suffix;
    it->autoZero = autoZero;
    it->dminimum = minimum;
    it->dmaximum = maximum;
    return it;
}

QString XoPrefsItem::valueText() const
{
    switch (kind) {
        case PREF_FONT:
            return editedFont.family() + QLatin1Char(' ') + QString::number(editedFont.pointSize());
        case PREF_INT:
            return QString::number(editedInt / divisor) + suffix;
        case PREF_DOUBLE: {
            if (autoZero && editedDouble == 0) return QStringLiteral("Auto");
            char b[64];
            std::snprintf(b, sizeof b, "%.2g", editedDouble);
            return QString::fromLatin1(b) + suffix;
        }
        case PREF_CHOICE:
            return count > 0 ? texts[currentEntry] : QString();
        case PREF_TEXT:
            return texts[0];
        default:
            return QString();
    }
}

bool XoPrefsItem::acceptText(const QString& t)
{
    if (kind != PREF_TEXT) return false;
    const QByteArray local = t.toLocal8Bit();
    if (textBuf) {
        if (local.size() >= textBufSize) return false;
    } else if (textVar) {
        if (textMaxBytes > 0 && local.size() > textMaxBytes) return false;
    } else {
        return false;
    }
    texts[0] = t;
    modified = 1;
    return true;
}

void XoPrefsItem::refresh()
{
    switch (kind) {
        case PREF_COLOR:
            editedColor = *color;
            break;
        case PREF_FONT:
            editedFont = *font;
            break;
        case PREF_INT:
            editedInt = *intVar;
            break;
        case PREF_DOUBLE:
            editedDouble = *doubleVar;
            break;
        case PREF_TEXT:
            texts[0] = textVar ? *textVar
                               : QString::fromLocal8Bit(textBuf,
                                                        qsizetype(strnlen(textBuf, size_t(std::max(textBufSize, 0)))));
            break;
        case PREF_CHOICE:
            for (int i = 0; i < count; ++i)
                if (values[i] == *choiceVar) {
                    currentEntry = i;
                    break;
                }
            break;
        case PREF_HEADER:
            break;
    }
}

// ---- the dialog's slots ----

void XoPrefsModel::setModified(int m)
{
    modified = m;
    if (onModified) onModified(m);
}

void XoPrefsModel::apply()
{
    int colors = 0, fonts = 0;
    bool restart = false;
    for (auto& up : items) {
        XoPrefsItem& it = *up;
        if (!it.modified) continue;
        switch (it.kind) {
            case PREF_COLOR:
                *it.color = it.editedColor;
                ++colors;
                break;
            case PREF_FONT:
                // A family the stored entry has no room for is refused.
                if (it.editedFont.family().toLocal8Bit().size() > XO_FONT_FAMILY_MAX) {
                    it.editedFont = *it.font;
                    it.modified = 0;
                    continue;
                }
                *it.font = it.editedFont;
                ++fonts;
                break;
            case PREF_INT:
                *it.intVar = it.editedInt;
                break;
            case PREF_DOUBLE:
                *it.doubleVar = it.editedDouble;
                break;
            case PREF_CHOICE:
                if (it.count > 0) *it.choiceVar = it.values[it.currentEntry];
                break;
            case PREF_TEXT:
                if (it.textBuf) {
                    const QByteArray local = it.texts[0].toLocal8Bit();
                    if (local.size() < it.textBufSize)
                        std::memcpy(it.textBuf, local.constData(), size_t(local.size()) + 1);
                } else if (it.textVar) {
                    *it.textVar = it.texts[0];
                }
                break;
            default:
                break;
        }
        if (it.restartCritical) restart = true;
        it.modified = 0;
    }

    putInt("Update", XoOnlineUpdate);
    putInt("AudioPosPreviewFrames", XoAudioPosPreviewFrames);
    putInt("AudioPlaybackFrames", XoAudioPlaybackFrames);
    putInt("UndoSteps", XoUndoLevels);
    putInt("MaxWaveFormLength", XoMaxWaveFormLength);
    putInt("TimelineTabsPosition", VmTimelineTabsPosition);
    putInt("ClipIconMode", XoClipIconMode);
    InifSet(MAINcfg, kSection, "StillFrameLength", INIF_DOUBLE, &VaVavure::StillLength, 8);
    putInt("ControlAdjustsSelectedKey", XoSliderAdjustsSelectedKey);
    const QByteArray dir = XoBRDir.toLocal8Bit();
    if (dir.size() <= XO_BRDIR_MAX) {
        InifSet(MAINcfg, kSection, "BackgroundRenderingDir", INIF_TEXT, dir.constData(), int(dir.size()) + 1);
    } else {
        // The stored text has no room for it: keep the folder in force.
        XoBRDir = storedBRDir();
        for (auto& up : items)
            if (up->kind == PREF_TEXT && up->textVar == &XoBRDir) up->refresh();
    }
    char code[3] = {'E', 'N', 0};
    if (XoLanguage >= 0 && XoLanguage < XO_LANG_SLOTS && XoLangs[XoLanguage]) {
        std::strncpy(code, XoLangs[XoLanguage], 2);
        code[2] = 0;
    }
    InifSet(MAINcfg, kSection, "Language", INIF_TEXT, code, 3);

    if (colors) {
        for (int n = 0; n < XO_PREF_COLORS; ++n) {
            if (!PrefColors[n]) continue;
            uint8_t* e = LoadSaveColors + 4 * n;
            e[0] = uint8_t(PrefColors[n]->blue());
            e[1] = uint8_t(PrefColors[n]->green());
            e[2] = uint8_t(PrefColors[n]->red());
            e[3] = 0;
        }
        InifSet(MAINcfg, kSection, "Colors", INIF_BLOCK, LoadSaveColors, XO_COLORS_BLOCK);
    }
    if (fonts) {
        for (int n = 0; n < XO_PREF_FONTS; ++n) {
            if (!PrefFonts[n]) continue;
            uint8_t* e = LoadSaveFonts + XO_FONT_ENTRY * n;
            const QByteArray family = PrefFonts[n]->family().toLocal8Bit();
            if (family.size() > XO_FONT_FAMILY_MAX) continue; // the entry keeps what it held
            std::memcpy(e, family.constData(), size_t(family.size()) + 1);
            const int32_t size = PrefFonts[n]->pointSize();
            std::memcpy(e + 64, &size, 4);
            e[68] = uint8_t(int8_t(XoFontWeightFromQt(PrefFonts[n]->weight())));
            e[69] = PrefFonts[n]->italic() ? 1 : 0;
        }
        InifSet(MAINcfg, kSection, "Fonts", INIF_BLOCK, LoadSaveFonts, XO_FONTS_BLOCK);
    }

    if (effectsWindow() && XoPrefsLook.setSliderAdjustsSelectedKey)
        XoPrefsLook.setSliderAdjustsSelectedKey(XoSliderAdjustsSelectedKey != 0);
    handLook();
    if (effectsWindow() && XoPrefsLook.lookUpdate) XoPrefsLook.lookUpdate();
    if (XoPrefsLook.windowsLookUpdate) XoPrefsLook.windowsLookUpdate();
    setModified(0);

    if (restart) {
        XoPrompt q;
        q.kind = XO_PROMPT_INFO;
        q.parent = parent;
        q.caption = QStringLiteral("Velmira");
        q.text = QStringLiteral(
            "Some critical settings have been changed.\n"
            "Please restart the application so they will come into effect.");
        q.buttons = {QStringLiteral("Co&ntinue")};
        XoAsk(q);
    }
}

void XoPrefsModel::defaults()
{
    XoPrompt q;
    q.kind = XO_PROMPT_WARNING;
    q.parent = parent;
    q.caption = QStringLiteral("Warning!");
    q.text = QStringLiteral("Are you sure you want to reset all preferences to their default values ?");
    q.buttons = {QStringLiteral("Reset to &Defaults"), QStringLiteral("&Cancel")};
    q.defaultButton = 1;
    if (XoAsk(q) != 0) return;
    XoSetBuiltinPrefs();
    for (auto& up : items) {
        up->refresh();
        up->modified = 1;
    }
    apply();
}
