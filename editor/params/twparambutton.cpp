/*
 * Builds two controls by cutting down the base control's row. The button keeps the value field,
 * which carries the caption and passes a press on as a signal; the label drops the value field and
 * the area and puts a centred QLabel in column 1.
 */
#include "twparambutton.h"

#include <QGridLayout>
#include <QPainter>

TwParamCtrl_Button::TwParamCtrl_Button(QWidget* parent, DForm* form, void* block, int n, int i)
    : TwParamCtrl(parent, form, block, n, i)
{
    openable = 0;
    dropArea();
    // The caption is copied before the name label is emptied; the other order would lose it.
    valueField->setText(nameLabel->text());
    valueField->repaint();
    nameLabel->setText(QString());
    grid->activate();
    applyPolicy();
}

void TwParamCtrl_Button::valueMousePressed(QMouseEvent*) { emit dataChanged(TW_PC_BUTTON, df, data, field, item); }

void TwParamCtrl_Button::valuePaint(QPainter* p)
{
    TwParamCtrl::valuePaint(p);
    p->setPen(QColor(128, 128, 136));
    p->setBrush(Qt::NoBrush);
    p->drawRect(0, 0, valueField->width() - 1, valueField->height() - 1);
}

void TwParamCtrl_Button::hGroup()
{
    TwParamCtrl::hGroup();
    valueField->setPolicy({QSizePolicy::Ignored, QSizePolicy::Fixed});
    nameLabel->hide();
}

TwParamCtrl_Label::TwParamCtrl_Label(QWidget* parent, DForm* form, void* block, int n, int i)
    : TwParamCtrl(parent, form, block, n, i)
{
    openable = 0;
    dropArea();
    dropValueField();
    nameLabel->hide();
    caption = new QLabel(this);
    caption->setAlignment(Qt::AlignCenter);
    TwSetEraseColor(caption, TwEraseColor(this));
    grid->addWidget(caption, 0, 1);
    refresh();
    applyPolicy();
}

// The hidden name label stays the source of the text.
void TwParamCtrl_Label::refresh() { caption->setText(nameLabel->text()); }

QSize TwParamCtrl_Label::minimumSizeHint() const
{
    // Without a caption the width is the 4 pixel margin alone.
    return {fontMetrics().horizontalAdvance(caption ? caption->text() : QString()) + 4, lineHeight + 2};
}
