// Keyword buttons: the keyword-button file (nested and foreign records, short strings, labels
// beyond Latin-1, the empty list), the six defaults of a first start, and the search pane's
// keyword slots.
#include <QDialog>
#include <QComboBox>
#include <QHeaderView>
#include <QLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPushButton>
#include <QSplitter>
#include <QTest>
#include <csignal>
#include <sys/resource.h>

#include "bintest.h"
#include "pipetrap.h"
#include "twncbtabs.h"
#include "xochoosers.h"

using namespace bintest;

namespace {

using Bytes = std::vector<uint8_t>;

void put16(Bytes& b, uint16_t v)
{
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
Bytes rec(uint16_t type, const Bytes& body, int sizeDelta = 0)
{
    Bytes b;
    put16(b, type);
    const uint32_t size = uint32_t(int(body.size()) + 6 + sizeDelta);
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(size >> (8 * i)));
    b.insert(b.end(), body.begin(), body.end());
    return b;
}
Bytes wstr(const QString& s)
{
    Bytes body;
    for (QChar c : s) put16(body, c.unicode());
    put16(body, 0);
    return rec(0xEF09, body);
}
Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
Bytes button(const QString& label, const QString& kw, std::initializer_list<Bytes> children = {})
{
    Bytes body = cat({wstr(label), wstr(kw)});
    for (const Bytes& c : children) body.insert(body.end(), c.begin(), c.end());
    return rec(0xCB05, body);
}

QStringList labels(QTreeWidgetItem* parent)
{
    QStringList out;
    for (int i = 0; i < parent->childCount(); ++i) out << parent->child(i)->text(0);
    return out;
}

struct Keys : ::testing::Test {
    QTemporaryDir dir;
    LogFile log;
    QString path(const char* n) { return dir.path() + "/" + n; }
    QByteArray local(const char* n) { return QFile::encodeName(path(n)); }
};

} // namespace

TEST_F(Keys, NestedAndForeignRecords)
{
    TwNCBTabs list(nullptr);
    const Bytes file =
        cat({button("Top", "top", {button("Child b", "b"), rec(0xCB0A, {1, 2, 3}), button("Child a", "a")}),
             button("Second", "two"), rec(0xBEEF, {}), button("Never", "n")});
    ASSERT_TRUE(writeBytes(path("k.twkw"), file));
    EXPECT_EQ(list.loadFrom(local("k.twkw")), 2); // the foreign top-level record ends the reading
    EXPECT_TRUE(log.has("Loading keyword buttons..."));
    EXPECT_TRUE(log.has("2 buttons loaded."));
    EXPECT_EQ(labels(list.invisibleRootItem()), QStringList({"Second", "Top"})); // sorted
    TwNCBTab* top = list.button(1);
    EXPECT_EQ(labels(top), QStringList({"Child a", "Child b"}));
    EXPECT_EQ(QString(top->child(0)->keywords), "a");
    EXPECT_FALSE(top->isOn());
    // Written back: the size pass and the count of buttons.
    EXPECT_EQ(list.save(nullptr, top),
              int(button("Top", "top", {button("Child a", "a"), button("Child b", "b")}).size()));
    EXPECT_EQ(list.saveTo(local("out.twkw")), 4);
    EXPECT_TRUE(log.has("Done."));
    EXPECT_EQ(bytesOf(path("out.twkw")),
              cat({button("Second", "two"), button("Top", "top", {button("Child a", "a"), button("Child b", "b")})}));
}

TEST_F(Keys, DamagedRecordsEndTheirButton)
{
    struct Case {
        const char* what;
        Bytes file;
        int loaded;
    } cases[] = {
        {"a foreign top-level record holding a label and keywords ends the reading",
         cat({button("A", "a"), rec(0xBEEF, cat({wstr("F"), wstr("f")})), button("B", "b")}), 1},
        {"8-byte string is empty", cat({rec(0xCB05, cat({wstr(""), wstr("kw")})), button("B", "b")}), 2},
        {"6-byte string", cat({rec(0xCB05, cat({rec(0xEF09, {}), wstr("kw")})), button("B", "b")}), 0},
        {"nested size below 6", cat({rec(0xCB05, cat({wstr("A"), wstr("a"), rec(0x1234, {}, -3)})), button("B", "b")}),
         0},
        {"truncated",
         [] {
             Bytes b = button("A", "a");
             b.resize(b.size() - 1);
             return b;
         }(),
         0},
    };
    for (const Case& c : cases) {
        TwNCBTabs list(nullptr);
        ASSERT_TRUE(writeBytes(path("d.twkw"), c.file));
        EXPECT_EQ(list.loadFrom(local("d.twkw")), c.loaded) << c.what;
    }
    TwNCBTabs none(nullptr);
    EXPECT_EQ(none.loadFrom(local("missing.twkw")), 0);
    EXPECT_TRUE(log.has("0 buttons loaded."));
}

