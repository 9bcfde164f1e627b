/*
 * Checks the text, list and track choosers and the prompter through which questions and error
 * messages are asked. Each chooser is run by execWith while a lambda types, clicks or invokes
 * slots by name; the test then compares the returned code with what reached the caller through a
 * buffer, a signal or a result pointer. The prompter tests cover three ways to an answer: an
 * installed function, the unattended choice, and a real message box worked from a timer. The
 * prompter is shared by the whole program, so a test that installs one must take it out again.
 * Other tests fix the layouts, icons and meta-object tables.
 */
#include <gtest/gtest.h>

#include <QBoxLayout>

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMetaMethod>
#include <QPushButton>
#include <QVBoxLayout>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <cstring>
#include <functional>

#include "twproject.h"
#include "xochoosers.h"
#include "xoprompter.h"
#include "xoaccess.h"
#include "dialogtest.h"
#include <QMessageBox>
#include <QApplication>
#include <QFrame>
#include <memory>
#include <QIcon>
#include <QImage>

namespace {

// Slots invoked by name, as the tests below do, depend on these exact signatures. The lists hold
// just what each class adds to its base, and are compared whole.
TEST(Choosers, SignalAndSlotTables)
{
    struct Row {
        const QMetaObject* mo;
        const char* parent;
        QStringList slotList, signalList;
    } rows[] = {
        {&XoChooseStringDlg::staticMetaObject, "QDialog", {"accept()"}, {}},
        {&XoChooseListDlg::staticMetaObject,
         "QDialog",
         {"selectionChanged(QTreeWidgetItem*)", "doubleClicked(QTreeWidgetItem*)", "ActOkButton()",
          "ActCancelButton()"},
         {"selected(void*)"}},
        {&XoChooseTrackDlg::staticMetaObject,
         "QDialog",
         {"ActItem(QListWidgetItem*)", "ActPreviousButton()", "ActNoneButton()"},
         {}},
    };
    for (const Row& r : rows) {
        EXPECT_STREQ(r.mo->superClass()->className(), r.parent) << r.mo->className();
        EXPECT_EQ(ownMethods(r.mo, QMetaMethod::Slot), r.slotList) << r.mo->className();
        EXPECT_EQ(ownMethods(r.mo, QMetaMethod::Signal), r.signalList) << r.mo->className();
        // Equal counts mean that the class declares no property beyond those of its base.
        EXPECT_EQ(r.mo->propertyCount(), r.mo->superClass()->propertyCount()) << r.mo->className();
    }
}

// The size counts the terminating zero: with 5, "abcdefgh" arrives as "abcd", and with 1 there is
// room for the terminator alone. Refusing leaves the buffer as it was.
TEST(Choosers, TextChooserBufferAndString)
{
    struct Case {
        const char* initial;
        const char* typed; // null: keep the line as it opened
        int size;
        bool accept;
        const char* result;
    } cases[] = {
        {"old", "new text", 16, true, "new text"}, {"old", "edited", 16, false, "old"}, {"old", "", 16, true, ""},
        {"", "abcdefgh", 5, true, "abcd"},         {"", "abcd", 5, true, "abcd"},       {"", "anything", 1, true, ""},
        {"keep", nullptr, 8, true, "keep"},
    };
    QWidget parent;
    // The position check near the end of the test relies on this size of 500 by 300.
    parent.setGeometry(100, 60, 500, 300);
    for (const Case& c : cases) {
        char buf[32];
        // Fills the buffer with a visible byte, so that one the chooser failed to clear is told
        // apart from a zero.
        std::memset(buf, 'Z', sizeof buf);
        std::strcpy(buf, c.initial);
        XoChooseStringDlg* d = ChooseString(&parent, "Name", buf, c.size);
        EXPECT_EQ(d->valueBox()->text(), QString::fromLatin1(c.initial).left(c.size));
        const int r = execWith(d, [&] {
            if (c.typed) {
                // The line opens with the initial text, which must go first for the typed text to
                // be the whole content.
                d->valueBox()->clear();
                QTest::keyClicks(d->valueBox(), c.typed);
            }
            // The key goes to the line edit, which passes Return and Escape on to the dialog.
            QTest::keyClick(d->valueBox(), c.accept ? Qt::Key_Return : Qt::Key_Escape);
        });
        EXPECT_EQ(r, c.accept ? 1 : 0) << c.typed;
        EXPECT_STREQ(buf, c.result) << c.typed;
        // Acceptance clears the rest of the buffer and does not just end the text: "new text" with
        // size 16 needs zeros in bytes 8 to 15.
        if (c.accept)
            for (int i = int(std::strlen(c.result)); i < c.size; ++i)
                EXPECT_EQ(buf[i], 0) << "byte " << i << " of " << c.typed;
        delete d;
    }

    // Outside Latin-1 arrives as "?"; the string form takes the text whole.
    char buf[8] = "x";
    XoChooseStringDlg* d = ChooseString(&parent, "Name", buf, 8);
    // The literal is split because a hexadecimal escape takes in every hex digit that follows, and
    // the b would become part of it. The three escaped bytes form one character, hence a single
    // question mark in "a?b".
    d->valueBox()->setText(
        QString::fromUtf8("a\xe2\x98\xba"
                          "b"));
    EXPECT_EQ(execWith(d, [&] { d->findChild<QPushButton*>("buttonOk")->click(); }), 1);
    EXPECT_STREQ(buf, "a?b");
    delete d;
    QString s = QStringLiteral("before");
    d = ChooseString(&parent, "Name", &s);
    EXPECT_EQ(d->valueBox()->text(), "before");
    d->valueBox()->setText(QString::fromUtf8("\xe2\x98\xba long text"));
    // Cancelling keeps the typed text in the line but leaves the caller's string alone; the second
    // run then accepts that same text.
    EXPECT_EQ(execWith(d, [&] { d->findChild<QPushButton*>("buttonCancel")->click(); }), 0);
    EXPECT_EQ(s, "before");
    // Called through QDialog, where accept() is public and virtual, so the chooser's own override
    // runs.
    EXPECT_EQ(execWith(d, [&] { static_cast<QDialog*>(d)->accept(); }), 1);
    EXPECT_EQ(s, QString::fromUtf8("\xe2\x98\xba long text"));
    // The dialog, 360 by 84, is centred on its parent: 70 pixels in from the left and 108 down
    // from the top of the parent's area.
    EXPECT_EQ(d->pos(), parent.mapToGlobal(QPoint(0, 0)) + QPoint((500 - 360) / 2, (300 - 84) / 2));
    EXPECT_EQ(d->objectName(), "XoChooseStringDlg");
    // The button row: a stretch, OK, 8 pixels, Cancel, a stretch; 8 pixels under the line edit.
    auto* ok = d->findChild<QPushButton*>("buttonOk");
    // The row is the layout of the widget that holds the OK button, not of the dialog itself.
    auto* row = qobject_cast<QBoxLayout*>(ok->parentWidget()->layout());
    ASSERT_TRUE(row);
    ASSERT_EQ(row->count(), 5);
    EXPECT_EQ(row->itemAt(1)->widget(), ok);
    ASSERT_TRUE(row->itemAt(2)->spacerItem());
    EXPECT_EQ(row->itemAt(2)->spacerItem()->sizeHint().width(), 8);
    EXPECT_EQ(row->itemAt(3)->widget(), d->findChild<QPushButton*>("buttonCancel"));
    auto* column = qobject_cast<QBoxLayout*>(d->layout());
    ASSERT_TRUE(column);
    ASSERT_EQ(column->count(), 3);
    ASSERT_TRUE(column->itemAt(1)->spacerItem());
    EXPECT_EQ(column->itemAt(1)->spacerItem()->sizeHint().height(), 8);
    delete d;
}

TEST(Choosers, ListChooser)
{
    // Only the addresses are used, as three distinct pointers to recognise in the signal; the
    // values are never read.
    int a, b, c;
    XoChooseListDlg d(nullptr, "Effect", "Types", "<b>clip.avi</b>");
    QSignalSpy spy(&d, &XoChooseListDlg::selected);
    // The cast picks between the pixmap and the image overload, which a bare null could not do. A
    // number of -1 asks for an automatic one: zeta gets 0 and mid gets 1, the 7 given to alpha not
    // being counted.
    d.addItem("zeta", static_cast<QPixmap*>(nullptr), &a, -1);
    d.addItem("alpha", static_cast<QPixmap*>(nullptr), &b, 7);
    d.addItem("mid", static_cast<QImage*>(nullptr), &c, -1);
    // The first entry added is chosen without a click, wherever it sorts.
    EXPECT_EQ(d.list()->topLevelItem(0)->text(0), "alpha");
    // The dialog returns the number of the chosen entry, here 0 for zeta, although alpha stands
    // first in the sorted list.
    EXPECT_EQ(execWith(&d, [&] { QMetaObject::invokeMethod(&d, "ActOkButton"); }), 0);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy[0][0].value<void*>(), &a);
    // Sorted, the rows are alpha, mid, zeta, so row 1 is mid.
    EXPECT_EQ(static_cast<XoCLitem*>(d.list()->topLevelItem(1))->number, 1);

