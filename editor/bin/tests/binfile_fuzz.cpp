// The bin-file reader and the keyword-button reader on arbitrary bytes. Linked bins named in the
// bytes are only read (regular files only); nothing read is ever written back, since the items
// are deleted, not closed. The working folder stays the fuzzer's (it keeps its corpus there).
#include <cstdlib>
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdio>

#include "cnumbers.h"
#include "effect.h"
#include "twclipboardwindow.h"
#include "twncbtabs.h"
#include "xobinviews.h"
#include "xocbitem.h"
#include "xoclipboard.h"
#include "xoprompter.h"
#include "xosearchboard.h"
#include "xoshellsvc.h"

namespace {
struct Env {
    Env()
    {
        static int argc = 1;
        static char name[] = "fuzz";
        static char* argv[] = {name, nullptr};
        qputenv("QT_QPA_PLATFORM", "offscreen");
        app = new QApplication(argc, argv);
        vmUseCNumbers();
        home = new QTemporaryDir;
        static QTemporaryDir* folder = home;
        std::atexit([] { delete folder; });
        XoSetPrompter([](const XoPrompt& q) { return q.escapeButton >= 0 ? q.escapeButton : 0; });
        XoSetStatusSink([](const QString&) {});
        // Two registered effects, so clip and effect leaves find what they name.
        static int code;
        for (const char* sign : {"fx.one", "fx.two"}) {
            auto* e = new TwEffect(QString::fromLatin1(sign), sign, 1, nullptr);
            e->RenderVideoFunction = &code;
            e->hasCode = true;
            e->addList(nullptr);
        }
        window = new TwClipBoardWindow(nullptr, false, home->path());
        XoClipBoardWindowOne = window;
    }
    QApplication* app;
    QTemporaryDir* home;
    TwClipBoardWindow* window;
};

void clear(XoClipBoard* pane)
{
    XoCBItem* root = pane->root;
    while (root->childCount()) delete root->child(0);
    while (root->firstLeaf) delete root->firstLeaf;
    for (int i = pane->tree->topLevelItemCount() - 1; i >= 0; --i)
        if (pane->tree->topLevelItem(i) != root) delete pane->tree->topLevelItem(i);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Env env;
    FILE* f = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (!f) return 0;
    XoClipBoard* pane = env.window->projectTab;
    pane->load_file(f, pane->root);
    clear(pane);
    std::rewind(f);
    TwNCBTabs* buttons = env.window->searchTab->buttons;
    while (buttons->load(f, nullptr)) {
    }
    buttons->clear();
    std::fclose(f);
    return 0;
}
