// The media player: a tool window around one trim control. It opens media in the control, keeps
// its caption in step with the shown file, passes keys and focus loss to the control and reports
// every change of the marks with marksSet. One per process.
#pragma once

#include <QMainWindow>

#include "velmira/xorecords.h"
#include "xotimetext.h"

class TwTrimCtrl;

using TwMedia = t_TwMedia;

// Opens the manual at a topic; the shell installs its manual viewer (null: F1 does nothing).
extern int (*TwMediaPlayerHelp)(QWidget* parent, const char* file, const char* topic);

class TwMediaPlayer : public QMainWindow {
    Q_OBJECT
    // For the real-window tests' widget file (the caption also when a workspace frames the window).
    Q_PROPERTY(QString caption READ windowTitle)
public:
    static void oneCreate(QWidget* parent, bool* processFields);
    static TwMediaPlayer* one();
    static void oneDelete();

    TwMediaPlayer(QWidget* parent, bool* processFields);
    ~TwMediaPlayer() override;

    TwTrimCtrl* trimCtrl() const { return trim_; }

public slots:
    void lookUpdate();
    void setMarks();
    void setTimestyle(XoTimeStyle ts);
    void setMedia(void* owner, TwMedia* media);

private slots:
    void mediaWasClosed();

signals:
    void marksSet(void* usr, TwMedia* newmd, bool copy);

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    // The focus sits in the trim control: its leaving the window counts as the window's.
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void followTimeline();

    TwTrimCtrl* trim_ = nullptr;
};

extern TwMediaPlayer* TwMediaPlayerOne;