    // A double click takes its entry even with another one selected.
    XoChooseListDlg d2(nullptr, "Effect", "", "");
    QSignalSpy spy2(&d2, &XoChooseListDlg::selected);
    d2.addItem("one", static_cast<QPixmap*>(nullptr), &a, -1);
    d2.addItem("two", static_cast<QPixmap*>(nullptr), &b, 5);
    EXPECT_EQ(execWith(&d2,
                       [&] {
                           QTreeWidgetItem* two = d2.list()->findItems("two", Qt::MatchExactly)[0];
                           // The list's signal is emitted by hand, which leaves "one" as the
                           // current entry; the chooser has to take the entry passed with the
                           // signal and not the current one.
                           emit d2.list()->itemDoubleClicked(two, 0);
                       }),
              5);
    EXPECT_EQ(spy2[0][0].value<void*>(), &b);

    // Selecting another entry makes it the one that OK takes.
    XoChooseListDlg d3(nullptr, "Effect", "", "");
    QSignalSpy spy3(&d3, &XoChooseListDlg::selected);
    d3.addItem("one", static_cast<QPixmap*>(nullptr), &a, -1);
    d3.addItem("two", static_cast<QPixmap*>(nullptr), &b, 5);
    EXPECT_EQ(execWith(&d3,
                       [&] {
                           // No click is needed: a change of the current item alone must reach the
                           // chooser.
                           d3.list()->setCurrentItem(d3.list()->findItems("two", Qt::MatchExactly)[0]);
                           QMetaObject::invokeMethod(&d3, "ActOkButton");
                       }),
              5);
    ASSERT_EQ(spy3.count(), 1);
    EXPECT_EQ(spy3[0][0].value<void*>(), &b);

