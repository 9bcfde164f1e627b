/*
 * Three form controls that each keep one text item of a data block and an on-screen editor in
 * step. Construction fills the editor first and connects its change signal afterwards. From then
 * on an edit reaches the change slot, which writes the whole text to the form under TwParamWrite
 * and emits dataChanged only when the form reports success. refresh goes the other way, from block
 * to editor, with the editor's signals blocked so that the fill can't loop back into a store. The
 * two plain controls convert through Latin-1, the title control through zero-terminated 16-bit
 * units.
 */
#include "twparamtext.h"

#include <QGridLayout>
#include <QLineEdit>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QSignalBlocker>
#include <QTextEdit>
#include <vector>

#include "dform.h"
#include "xopreflook.h"
#include "xotarea.h"
#include "xotchar.h"
#include "xotwidget.h"

namespace {

QFont courier() { return XoNamedFont(QStringLiteral("Courier"), 20); }

// QLineEdit doesn't derive from QFrame, so it needs its own branch; a QTextEdit takes the first
// branch, where the frame argument has no effect.
void flatten(QWidget* editor, bool frame)
{
    if (auto* f = qobject_cast<QFrame*>(editor)) f->setFrameStyle(QFrame::NoFrame);
    if (auto* l = qobject_cast<QLineEdit*>(editor)) l->setFrame(frame);
    editor->setFocusPolicy(Qt::NoFocus);
}

} // namespace

// ------------------------------------------------------------------ text

TwParamCtrl_Text::TwParamCtrl_Text(QWidget* parent, DForm* form, void* block, int n, int i)
    : TwParamCtrl(parent, form, block, n, i)
{
    openable = 0;
    dropValueField();
    dropArea();
    editor = new QTextEdit(this);
    editor->setAcceptRichText(false);
    editor->setMinimumHeight(4 * lineHeight);
    editor->setLineWrapMode(QTextEdit::NoWrap);
    editor->setCurrentFont(courier());
    refresh();
    connect(editor, &QTextEdit::textChanged, this, &TwParamCtrl_Text::textChanged);
    grid->addWidget(editor, 0, 1);
    grid->setColumnStretch(1, 1000);
    setMinimumSize(3 * charWidth, 4 * lineHeight + 4);
    if (fieldFlags & XodfFlatten) {
        flatten(editor, false);
        // Refusing focus stops typing, but a paste from the context menu or a drop could still
        // alter the text without this.
        editor->setReadOnly(true);
    }
    applyPolicy();
}

void TwParamCtrl_Text::textChanged()
{
    // Characters beyond U+00FF have no Latin-1 form and are replaced in the conversion, so the
    // block can hold a different text from the one on screen.
    const QByteArray text = editor->toPlainText().toLatin1();
    int ok;
    {
        // The inner scope releases the lock before dataChanged is emitted, so the connected slots
        // don't run under it.
        TwParamWrite lock;
        ok = df->dataStringSet(data, field, item, text.constData());
    }
    if (ok) emit dataChanged(TW_PC_TYPING, df, data, field, item);
}

void TwParamCtrl_Text::refresh()
{
    // No text stored (a reset block) shows as an empty editor.
    const char* got = df->dataStringGet(data, field, item, nullptr, nullptr);
    const char* s = got ? got : "";
    // setPlainText would reset the cursor and the undo history, so an equal text is left alone.
    // That matters when a refresh follows the user's own typing.
    if (editor->toPlainText().toLatin1() == QByteArray(s)) return;
    const QSignalBlocker quiet(editor);
    editor->setPlainText(QString::fromLatin1(s));
    // setCurrentFont acts on the selection, so everything is selected first to put the whole text
    // in Courier.
    editor->selectAll();
    editor->setCurrentFont(courier());
    QTextCursor c = editor->textCursor();
    c.clearSelection();
    // textCursor returned a copy; the cleared selection shows only once that copy is set back.
    editor->setTextCursor(c);
    editor->document()->setModified(false);
}

QSize TwParamCtrl_Text::minimumSizeHint() const { return {3 * charWidth, 4 * lineHeight + 4}; }

// ------------------------------------------------------------------ line text

