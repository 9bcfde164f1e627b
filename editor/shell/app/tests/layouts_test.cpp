// The window layout registry and the Windows menu offscreen on a 1024 x 768 screen: registration,
// the stored blocks (read back by a Python reader of the configuration format), reading, saving,
// choosing and deleting layouts, and the first and the next start of the main window.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QStyleFactory>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "ffjudge.h"
#include "twstorydlg.h"
#include "twwinarranger.h"
#include "twwingeo.h"
#include "vavavure.h"
#include "vmmain.h"
#include "vmscripted.h"
#include "xochoosers.h"
#include "xoconfig.h"
#include "xohistory.h"
#include "xolog.h"
#include "xoprompter.h"
#include "xowflags.h"
#include "xowinarrangerchild.h"
#if VM_MAINWIN_BIN
#include <cstdio>
#include <cstring>
#include <fstream>

#include "twclipboardwindow.h"
#include "testinputformat.h"
#include "twmedia.h"
#include "twtunemedias.h"
#include "xocbitem.h"
#include "xobinviews.h"
#include "xobinseams.h"
#include "xoclipboard.h"
#include "xorip.h"
#if VM_MAINWIN_MPLAYER
#include "twtrimctrl.h"
#endif
#endif

extern VaVavure* Vmkernel;

QT_BEGIN_NAMESPACE
inline void PrintTo(const QPoint& p, std::ostream* os) { *os << "(" << p.x() << ", " << p.y() << ")"; }
inline void PrintTo(const QRect& r, std::ostream* os)
{
    *os << "(" << r.x() << ", " << r.y() << ") " << r.width() << " x " << r.height();
}
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

std::string g_home, g_program;

struct Question {
    QString caption, text;
};
std::vector<Question> g_asked;
std::deque<QString> g_answers; // button texts; none left: the default button
std::deque<QString> g_names;   // what the layout name chooser is given; none left: Cancel

int scripted(const XoPrompt& q)
{
    if (q.dialog && q.caption == QStringLiteral("Entitle current windows Layout")) {
        if (g_names.empty()) return 1;
        const QString name = g_names.front();
        g_names.pop_front();
        QTimer::singleShot(0, [name] {
            auto* d = qobject_cast<XoChooseStringDlg*>(QApplication::activeModalWidget());
            if (!d) return;
            d->valueBox()->setText(name);
            QMetaObject::invokeMethod(d, "accept");
        });
        return q.dialog();
    }
    g_asked.push_back({q.caption, q.text});
    if (g_answers.empty()) return q.defaultButton;
    const int at = VmMatchAnswer(q, g_answers.front());
    g_answers.pop_front();
    return at >= 0 ? at : q.defaultButton;
}

QByteArray block(std::initializer_list<double> v)
{
    return TwWingeo::encodeSlot({*v.begin(), v.begin()[1], v.begin()[2], v.begin()[3], v.begin()[4]});
}

void setBlock(void* cfg, int layout, const char* key, const QByteArray& b)
{
    const QByteArray section = "WindowLayouts/Layout" + QByteArray::number(layout);
    InifSet(cfg, section.constData(), key, INIF_BLOCK, b.constData(), int(b.size()));
}

void setName(void* cfg, int layout, const char* name)
{
    const QByteArray section = "WindowLayouts/Layout" + QByteArray::number(layout);
    InifSet(cfg, section.constData(), "Name", INIF_TEXT, name, int(std::strlen(name)) + 1);
}

QStringList texts(QMenu* m)
{
    QStringList out;
    for (QAction* a : m->actions()) out << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return out;
}

QAction* item(QMenu* m, const QString& text)
{
    for (QAction* a : m->actions())
        if (a->text() == text) return a;
    return nullptr;
}

// The registry on a workspace of its own: windows framed in it, the layouts in a store of its own.
struct Registry : ::testing::Test {
    QWidget* top = nullptr;
    TwWinArranger* ws = nullptr;
    void* cfg = nullptr;

    void SetUp() override
    {
        TwWingeo::clear();
        cfg = InifAlloc();
        TwWingeo::cfg = cfg;
        top = new QWidget;
        ws = new TwWinArranger(top);
        ws->setGeometry(0, 0, 1024, 740);
        top->resize(1024, 740);
        top->show();
        QCoreApplication::processEvents();
    }
    void TearDown() override
    {
        TwWingeo::clear();
        TwWingeo::cfg = nullptr;
        delete top;
        InifFree(cfg);
    }
    QWidget* window(const QString& title)
    {
        auto* w = new QWidget(ws);
        XoSetWFlags(w, XoToolWindowStyle | WStyle_MinMax);
        w->setWindowTitle(title);
        w->resize(200, 150);
        w->show();
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
        return w;
    }
    QRect frameOf(QWidget* w) { return ws->findChild(w) ? ws->findChild(w)->geometry() : QRect(); }
};

} // namespace