TEST_F(Keys, LabelsKeepTheirSixteenBitText)
{
    const QString label = QString::fromUtf8("Видео ✓ café");
    {
        TwNCBTabs list(nullptr);
        new TwNCBTab(&list, label, XoString(QString::fromUtf8("клип")));
        EXPECT_EQ(list.saveTo(local("u.twkw")), 1);
    }
    EXPECT_EQ(bytesOf(path("u.twkw")), button(label, QString::fromUtf8("клип")));
    TwNCBTabs back(nullptr);
    EXPECT_EQ(back.loadFrom(local("u.twkw")), 1);
    EXPECT_EQ(back.button(0)->label(), label);
}

// A file whose bytes cannot all be written (here a file-size limit that the buffered writes meet
// only when they are flushed) is a failure: 0, "Failed.", and the file keeps what it held.
TEST_F(Keys, AFileThatCannotBeWrittenFailsAndKeepsTheOldButtons)
{
    const Bytes old = button("Old", "old");
    ASSERT_TRUE(writeBytes(path("k.twkw"), old));
    TwNCBTabs list(nullptr);
    const QString words(300, QLatin1Char('w'));
    new TwNCBTab(&list, "A", XoString(words));
    new TwNCBTab(&list, "B", XoString(words));
    ASSERT_GT(list.save(nullptr, list.button(0)) * 2, 1024);
    int written = -1;
    {
        rlimit saved{}, tiny{};
        getrlimit(RLIMIT_FSIZE, &saved);
        tiny = saved;
        tiny.rlim_cur = 1024;
        auto* handler = std::signal(SIGXFSZ, SIG_IGN);
        setrlimit(RLIMIT_FSIZE, &tiny);
        written = list.saveTo(local("k.twkw"));
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, handler);
    }
    EXPECT_EQ(written, 0);
    EXPECT_TRUE(log.has("Saving keyword buttons..."));
    EXPECT_TRUE(log.has("Failed."));
    EXPECT_FALSE(log.has("Done."));
    EXPECT_EQ(bytesOf(path("k.twkw")), old);
    // Without the limit the same list is written whole.
    EXPECT_EQ(list.saveTo(local("k.twkw")), 2);
    EXPECT_EQ(bytesOf(path("k.twkw")), cat({button("A", words), button("B", words)}));
}

TEST_F(Keys, EmptyListLeavesAnEmptyFileAndNoDefaults)
{
    QTemporaryDir home;
    {
        TwClipBoardWindow win(nullptr, true, home.path());
        // First start: the six defaults.
        EXPECT_EQ(labels(win.searchTab->buttons->invisibleRootItem()),
                  QStringList({"Audio", "Filters", "Media files", "Sources", "Transitions", "Video"}));
        struct Row {
            const char *label, *keywords;
        } rows[] = {{"Media files", "media file"}, {"Filters", "effect filter"}, {"Transitions", "effect transition"},
                    {"Sources", "effect source"},  {"Video", "video"},           {"Audio", "audio"}};
        for (const Row& r : rows) {
            bool found = false;
            for (int i = 0; i < win.searchTab->buttons->topLevelItemCount(); ++i)
                if (win.searchTab->buttons->button(i)->label() == r.label) {
                    EXPECT_EQ(QString(win.searchTab->buttons->button(i)->keywords), r.keywords);
                    found = true;
                }
            EXPECT_TRUE(found) << r.label;
        }
        win.searchTab->buttons->clear();
    }
    EXPECT_TRUE(log.has("Failed."));
    EXPECT_TRUE(QFileInfo::exists(home.path() + "/vmedit.twkw"));
    EXPECT_EQ(QFileInfo(home.path() + "/vmedit.twkw").size(), 0);
    TwClipBoardWindow again(nullptr, true, home.path());
    EXPECT_EQ(again.searchTab->buttons->topLevelItemCount(), 0);
}

// A keyword-button file that is a pipe or a folder: the window starts at once with the six
// defaults, logs the refusal, and leaves the name as it was when it goes.
TEST_F(Keys, AFileThatIsNoRegularFileGivesTheDefaultsAndStays)
{
    for (const char* kind : {"pipe", "folder"}) {
        QTemporaryDir home;
        const QString file = home.path() + "/vmedit.twkw";
        if (std::string(kind) == "pipe")
            ASSERT_TRUE(vmtest::makePipe(file.toStdString()));
        else
            ASSERT_TRUE(QDir().mkdir(file));
        int buttons = 0;
        ASSERT_TRUE(vmtest::returnsInTime(
            [&] {
                TwClipBoardWindow win(nullptr, true, home.path());
                buttons = win.searchTab->buttons->topLevelItemCount();
            },
            {file.toStdString()}))
            << kind;
        EXPECT_EQ(buttons, 6) << kind;
        EXPECT_TRUE(log.has("* The keyword button file '" + file + "' is not a regular file: it is not used")) << kind;
        EXPECT_TRUE(QFileInfo::exists(file) && !QFileInfo(file).isFile()) << kind;
    }
}

