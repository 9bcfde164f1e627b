// The effects window: one window for the program holding one parameter panel. It records one
// undo point for every completed parameter edit (a run of typed changes of one parameter of one
// clip folds into one step), relays the panel's signals under its own names and opens the manual
// on F1. A singleton: the main window makes it at start-up and deletes it at exit.
#pragma once

#include <QMainWindow>

#include "velmira/xorecords.h"
#include "xotimetext.h"

class DForm;
class QKeyEvent;
class TwClip;
class TwParams;
class VmTimeline;

// Opens the manual at a topic; the shell installs ReferenceHelp (null: F1 does nothing).
extern int (*TwParamHelp)(QWidget* parent, const char* file, const char* topic);

class TwParamDlg : public QMainWindow {
    Q_OBJECT
public:
    static TwParamDlg* one();
    static void oneCreate(QWidget* parent);
    static void oneDelete();

    explicit TwParamDlg(QWidget* parent);
    ~TwParamDlg() override;

    TwParams* panel() const { return params; }
    // Shows the window, or the frame the main window put it in.
    void showWindow();

    TwParams* params = nullptr;
    int dialogResult = 0;

    // The serial of merged undo points: one per (clip, field, item) run of edits, never 0.
    unsigned mergeSerial(const TwClip* clip, int n, int i);

public slots:
    void clear();
    void lookUpdate();
    void refresh();
    void addClip(TwClip* cp);
    void removeClip(TwClip* cp);
    void replaceClip(TwClip* oldcp, TwClip* newcp);
    bool clipParamsOpened(TwClip* cp);
    // Whether a block (open or closed) shows the clip.
    bool clipShown(TwClip* cp);
    void setTimeline(VmTimeline* tl);
    void setTime(double t);
    void setTimebase(double tb);
    void setTimestyle(XoTimeStyle ts);
    void currentTimeWasChanged(double t);
    void onClipMediaChanged(TwClip* cp);
    void somethingChanged();
    void mediaHasTrimmed(void* user, t_TwMedia* md, bool copy);

protected slots:
    void okPressed();
    void cancelPressed();
    void operationEnded();
    void clipDataWasChanged(TwClip* cp, int phase, DForm* df, void* data, int n, int i);
    void clipMediaWasSetToPlayer(void* uid, t_TwMedia* md);
    void clipParamWasOpened(TwClip* cp, int n, int i, int on);

signals:
    void EndOperationSignal();
    void currentTimeChanged(double t);
    void clipMediaChanged(TwClip* cp);
    void clipMediaSetToPlayer(void* uid, t_TwMedia* md);
    void clipParamOpened(TwClip* cp, int n, int i, int on);
    void keyPressed(QKeyEvent* e);

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent*) override {}
    void closeEvent(QCloseEvent* e) override;

private:
    // The run of merged edits the last serial belongs to.
    const TwClip* mergeClip_ = nullptr;
    int mergeField_ = -2, mergeItem_ = -2;
    unsigned serial_ = 0;
};

// The undo text of a completed edit: the effect's last name part ("Glow" of "Filters/Glow"),
// and for field n >= 0 "'<display name>' of '<effect>' changed", for n < 0 "Reset '<effect>'
// parameters" (only "Reset" translated).
QString TwParamUndoText(const TwClip* clip, DForm* df, int n);