TEST_F(Registry, RegistrationGivesDefaultsIdsAndKeys)
{
    QWidget *a = window("a"), *b = window("b"), *c = window("c");
    TwWingeo* ra = TwWingeo::registerWidget("Browser", "clipboardSize", a, true);
    TwWingeo* rb = TwWingeo::registerWidget("Scope:one", nullptr, b, false);
    TwWingeo* rc = TwWingeo::registerWidget("Timeline", "storySize", c, true);
    EXPECT_EQ(ra->menuId, 4145);
    EXPECT_EQ(rb->menuId, 90001);
    EXPECT_EQ(rc->menuId, 4147);
    EXPECT_STREQ(rb->key, "Scope:one");
    EXPECT_EQ(TwWingeo::keyOfId(4147), int(Qt::Key_F4));
    EXPECT_EQ(TwWingeo::keyOfId(4156), 0);
    EXPECT_EQ(TwWingeo::keyOfId(0x401030 + 7), (Qt::CTRL | Qt::Key_F8).toCombined());
    for (const XoArrange::LayoutSlot& s : rc->geometries) {
        EXPECT_DOUBLE_EQ(s.x, 0.25);
        EXPECT_DOUBLE_EQ(s.height, 0.5);
        EXPECT_DOUBLE_EQ(s.shown, 1.0);
    }
    // The list in registration order; a name again only takes the new widget.
    EXPECT_EQ(TwWingeo::list, ra);
    EXPECT_EQ(ra->next, rb);
    EXPECT_EQ(rc->previous, rb);
    ra->geometries[3].x = 0.5;
    EXPECT_EQ(TwWingeo::registerWidget("Browser", "other", b, false), ra);
    EXPECT_EQ(ra->widget, b);
    EXPECT_STREQ(ra->key, "clipboardSize");
    EXPECT_EQ(ra->menuId, 4145);
    EXPECT_DOUBLE_EQ(ra->geometries[3].x, 0.5);
    EXPECT_EQ(rc->next, nullptr);
}

TEST_F(Registry, PlacesFarOffTheScreenComeBackAt64)
{
    QWidget *far = window("far"), *out = window("out");
    TwWingeo::registerWidget("far", "farSize", far, true);
    TwWingeo::registerWidget("out", "outSize", out, true);
    setName(cfg, 0, "L");
    // 200 pixels right of the right edge, and 100 pixels over it.
    setBlock(cfg, 0, "farSize", block({1224.0 / 1024, 100.0 / 768, 200.0 / 1024, 150.0 / 768, 1.0}));
    setBlock(cfg, 0, "outSize", block({924.0 / 1024, 300.0 / 768, 200.0 / 1024, 150.0 / 768, 1.0}));
    const int zero = 0;
    InifSet(cfg, "WindowLayouts", "CurrentLayout", INIF_INT, &zero, 4);
    TwWingeo::readLayouts();
    EXPECT_EQ(TwWingeo::totallays, 1);
    EXPECT_EQ(TwWingeo::curlay, 0);
    EXPECT_EQ(frameOf(far), QRect(64, 64, 200, 150));
    EXPECT_EQ(frameOf(out), QRect(924, 300, 200, 150));
}

TEST_F(Registry, BadBlocksCountAsMissingKeys)
{
    QWidget* w[4] = {window("short"), window("nan"), window("huge"), window("good")};
    const char* keys[4] = {"short", "nan", "huge", "good"};
    for (int i = 0; i < 4; ++i) TwWingeo::registerWidget(keys[i], nullptr, w[i], true);
    setName(cfg, 0, "L");
    setBlock(cfg, 0, "short", block({0.1, 0.1, 0.2, 0.2, 1.0}).left(39));
    setBlock(cfg, 0, "nan", block({std::numeric_limits<double>::quiet_NaN(), 0.1, 0.2, 0.2, 1.0}));
    setBlock(cfg, 0, "huge", block({0.1, 0.1, 5.0, 0.2, 1.0}));
    setBlock(cfg, 0, "good", block({0.125, 0.25, 0.25, 0.25, 1.0}));
    TwWingeo::readLayouts();
    ASSERT_EQ(TwWingeo::totallays, 1);
    for (int i = 0; i < 3; ++i) {
        const XoArrange::LayoutSlot& s = TwWingeo::findName(keys[i])->geometries[0];
        EXPECT_DOUBLE_EQ(s.shown, -1.0) << keys[i];
        EXPECT_DOUBLE_EQ(s.x, 0.25) << keys[i];
        EXPECT_DOUBLE_EQ(s.width, 0.5) << keys[i];
    }
    const XoArrange::LayoutSlot& g = TwWingeo::findName("good")->geometries[0];
    EXPECT_DOUBLE_EQ(g.x, 0.125);
    EXPECT_DOUBLE_EQ(g.shown, 1.0);
    // Applying the layout hides the three and places the fourth.
    TwWingeo::changeLayout(0);
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(w[i]->isVisible()) << keys[i];
    EXPECT_TRUE(w[3]->isVisible());
    EXPECT_EQ(frameOf(w[3]), QRect(128, 192, 256, 192));
}