TwParamCtrl_LineText::TwParamCtrl_LineText(QWidget* parent, DForm* form, void* block, int n, int i)
    : TwParamCtrl(parent, form, block, n, i)
{
    openable = 0;
    dropValueField();
    dropArea();
    editor = new QLineEdit(this);
    refresh();
    connect(editor, &QLineEdit::textChanged, this, &TwParamCtrl_LineText::textChanged);
    grid->addWidget(editor, 0, 1);
    grid->setColumnStretch(1, 1000);
    // Has to agree with heightIsFixed and with the height that minimumSizeHint returns.
    setFixedHeight(lineHeight + 4);
    if (fieldFlags & XodfFlatten) {
        flatten(editor, false);
        editor->setReadOnly(true);
    }
    applyPolicy();
}

// QLineEdit emits textChanged for setText as well as for typing, which is why refresh must block
// signals around its own setText.
void TwParamCtrl_LineText::textChanged()
{
    const QByteArray text = editor->text().toLatin1();
    int ok;
    {
        TwParamWrite lock;
        ok = df->dataStringSet(data, field, item, text.constData());
    }
    if (ok) emit dataChanged(TW_PC_TYPING, df, data, field, item);
}

void TwParamCtrl_LineText::refresh()
{
    const char* got = df->dataStringGet(data, field, item, nullptr, nullptr);
    const char* s = got ? got : "";
    // Compared in Latin-1, the form the block holds. The early return also keeps the cursor in
    // place, since setText moves it to the end.
    if (editor->text().toLatin1() == QByteArray(s)) return;
    const QSignalBlocker quiet(editor);
    editor->selectAll();
    editor->setText(QString::fromLatin1(s));
}

QSize TwParamCtrl_LineText::minimumSizeHint() const { return {3 * charWidth, lineHeight + 4}; }

// ------------------------------------------------------------------ rich text

TwParamCtrl_RichText::TwParamCtrl_RichText(QWidget* parent, DForm* form, void* block, int n, int i)
    : TwParamCtrl(parent, form, block, n, i)
{
    openable = 0;
    dropValueField();
    dropArea();
    editor = new XoTWidget(this, 0);
    editor->setMinimumHeight(8 * lineHeight);
    for (QWidget* w : std::initializer_list<QWidget*>{editor, editor->fontLabel, editor->sizeLabel,
                                                      editor->spacingLabel, editor->fontCombo, editor->sizeCombo,
                                                      editor->advanceCombo, editor->fitBox, editor->kerningBox})
        if (w) TwSetEraseColor(w, TWPC_PARAMCTRL_BACK);
    editor->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::MinimumExpanding);
    // Not wrapped in a signal blocker as in refresh: here only its place before the connect keeps
    // the initial text from being stored and reported.
    editor->area->create(stored());
    connect(editor, &XoTWidget::textChanged, this, &TwParamCtrl_RichText::slotTextChanged);
    grid->addWidget(editor, 0, 1);
    grid->setColumnStretch(1, 1000);
    setMinimumSize(200, 8 * lineHeight + 4);
    applyPolicy();
}

QString TwParamCtrl_RichText::stored() const
{
    // The form gives no length here, so fromUtf16 reads up to the zero terminator. A null result
    // becomes an empty QString and clears the area.
    const unsigned short* s = df->dataWStringGet(data, field, item, nullptr, nullptr);
    return s ? QString::fromUtf16(reinterpret_cast<const char16_t*>(s)) : QString();
}

void TwParamCtrl_RichText::slotTextChanged()
{
    const QString text = editor->area->firstLine ? editor->area->firstLine->flatten() : QString();
    // One unit more than the text, preset to 0, because the store gets no length and needs the
    // terminator: 3 units of text make a buffer of 4.
    std::vector<unsigned short> buffer(size_t(text.size()) + 1, 0);
    for (qsizetype k = 0; k < text.size(); ++k) buffer[size_t(k)] = text.at(k).unicode();
    int ok;
    {
        TwParamWrite lock;
        ok = df->dataWStringSet(data, field, item, buffer.data());
    }
    if (ok) emit dataChanged(TW_PC_TYPING, df, data, field, item);
}

void TwParamCtrl_RichText::refresh()
{
    // The area reports its rebuild as a text change; showing the block stores and reports nothing.
    const QSignalBlocker quiet(editor);
    // There is no equality test as in the plain controls, so the area is rebuilt even when the
    // markup is unchanged.
    editor->area->create(stored());
}

QSize TwParamCtrl_RichText::minimumSizeHint() const { return {200, 8 * lineHeight + 4}; }
