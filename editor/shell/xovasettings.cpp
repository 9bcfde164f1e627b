/*
 * Builds the panel of video and audio parameters and carries them between its fields and an output
 * preset. A format picked from the menu or a loaded preset fills the fields; saving checks them
 * before it writes. Size and aspects are tied together: pixel aspect = height / (width x image
 * aspect), where the image aspect is height over width. A listed image aspect therefore makes the
 * pixel aspect a computed, read-only value, and the size has to be in its fields before an image
 * aspect is applied. The export mode set at construction decides which extra fields exist.
 */
#include "xovasettings.h"

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "twoutputpreset.h"
#include "xonumber.h"
#include "xoprompter.h"
#include "xostylebuttons.h"

// Rows 27 and 28 are film scans at half and full resolution.
const t_StdFormat RPSETS[] = {
    {">NTSC", 0, 0, 0, 0, 0, 0, 0, 0},
    {"352 x 240, VCD/MPEG-1", 352, 240, 0.889, 0.75, 29.97, 44100, 2, 16},
    {"480 x 480, SVCD", 480, 480, 1.333, 0.75, 29.97, 44100, 2, 16},
    {"640 x 480, square pixel", 640, 480, 1, 0.75, 30, 44100, 2, 16},
    {"648 x 486", 648, 486, 1, 0.75, 30, 44100, 2, 16},
    {"720 x 480, MPEG-2", 720, 480, 0.889, 0.75, 29.97, 44100, 2, 16},
    {"720 x 480, DV", 720, 480, 0.889, 0.75, 29.97, 48000, 2, 16},
    {"720 x 486, D1", 720, 486, 0.9, 0.75, 29.97, 44100, 2, 16},
    {"720 x 486, D1 widescreen", 720, 486, 1.2, 0.5625, 29.97, 44100, 2, 16},
    {"768 x 486", 768, 486, 0.8435, 0.75, 29.97, 44100, 2, 16},
    {"<<<", 0, 0, 0, 0, 0, 0, 0, 0},
    {">PAL", 0, 0, 0, 0, 0, 0, 0, 0},
    {"352 x 288, VCD/MPEG-1", 352, 288, 1.0667, 0.75, 25, 44100, 2, 16},
    {"480 x 576, SVCD", 480, 576, 1.6, 0.75, 25, 44100, 2, 16},
    {"720 x 576, MPEG-2/D1", 720, 576, 1.0667, 0.75, 25, 44100, 2, 16},
    {"720 x 576, DV", 720, 576, 1.0667, 0.75, 25, 48000, 2, 16},
    {"768 x 576, D1 square pixel", 768, 576, 1, 0.75, 25, 44100, 2, 16},
    {"720 x 576, D1 widescreen", 720, 576, 1.4222, 0.5625, 25, 44100, 2, 16},
    {"<<<", 0, 0, 0, 0, 0, 0, 0, 0},
    {">HDTV", 0, 0, 0, 0, 0, 0, 0, 0},
    {"960 x 486", 960, 486, 0.9, 0.5625, 30, 44100, 2, 16},
    {"948 x 576", 948, 576, 0.9258, 0.5625, 30, 44100, 2, 16},
    {"1024 x 576", 1024, 576, 1, 0.5625, 30, 44100, 2, 16},
    {"1280 x 720", 1280, 720, 1, 0.5625, 30, 44100, 2, 16},
    {"1920 x 1080", 1920, 1080, 1, 0.5625, 30, 44100, 2, 16},
    {"<<<", 0, 0, 0, 0, 0, 0, 0, 0},
    {">Cinema", 0, 0, 0, 0, 0, 0, 0, 0},
    {"1828 x 1332, film scan half", 1828, 1332, 1.2956, 0.5625, 24, 44100, 2, 16},
    {"3656 x 2664, film scan full", 3656, 2664, 1.2956, 0.5625, 24, 44100, 2, 16},
    {"<<<", 0, 0, 0, 0, 0, 0, 0, 0},
    {">Web", 0, 0, 0, 0, 0, 0, 0, 0},
    {"Small banner 88 x 31", 88, 31, 1, 0.75, 5, 44100, 2, 16},
    {"Large banner 468 x 60", 468, 60, 1, 0.75, 5, 44100, 2, 16},
    {"<<<", 0, 0, 0, 0, 0, 0, 0, 0},
    {"---", 0, 0, 0, 0, 0, 0, 0, 0},
    {"120 x 90, Small", 120, 90, 1, 0.75, 25, 44100, 2, 16},
    {"320 x 240, Medium", 320, 240, 1, 0.75, 25, 44100, 2, 16},
    {"400 x 300, Medium 2", 400, 300, 1, 0.75, 25, 44100, 2, 16},
    {"512 x 384", 512, 384, 1, 0.75, 25, 44100, 2, 16},
    {"512 x 288, widescreen", 512, 288, 1, 0.5625, 25, 44100, 2, 16},
    {"640 x 480", 640, 480, 1, 0.75, 25, 44100, 2, 16},
    {"640 x 360, widescreen", 640, 360, 1, 0.5625, 25, 44100, 2, 16},
    {"800 x 600", 800, 600, 1, 0.75, 25, 44100, 2, 16},
    {"", 0, 0, 0, 0, 0, 0, 0, 0},
};
// customselected takes the last counted row for the empty one that ends the table, so its bound
// depends on this count.
static_assert(sizeof RPSETS / sizeof RPSETS[0] == XO_RPSETS_ROWS);