// A stored window may be up to four screens wide and high; anything larger is not a layout.
TEST(Slots, SizesUpToFourScreensDecode)
{
    struct Case {
        double w, h;
        bool ok;
    } cases[] = {{4.0, 0.5, true},  {0.5, 4.0, true},  {4.0000001, 0.5, false}, {0.5, 4.0000001, false},
                 {0.5, 5.0, false}, {5.0, 5.0, false}, {0.0, 0.0, true}};
    for (const Case& c : cases) {
        XoArrange::LayoutSlot s{-1, -1, -1, -1, -1};
        EXPECT_EQ(TwWingeo::decodeSlot(block({0.1, 0.2, c.w, c.h, 1.0}), &s), c.ok) << c.w << " x " << c.h;
        if (c.ok) {
            EXPECT_DOUBLE_EQ(s.width, c.w);
            EXPECT_DOUBLE_EQ(s.height, c.h);
            EXPECT_DOUBLE_EQ(s.y, 0.2);
        } else {
            EXPECT_DOUBLE_EQ(s.x, -1); // left alone
        }
    }
}

// Blocks of a width or a height up to four screens are taken, larger ones are not.
TEST_F(Registry, BlocksUpToFourScreensWideOrHighAreTaken)
{
    struct Row {
        const char* key;
        double width, height;
        bool taken;
    } rows[] = {{"w4", 4.0, 0.2, true}, {"h4", 0.2, 4.0, true}, {"w5", 4.0001, 0.2, false}, {"h5", 0.2, 4.0001, false}};
    for (const Row& r : rows) TwWingeo::registerWidget(r.key, nullptr, window(r.key), true);
    setName(cfg, 0, "L");
    for (const Row& r : rows) setBlock(cfg, 0, r.key, block({0.1, 0.1, r.width, r.height, 1.0}));
    TwWingeo::readLayouts();
    ASSERT_EQ(TwWingeo::totallays, 1);
    for (const Row& r : rows) {
        const XoArrange::LayoutSlot& g = TwWingeo::findName(r.key)->geometries[0];
        EXPECT_DOUBLE_EQ(g.shown, r.taken ? 1.0 : -1.0) << r.key;
        EXPECT_DOUBLE_EQ(g.width, r.taken ? r.width : 0.5) << r.key;
        EXPECT_DOUBLE_EQ(g.height, r.taken ? r.height : 0.5) << r.key;
    }
}

// "CurrentLayout" from -1 to 7 is taken; other values count as -1.
TEST_F(Registry, CurrentLayoutOutsideMinusOneToSevenCountsAsNone)
{
    for (const int stored : {-2, -1, 0, 7, 8}) {
        SCOPED_TRACE(stored);
        TwWingeo::clear();
        TwWingeo::cfg = cfg;
        for (int i = 0; i < 8; ++i) setName(cfg, i, ("L" + std::to_string(i)).c_str());
        InifSet(cfg, "WindowLayouts", "CurrentLayout", INIF_INT, &stored, 4);
        TwWingeo::readLayouts();
        ASSERT_EQ(TwWingeo::totallays, 8);
        EXPECT_EQ(TwWingeo::curlay, stored >= -1 && stored <= 7 ? stored : -1);
    }
}

// The keys of the menu ids: F2 to F12 for the listed windows, none from F13 on; Ctrl+F1 to
// Ctrl+F8 for the eight layouts.
TEST(WingeoKeys, ListedWindowsAndLayouts)
{
    EXPECT_EQ(TwWingeo::keyOfId(4145), int(Qt::Key_F2));
    EXPECT_EQ(TwWingeo::keyOfId(4155), int(Qt::Key_F12));
    EXPECT_EQ(TwWingeo::keyOfId(4156), 0);
    EXPECT_EQ(TwWingeo::keyOfId(4144), 0);
    EXPECT_EQ(TwWingeo::keyOfId(90000), 0);
    EXPECT_EQ(TwWingeo::keyOfId(0x401030), int(Qt::CTRL) | int(Qt::Key_F1));
    EXPECT_EQ(TwWingeo::keyOfId(0x401037), int(Qt::CTRL) | int(Qt::Key_F8));
    EXPECT_EQ(TwWingeo::keyOfId(0x401038), 0);
    EXPECT_EQ(TwWingeo::keyOfId(0x40102f), 0);
}

TEST_F(Registry, DeletingTheMiddleOfThreeKeepsNamesWithTheirGeometry)
{
    QWidget* w = window("w");
    TwWingeo* r = TwWingeo::registerWidget("w", nullptr, w, true);
    const char* names[3] = {"one", "two", "three"};
    for (int i = 0; i < 3; ++i) {
        setName(cfg, i, names[i]);
        setBlock(cfg, i, "w", block({0.125 * (i + 1), 0.125, 0.25, 0.25, 1.0}));
    }
    const int middle = 1;
    InifSet(cfg, "WindowLayouts", "CurrentLayout", INIF_INT, &middle, 4);
    TwWingeo::readLayouts();
    ASSERT_EQ(TwWingeo::totallays, 3);
    EXPECT_EQ(frameOf(w).topLeft(), QPoint(256, 96));
    TwWingeo::deleteLayout();
    EXPECT_EQ(TwWingeo::totallays, 2);
    EXPECT_STREQ(TwWingeo::layoutnames[0], "one");
    EXPECT_STREQ(TwWingeo::layoutnames[1], "three");
    EXPECT_DOUBLE_EQ(r->geometries[0].x, 0.125);
    EXPECT_DOUBLE_EQ(r->geometries[1].x, 0.375);
    // The layout now at the deleted index is current and applied.
    EXPECT_EQ(TwWingeo::curlay, 1);
    EXPECT_EQ(frameOf(w).topLeft(), QPoint(384, 96));
    // Deleting the last one: the one before it becomes current.
    TwWingeo::deleteLayout();
    EXPECT_EQ(TwWingeo::curlay, 0);
    EXPECT_EQ(frameOf(w).topLeft(), QPoint(128, 96));
}