    // Empty: OK does nothing; Escape, the close button and Cancel give -1 and a null pointer.
    for (int how = 0; how < 3; ++how) {
        XoChooseListDlg e(nullptr, "Empty", "", "");
        QSignalSpy s(&e, &XoChooseListDlg::selected);
        const int r = execWith(&e, [&] {
            // With nothing to choose, OK must leave the dialog open, so that the run is ended by
            // one of the three ways below.
            QMetaObject::invokeMethod(&e, "ActOkButton");
            EXPECT_TRUE(e.isVisible());
            if (how == 0)
                QTest::keyClick(&e, Qt::Key_Escape);
            else if (how == 1)
                e.close();
            else
                QMetaObject::invokeMethod(&e, "ActCancelButton");
        });
        // 0 is the number of a real entry, so giving up needs a code of its own, -1.
        EXPECT_EQ(r, -1) << how;
        // Exactly one signal, whichever way the dialog was closed, so a listener hears of each run
        // once.
        ASSERT_EQ(s.count(), 1) << how;
        EXPECT_EQ(s[0][0].value<void*>(), nullptr) << how;
    }
}

// Gives each test a timeline of four stacked tracks, T0 at the bottom and T3 on top.
struct TrackChooser : ::testing::Test {
    TwProject p;
    VmTimeline* tl = nullptr;
    VmTrack* t[4] = {};
    void SetUp() override
    {
        // Entered before the project is touched and left in TearDown, which gtest also runs after
        // a fatal failure in the test body, so the two calls stay paired.
        XoAccessEnter();
        tl = p.addTimeline(nullptr);
        for (int i = 0; i < 4; ++i) {
            // The first track is added to the empty timeline; each later one is put above its
            // predecessor, so a higher index means higher up.
            t[i] = i ? tl->addTrackAbove(t[i - 1]) : tl->addTrack(nullptr);
            t[i]->name = QStringLiteral("T%1").arg(i);
        }
    }
    void TearDown() override { XoAccessLeave(); }
    QStringList names(XoChooseTrackDlg* d)
    {
        QStringList out;
        for (int i = 0; i < d->list()->count(); ++i) out << d->list()->item(i)->text();
        return out;
    }
};

