/*
 * Shows what the selected keys of a timeline have in common and writes edits back to all of them.
 * ScanValues walks the keys and fills the controls, while SetValue makes the same walk to store
 * one value. After an edit the panel emits keyChanged with an undo text and a serial, and the
 * dialog hands this on to its key view. Edits of one run carry the same serial, which is renewed
 * when the run ends. The panel's timeline and time are set from outside, and a scan is needed
 * after the timeline changes.
 */
#include "xokeyinfo.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "twgeo.h"
#include "twparamslider.h"
#include "twproject.h"
#include "xoaccess.h"
#include "xokeyfloat.h"
#include "xonumber.h"
#include "xotrackinfokeys.h"

// Set by oneCreate and cleared in the destructor. The clearing matters because the dialog deletes
// itself when it is closed.
XoKeyinfoDlg* XoKeyinfoDlgOne = nullptr;

namespace {

// The bit in a key's flags that marks it as selected; both key walks skip keys without it.
constexpr uint32_t kSelected = 4;
// The five curve settings taken together: the preview takes new settings only when the selected
// keys agree on all of them.
constexpr uint32_t kAllBehaviour = XO_KI_EASETO | XO_KI_EASEFROM | XO_KI_TENSION | XO_KI_CONTINUITY | XO_KI_BIAS;

// Serials of the panel's runs: apart from the key view's (which count up from 911).
uint32_t nextSerial()
{
    static uint32_t n = 0x40000000u;
    // Wraps inside 0x40000001 to 0x7FFFFFFF, so a serial is never 0, the id that loop edits send.
    if (++n == 0x80000000u) n = 0x40000001u;
    return n;
}

// X is the first value and Z the third, except on the rotation track (index 1).
double xOf(const t_Key* k, int track) { return track == 1 ? k->v[2] : k->v[0]; }
double zOf(const t_Key* k, int track) { return track == 1 ? k->v[0] : k->v[2]; }

// A null source gives zeros, which stand in for a neighbour that does not exist.
void copyBehaviour(t_Key* to, const t_Key* from)
{
    to->tension = from ? from->tension : 0;
    to->continuity = from ? from->continuity : 0;
    to->bias = from ? from->bias : 0;
    to->easeFrom = from ? from->easeFrom : 0;
    to->easeTo = from ? from->easeTo : 0;
}

QLabel* rightLabel(const QString& text, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return l;
}

} // namespace

// ------------------------------------------------------------------ panel