// Deleting the first layout moves the next one into its place; with no layout current, or the
// current index past the list, nothing is deleted.
TEST_F(Registry, DeletingTheFirstAndTheOnlyLayout)
{
    QWidget* w = window("w");
    TwWingeo* r = TwWingeo::registerWidget("w", nullptr, w, true);
    const char* names[2] = {"one", "two"};
    for (int i = 0; i < 2; ++i) {
        setName(cfg, i, names[i]);
        setBlock(cfg, i, "w", block({0.125 * (i + 1), 0.125, 0.25, 0.25, 1.0}));
    }
    const int first = 0;
    InifSet(cfg, "WindowLayouts", "CurrentLayout", INIF_INT, &first, 4);
    TwWingeo::readLayouts();
    ASSERT_EQ(TwWingeo::totallays, 2);
    ASSERT_EQ(TwWingeo::curlay, 0);
    TwWingeo::curlay = -1;
    TwWingeo::deleteLayout();
    TwWingeo::curlay = 2;
    TwWingeo::deleteLayout();
    EXPECT_EQ(TwWingeo::totallays, 2);
    EXPECT_STREQ(TwWingeo::layoutnames[0], "one");
    TwWingeo::curlay = 0;
    TwWingeo::deleteLayout();
    ASSERT_EQ(TwWingeo::totallays, 1);
    EXPECT_STREQ(TwWingeo::layoutnames[0], "two");
    EXPECT_STREQ(TwWingeo::layoutnames[1], "");
    EXPECT_DOUBLE_EQ(r->geometries[0].x, 0.25);
    EXPECT_EQ(TwWingeo::curlay, 0);
    EXPECT_EQ(frameOf(w).topLeft(), QPoint(256, 96));
    // the only one left: none is current after it
    TwWingeo::deleteLayout();
    EXPECT_EQ(TwWingeo::totallays, 0);
    EXPECT_EQ(TwWingeo::curlay, -1);
    EXPECT_STREQ(TwWingeo::layoutnames[0], "");
    EXPECT_EQ(frameOf(w).topLeft(), QPoint(256, 96)); // the windows stay where they are
}

TEST_F(Registry, ChoosingAnotherLayoutAndBackRestoresTheUsersArrangement)
{
    QWidget* w = window("w");
    TwWingeo::registerWidget("w", nullptr, w, true);
    setName(cfg, 0, "A");
    setName(cfg, 1, "B");
    setBlock(cfg, 0, "w", block({0.125, 0.125, 0.25, 0.25, 1.0}));
    setBlock(cfg, 1, "w", block({0.5, 0.5, 0.25, 0.25, 1.0}));
    TwWingeo::readLayouts();
    EXPECT_EQ(TwWingeo::curlay, -1); // no current index stored
    TwWingeo::changeLayout(0);
    EXPECT_EQ(frameOf(w), QRect(128, 96, 256, 192));
    ws->findChild(w)->move(300, 200);
    TwWingeo::changeLayout(1);
    EXPECT_EQ(frameOf(w).topLeft(), QPoint(512, 384));
    TwWingeo::changeLayout(0);
    EXPECT_EQ(frameOf(w).topLeft(), QPoint(300, 200));
    // A hidden window is stored hidden and comes back hidden.
    w->hide();
    TwWingeo::changeLayout(1);
    EXPECT_TRUE(w->isVisible());
    TwWingeo::changeLayout(0);
    EXPECT_FALSE(w->isVisible());
}