// The chooser offers the tracks above the given one, topmost first, and reports through the result
// pointer. Its return code is 0 whether a track was chosen or not, so a caller has to look at the
// result.
TEST_F(TrackChooser, OffersTracksAboveAndWritesOnlyOnChoice)
{
    ASSERT_EQ(t[3]->above, nullptr);
    // The result is also an input: the track it holds is made current when it is among those
    // offered, here T3 in row 0.
    VmTrack* result = t[3];
    XoChooseTrackDlg* d = ChooseTrack(nullptr, "Input", t[1], &result);
    EXPECT_EQ(names(d), (QStringList{"T3", "T2"}));
    EXPECT_EQ(d->list()->currentRow(), 0);
    EXPECT_EQ(d->objectName(), "XoTracksList");
    // 216 x 286; a column with spacing and margin 8: the button row (spacing 8, no margin) with
    // Previous and None sharing its width, then the list.
    EXPECT_EQ(d->size(), QSize(216, 286));
    auto* column = qobject_cast<QVBoxLayout*>(d->layout());
    ASSERT_TRUE(column);
    EXPECT_EQ(column->spacing(), 8);
    EXPECT_EQ(column->contentsMargins(), QMargins(8, 8, 8, 8));
    ASSERT_EQ(column->count(), 2);
    QLayout* buttonRow = column->itemAt(0)->layout();
    ASSERT_TRUE(buttonRow);
    EXPECT_EQ(buttonRow->spacing(), 8);
    EXPECT_EQ(buttonRow->contentsMargins(), QMargins(0, 0, 0, 0));
    ASSERT_EQ(buttonRow->count(), 2);
    EXPECT_EQ(buttonRow->itemAt(0)->widget(), d->findChild<QPushButton*>("Previous"));
    EXPECT_EQ(buttonRow->itemAt(1)->widget(), d->findChild<QPushButton*>("None"));
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(buttonRow->itemAt(i)->widget()->sizePolicy(),
                  QSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Fixed))
            << i;
    EXPECT_EQ(column->itemAt(1)->widget(), d->list());
    EXPECT_EQ(d->list()->objectName(), "ListOfTracks");
    // Item 1 of T3, T2 is T2, which must differ from the T3 already in the result to prove that it
    // was written.
    EXPECT_EQ(
        execWith(d, [&] { QMetaObject::invokeMethod(d, "ActItem", Q_ARG(QListWidgetItem*, d->list()->item(1))); }), 0);
    EXPECT_EQ(result, t[2]);
    delete d;

    struct Case {
        const char* what;
        // What the user does in the running dialog; each act has to end the run by itself.
        std::function<void(XoChooseTrackDlg*)> act;
        VmTrack* want;
    };
    // The back track is an object of its own, never a null track.
    VmTrack* const oldBack = VmTrack::TRACKback;
    // With an object in place, "Previous", which gives the back track, can be told apart from
    // "None", which gives null. The pointer is static and shared, so the old one is put back after
    // the loop.
    VmTrack::TRACKback = p.addTimeline(nullptr)->addTrack(nullptr);
    Case cases[] = {
        {"previous", [](XoChooseTrackDlg* d) { d->findChild<QPushButton*>("Previous")->click(); }, VmTrack::TRACKback},
        {"none", [](XoChooseTrackDlg* d) { d->findChild<QPushButton*>("None")->click(); }, nullptr},
        {"escape", [](XoChooseTrackDlg* d) { QTest::keyClick(d, Qt::Key_Escape); }, t[3]},
        {"close", [](XoChooseTrackDlg* d) { d->close(); }, t[3]},
        {"empty area",
         [](XoChooseTrackDlg* d) {
             // Aims 3 pixels above the lower edge of the list, below its two rows, so that no item
             // is hit. Such a click closes the dialog and keeps the result.
             QTest::mouseClick(d->list()->viewport(), Qt::LeftButton, {},
                               QPoint(5, d->list()->viewport()->height() - 3));
         },
         t[3]},
    };
    for (const Case& c : cases) {
        // Set again for each row, since the acts before it may have written the result.
        result = t[3];
        d = ChooseTrack(nullptr, "Input", t[1], &result);
        // Fixes the size, so that the click near the lower edge has empty space to land in.
        d->resize(216, 286);
        EXPECT_EQ(execWith(d, [&] { c.act(d); }), 0) << c.what; // ended by the act itself
        EXPECT_EQ(result, c.want) << c.what;
        EXPECT_FALSE(d->isVisible()) << c.what;
        delete d;
    }
    VmTrack::TRACKback = oldBack;

    d = ChooseTrack(nullptr, "Input", t[1], &result);
    EXPECT_EQ(d->findChild<QPushButton*>("Previous")->shortcut(), QKeySequence(Qt::ALT | Qt::Key_P));
    EXPECT_EQ(d->findChild<QPushButton*>("None")->shortcut(), QKeySequence(Qt::ALT | Qt::Key_N));
    delete d;

    // The top track offers nothing; a result below is not made current.
    result = t[0];
    d = ChooseTrack(nullptr, "Input", t[3], &result);
    EXPECT_EQ(d->list()->count(), 0);
    delete d;
    d = ChooseTrack(nullptr, "Input", t[2], &result);
    EXPECT_EQ(names(d), QStringList{"T3"});
    // The result still holds T0, which is not above T2 and so is not in the list; no other entry
    // is made current in its place.
    EXPECT_EQ(d->list()->currentItem(), nullptr);
    delete d;
}

