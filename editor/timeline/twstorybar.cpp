// The timelines window's tool bars, edit-mode ring, toggles, keys, export and settings.
#include <QByteArray>
#include <QKeyEvent>
#include <QLayout>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QStyleOptionToolBar>
#include <QResizeEvent>
#include <QToolButton>
#include <algorithm>
#include <cstdio>
#include <memory>

#include "oformat.h"
#include "twmodifiers.h"
#include "twoutputpreset.h"
#include "twpreviewlink.h"
#include "twproject.h"
#include "twstorydlg.h"
#include "twstorypics.h"
#include "twtimelinewindow.h"
#include "twundohook.h"
#include "twvolumeindicator.h"
#include "vmpreviewpics.h"
#include "xoconfig.h"
#include "xodiskframepool.h"
#include "xohistory.h"
#include "xoprompter.h"
#include "xosavefile.h"
#include "xoshellsvc.h"
#include "xostylebuttons.h"
#ifdef VM_TLW_EXPORT
#include "presetconfig.h"
#endif
#ifdef VM_TLW_EXPORT_DLG
#include "xorenderdlg.h"
#endif
#ifdef VM_TLW_SETTINGS_DLG
#include "twtimelinesettings.h"
#endif

TwStoryToolbar::TwStoryToolbar(const QString& caption, QWidget* parent) : QToolBar(caption, parent) {}

TwStoryToolbar::~TwStoryToolbar() = default;

// Prepares the gradient once per size, so painting only has to tile it. The widgets on the bar are
// then repainted as well, because they lie over the background that has just changed.
void TwStoryToolbar::resizeEvent(QResizeEvent* e)
{
    const int h = e->size().height();
    // Stretched to the exact bar height, so the 8 pixel wide strip repeats only sideways. A bar of
    // height 0 keeps the pixmap it had, and paintEvent skips a null one.
    if (h > 0) background_ = QPixmap(XpmVGrad).scaled(8, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QToolBar::resizeEvent(e);
    if (QLayout* l = layout())
        for (int i = 0; i < l->count(); ++i)
            if (QWidget* w = l->itemAt(i)->widget()) w->update();
}

// The gradient tiled across the bar (the style's own panel would take only a colour), then the
// handle.
void TwStoryToolbar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (!background_.isNull()) p.drawTiledPixmap(rect(), background_);
    if (!isMovable()) return;
    QStyleOptionToolBar opt;
    initStyleOption(&opt);
    // The handle's place comes from the style, which needs the option filled in first; the result
    // then replaces opt.rect as the area to draw in.
    opt.rect = style()->subElementRect(QStyle::SE_ToolBarHandle, &opt, this);
    if (opt.rect.isValid()) style()->drawPrimitive(QStyle::PE_IndicatorToolBarHandle, &opt, &p, this);
}

namespace {

// The export preset as the project file holds it: the export records its undo point only when
// the dialog changed it. Empty when it cannot be written.
QByteArray presetRecord(const TwOutputPreset& p)
{
    QByteArray r;
    XoWriteToBytes([&p](FILE* f) { return p.save(f); }, &r);
    return r;
}

// Makes a 16 pixel icon button as a child of the bar and appends it. The object name matters:
// toolButton() finds buttons by it later. The caller connects the signals, and which signal it
// picks decides whether a setChecked() from code has an effect.
QToolButton* barButton(QToolBar* bar, const char* name, const char* const* picture, bool toggle, const QString& tip)
{
    auto* b = new QToolButton(bar);
    b->setObjectName(QString::fromLatin1(name));
    b->setIcon(QIcon(QPixmap(picture)));
    b->setIconSize(QSize(16, 16));
    b->setMaximumHeight(24);
    b->setCheckable(toggle);
    b->setToolTip(tip);
    // Keys stay with the timelines window and its tabs.
    b->setFocusPolicy(Qt::NoFocus);
    bar->addWidget(b);
    return b;
}

} // namespace

