// The effects tab of the bin window: a pane in its effects mode whose tree lists the registered
// effects in folders by the path of their names.
#pragma once

#include <QString>

#include "xoclipboard.h"

class XoEffectsBoard : public XoClipBoard {
    Q_OBJECT
public:
    explicit XoEffectsBoard(TwClipBoardWindow* window);
    ~XoEffectsBoard() override = default;

    // Whether an effect of that signature is left out of the list (the media sources and the
    // slow-motion effect, which the editor places itself).
    static bool isHidden(const char* signature);
};