// The result views by the view mode; the focus moves along only from a result view that goes;
// another number is kept and the views stay as they were.
TEST_F(Keys, SearchViewModesAndTheFocus)
{
    World w;
    XoSearchBoard* s = w.window->searchTab;
    w.window->show();
    w.window->tabs->setCurrentWidget(s);
    w.window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.window.get()));
    QWidget* views[3] = {s->pile, s->icons, s->itemsArea};
    auto shown = [&] {
        int n = -1, count = 0;
        for (int i = 0; i < 3; ++i)
            if (!views[i]->isHidden()) n = i, ++count;
        return count == 1 ? n : -2;
    };
    EXPECT_EQ(int(s->viewMode), 0);
    EXPECT_EQ(shown(), 0);
    s->pile->setFocus();
    QApplication::processEvents();
    ASSERT_TRUE(s->pile->hasFocus());
    s->setViewMode(XoViewDetailed);
    EXPECT_EQ(shown(), 2);
    EXPECT_TRUE(s->itemsArea->hasFocus());
    s->searchLine->setFocus();
    QApplication::processEvents();
    ASSERT_TRUE(s->searchLine->hasFocus());
    s->setViewMode(XoViewIcons);
    EXPECT_EQ(shown(), 1);
    EXPECT_TRUE(s->searchLine->hasFocus());
    s->setViewMode(XoTWViewMode(7));
    EXPECT_EQ(int(s->viewMode), 7);
    EXPECT_EQ(shown(), 1);
    s->setViewMode(XoViewList);
    EXPECT_EQ(shown(), 0);
    EXPECT_EQ(int(s->viewMode), 0);
}

// The three view buttons of the search pane are toggles that follow the view mode: the list's
// button is down at first; clicking the button of the shown view leaves the list for the icons and
// the other two for the list.
TEST_F(Keys, ViewButtonsAreTogglesThatFollowTheMode)
{
    World w;
    XoSearchBoard* s = w.window->searchTab;
    w.window->show();
    w.window->tabs->setCurrentWidget(s);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.window.get()));
    QAbstractButton* buttons[3] = {s->findChild<QAbstractButton*>("buttonLB"),
                                   s->findChild<QAbstractButton*>("buttonIV"),
                                   s->findChild<QAbstractButton*>("buttonLV")};
    for (QAbstractButton* b : buttons) {
        ASSERT_NE(b, nullptr);
        EXPECT_TRUE(b->isCheckable());
    }
    auto state = [&] {
        return QString("%1%2%3:%4")
            .arg(buttons[0]->isChecked())
            .arg(buttons[1]->isChecked())
            .arg(buttons[2]->isChecked())
            .arg(int(s->viewMode));
    };
    EXPECT_EQ(state(), "100:0");
    const struct {
        int click;
        const char* after;
    } steps[] = {
        {0, "010:1"}, // the list's own button: the icons
        {1, "100:0"}, // the icons' own button: the list
        {2, "001:2"},
        {2, "100:0"}, // the details' own button: the list
        {1, "010:1"},
    };
    for (const auto& step : steps) {
        QTest::mouseClick(buttons[step.click], Qt::LeftButton);
        EXPECT_EQ(state(), step.after) << step.click;
    }
    s->setViewMode(XoViewDetailed);
    EXPECT_EQ(state(), "001:2");
}

TEST_F(Keys, ButtonsAndTheSearchLine)
{
    World w;
    XoSearchBoard* s = w.window->searchTab;
    TwNCBTabs* list = s->buttons;
    XoCBItem* f = w.pane()->addItem("F", ItemFolder, 0, nullptr);
    XoCBLeaf* v = new XoCBLeaf(f, ItemMedia, 0, media("/v.avi", {1}));
    v->initKW(false);
    XoCBLeaf* a = new XoCBLeaf(f, ItemMedia, 0, media("/a.wav", {2}));
    a->initKW(false);
    auto button = [&](const char* label) -> TwNCBTab* {
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            if (list->button(i)->label() == label) return list->button(i);
        return nullptr;
    };
    // Typed text switches the buttons whose keywords it holds, and filters the leaves.
    int changed = 0;
    QObject::connect(list, &TwNCBTabs::keywordsChanged, list, [&](XoString&) { ++changed; });
    s->searchLine->setEditText("video");
    EXPECT_EQ(QString(s->keywords), "video");
    EXPECT_TRUE(button("Video")->isOn());
    EXPECT_FALSE(button("Audio")->isOn());
    EXPECT_FALSE(v->searchRow->isHidden());
    EXPECT_TRUE(a->searchRow->isHidden());
    EXPECT_EQ(changed, 0);
    // A button switched on by hand: the only one on, the search line shows its keywords
    // without feeding back into the buttons.
    button("Audio")->activate();
    EXPECT_EQ(changed, 1);
    EXPECT_FALSE(button("Video")->isOn());
    EXPECT_TRUE(button("Audio")->isOn());
    EXPECT_EQ(s->searchLine->currentText(), "audio ");
    EXPECT_EQ(QString(list->keywords), "audio ");
    EXPECT_TRUE(v->searchRow->isHidden());
    EXPECT_FALSE(a->searchRow->isHidden());
    // With Control held a second button adds its words.
    list->mouseState = 0x200;
    button("Media files")->activate();
    EXPECT_TRUE(button("Audio")->isOn());
    EXPECT_EQ(QString(list->keywords), "audio media file ");
    list->mouseState = 0;
    // Switching one off recomposes from the others.
    button("Audio")->activate();
    EXPECT_EQ(QString(list->keywords), "media file ");
    // Editing a button's keywords through the one-line chooser.
    XoBinDialogRunner old = XoBinSetDialogRunner([](QDialog* d) {
        auto* dlg = static_cast<XoChooseStringDlg*>(d);
        dlg->valueBox()->setText("edited words");
        static_cast<QDialog*>(dlg)->accept();
        return int(QDialog::Accepted);
    });
    s->editKeywords(button("Video"), "Edit keywords for button 'Video'");
    EXPECT_EQ(QString(button("Video")->keywords), "edited words");
    XoBinSetDialogRunner(old);
}

