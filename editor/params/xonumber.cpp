/*
 * Formats numbers as text and runs a numeric entry field with limits. Typing goes through
 * textChanged to takeText, which parses, clamps and emits. A step changes value first and then
 * rewrites the text, which comes back along the same route. setValue raises settingValue while it
 * fills the text field, so its own text isn't taken for typing. Text written outside that guard is
 * parsed again, and value then takes on the figures shown.
 */
#include "xonumber.h"

#include <QApplication>
#include <QDoubleValidator>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLocale>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr double kNoLimit = 1e12;
constexpr double kWholeNudge = 1e-8; // carries 2.9999999999 over to 3
// Added after scaling and before the cut: 0.29 * 100 comes out just under 29 in binary and would
// otherwise be cut to 28.
constexpr double kCutNudge = 1e-7;

// The nudge follows the sign because trunc cuts towards zero; adding d to -3 would turn it into
// -2.
double awayFromZero(double v, double d) { return v >= 0 ? v + d : v - d; }

bool isCtrlZ(const QKeyEvent* e) { return e->key() == Qt::Key_Z && (e->modifiers() & Qt::ControlModifier); }

// Clamps before the cast, since converting a double outside the int range is undefined. The
// default limits of 1e12 become INT_MAX and INT_MIN, and NaN, which differs from itself, gives 0.
int toInt32(double v)
{
    v = std::trunc(v);
    if (!(v == v)) return 0;
    if (v >= double(INT_MAX)) return INT_MAX;
    if (v <= double(INT_MIN)) return INT_MIN;
    return int(v);
}

} // namespace

// ------------------------------------------------------------------ XoLineEdit

void XoLineEdit::focusInEvent(QFocusEvent* e)
{
    QLineEdit::focusInEvent(e);
    emit focusInOut(true);
}

void XoLineEdit::focusOutEvent(QFocusEvent* e)
{
    QLineEdit::focusOutEvent(e);
    emit focusInOut(false);
}

void XoLineEdit::keyPressEvent(QKeyEvent* e)
{
    // Caught ahead of the base class, which would use Control+Z for the line edit's own undo.
    // XoNumber, the parent, passes the key on to its own parent in turn.
    if (isCtrlZ(e) && parentWidget()) {
        QCoreApplication::sendEvent(parentWidget(), e);
        return;
    }
    QLineEdit::keyPressEvent(e);
}

// ------------------------------------------------------------------ XoNumberButton

void XoNumberButton::paintEvent(QPaintEvent*)
{
    QStylePainter p(this);
    QStyleOptionToolButton opt;
    initStyleOption(&opt);
    opt.text.clear();
    opt.icon = QIcon();
    p.drawPrimitive(QStyle::PE_PanelButtonTool, opt);
    QStyleOption arrow;
    arrow.initFrom(this);
    arrow.rect = rect().adjusted(1, 1, 0, 0);
    p.drawPrimitive(down ? QStyle::PE_IndicatorSpinDown : QStyle::PE_IndicatorSpinUp, arrow);
}

// ------------------------------------------------------------------ XoNumber

QString XoNumber::gennum(double value, int decimals, int maxDecimals)
{
    if (decimals == 0) {
        // Truncated as a double: whole numbers past 32 bits keep their figures.
        const double t = std::trunc(awayFromZero(value, kWholeNudge));
        // Truncating -0.4 gives minus zero, which would print as "-0"; this test catches it, and
        // NaN too.
        if (t == 0 || !(t == t)) return QStringLiteral("0");
        return QString::asprintf("%.0f", t);
    }
    int n = 0;
    double x = value;
    // Counts the decimals the value needs, up to maxDecimals, by shifting it left until no
    // fraction remains. For 2.5 the first pass finds a rest of 0.5, the second sees 25 and stops
    // with n = 1.
    while (n < maxDecimals) {
        const double whole = std::trunc(awayFromZero(x, kWholeNudge));
        const double rest = x - whole;
        if (rest > -kWholeNudge && rest < kWholeNudge) break;
        ++n;
        x *= 10;
    }
    double shown = value;
    if (n > 0) {
        const double p = std::pow(10.0, n);
        // Starts again from value, because x has gathered the rounding of repeated
        // multiplications. 1.23456 with n = 3 gives 1234 / 1000, shown as 1.234.
        shown = std::trunc(awayFromZero(value * p, kCutNudge)) / p;
    }
    // The larger count wins: 2.5 with decimals 2 has n = 1 and prints as 2.50.
    return QString::asprintf("%.*f", decimals > n ? decimals : n, shown);
}

int XoNumber::gennum(char* buffer, size_t size, double value, int decimals, int maxDecimals)
{
    const QByteArray text = gennum(value, decimals, maxDecimals).toLatin1();
    if (buffer && size > 0) {
        // One byte is kept for the terminator. With size 4, the text 12.345 is stored as "12." and
        // the result is 6, so a result of size or more tells the caller of a cut.
        const size_t n = std::min(size - 1, size_t(text.size()));
        std::memcpy(buffer, text.constData(), n);
        buffer[n] = 0;
    }
    return int(text.size());
}

