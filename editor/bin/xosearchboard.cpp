/*
 * Drives a keyword search page: one keyword string feeds three alternative views, of which
 * setViewMode shows one. Text typed in the search line and keywords sent by the button tabs both
 * end in the shared `keywords` member, after which the item area is remade and the icon view
 * updated. The constructor fills the buttons from the window's keyword file or with defaults, and
 * the destructor holds the step that saves them. Writing the line from code raises the same signal
 * as typing, so the two paths are kept apart by `settingText`.
 */
#include "xosearchboard.h"

#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

#include "twclipboardwindow.h"
#include "twncbtabs.h"
#include "xobinpics.h"
#include "xobinseams.h"
#include "xobinviews.h"
#include "xochoosers.h"
#include "xolog.h"
#include "xoprompter.h"

XoSearchBoard::XoSearchBoard(TwClipBoardWindow* w, QWidget* parent) : XoTabWindow(parent, XoPaneSearch)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(2, 2, 2, 2);
    auto* top = new QHBoxLayout;
    top->setSpacing(2);
    searchLabel = new QLabel(QLatin1Char(' ') + tr("Search:") + QLatin1Char(' '), this);
    top->addWidget(searchLabel);
    searchLine = new QComboBox(this);
    searchLine->setObjectName(QStringLiteral("comboKWline"));
    searchLine->setEditable(true);
    // A batch render shows no bin: the line's own font is set when the tab is first shown.
    if (!TwClipBoardWindow::batch) setLineFont();
    top->addWidget(searchLine, 1);
    auto* line = new QFrame(this);
    line->setFrameStyle(QFrame::VLine | QFrame::Sunken);
    top->addWidget(line);
    // Toggles that follow the view mode; the pressed one of the current mode switches it off.
    auto button = [this, top](const char* name, const QString& text, const QString& tip, bool on) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QLatin1String(name));
        b->setToolTip(tip);
        b->setCheckable(true);
        b->setChecked(on);
        top->addWidget(b);
        return b;
    };
    buttonLB = button("buttonLB", tr("List"), tr("List view mode"), true);
    buttonIV = button("buttonIV", tr("Icons"), tr("Icons view mode"), false);
    buttonLV = button("buttonLV", tr("Details"), tr("Detailed view mode"), false);
    connect(buttonLB, &QPushButton::clicked, this, &XoSearchBoard::setListViewMode);
    connect(buttonIV, &QPushButton::clicked, this, &XoSearchBoard::setIconsViewMode);
    connect(buttonLV, &QPushButton::clicked, this, &XoSearchBoard::setDetailedViewMode);
    column->addLayout(top);

    splitter = new QSplitter(Qt::Horizontal, this);
    column->addWidget(splitter, 1);
    buttons = new TwNCBTabs(splitter);
    auto* box = new QWidget(splitter);
    auto* right = new QVBoxLayout(box);
    right->setContentsMargins(0, 0, 0, 0);
    // Icons and pile come before the item area because its constructor takes both pointers. The
    // pile alone starts visible, which agrees with the inherited `viewMode` of XoViewList and the
    // pressed List button. An initial setViewMode(XoViewList) would return at once, so this
    // starting state has to be right by itself.
    icons = new XoCBIcons(box, nullptr);
    icons->hide();
    pile = new XoCBPile(box, nullptr);
    pile->setSelectionMode(QAbstractItemView::SingleSelection);
    itemsArea = new XoItemsArea(box, nullptr, icons, pile);
    itemsArea->setColumnCount(7);
    itemsArea->setHeaderLabels(
        {tr("Name"), tr("Type"), tr("Mark-In"), tr("Mark-Out"), tr("Duration"), tr("Ref"), tr("Comments")});
    itemsArea->header()->setSectionResizeMode(QHeaderView::Stretch);
    itemsArea->setAllColumnsShowFocus(true);
    itemsArea->header()->setSortIndicatorShown(true);
    itemsArea->setSortingEnabled(true);
    itemsArea->sortByColumn(0, Qt::AscendingOrder);
    itemsArea->hide();
    right->addWidget(icons);
    right->addWidget(pile);
    right->addWidget(itemsArea);
    splitter->setSizes({100, 100});

    // Set here although addTo sets it again below: the keyword file path is needed before the page
    // joins the window.
    window = w;
    const QString file = window ? window->keywordFilePath : QString();
    if (!file.isEmpty() && QFileInfo::exists(file)) buttons->loadFrom(QFile::encodeName(file).constData());
    // A file that could not be read gives the first start's buttons, and stays as it is.
    if (buttons->loaded != XO_OPEN_DONE) makeDefaultButtons();
    // Remembered until destruction, because default buttons now stand in for the contents that
    // were not read.
    keepFile_ = XoUnreadable(buttons->loaded);

    // Connected only after the buttons are filled, so signals raised while loading or making
    // defaults do not reach these slots.
    connect(searchLine, &QComboBox::editTextChanged, this, &XoSearchBoard::keywordsTextChanged);
    connect(buttons, &TwNCBTabs::addKeywordButton, this, &XoSearchBoard::addButton);
    connect(buttons, &TwNCBTabs::keywordsChanged, this, &XoSearchBoard::setKeywords);
    connect(buttons, &TwNCBTabs::keywordsEdit, this, &XoSearchBoard::editKeywords);
    // Position -1 is out of range for QTabWidget::insertTab, which then appends the page.
    if (window) addTo(window, tr("Keyword Search"), XoBinPics().image_tabsearch, -1);
}

void XoSearchBoard::setLineFont()
{
    QFont mono;
    mono.setFamilies({QStringLiteral("Monospace")});
    mono.setStyleHint(QFont::Monospace);
    searchLine->setFont(mono);
    lineFontSet_ = true;
}