TEST(Prompter, BatchTakesTheDefaultAndTestsAnswer)
{
    XoPrompt q;
    q.caption = "Render";
    q.text = "Overwrite?";
    q.buttons = QStringList{"&Yes", "&No"};
    q.defaultButton = 1;
    // With no prompter installed the default is the answer, as this question names no Escape
    // button. Tests that install a prompter must therefore remove it.
    EXPECT_EQ(XoAsk(q), 1);
    QStringList asked;
    XoPrompter old = XoSetPrompter([&](const XoPrompt& p) {
        asked << p.text;
        // Differs from the default of 1, so the answer proves that the installed function was
        // asked.
        return 0;
    });
    EXPECT_EQ(XoAsk(q), 0);
    // An error message takes the same path as a question, so one prompter sees both.
    XoCritical(nullptr, "Invalid input", "Bad number");
    EXPECT_EQ(asked, (QStringList{"Overwrite?", "Bad number"}));
    // The lambda refers to the local list, so it must be taken out before the test returns.
    XoSetPrompter(nullptr);
    EXPECT_EQ(XoAsk(q), 1);
}

} // namespace

// The message box prompter: the question's default and Escape buttons become the box's; a box
// closed without a button answers the Escape button where the question names one, else the
// default. An index one past the buttons names none of them.
TEST(Prompter, MessageBoxDefaultAndEscapeAnswers)
{
    // Two buttons, so index 2 names none and -1 stands for no Escape answer. The row {2, 0} closes
    // to 0 through the Escape button though there is no default; {1, -1} closes to the default, 1.
    struct Case {
        int defaultButton, escapeButton;
        bool clickSecond;
        int answer;
    } cases[] = {
        {1, 0, false, 0}, {0, 1, false, 1}, {1, -1, false, 1}, {0, -1, true, 1}, {2, 0, false, 0}, {0, 2, true, 1},
    };
    for (const Case& c : cases) {
        XoPrompt q;
        q.kind = XO_PROMPT_QUESTION;
        q.caption = "Render";
        q.text = "Overwrite?";
        q.buttons = QStringList{"First", "Second"};
        q.defaultButton = c.defaultButton;
        q.escapeButton = c.escapeButton;
        bool seen = false;
        // Queued before the call below, because that call blocks; the timer fires in the event
        // loop which the box itself runs.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_TRUE(box); // the box is the modal widget while the prompter runs
            seen = true;
            EXPECT_EQ(box->buttons().size(), 2);
            // Closes the box before leaving, since the prompter returns only once the box has
            // ended.
            if (box->buttons().size() != 2) return box->reject();
            QAbstractButton* buttons[2] = {nullptr, nullptr};
            // Sorts the buttons by their text, so the checks do not depend on the order in which
            // the box lists them.
            for (QAbstractButton* b : box->buttons()) buttons[b->text() == "Second" ? 1 : 0] = b;
            // Turns an index of the question into the expected button; any index outside 0 and 1
            // expects the box to have none.
            auto named = [&](int i) { return i >= 0 && i < 2 ? buttons[i] : nullptr; };
            EXPECT_EQ(box->defaultButton(), named(c.defaultButton));
            EXPECT_EQ(box->escapeButton(), named(c.escapeButton));
            if (c.clickSecond)
                buttons[1]->click();
            else
                box->reject();
        });
        EXPECT_EQ(XoMessageBoxPrompter(q), c.answer) << c.defaultButton << " " << c.escapeButton;
        // Shows that the lambda did find the box; without it a run that skipped the checks could
        // pass on its answer alone.
        EXPECT_TRUE(seen);
    }
}