void TwStoryDlg::buildToolBars()
{
    setDockOptions(dockOptions() & ~QMainWindow::AnimatedDocks);
    toolBar_ = new TwStoryToolbar(tr("Timeline"), this);
    toolBar_->setObjectName(QStringLiteral("TwStoryToolbar"));
    toolBar_->setFloatable(false);
    toolBar_->setAllowedAreas(Qt::TopToolBarArea | Qt::BottomToolBarArea);
    addToolBar(Qt::TopToolBarArea, toolBar_);

    QToolButton* ins = barButton(toolBar_, "mode_insert", XpmModeInsert, true, tr("Insert mode (1)"));
    QToolButton* ovr = barButton(toolBar_, "mode_overwrite", XpmModeOverwrite, true, tr("Overwrite mode (2)"));
    QToolButton* fil = barButton(toolBar_, "mode_fill", XpmModeFill, true, tr("Fill mode (3)"));
    // The index is the mode number that modeSwitched() passes to SetMode(): 0 fill, 1 insert, 2
    // overwrite. It differs from the order of the buttons on the bar.
    modeButtons_[0] = fil;
    modeButtons_[1] = ins;
    modeButtons_[2] = ovr;
    // The mode buttons use toggled, which setChecked() also emits, so the number keys and
    // followWindow() go through the same switch as a mouse click. The other toggles use clicked,
    // which setChecked() does not emit: their state can be shown without acting on a window.
    connect(ins, &QToolButton::toggled, this, &TwStoryDlg::modeInsert);
    connect(ovr, &QToolButton::toggled, this, &TwStoryDlg::modeOverwrite);
    connect(fil, &QToolButton::toggled, this, &TwStoryDlg::modeFill);
    toolBar_->addSeparator();
    connect(barButton(toolBar_, "tbb_makecut", XpmMakeCut, false,
                      tr("Make cut at the current position (K)") + "\n" + tr("(cuts the selected clips)")),
            &QToolButton::clicked, this, &TwStoryDlg::makeCut);
    connect(barButton(toolBar_, "tbb_nextcut", XpmNextCut, false, tr("Go to next cut (Ctrl+Right arrow)")),
            &QToolButton::clicked, this, &TwStoryDlg::nextCut);
    connect(barButton(toolBar_, "tbb_prevcut", XpmPrevCut, false, tr("Go to previous cut (Ctrl+Left arrow)")),
            &QToolButton::clicked, this, &TwStoryDlg::prevCut);
    toolBar_->addSeparator();
    boundsButton_ = barButton(toolBar_, "tbb_bounds", XpmBounds, true, tr("Toggle clip ends on/off"));
    connect(boundsButton_, &QToolButton::clicked, this, &TwStoryDlg::setBounds);
    timeStyle_ = new XoTimeStyleButton(toolBar_, 7);
    timeStyle_->setMaximumHeight(24);
    timeStyle_->setFocusPolicy(Qt::NoFocus);
    timeStyle_->SetTimestyle(XO_TIME_SMPTE);
    toolBar_->addWidget(timeStyle_);
    // Connected after the first SetTimestyle(), so setting the initial style cannot reach the
    // slot.
    connect(timeStyle_, &XoTimeStyleButton::timestyleChanged, this, &TwStoryDlg::setTimestyle);
    soundButton_ = barButton(toolBar_, "tbb_soundon", XpmSoundOn, true, tr("Toggle sound playback on/off"));
    soundButton_->setChecked(true);
    connect(soundButton_, &QToolButton::clicked, this, &TwStoryDlg::soundTurnOn);
    brButton_ = barButton(toolBar_, "tbb_brender", XpmBackRender, true,
                          tr("Toggle Background Rendering (BR) on/off for current timeline.\n+SHIFT toggles BR for "
                             "all timelines."));
    brButton_->setChecked(true);
    connect(brButton_, &QToolButton::clicked, this, &TwStoryDlg::brenderTurnOn);
    // Neither toggle has a view to show in these timeline windows.
    QToolButton* ti = barButton(toolBar_, "tbb_ti", XpmTI, true, tr("Toggle Geometry Animation window (GA) on/off"));
    connect(ti, &QToolButton::clicked, this, &TwStoryDlg::tiTurnOn);
    QToolButton* pd =
        barButton(toolBar_, "tbb_pd", XpmPD, true, tr("Toggle Parameters Animation Curves (Polydiagram) on/off"));
    connect(pd, &QToolButton::clicked, this, &TwStoryDlg::pdTurnOn);
    toolBar_->addSeparator();
    connect(barButton(toolBar_, "tbb_settings", XpmTlSettings, false, tr("Change timeline settings")),
            &QToolButton::clicked, this, &TwStoryDlg::editSettingsDlg);
    connect(barButton(toolBar_, "tbb_export", XpmTlExport, false, tr("Export the timeline (Ctrl+E)")),
            &QToolButton::clicked, this, &TwStoryDlg::slotExport);
    // Hidden as the widgets of a tool bar are: through their actions.
    for (QAction* a : toolBar_->actions())
        if (QWidget* w = toolBar_->widgetForAction(a); w == ti || w == pd) a->setVisible(false);
    // Emits toggled and so runs modeInsert() immediately; all three entries of modeButtons_ have
    // to be filled before this.
    ins->setChecked(true);

    meterBar_ = new TwStoryToolbar(tr("Volume"), this);
    meterBar_->setObjectName(QStringLiteral("TwStoryMeterBar"));
    meterBar_->setFloatable(true);
    meterBar_->setAllowedAreas(Qt::TopToolBarArea | Qt::BottomToolBarArea);
    // Two channels are only the starting value: followWindow() and editSettingsDlg() set the
    // number from the timeline's preset.
    levelMeter_ = new TwVolumeIndicator(2, meterBar_);
    meterBar_->addWidget(levelMeter_);
    addToolBar(Qt::TopToolBarArea, meterBar_);
}