TEST_F(Registry, StoredBlocksReadByAPythonReader)
{
    QWidget *a = window("a"), *late = window("late");
    TwWingeo::registerWidget("a", "aSize", a, true);
    setName(cfg, 0, "A");
    setName(cfg, 1, "B");
    setBlock(cfg, 0, "aSize", block({0.125, 0.125, 0.25, 0.25, 1.0}));
    setBlock(cfg, 1, "aSize", block({0.5, 0.5, 0.25, 0.25, 1.0}));
    const int zero = 0;
    InifSet(cfg, "WindowLayouts", "CurrentLayout", INIF_INT, &zero, 4);
    TwWingeo::readLayouts();
    // Registered after the layouts were read: layout 0 (current) takes its place, 1 the defaults.
    TwWingeo::registerWidget("late", "lateSize", late, true);
    TwWingeo::storeLayouts();
    const std::string file = g_home + "/layouts.cfg";
    ASSERT_TRUE(InifSave(cfg, file.c_str()));
    const std::string script =
        "import struct, subprocess, sys\n"
        "out = subprocess.run([sys.executable, sys.argv[1], sys.argv[2]], capture_output=True, text=True).stdout\n"
        "for line in out.splitlines():\n"
        "    section, key, kind, value = line.split(' ', 3)\n"
        "    if kind == 'b':\n"
        "        data = bytes(int(v) for v in value.split(','))\n"
        "        print(section, key, len(data), ' '.join(repr(v) for v in struct.unpack('<5d', data)))\n"
        "    elif section == 'WindowLayouts' or key == 'Name':\n"
        "        print(section, key, value)\n";
    const vmtest::CommandResult r = vmtest::run({VM_PYTHON, "-c", script, VM_CFGREAD, file});
    ASSERT_EQ(r.status, 0) << r.output;
    const auto has = [&](const std::string& line) { return r.output.find(line + "\n") != std::string::npos; };
    EXPECT_TRUE(has("WindowLayouts/Layout1 lateSize 40 0.25 0.25 0.5 0.5 1.0")) << r.output;
    EXPECT_TRUE(has("WindowLayouts/Layout1 aSize 40 0.5 0.5 0.25 0.25 1.0")) << r.output;
    EXPECT_TRUE(has("WindowLayouts CurrentLayout 0")) << r.output;
    EXPECT_TRUE(has("WindowLayouts/Layout1 Name B")) << r.output;
    // Layout 0 holds the frame's place as it stands.
    const QRect f = frameOf(late);
    std::ostringstream want;
    want << "WindowLayouts/Layout0 lateSize 40 " << f.x() / 1024.0 << " " << f.y() / 768.0 << " " << f.width() / 1024.0
         << " " << f.height() / 768.0 << " 1.0";
    std::string line = r.output.substr(r.output.find("WindowLayouts/Layout0 lateSize"));
    line = line.substr(0, line.find('\n'));
    double v[5];
    ASSERT_EQ(std::sscanf(line.c_str(), "WindowLayouts/Layout0 lateSize 40 %lf %lf %lf %lf %lf", v, v + 1, v + 2, v + 3,
                          v + 4),
              5)
        << line;
    EXPECT_DOUBLE_EQ(v[0], f.x() / 1024.0);
    EXPECT_DOUBLE_EQ(v[1], f.y() / 768.0);
    EXPECT_DOUBLE_EQ(v[2], f.width() / 1024.0);
    EXPECT_DOUBLE_EQ(v[3], f.height() / 768.0);
    EXPECT_DOUBLE_EQ(v[4], 1.0);
}

TEST_F(Registry, LongNamesAreCutAtACharacterBoundaryAndReadBack)
{
    // 1 + 64 two-byte letters: 129 bytes, cut to 127 without splitting a letter.
    const QString name = QStringLiteral("a") + QString(64, QChar(0xe9));
    const QByteArray stored = TwWingeo::storedName(name);
    EXPECT_EQ(stored.size(), 127);
    EXPECT_EQ(QString::fromUtf8(stored), QStringLiteral("a") + QString(63, QChar(0xe9)));
    EXPECT_EQ(TwWingeo::storedName(QString(64, QChar(0xe9))).size(), 126);
    QWidget* w = window("w");
    TwWingeo::registerWidget("w", nullptr, w, true);
    TwWingeo::addLayout(stored);
    TwWingeo::storeLayouts();
    const std::string file = g_home + "/names.cfg";
    ASSERT_TRUE(InifSave(cfg, file.c_str()));
    // A new registry reads it back as its layout.
    TwWingeo::clear();
    void* again = InifAlloc();
    ASSERT_TRUE(InifLoad(again, file.c_str()));
    TwWingeo::cfg = again;
    TwWingeo::registerWidget("w", nullptr, w, true);
    TwWingeo::readLayouts();
    EXPECT_EQ(TwWingeo::totallays, 1);
    EXPECT_EQ(QByteArray(TwWingeo::layoutnames[0]), stored);
    TwWingeo::cfg = cfg;
    InifFree(again);
}

// ---- the main window ----

namespace {

struct Layouts : ::testing::Test {
    VmMainWindow* w = nullptr;

    void SetUp() override
    {
        g_asked.clear();
        g_answers.clear();
        g_names.clear();
        XoSetPrompter(&scripted);
        VmApp->exiting = false;
        VmApp->batchmode = 0;
        VmApp->prjfile[0] = 0;
        // Every test starts as a first start: no stored layouts, no snapshots of an earlier run.
        removeRunState();
    }
    void TearDown() override
    {
        stop();
        removeRunState();
    }
    static void removeRunState()
    {
        Vmhist.clear();
        std::error_code ec;
        std::filesystem::remove(g_home + "/.vmedit", ec);
        std::filesystem::remove(g_program + "/.vmedit", ec);
        for (const auto& f : std::filesystem::directory_iterator(g_home + "/.vmedit.temp", ec))
            std::filesystem::remove(f.path(), ec);
    }
    void start()
    {
        VmApp->exiting = false;
        w = new VmMainWindow;
        for (int i = 0; i < 200 && !w->started() && !VmApp->exiting; ++i) QTest::qWait(10);
        w->resize(1024, 740);
        w->show();
        QTest::qWait(10);
    }
    void stop()
    {
        if (!w) return;
        if (!VmApp->exiting) {
            g_answers.assign({QStringLiteral("Close without saving")});
            w->applicationExit();
        }
        delete w;
        w = nullptr;
        // The run ends here: its history goes with its snapshot files, as when the editor quits.
        Vmhist.clear();
        // The exit asked the application's loop to end while none ran; until a loop of the
        // application has run, every modal loop (a dialog's exec) would end at once.
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
        QCoreApplication::exec();
    }
    TwStoryDlg* story() { return TwStoryDlg::one(); }
    XoWinArrangerChild* storyFrame() { return story() ? w->arranger->findChild(story()) : nullptr; }
    void openWindowsMenu() { emit w->windowsMenu->aboutToShow(); }
};

} // namespace

