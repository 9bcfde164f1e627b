// The one-line editor a list lays over one of its entries to rename it in place: it edits a
// text and tells its owner whether the user confirmed it (Return or Enter) or gave up (Escape,
// or the focus left the box). The owner places, fills, shows and hides it.
#pragma once

#include <QLineEdit>
#include <QString>

class QFocusEvent;
class QKeyEvent;

class XoRenameBox : public QLineEdit {
    Q_OBJECT
public:
    // A hidden child of the owner list; renamed and cancelled reach the owner's slots
    // itemHasBeenRenamed(QString) and itemRenamingCancelled() when it has them.
    explicit XoRenameBox(QWidget* owner);
    ~XoRenameBox() override = default;

public slots:
    // Puts text into the box with all of it selected.
    void startRenaming(const QString& text);

protected slots:
    void enterHasBeenPressed();

signals:
    void cancelled();
    void renamed(QString newtext);

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
};
