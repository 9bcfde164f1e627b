// F1 and Help > "Velmira Manual..." in vmedit on the demo, in a real X server: with a recorder on
// PATH in place of xdg-open, each starts the viewer once with the manual beside vmedit
// (doc/lvmedit_en.pdf) as its one argument.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "editor.h"

namespace {

// The viewer calls recorded so far: each is the count of arguments, then the arguments.
QStringList calls(const QString& record)
{
    QFile f(record);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromLocal8Bit(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

} // namespace

TEST(ManualXvfb, F1AndTheHelpMenuOpenTheManual)
{
    const QString manual = QFileInfo(QStringLiteral(VM_MANUAL)).canonicalFilePath();
    ASSERT_FALSE(manual.isEmpty()) << VM_MANUAL;
    QTemporaryDir dir;
    const QString bin = dir.filePath(QStringLiteral("bin")), record = dir.filePath(QStringLiteral("viewer.txt"));
    ASSERT_TRUE(QDir().mkpath(bin));
    QFile recorder(bin + QStringLiteral("/xdg-open"));
    ASSERT_TRUE(recorder.open(QIODevice::WriteOnly));
    recorder.write("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" >> '" + record.toLocal8Bit() + "'\n");
    recorder.close();
    recorder.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    vmx::Editor ed({.project = vmx::Editor::makeDemo(dir.path()),
                    .environment = {QStringLiteral("PATH=") + bin + u':' + qEnvironmentVariable("PATH")}});
    ASSERT_TRUE(ed.start());
    ASSERT_TRUE(ed.waitWidget(QStringLiteral("TwStoryDlg")));

    vmx::key(QStringLiteral("F1"));
    ASSERT_TRUE(vmx::waitUntil([&] { return calls(record).size() >= 2; })) << ed.log().toStdString();
    ASSERT_TRUE(ed.chooseMenu(QStringLiteral("Help"), QStringLiteral("Velmira Manual...")));
    ASSERT_TRUE(vmx::waitUntil([&] { return calls(record).size() >= 4; })) << ed.log().toStdString();
    const QStringList c = calls(record);
    ASSERT_EQ(c.size(), 4) << c.join(u'|').toStdString();
    for (int i : {0, 2}) {
        EXPECT_EQ(c[i], QStringLiteral("1"));
        EXPECT_EQ(QFileInfo(c[i + 1]).canonicalFilePath(), manual) << c[i + 1].toStdString();
    }
    EXPECT_EQ(ed.quit(), 0);
}