// The text chooser: a layout with margin 8; its buttons in a frame of margin 8 whose row has none.
TEST(Choosers, TextChooserMargins)
{
    char buf[16] = "x";
    // The dialog has no parent to delete it, so the test owns it.
    std::unique_ptr<XoChooseStringDlg> d(ChooseString(nullptr, "Name", buf, 16));
    EXPECT_EQ(d->layout()->contentsMargins(), QMargins(8, 8, 8, 8));
    QPushButton* ok = d->findChild<QPushButton*>("buttonOk");
    ASSERT_TRUE(ok);
    auto* frame = qobject_cast<QFrame*>(ok->parentWidget());
    ASSERT_TRUE(frame && frame->layout());
    // The margin belongs to the frame and not to its layout, so the two are checked apart; moving
    // it to the layout would look alike but fail here.
    EXPECT_EQ(frame->contentsMargins(), QMargins(8, 8, 8, 8));
    EXPECT_EQ(frame->layout()->contentsMargins(), QMargins(0, 0, 0, 0));
}

// Unattended, a question takes its Escape answer where it names one among its buttons (the
// answer that changes nothing), else its default: the first and the last button, none, and one
// past the end.
TEST(Prompter, BatchTakesTheEscapeAnswerWithinTheButtons)
{
    // Makes sure the unattended path is taken, whatever an earlier test has installed.
    XoSetPrompter(nullptr);
    // The Escape answer wins over the default only when it is a valid index: with three buttons,
    // default 2 and Escape 0 give 0, while Escape 2 of two buttons falls back to the default. A
    // question with no buttons answers 0.
    struct Case {
        int buttons, defaultButton, escapeButton, answer;
    } cases[] = {
        {2, 1, 0, 0}, {2, 0, 1, 1}, {2, 1, -1, 1}, {2, 0, 2, 0}, {3, 2, 0, 0}, {0, 0, 0, 0}, {1, 0, 1, 0},
    };
    for (const Case& c : cases) {
        XoPrompt q;
        q.caption = "Render";
        q.text = "Overwrite?";
        for (int i = 0; i < c.buttons; ++i) q.buttons << QStringLiteral("B%1").arg(i);
        q.defaultButton = c.defaultButton;
        q.escapeButton = c.escapeButton;
        EXPECT_EQ(XoAsk(q), c.answer) << c.buttons << " " << c.defaultButton << " " << c.escapeButton;
    }
}