TEST_F(Keys, SearchWordsMatchInsideWordsAndAnchor)
{
    struct Row {
        const char* search;
        const char* text;
        bool found;
    };
    const Row rows[] = {
        {"VID", "my video clip", true}, // any case, inside a word
        {"^vid", "video clip", true},   // a caret anchors at the start
        {"^vid", "my video", false},
        {"clip vid", "video clip", true}, // every word, in any order
        {"vid zzz", "video clip", false},
        {"(", "(bracketed)", false}, // no valid pattern: nothing
        {"vid (", "video (x)", false},
        {"   ", "anything", true}, // blanks find all
        {"", "", true},
        {"\t vid \t", "video", true},
    };
    for (const Row& r : rows)
        EXPECT_EQ(XoKeywordQuery(QString::fromUtf8(r.search)).matches(QString::fromUtf8(r.text)), r.found)
            << r.search << " in " << r.text;
    // Letters beyond the 8-bit range keep their case folding.
    EXPECT_TRUE(XoKeywordQuery(QString::fromUtf8("плён")).matches(QString::fromUtf8("ВИДЕОПЛЁНКА")));
    EXPECT_FALSE(XoKeywordQuery(QString::fromUtf8("плен")).matches(QString::fromUtf8("ВИДЕОПЛЁНКА")));
}

TEST_F(Keys, TypedTextKeepsItsSixteenBitForm)
{
    World w;
    XoSearchBoard* s = w.window->searchTab;
    XoCBItem* f = w.pane()->addItem("F", ItemFolder, 0, nullptr);
    XoCBLeaf* film = new XoCBLeaf(f, ItemMedia, 0, media("/one.avi", {1}));
    film->initKW(false);
    film->setName(QString::fromUtf8("Плёнка 東京"));
    XoCBLeaf* other = new XoCBLeaf(f, ItemMedia, 0, media("/two.avi", {1}));
    other->initKW(false);
    other->setName(QString::fromUtf8("Плёс"));
    const QString typed = QString::fromUtf8("плёнка 東");
    s->searchLine->setEditText(typed);
    EXPECT_EQ(QString(s->keywords), typed);
    EXPECT_FALSE(film->searchRow->isHidden());
    EXPECT_TRUE(other->searchRow->isHidden());
    // A blank search shows every leaf again, an unfinished pattern none.
    s->searchLine->setEditText("  ");
    EXPECT_FALSE(film->searchRow->isHidden());
    EXPECT_FALSE(other->searchRow->isHidden());
    s->searchLine->setEditText("[");
    EXPECT_TRUE(film->searchRow->isHidden());
    EXPECT_TRUE(other->searchRow->isHidden());
}

TEST_F(Keys, SubButtonsAndAddedWords)
{
    World w;
    TwNCBTabs* list = w.window->searchTab->buttons;
    list->clear();
    auto* media = new TwNCBTab(list, "Media", XoString("media"));
    auto* clips = new TwNCBTab(media, "Clips", XoString("clip"));
    auto* longer = new TwNCBTab(list, "Longer", XoString("vid media extra"));
    // Typed text matching a sub-button but not its parent switches it on inside the closed parent.
    list->setKeywords(XoString("clip"));
    EXPECT_TRUE(clips->isOn());
    EXPECT_FALSE(media->isOn());
    EXPECT_FALSE(media->isExpanded());
    // A plain click on the sub-button switches its parent off; the sub-button stays on.
    media->activate();
    EXPECT_TRUE(media->isOn());
    EXPECT_TRUE(media->isExpanded());
    clips->activate();
    EXPECT_FALSE(media->isOn());
    EXPECT_FALSE(media->isExpanded());
    EXPECT_TRUE(clips->isOn());
    EXPECT_EQ(QString(list->keywords), "clip ");
    // With Shift held a second button adds only the words not yet in the string, a word inside a
    // longer word counting as contained.
    list->setKeywords(XoString("video clip "));
    EXPECT_TRUE(clips->isOn());
    EXPECT_FALSE(longer->isOn());
    list->mouseState = 0x100;
    longer->activate();
    list->mouseState = 0;
    EXPECT_TRUE(longer->isOn());
    EXPECT_EQ(QString(list->keywords).split(' ', Qt::SkipEmptyParts), (QStringList{"video", "clip", "media", "extra"}));
    EXPECT_TRUE(clips->isOn());
}