// Height over width: 14:9 is 9/14 = 0.642857 and 2.21:1 is 1/2.21 = 0.452489. updateAspects and
// saveTo compute with these values, while kRecognised only serves to identify a ratio.
const double XoImAspectRatios[XO_IMASPECTS] = {0, 0.75, 0.8, 0.642857142857143, 0.5625, 0.5, 0.452488687782805};

namespace {

// The values setImAspect recognises, in list order.
const double kRecognised[XO_IMASPECTS] = {0, 0.75, 0.8, 0.64285714, 0.5625, 0.5, 0.45248868};

// An index in this list is also an index into both ratio tables, so the three have to change
// together. Index 0 means that no image aspect is fixed.
const char* const kImAspectTexts[XO_IMASPECTS] = {"Don't care", "4:3", "5:4", "14:9", "16:9", "2:1", "2.21:1"};
const char* const kRates[] = {"5", "12.5", "15", "23.976", "24", "25", "29.97", "30", "50", "59.94", "60"};
const char* const kSampling[] = {"8000 Hz", "11025 Hz", "22050 Hz", "32000 Hz", "44100 Hz", "48000 Hz"};

// Prints at most six significant digits without trailing zeros, so 25.0 becomes "25" and matches
// its entry in the rate list.
QString gText(double v)
{
    char b[64];
    std::snprintf(b, sizeof b, "%g", v);
    return QString::fromLatin1(b);
}

QLabel* rightLabel(QWidget* parent, const char* name, const QString& text)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return l;
}

QComboBox* fixedList(QWidget* parent, const char* name, int minWidth)
{
    auto* c = new QComboBox(parent);
    c->setObjectName(QString::fromLatin1(name));
    c->setEditable(false);
    c->setMinimumWidth(minWidth);
    return c;
}

QGridLayout* groupGrid(QGroupBox* g)
{
    auto* grid = new QGridLayout(g);
    grid->setSpacing(8);
    grid->setContentsMargins(16, 16, 16, 16);
    return grid;
}

// A decimal number without sign or other characters ("16", not "+16" or "16 bit").
bool unsignedOf(const QString& text, unsigned* out)
{
    const QString t = text.trimmed();
    if (t.isEmpty()) return false;
    for (QChar c : t)
        if (!c.isDigit()) return false;
    bool ok = false;
    // The conversion fails on a value beyond 32 bits, such as 4294967296, and out then keeps its
    // old value.
    const uint v = t.toUInt(&ok, 10);
    if (ok) *out = v;
    return ok;
}

} // namespace

// Compares with a tolerance, since a preset's ratio may be computed or rounded: 0.64286 lies
// within 0.00001 of 0.64285714 and gives 3 (14:9). A ratio without a match gives 0, "Don't care".
int XoImAspectIndex(double a)
{
    for (int i = 1; i < XO_IMASPECTS; ++i)
        if (std::fabs(a - kRecognised[i]) < 0.00001) return i;
    return 0;
}