// A question that names no default has its first button as the default: unattended it answers
// with it, and its box makes it the default button.
TEST(Prompter, AQuestionWithoutANamedDefaultTakesItsFirstButton)
{
    XoSetPrompter(nullptr);
    // defaultButton and escapeButton are left as XoPrompt sets them; that is what this test is
    // about.
    XoPrompt q;
    q.kind = XO_PROMPT_QUESTION;
    q.caption = "Render";
    q.text = "Overwrite?";
    q.buttons = QStringList{"First", "Second", "Third"};
    EXPECT_EQ(XoAsk(q), 0);
    // Keeps this text if the box has no default button, which makes the last check fail.
    QString boxDefault = "none";
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_TRUE(box);
        if (box->defaultButton()) boxDefault = box->defaultButton()->text();
        box->reject();
    });
    // Closed without a click and with no Escape button named, the box answers with the default,
    // the first button.
    EXPECT_EQ(XoMessageBoxPrompter(q), 0);
    EXPECT_EQ(boxDefault, "First");
}

// A clicked button is the answer, the first as well as the last, whatever the default and the
// Escape answer are.
TEST(Prompter, MessageBoxClickedButtonIsTheAnswer)
{
    // In each row the clicked button is neither the default nor the Escape button, so the answer
    // can come from nothing but the click.
    struct Case {
        int defaultButton, escapeButton, click;
    } cases[] = {{1, 1, 0}, {1, -1, 0}, {0, 0, 1}, {2, 2, 0}};
    for (const Case& c : cases) {
        XoPrompt q;
        q.kind = XO_PROMPT_WARNING;
        q.caption = "Render";
        q.text = "Overwrite?";
        q.buttons = QStringList{"First", "Second", "Third"};
        q.defaultButton = c.defaultButton;
        q.escapeButton = c.escapeButton;
        bool seen = false;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_TRUE(box);
            seen = true;
            for (QAbstractButton* b : box->buttons())
                if (b->text() == q.buttons[c.click]) return b->click();
            // Reached only when no button bears the wanted text; it ends the box so that the
            // prompter can return.
            box->reject();
        });
        EXPECT_EQ(XoMessageBoxPrompter(q), c.click) << c.defaultButton << " " << c.escapeButton;
        EXPECT_TRUE(seen);
    }
}

// The list chooser's window icon: 16 by 16, a one-pixel slate frame all round a light grey field
// with a black check mark.
TEST(Choosers, ListChooserIconIsFramedAllRound)
{
    XoChooseListDlg d(nullptr, "Effect", "", "");
    // Converting to a 32-bit format without alpha makes the pixels comparable with the qRgb
    // colours below.
    const QImage icon = d.windowIcon().pixmap(16, 16).toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(icon.size(), QSize(16, 16));
    const QRgb frame = qRgb(0x33, 0x33, 0x66), field = qRgb(0xC0, 0xC0, 0xC0), mark = qRgb(0, 0, 0);
    // One pass walks all four edges; the corners are checked twice.
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(icon.pixel(i, 0), frame) << i;
        EXPECT_EQ(icon.pixel(i, 15), frame) << i;
        EXPECT_EQ(icon.pixel(0, i), frame) << i;
        EXPECT_EQ(icon.pixel(15, i), frame) << i;
    }
    int black = 0, grey = 0;
    for (int y = 1; y < 15; ++y)
        for (int x = 1; x < 15; ++x) {
            // Sets the alpha byte as qRgb does, so that only the colours decide the comparison.
            const QRgb c = icon.pixel(x, y) | 0xFF000000u;
            EXPECT_TRUE(c == field || c == mark) << x << "," << y;
            black += c == mark;
            grey += c == field;
        }
    // The shape of the mark is left open: it must exist, stay smaller than the field and keep
    // clear of the two corners checked below.
    EXPECT_GT(black, 0);
    EXPECT_GT(grey, black);
    EXPECT_EQ(icon.pixel(1, 1), field);
    EXPECT_EQ(icon.pixel(14, 14), field);
}