void XoSearchBoard::showEvent(QShowEvent* e)
{
    if (!lineFontSet_) setLineFont();
    XoTabWindow::showEvent(e);
}

// The child widgets still exist while this body runs, since QWidget's destructor deletes them
// afterwards; that is why `buttons` and `itemsArea` can still be used here.
XoSearchBoard::~XoSearchBoard()
{
    const QString file = window ? window->keywordFilePath : QString();
    // A batch render changes no buttons and writes no file of the bin.
    if (keepFile_ && Log)
        Log->update("* The keyword button file '%s' was not read: it is not written", qPrintable(file));
    else if (!file.isEmpty() && !TwClipBoardWindow::batch)
        buttons->saveTo(QFile::encodeName(file).constData());
    // The rows stand for other panes' entries; they go first, with their twins.
    itemsArea->clear();
}

void XoSearchBoard::makeDefaultButtons()
{
    // The captions are only marked for translation in the table and translated by tr() in the
    // loop. The second column is search text and stays the same in every language.
    static const char* const defaults[6][2] = {{QT_TR_NOOP("Media files"), "media file"},
                                               {QT_TR_NOOP("Filters"), "effect filter"},
                                               {QT_TR_NOOP("Transitions"), "effect transition"},
                                               {QT_TR_NOOP("Sources"), "effect source"},
                                               {QT_TR_NOOP("Video"), "video"},
                                               {QT_TR_NOOP("Audio"), "audio"}};
    for (const auto& d : defaults) new TwNCBTab(buttons, tr(d[0]), XoString(d[1]));
}

void XoSearchBoard::setViewMode(XoTWViewMode mode)
{
    if (mode == viewMode) return;
    // Another number (a damaged configuration) is kept, to be saved again; the views stay.
    if (mode < 0 || mode > 2) {
        viewMode = mode;
        return;
    }
    // The order must match the XoTWViewMode values 0, 1 and 2, as the mode is used as the index.
    // Both other views are hidden, not just that of the previous mode, because `viewMode` may hold
    // an out-of-range number that matches no view.
    QWidget* views[3] = {pile, icons, itemsArea};
    const int shown = int(mode);
    bool hadFocus = false;
    for (int i = 0; i < 3; ++i)
        if (i != shown) {
            // Focus is read before hiding, since a hidden widget loses it; the view that replaces
            // it then takes it over.
            hadFocus |= views[i]->hasFocus();
            views[i]->hide();
        }
    views[shown]->show();
    if (hadFocus) views[shown]->setFocus();
    // setChecked emits toggled but not clicked, so bringing the buttons into line does not call
    // the three mode slots again.
    buttonLB->setChecked(shown == 0);
    buttonIV->setChecked(shown == 1);
    buttonLV->setChecked(shown == 2);
    viewMode = mode;
    itemsArea->remake(keywords);
}

void XoSearchBoard::setListViewMode() { setViewMode(buttonLB->isChecked() ? XoViewList : XoViewIcons); }

void XoSearchBoard::setIconsViewMode() { setViewMode(buttonIV->isChecked() ? XoViewIcons : XoViewList); }

// For example, clicking Details while it is pressed leaves it unchecked, so mode 0 is requested;
// setViewMode then shows the pile and presses the List button.
void XoSearchBoard::setDetailedViewMode() { setViewMode(buttonLV->isChecked() ? XoViewDetailed : XoViewList); }

void XoSearchBoard::keywordsTextChanged(const QString& text)
{
    // setKeywords changes the line while this flag is up, and the signal arrives before
    // setEditText returns. Without the test the same keywords would be sent back to the buttons
    // and the views remade twice.
    if (settingText) return;
    keywords = XoString(text);
    buttons->setKeywords(keywords);
    itemsArea->remake(keywords);
    icons->updateWindow();
}

// Reached from the buttons' own signal, so unlike keywordsTextChanged it does not pass the
// keywords back to them.
void XoSearchBoard::setKeywords(XoString& kw)
{
    keywords = kw;
    settingText = true;
    searchLine->setEditText(kw);
    settingText = false;
    itemsArea->remake(keywords);
    icons->updateWindow();
}

void XoSearchBoard::editKeywords(TwNCBTab* button, QString caption)
{
    if (!button) return;
    // The dialog works on a copy, so a cancelled or missing dialog leaves the button as it was.
    // The current search and its line are not touched even on acceptance.
    QString value = button->keywords;
    std::unique_ptr<XoChooseStringDlg> dlg(ChooseString(this, caption, &value));
    if (dlg && XoBinRunDialog(dlg.get()) == QDialog::Accepted) button->keywords = XoString(value);
}

void XoSearchBoard::addButton()
{
    if (keywords.isEmpty()) {
        XoPrompt q;
        q.kind = XO_PROMPT_QUESTION;
        q.parent = this;
        q.caption = QStringLiteral("Velmira");
        q.text =
            tr("Search string is empty.\nAre you sure you want to create search button\nwhich corresponds to the "
               "empty search request ?");
        q.buttons = {tr("Create &anyway"), tr("&Cancel")};
        q.defaultButton = 1;
        q.escapeButton = 1;
        // Only answer 0, the first entry of the button list, goes on. Default and escape are both
        // 1, so a stray Enter or Escape creates nothing.
        if (XoAsk(q) != 0) return;
    }
    QString name;
    std::unique_ptr<XoChooseStringDlg> dlg(ChooseString(this, tr("Name new Keyword button"), &name));
    if (!dlg || XoBinRunDialog(dlg.get()) != QDialog::Accepted) return;
    auto* button = new TwNCBTab(buttons, name, keywords);
    button->setOn(true);
}