// Selects the exact entry if there is one. Otherwise an editable list takes the text in its edit
// field, and a fixed one shows it in place of the selected entry, so saveTo, which reads the shown
// text, gets the value back. A fixed list without a selection stays as it is.
void XoComboShowText(QComboBox* combo, const QString& text)
{
    const int i = combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (i >= 0) {
        combo->setCurrentIndex(i);
    } else if (combo->isEditable()) {
        combo->setEditText(text);
    } else if (combo->currentIndex() >= 0) {
        combo->setItemText(combo->currentIndex(), text);
    }
}

// The widgets are created with a parent, so Qt destroys them with the panel. The menu and the
// connections come last because they use the fields made before.
XoVASettings::XoVASettings(QWidget* parent, int mode) : QWidget(parent), exportMode(mode)
{
    setObjectName(QStringLiteral("XoVASettings"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);

    groupVideo = new QGroupBox(tr("Video"), this);
    groupVideo->setObjectName(QStringLiteral("groupVideo"));
    groupAudio = new QGroupBox(tr("Audio"), this);
    groupAudio->setObjectName(QStringLiteral("groupAudio"));
    row->addWidget(groupVideo);
    row->addWidget(groupAudio);

    // Video.
    QGridLayout* v = groupGrid(groupVideo);
    buttonSelectPreset = new QPushButton(tr("Custom Settings"), groupVideo);
    buttonSelectPreset->setObjectName(QStringLiteral("buttonSelectPreset"));
    buttonSelectPreset->setFocusPolicy(Qt::NoFocus);
    v->addWidget(buttonSelectPreset, 0, 1);

    double lo = 1, hi = 32000;
    v->addWidget(rightLabel(groupVideo, "labelResolution", tr("Resolution (W x H)")), 1, 0);
    auto* resolution = new QFrame(groupVideo);
    auto* rrow = new QHBoxLayout(resolution);
    rrow->setContentsMargins(0, 0, 0, 0);
    rrow->setSpacing(6);
    numberWidth = new XoNumber(resolution, 720, &lo, &hi, 0, 0);
    numberWidth->setSizeFor(5, 0);
    auto* x = new QLabel(QStringLiteral("X"), resolution);
    x->setObjectName(QStringLiteral("labelX"));
    x->setAlignment(Qt::AlignCenter);
    numberHeight = new XoNumber(resolution, 576, &lo, &hi, 0, 0);
    numberHeight->setSizeFor(5, 0);
    rrow->addWidget(numberWidth);
    rrow->addWidget(x);
    rrow->addWidget(numberHeight);
    rrow->addStretch(1);
    v->addWidget(resolution, 1, 1);

    v->addWidget(rightLabel(groupVideo, "labelTimebase", tr("Frame rate")), 2, 0);
    auto* rateFrame = new QFrame(groupVideo);
    auto* frow = new QHBoxLayout(rateFrame);
    frow->setContentsMargins(0, 0, 0, 0);
    frow->setSpacing(4);
    comboTimebase = new QComboBox(rateFrame);
    comboTimebase->setObjectName(QStringLiteral("comboTimebase"));
    // Editable, unlike the other lists, so that a rate outside the list can be typed; saveTo
    // checks what was entered.
    comboTimebase->setEditable(true);
    comboTimebase->setMaxVisibleItems(15);
    comboTimebase->setMinimumWidth(64);
    comboTimebase->setInsertPolicy(QComboBox::NoInsert);
    for (const char* r : kRates) comboTimebase->addItem(QString::fromLatin1(r));
    comboTimebase->setCurrentIndex(0);
    auto* fps = new QLabel(tr("frames / second"), rateFrame);
    fps->setObjectName(QStringLiteral("labelFps"));
    fps->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    frow->addWidget(comboTimebase);
    frow->addWidget(fps);
    frow->addStretch(1);
    v->addWidget(rateFrame, 2, 1);

    double alo = 0.01, ahi = 100;
    v->addWidget(rightLabel(groupVideo, "labelAspect", tr("Pixel Aspect Ratio")), 3, 0);
    numberAspect = new XoNumber(groupVideo, 1.0, &alo, &ahi, 1, 4);
    numberAspect->setSizeFor(5, 1);
    v->addWidget(numberAspect, 3, 1, Qt::AlignLeft);

    v->addWidget(rightLabel(groupVideo, "labelImAspect", tr("Image Aspect Ratio")), 4, 0);
    comboImAspect = fixedList(groupVideo, "comboImAspect", 48);
    for (const char* t : kImAspectTexts) comboImAspect->addItem(QString::fromLatin1(t));
    v->addWidget(comboImAspect, 4, 1, Qt::AlignLeft);

    v->addWidget(rightLabel(groupVideo, "labelFields", tr("Fields")), 5, 0);
    buttonFields = new XoFieldStyleButton(groupVideo, 7);
    buttonFields->setFixedHeight(22);
    v->addWidget(buttonFields, 5, 1, Qt::AlignLeft);

    // Only one of the two sets of fields is created. Code that touches numberSteps, numberDigits
    // or comboTLAlign has to test exportMode first, as loadFrom and saveTo do.
    if (exportMode) {
        double slo = 1, shi = 1000, dlo = 1, dhi = 16;
        v->addWidget(rightLabel(groupVideo, "labelSteps", tr("Frame Step")), 6, 0);
        numberSteps = new XoNumber(groupVideo, 1, &slo, &shi, 0, 0);
        v->addWidget(numberSteps, 6, 1, Qt::AlignLeft);
        v->addWidget(rightLabel(groupVideo, "labelDigits", tr("Digits in filename")), 7, 0);
        numberDigits = new XoNumber(groupVideo, 1, &dlo, &dhi, 0, 0);
        v->addWidget(numberDigits, 7, 1, Qt::AlignLeft);
    } else {
        v->addWidget(rightLabel(groupVideo, "labelTLAlign", tr("Time alignment")), 6, 0);
        comboTLAlign = fixedList(groupVideo, "comboTLAlign", 48);
        comboTLAlign->addItem(tr("Frames"));
        comboTLAlign->addItem(tr("1/2 Frames (Fields)"));
        v->addWidget(comboTLAlign, 6, 1, Qt::AlignLeft);
    }

    // Audio.
    QGridLayout* a = groupGrid(groupAudio);
    a->addWidget(rightLabel(groupAudio, "labelRate", tr("Rate")), 0, 0);
    comboRate = fixedList(groupAudio, "comboRate", 64);
    for (const char* s : kSampling) comboRate->addItem(QString::fromLatin1(s));
    comboRate->setCurrentIndex(4);
    a->addWidget(comboRate, 0, 1);
    a->addWidget(rightLabel(groupAudio, "labelChannels", tr("Channels")), 1, 0);
    comboChannels = fixedList(groupAudio, "comboChannels", 32);
    for (int c = 1; c <= 6; ++c) comboChannels->addItem(QString::number(c));
    comboChannels->setCurrentIndex(1);
    a->addWidget(comboChannels, 1, 1);
    a->addWidget(rightLabel(groupAudio, "labelBits", tr("Bits / Sample")), 2, 0);
    comboBits = fixedList(groupAudio, "comboBits", 48);
    comboBits->addItem(QStringLiteral("8"));
    comboBits->addItem(QStringLiteral("16"));
    comboBits->setCurrentIndex(1);
    a->addWidget(comboBits, 2, 1);
    a->setRowStretch(3, 1);

    buildMenu();
    // activated comes from a choice by the user and not from setCurrentIndex, so setImAspect can
    // change the list without running imageAspectChanged.
    connect(comboImAspect, qOverload<int>(&QComboBox::activated), this, &XoVASettings::imageAspectChanged);
    connect(numberWidth, &XoNumber::valueChanged, this, &XoVASettings::widthChanged);
    connect(numberHeight, &XoNumber::valueChanged, this, &XoVASettings::heightChanged);
}

// Turns the flat RPSETS rows into a menu by their first character: '>' opens a submenu, '<'
// returns to the top menu, '-' adds a separator, and the empty text ends the loop. '<' goes to the
// top and not one level up, so the table can hold only one level of submenus.
void XoVASettings::buildMenu()
{
    presetMenu = new QMenu(buttonSelectPreset);
    presetMenu->setObjectName(QStringLiteral("presetMenu"));
    buttonSelectPreset->setMenu(presetMenu);
    QMenu* current = presetMenu;
    for (int i = 0; RPSETS[i].text[0]; ++i) {
        const char* t = RPSETS[i].text;
        if (t[0] == '-') {
            // The "---" row follows a "<<<", so the sizes after it, from 120 x 90 on, land in the
            // top menu.
            current->addSeparator();
        } else if (t[0] == '>') {
            auto* sub = new QMenu(QString::fromLatin1(t + 1), buttonSelectPreset);
            sub->menuAction()->setData(i);
            current->addMenu(sub);
            current = sub;
        } else if (t[0] == '<') {
            current = presetMenu;
        } else {
            QAction* act = current->addAction(QString::fromLatin1(t));
            act->setData(i);
            // i is captured by value, as the loop variable is gone when the action fires. It
            // counts heading rows too: "352 x 240, VCD/MPEG-1" is 1.
            connect(act, &QAction::triggered, this, [this, i] { customselected(i); });
        }
    }
}

void XoVASettings::setReadOnly(bool) {}

// Makes the pixel aspect look and act like plain text while it is computed: no frame, no arrows,
// no focus. The field and its line edit each have a focus policy of their own, so both are
// switched.
void XoVASettings::setAspectReadOnly(bool on)
{
    numberAspect->lineEdit->setReadOnly(on);
    numberAspect->setFrameStyle(on ? (QFrame::NoFrame | QFrame::Sunken) : (QFrame::StyledPanel | QFrame::Sunken));
    numberAspect->upButton->setVisible(!on);
    numberAspect->downButton->setVisible(!on);
    numberAspect->setFocusPolicy(on ? Qt::NoFocus : Qt::StrongFocus);
    numberAspect->lineEdit->setFocusPolicy(on ? Qt::NoFocus : Qt::StrongFocus);
}

void XoVASettings::customselected(int i)
{
    // The last row is the empty terminator and can't be chosen; the next test refuses headings and
    // separators.
    if (i < 0 || i >= XO_RPSETS_ROWS - 1) return;
    const t_StdFormat& r = RPSETS[i];
    if (r.text[0] == '>' || r.text[0] == '<' || r.text[0] == '-' || !r.text[0]) return;
    numberWidth->setValue(double(r.width));
    numberHeight->setValue(double(r.height));
    numberAspect->setValue(r.aspect);
    XoComboShowText(comboTimebase, gText(r.timebase));
    // Needs the size set above. It replaces the pixel aspect from the row when the ratio is a
    // listed one, as in each size row of RPSETS: 720 x 576 with 0.75 gives 576 / (720 x 0.75) =
    // 1.0667.
    setImAspect(r.imAspect);
    XoComboShowText(comboRate, QStringLiteral("%1 Hz").arg(r.rate));
    XoComboShowText(comboChannels, QString::number(r.channels));
    XoComboShowText(comboBits, QString::number(r.bits));
}

// A listed ratio locks the pixel aspect and computes it; another ratio unlocks it and keeps the
// current value. The value also stays when width or height is 0, which can't be used in the
// division.
void XoVASettings::setImAspect(double a)
{
    double p = numberAspect->value;
    const int w = int(numberWidth->value), h = int(numberHeight->value);
    const int index = XoImAspectIndex(a);
    if (index > 0) {
        setAspectReadOnly(true);
        if (w > 0 && h > 0) p = double(h) / (double(w) * a);
    } else {
        setAspectReadOnly(false);
    }
    numberAspect->setValue(p);
    comboImAspect->setCurrentIndex(index);
}

// Recomputes the pixel aspect from the list's current choice. With 4:3, a height of 576 and the
// width going from 720 to 704, it goes from 1.0667 to 576 / (704 x 0.75) = 1.0909. Under "Don't
// care" it keeps its value and is open for input.
void XoVASettings::updateAspects()
{
    double p = numberAspect->value;
    const int w = int(numberWidth->value), h = int(numberHeight->value);
    if (w <= 0 || h <= 0) return;
    const int index = comboImAspect->currentIndex();
    if (index > 0 && index < XO_IMASPECTS) p = double(h) / (double(w) * XoImAspectRatios[index]);
    setAspectReadOnly(index > 0);
    numberAspect->setValue(p);
}

void XoVASettings::widthChanged(double) { updateAspects(); }
void XoVASettings::heightChanged(double) { updateAspects(); }

void XoVASettings::imageAspectChanged(int i)
{
    updateAspects();
    // "Don't care" leaves the pixel aspect to the user, so the focus moves there once
    // updateAspects has made the field writable.
    if (i == 0) numberAspect->lineEdit->setFocus(Qt::OtherFocusReason);
}

void XoVASettings::loadFrom(TwOutputPreset* preset)
{
    if (!preset) return;
    numberWidth->setValue(double(preset->Width));
    numberHeight->setValue(double(preset->Height));
    numberAspect->setValue(preset->Aspect);
    XoComboShowText(comboTimebase, gText(preset->Timebase));
    XoComboShowText(comboRate, QStringLiteral("%1 Hz").arg(int(preset->Rate)));
    XoComboShowText(comboChannels, QString::number(int(preset->Channels)));
    XoComboShowText(comboBits, QString::number(int(preset->Bits)));
    buttonFields->SetFieldstyle(static_cast<XoFieldStyle>(preset->Fields));
    if (exportMode) {
        numberSteps->setValue(double(preset->Step));
        numberDigits->setValue(double(preset->Digits));
    } else {
        comboTLAlign->setCurrentIndex(preset->Timealign ? 1 : 0);
    }
    // Comes last because it needs the new size and, for a ratio that is not listed, keeps the
    // pixel aspect set above. A preset saved under "Don't care" can come back with a listed ratio:
    // 720 x 576 with pixel aspect 1 is saved as 0.8, which is 5:4.
    setImAspect(preset->ImAspect);
}

// The checks come before the first write, so a refused save leaves the preset as it was. Returns 1
// when written, 0 for a null preset or after the error prompt.
int XoVASettings::saveTo(TwOutputPreset* preset)
{
    if (!preset) return 0;
    auto fail = [this](const QString& text) {
        XoPrompt q;
        q.kind = XO_PROMPT_CRITICAL;
        q.parent = this;
        q.caption = tr("Invalid Value");
        q.text = text;
        XoAsk(q);
        return 0;
    };
    // Fractions are cut before the test, so 0.5 counts as 0. The negated comparisons also refuse
    // NaN.
    const double wv = std::trunc(numberWidth->value), hv = std::trunc(numberHeight->value);
    if (!(wv > 0) || !(hv > 0)) return fail(tr("Invalid Resolution.\nPlease check fields for validity."));
    // 16000000 pixels at 4 bytes each make the 64 MB of the message: 4000 x 4000 just passes, 4001
    // x 4000 does not. The conversion to int follows, when both numbers are known to be in range.
    if (wv * hv > 16000000.0 || wv > 32000 || hv > 32000)
        return fail(tr("Too big Resolution.\nWidth or Height cannot be greater than 32000.\nAlso, uncompressed frame "
                       "size cannot be greater than 64MB.\nPlease adjust Width and/or Height accordingly."));
    const int w = int(wv), h = int(hv);

    // A frame rate must be a finite number above 0: the time of frame n is n divided by it.
    bool rateOk = false;
    const double rate = comboTimebase->currentText().trimmed().toDouble(&rateOk);
    unsigned bits = 0, channels = 0;
    const bool bitsOk = unsignedOf(comboBits->currentText(), &bits);
    const bool channelsOk = unsignedOf(comboChannels->currentText(), &channels);
    if (!rateOk || !std::isfinite(rate) || rate <= 0 || !bitsOk || !channelsOk)
        return fail(tr("Please check parameters for validity."));
    // strtoul stops at the blank, so "44100 Hz" gives 44100.
    const unsigned sampling = unsigned(std::strtoul(comboRate->currentText().toLatin1().constData(), nullptr, 10));

    double p = numberAspect->value;
    double imAspect = 0;
    const int index = comboImAspect->currentIndex();
    if (index > 0 && index < XO_IMASPECTS) {
        imAspect = XoImAspectRatios[index];
        p = double(h) / (double(w) * imAspect);
    } else {
        // Under "Don't care" the pixel aspect is the input and the image aspect follows from it:
        // 640 x 480 with 1 gives 0.75.
        imAspect = double(h) / (double(w) * p);
    }

    preset->Width = uint32_t(w);
    preset->Height = uint32_t(h);
    preset->Aspect = p;
    preset->ImAspect = imAspect;
    preset->Timebase = rate;
    preset->Fields = uint32_t(buttonFields->fieldstyle());
    preset->Channels = channels;
    preset->Rate = sampling;
    preset->Bits = bits;
    if (exportMode) {
        // Negative values are raised to 0 first, since a double of -1 or less has no defined
        // conversion to an unsigned type.
        preset->Step = uint32_t(std::max(0.0, std::trunc(numberSteps->value)));
        preset->Digits = uint32_t(std::max(0.0, std::trunc(numberDigits->value)));
    } else {
        preset->Timealign = comboTLAlign->currentIndex() == 1 ? 1 : 0;
    }
    return 1;
}
