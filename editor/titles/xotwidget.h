// The title editor: two rows of tools (font, size, alignment, line spacing) above a title text
// area; the tools set the attributes of the selected characters, or of the text about to be
// typed, and follow the cursor. XoTFontItem is one entry of the font list box; XoCreateTextDlg
// a modal dialog around the editor with a sample text.
#pragma once

#include <QDialog>
#include <QFrame>
#include <QStandardItem>
#include <QString>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QToolButton;
class VmTimeline;
class XoTArea;
class XoTFont;

class XoTWidget : public QFrame {
    Q_OBJECT
public:
    // flags is not used: every tool is always built.
    explicit XoTWidget(QWidget* parent = nullptr, unsigned int flags = 0);

    // The cursor's line becomes text in its first run's font and size.
    void setTText(const QString& text);
    // The font of an entry of fontCombo (null when there is none).
    XoTFont* fontOf(int i) const;

    QCheckBox* fitBox = nullptr;
    XoTArea* area = nullptr;
    QComboBox* fontCombo = nullptr;
    QComboBox* sizeCombo = nullptr;
    QComboBox* advanceCombo = nullptr;
    QLabel* fontLabel = nullptr;
    QLabel* sizeLabel = nullptr;
    QLabel* spacingLabel = nullptr;
    QCheckBox* kerningBox = nullptr;
    QToolButton* bLeft = nullptr;
    QToolButton* bCenter = nullptr;
    QToolButton* bRight = nullptr;
    bool updating = false; // the widget itself is changing its controls

signals:
    void textChanged();

private slots:
    void slotTextChanged();
    void fontChanged(int i);
    void sizeChanged(int i);
    void sizeChanged(const QString& sz);
    void advanceChanged(int i);
    void advanceChanged(const QString& sz);
    void fitToggled(bool on);
    void kerningToggled(bool on);
    void align_left();
    void align_center();
    void align_right();

public slots:
    void changeCurrentFont(XoTFont* fnt);
    void changeCurrentSize(double size);
    void changeCurrentAlignment(int a);
    void changeCurrentAdvance(double ad);

private:
    friend class XoCreateTextDlg;
    // Every line with a selected character, and the cursor's line, gets the font and size
    // (null / 0: unchanged): all its runs when whole, else the selected characters.
    void setMarked(bool whole, XoTFont* font, double size);
    void alignClicked(QToolButton* b, int align);
    void afterChange(); // fit, refresh, report, textChanged, repaint
};

// An entry of the font list: the font's face name; it holds no reference on the font.
class XoTFontItem : public QStandardItem {
public:
    explicit XoTFontItem(XoTFont* font);
    XoTFont* font;
};

class XoCreateTextDlg : public QDialog {
    Q_OBJECT
public:
    // A null caption gives "Create text".
    XoCreateTextDlg(QWidget* parent, const char* caption, VmTimeline* timeline);

    // Runs the dialog modally through the prompter; QDialog::Accepted or QDialog::Rejected.
    int ask();

    QPushButton* okButton = nullptr;
    QPushButton* cancelButton = nullptr;
    XoTWidget* textWidget = nullptr;
    QCheckBox* hullBox = nullptr;
    VmTimeline* timeline = nullptr; // kept for whoever reads the dialog's outcome

    // The sample text every dialog starts with; set by the first.
    static QString sample;
};
