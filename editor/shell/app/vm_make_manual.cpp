// Writes the manual that Help > "Velmira Manual..." (F1) opens: the user part of README.md (all
// of it above its "For developers" heading) followed by a reference of the menus and keys, read
// from the main window as built: its menus opened offscreen, its actions, the workspace's keys and
// the key tables of the main window, the timelines window, the preview and the media player. So
// the reference follows the code. The text becomes a PDF through Qt's text document and PDF writer.
//   vm_make_manual README.md OUT.pdf    writes the PDF
//   vm_make_manual README.md -          prints the text (Markdown) it would typeset
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QSet>
#include <QShortcut>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextImageFormat>
#include <QTextStream>
#include <QTextTable>
#include <QThread>
#include <QUrl>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <span>
#include <string>
#include <unistd.h>

#include "privatefonts.h"
#include "scriptengine.h"
#include "twstorydlg.h"
#include "twwinarranger.h"
#include "twwingeo.h"
#include "vavavure.h"
#include "vmmain.h"
#include "xoabout.h"
#include "xokeytable.h"
#include "xolog.h"
#include "xoprompter.h"
#if VM_MAINWIN_PREVIEW
#include "vmpreview.h"
#endif
#if VM_MAINWIN_MPLAYER
#include "twtrimctrl.h"
#endif

extern VaVavure* Vmkernel;