XoNumber::XoNumber(QWidget* parent, double v, double* bottomLimit, double* topLimit, int dec, int maxDec)
    : QFrame(parent), bottom(-kNoLimit), top(kNoLimit), maxDecimals(maxDec)
{
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(frameWidth(), frameWidth(), frameWidth(), frameWidth());
    row->setSpacing(0);

    lineEdit = new XoLineEdit(this);
    lineEdit->setObjectName(QStringLiteral("XoLineEdit"));
    lineEdit->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    lineEdit->setFrame(false);
    lineEdit->setMinimumWidth(32);
    lineEdit->setMaximumWidth(320);
    lineHeight = lineEdit->fontMetrics().height();
    row->addWidget(lineEdit);

    auto* vbox = new QWidget(this);
    vbox->setObjectName(QStringLiteral("vvvbox"));
    auto* col = new QVBoxLayout(vbox);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    const int h = (lineHeight + 4) / 2;
    // The up button is made first and so lands on top in the column.
    for (bool down : {false, true}) {
        auto* b = new XoNumberButton(vbox, down);
        b->setMinimumSize(8, 4);
        b->setAutoRepeat(true);
        b->setFixedSize(h + 2, h);
        b->setFocusPolicy(Qt::NoFocus);
        col->addWidget(b);
        (down ? downButton : upButton) = b;
    }
    row->addWidget(vbox);

    if (parent) setPalette(parent->palette());
    setFixedHeight(lineHeight + 8);
    setFocusProxy(lineEdit);

    intValidator = new QIntValidator(this);
    doubleValidator = new QDoubleValidator(this);
    doubleValidator->setNotation(QDoubleValidator::StandardNotation);
    // gennum writes a decimal point and takeText reads one, whatever the system locale; the
    // validators have to agree with them.
    doubleValidator->setLocale(QLocale::c());
    intValidator->setLocale(QLocale::c());

    connect(lineEdit, &QLineEdit::textChanged, this, &XoNumber::textChanged);
    connect(lineEdit, &QLineEdit::returnPressed, this, &XoNumber::returnPressed);
    connect(lineEdit, &XoLineEdit::focusInOut, this, &XoNumber::setFocusInOut);
    connect(upButton, &QToolButton::pressed, this, &XoNumber::up_pressed);
    connect(downButton, &QToolButton::pressed, this, &XoNumber::down_pressed);

    // Comes last because setValue needs the validators and both buttons. Null limits leave the
    // wide defaults from the initialiser list.
    setValue(&v, bottomLimit, topLimit, &dec);
}

XoNumber::~XoNumber()
{
    // The text field loses the focus while the children go; this part is gone by then.
    disconnect(lineEdit, nullptr, this, nullptr);
}

void XoNumber::setValue(double* v, double* b, double* t, int* dec)
{
    settingValue = true;
    if (v) value = *v;
    if (b) bottom = *b;
    if (t) top = *t;
    if (dec) decimals = *dec;
    if (decimals == 0) {
        // The validator holds ints only, so wider limits are clamped for it; takeText still
        // compares with the real ones.
        intValidator->setRange(toInt32(bottom), toInt32(top));
        lineEdit->setValidator(intValidator);
    } else {
        // Typing may give as many decimals as the field shows.
        doubleValidator->setRange(bottom, top, std::max(decimals, maxDecimals));
        lineEdit->setValidator(doubleValidator);
    }
    lineEdit->setText(gennum(value, decimals, maxDecimals));
    setButtons();
    settingValue = false;
}

void XoNumber::setButtons()
{
    upButton->setEnabled(value < top);
    downButton->setEnabled(value > bottom);
}

void XoNumber::writeText() { lineEdit->setText(gennum(value, decimals, maxDecimals)); }

void XoNumber::takeText(const QString& text)
{
    bool ok = false;
    // Text that is no number counts as 0 and is then brought within the limits. With limits 1 and
    // 10, an emptied field sets value to 1 but stays empty so typing can go on, while the text 50
    // sets 10 and is rewritten.
    double c = text.toDouble(&ok);
    bool valid = ok;
    if (!ok) c = 0;
    if (c < bottom) {
        c = bottom;
        valid = false;
    } else if (c > top) {
        c = top;
        valid = false;
    }
    if (c != value) {
        value = c;
        emit valueChanged(value);
    }
    // The rewrite re-enters this function through textChanged. That ends by itself, because
    // QLineEdit emits nothing when the new text equals the old.
    if (!valid && !text.isEmpty()) writeText();
}

void XoNumber::textChanged(const QString& text)
{
    if (settingValue) return;
    takeText(text);
    setButtons();
}

void XoNumber::returnPressed()
{
    if (!settingValue) takeText(lineEdit->text());
    // Unlike typing, Enter rewrites a valid text too, so in an integer field 007 becomes 7.
    writeText();
    setButtons();
}

void XoNumber::step(int direction)
{
    // One unit of the last guaranteed decimal: 1 for decimals 0, 0.01 for decimals 2.
    const double s = 1.0 / std::pow(10.0, decimals);
    if (direction > 0 && value < top)
        value += s;
    else if (direction < 0 && value > bottom)
        value -= s;
    else
        return;
    emit valueChanged(value);
    lineEdit->setFocus();
    // passes through the typed-text handler, which brings the value back within the limits
    writeText();
    setButtons();
}

void XoNumber::up_pressed() { step(1); }

void XoNumber::down_pressed() { step(-1); }

void XoNumber::setFocusInOut(bool in) { emit focusInOut(in); }

void XoNumber::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Up) {
        step(1);
    } else if (e->key() == Qt::Key_Down) {
        step(-1);
    } else if (isCtrlZ(e) && parentWidget()) {
        QCoreApplication::sendEvent(parentWidget(), e);
        return;
    }
    // Keys without a use here are accepted as well, so Qt doesn't offer them to the parent;
    // Control+Z is the exception.
    e->accept();
}

void XoNumber::setSizeFor(int digits, int dec)
{
    // Ten to the power of digits has one digit more than asked, which leaves some slack: 3 and 2
    // measure the text 1000.00.
    const QString sample = gennum(std::pow(10.0, digits), dec, 8);
    int w = lineEdit->fontMetrics().horizontalAdvance(sample) + 24;
    if (w < 40) w = 40;
    setFixedWidth(w);
    writeText();
    setButtons();
}