XoKeyinfo::XoKeyinfo(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("XoKeyinfo"));
    setContentsMargins(8, 8, 8, 8);
    // Each slider and field starts with a serial of its own, so first edits in two controls do not
    // look like one run.
    for (uint32_t& s : serials_) s = nextSerial();
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(8, 8, 8, 8);
    grid->setSpacing(4);
    grid->setColumnStretch(1, 100);
    auto valueLabel = [this](bool sunken) {
        auto* l = new QLabel(this);
        l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        if (sunken) l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        return l;
    };
    grid->addWidget(rightLabel(tr("Parent:"), this), 0, 0);
    grid->addWidget(parentLabel = valueLabel(false), 0, 1);
    grid->addWidget(rightLabel(tr("Object:"), this), 1, 0);
    grid->addWidget(objectLabel = valueLabel(false), 1, 1);
    QFont bold = objectLabel->font();
    bold.setWeight(QFont::Bold);
    objectLabel->setFont(bold);
    grid->addWidget(rightLabel(tr("Key type:"), this), 2, 0);
    grid->addWidget(keyTypeLabel = valueLabel(false), 2, 1);
    grid->addWidget(rightLabel(tr("Time:"), this), 3, 0);
    grid->addWidget(timeLabel = valueLabel(true), 3, 1);
    grid->addWidget(rightLabel(tr("Frame:"), this), 4, 0);
    grid->addWidget(frameLabel = valueLabel(true), 4, 1);
    grid->addWidget(rightLabel(tr("Key:"), this), 5, 0);
    grid->addWidget(keyLabel = valueLabel(true), 5, 1);

    auto* xyz = new QFrame(this);
    xyz->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    auto* xg = new QGridLayout(xyz);
    xg->setContentsMargins(8, 8, 8, 8);
    xg->setSpacing(4);
    double bottom = -1000000000, top = 1000000000;
    XoNumber** fields[3] = {&xField, &yField, &zField};
    const char* names[3] = {"X:", "Y:", "Z:"};
    for (int i = 0; i < 3; ++i) {
        xg->addWidget(rightLabel(tr(names[i]), xyz), i, 0);
        *fields[i] = new XoNumber(xyz, 0, &bottom, &top, 1, 8);
        (*fields[i])->setFixedWidth(96);
        xg->addWidget(*fields[i], i, 1, Qt::AlignLeft);
        // A run of typing in one field is one undo step; leaving the field ends it.
        connect(*fields[i], &XoNumber::focusInOut, this, [this](bool in) {
            if (!in) lastField_ = -1;
        });
    }
    grid->addWidget(xyz, 0, 2, 6, 1);

    loopBox = new QCheckBox(tr("Loop"), this);
    grid->addWidget(loopBox, 6, 2, Qt::AlignLeft);

    behaviour = new QGroupBox(tr("Behaviour"), this);
    auto* bl = new QVBoxLayout(behaviour);
    bl->setContentsMargins(8, 8, 8, 8);
    auto* inner = new QWidget(behaviour);
    bl->addWidget(inner);
    auto* sg = new QGridLayout(inner);
    sg->setSpacing(4);
    sg->setContentsMargins(0, 0, 0, 0);
    const char* labels[5] = {"Ease To:", "Ease From:", "Tension:", "Continuity:", "Bias:"};
    const char* captions[5] = {"Set 'Ease To'", "Set 'Ease From'", "Set 'Tension'", "Set 'Continuity'", "Set 'Bias'"};
    TwParamCtrl_Slider** sliders[5] = {&easeTo, &easeFrom, &tension, &continuity, &bias};
    const QColor erase = palette().color(QPalette::Window);
    for (int i = 0; i < 5; ++i) {
        sg->addWidget(rightLabel(tr(labels[i]), inner), i, 0);
        // The sliders run from -50 to 50. The change handlers divide by 50, so a key receives -1
        // to 1, and ScanValues multiplies by 50 to show it.
        auto* s = new TwParamCtrl_Slider(inner, 0, -50, 50, 0, 1, tr(captions[i]), QStringLiteral("Value"));
        s->setMinimumWidth(148);
        s->setFrameStyle(QFrame::Panel | QFrame::Plain);
        TwSetEraseColor(s, erase);
        if (s->valueArea) {
            TwSetEraseColor(s->valueArea, erase);
            s->valueArea->setAutoFillBackground(false);
        }
        s->show();
        sg->addWidget(s, i, 1);
        *sliders[i] = s;
    }
    // The preview is given the address of the panel's own small key list, which ScanValues
    // refills; the list is a member so that it lasts as long as the panel.
    preview = new XoTCBDisplay(inner, &previewKeys);
    preview->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    preview->setFixedSize(96, 96);
    preview->setContentsMargins(4, 4, 4, 4);
    sg->addWidget(preview, 0, 2, 5, 1);
    grid->addWidget(behaviour, 7, 0, 1, 3);

    // Connected after all the controls exist, because a slider's handler ends in ScanValues, which
    // touches every one of them.
    connect(xField, &XoNumber::valueChanged, this, &XoKeyinfo::x_changed);
    connect(yField, &XoNumber::valueChanged, this, &XoKeyinfo::y_changed);
    connect(zField, &XoNumber::valueChanged, this, &XoKeyinfo::z_changed);
    connect(easeTo, &TwParamCtrl_Slider::valueChanged, this, &XoKeyinfo::et_changed);
    connect(easeFrom, &TwParamCtrl_Slider::valueChanged, this, &XoKeyinfo::ef_changed);
    connect(tension, &TwParamCtrl_Slider::valueChanged, this, &XoKeyinfo::t_changed);
    connect(continuity, &TwParamCtrl_Slider::valueChanged, this, &XoKeyinfo::c_changed);
    connect(bias, &TwParamCtrl_Slider::valueChanged, this, &XoKeyinfo::b_changed);
    connect(easeTo, &TwParamCtrl_Slider::edititngFinished, this, &XoKeyinfo::et_done);
    connect(easeFrom, &TwParamCtrl_Slider::edititngFinished, this, &XoKeyinfo::ef_done);
    connect(tension, &TwParamCtrl_Slider::edititngFinished, this, &XoKeyinfo::t_done);
    connect(continuity, &TwParamCtrl_Slider::edititngFinished, this, &XoKeyinfo::c_done);
    connect(bias, &TwParamCtrl_Slider::edititngFinished, this, &XoKeyinfo::b_done);
    connect(loopBox, &QCheckBox::stateChanged, this, &XoKeyinfo::loop_changed);
}

