/*
 * Builds a modal question about a frame that failed to render and answers with the dialog's result
 * code: 0 cancel, 1 replicate, 2 black, 3 retry. The constructor makes the widgets, connects each
 * button to its slot and fills in the text from messageText. The replicate and black slots also
 * store their code in the caller's integer when the box is ticked. Only the pointer to that
 * integer is kept, so it must outlive the dialog.
 */
#include "xoraskdialog.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include "exportxpm.h"

// remembered may be null: the box is then shown unticked and ticking it stores nothing.
XoRAskDialog::XoRAskDialog(QWidget* parent, double fps, double t, const QString& error, bool replicate, int* remembered)
    : QDialog(parent), remembered_(remembered)
{
    setObjectName(QStringLiteral("XoRAskDialog"));
    setModal(true);
    // No close button is asked for, so the mouse has to pick an answer. Escape still rejects with
    // 0, the same code as Cancel.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint);
    setMinimumWidth(320);
    setWindowTitle(QStringLiteral("Velmira - ") + tr("Export error"));
    QFont f = font();
    f.setPointSize(f.pointSize() + 2);
    setFont(f);

    auto* top = new QVBoxLayout(this);
    top->setContentsMargins(12, 12, 12, 12);
    top->setSpacing(20);
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    row->setContentsMargins(0, 0, 0, 0);
    auto* left = new QVBoxLayout;
    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("IconPlace"));
    icon->setPixmap(QPixmap(XpmWarningSign));
    left->addWidget(icon);
    // The stretch takes the spare height, holding the icon at the top beside a long message.
    left->addStretch(100);
    row->addLayout(left);
    auto* right = new QVBoxLayout;
    right->setSpacing(20);
    TextLine = new QLabel(QString(), this);
    TextLine->setObjectName(QStringLiteral("TextLine"));
    TextLine->setTextFormat(Qt::RichText);
    TextLine->setWordWrap(true);
    right->addWidget(TextLine);
    DontAsk = new QCheckBox(tr("Do the same for other error frames in this export session"), this);
    DontAsk->setObjectName(QStringLiteral("DontAsk"));
    right->addWidget(DontAsk);
    row->addLayout(right, 1000);
    top->addLayout(row);

    auto* buttons = new QFrame(this);
    buttons->setFrameStyle(QFrame::NoFrame);
    auto* bl = new QHBoxLayout(buttons);
    bl->setContentsMargins(8, 8, 8, 8);
    buttonRetry = new QPushButton(tr("&Retry"), buttons);
    buttonRetry->setObjectName(QStringLiteral("buttonRetry"));
    buttonRetry->setAutoDefault(true);
    buttonRetry->setDefault(true);
    buttonReplicate = new QPushButton(tr("Re&plicate"), buttons);
    buttonReplicate->setObjectName(QStringLiteral("buttonReplicate"));
    buttonReplicate->setDefault(false);
    buttonBlack = new QPushButton(tr("&Black"), buttons);
    buttonBlack->setObjectName(QStringLiteral("buttonBlack"));
    buttonBlack->setAutoDefault(false);
    buttonCancel = new QPushButton(tr("&Cancel"), buttons);
    buttonCancel->setObjectName(QStringLiteral("buttonCancel"));
    buttonCancel->setAutoDefault(false);
    bl->addStretch();
    bl->addWidget(buttonRetry);
    bl->addSpacing(16);
    bl->addWidget(buttonReplicate);
    // Without a frame to repeat the button is hidden but still made and connected, so the member
    // is never null. messageText drops its list entry under the same flag.
    if (replicate)
        bl->addSpacing(8);
    else
        buttonReplicate->hide();
    bl->addWidget(buttonBlack);
    bl->addSpacing(16);
    bl->addWidget(buttonCancel);
    bl->addStretch();
    top->addWidget(buttons);

    connect(buttonRetry, &QPushButton::clicked, this, &XoRAskDialog::slotRetry);
    connect(buttonReplicate, &QPushButton::clicked, this, &XoRAskDialog::slotReplicate);
    connect(buttonBlack, &QPushButton::clicked, this, &XoRAskDialog::slotBlack);
    connect(buttonCancel, &QPushButton::clicked, this, &XoRAskDialog::slotCancel);

    TextLine->setText(messageText(fps, t, error, replicate));
    // A code stored by an earlier question ticks the box in advance.
    DontAsk->setChecked(remembered_ && *remembered_ != 0);
}

QString XoRAskDialog::messageText(double fps, double t, const QString& error, bool replicate)
{
    QString s = tr("Error occured during exporting of frame #");
    // The conversion cuts off decimals, so 0.001 makes up for rounding: at 25 fps and 1.16 s the
    // product is held just below 29 and would otherwise be shown as 28.
    s += QString::number(int(fps * t + 0.001));
    s += QStringLiteral(" (");
    s += QString::number(t, 'g', 6);
    s += QStringLiteral("s):<br><br><b>\"");
    s += error;
    s +=
        tr("\"</b><br><br>You can take the following actions:<ul><li>retry rendering current frame "
           "[<i>Retry</i>];</li>");
    if (replicate) s += tr("<li>use previous frame as current [<i>Replicate</i>];</li>");
    s +=
        tr("<li>add black frame as current [<i>Black</i>];</li><li>abort export process "
           "[<i>Cancel</i>].</li></ul>So what do you choose ?");
    return s;
}

void XoRAskDialog::slotReplicate()
{
    done(1);
    // The stored number equals the result code, so the caller can treat a remembered answer like a
    // fresh one.
    if (DontAsk->isChecked() && remembered_) *remembered_ = 1;
}

void XoRAskDialog::slotBlack()
{
    done(2);
    if (DontAsk->isChecked() && remembered_) *remembered_ = 2;
}

// Retry is not remembered even with the box ticked: repeated automatically, it could go on without
// end on a frame that keeps failing.
void XoRAskDialog::slotRetry() { done(3); }

void XoRAskDialog::slotCancel() { done(0); }