QToolButton* TwStoryDlg::toolButton(const char* name) const
{
    // Null when the bar has not been built or holds no tool button of that name.
    return toolBar_ ? toolBar_->findChild<QToolButton*>(QString::fromLatin1(name)) : nullptr;
}

// Counts as on while there is no button yet.
bool TwStoryDlg::soundOn() const { return !soundButton_ || soundButton_->isChecked(); }

// Makes the bars show the state of a window that has become current. currentTimelineChanged() sets
// current_ first, so checking the mode button finds the window already in that mode and does not
// set it again.
void TwStoryDlg::followWindow(TwTimelineWindow* w)
{
    if (!w) return;
    const int m = w->mode();
    // A mode other than 0 or 2 is shown as insert.
    modeButtons_[m == 0 ? 0 : m == 2 ? 2 : 1]->setChecked(true);
    boundsButton_->setChecked(w->clipBoundsMode != 0);
    if (TwPreview()) {
        // Without a preview the button is left as it is. With one, a window that has no frame pool
        // disables the button but keeps its check mark, as there is no rendering state to read.
        brButton_->setEnabled(w->framePool() != nullptr);
        if (w->framePool()) brButton_->setChecked(w->backgroundRendering());
    }
    if (levelMeter_) levelMeter_->setChannels(int(w->preset.Channels));
}

// ---------------------------------------------------------------- modes

void TwStoryDlg::modeSwitched(int mode, bool on)
{
    // Runs for both edges of a button. Clicking overwrite while insert is on enters here with (2,
    // true); unchecking insert then enters again with (1, false), finds overwrite checked below
    // and returns. Only after that does the outer call set the window's mode.
    if (on) {
        for (int m = 0; m < 3; ++m)
            if (m != mode) modeButtons_[m]->setChecked(false);
        if (current_ && current_->mode() != mode) current_->SetMode(TwTimelineWindow::TimelineMode(mode));
        return;
    }
    // Reaching the end of this loop means that the user clicked the button that was already on,
    // leaving none checked. The ring then picks the successor, so one mode is always left active.
    for (int m = 0; m < 3; ++m)
        if (m != mode && modeButtons_[m]->isChecked()) return;
    // The ring: insert, overwrite, fill, insert.
    static const int next[3] = {1, 2, 0};
    // Enters modeSwitched() again with on = true, which is where the window gets its new mode.
    // Clicking the lit insert button (1) checks overwrite (2); from fill (0) it goes back to
    // insert. The number keys never step the ring, since checking a checked button emits nothing.
    modeButtons_[next[mode]]->setChecked(true);
}

