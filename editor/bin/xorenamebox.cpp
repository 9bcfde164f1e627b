/*
 * Turns keys and focus changes into the signals renamed and cancelled, and never closes itself; an
 * owner that hides the box on renamed may get cancelled as well, from the lost focus.
 */
#include "xorenamebox.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMetaObject>

XoRenameBox::XoRenameBox(QWidget* owner) : QLineEdit(owner)
{
    setObjectName(QStringLiteral("XoRenameBox"));
    // A plain one-pixel box frame.
    setFrame(false);
    setStyleSheet(QStringLiteral("XoRenameBox { border: 1px solid palette(text); }"));
    connect(this, &QLineEdit::returnPressed, this, &XoRenameBox::enterHasBeenPressed);
    hide();
    if (owner) {
        // The owner's class is unknown here, so its slots are looked up by name; connecting to a
        // missing one would log a Qt warning.
        const QMetaObject* m = owner->metaObject();
        if (m->indexOfSlot("itemHasBeenRenamed(QString)") >= 0)
            connect(this, SIGNAL(renamed(QString)), owner, SLOT(itemHasBeenRenamed(QString)));
        if (m->indexOfSlot("itemRenamingCancelled()") >= 0)
            connect(this, SIGNAL(cancelled()), owner, SLOT(itemRenamingCancelled()));
    }
}

void XoRenameBox::startRenaming(const QString& text)
{
    setText(text);
    selectAll();
}

void XoRenameBox::enterHasBeenPressed() { emit renamed(text()); }

void XoRenameBox::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Escape) {
        e->accept();
        emit cancelled();
        return;
    }
    QLineEdit::keyPressEvent(e);
}

void XoRenameBox::focusOutEvent(QFocusEvent* e)
{
    e->accept();
    emit cancelled();
}
