/*
 * Builds a modal dialog that shows one time as timecode, as seconds and as a frame number, and on
 * OK writes the edited value back through the caller's pointer. The three forms are not kept in
 * step with each other: the form whose field last gained the focus is held in m_style and marked
 * by a bold label, and accept() reads that form alone. The accepted style goes into a file-wide
 * variable that later dialogs prefer to their style argument. ChooseTime() wraps construction and
 * exec().
 */
#include "xochoosetime.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QPushButton>
#include <cmath>

#include "xochoosefloat.h"
#include "xonumber.h"
#include "xoprompter.h"

namespace {

int remembered = -1;

constexpr Qt::WindowFlags kChooserFlags =
    Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint;

QLabel* separator(QWidget* parent)
{
    auto* l = new QLabel(QStringLiteral(" : "), parent);
    l->setAlignment(Qt::AlignCenter);
    l->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    return l;
}

// Runs the field's own validator on its text. An empty field is only Intermediate to
// QIntValidator, so it fails here, as does a field that has no validator.
bool acceptable(const XoLineEdit* e)
{
    // validate() takes the text and the position by non-const reference, hence the two locals.
    QString text = e->text();
    int pos = 0;
    return e->validator() && e->validator()->validate(text, pos) == QValidator::Acceptable;
}

} // namespace

int XoChooseTimeDlg::rememberedStyle() { return remembered; }

void XoChooseTimeDlg::setRememberedStyle(int style) { remembered = style; }

// time must not be null and must stay valid until the dialog ends: it is read here and written in
// accept(). timebase is in frames per second and must be above zero, since accept() divides by it.
XoChooseTimeDlg::XoChooseTimeDlg(QWidget* parent, QString caption, double* time, double timebase, XoTimeStyle style)
    : QDialog(parent, kChooserFlags), m_time(time), m_timebase(timebase)
{
    setObjectName(QStringLiteral("XoChooseTimeDlg"));
    m_style = remembered != -1 ? XoTimeStyle(remembered) : style;
    setModal(true);
    setWindowTitle(caption);
    setWindowIcon(QPixmap::fromImage(XoEditKeyIcon()));

    auto* grid = new QGridLayout(this);
    timecodeLabel = new QLabel(tr("Timecode"), this);
    timecodeLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    timecodeLabel->setFixedWidth(
        timecodeLabel->fontMetrics().horizontalAdvance(tr("Timecode") + QStringLiteral("    ")));
    grid->addWidget(timecodeLabel, 0, 0);

    auto* codeFrame = new QFrame(this);
    codeFrame->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(codeFrame);
    row->setContentsMargins(0, 0, 0, 0);
    // Addresses of the members, so that one loop can create the fields from left to right; Qt's
    // default tab order follows that creation order.
    XoLineEdit** edits[] = {&valHH, &valMM, &valSS, &valFF};
    const char* names[] = {"valHH", "valMM", "valSS", "valFF"};
    for (int i = 0; i < 4; ++i) {
        if (i) row->addWidget(separator(codeFrame));
        auto* e = new XoLineEdit(codeFrame);
        e->setObjectName(QLatin1String(names[i]));
        e->setFixedWidth(e->fontMetrics().horizontalAdvance(QStringLiteral("8888")));
        row->addWidget(e);
        *edits[i] = e;
    }
    grid->addWidget(codeFrame, 0, 1);

    const double t = *time;
    secondsLabel = new QLabel(tr("Seconds"), this);
    secondsLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(secondsLabel, 1, 0);
    double zero = 0, secTop = 1000000, frameTop = 100000000;
    secondsField = new XoNumber(this, t, &zero, &secTop, 2, 8);
    secondsField->setSizeFor(5, 2);
    grid->addWidget(secondsField, 1, 1);

    frameLabel = new QLabel(tr("Frame"), this);
    frameLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(frameLabel, 2, 0);
    // The 1e-5 stops a product that rounding left just short of a whole number from showing the
    // frame before: 6.9999999 becomes 7, while 7.9 is still cut to 7.
    frameField = new XoNumber(this, std::trunc(timebase * t + 1e-5), &zero, &frameTop, 0, 8);
    frameField->setSizeFor(5, 1);
    grid->addWidget(frameField, 2, 1);

    auto* note = new QLabel(tr("Note: time base is <b>%1</b> fps").arg(QString::asprintf("%.2f", timebase)), this);
    note->setTextFormat(Qt::RichText);
    grid->addWidget(note, 3, 0, 2, 2);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttonOK = new QPushButton(tr("&OK"), this);
    buttonOK->setObjectName(QStringLiteral("buttonOK"));
    buttonOK->setDefault(true);
    buttons->addWidget(buttonOK);
    buttons->addSpacing(8);
    buttonCancel = new QPushButton(tr("&Cancel"), this);
    buttonCancel->setObjectName(QStringLiteral("buttonCancel"));
    buttons->addWidget(buttonCancel);
    buttons->addStretch();
    grid->addLayout(buttons, 5, 0, 1, 2);

    auto* iv = new QIntValidator(0, 1000000000, this);
    iv->setObjectName(QStringLiteral("iv"));
    auto* iv60 = new QIntValidator(0, 59, this);
    iv60->setObjectName(QStringLiteral("iv60"));
    // The last frame number is the rounded time base less one: 25 allows 0 to 24, and 29.97 gives
    // trunc(30.47) - 1 = 29.
    auto* ivtb = new QIntValidator(0, int(std::trunc(timebase + 0.5)) - 1, this);
    ivtb->setObjectName(QStringLiteral("ivtb"));
    valHH->setValidator(iv);
    valMM->setValidator(iv60);
    valSS->setValidator(iv60);
    valFF->setValidator(ivtb);

    int hh, mm, ss, ff;
    XoTimeText::timeSmpte(t, timebase, &hh, &mm, &ss, &ff);
    // The precision pads to at least two digits without cutting longer numbers: 5 shows as 05, 123
    // stays 123.
    valHH->setText(QString::asprintf("%.2d", hh));
    valMM->setText(QString::asprintf("%.2d", mm));
    valSS->setText(QString::asprintf("%.2d", ss));
    valFF->setText(QString::asprintf("%.2d", ff));

    // Both fonts must be set before the switch at the end, whose style slots already call
    // boldLabel().
    m_normal = frameLabel->font();
    m_bold = m_normal;
    m_bold.setWeight(QFont::Bold);

    connect(buttonOK, &QPushButton::clicked, this, &XoChooseTimeDlg::accept);
    connect(buttonCancel, &QPushButton::clicked, this, &XoChooseTimeDlg::reject);
    // Only gaining the focus counts. A click on OK may take the focus from a field, but the style
    // that field chose stays in force for accept().
    for (XoLineEdit* e : {valHH, valMM, valSS, valFF})
        connect(e, &XoLineEdit::focusInOut, this, [this](bool in) {
            if (in) setSmpteStyle();
        });
    connect(secondsField, &XoNumber::focusInOut, this, [this](bool in) {
        if (in) setTimeStyle();
    });
    connect(frameField, &XoNumber::focusInOut, this, [this](bool in) {
        if (in) setFramesStyle();
    });

    // The focus decides the form; the style slot runs now as the focus-in would run it.
    switch (m_style) {
        case XO_TIME_SMPTE:
            valSS->setFocus();
            setSmpteStyle();
            break;
        case XO_TIME_SECONDS:
            secondsField->lineEdit->setFocus();
            setTimeStyle();
            break;
        // setRememberedStyle() takes any int, so a value that names no style also lands here, and
        // setFramesStyle() then replaces it in m_style.
        default:
            frameField->lineEdit->setFocus();
            setFramesStyle();
            break;
    }
}