// Stores one value in every selected key of the objects in the key view; code picks the field, and
// loop matters for the default case alone. The edited mark of each object tells afterwards whether
// it held a selected key. Nothing is emitted here: the callers do that once the walk is done and
// the lock released.
void XoKeyinfo::SetValue(unsigned code, double value, int loop)
{
    if (!timeline) return;
    XoAccessLocker lock;
    const int N = std::max(0, TwAnitrack::cnt);
    for (TwGeo* g = timeline->geoFirst; g; g = g->next) {
        // Objects outside the key view keep their keys unchanged even where some are flagged as
        // selected, and lose an edited mark from an earlier edit.
        if (!XoGeoInKeyView(g)) {
            g->edited = 0;
            continue;
        }
        bool has = false;
        for (int i = 0; i < N; ++i) {
            t_Keyfloat* kf = g->anitrackKfGet(i);
            if (!kf) continue;
            for (t_Key* k = kf->first; k; k = k->next) {
                if (!(k->flags & kSelected)) continue;
                has = true;
                double* field = nullptr;
                switch (code) {
                    case 2:
                        // On track 1 X is the third value and Z the first, the same swap as in xOf
                        // and zOf. Both places have to agree, or the panel would show one axis and
                        // write another.
                        field = &k->v[i == 1 ? 2 : 0];
                        break;
                    case 4:
                        field = &k->v[1];
                        break;
                    case 8:
                        field = &k->v[i == 1 ? 0 : 2];
                        break;
                    case 128:
                        field = &k->easeTo;
                        break;
                    case 256:
                        field = &k->easeFrom;
                        break;
                    case 512:
                        field = &k->tension;
                        break;
                    case 1024:
                        field = &k->continuity;
                        break;
                    case 2048:
                        field = &k->bias;
                        break;
                    default:
                        // Any code not listed above ends here; the loop handler sends 16. A loop
                        // of 0 clears the flag and any other value sets it.
                        if (loop)
                            k->flags |= XoKeyLoopEnd;
                        else
                            k->flags &= ~uint32_t(XoKeyLoopEnd);
                        break;
                }
                // An equal value is not written again, but the object still counts as edited.
                if (field && *field != value) *field = value;
            }
        }
        g->edited = has ? 1 : 0;
    }
}