// The media bin's row comes first in the Windows menu when the build has it.
#if VM_MAINWIN_BIN
constexpr int kBinRow = 1;
#else
constexpr int kBinRow = 0;
#endif

TEST_F(Layouts, FirstStartStoresDefaultAndTheNextStartAppliesIt)
{
    start();
    ASSERT_TRUE(storyFrame());
    EXPECT_EQ(TwWingeo::totallays, 0);
    // The main tool windows in the Windows menu's order: the media bin and the media player (when
    // the build has them), the effects window, then the timelines one.
#if VM_MAINWIN_BIN
    EXPECT_EQ(TwWingeo::findName("Browser")->menuId, 4145);
#endif
#if VM_MAINWIN_MPLAYER
    EXPECT_EQ(TwWingeo::findName("Media Player")->menuId, 4145 + kBinRow);
    const int first = 4146 + kBinRow;
#else
    const int first = 4145 + kBinRow;
#endif
    EXPECT_EQ(TwWingeo::findName("Effects")->menuId, first);
    EXPECT_EQ(TwWingeo::findName("Timeline")->menuId, first + 1);
    storyFrame()->move(40, 50);
    storyFrame()->resize(600, 300);
    stop();
    void* cfg = InifAlloc();
    ASSERT_TRUE(InifLoad(cfg, (g_home + "/.vmedit").c_str()));
    char name[128] = {};
    EXPECT_GT(InifGet(cfg, "WindowLayouts/Layout0", "Name", INIF_TEXT, name, 128), 0);
    EXPECT_STREQ(name, "Default");
    int current = -5;
    InifGet(cfg, "WindowLayouts", "CurrentLayout", INIF_INT, &current, 4);
    EXPECT_EQ(current, 0);
    QByteArray b(40, 0);
    EXPECT_EQ(InifGet(cfg, "WindowLayouts/Layout0", "storySize", INIF_BLOCK, b.data(), 40), 40);
    XoArrange::LayoutSlot s;
    ASSERT_TRUE(TwWingeo::decodeSlot(b, &s));
    EXPECT_DOUBLE_EQ(s.x, 40.0 / 1024);
    EXPECT_DOUBLE_EQ(s.height, 300.0 / 768);
    InifFree(cfg);
    start();
    ASSERT_TRUE(storyFrame());
    EXPECT_EQ(TwWingeo::totallays, 1);
    EXPECT_EQ(storyFrame()->geometry(), QRect(40, 50, 600, 300));
}

TEST_F(Layouts, SavingRefusesDuplicateAndEmptyNames)
{
    start();
    g_names = {QStringLiteral("My Layout")};
    w->saveLayout();
    ASSERT_EQ(TwWingeo::totallays, 1);
    EXPECT_STREQ(TwWingeo::layoutnames[0], "My Layout");
    EXPECT_EQ(TwWingeo::curlay, 0);
    // The same name in small letters, then blanks, then Cancel: nothing more is stored.
    g_names = {QStringLiteral("my layout"), QStringLiteral("   ")};
    w->saveLayout();
    EXPECT_EQ(TwWingeo::totallays, 1);
    ASSERT_EQ(g_asked.size(), 2u);
    EXPECT_EQ(g_asked[0].caption, QStringLiteral("Invalid Name"));
    EXPECT_EQ(g_asked[0].text, QStringLiteral("Layout already exists.\nPlease specify a unique layout name."));
    EXPECT_EQ(g_asked[1].text, QStringLiteral("Name must not be empty.\nPlease specify a valid non-empty name."));
    // Leading blanks go, trailing ones stay.
    g_names = {QStringLiteral("  Edit  ")};
    w->saveLayout();
    EXPECT_STREQ(TwWingeo::layoutnames[1], "Edit  ");
    EXPECT_EQ(TwWingeo::curlay, 1);
}

// The main tool windows the Windows menu lists, in registration order.
QStringList listedWindows()
{
    QStringList l;
#if VM_MAINWIN_BIN
    l << "Browser";
#endif
#if VM_MAINWIN_MPLAYER
    l << "Media Player";
#endif
    l << "Effects"
      << "Timeline";
#if VM_MAINWIN_PREVIEW
    l << "Preview";
#endif
    return l;
}

// The Windows menu's entries of windows made on first use, after the listed windows.
QStringList ownEntries() { return {"Geometry &animation"}; }

