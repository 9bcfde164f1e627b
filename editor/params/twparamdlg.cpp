/*
 * Hosts a parameter panel in a window and turns the panel's completed edits into undo points.
 * Calls about clips, time and timeline go down to params, and its signals come back up through
 * slots here, which pass them on under the window's own names. clipDataWasChanged is the slot that
 * does more: it asks mergeSerial whether an edit continues the last run and holds the project
 * under that serial. The run is kept in the merge fields and serial_ from one edit to the next, so
 * calls that remove or swap clips must reset mergeClip_.
 */
#include "twparamdlg.h"

#include <QApplication>
#include <QDockWidget>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QStyle>
#include <QVBoxLayout>

#include "dform.h"
#include "effect.h"
#include "twclip.h"
#include "twparamctrl.h"
#include "twparamdatablock.h"
#include "twparamimages.h"
#include "twparams.h"
#include "twundohook.h"
#include "xopaths.h"

int (*TwParamHelp)(QWidget* parent, const char* file, const char* topic) = nullptr;

namespace {

// Set by oneCreate and cleared by the destructor, so it does not dangle when a parent widget
// deletes the window before oneDelete runs.
TwParamDlg* TwParamDlgOne = nullptr;

// Serials of merged undo points; the high half of the range, so no small serial of another
// caller meets one.
unsigned nextSerial()
{
    static unsigned n = 0x80000000u;
    // After 0xFFFFFFFF the increment gives 0 and the count restarts at 0x80000000, so 0 is never
    // returned. mergeSerial depends on this, as it reads a serial_ of 0 as no run yet.
    if (++n == 0) n = 0x80000000u;
    return n;
}

} // namespace

// A null clip or effect leaves the effect name empty, and a null form or display name leaves the
// field name empty; the text is still built, with nothing between its quotes.
QString TwParamUndoText(const TwClip* clip, DForm* df, int n)
{
    const QString effect = clip && clip->effect ? pathModuleName(clip->effect->name) : QString();
    if (n < 0)
        return QCoreApplication::translate("TwParamDlg", "Reset") + QStringLiteral(" '") + effect +
               QStringLiteral("' parameters");
    const unsigned short* dn = df ? df->paramDisplayName(n) : nullptr;
    const QString name = dn ? QString::fromUtf16(reinterpret_cast<const char16_t*>(dn)) : QString();
    return QStringLiteral("'") + name + QStringLiteral("' of '") + effect + QStringLiteral("' changed");
}

// Callers must accept null: before oneCreate, after the window is deleted, and while the
// application closes down even if the window still exists.
TwParamDlg* TwParamDlg::one() { return QApplication::closingDown() ? nullptr : TwParamDlgOne; }

void TwParamDlg::oneCreate(QWidget* parent)
{
    if (!TwParamDlgOne) TwParamDlgOne = new TwParamDlg(parent);
}

void TwParamDlg::oneDelete() { delete TwParamDlgOne; }

