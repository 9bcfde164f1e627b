// The effect blocks of every effect, transition and audio filter the build's plug-ins declare,
// with every column group and data set opened: laid out at the block's size hint, no control is
// given less height than its own layout needs, so no row of the effects window is cut off.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLayout>
#include <string>
#include <vector>

#include "effect.h"
#include "plugmodule.h"
#include "twclip.h"
#include "twparamdatablock.h"
#include "twparamgroup.h"
#include "vavavure.h"
#include "xoaccess.h"

namespace {

void openAll(TwParamCtrl* p)
{
    for (TwParamCtrl* m = p->firstChild; m; m = m->nextSibling) {
        if (qobject_cast<TwParamCtrl_VGroup*>(m) || qobject_cast<TwParamCtrl_DataSet*>(m)) m->setOpen(1);
        openAll(m);
    }
}

// The controls under p that got less height than their layouts need.
void squeezed(const TwParamCtrl* p, std::vector<std::string>& out)
{
    for (TwParamCtrl* m = p->firstChild; m; m = m->nextSibling) {
        if (m->isHidden()) continue;
        if (m->layout() && m->height() < m->layout()->minimumSize().height())
            out.push_back("field " + std::to_string(m->field) + " (" + m->metaObject()->className() + ") " +
                          std::to_string(m->height()) + " < " + std::to_string(m->layout()->minimumSize().height()));
        squeezed(m, out);
    }
}

} // namespace

TEST(EffectBlocks, EveryDeclaredEffectShowsItsControlsWhole)
{
    new VaVavure(5507, "Velmira", "Velmira 5.5.7", "vmedit", "/opt/vm/vmedit", "/tmp");
    ASSERT_GT(TwPlugModule::loadPlugins(QDir(QStringLiteral(VM_PLUGIN_DIR)), nullptr), 0);
    int blocks = 0;
    for (TwEffect* e = TwEffect::llist; e; e = e->next) {
        if (!e->df) continue;
        TwClip* clip = nullptr;
        {
            XoAccessLocker lock;
            clip = TwClip::TwClipNew(e);
        }
        ASSERT_TRUE(clip && clip->data) << e->name.toStdString();
        SCOPED_TRACE(e->name.toStdString());
        {
            // Inside a window, as the effects window holds it (a window would grow to its layout).
            QWidget window;
            TwParamCtrl_DataBlock block(&window, e->df, clip->data, -1, -1);
            openAll(&block);
            block.resize(block.sizeHint());
            window.resize(block.sizeHint() + QSize(8, 8));
            window.show();
            QApplication::processEvents();
            std::vector<std::string> bad;
            squeezed(&block, bad);
            if (block.height() < block.layout()->minimumSize().height())
                bad.push_back("the block " + std::to_string(block.height()) + " < " +
                              std::to_string(block.layout()->minimumSize().height()));
            for (const std::string& b : bad) ADD_FAILURE() << b;
            ++blocks;
        }
        XoAccessLocker lock;
        delete clip;
    }
    // The three plug-ins with forms are there (their effects are the checked ones).
    EXPECT_TRUE(TwEffect::TwEffectFindSignAF("Recolor Xo2 native"));
    EXPECT_GT(blocks, 0);
}