TEST_F(Layouts, TheWindowsMenuOffersSaveAndDeleteByTheCount)
{
    start();
    openWindowsMenu();
    EXPECT_EQ(texts(w->windowsMenu), (QStringList{"-", "&Save current layout...", "-"} + listedWindows() + ownEntries() +
                                      QStringList{"-", "&Arrange windows"}));
    // F2 upwards in the menu's order.
    const QStringList listed = listedWindows();
    auto key = [&](const char* name) { return QKeySequence(Qt::Key_F2 + int(listed.indexOf(name))); };
    EXPECT_EQ(item(w->windowsMenu, "Effects")->shortcut(), key("Effects"));
    EXPECT_EQ(item(w->windowsMenu, "Timeline")->shortcut(), key("Timeline"));
#if VM_MAINWIN_BIN
    EXPECT_EQ(item(w->windowsMenu, "Browser")->shortcut(), key("Browser"));
    EXPECT_TRUE(item(w->windowsMenu, "Browser")->isChecked()); // the first start shows the bin
#endif
    // The effects window (and the media player) start hidden.
    EXPECT_FALSE(item(w->windowsMenu, "Effects")->isChecked());
    EXPECT_TRUE(item(w->windowsMenu, "Timeline")->isChecked());
#if VM_MAINWIN_MPLAYER
    EXPECT_EQ(item(w->windowsMenu, "Media Player")->shortcut(), key("Media Player"));
    EXPECT_FALSE(item(w->windowsMenu, "Media Player")->isChecked());
#endif
#if VM_MAINWIN_PREVIEW
    EXPECT_EQ(item(w->windowsMenu, "Preview")->shortcut(), key("Preview"));
    EXPECT_TRUE(item(w->windowsMenu, "Preview")->isChecked());
#endif
    g_names = {QStringLiteral("one")};
    w->saveLayout();
    openWindowsMenu();
    EXPECT_EQ(texts(w->windowsMenu), (QStringList{"one", "-", "&Save current layout...", "-"} + listedWindows() + ownEntries() +
                                      QStringList{"-", "&Arrange windows"}));
    EXPECT_EQ(item(w->windowsMenu, "one")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_F1));
    for (int i = 2; i <= 8; ++i) {
        g_names = {QStringLiteral("n%1").arg(i)};
        w->saveLayout();
    }
    ASSERT_EQ(TwWingeo::totallays, 8);
    openWindowsMenu();
    const QStringList t = texts(w->windowsMenu);
    EXPECT_FALSE(t.contains("&Save current layout..."));
    EXPECT_TRUE(t.contains("&Delete current layout"));
    EXPECT_TRUE(item(w->windowsMenu, "n8")->isChecked());
    EXPECT_FALSE(item(w->windowsMenu, "one")->isChecked());
    EXPECT_EQ(item(w->windowsMenu, "n8")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_F8));
    // With eight layouts the command itself stores nothing.
    g_names = {QStringLiteral("ninth")};
    w->saveLayout();
    EXPECT_EQ(TwWingeo::totallays, 8);
}

TEST_F(Layouts, AnotherWindowsEntryStaysAfterTheListedWindows)
{
    start();
    QAction extra(QStringLiteral("Geometry animation"));
    w->addWindowsMenuEntry(&extra);
    openWindowsMenu();
    EXPECT_EQ(texts(w->windowsMenu), (QStringList{"-", "&Save current layout...", "-"} + listedWindows() + ownEntries() +
                                      QStringList{"Geometry animation", "-", "&Arrange windows"}));
    // Rebuilt after a save, the entry is still there, once.
    g_names = {QStringLiteral("one")};
    w->saveLayout();
    QCoreApplication::processEvents();
    openWindowsMenu();
    EXPECT_EQ(texts(w->windowsMenu).count(QStringLiteral("Geometry animation")), 1);
    w->windowsMenu->clear();
}

TEST_F(Layouts, WindowItemsToggleAndLayoutItemsSwitch)
{
    start();
    ASSERT_TRUE(storyFrame());
    storyFrame()->resize(500, 300);
    storyFrame()->move(20, 30);
    g_names = {QStringLiteral("A")};
    w->saveLayout();
    storyFrame()->move(200, 100);
    g_names = {QStringLiteral("B")};
    w->saveLayout();
    // The timelines window's item hides it, and shows it again; the effects window's shows it.
    const int storyId = TwWingeo::findName("Timeline")->menuId, fxId = TwWingeo::findName("Effects")->menuId;
    w->windowsMenuActivated(storyId);
    EXPECT_FALSE(story()->isVisible());
    w->windowsMenuActivated(storyId);
    EXPECT_TRUE(story()->isVisible());
    QWidget* fx = TwWingeo::findName("Effects")->widget;
    ASSERT_TRUE(fx && w->arranger->findChild(fx));
    EXPECT_FALSE(fx->isVisible());
    w->windowsMenuActivated(fxId);
    EXPECT_TRUE(fx->isVisible());
    w->windowsMenuActivated(fxId);
    EXPECT_FALSE(fx->isVisible());
    // Ctrl+F1's item: layout A.
    w->windowsMenuActivated(0x401030);
    EXPECT_EQ(TwWingeo::curlay, 0);
    EXPECT_EQ(storyFrame()->pos(), QPoint(20, 30));
    w->windowsMenuActivated(0x401031);
    EXPECT_EQ(storyFrame()->pos(), QPoint(200, 100));
    // An id nobody has does nothing.
    w->windowsMenuActivated(4152);
    EXPECT_EQ(TwWingeo::curlay, 1);
    // Deleting B leaves A current.
    w->deleteLayout();
    EXPECT_EQ(TwWingeo::totallays, 1);
    EXPECT_EQ(TwWingeo::curlay, 0);
    EXPECT_EQ(storyFrame()->pos(), QPoint(20, 30));
}