namespace {

// Text for a Markdown table cell or line: the characters Markdown reads as marks are escaped.
QString md(const QString& text)
{
    QString out;
    for (QChar c : text) {
        if (QStringLiteral("\\`*_[]<>|#").contains(c)) out += QLatin1Char('\\');
        out += c;
    }
    return out;
}

QString keyText(const QKeySequence& k) { return k.toString(QKeySequence::PortableText); }

struct Table {
    QString heading;
    QString intro;
    QStringList rows; // "| a | b | c |" lines
};

QString tableText(const Table& t, const QString& columns)
{
    QString out = QStringLiteral("### ") + t.heading + QStringLiteral("\n\n");
    if (!t.intro.isEmpty()) out += t.intro + QStringLiteral("\n\n");
    out += columns + QLatin1Char('\n');
    for (qsizetype i = 1; i < columns.count(QLatin1Char('|')); ++i) out += QStringLiteral("|---");
    out += QStringLiteral("|\n");
    for (const QString& r : t.rows) out += r + QLatin1Char('\n');
    return out + QLatin1Char('\n');
}

// Where a key of a window's table is taken first by a menu command of the main window (its
// accelerators reach every window inside it while the command is enabled).
QString takenBy(const QString& key, const QHash<QString, QString>& commands)
{
    for (const QString& one : key.split(QStringLiteral(", ")))
        if (commands.contains(one))
            return QStringLiteral(" (while %1 is enabled, %2 is that command)").arg(commands.value(one), one);
    return {};
}

template <class W>
Table keyTable(const QString& heading, const QString& intro, std::span<const XoKeyRow<W>> rows,
               const QHash<QString, QString>& commands)
{
    Table t{heading, intro, {}};
    for (const XoKeyRow<W>& r : rows) {
        if (!r.doc.what) continue;
        const QString key = XoKeyText(r.doc);
        t.rows << QStringLiteral("| %1 | %2%3 |").arg(md(key), md(QString::fromUtf8(r.doc.what)),
                                                       md(takenBy(key, commands)));
    }
    return t;
}

// The menus of the menu bar as they open, each entry with its key and what it does; the commands
// by their keys for the key tables.
QString menusText(VmMainWindow* w, const QHash<QAction*, QString>& firstText, QHash<QString, QString>* commands)
{
    QString out = QStringLiteral("## Menus\n\n");
    for (QAction* bar : w->menuBar()->actions()) {
        QMenu* menu = bar->menu();
        if (!menu) continue;
        emit menu->aboutToShow();
        const QString name = XoShownText(bar->text());
        Table t{name, {}, {}};
        for (QAction* a : menu->actions()) {
            if (a->isSeparator() || !a->isVisible()) continue;
            const QString text = XoShownText(firstText.value(a, a->text()));
            const QString key = keyText(a->shortcut());
            if (!key.isEmpty()) commands->insert(key, name + QStringLiteral(" > ") + text);
            t.rows << QStringLiteral("| %1%2 | %3 | %4 |")
                          .arg(md(text), a->menu() ? QStringLiteral(" ...") : QString(), md(key), md(a->statusTip()));
        }
        if (menu == w->windowsMenu) {
            // The layouts the user saves come first; a fresh start has none.
            const QString first = keyText(QKeySequence(TwWingeo::keyOfId(TwWingeo::kLayoutId)));
            const QString last = keyText(QKeySequence(TwWingeo::keyOfId(TwWingeo::kLayoutId + TwWingeo::kLayouts - 1)));
            t.intro = QStringLiteral("Above these entries come the layouts saved with \"Save current layout...\", at "
                                     "most %1, with the keys %2 to %3; \"Delete current layout\" is there while "
                                     "more than one is saved.")
                          .arg(TwWingeo::kLayouts)
                          .arg(first, last);
        }
        if (t.rows.isEmpty()) {
            out += QStringLiteral("### ") + name + QStringLiteral("\n\nThe menu is empty") +
                   (menu == w->toolsMenu ? QStringLiteral(": no tool plug-in is loaded.\n\n") : QStringLiteral(".\n\n"));
            continue;
        }
        out += tableText(t, QStringLiteral("| Command | Key | What it does |"));
    }
    return out;
}

QString keysText(VmMainWindow* w, const QHash<QString, QString>& commands)
{
    const QString columns = QStringLiteral("| Key | What it does |");
    QString out = QStringLiteral("## Keys\n\n");

    // The main window: its own keys, the commands that are in no menu, the workspace's keys.
    Table main = keyTable(QStringLiteral("Main window"),
                          QStringLiteral("These keys work in every window inside the main window."),
                          VmMainWindow::keyTable(), commands);
    QSet<QAction*> inMenus;
    for (QAction* bar : w->menuBar()->actions())
        if (QMenu* m = bar->menu())
            for (QAction* a : m->actions()) inMenus.insert(a);
    for (QAction* a : w->actions())
        if (!inMenus.contains(a) && !a->shortcut().isEmpty())
            main.rows << QStringLiteral("| %1 | %2 |").arg(md(keyText(a->shortcut())), md(a->statusTip()));
    if (w->arranger)
        for (QShortcut* s : w->arranger->findChildren<QShortcut*>())
            main.rows << QStringLiteral("| %1 | %2 |").arg(md(keyText(s->key())), md(s->whatsThis()));
    out += tableText(main, columns);

    out += tableText(keyTable(QStringLiteral("Timelines window"),
                                  QStringLiteral("While the timelines window is the active window."),
                                  TwStoryDlg::keyTable(), commands),
                         columns);
#if VM_MAINWIN_PREVIEW
    out += tableText(keyTable(QStringLiteral("Preview"), QStringLiteral("While the preview is the active window."),
                                  VmPreviewWindow::keyTable(), commands),
                         columns);
#endif
#if VM_MAINWIN_MPLAYER
    out += tableText(keyTable(QStringLiteral("Media Player"),
                                  QStringLiteral("While the media player is the active window."),
                                  TwTrimCtrl::keyTable(), commands),
                         columns);
#endif
    return out;
}

// The README above its developers' part.
QString userPart(const QString& readme)
{
    QFile f(readme);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QString text = QString::fromUtf8(f.readAll());
    const qsizetype cut = text.indexOf(QStringLiteral("\n## For developers"));
    return cut < 0 ? text : text.left(cut + 1);
}

// The pictures of the text, read from the README's folder and no wider than the page.
void placePictures(QTextDocument& doc, const QString& folder, double width)
{
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            if (!f.charFormat().isImageFormat()) continue;
            QTextImageFormat img = f.charFormat().toImageFormat();
            const QImage picture(QDir(folder).filePath(img.name()));
            if (picture.isNull()) continue;
            doc.addResource(QTextDocument::ImageResource, QUrl(img.name()), picture);
            const double w = std::min(width, double(picture.width()));
            img.setWidth(w);
            img.setHeight(w * picture.height() / picture.width());
            QTextCursor c(&doc);
            c.setPosition(f.position());
            c.setPosition(f.position() + f.length(), QTextCursor::KeepAnchor);
            c.setCharFormat(img);
        }
}