// The list is one stretched column under a hidden header, sorted by name, with no frame: its
// buttons are switched, never selected.
TEST_F(Keys, TheButtonListIsOneSortedColumnThatSelectsNothing)
{
    TwNCBTabs list(nullptr);
    auto* b = new TwNCBTab(&list, "Video", XoString("video"));
    new TwNCBTab(&list, "Audio", XoString("audio"));
    EXPECT_EQ(list.columnCount(), 1);
    EXPECT_TRUE(list.header()->isHidden());
    EXPECT_EQ(list.header()->sectionResizeMode(0), QHeaderView::Stretch);
    EXPECT_TRUE(list.hasMouseTracking());
    EXPECT_EQ(list.indentation(), 22);
    EXPECT_EQ(list.selectionMode(), QAbstractItemView::NoSelection);
    EXPECT_EQ(list.frameShape(), QFrame::NoFrame);
    EXPECT_EQ(list.frameShadow(), QFrame::Plain);
    EXPECT_FALSE(b->flags() & Qt::ItemIsSelectable);
    EXPECT_EQ(labels(list.invisibleRootItem()), QStringList({"Audio", "Video"}));
}

TEST_F(Keys, ButtonFacesAndTheMouse)
{
    TwNCBTabs list(nullptr);
    auto* off = new TwNCBTab(&list, "Audio", XoString("audio"));
    auto* on = new TwNCBTab(&list, "Video", XoString("video"));
    list.resize(160, 120);
    list.show();
    on->setOn(true);
    const QColor ring = list.palette().color(QPalette::Window);
    const QColor text = list.palette().color(QPalette::Text);
    auto pixel = [&](TwNCBTab* t, int dx, int dy) {
        const QRect r = list.visualItemRect(t);
        return list.viewport()->grab().toImage().pixelColor(r.left() + dx, r.top() + dy).rgb();
    };
    struct Spot {
        TwNCBTab* tab;
        int dx, dy;
        QColor colour;
    };
    const Spot spots[] = {
        {on, 0, 0, ring},
        {on, 1, 1, ring},
        {on, 2, 2, text}, // ring, face outline
        {on, 4, 4, QColor(160, 160, 210)},
        {off, 4, 4, QColor(180, 180, 180)},
        {off, 0, 1, ring},
        {off, 3, 3, QColor(180, 180, 180)}, // no hover outline yet
    };
    for (const Spot& s : spots)
        EXPECT_EQ(pixel(s.tab, s.dx, s.dy), s.colour.rgb()) << s.tab->label().toStdString() << s.dx;
    // The mouse over a button draws its inner outline; empty space takes it away.
    const QPoint at = list.visualItemRect(off).center();
    QMouseEvent move(QEvent::MouseMove, at, list.viewport()->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(list.viewport(), &move);
    EXPECT_EQ(list.hoverTab, off);
    EXPECT_EQ(pixel(off, 3, 3), text.rgb());
    list.ontheViewport();
    EXPECT_EQ(pixel(off, 3, 3), QColor(180, 180, 180).rgb());
    // A left press anywhere in the row switches the button; a right press does not; a double
    // click is one more press.
    QTest::mousePress(list.viewport(), Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_TRUE(off->isOn());
    EXPECT_FALSE(on->isOn());
    QTest::mouseRelease(list.viewport(), Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_EQ(list.mouseState, 1);
    QTest::mousePress(list.viewport(), Qt::RightButton, Qt::ShiftModifier, at);
    EXPECT_EQ(list.mouseState, 2 | 0x100);
    EXPECT_TRUE(off->isOn());
    QTest::mouseRelease(list.viewport(), Qt::RightButton, Qt::NoModifier, at);
    QMouseEvent twice(QEvent::MouseButtonDblClick, at, list.viewport()->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(list.viewport(), &twice);
    EXPECT_FALSE(off->isOn());
    EXPECT_EQ(list.mouseState, 2);
    // Control held at the press keeps the other button on.
    QTest::mousePress(list.viewport(), Qt::LeftButton, Qt::NoModifier, list.visualItemRect(on).center());
    QTest::mousePress(list.viewport(), Qt::LeftButton, Qt::ControlModifier, at);
    EXPECT_TRUE(on->isOn());
    EXPECT_TRUE(off->isOn());
    EXPECT_EQ(list.mouseState, 1 | 0x200);
}

// The button under a right press stays the hover button when the mouse leaves (its menu is
// open); a right double click toggles nothing; typing the current search text again changes
// nothing; editing the keywords of a button that is off leaves the search text; rows are 4
// pixels taller than a plain list's.
TEST_F(Keys, RightPressHoverRetypedTextAndAnOffButtonsEdit)
{
    TwNCBTabs list(nullptr);
    auto* audio = new TwNCBTab(&list, "Audio", XoString("audio"));
    auto* any = new TwNCBTab(&list, "Any", XoString(""));
    list.resize(160, 120);
    list.show();
    const QPoint at = list.visualItemRect(audio).center();
    QEvent leave(QEvent::Leave);

    list.ontheItem(audio);
    QTest::mousePress(list.viewport(), Qt::RightButton, Qt::NoModifier, at);
    QCoreApplication::sendEvent(&list, &leave);
    EXPECT_EQ(list.hoverTab, audio) << "a right press keeps the hover button";
    QTest::mouseRelease(list.viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QCoreApplication::sendEvent(&list, &leave);
    EXPECT_EQ(list.hoverTab, nullptr);

    QMouseEvent twice(QEvent::MouseButtonDblClick, at, list.viewport()->mapToGlobal(at), Qt::RightButton,
                      Qt::RightButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list.viewport(), &twice);
    EXPECT_FALSE(audio->isOn()) << "a right double click";

    int changed = 0;
    QObject::connect(&list, &TwNCBTabs::keywordsChanged, &list, [&](XoString&) { ++changed; });
    audio->activate();
    ASSERT_TRUE(audio->isOn());
    ASSERT_FALSE(any->isOn());
    ASSERT_EQ(QString(list.keywords), "audio ");
    list.setKeywords(XoString("audio "));
    EXPECT_FALSE(any->isOn()) << "the same text again";
    EXPECT_TRUE(audio->isOn());

    QObject::connect(&list, &TwNCBTabs::keywordsEdit, &list,
                     [](TwNCBTab* t, QString) { t->keywords = XoString("edited"); });
    changed = 0;
    list.ontheItem(any);
    list.menuActivated(4);
    EXPECT_EQ(QString(any->keywords), "edited");
    EXPECT_FALSE(any->isOn());
    EXPECT_TRUE(audio->isOn());
    EXPECT_EQ(QString(list.keywords), "audio ");
    EXPECT_EQ(changed, 0);

    QTreeWidget plain;
    plain.setFont(list.font());
    auto* row = new QTreeWidgetItem(&plain, {QStringLiteral("Audio")});
    row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
    row->setCheckState(0, Qt::Unchecked);
    plain.show();
    EXPECT_EQ(list.visualItemRect(audio).height(), plain.visualItemRect(row).height() + 4);
}

// Editing the keywords of a button that is on recomposes the search text: with Shift held at the
// right click from every button on, the edited one with its new words, the others staying on;
// without it the edited button becomes the only one on.
TEST_F(Keys, EditingAButtonThatIsOnRecomposesTheSearchText)
{
    TwNCBTabs list(nullptr);
    auto* audio = new TwNCBTab(&list, "Audio", XoString("audio"));
    auto* video = new TwNCBTab(&list, "Video", XoString("video"));
    QString typed;
    QObject::connect(&list, &TwNCBTabs::keywordsEdit, &list,
                     [&](TwNCBTab* t, QString) { t->keywords = XoString(typed); });
    list.mouseState = 0x100;
    audio->activate();
    video->activate();
    ASSERT_EQ(QString(list.keywords), "audio video ");

    list.ontheItem(video);
    list.mouseState = 2 | 0x100;
    typed = "clip";
    list.menuActivated(4);
    EXPECT_EQ(QString(list.keywords), "audio clip ") << "Shift: the old words of the edited button go";
    EXPECT_TRUE(audio->isOn());
    EXPECT_TRUE(video->isOn());

    list.mouseState = 2;
    typed = "frame";
    list.menuActivated(4);
    EXPECT_EQ(QString(list.keywords), "frame ");
    EXPECT_FALSE(audio->isOn());
    EXPECT_TRUE(video->isOn());
}

TEST_F(Keys, MenusMakeEditAndDeleteButtons)
{
    World w;
    XoSearchBoard* s = w.window->searchTab;
    TwNCBTabs* list = s->buttons;
    list->clear();
    QList<QList<int>> shown;
    int choice = -1;
    XoBinMenuRunner oldMenu = XoBinSetMenuRunner([&](QWidget*, const QList<XoBinMenuEntry>& entries) {
        QList<int> ids;
        for (const XoBinMenuEntry& e : entries) ids << e.id;
        shown << ids;
        return choice;
    });
    QString typed;
    int dialogs = 0;
    XoBinDialogRunner oldDialog = XoBinSetDialogRunner([&](QDialog* d) {
        ++dialogs;
        auto* dlg = static_cast<XoChooseStringDlg*>(d);
        dlg->valueBox()->setText(typed);
        static_cast<QDialog*>(dlg)->accept();
        return int(QDialog::Accepted);
    });
    std::vector<XoPrompt> asked;
    int answer = 1;
    XoPrompter oldPrompt = XoSetPrompter([&](const XoPrompt& q) {
        asked.push_back(q);
        return answer;
    });
    // Over empty space only "New"; with an empty search text it asks first, and Cancel ends it.
    choice = 1;
    list->popupMenu();
    EXPECT_EQ(shown.last(), (QList<int>{1}));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].buttons, (QStringList{"Create &anyway", "&Cancel"}));
    EXPECT_EQ(asked[0].defaultButton, 1);
    EXPECT_EQ(dialogs, 0);
    EXPECT_EQ(list->topLevelItemCount(), 0);
    // A search text of blanks is not warned about; the named button holds it and is on.
    s->searchLine->setEditText("  ");
    typed = "Blank";
    list->popupMenu();
    EXPECT_EQ(asked.size(), 1u);
    ASSERT_EQ(list->topLevelItemCount(), 1);
    EXPECT_EQ(list->button(0)->label(), "Blank");
    EXPECT_TRUE(list->button(0)->isOn());
    s->searchLine->setEditText("video");
    typed = "Vid";
    list->popupMenu();
    TwNCBTab* vid = list->button(1)->label() == "Vid" ? list->button(1) : list->button(0);
    EXPECT_EQ(QString(vid->keywords), "video");
    EXPECT_TRUE(vid->isOn());
    // Over a button: edit, delete, a separator, new. Editing the keywords of a button that is on
    // runs the search with its new words.
    list->ontheItem(vid);
    choice = 4;
    typed = "audio";
    list->popupMenu();
    EXPECT_EQ(shown.last(), (QList<int>{4, 2, XoBinMenuEntry::Separator, 1}));
    EXPECT_EQ(QString(vid->keywords), "audio");
    EXPECT_EQ(QString(s->keywords), "audio ");
    // Deleting it leaves the text to the buttons still on.
    choice = 2;
    list->popupMenu();
    EXPECT_EQ(list->topLevelItemCount(), 1);
    EXPECT_EQ(list->hoverTab, nullptr);
    EXPECT_EQ(QString(s->keywords), "");
    XoSetPrompter(oldPrompt);
    XoBinSetDialogRunner(oldDialog);
    XoBinSetMenuRunner(oldMenu);
}

// Loading and saving the keyword buttons report at level 1 only: a log kept at level 0 gets none of
// their lines, one at level 1 every one of them.
TEST_F(Keys, LoadingAndSavingReportAtLevelOne)
{
    ASSERT_TRUE(writeBytes(path("one.twkw"), button("Only", "o")));
    for (int level : {0, 1}) {
        SCOPED_TRACE(level);
        log.log.level = level;
        TwNCBTabs list(nullptr);
        EXPECT_EQ(list.loadFrom(local("missing.twkw")), 0);
        EXPECT_EQ(log.has("0 buttons loaded."), level == 1);
        EXPECT_EQ(list.loadFrom(local("one.twkw")), 1);
        EXPECT_EQ(log.has("Loading keyword buttons..."), level == 1);
        EXPECT_EQ(log.has("1 buttons loaded."), level == 1);
        EXPECT_EQ(list.saveTo(local("back.twkw")), 1);
        EXPECT_EQ(log.has("Saving keyword buttons..."), level == 1);
        EXPECT_EQ(log.has("Done."), level == 1);
        if (level == 0) EXPECT_TRUE(log.lines().isEmpty());
    }
    log.log.level = 1;
}

// The search pane's result views fill the right side of its splitter, edge to edge.
TEST_F(Keys, SearchResultViewsFillTheirSideOfTheSplitter)
{
    World w;
    XoSearchBoard* s = w.window->searchTab;
    w.window->resize(800, 500);
    w.window->show();
    w.window->tabs->setCurrentWidget(s);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.window.get()));
    QWidget* box = s->pile->parentWidget();
    ASSERT_EQ(box->parentWidget(), s->splitter);
    for (XoTWViewMode mode : {XoViewList, XoViewIcons, XoViewDetailed}) {
        s->setViewMode(mode);
        QApplication::processEvents();
        QWidget* views[3] = {s->pile, s->icons, s->itemsArea};
        SCOPED_TRACE(int(mode));
        EXPECT_EQ(views[int(mode)]->geometry(), box->rect());
    }
}

// Without a keyword-button file the pane makes its six buttons without trying to read one: nothing
// about loading buttons reaches the log. With a file, its reading is logged.
TEST_F(Keys, AFirstStartReadsNoButtonFile)
{
    QTemporaryDir home;
    {
        TwClipBoardWindow win(nullptr, true, home.path());
        EXPECT_EQ(win.searchTab->buttons->topLevelItemCount(), 6);
        EXPECT_FALSE(log.has("Loading keyword buttons..."));
        EXPECT_FALSE(log.has("buttons loaded."));
    }
    ASSERT_TRUE(QFileInfo::exists(home.path() + "/vmedit.twkw")); // written as the window went
    TwClipBoardWindow again(nullptr, true, home.path());
    EXPECT_EQ(again.searchTab->buttons->topLevelItemCount(), 6);
    EXPECT_TRUE(log.has("Loading keyword buttons..."));
    EXPECT_TRUE(log.has("6 buttons loaded."));
}

// A button's face and outlines reach the same distance from every edge: the ring two pixels wide,
// the face outline on the next pixel in, the hover outline one further in, on the right and at the
// bottom as at the left and the top.
TEST_F(Keys, ButtonFaceEdgesOnEverySide)
{
    TwNCBTabs list(nullptr);
    auto* tab = new TwNCBTab(&list, "V", XoString("video"));
    list.resize(160, 120);
    list.show();
    const QColor ring = list.palette().color(QPalette::Window);
    const QColor text = list.palette().color(QPalette::Text);
    const QColor face(180, 180, 180);
    const QRect r = list.visualItemRect(tab);
    const int w = r.width(), h = r.height();
    ASSERT_GT(w, 20);
    ASSERT_GT(h, 10);
    auto pixel = [&](int dx, int dy) { return list.viewport()->grab().toImage().pixelColor(r.left() + dx, r.top() + dy).rgb(); };
    for (bool hover : {false, true}) {
        SCOPED_TRACE(hover);
        if (hover)
            list.ontheItem(tab);
        else
            list.ontheViewport();
        const struct {
            int dx, dy;
            QColor colour;
        } spots[] = {
            {w - 1, 4, ring},   {w - 2, 4, ring},   {w - 3, 4, text},   {w - 4, 4, hover ? text : face},
            {w - 5, 4, face},   {4, h - 1, ring},   {4, h - 2, ring},   {4, h - 3, text},
            {4, h - 4, hover ? text : face},        {4, h - 5, face},   {3, 4, hover ? text : face},
            {4, 3, hover ? text : face},
        };
        for (const auto& s : spots) EXPECT_EQ(pixel(s.dx, s.dy), s.colour.rgb()) << s.dx << "," << s.dy;
    }
}

// The button the mouse reaches is repainted with its outline at once, and so is the one it left;
// empty space repaints the last one: nothing else has to repaint the list.
TEST_F(Keys, HoverRepaintsTheButtonsItReachesAndLeaves)
{
    TwNCBTabs list(nullptr);
    auto* a = new TwNCBTab(&list, "Audio", XoString("audio"));
    auto* v = new TwNCBTab(&list, "Video", XoString("video"));
    list.resize(160, 120);
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    struct Painted : QObject {
        QRegion region;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Paint) region += static_cast<QPaintEvent*>(e)->region();
            return false;
        }
    } painted;
    QApplication::processEvents();
    list.viewport()->installEventFilter(&painted);
    const QRect ra = list.visualItemRect(a), rv = list.visualItemRect(v);
    ASSERT_FALSE(ra.intersects(rv));
    auto step = [&](const std::function<void()>& act, const std::vector<QRect>& rects) {
        painted.region = QRegion();
        act();
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return std::all_of(rects.begin(), rects.end(), [&](const QRect& r) { return painted.region.contains(r); }); },
            30000));
    };
    step([&] { list.ontheItem(a); }, {ra});
    EXPECT_EQ(a->hover, 1);
    step([&] { list.ontheItem(v); }, {ra, rv});
    EXPECT_EQ(a->hover, 0);
    EXPECT_EQ(v->hover, 1);
    step([&] { list.ontheViewport(); }, {rv});
    EXPECT_EQ(v->hover, 0);
    list.viewport()->removeEventFilter(&painted);
}