int main(int argc, char** argv)
{
    // A fixed screen: 1024 x 768 at 96 dpi.
    const QByteArray platform = "offscreen:configfile=" VM_SCREEN_FILE;
    setenv("QT_QPA_PLATFORM", platform.constData(), 1);
    char tmpl[] = "/tmp/vmlayoutsXXXXXX";
    g_home = mkdtemp(tmpl);
    g_program = g_home + "/program";
    mkdir(g_program.c_str(), 0755);
    setenv("HOME", g_home.c_str(), 1);
    const std::string programFile = g_program + "/vmedit";
    int code = 0;
    {
        VaVavure kernel(5507, "Velmira", "Velmira 5.5.7", "vmedit", programFile.c_str(), g_home.c_str());
        Vmkernel = &kernel;
        ::testing::InitGoogleTest(&argc, argv);
        auto* app = new VmApplication(argc, argv);
        app->nosplash = 1;
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        VmApp = app;
        Log = new XoLog(2048);
        Log->setFile(QString::fromStdString(g_home + "/vmedit.log"), 100000);
        code = RUN_ALL_TESTS();
        delete Log;
        Log = nullptr;
        delete app;
        VmApp = nullptr;
        Vmkernel = nullptr;
    }
    std::error_code ec;
    std::filesystem::remove_all(g_home, ec);
    return code;
}

#if VM_MAINWIN_BIN
// The missing-media check looks at the bin's project pane as well as the project.
TEST_F(Layouts, TheMissingMediaCheckCoversTheBinsProjectPane)
{
    start();
    TwClipBoardWindow* bin = TwClipBoardWindow::one();
    ASSERT_TRUE(bin && bin->projectTab);
    auto record = [](const std::string& name) {
        t_TwMedia* m = TwMediaCreate(0);
        std::strncpy(m->fname, name.c_str(), sizeof m->fname - 1);
        return m;
    };
    const std::string present = g_home + "/present.avi";
    std::ofstream(present) << "x";
    XoCBItem* folder = bin->projectTab->addItem("Clips", ItemFolder, 0, nullptr);
    new XoCBLeaf(folder, ItemMedia, 0, record(present));
    EXPECT_FALSE(HasMissingMedia());
    new XoCBLeaf(folder, ItemMedia, 0, record(g_home + "/absent.avi"));
    EXPECT_TRUE(HasMissingMedia());
    std::filesystem::remove(present);
}
#endif

#if VM_MAINWIN_BIN
// An exported file the export dialog imports lands in the bin's project pane under its folder.
TEST_F(Layouts, ExportedFilesGoIntoTheBinsFolder)
{
    vmtest::TestInputFormat avi("Input formats/AVI of the test", "LayoutsAvi", "avi");
    start();
    TwClipBoardWindow* bin = TwClipBoardWindow::one();
    ASSERT_TRUE(bin && bin->projectTab && XoExportHost.importExported);
    const std::string file = g_home + "/written.avi", unread = g_home + "/written.mpg";
    std::ofstream(file) << "x";
    std::ofstream(unread) << "x";
    XoExportHost.importExported(QStringLiteral("Exported"), QString::fromStdString(file));
    // A written file that the editor cannot read stays out of the bin.
    XoExportHost.importExported(QStringLiteral("Exported"), QString::fromStdString(unread));
    QStringList found;
    for (XoCBLeaf* l = bin->projectTab->tree->leaves; l; l = l->treeNext)
        found << (l->parent ? l->parent->name() : QString()) + "/" + l->name;
    EXPECT_EQ(found, QStringList({"Exported/written.avi"}));
    std::filesystem::remove(file);
    std::filesystem::remove(unread);
    stop();
}
#endif

#if VM_MAINWIN_BIN && VM_MAINWIN_MPLAYER
// The bin describes media with the trim window's text.
TEST_F(Layouts, TheBinDescribesMediaAsTheTrimWindow)
{
    start();
    t_TwMedia* m = TwMediaCreate(0);
    ASSERT_TRUE(m);
    TwMediaInit(m);
    std::snprintf(m->fname, sizeof m->fname, "%s", (g_home + "/gone.avi").c_str());
    EXPECT_EQ(XoBinMediaInfo(m, 1), TwTrimCtrl::mediaInfo(m, 1));
    EXPECT_EQ(XoBinMediaInfo(m, 1), "Media is offline (file doesn't exist)");
    TwMediaDelete(m);
}
#endif