void TwStoryDlg::modeInsert(bool on) { modeSwitched(1, on); }
void TwStoryDlg::modeOverwrite(bool on) { modeSwitched(2, on); }
void TwStoryDlg::modeFill(bool on) { modeSwitched(0, on); }

void TwStoryDlg::setBounds()
{
    if (current_) current_->SetClipBoundsMode(boundsButton_->isChecked() ? 1 : 0);
}

// The preview's playback reads the button itself.
void TwStoryDlg::soundTurnOn() {}

void TwStoryDlg::brenderTurnOn()
{
    // By the time clicked arrives the button has already flipped, so this is the new state.
    const bool on = brButton_->isChecked();
    // The Shift case named in the button's tip: every window with a frame pool takes the state.
    // Otherwise only the current window does, and windows without a pool are passed over in both
    // cases.
    if (TwModifierState() & 0x100) {
        for (TwTimelineWindow* w = first_; w; w = w->next)
            if (w->framePool()) w->setBackgroundRendering(on);
    } else if (current_ && current_->framePool()) {
        current_->setBackgroundRendering(on);
    }
    // Stored as a single byte, 0 or 1, and written even when no window took the change; without a
    // configuration the state is just not remembered.
    const uint8_t v = on ? 1 : 0;
    if (MAINcfg) InifSet(MAINcfg, "Preferences", "BackgroundRenderingIsOn", INIF_BYTE, &v, 1);
}

// The timeline windows hold neither a geometry-animation key view nor a curves view.
void TwStoryDlg::tiTurnOn() {}
void TwStoryDlg::pdTurnOn() {}
void TwStoryDlg::showClipCurve(TwClip*, int, int, int) {}

// Only shows the state: setChecked() emits no clicked, so neither a window nor the stored
// preference changes.
void TwStoryDlg::setBRButton(bool on) { brButton_->setChecked(on); }

// ---------------------------------------------------------------- keys

namespace {

// Hands the key to the preview's own handler, called directly: an ignored key must not travel up
// its parents. False without a preview (or, with needShown, a hidden one) and when it ignores the key.
bool toPreview(QKeyEvent* e, bool needShown)
{
    TwPreviewLink* pv = TwPreview();
    QWidget* pvw = pv ? qobject_cast<QWidget*>(pv->previewObject()) : nullptr;
    // Playback keys pass needShown, so a hidden preview does not start to play; Escape does not,
    // so it can still stop one that is hidden.
    if (!pvw || (needShown && pvw->isHidden())) return false;
    // A copy keeps the preview's accept or ignore out of the original event. A new event starts
    // out accepted, so the result is false only if the handler ignores it.
    QKeyEvent copy(e->type(), e->key(), e->modifiers(), e->text(), e->isAutoRepeat(), ushort(e->count()));
    // The cast is needed because event() is protected in QWidget but public in QObject; being
    // virtual, it still reaches the preview's own override.
    static_cast<QObject*>(pvw)->event(&copy);
    return copy.isAccepted();
}

// One step of the cursor: a frame, or half a frame with the format's Timealign flag.
double stepOf(const TwTimelineWindow* w) { return 1.0 / (w->timeSnap > 0 ? w->timeSnap : 25.0); }

} // namespace

