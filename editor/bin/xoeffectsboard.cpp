/*
 * Fills a bin pane at construction with a locked leaf for each effect in the TwEffect::llist
 * chain, leaving out those whose signature isHidden matches exactly.
 */
#include "xoeffectsboard.h"

#include <QMutexLocker>
#include <cstring>

#include "effect.h"
#include "xobinviews.h"
#include "xocbitem.h"
#include "xopaths.h"

bool XoEffectsBoard::isHidden(const char* signature)
{
    static const char* const hidden[] = {"Vm5 VideoSource [kor]", "Vm5 AudioSource [kor]",
                                         "Vm5 VideoAudioSource [kor]", "SloMo [kor]"};
    // A null signature counts as visible, so such an effect still gets a leaf.
    if (!signature) return false;
    for (const char* h : hidden)
        if (std::strcmp(signature, h) == 0) return true;
    return false;
}

XoEffectsBoard::XoEffectsBoard(TwClipBoardWindow* w) : XoClipBoard(w, true)
{
    for (TwEffect* e = TwEffect::llist; e; e = e->next) {
        if (isHidden(e->sign)) continue;
        XoCBLeaf* leaf;
        {
            // The icon mutex covers only the insertion; the inner block releases it before the
            // leaf is filled in.
            QMutexLocker hold(&tree->iconMutex);
            leaf = addLeaf(e->name, ItemEffect, CBF_Locked, nullptr);
        }
        if (!leaf) continue;
        leaf->effect = e;
        leaf->setName(pathModuleName(e->name));
        leaf->initKW(false);
        leaf->createMovie();
        if (leaf->areaRow) leaf->areaRow->setRenameEnabled(false);
    }
    root->setExpanded(true);
}
