// Text controls: multi-line plain text (type 38), one line (type 11), both stored as 8-bit text,
// and title markup (type 55) stored as 16-bit text. Every change of the editor's text is stored
// at once and, when the store succeeded, reported with 0x15 (a run of typing is one undo step).
// Filling the editor from the block (construction, refresh) stores and reports nothing.
#pragma once

#include "twparamctrl.h"

class QLineEdit;
class XoTWidget;
class QTextEdit;

class TwParamCtrl_Text : public TwParamCtrl {
    Q_OBJECT
public:
    TwParamCtrl_Text(QWidget* parent, DForm* form, void* data, int field, int item);
    ~TwParamCtrl_Text() override = default;

    void refresh() override;
    int heightIsFixed() const override { return 0; }
    int widthIsFixed() const override { return 0; }
    QSizePolicy policyHint() const override { return {QSizePolicy::Minimum, QSizePolicy::MinimumExpanding}; }
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override { return minimumSizeHint(); }

    QTextEdit* editor = nullptr;

public slots:
    void textChanged();
};

class TwParamCtrl_LineText : public TwParamCtrl {
    Q_OBJECT
public:
    TwParamCtrl_LineText(QWidget* parent, DForm* form, void* data, int field, int item);
    ~TwParamCtrl_LineText() override = default;

    void refresh() override;
    int heightIsFixed() const override { return 1; }
    int widthIsFixed() const override { return 0; }
    QSizePolicy policyHint() const override { return {QSizePolicy::Minimum, QSizePolicy::Fixed}; }
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override { return minimumSizeHint(); }

    QLineEdit* editor = nullptr;

public slots:
    void textChanged();
};

// The markup is edited in the title editor (fonts, sizes, alignment, line advance).
class TwParamCtrl_RichText : public TwParamCtrl {
    Q_OBJECT
public:
    TwParamCtrl_RichText(QWidget* parent, DForm* form, void* data, int field, int item);
    ~TwParamCtrl_RichText() override = default;

    void refresh() override;
    int heightIsFixed() const override { return 0; }
    int widthIsFixed() const override { return 0; }
    QSizePolicy policyHint() const override { return {QSizePolicy::Minimum, QSizePolicy::MinimumExpanding}; }
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override { return minimumSizeHint(); }

    XoTWidget* editor = nullptr;

public slots:
    void slotTextChanged();
    // Keeps no time and passes none on.
    void setTime(double) override {}

private:
    QString stored() const;
};