// Each row holds its keys, the modifier state it needs, its text for the manual (null keeps it
// out) and its action. A key with two meanings has two rows whose modifier states exclude each
// other, such as Z for zoom and redo. Playback rows drop the answer of toPreview(), while the "As
// in the preview" rows put it into p.handled, so those keys count as handled only if the preview
// took them.
std::span<const XoKeyRow<TwStoryDlg>> TwStoryDlg::keyTable()
{
    using H = XoKeyHeld;
    using P = XoKeyPress;
    // Static because the returned span only refers to the rows and must stay valid after the call.
    static const XoKeyRow<TwStoryDlg> rows[] = {
        {{{Qt::Key_Space}, H::NoControl, "Starts playback in the preview, or stops it"},
         [](TwStoryDlg&, P& p) { toPreview(p.event, true); }},
        {{{Qt::Key_Space}, H::Control, "Plays the segment from IN to OUT in the preview, or stops it"},
         [](TwStoryDlg&, P& p) { toPreview(p.event, true); }},
        {{{Qt::Key_P}, H::Any, "Plays the segment from IN to OUT in the preview, or stops it"},
         [](TwStoryDlg&, P& p) { toPreview(p.event, true); }},
        {{{Qt::Key_Escape}, H::Any, "Stops playback"}, [](TwStoryDlg&, P& p) { toPreview(p.event, false); }},
        {{{Qt::Key_1}, H::Any, "Insert mode"}, [](TwStoryDlg& d, P&) { d.modeButtons_[1]->setChecked(true); }},
        {{{Qt::Key_2}, H::Any, "Overwrite mode"}, [](TwStoryDlg& d, P&) { d.modeButtons_[2]->setChecked(true); }},
        {{{Qt::Key_3}, H::Any, "Fill mode"}, [](TwStoryDlg& d, P&) { d.modeButtons_[0]->setChecked(true); }},
        {{{Qt::Key_K}, H::Any, "Cuts the selected clips at the cursor"}, [](TwStoryDlg& d, P&) { d.makeCut(); }},
        {{{Qt::Key_Plus}, H::Any, "Zooms in"},
         [](TwStoryDlg& d, P&) {
             if (d.current_) d.current_->zoomin();
         }},
        {{{Qt::Key_Z}, H::Neither, "Zooms in"},
         [](TwStoryDlg& d, P&) {
             if (d.current_) d.current_->zoomin();
         }},
        {{{Qt::Key_Z}, H::ShiftOrControl, "Redoes the undone step"},
         [](TwStoryDlg&, P&) {
             // Undo(1) steps forward here, so it runs only when a later step exists in the
             // history.
             if (Vmhist.current && Vmhist.current->next) Vmhist.Undo(1);
         }},
        {{{Qt::Key_Minus}, H::Any, "Zooms out"},
         [](TwStoryDlg& d, P&) {
             if (d.current_) d.current_->zoomout();
         }},
        {{{Qt::Key_X}, H::NoControl, "Zooms out"},
         [](TwStoryDlg& d, P&) {
             if (d.current_) d.current_->zoomout();
         }},
        {{{Qt::Key_X}, H::Control, "Cuts the selected clips to the copy buffer"},
         [](TwStoryDlg& d, P&) {
             if (!d.current_) return;
             // Copying has to come first, because deleting takes away the selected clips it reads.
             d.current_->CopySelectedClips();
             d.current_->DeleteClips();
         }},
        {{{Qt::Key_C}, H::Control, "Copies the selected clips"},
         [](TwStoryDlg& d, P&) {
             if (d.current_) d.current_->CopySelectedClips();
         }},
        {{{Qt::Key_V}, H::Control, "Pastes the copied clips at the cursor"},
         [](TwStoryDlg& d, P&) {
             if (d.current_) d.current_->Paste();
         }},
        {{{Qt::Key_A}, H::Control, "Selects every clip"},
         [](TwStoryDlg& d, P&) {
             if (d.current_) d.current_->SelectAllClips(1);
         }},
        {{{Qt::Key_E}, H::Control, "Exports the timeline"}, [](TwStoryDlg& d, P&) { d.slotExport(); }},
        // Without Control these letters do nothing, and go no further (not in the manual).
        {{{Qt::Key_C, Qt::Key_V, Qt::Key_A, Qt::Key_E}, H::NoControl, nullptr},
         [](TwStoryDlg&, P&) {}},
        {{{Qt::Key_Delete, Qt::Key_Backspace}, H::Any, "Deletes the selected clips"},
         [](TwStoryDlg& d, P&) {
             if (d.current_) d.current_->DeleteClips();
         }},
        {{{Qt::Key_Comma}, H::Any, "Moves the selected clips one frame earlier"},
         [](TwStoryDlg& d, P&) {
             // The sign gives the direction. At a timeSnap of 25 one step is 0.04 seconds, at 50
             // it is 0.02.
             if (d.current_) d.current_->ShiftSelectedClips(-stepOf(d.current_));
         }},
        {{{Qt::Key_Period}, H::Any, "Moves the selected clips one frame later"},
         [](TwStoryDlg& d, P&) {
             if (d.current_) d.current_->ShiftSelectedClips(stepOf(d.current_));
         }},
        {{{Qt::Key_Left}, H::Control, "Moves the cursor to the previous cut"},
         [](TwStoryDlg& d, P&) {
             if (d.current_) d.current_->StepLeft();
         }},
        {{{Qt::Key_Left}, H::NoControl, "Moves the cursor one frame back (ten with Shift)"},
         [](TwStoryDlg& d, P& p) {
             TwTimelineWindow* w = d.current_;
             // Stops at the lower limit. With a timeSnap of 25 and Shift, a cursor at 0.2 would
             // move by 0.4 to -0.2; with limitFrom at 0 it lands on 0.
             if (w)
                 w->setCurrentTime(std::max(w->limitFrom, w->currentTime() - (p.shift() ? 10 : 1) * stepOf(w)));
         }},
        {{{Qt::Key_Right}, H::Control, "Moves the cursor to the next cut"},
         [](TwStoryDlg& d, P&) {
             if (d.current_) d.current_->StepRight();
         }},
        {{{Qt::Key_Right}, H::NoControl, "Moves the cursor one frame on (ten with Shift)"},
         [](TwStoryDlg& d, P& p) {
             TwTimelineWindow* w = d.current_;
             // The mirror of the Left key: the upper limit is limitTo, so a ten-step jump near the
             // end lands exactly on it.
             if (w) w->setCurrentTime(std::min(w->limitTo, w->currentTime() + (p.shift() ? 10 : 1) * stepOf(w)));
         }},
        {{{Qt::Key_I, Qt::Key_O, Qt::Key_U, Qt::Key_Home}, H::Any, "As in the preview"},
         [](TwStoryDlg&, P& p) { p.handled = toPreview(p.event, false); }},
        {{{Qt::Key_End, Qt::Key_PageUp, Qt::Key_PageDown}, H::Any, "As in the preview"},
         [](TwStoryDlg&, P& p) { p.handled = toPreview(p.event, false); }},
        {{{Qt::Key_F1}, H::Any, "Opens this manual"},
         [](TwStoryDlg& d, P&) { ReferenceHelp(&d, nullptr, "timeline_window"); }},
    };
    return rows;
}

