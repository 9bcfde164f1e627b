// The keyword search tab: a search line, the keyword buttons beside it and the matching leaves of
// the bin in a detailed list, an icon view and a pile of their own (views without a bin).
#pragma once

#include "xostring.h"
#include "xotabwindow.h"

class QComboBox;
class QLabel;
class QPushButton;
class TwClipBoardWindow;
class TwNCBTab;
class TwNCBTabs;
class XoCBIcons;
class XoCBPile;
class XoItemsArea;

class XoSearchBoard : public XoTabWindow {
    Q_OBJECT
public:
    explicit XoSearchBoard(TwClipBoardWindow* window, QWidget* parent = nullptr);
    ~XoSearchBoard() override;

    void setViewMode(XoTWViewMode mode) override;
    // The six buttons a first start shows.
    void makeDefaultButtons();

    XoString keywords;
    TwNCBTabs* buttons = nullptr;
    XoItemsArea* itemsArea = nullptr;
    XoCBIcons* icons = nullptr;
    XoCBPile* pile = nullptr;
    QComboBox* searchLine = nullptr;
    QLabel* searchLabel = nullptr;
    QPushButton* buttonLB = nullptr;
    QPushButton* buttonIV = nullptr;
    QPushButton* buttonLV = nullptr;
    bool settingText = false;

public slots:
    void keywordsTextChanged(const QString& text);
    void setKeywords(XoString& keywords);
    void editKeywords(TwNCBTab* button, QString caption);
    // A new top-level button named by the user, holding the search text, switched on.
    void addButton();
    // After the click has toggled the button: pressed, its mode; released, the list (the icons
    // for the list's own button).
    void setListViewMode();
    void setIconsViewMode();
    void setDetailedViewMode();

protected:
    void showEvent(QShowEvent* e) override;

private:
    void setLineFont();

    bool lineFontSet_ = false;
    bool keepFile_ = false; // the keyword button file could not be read: it is not written
};
