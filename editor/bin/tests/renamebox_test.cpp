// The rename box offscreen: Return and Enter confirm the text as it stands (empty included),
// Escape and a focus loss give up and drop the typed text, the owner's slots are reached.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "xorenamebox.h"

namespace {

// The test makes no connection itself: the box gets nothing but the owner's pointer, so an entry
// in these members means the box reached the slot on its own.
class Owner : public QWidget {
    Q_OBJECT
public:
    QStringList renamedTexts;
    int cancels = 0;
public slots:
    void itemHasBeenRenamed(QString t) { renamedTexts << t; }
    void itemRenamingCancelled() { ++cancels; }
};

struct Fixture {
    // Declared first because the members below are built with its address; as its children, both
    // widgets are deleted along with it.
    Owner owner;
    QLineEdit* other = new QLineEdit(&owner);
    XoRenameBox* box = new XoRenameBox(&owner);
    Fixture()
    {
        auto* v = new QVBoxLayout(&owner);
        v->addWidget(other);
        owner.show();
        // Showing a parent also shows every child not explicitly hidden, so this holds only if the
        // box hid itself when it was made.
        EXPECT_FALSE(box->isVisible());
        box->show();
        box->startRenaming(QStringLiteral("Clip 1"));
        box->setFocus();
        // Lets the pending show and focus events arrive before a case starts typing.
        QApplication::processEvents();
    }
};

TEST(RenameBox, ConfirmAndGiveUp)
{
    struct Case {
        const char* what;
        std::function<void(Fixture&)> act;
        QStringList renamed;
        int cancels;
    } cases[] = {
        {"typed over the selection, Return",
         [](Fixture& f) {
             // The whole text is selected at this point, so typing replaces it: "Clip 1" becomes
             // "Intro", not "Clip 1Intro".
             QTest::keyClicks(f.box, QStringLiteral("Intro"));
             QTest::keyClick(f.box, Qt::Key_Return);
         },
         {QStringLiteral("Intro")},
         0},
        {"Enter unchanged", [](Fixture& f) { QTest::keyClick(f.box, Qt::Key_Enter); }, {QStringLiteral("Clip 1")}, 0},
        {"emptied, Return",
         [](Fixture& f) {
             // One Delete removes the whole selection. The expected list then holds one empty
             // string, which differs from the empty list of the cancelled cases.
             QTest::keyClick(f.box, Qt::Key_Delete);
             QTest::keyClick(f.box, Qt::Key_Return);
         },
         {QString()},
         0},
        {"Escape",
         [](Fixture& f) {
             QTest::keyClicks(f.box, QStringLiteral("x"));
             QTest::keyClick(f.box, Qt::Key_Escape);
         },
         {},
         1},
        {"focus moved away",
         [](Fixture& f) {
             QTest::keyClicks(f.box, QStringLiteral("x"));
             f.other->setFocus();
             QApplication::processEvents();
         },
         {},
         1},
    };
    for (const Case& c : cases) {
        // A new owner and box for each case, so the recorded texts and the count start from
        // nothing.
        Fixture f;
        ASSERT_EQ(f.box->selectedText(), QStringLiteral("Clip 1")) << c.what;
        // Attached after startRenaming, so it counts just what the case's keys or focus change
        // cause: one signal when confirmed, none when given up.
        QSignalSpy renamed(f.box, &XoRenameBox::renamed);
        c.act(f);
        EXPECT_EQ(f.owner.renamedTexts, c.renamed) << c.what;
        EXPECT_EQ(f.owner.cancels, c.cancels) << c.what;
        EXPECT_EQ(renamed.count(), c.renamed.size()) << c.what;
        EXPECT_EQ(f.box->objectName(), QStringLiteral("XoRenameBox"));
    }
}

// A plain one-pixel box in the text colour: the ring at the edge, the base colour right inside it.
TEST(RenameBox, OnePixelPlainFrame)
{
    QWidget owner;
    XoRenameBox box(&owner);
    box.resize(120, 24);
    const QImage img = box.grab().toImage();
    ASSERT_EQ(img.size(), QSize(120, 24) * int(img.devicePixelRatio()));
    // The colours come from the box's own palette, so the check holds under any theme; the masks
    // below drop the alpha byte.
    const QRgb text = box.palette().color(QPalette::Text).rgb(), base = box.palette().color(QPalette::Base).rgb();
    // Width 120 and height 24 put the last column at x = 119 and the last row at y = 23.
    for (const QPoint& p : {QPoint(0, 0), QPoint(60, 0), QPoint(119, 12), QPoint(60, 23), QPoint(0, 12)})
        EXPECT_EQ(img.pixel(p) & 0xFFFFFF, text & 0xFFFFFF) << p.x() << "," << p.y();
    for (const QPoint& p : {QPoint(1, 1), QPoint(118, 1), QPoint(118, 22), QPoint(1, 22), QPoint(60, 1)})
        EXPECT_EQ(img.pixel(p) & 0xFFFFFF, base & 0xFFFFFF) << p.x() << "," << p.y();
}

} // namespace

#include "renamebox_test.moc"
