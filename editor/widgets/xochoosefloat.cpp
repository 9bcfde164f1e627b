/*
 * Builds two modal editors, one for a number with optional adjustable limits and one for an angle
 * split into turns and degrees. Each formats the caller's value into line edits when constructed
 * and, on OK, passes the raw texts to a checking function that knows nothing of widgets. That
 * function returns either a fault, which is shown while the dialog stays open, or the values to
 * store. The caller's pointers are kept for the dialog's whole life and written just before it
 * closes with result 1, so what they point to must outlive it.
 */
#include "xochoosefloat.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpacerItem>
#include <QVBoxLayout>
#include <cmath>

#include "xoprompter.h"

namespace {

// CustomizeWindowHint drops the default window hints, so the title bar has just the title and
// system menu, without minimise or maximise buttons.
constexpr Qt::WindowFlags kChooserFlags =
    Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint;

// A black triangle 12 pixels wide at one end of rows 5-10, 2 at the other.
QPixmap arrowPicture(bool down)
{
    QImage img(16, 16, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    for (int i = 0; i < 6; ++i) {
        // i = 0 is the 12 pixel row and i = 5 the 2 pixel one, so counting rows downward from 5
        // points the arrow down and counting upward from 10 points it up.
        const int row = down ? 5 + i : 10 - i;
        for (int x = 2 + i; x <= 13 - i; ++x) img.setPixel(x, row, 0xFF000000u);
    }
    return QPixmap::fromImage(img);
}

// Whole number text of a double truncated toward zero, whatever its size.
QString wholeText(double v)
{
    // Truncating first matters because "%.0f" rounds: 2.7 would print as 3, but gives 2 here.
    // Formatting the double directly also avoids the overflow a cast to int could cause.
    const double t = std::trunc(v);
    if (t == 0) return QStringLiteral("0"); // no "-0"
    return QString::asprintf("%.0f", t);
}

void critical(QWidget* parent, const QString& caption, const QString& text) { XoCritical(parent, caption, text); }

// OK (default, so Enter in a field presses it) and Cancel at the right of both choosers.
void addOkCancel(QDialog* d, QPushButton** ok, QPushButton** cancel)
{
    // metaObject is virtual, so the texts are looked up under the class whose constructor is
    // calling, the same context its own tr calls use.
    const char* context = d->metaObject()->className();
    *ok = new QPushButton(QCoreApplication::translate(context, "&OK"), d);
    (*ok)->setObjectName(QStringLiteral("buttonOk"));
    (*ok)->setGeometry(200, 8, 88, 24);
    (*ok)->setAutoDefault(true);
    (*ok)->setDefault(true);
    *cancel = new QPushButton(QCoreApplication::translate(context, "&Cancel"), d);
    (*cancel)->setObjectName(QStringLiteral("buttonCancel"));
    (*cancel)->setGeometry(200, 40, 88, 24);
    (*cancel)->setAutoDefault(true);
}

} // namespace

QImage XoEditKeyIcon()
{
    QImage img(32, 32, QImage::Format_ARGB32);
    // Clears the uninitialised pixels of the new image; those not set below stay transparent.
    img.fill(Qt::transparent);
    const QRgb silver = 0xFFC0C0C0u, black = 0xFF000000u, yellow = 0xFFFFFFCCu, white = 0xFFFFFFFFu;
    for (int i = 0; i < 32; ++i) {
        img.setPixel(i, 0, silver);
        img.setPixel(i, 31, silver);
        img.setPixel(0, i, silver);
        img.setPixel(31, i, silver);
    }
    for (int x = 1; x <= 30; ++x) {
        img.setPixel(x, 13, black);
        img.setPixel(x, 16, black);
        img.setPixel(x, 14, yellow);
        img.setPixel(x, 15, yellow);
    }
    // Drawn after the bar so that the knob covers its middle: a 10 x 10 white square with a black
    // edge and a black 4 x 4 core at 13..16.
    for (int y = 10; y <= 19; ++y)
        for (int x = 10; x <= 19; ++x) {
            const bool edge = y == 10 || y == 19 || x == 10 || x == 19;
            const bool core = x >= 13 && x <= 16 && y >= 13 && y <= 16;
            img.setPixel(x, y, edge || core ? black : white);
        }
    return img;
}

QString XoGenNum(double value, int decimals)
{
    if (decimals == 0) return wholeText(value);
    QString s = QString::asprintf("%.8f", value);
    const int dot = s.indexOf(QLatin1Char('.'));
    if (dot < 0) return s; // inf, nan
    // Trailing zeros are cut, but the digit right after the point is kept: "3.00000000" becomes
    // "3.0" and "0.12500000" becomes "0.125".
    int end = s.size();
    while (end > dot + 2 && s[end - 1] == QLatin1Char('0')) --end;
    s.truncate(end);
    return s;
}

// An adjustable limit is described as unlimited, because the user may move it; its bottom or top
// number is then not shown.
QString XoFloatRangeText(double bottom, double top, bool minAdjustable, bool maxAdjustable, int decimals)
{
    const QString unlimited = XoChooseFloatDlg::tr("Unlimited");
    return XoChooseFloatDlg::tr("Minimum value is") + QLatin1Char(' ') +
           (minAdjustable ? unlimited : XoGenNum(bottom, decimals)) + QLatin1Char('\n') +
           XoChooseFloatDlg::tr("Maximum value is") + QLatin1Char(' ') +
           (maxAdjustable ? unlimited : XoGenNum(top, decimals));
}

// Checks run in a fixed order and stop at the first fault: the value, the fixed range, Min, Max,
// then Min against Max. The numbers in the result count only when fault is empty. Fault texts are
// plain English here; the number dialog translates them when showing them.
XoFloatResult XoCheckFloatInput(const XoFloatInput& in)
{
    XoFloatResult r;
    bool ok = false;
    const double v = in.valueText.toDouble(&ok);
    if (!ok) {
        r.fault = QStringLiteral("Invalid value.\nPlease type in a correct floating point number.");
        return r;
    }
    // A fixed limit binds the value just when no adjustable one replaces it. Both ends are
    // inclusive.
    if ((!in.minText && v < in.bottom) || (!in.maxText && v > in.top)) {
        r.fault = QStringLiteral("Value is out of range.\nPlease type in a value from Minimum to Maximum.");
        return r;
    }
    double mn = 0, mx = 0;
    if (in.minText) {
        mn = in.minText->toDouble(&ok);
        if (!ok) {
            r.fault = QStringLiteral("Invalid Min value.\nPlease type in a correct floating point number.");
            return r;
        }
        // With a fixed upper end, an adjustable Min may reach it but not pass it; Max is checked
        // the same way against bottom.
        if (!in.maxText && mn > in.top) {
            r.fault = QStringLiteral("Invalid Min value.\nMin value must be less than Maximum.");
            return r;
        }
    }
    if (in.maxText) {
        mx = in.maxText->toDouble(&ok);
        if (!ok) {
            r.fault = QStringLiteral("Invalid Max value.\nPlease type in a correct floating point number.");
            return r;
        }
        if (!in.minText && mx < in.bottom) {
            r.fault = QStringLiteral("Invalid Max value.\nMax value must be greater than Minimum.");
            return r;
        }
    }
    // Equal limits are accepted. This needs both numbers parsed, so it comes last.
    if (in.minText && in.maxText && mn > mx) {
        r.fault = QStringLiteral("Invalid Min/Max range.\nMax value must be greater than Min one.");
        return r;
    }
    r.value = v;
    // A value outside the typed limits is no fault; the limits widen to take it in. With Min 0,
    // Max 10 and value 12, Max becomes 12; with value -3, Min becomes -3. The result for an absent
    // limit starts from 0 and means nothing, so callers must skip it.
    r.minValue = std::min(mn, v);
    r.maxValue = std::max(mx, v);
    return r;
}

// ---- limits panel ----

ChooseFloatExt::ChooseFloatExt(XoChooseFloatDlg* dialog, const char* name, unsigned int) : QWidget(dialog)
{
    setObjectName(QString::fromLatin1(name));
    resize(200, 86);
    setMinimumSize(200, 86);
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(8, 8, 8, 8);
    outer->setSpacing(6);
    outer->setSizeConstraint(QLayout::SetFixedSize);
    auto* grid = new QGridLayout;
    grid->setSpacing(6);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSizeConstraint(QLayout::SetFixedSize);
    outer->addLayout(grid);
    // Row numbers are fixed, Min in 0 and Max in 1, and a box is created just for a limit that
    // exists. The pointer of the other stays null, which users of the panel must allow for.
    auto addRow = [&](int row, const char* labelName, const QString& text, const char* boxName, double v) {
        auto* label = new QLabel(text, this);
        label->setObjectName(QString::fromLatin1(labelName));
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        label->setMinimumWidth(70);
        auto* box = new QLineEdit(XoGenNum(v, dialog->m_decimals), this);
        box->setObjectName(QString::fromLatin1(boxName));
        box->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        grid->addWidget(label, row, 0);
        grid->addWidget(box, row, 1);
        return box;
    };
    if (dialog->m_minValue)
        minBox = addRow(0, "MinLabel", XoChooseFloatDlg::tr("Min"), "MinValueBox", *dialog->m_minValue);
    if (dialog->m_maxValue)
        maxBox = addRow(1, "MaxLabel", XoChooseFloatDlg::tr("Max"), "MaxValueBox", *dialog->m_maxValue);
    outer->addItem(new QSpacerItem(92, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
}

// ---- number chooser ----

XoChooseFloatDlg::XoChooseFloatDlg(QWidget* parent, QString caption, double* value, double* bottom, double* top,
                                   int decimals, double* minValue, double* maxValue)
    : QDialog(parent, kChooserFlags),
      m_value(value),
      m_bottom(bottom),
      m_top(top),
      m_minValue(minValue),
      m_maxValue(maxValue),
      m_decimals(decimals)
{
    setObjectName(QStringLiteral("XoChooseFloatDlg"));
    setModal(true);
    m_down = arrowPicture(true);
    m_up = arrowPicture(false);
    setWindowIcon(QPixmap::fromImage(XoEditKeyIcon()));
    resize(294, 108);
    setWindowTitle(caption.isEmpty() ? tr("Edit Parameter Value") : caption);
    setSizeGripEnabled(false);
    setMinimumSize(294, 108);

    auto* row = new QWidget(this);
    row->setObjectName(QStringLiteral("Layout2"));
    row->setGeometry(0, 8, 176, 24);
    m_valueRow = new QHBoxLayout(row);
    m_valueRow->setContentsMargins(0, 0, 0, 0);
    m_valueRow->setSpacing(6);
    m_valueLabel = new QLabel(tr("Value") + QStringLiteral("  "), row);
    m_valueLabel->setObjectName(QStringLiteral("ValueLabel"));
    m_valueLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_valueBox = new QLineEdit(XoGenNum(*value, decimals), row);
    m_valueBox->setObjectName(QStringLiteral("ValueBox"));
    m_valueBox->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_valueRow->addWidget(m_valueLabel);
    m_valueRow->addWidget(m_valueBox);

    // The two pointers convert to bool here: a non-null one means that limit is adjustable. The
    // text is made once and does not follow later changes to *bottom or *top.
    m_minMaxText = new QLabel(XoFloatRangeText(*bottom, *top, minValue, maxValue, decimals), this);
    m_minMaxText->setObjectName(QStringLiteral("MinMaxText"));
    m_minMaxText->setGeometry(0, 40, 192, 56);
    m_minMaxText->setFrameStyle(QFrame::NoFrame);
    m_minMaxText->setAlignment(Qt::AlignCenter);
    m_minMaxText->setWordWrap(true);

    addOkCancel(this, &m_ok, &m_cancel);

    // Without an adjustable limit, neither the arrow button nor the panel is created, and both
    // pointers stay null.
    if (minValue || maxValue) {
        m_ext = new QPushButton(QString(), this);
        m_ext->setObjectName(QStringLiteral("buttonExt"));
        m_ext->setGeometry(262, 72, 26, 24);
        m_ext->setAutoDefault(true);
        m_ext->setIcon(m_down);
        // Qt 6 has no dialog extension: the panel sits below the main area, hidden.
        m_panel = new ChooseFloatExt(this, "CFext", 0);
        m_panel->move(0, 108);
        m_panel->hide();
        connect(m_ext, &QPushButton::clicked, this, &XoChooseFloatDlg::showTopBottom);
    }
    connect(m_ok, &QPushButton::clicked, this, &XoChooseFloatDlg::accept);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    setTabOrder(m_valueBox, m_ok);
    setTabOrder(m_ok, m_cancel);
    if (m_ext) setTabOrder(m_cancel, m_ext);
    m_valueBox->setFocus();
}

// Replaces the whole label text, including the two trailing spaces that the default has as
// padding.
void XoChooseFloatDlg::setValueName(QString name) { m_valueLabel->setText(name); }

void XoChooseFloatDlg::showTopBottom()
{
    if (!m_panel) return;
    if (!m_shown) {
        // Shown before its height is read, since the panel's layout fixes the panel's size when it
        // becomes active.
        m_panel->show();
        setMinimumSize(294, 108 + m_panel->height());
        resize(std::max(width(), 294), 108 + m_panel->height());
        m_shown = 1;
        m_ext->setIcon(m_up);
        (m_panel->minBox ? m_panel->minBox : m_panel->maxBox)->setFocus();
    } else {
        m_panel->hide();
        // The minimum must shrink first; resize cannot go below it, and the window would keep its
        // extended height.
        setMinimumSize(294, 108);
        resize(width(), 108);
        m_shown = 0;
        m_ext->setIcon(m_down);
        m_valueBox->setFocus();
    }
}

void XoChooseFloatDlg::accept()
{
    // Declared outside the ifs because the input struct stores just their addresses, which must be
    // valid during the check.
    QString minText, maxText;
    XoFloatInput in;
    in.valueText = m_valueBox->text();
    // The limit boxes are read even if the panel was never opened; they then still hold the texts
    // made from the caller's limits.
    if (m_minValue && m_panel) {
        minText = m_panel->minBox->text();
        in.minText = &minText;
    }
    if (m_maxValue && m_panel) {
        maxText = m_panel->maxBox->text();
        in.maxText = &maxText;
    }
    // Read at OK time, so a range the caller has changed since opening is the one that applies.
    in.bottom = *m_bottom;
    in.top = *m_top;
    const XoFloatResult r = XoCheckFloatInput(in);
    if (!r.fault.isEmpty()) {
        // The fault text serves as the translation key, so rewording it in XoCheckFloatInput also
        // calls for new translations. The temporary UTF-8 bytes live until the full expression
        // ends.
        critical(this, tr("Invalid input"), tr(r.fault.toUtf8().constData()));
        return;
    }
    // Reached with every check passed, so the value and its limits change together or not at all.
    if (m_minValue) *m_minValue = r.minValue;
    if (m_maxValue) *m_maxValue = r.maxValue;
    *m_value = r.value;
    done(1);
}

XoChooseFloatDlg* ChooseFloat(QWidget* parent, QString caption, double* value, double* bottom, double* top,
                              int decimals, double* minValue, double* maxValue)
{
    // The dialog is returned without being shown and does not delete itself on closing: the caller
    // runs it, and must delete it if there is no parent to do so.
    return new XoChooseFloatDlg(parent, caption, value, bottom, top, decimals, minValue, maxValue);
}

XoChooseFloatDlg* ChooseFloat(QWidget* parent, QString caption, QString valueName, double* value, double* bottom,
                              double* top, int decimals, double* minValue, double* maxValue)
{
    XoChooseFloatDlg* d = ChooseFloat(parent, caption, value, bottom, top, decimals, minValue, maxValue);
    d->setValueName(valueName);
    return d;
}

// ---- angle chooser ----

void XoGenNumDegree(double angle, int decimals, QString* turnsText, QString* degreesText)
{
    // Both parts take the angle's sign, so adding them restores it: 765 gives 2 turns and 45, -400
    // gives -1 and -40, and -30 gives 0 and -30.
    const double turns = std::trunc(angle / 360.0);
    // fmod is exact and keeps the angle's sign, so the rest stays below 360 in magnitude.
    const double rest = std::fmod(angle, 360.0);
    *turnsText = wholeText(turns);
    *degreesText = decimals == 0 ? wholeText(rest) : QString::asprintf("%.*f", decimals, rest);
}

QString XoCheckAngleInput(const QString& turnsText, const QString& degreesText, double* angle)
{
    // A whole number of any size: turns of huge angles show past 32 bits.
    static const QRegularExpression whole(QStringLiteral("^\\s*[+-]?[0-9]+\\s*$"));
    bool ok = false;
    const double turns = whole.match(turnsText).hasMatch() ? turnsText.toDouble(&ok) : 0;
    if (!ok) return QStringLiteral("Invalid value.\nPlease type in a correct integer number.");
    // Degrees are not held to one turn or to the sign of the turns: 1 turn and 400 gives 760, and
    // 1 turn and -90 gives 270.
    const double degrees = degreesText.toDouble(&ok);
    if (!ok) return QStringLiteral("Invalid value.\nPlease type in a correct floating point number.");
    *angle = turns * 360.0 + degrees;
    return {};
}

XoChooseAngleDlg::XoChooseAngleDlg(QWidget* parent, QString caption, double* angle, int decimals)
    : QDialog(parent, kChooserFlags), m_angle(angle), m_decimals(decimals)
{
    setObjectName(QStringLiteral("XoChooseAngleDlg"));
    setModal(true);
    QString turnsText, degreesText;
    XoGenNumDegree(*angle, decimals, &turnsText, &degreesText);
    setWindowIcon(QPixmap::fromImage(XoEditKeyIcon()));
    resize(294, 108);
    setWindowTitle(caption);
    setSizeGripEnabled(false);
    // Overrides the size set above and stops the user from resizing the window.
    setFixedSize(294, 92);

    auto* box = new QWidget(this);
    box->setObjectName(QStringLiteral("Layout2"));
    box->setGeometry(0, 8, 176, 64);
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    // Fills the caller's label and edit pointers and appends the row, so the order of the calls
    // below is the order on screen.
    auto makeRow = [&](QLabel** label, QLineEdit** edit, const QString& text, const char* labelName,
                       const char* editName, const QString& value) {
        auto* row = new QHBoxLayout;
        row->setSpacing(6);
        row->setContentsMargins(0, 0, 0, 0);
        *label = new QLabel(text, box);
        (*label)->setObjectName(QString::fromLatin1(labelName));
        (*label)->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        *edit = new QLineEdit(value, box);
        (*edit)->setObjectName(QString::fromLatin1(editName));
        (*edit)->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        row->addWidget(*label);
        row->addWidget(*edit);
        col->addLayout(row);
    };
    makeRow(&m_turnsLabel, &m_turnsBox, tr("Turns"), "TurnsLabel", "TurnsBox", turnsText);
    makeRow(&m_valueLabel, &m_valueBox, tr("Value ") + QChar(0xB0), "ValueLabel", "ValueBox", degreesText);

    addOkCancel(this, &m_ok, &m_cancel);
    connect(m_ok, &QPushButton::clicked, this, &XoChooseAngleDlg::accept);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    setTabOrder(m_turnsBox, m_valueBox);
    setTabOrder(m_valueBox, m_ok);
    setTabOrder(m_ok, m_cancel);
    // Typing starts in the degrees box, although the turns box comes first in the tab order.
    m_valueBox->setFocus();
}

void XoChooseAngleDlg::accept()
{
    // Checked into a local, so the caller's angle stays as it was when there is a fault.
    double angle = 0;
    const QString fault = XoCheckAngleInput(m_turnsBox->text(), m_valueBox->text(), &angle);
    if (!fault.isEmpty()) {
        critical(this, QStringLiteral("Edit Value error"), fault);
        return;
    }
    *m_angle = angle;
    done(1);
}

XoChooseAngleDlg* ChooseAngle(QWidget* parent, QString caption, double* angle, int decimals)
{
    // Ownership is as for ChooseFloat: the parent or the caller deletes the dialog.
    return new XoChooseAngleDlg(parent, caption, angle, decimals);
}
