// Keyword buttons: the keyword-button file (nested and foreign records, short strings, labels
// beyond Latin-1, the empty list), the six defaults of a first start, and the search pane's
// keyword slots.
#include <QDialog>
#include <QComboBox>
#include <QLineEdit>

#include "bintest.h"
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