// Uses the first selected key, F, as the reference. All bits of agree are set when F is found, and
// each later key clears the bits of what it does not share. Two keys with X = 1 and 1 but Y = 2
// and 3 keep XO_KI_X and lose XO_KI_Y, so the X field is filled and the Y field left as it was.
void XoKeyinfo::ScanValues()
{
    XoAccessLocker lock;
    const int N = std::max(0, TwAnitrack::cnt);
    int n = 0, shapes = 0;
    // Stays 0 when nothing is selected. A set bit therefore proves that F and Fshape are not null,
    // which the code after the walk relies on.
    uint32_t agree = 0;
    const t_Key* F = nullptr;
    const TwGeo* Fshape = nullptr;
    const TwGeo* lastShape = nullptr;
    int Ftrack = 0, Fpos = 0;
    double lo = 0, hi = 0;
    for (TwGeo* g = timeline ? timeline->geoFirst : nullptr; g; g = g->next) {
        if (!XoGeoInKeyView(g)) continue;
        bool has = false;
        for (int i = 0; i < N; ++i) {
            t_Keyfloat* kf = g->anitrackKfGet(i);
            if (!kf) continue;
            int pos = 0;
            // pos counts all the keys of the track, selected or not, so it is the key's index from
            // 0.
            for (t_Key* k = kf->first; k; k = k->next, ++pos) {
                if (!(k->flags & kSelected)) continue;
                has = true;
                ++n;
                if (!F) {
                    F = k;
                    Fshape = g;
                    Ftrack = i;
                    Fpos = pos;
                    agree = 0xFFFF;
                    lo = hi = k->time;
                    continue;
                }
                auto clearIf = [&](bool differs, uint32_t bit) {
                    if (differs) agree &= ~bit;
                };
                clearIf(i != Ftrack, XO_KI_TRACK);
                // Compared through xOf so that keys of different tracks are matched by axis and
                // not by storage place.
                clearIf(xOf(k, i) != xOf(F, Ftrack), XO_KI_X);
                clearIf(k->v[1] != F->v[1], XO_KI_Y);
                clearIf(zOf(k, i) != zOf(F, Ftrack), XO_KI_Z);
                clearIf((k->flags & XoKeyLoopEnd) != (F->flags & XoKeyLoopEnd), XO_KI_LOOP);
                clearIf(pos != Fpos, XO_KI_POSITION);
                clearIf(k->easeTo != F->easeTo, XO_KI_EASETO);
                clearIf(k->easeFrom != F->easeFrom, XO_KI_EASEFROM);
                clearIf(k->tension != F->tension, XO_KI_TENSION);
                clearIf(k->continuity != F->continuity, XO_KI_CONTINUITY);
                clearIf(k->bias != F->bias, XO_KI_BIAS);
                clearIf(g->parent != Fshape->parent, XO_KI_PARENT);
                lo = std::min(lo, k->time);
                hi = std::max(hi, k->time);
            }
        }
        // Counts objects and not keys: several selected keys in one object still show its name.
        if (has) {
            ++shapes;
            lastShape = g;
        }
    }
    objectLabel->setText(shapes == 0 ? QString() : shapes == 1 ? lastShape->name : QStringLiteral("***"));
    const bool any = n >= 1;
    // Without a selected key an edit would have nothing to write to, so the controls are disabled.
    for (QWidget* w : {static_cast<QWidget*>(xField), static_cast<QWidget*>(yField), static_cast<QWidget*>(zField),
                       static_cast<QWidget*>(loopBox), static_cast<QWidget*>(behaviour)})
        w->setEnabled(any);
    // Also taken when nothing is selected, because agree is 0 then.
    if (!(agree & XO_KI_TRACK)) {
        keyTypeLabel->setText(QStringLiteral("*******"));
    } else if (const TwAnitrack* a = Ftrack < N ? TwAnitrack::byindex(Ftrack) : nullptr) {
        keyTypeLabel->setText(a->name);
    } else {
        keyTypeLabel->setText(tr("Unknown key type"));
    }
    {
        // Showing the first key's flag is no edit.
        const QSignalBlocker block(loopBox);
        loopBox->setChecked(F && (F->flags & XoKeyLoopEnd));
    }
    // The 0.0001 makes up for products that fall just short of a whole frame: with a timebase of
    // 100, 0.29 s gives slightly less than 29 and would otherwise show as 28.
    auto frame = [this](double t) { return int(std::trunc(t * timebase + 0.0001)); };
    if (!any) {
        timeLabel->setText(tr("None selected"));
        frameLabel->setText(tr("None selected"));
    } else if (hi - lo < 0.00001) {
        timeLabel->setText(QString::asprintf("%.2f", lo));
        frameLabel->setText(QString::asprintf("%d", frame(lo)));
    } else {
        timeLabel->setText(QString::asprintf("%.2f - %.2f", lo, hi));
        frameLabel->setText(QString::asprintf("%d - %d", frame(lo), frame(hi)));
    }
    keyLabel->setText((agree & XO_KI_POSITION) ? QString::asprintf("%d", Fpos) : QStringLiteral("***"));
    // The sliders show the first key's settings even when the others differ; moving one then gives
    // all selected keys the same value.
    easeTo->setValue(F ? F->easeTo * 50 : 0);
    easeFrom->setValue(F ? F->easeFrom * 50 : 0);
    tension->setValue(F ? F->tension * 50 : 0);
    // Continuity is shown with its sign turned: a stored 0.4 appears as -20. c_changed turns it
    // back when the slider moves.
    continuity->setValue(F ? F->continuity * -50 : 0);
    bias->setValue(F ? F->bias * 50 : 0);
    if (!(agree & XO_KI_PARENT))
        parentLabel->setText(QStringLiteral("*****"));
    else
        parentLabel->setText(Fshape->parent ? Fshape->parent->name : QString());
    // A field whose values differ is not touched, so it keeps the number it last showed.
    if (agree & XO_KI_X) xField->setValue(xOf(F, Ftrack));
    if (agree & XO_KI_Y) yField->setValue(F->v[1]);
    if (agree & XO_KI_Z) zField->setValue(zOf(F, Ftrack));
    // If the selected keys differ in any curve setting, the preview keys keep what an earlier scan
    // put there.
    if (any && (agree & kAllBehaviour) == kAllBehaviour) {
        t_Key* k = previewKeys.key;
        // The selected key goes in the middle of three. With a single selected key the outer two
        // take the settings of its real neighbours; with several there is no one pair of
        // neighbours, so they stay at zero.
        copyBehaviour(&k[1], F);
        copyBehaviour(&k[0], nullptr);
        copyBehaviour(&k[2], nullptr);
        if (n == 1) {
            if (F->prev) copyBehaviour(&k[0], F->prev);
            if (F->next) copyBehaviour(&k[2], F->next);
        }
        for (int i = 0; i < 3; ++i) {
            k[i].quantity = 2;
            // Linked into a list that ends in null on both sides, as the copied settings alone
            // carry no order.
            k[i].prev = i > 0 ? &k[i - 1] : nullptr;
            k[i].next = i < 2 ? &k[i + 1] : nullptr;
        }
        if (previewKeys.agreement & XO_KI_FOUND) preview->update();
    }
    // Stored last, because the test before the repaint reads the bits of the previous scan.
    previewKeys.agreement = agree;
}