TwParamDlg::TwParamDlg(QWidget* parent) : QMainWindow(parent)
{
    TwParamCtrl::ensureLook();
    setObjectName(QStringLiteral("TwParamDlg"));
    if (!parent) setWindowFlags(Qt::Dialog);
    setWindowTitle(tr("Effects"));
    // A title bar 24 pixels high gives an icon side of 21; one of 9 would give 6 and is raised to
    // 8.
    const int side = std::max(8, style()->pixelMetric(QStyle::PM_TitleBarHeight) - 3);
    setWindowIcon(
        QPixmap::fromImage(XpmWEffects().scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
    TwSetEraseColor(this, TwParamCtrl::TWPC_PARAMCTRL_BACK);
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("TwParamDlgCentral"));
    TwSetEraseColor(central, TwParamCtrl::TWPC_PARAMCTRL_BACK);
    auto* box = new QVBoxLayout(central);
    box->setContentsMargins(0, 0, 0, 0);
    params = new TwParams(central);
    params->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    box->addWidget(params, 0);
    setCentralWidget(central);
    // TwParams::sliderAdjustsSelectedKey comes from the preferences, which the shell holds: it
    // copies the preference right after making the window.
    connect(params, &TwParams::EndOperationSignal, this, &TwParamDlg::operationEnded);
    connect(params, &TwParamCtrl::timeChanged, this, &TwParamDlg::currentTimeWasChanged);
    connect(params, &TwParams::clipMediaChanged, this, &TwParamDlg::onClipMediaChanged);
    connect(params, &TwParams::clipDataChanged, this, &TwParamDlg::clipDataWasChanged);
    connect(params, &TwParams::clipParamOpened, this, &TwParamDlg::clipParamWasOpened);
    connect(params, &TwParams::clipMediaSetToPlayer, this, &TwParamDlg::clipMediaWasSetToPlayer);
    // Rebound clips (an undo rebuilt the project) start new runs of merged edits.
    connect(params, &TwParams::clipsRebound, this, [this] { mergeClip_ = nullptr; });
    dialogResult = 0;
}

TwParamDlg::~TwParamDlg()
{
    // The blocks go while the panel's signals still reach a whole window.
    params->clear();
    // The constructor is public, so a window that is not the shared one may be destroyed here and
    // must leave the pointer alone.
    if (TwParamDlgOne == this) TwParamDlgOne = nullptr;
}

void TwParamDlg::clear()
{
    params->clear();
    mergeClip_ = nullptr;
}

void TwParamDlg::lookUpdate()
{
    TwSetEraseColor(this, TwParamCtrl::TWPC_PARAMCTRL_BACK);
    if (centralWidget()) TwSetEraseColor(centralWidget(), TwParamCtrl::TWPC_PARAMCTRL_BACK);
    params->lookUpdate();
}

void TwParamDlg::refresh() { params->refresh(); }

void TwParamDlg::showWindow()
{
    // Inside a dock widget the dock has to be shown and raised as well, because showing the child
    // alone leaves it invisible in a hidden dock.
    QWidget* target = qobject_cast<QDockWidget*>(parentWidget()) ? parentWidget() : this;
    show();
    target->show();
    target->raise();
}

void TwParamDlg::addClip(TwClip* cp)
{
    TwParamCtrl_ClipDataBlock* b = params->addClip(cp, true);
    if (!b) return;
    // The effects window shows no geometry controls; panels made for scripts do.
    for (TwParamCtrl* c = b->firstChild; c; c = c->nextSibling)
        if (c->type == DF_GEOMETRY) c->hide();
}

void TwParamDlg::removeClip(TwClip* cp)
{
    // mergeClip_ is compared but never dereferenced. A later clip could still be allocated at the
    // same address and would then join the removed clip's run, which the reset prevents.
    if (cp == mergeClip_) mergeClip_ = nullptr;
    params->removeClip(cp);
}

void TwParamDlg::replaceClip(TwClip* oldcp, TwClip* newcp)
{
    // A replaced clip (an undo reloads the project) starts a new run of merged edits.
    mergeClip_ = nullptr;
    params->replaceClip(oldcp, newcp);
}

bool TwParamDlg::clipParamsOpened(TwClip* cp) { return params->clipParamsOpened(cp); }

bool TwParamDlg::clipShown(TwClip* cp) { return params->blockOf(cp) != nullptr; }

void TwParamDlg::setTimeline(VmTimeline* tl) { params->setTimeline(tl); }

void TwParamDlg::setTime(double t) { params->setTime(t); }

void TwParamDlg::setTimebase(double tb) { params->setTimebase(tb); }

void TwParamDlg::setTimestyle(XoTimeStyle ts) { params->setTimestyle(ts); }

void TwParamDlg::currentTimeWasChanged(double t) { emit currentTimeChanged(t); }

void TwParamDlg::onClipMediaChanged(TwClip* cp) { emit clipMediaChanged(cp); }

void TwParamDlg::somethingChanged()
{
    for (TwParamCtrl* c = params->firstChild; c; c = c->nextSibling)
        if (c->type == TW_PC_DATABLOCK)
            if (auto* b = qobject_cast<TwParamCtrl_ClipDataBlock*>(c)) {
                b->makeTitle();
                // Setting the block's own time again moves nothing in time; it makes the block go
                // through its time update with the changed clip.
                b->setTime(b->time);
            }
}

void TwParamDlg::mediaHasTrimmed(void* user, t_TwMedia* md, bool copy) { params->mediaHasTrimmed(user, md, copy); }

void TwParamDlg::okPressed()
{
    dialogResult = 1;
    close();
}

void TwParamDlg::cancelPressed()
{
    dialogResult = 0;
    close();
}

void TwParamDlg::operationEnded() { emit EndOperationSignal(); }

// Three typed changes of field 3, item 0 of one clip get the same serial; a change of field 4 then
// gets a new one, and so does going back to field 3. A null mergeClip_ matches no real clip, so
// resetting that one field is enough to end a run.
unsigned TwParamDlg::mergeSerial(const TwClip* clip, int n, int i)
{
    if (!serial_ || clip != mergeClip_ || n != mergeField_ || i != mergeItem_) {
        serial_ = nextSerial();
        mergeClip_ = clip;
        mergeField_ = n;
        mergeItem_ = i;
    }
    return serial_;
}

void TwParamDlg::clipDataWasChanged(TwClip* cp, int phase, DForm* df, void*, int n, int i)
{
    // Phases without the undo bit, such as steps of an edit still under way, record nothing here.
    if (!(phase & TW_PC_UNDO) || !cp) return;
    const QString text = TwParamUndoText(cp, df, n);
    TwProject* project = cp->project();
    if (!project) return;
    if (phase & TW_PC_MERGE) {
        XoHoldProjectSerial(project, mergeSerial(cp, n, i), text);
    } else {
        mergeClip_ = nullptr; // any other step ends the run
        XoHoldProject(project, text);
    }
}

void TwParamDlg::clipMediaWasSetToPlayer(void* uid, t_TwMedia* md) { emit clipMediaSetToPlayer(uid, md); }

void TwParamDlg::clipParamWasOpened(TwClip* cp, int n, int i, int on) { emit clipParamOpened(cp, n, i, on); }

void TwParamDlg::keyPressEvent(QKeyEvent* e)
{
    // F1 is used up even when no help function is installed. Other keys go out through keyPressed
    // and are not passed to the base class; the event lives only for the duration of the call, so
    // a receiver must not keep the pointer.
    if (e->key() == Qt::Key_F1) {
        if (TwParamHelp) TwParamHelp(this, nullptr, "effects_window");
        e->accept();
        return;
    }
    emit keyPressed(e);
}

// Accepting the close only hides the window, since delete-on-close is not set here; the panel
// keeps its blocks for the next showWindow.
void TwParamDlg::closeEvent(QCloseEvent* e) { e->accept(); }