void TwStoryDlg::keyPressEvent(QKeyEvent* e)
{
    // The modifiers the key was typed with: read from the server when the key is handled, a
    // Control released meanwhile made Ctrl+A, Ctrl+C or Ctrl+Z plain letters.
    XoKeyDispatch(keyTable(), *this, e, XoKeyModifiers(e));
}

// ---------------------------------------------------------------- export and settings

void TwStoryDlg::slotExport()
{
    if (!current_ || !current_->timeline()) return;
    // With no output format loaded there is nothing to choose from, so this stops with a message
    // before the export preset is touched.
    if (!TwPlugOFormat::llist) {
        XoCritical(this, QStringLiteral("Velmira"),
                   tr("Exporting is impossible because there are no output format plug-ins loaded.\nPlease ensure "
                      "that at least one export format plug-in exists in appropriate path."));
        return;
    }
    const QString caption = tr("Export '") + current_->timeline()->name + QLatin1Char('\'');
    double from = 0, to = 0;
    current_->GetSelSegment(&from, &to);
    // Taken before an empty preset is filled in below, so that an accepted first export counts the
    // filling as a change too.
    const QByteArray before = presetRecord(exportPreset);
    bool imported = false;
    // An empty format name marks an export preset that has not been set up; it starts from the
    // settings of the current timeline.
    if (!exportPreset.Format[0]) current_->preset.CopyTo(&exportPreset);
    XoPrompt q;
    q.kind = XO_PROMPT_QUESTION;
    q.parent = this;
    q.caption = caption;
    q.buttons = {tr("Cancel"), tr("OK")};
    // Both values are indexes into the buttons above, OK being 1 and Cancel 0. The dialog
    // functions return the same numbers, so XoAsk() is compared with 1 whichever of the two asked
    // the question.
    q.defaultButton = 1;
    q.escapeButton = 0;
#ifdef VM_TLW_EXPORT_DLG
    XoDiskFramePool* pool = current_->framePool();
    VmTimeline* tl = current_->timeline();
    // `imported` is captured by reference and read after XoAsk() returns, so this function object
    // must not be kept beyond the call.
    q.dialog = [this, caption, tl, pool, from, to, &imported] {
        std::unique_ptr<XoRenderDlg> d(XoRenderDlg::create(this, caption, &exportPreset, tl, pool, from, to));
        // Without a dialog the user is told why, and 0 is returned, which counts as Cancel.
        if (!d) {
            XoCritical(this, QStringLiteral("Velmira"), XoRenderDlg::noFormatText());
            return 0;
        }
        const int r = d->exec() == QDialog::Accepted ? 1 : 0;
        // Read whatever the answer was: a movie may have gone into the bin before the dialog was
        // cancelled.
        imported = d->imported();
        return r;
    };
#endif
    // An export that left the settings as they were changes nothing in the project, unless it put
    // its movie into the bin (the bin is saved with the project: the change must not be lost).
    const bool accepted = XoAsk(q) == 1;
    // An empty `before` means the old preset could not be written out, leaving nothing to compare
    // with; an accepted export then counts as changed. An import is recorded even after Cancel.
    if ((accepted && (before.isEmpty() || presetRecord(exportPreset) != before)) || imported)
        XoHoldProject(project_, tr("Export settings saved"));
}