// ---- edits ----

void XoKeyinfo::renew(int which) { serials_[which] = nextSerial(); }

// Returns the same serial while edits stay in one field. Three changes in X share one serial, and
// a following change in Y draws a new one. Leaving a field, moving a slider or switching Loop
// resets lastField_, so the next change starts a new run even in the same field.
uint32_t XoKeyinfo::fieldSerial(int which)
{
    if (lastField_ != which) renew(which);
    lastField_ = which;
    return serials_[which];
}

// Unlike the slider edits, this does not scan again, so the field is not rewritten while someone
// is typing in it. The same holds for Y and Z.
void XoKeyinfo::x_changed(double v)
{
    SetValue(2, v, 0);
    emit keyChanged(timeline, time, QStringLiteral("Edit key X value"), fieldSerial(5));
}

void XoKeyinfo::y_changed(double v)
{
    SetValue(4, v, 0);
    emit keyChanged(timeline, time, QStringLiteral("Edit key Y value"), fieldSerial(6));
}

void XoKeyinfo::z_changed(double v)
{
    SetValue(8, v, 0);
    emit keyChanged(timeline, time, QStringLiteral("Edit key Z value"), fieldSerial(7));
}

// Resets lastField_ so that typing after a slider move counts as a new run. The scan brings the
// preview and the other controls in line with the new value before the signal goes out. The serial
// stays the same through a drag, until the matching done handler renews it.
void XoKeyinfo::sliderEdit(int which, unsigned code, double value, const char* text)
{
    lastField_ = -1;
    SetValue(code, value, 0);
    ScanValues();
    emit keyChanged(timeline, time, QString::fromLatin1(text), serials_[which]);
}

