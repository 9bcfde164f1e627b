// The timeline format dialog: the format panel in timeline mode over a timeline's own preset,
// written back on OK. F1 opens the manual; Escape does not close it.
#pragma once

#include <QDialog>
#include <QString>

class QPushButton;
class QKeyEvent;
class TwOutputPreset;
class XoVASettings;

class TwTimelineSettings : public QDialog {
    Q_OBJECT
public:
    // The preset stays the caller's; exec() gives 1 once it holds the panel's values, 0 when
    // cancelled (the preset unchanged).
    TwTimelineSettings(QWidget* parent, QString caption, TwOutputPreset* preset);
    ~TwTimelineSettings() override = default;

    XoVASettings* panel = nullptr;
    QPushButton* buttonOK = nullptr;
    QPushButton* buttonCancel = nullptr;

protected:
    void keyPressEvent(QKeyEvent* e) override;

protected slots:
    void accept() override;
    void reject() override;

private:
    TwOutputPreset* preset_ = nullptr;
};

// The 20 x 20 icon of the settings dialogs.
extern const char* const XpmSettings[];