// The child widgets are destroyed by the base class, after members such as m_bold are gone. A
// focusInOut arriving then would run a lambda that still uses them.
XoChooseTimeDlg::~XoChooseTimeDlg()
{
    // Fields losing the focus while the children go must not reach this part.
    for (QObject* o : std::initializer_list<QObject*>{valHH, valMM, valSS, valFF, secondsField, frameField})
        disconnect(o, nullptr, this, nullptr);
}

// Sets all three fonts on each call, so the label that was bold before goes back to normal without
// being tracked.
void XoChooseTimeDlg::boldLabel(QLabel* bold)
{
    for (QLabel* l : {timecodeLabel, secondsLabel, frameLabel}) l->setFont(l == bold ? m_bold : m_normal);
}

// Like its two siblings, this records the form and moves the bold label but converts no text, so
// edits made in another form stay visible and are ignored.
void XoChooseTimeDlg::setSmpteStyle()
{
    m_style = XO_TIME_SMPTE;
    boldLabel(timecodeLabel);
}

void XoChooseTimeDlg::setTimeStyle()
{
    m_style = XO_TIME_SECONDS;
    boldLabel(secondsLabel);
}

void XoChooseTimeDlg::setFramesStyle()
{
    m_style = XO_TIME_FRAMES;
    boldLabel(frameLabel);
}

// A bad timecode returns early: the dialog stays open, and both *m_time and the remembered style
// keep their values.
void XoChooseTimeDlg::accept()
{
    switch (m_style) {
        // 01:02:03:05 at 25 fps gives 3600 + 120 + 3 = 3723 seconds plus 5 / 25, so 3723.2 is
        // stored.
        case XO_TIME_SMPTE: {
            for (XoLineEdit* e : {valHH, valMM, valSS, valFF})
                if (!acceptable(e)) {
                    XoCritical(this, tr("Invalid Timecode"), tr("Not all Timecode fields are valid."));
                    return;
                }
            // Hours go up to 10^9: the seconds are counted in 64 bits.
            const qulonglong h = valHH->text().toULongLong(), m = valMM->text().toULongLong(),
                             s = valSS->text().toULongLong(), f = valFF->text().toULongLong();
            *m_time = double(h * 3600 + m * 60 + s) + double(f) / m_timebase;
            break;
        }
        case XO_TIME_SECONDS:
            *m_time = secondsField->value;
            break;
        // The inverse of the constructor's timebase * t: frame 50 at 25 fps stores 2.0 seconds.
        case XO_TIME_FRAMES:
            *m_time = frameField->value / m_timebase;
            break;
        default:
            break;
    }
    remembered = m_style;
    done(1);
}

// QDialog also calls this for Escape and for closing the window, so those count as cancelling.
void XoChooseTimeDlg::reject() { done(0); }

int ChooseTime(QWidget* parent, QString caption, double* time, double timebase, XoTimeStyle style)
{
    auto* d = new XoChooseTimeDlg(parent, caption, time, timebase, style);
    if (!parent) d->setAttribute(Qt::WA_DeleteOnClose); // nobody else would free it
    d->activateWindow();
    // exec() itself deletes a dialog that has WA_DeleteOnClose, after taking its result, so d must
    // not be used after this call.
    return d->exec();
}