// A slider at 25 stores 0.5. The first argument is the slider's place in serials_ and has to match
// the one its done handler renews.
void XoKeyinfo::et_changed(double v) { sliderEdit(0, 128, v / 50, "Edit key ET value"); }
void XoKeyinfo::ef_changed(double v) { sliderEdit(1, 256, v / 50, "Edit key EF value"); }
void XoKeyinfo::t_changed(double v) { sliderEdit(2, 512, v / 50, "Edit key TENS value"); }
// The minus undoes the turned sign of the display, so a slider at -20 stores 0.4.
void XoKeyinfo::c_changed(double v) { sliderEdit(3, 1024, -v / 50, "Edit key CONT value"); }
void XoKeyinfo::b_changed(double v) { sliderEdit(4, 2048, v / 50, "Edit key BIAS value"); }

// The drag is over: the new serial keeps the next drag out of this undo step, and the signal tells
// the key view that the operation has ended. The other done handlers do the same for their own
// sliders.
void XoKeyinfo::et_done()
{
    renew(0);
    emit endOperationSignal();
}

void XoKeyinfo::ef_done()
{
    renew(1);
    emit endOperationSignal();
}

void XoKeyinfo::t_done()
{
    renew(2);
    emit endOperationSignal();
}

void XoKeyinfo::c_done()
{
    renew(3);
    emit endOperationSignal();
}

void XoKeyinfo::b_done()
{
    renew(4);
    emit endOperationSignal();
}

// Runs for a click by the user; ScanValues blocks the box's signals while it sets the check mark,
// so a scan does not write to the keys. Each click is sent with id 0 and so belongs to no run.
void XoKeyinfo::loop_changed(int state)
{
    lastField_ = -1;
    SetValue(16, 0, state);
    emit keyChanged(timeline, time, QStringLiteral("Edit key LOOP value"), 0);
}

// ------------------------------------------------------------------ dialog

XoKeyinfoDlg* XoKeyinfoDlg::one() { return QApplication::closingDown() ? nullptr : XoKeyinfoDlgOne; }

void XoKeyinfoDlg::oneCreate(QWidget* parent)
{
    // An open dialog is kept as it is and the new parent is ignored.
    if (XoKeyinfoDlgOne) return;
    auto* d = new XoKeyinfoDlg(parent);
    // The signals are connected here and not in the constructor, so a dialog built directly would
    // not pass on its edits.
    connect(d->panel, &XoKeyinfo::keyChanged, d, &XoKeyinfoDlg::slotKeyChanged);
    connect(d->panel, &XoKeyinfo::endOperationSignal, d, &XoKeyinfoDlg::slotEndOperation);
    XoKeyinfoDlgOne = d;
}

void XoKeyinfoDlg::oneDelete() { delete XoKeyinfoDlgOne; }

XoKeyinfoDlg::XoKeyinfoDlg(QWidget* parent) : QDialog(parent, Qt::Tool)
{
    setObjectName(QStringLiteral("XoKeyinfoDlg"));
    // Closing destroys the dialog, so one() gives null afterwards and oneCreate builds a new one.
    // Code outside should ask one() each time and not keep the pointer.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(tr("Keyinfo"));
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    panel = new XoKeyinfo(this);
    panel->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    box->addWidget(panel);
}

XoKeyinfoDlg::~XoKeyinfoDlg()
{
    if (XoKeyinfoDlgOne == this) XoKeyinfoDlgOne = nullptr;
}

void XoKeyinfoDlg::slotKeyChanged(TwTimeline* tline, double t, QString undostr, uint32 id)
{
    // Without a key view the signal is dropped here, although the panel has already written the
    // values into the keys.
    if (keyView) keyView->slotKeyChanged(tline, t, undostr, id);
}

void XoKeyinfoDlg::slotEndOperation()
{
    if (keyView) keyView->slotEndOperation();
}