// The text chooser's window icon: 32 by 32, a navy border round a grey field with three yellow
// bars, each 24 wide and 2 high, on rows 9-10, 14-15 and 19-20 and columns 4-27.
TEST(Choosers, TextChooserIconBarsAndBorder)
{
    char buf[16] = "";
    std::unique_ptr<XoChooseStringDlg> d(ChooseString(nullptr, "Name", buf, 16));
    ASSERT_TRUE(d);
    const QIcon icon = d->windowIcon();
    // With 32 by 32 as the only size, the pixmap fetched next is the drawn picture and not a
    // scaled one.
    ASSERT_EQ(icon.availableSizes(), QList<QSize>{QSize(32, 32)});
    const QImage img = icon.pixmap(32, 32).toImage().convertToFormat(QImage::Format_RGB32);
    const QRgb navy = qRgb(0, 0, 0x80), grey = qRgb(0x80, 0x80, 0x80), yellow = qRgb(0xFF, 0xFF, 0);
    // Collects the positions that differ, so a wrong icon gives one message with the first eight
    // instead of up to 1024 failures.
    QStringList wrong;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const bool border = x == 0 || y == 0 || x == 31 || y == 31;
            const bool bar = x >= 4 && x <= 27 && (y == 9 || y == 10 || y == 14 || y == 15 || y == 19 || y == 20);
            // The border takes precedence over a bar and a bar over the field; columns 4 to 27
            // leave the bars clear of the border.
            if (img.pixel(x, y) != (border ? navy : bar ? yellow : grey)) wrong << QStringLiteral("%1,%2").arg(x).arg(y);
        }
    EXPECT_TRUE(wrong.isEmpty()) << wrong.mid(0, 8).join(' ').toStdString();
}

// The list chooser: a modal dialog "XoChooseListDlg" of 240 by 320 pixels; a column of spacing
// 8 and margin 8 holding the prompt, the list "StrList" and the button row: a stretch, "O&k"
// (the default), 8 pixels, "&Cancel", a stretch.
TEST(Choosers, ListChooserFrameAndLayout)
{
    XoChooseListDlg d(nullptr, "Effect", "Types", "Pick one");
    EXPECT_EQ(d.objectName(), "XoChooseListDlg");
    EXPECT_TRUE(d.isModal());
    EXPECT_EQ(d.windowTitle(), "Effect");
    EXPECT_EQ(d.size(), QSize(240, 320));
    auto* column = qobject_cast<QVBoxLayout*>(d.layout());
    ASSERT_TRUE(column);
    EXPECT_EQ(column->spacing(), 8);
    EXPECT_EQ(column->contentsMargins(), QMargins(8, 8, 8, 8));
    ASSERT_EQ(column->count(), 3);
    auto* prompt = qobject_cast<QLabel*>(column->itemAt(0)->widget());
    ASSERT_TRUE(prompt);
    EXPECT_EQ(prompt->text(), "Pick one");
    EXPECT_EQ(column->itemAt(1)->widget(), d.list());
    EXPECT_EQ(d.list()->objectName(), "StrList");
    QLayout* row = column->itemAt(2)->layout();
    ASSERT_TRUE(row);
    // Describes the row as a list of words, so that one comparison covers order, texts and
    // spacing: a star marks the default button, a number the width of a fixed gap, and "?" an item
    // of any other kind.
    QStringList shape;
    for (int i = 0; i < row->count(); ++i) {
        QLayoutItem* it = row->itemAt(i);
        if (auto* b = qobject_cast<QPushButton*>(it->widget()))
            shape << b->text() + (b->isDefault() ? QStringLiteral("*") : QString());
        else if (QSpacerItem* s = it->spacerItem())
            shape << (s->expandingDirections() & Qt::Horizontal ? QStringLiteral("stretch")
                                                                 : QString::number(s->sizeHint().width()));
        else
            shape << QStringLiteral("?");
    }
    EXPECT_EQ(shape, (QStringList{"stretch", "O&k*", "8", "&Cancel", "stretch"}));
    // Without a prompt the list comes first.
    XoChooseListDlg bare(nullptr, "Effect", "", "");
    ASSERT_TRUE(bare.layout());
    // Two items, the list and the button row: no blank label may stay behind in the first place.
    EXPECT_EQ(bare.layout()->count(), 2);
    EXPECT_EQ(bare.layout()->itemAt(0)->widget(), bare.list());
}