void TwStoryDlg::editSettingsDlg()
{
    if (!current_ || !current_->timeline()) return;
    // The same window is used from the question through to applying the answer, even if current_
    // should change in between.
    TwTimelineWindow* w = current_;
    XoPrompt q;
    q.kind = XO_PROMPT_QUESTION;
    q.parent = this;
    q.caption = QLatin1Char('\'') + w->timeline()->name + tr("' Settings");
    q.buttons = {tr("Cancel"), tr("OK")};
    q.defaultButton = 1;
    q.escapeButton = 0;
#ifdef VM_TLW_SETTINGS_DLG
    // The dialog is given the window's own preset, so everything below reads the accepted values
    // from there and nothing has to be copied back.
    q.dialog = [this, w, caption = q.caption] {
        TwTimelineSettings d(this, caption, &w->preset);
        return d.exec() == QDialog::Accepted ? 1 : 0;
    };
#endif
    // Any answer but OK leaves the meter, the snap rate, the pool and the preview as they were,
    // and records no undo point.
    if (XoAsk(q) != 1) return;
    TwOutputPreset& f = w->preset;
    if (levelMeter_) levelMeter_->setChannels(int(f.Channels));
    // Timealign doubles the snap rate but not the frame rate: a Timebase of 25 passes 25 and 50,
    // which allows half-frame positions.
    w->SetTimesnap(f.Timebase, f.Timealign ? 2 * f.Timebase : f.Timebase);
    if (XoDiskFramePool* pool = w->framePool()) {
        // Frames made for the old settings are dropped before the pool takes the new size, aspect
        // and field order, so that none of them is shown under the new ones.
        pool->clear();
        pool->setResolution(int(f.Width), int(f.Height), f.Aspect, int(f.Fields));
    }
    if (TwPreviewLink* pv = TwPreview()) {
        // The preview takes the new resolution before it refreshes the current frame, and the
        // frame is refreshed before the zoom box is updated.
        pv->UpdateResolution();
        pv->refreshCurrent();
        pv->tb_zoombox();
    }
#ifdef VM_TLW_EXPORT
    TwOutputPresetCfgSave(&f, "DefaultTimelineParams");
#endif
    // Comes after the settings have been applied, so the state held for undo includes them.
    XoHoldProject(project_, tr("Timeline settings changed"));
}