// Writing the buttons reports a write that falls short at any byte, in any button or child: only
// the whole list is a success, and a success gives the number of buttons written.
TEST_F(Keys, AShortWriteAnywhereInTheButtonsIsReported)
{
    TwNCBTabs list(nullptr);
    auto* top = new TwNCBTab(&list, QStringLiteral("Top"), XoString("top"));
    new TwNCBTab(top, QStringLiteral("Child a"), XoString("a"));
    new TwNCBTab(top, QStringLiteral("Child b"), XoString("b"));
    new TwNCBTab(&list, QStringLiteral("Second"), XoString("two"));
    const Bytes whole = cat({button("Second", "two"), button("Top", "top", {button("Child a", "a"), button("Child b", "b")})});
    const int size = list.save(nullptr, nullptr);
    ASSERT_EQ(size, int(whole.size()));
    std::vector<char> buf(size_t(size) + 2, '\0');
    int wrong = 0;
    for (int room = 1; room <= size + 1; ++room) {
        FILE* out = fmemopen(buf.data(), size_t(room), "wb");
        ASSERT_NE(out, nullptr) << room;
        std::setvbuf(out, nullptr, _IONBF, 0);
        const int r = list.save(out, nullptr);
        std::fclose(out);
        if (r != (room >= size ? 4 : 0) && ++wrong <= 5) ADD_FAILURE() << "room " << room << " of " << size << ": " << r;
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(Bytes(buf.begin(), buf.begin() + size), whole);
    // One button alone, and its children.
    const int one = list.save(nullptr, top);
    for (int room = 1; room <= one; ++room) {
        FILE* out = fmemopen(buf.data(), size_t(room), "wb");
        ASSERT_NE(out, nullptr) << room;
        std::setvbuf(out, nullptr, _IONBF, 0);
        const int r = list.save(out, top);
        std::fclose(out);
        if (r != (room >= one ? 3 : 0) && ++wrong <= 5) ADD_FAILURE() << "top, room " << room << " of " << one << ": " << r;
    }
    EXPECT_EQ(wrong, 0);
}

// The search pane keeps a margin of two pixels round its contents on every side.
TEST_F(Keys, TheSearchPaneKeepsTwoPixelsRoundItsContents)
{
    World w;
    XoSearchBoard* s = w.window->searchTab;
    ASSERT_NE(s->layout(), nullptr);
    EXPECT_EQ(s->layout()->contentsMargins(), QMargins(2, 2, 2, 2));
    w.window->resize(700, 500);
    w.window->show();
    w.window->tabs->setCurrentWidget(s);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.window.get()));
    s->layout()->activate();
    EXPECT_EQ(s->splitter->orientation(), Qt::Horizontal);
    const QRect g = s->splitter->geometry();
    EXPECT_EQ(g.left(), 2);
    EXPECT_EQ(s->width() - 1 - g.right(), 2);
    EXPECT_EQ(s->height() - 1 - g.bottom(), 2);
    // The row above the splitter starts two pixels in from the top.
    QWidget* first = s->searchLabel;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->geometry().left(), 2);
    EXPECT_LE(first->geometry().top(), 2 + (s->searchLine->height() - first->height()) / 2 + 1);
    EXPECT_GE(first->geometry().top(), 2);
}