bool writePdf(const QString& markdown, const QString& folder, const QString& out)
{
    QPdfWriter writer(out);
    writer.setTitle(QStringLiteral("Velmira Manual"));
    writer.setCreator(QStringLiteral("Velmira"));
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(18, 16, 18, 16), QPageLayout::Millimeter);
    writer.setResolution(144);
    QTextDocument doc;
    doc.setDefaultFont(QFont(QStringLiteral("DejaVu Sans"), 9));
    doc.setMarkdown(markdown);
    // Tables across the page, ruled, their heads shaded.
    for (QTextFrame* f : doc.rootFrame()->childFrames()) {
        auto* table = qobject_cast<QTextTable*>(f);
        if (!table) continue;
        QTextTableFormat tf = table->format();
        tf.setWidth(QTextLength(QTextLength::PercentageLength, 100));
        tf.setCellPadding(3);
        tf.setCellSpacing(0);
        tf.setBorder(0.5);
        tf.setBorderBrush(QColor(150, 150, 150));
        tf.setBorderCollapse(true);
        const QList<QTextLength> columns =
            table->columns() == 3
                ? QList<QTextLength>{QTextLength(QTextLength::PercentageLength, 27),
                                     QTextLength(QTextLength::PercentageLength, 15),
                                     QTextLength(QTextLength::PercentageLength, 58)}
                : QList<QTextLength>{QTextLength(QTextLength::PercentageLength, 27),
                                     QTextLength(QTextLength::PercentageLength, 73)};
        if (table->columns() <= 3) tf.setColumnWidthConstraints(columns);
        tf.setHeaderRowCount(1);
        table->setFormat(tf);
        for (int c = 0; c < table->columns(); ++c) {
            QTextTableCell cell = table->cellAt(0, c);
            QTextCharFormat cf = cell.format();
            cf.setBackground(QColor(225, 225, 230));
            cell.setFormat(cf);
        }
    }
    doc.setPageSize(writer.pageLayout().paintRectPixels(writer.resolution()).size());
    placePictures(doc, folder, doc.pageSize().width() - 2 * doc.documentMargin());
    doc.print(&writer);
    return QFileInfo(out).size() > 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: vm_make_manual README.md OUT.pdf|-\n");
        return 2;
    }
    const QString readme = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    const QString out = QString::fromLocal8Bit(argv[2]);
    const QString user = userPart(readme);
    if (user.isEmpty()) {
        std::fprintf(stderr, "vm_make_manual: cannot read %s\n", argv[1]);
        return 1;
    }

    // The main window in a home and program folder of its own, offscreen, without plug-ins.
    char tmpl[] = "/tmp/vmmanualXXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    const std::string home = tmpl, program = home + "/program";
    std::filesystem::create_directory(program);
    setenv("HOME", home.c_str(), 1);
    const std::string runtime = home + "/runtime";
    std::filesystem::create_directory(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Set in the DejaVu faces alone, whatever else the machine has installed.
    vmtest::usePrivateFonts();
    const std::string programFile = program + "/vmedit";

    int code = 1;
    {
        VaVavure kernel(5507, "Velmira", "Velmira 5.5.7", "vmedit", programFile.c_str(), home.c_str());
        Vmkernel = &kernel;
        int qargc = 1;
        auto* app = new VmApplication(qargc, argv);
        app->nosplash = 1;
        VmApp = app;
        XoSetPrompter(nullptr); // questions take their default answers, as in batch mode
        VmSetFileChooser([](const VmFileAsk&) { return QString(); });
        Log = new XoLog(2048);
        Log->setFile(QString::fromStdString(home + "/vmedit.log"), 100000);
        auto* w = new VmMainWindow;
        for (int i = 0; i < 3000 && !w->started(); ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            if (!w->started()) QThread::msleep(2);
        }
        if (w->started()) {
            QHash<QAction*, QString> firstText;
            for (QAction* a : w->findChildren<QAction*>()) firstText.insert(a, a->text());
            // The Edit menu offers Cut, Copy, Paste and Delete while the timelines window is active.
            if (w->arranger && TwStoryDlg::one()) w->arranger->activateWindow(TwStoryDlg::one(), false);
            QHash<QString, QString> commands;
            const QString menus = menusText(w, firstText, &commands);
            const QString text = user + QStringLiteral("\n# Reference\n\n") + menus + keysText(w, commands);
            if (out == QStringLiteral("-")) {
                QTextStream(stdout) << text;
                code = 0;
            } else {
                QDir().mkpath(QFileInfo(out).absolutePath());
                code = writePdf(text, QFileInfo(readme).absolutePath(), out) ? 0 : 1;
            }
        } else {
            std::fprintf(stderr, "vm_make_manual: the main window did not start\n");
        }
        w->applicationExit();
        delete w;
        delete Log;
        Log = nullptr;
        delete app;
        VmApp = nullptr;
        ScriptFreeAll();
        XoFreeSplashScreen();
        Vmkernel = nullptr;
    }
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
    if (code) std::fprintf(stderr, "vm_make_manual: cannot write %s\n", argv[2]);
    return code;
}
