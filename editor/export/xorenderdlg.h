// The export dialog: a timeline to a file under a working copy of the caller's output preset,
// with the output file name, the format chooser, a summary, five export options, the menu of
// ready-made presets, "C&lose", "&Export" and "&Cancel".
#pragma once

#include <QDialog>
#include <QString>

#include "twoutputpreset.h"
#include "xoformatchooser.h"

class QCheckBox;
class QComboBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTextEdit;
class TwPlugOFormat;
class VmTimeline;
class XoDiskFramePool;

// Read by this dialog alone; the three other options are the export's (xorip.h).
extern int whatToRender;
extern int autoImport;

class XoRenderDlg : public QDialog {
    Q_OBJECT
public:
    // Null when no registered format declares any saver (no dialog can be shown); the caller
    // shows XoRenderDlg::noFormatText() then.
    static XoRenderDlg* create(QWidget* parent, const QString& caption, TwOutputPreset* preset, VmTimeline* timeline,
                               XoDiskFramePool* pool, double from, double to);
    static QString noFormatText();
    ~XoRenderDlg() override = default;

    virtual void render();
    // Whether an export from this dialog put its written file into the media bin.
    bool imported() const { return imported_; }

    QPushButton* buttonOK = nullptr;
    QPushButton* buttonRender = nullptr;
    QPushButton* buttonCancel = nullptr;
    QPushButton* buttonSavePreset = nullptr;
    QPushButton* buttonSelectPreset = nullptr;
    QLineEdit* editFilename = nullptr;
    QLabel* labelFileExt = nullptr;
    QPushButton* buttonBrowse = nullptr;
    QLabel* labelFilename = nullptr;
    QPushButton* buttonOptions = nullptr;
    QComboBox* comboFormat[XO_FORMAT_TYPES] = {};
    QComboBox* comboFType = nullptr;
    QLabel* labelFormat = nullptr;
    QCheckBox* checkYellow = nullptr;
    QCheckBox* checkAutoImport = nullptr;
    QCheckBox* checkAudioMixedDown = nullptr;
    QCheckBox* checkAudioSeparateWav = nullptr;
    QCheckBox* checkDontUseSmartRendering = nullptr;
    QTextEdit* summary = nullptr;
    QMenu* presetsMenu = nullptr;

    VmTimeline* timeline = nullptr;
    TwOutputPreset* callerPreset = nullptr;
    XoDiskFramePool* framePool = nullptr;
    double segFrom = 0, segTo = 0;
    TwPlugOFormat* currentFormat = nullptr;
    TwOutputPreset work;
    // The working preset names a format that is not loaded: kept as it is until a format is picked.
    bool formatAbsent = false;
    bool imported_ = false;

    void set_settings(TwOutputPreset* op);
    // Takes the file name field into op; 0 (after a message) when it is 384 bytes or more.
    int get_settings(TwOutputPreset* op);
    int checkoutParamSettings(bool checkOnly, QString* errtxt);
    int checkoutParamSettings(bool checkOnly) { return checkoutParamSettings(checkOnly, nullptr); }
    void fillupPresetsMenu();

    void accept() override;
    void reject() override;

public slots:
    void setCurrentFormat(TwPlugOFormat* of, bool createdata);
    void changeCurrentFormat(TwPlugOFormat* of);
    void removeCurrentFormat();
    void fmtypeselected(int i);
    void fmt_va_selected(int i);
    void fmt_v_selected(int i);
    void fmt_a_selected(int i);
    void fmt_sq_selected(int i);
    void fmtparams();
    void presetSelected(int i);
    void savepreset();
    void chooseDir();

protected:
    XoRenderDlg(QWidget* parent, const QString& caption, TwOutputPreset* preset, VmTimeline* timeline,
                XoDiskFramePool* pool, double from, double to);
    void keyPressEvent(QKeyEvent* e) override;

private:
    bool build();
    void refreshSummary(bool fit);
    void readOptions();
    void takeOptions();
    void formatBoxSelected(int type, int i);
};
