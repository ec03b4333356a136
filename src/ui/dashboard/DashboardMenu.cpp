// The dashboard menu behind the more button, its items' actions, and the two
// header indicators: the battery popover on the title and the signal bubble
// on the connection icon.
#include "ui/dashboard/DashBoardViewController.h"

#include "common/LocalExtensions.h"
#include "file_transfer/ui/DropBoxButtonCell.h"
#include "file_transfer/ui/DropBoxView.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "platform/ViewGeometry.h"
#include "ui/dashboard/DashboardNeighbours.h"
#include "ui/dashboard/MoreMenuViews.h"
#include "ui/dashboard/MorePanelActions.h"
#include "ui/dashboard/SignalWifiTooltipView.h"
#include "ui/toolkit/ZRTextField.h"

#include <QPainter>

using namespace dashboardmenu;

namespace {

constexpr int kMenuWidth = 240;
constexpr int kRowHeight = 30;
constexpr int kSeparatorHeight = 7;
constexpr int kLineInset = 10;

// Room the panel's border takes around the rows: its side lines, and above
// and below them its rounded corners.
constexpr QMargins kPanelBorder(1, 4, 1, 4);

// A menu row drawn as the drop-down panels' entries are. The row's tool tip
// stays the menu's own (long titles only): the cell is not given the row.
class DashboardMenuItemCell : public DropBoxButtonCell {
public:
    void drawWithFrame(QPainter& painter, const QRectF& frame, QWidget*) override
    {
        DropBoxButtonCell::drawWithFrame(painter, frame, nullptr);
    }
};

// The state is set on the cell, so the widget itself has to be asked to repaint. A null button is
// accepted, because an item may have none by the time its action ends.
void resetButton(ZRButton* button)
{
    if (!button)
        return;
    button->cell()->setButtonState(0);
    button->update();
}

// Items whose action leaves the drop-down flag and the button to the action.
bool keepsMoreDropFlag(Item item) { return item == SettingsItem || item == IncomingFilesItem || item == TipsItem; }

}  // namespace

// With no relay this is false, so callers fall into their Wi-Fi branch.
bool DashBoardViewController::overUSB() const
{
    return m_relay && m_relay->isUSBConnection();
}

// ---- menu --------------------------------------------------------------------

void DashBoardViewController::moreButtonClick()
{
    // The click toggles: the new state is the opposite of the host's flag. A host without that
    // callback counts as having the menu closed, so the click opens it.
    m_isShowMoreDrop = !(m_host.showMoreDrop && m_host.showMoreDrop());
    const QRectF button = platform::View::frameOf(moreButton);
    // The position and the show value go to the host on a closing click as well as on an opening
    // one, since both are set before the branch below.
    if (m_host.setMoreDropPosition)
        m_host.setMoreDropPosition(QPointF(button.x(), button.y() + 140));
    if (m_host.setMoreDropShow)
        m_host.setMoreDropShow(3);
    if (!m_isShowMoreDrop) {
        if (m_moreMenu)
            m_moreMenu->cancelTrackingWithoutAnimation();
        if (m_host.setShowMoreDrop)
            m_host.setShowMoreDrop(false);
        return;
    }
    // The menu is built anew for each opening, so its items, titles and tool tips match the
    // connection as it is now.
    initMoreMenu();
    // The flag is raised only after the rebuild. The earlier menu was given the same flag
    // callbacks and is hidden in there, so whatever it does to the flag is overwritten here.
    if (m_host.setShowMoreDrop)
        m_host.setShowMoreDrop(true);
    // 10 points left of and 5 below the button's bottom-left corner.
    const QPoint corner = moreButton->mapToGlobal(QPoint(-10, moreButton->height() + 5));
    m_moreMenu->popup(corner);
}

// Closes an open menu once the given point, in Qt's global coordinates, lies outside both the menu
// and the more button. The button is left out because its own click toggles the menu: closing here
// first could clear the flag, and the same click would then open the menu again.
void DashBoardViewController::checkMouseLocalToCloseMoreDrop(const QPoint& global)
{
    if (!m_moreMenu || !m_moreMenu->isVisible())
        return;
    // The button's own geometry is relative to its parent, so its rectangle is rebuilt in global
    // coordinates to be comparable with the point.
    const QRect button(moreButton->mapToGlobal(QPoint(0, 0)), moreButton->size());
    if (m_moreMenu->geometry().contains(global) || button.contains(global))
        return;
    m_moreMenu->cancelTrackingWithoutAnimation();
}

// Creates an item's button without a parent and records it in m_itemButtons. It is up to
// initMoreMenu to put it in a row or delete it, and to replace the fixed title where the title
// depends on state.
void DashBoardViewController::setUpMenuButton(Item item)
{
    auto* button = new ZRButton(nullptr, std::make_unique<DashboardMenuItemCell>());
    button->setFixedSize(kMenuWidth, kRowHeight);
    button->setTitle(localizedString(fixedTitleKey(item)));
    m_itemButtons.insert(item, button);
    // The item is captured by value, as the parameter is gone when the click arrives. With the
    // controller as context, the connection ends when the controller is destroyed.
    connect(button, &ZRButton::clicked, this, [this, item] {
        switch (item) {
        case SharingItem: enableKMSClick(); break;
        case HotspotItem: enableHotspotClick(); break;
        case BrowseItem: browDeviceClick(); break;
        case SettingsItem: openSettingsClick(); break;
        case IncomingFilesItem: openIcomingFileClick(); break;
        case InformationItem: openInformationClick(); break;
        case HelpItem: openHelpClick(); break;
        case TipsItem: openFaqsandTips(); break;
        case ScanItem: scanForDevicesClick(); break;
        // Separators are never given a button; the cases only keep the switch complete.
        case Separator1:
        case Separator2: break;
        }
    });
}

// Replaces the menu in a fixed order: a button for each item, then the titles that depend on
// state, then the tool tips taken from the final titles, and last the rows in the order the
// composition gives. Buttons are made even for items that will not be shown, so the title code can
// use them without checking for null.
void DashBoardViewController::initMoreMenu()
{
    if (m_moreMenu) {
        m_moreMenu->hide();
        // Deletion waits for the event loop, so code of the old menu that is still on the call
        // stack can finish first.
        m_moreMenu->deleteLater();
    }
    auto* menu = new MoreMenuController({m_host.showMoreDrop, m_host.setShowMoreDrop}, m_contentView);
    m_moreMenu = menu;
    // The option panel: the drop-down panels' bordered background behind the rows.
    auto* panel = new DropBoxView;
    panel->setBorderWithImageFileName(QStringLiteral("dashboard_drop_bg"));
    menu->setBackgroundPanel(panel, kPanelBorder);
    // The map is emptied so that menuItemButton and the loops below cannot meet a button of the
    // old menu.
    m_itemButtons.clear();

    // The facts are read once, so the choice of items and the titles rest on the same state.
    const ConnectionFacts facts = connectionFacts(m_relay);
    const Composition composition = compose(facts);

    for (int i = 0; i < kItemCount; ++i) {
        if (i != Separator1 && i != Separator2)
            setUpMenuButton(Item(i));
    }
    ZRButton* sharing = m_itemButtons.value(SharingItem);
    sharing->setTitle(localizedString(sharingTitleKey(facts.mainState)));
    dashboardMoreEnableKMSButton = sharing;
    ZRButton* hotspotButton = m_itemButtons.value(HotspotItem);
    // Without a key the button keeps the enable title from setUpMenuButton. Manager state 1 with
    // phone status 1 still gives the disable title; only a pair such as 1 and 2 gives none.
    if (const auto key = hotspotTitleKey(facts.hotspotState, facts.deviceHotspotStatus))
        hotspotButton->setTitle(localizedString(*key));
    hotspotButton->setEnabled(!composition.hotspotDisabled);
    // Rows whose title may be too long for them show it whole as their tool tip.
    for (Item item : {SharingItem, HotspotItem, InformationItem, BrowseItem, ScanItem, SettingsItem}) {
        ZRButton* button = m_itemButtons.value(item);
        button->setToolTip(toolTipForTitle(button->title()));
    }

    m_menuItems = composition.items;
    for (Item item : composition.items) {
        if (item == Separator1 || item == Separator2) {
            auto* separator = new SeparatorView;
            separator->setFixedSize(kMenuWidth, kSeparatorHeight);
            // A line across the pale band, clear of the rows' text margins.
            auto* line = new ItemLineView(separator);
            // With a width of 240, an inset of 10 and a height of 7, the line starts at x 10, y 3
            // and is 220 long.
            line->setGeometry(kLineInset, kSeparatorHeight / 2, kMenuWidth - 2 * kLineInset, 1);
            (item == Separator1 ? dashboarMoreLine1 : dashboarMoreLine2) = line;
            menu->addRowView(separator);
            continue;
        }
        ZRButton* button = m_itemButtons.value(item);
        if (item == IncomingFilesItem || item == TipsItem) {
            auto* row = new ItemMoremenuView;
            row->setFixedSize(kMenuWidth, kRowHeight);
            button->setParent(row);
            row->setButton(button);
            menu->addRowView(row);
        }
        else {
            menu->addRowView(button);
        }
    }
    // Buttons of removed items belong to nothing else.
    for (auto it = m_itemButtons.begin(); it != m_itemButtons.end(); ++it) {
        // Over Wi-Fi without a SIM, for example, these are the browse and hotspot buttons, made
        // above but never placed in a row. The parent check leaves alone a button that some widget
        // already owns.
        if (!composition.items.contains(it.key()) && it.value() && !it.value()->parent())
            it.value()->deleteLater();
    }
}

namespace {
// What every item but Tips does first, and what most do last.
struct ItemScope {
    DashBoardViewController* controller;
    // A reference is enough, because the scope lives only inside one method of the controller that
    // owns the host.
    const DashboardHost& host;
    Item item;
    // The menu is closed before the action's own code runs, so a popup the action opens does not
    // compete with a menu still tracking the mouse. Tips leaves the menu open here.
    ItemScope(DashBoardViewController* c, const DashboardHost& h, Item i)
        : controller(c)
        , host(h)
        , item(i)
    {
        if (item != TipsItem && controller->moreMenu())
            controller->moreMenu()->cancelTrackingWithoutAnimation();
    }
    // Runs when the action's method ends, whichever way it returns, so the flag is lowered and the
    // button reset after the action and not before it.
    ~ItemScope()
    {
        if (keepsMoreDropFlag(item))
            return;
        if (host.setShowMoreDrop)
            host.setShowMoreDrop(false);
        // The button is looked up at the end and not kept from the start, so an action that
        // rebuilds the menu leaves no stale pointer here.
        resetButton(controller->menuItemButton(item));
    }
};
}  // namespace

void DashBoardViewController::enableHotspotClick()
{
    // The scope needs a name: an unnamed temporary would be destroyed at the end of this
    // statement, and its closing work would run before the routine.
    ItemScope scope(this, m_host, HotspotItem);
    runHotspotRoutine(m_relay);
}

void DashBoardViewController::browDeviceClick()
{
    ItemScope scope(this, m_host, BrowseItem);
    if (dashboard::neighbours().showMTPBrowser)
        dashboard::neighbours().showMTPBrowser();
}

void DashBoardViewController::openSettingsClick()
{
    ItemScope scope(this, m_host, SettingsItem);
    if (m_host.openSettingsClick)
        m_host.openSettingsClick();
}

void DashBoardViewController::openIcomingFileClick()
{
    ItemScope scope(this, m_host, IncomingFilesItem);
    if (m_relay)
        m_relay->runFileTransferSelectedWithTag(1);
}

void DashBoardViewController::openInformationClick()
{
    ItemScope scope(this, m_host, InformationItem);
    if (m_host.clearInformationButtonToolTip)
        m_host.clearInformationButtonToolTip();
    if (dashboard::neighbours().showAboutPopup)
        dashboard::neighbours().showAboutPopup();
}

void DashBoardViewController::openHelpClick()
{
    ItemScope scope(this, m_host, HelpItem);
    if (dashboard::neighbours().showHelpPopup)
        dashboard::neighbours().showHelpPopup();
}

void DashBoardViewController::openFaqsandTips()
{
    ItemScope scope(this, m_host, TipsItem);
    if (m_host.faqsandtipsShow)
        m_host.faqsandtipsShow();
}

void DashBoardViewController::scanForDevicesClick()
{
    ItemScope scope(this, m_host, ScanItem);
    if (InstantHotspotService* hotspot = dashboard::neighbours().hotspot) {
        hotspot->setConnectionType(2);
        hotspot->setHotspotState(0);
    }
    auto& defaults = platform::UserDefaults::standardUserDefaults();
    // Over USB this key is left as it was, not cleared.
    if (!overUSB())
        defaults.setBool(QStringLiteral("SCANNING_OTHER_DEVICES"), true);
    defaults.setBool(QStringLiteral("ScanForOtherDevices"), true);
    if (m_relay) {
        // The peer's address is read and stored, along with the flags above, before the stop is
        // asked for, so code reacting to the end of the connection finds them in place.
        defaults.setObject(QStringLiteral("DEVICE_WILL_BE_IGNORE"), m_relay->peerMacAddress());
        m_relay->gracefullyStopWithTimeout(1.0);
    }
}

// ---- battery popover -----------------------------------------------------------

void DashBoardViewController::ShowPopOver()
{
    // Mouse moves over the title call this again and again through cursorUpdate; a popover already
    // open is kept and nothing is posted again.
    if (m_popOverBattery)
        return;
    QWidget* window = m_contentView->window();
    const QRectF windowFrame =
        m_host.windowFrame ? m_host.windowFrame() : platform::geometry::qtToGlobal(window->geometry());
    const auto screen = m_host.mainScreenFrame ? m_host.mainScreenFrame() : std::nullopt;
    // Frames here are y-up, so the screen's top edge is its y plus its height.
    const double screenHeight = screen ? screen->y() + screen->height() : platform::geometry::primaryScreenHeight();

    // The title's box in the window, y-up.
    const QRect titleInWindow(titleText->mapTo(window, QPoint(0, 0)), titleText->size());
    const double h = window->height();
    platform::AttachedWindow::Side side;
    QPointF anchor;
    // The popover goes above the window if 140 points are free there. On a screen whose top is at
    // 900, a window at y 100 and 600 high needs 840 and fits; at 700 high it needs 940, so the
    // popover goes to the right if the window's x is under 184 and below otherwise.
    if (windowFrame.y() + windowFrame.height() + 140 <= screenHeight) {
        side = platform::AttachedWindow::Top;
        // Qt counts y down from the window's top, the anchor counts it up from the bottom. A title
        // 20 below the top of a 600 high window is anchored at 580.
        anchor = QPointF(titleInWindow.center().x(), h - titleInWindow.top());
    }
    else if (windowFrame.x() < 184) {
        side = platform::AttachedWindow::Right;
        anchor = QPointF(titleInWindow.right(), h - titleInWindow.center().y());
    }
    else {
        side = platform::AttachedWindow::Bottom;
        anchor = QPointF(titleInWindow.center().x(), h - titleInWindow.bottom());
    }

    const auto& make = dashboard::neighbours().makeBatteryPopoverContent;
    if (QWidget* content = make ? make() : nullptr) {
        platform::AttachedWindow::Options options;
        options.side = side;
        options.hasArrow = true;
        options.borderWidth = 1;
        options.borderColor = QColor(200, 200, 200);
        options.cornerRadius = 5;
        options.viewMargin = 4;
        m_popOverBattery = new platform::AttachedWindow(content, anchor, window, options);
        m_popOverBattery->attachToParent();
    }

    const QString connectionType = m_relay ? m_relay->connectionType() : QString();
    const QString name = m_host.deviceName ? m_host.deviceName() : deviceName();
    // Posted after the content has been made, so content that listens for this notification exists
    // to receive it. Without a relay, percent and quality go out as 0.
    platform::NotificationCenter::defaultCenter().post(
        QStringLiteral("BatteryInfo"), nullptr,
        batteryInfo(name, m_relay ? m_relay->getBatteryPercent() : 0, connectionType, overUSB(),
                    m_relay ? m_relay->wifiSignalQuality() : 0));
}

void DashBoardViewController::HiddenPopOver()
{
    // Called on hover changes and on every drag move, mostly with nothing open. Clearing the
    // pointer at the end is what lets ShowPopOver open a new popover.
    if (!m_popOverBattery)
        return;
    m_popOverBattery->detachFromParent();
    m_popOverBattery->hide();
    m_popOverBattery->deleteLater();
    m_popOverBattery = nullptr;
}

// ---- signal bubble ---------------------------------------------------------------

void DashBoardViewController::ShowWifiSignal()
{
    if (m_wifiMattachWindow)
        return;
    auto* content = new SignalWifiPopupContent;
    if (overUSB()) {
        content->signalLabel()->setText(localizedString(signalTextKey(true, 0)));
        const QSize fitting = content->signalLabel()->sizeHint();
        // The text gets 9 points on each side, hence the 18. A text 100 wide and 17 high gives a
        // bubble of 118 by 33 with the label at y 8.
        content->resize(fitting.width() + 18, 33);
        content->signalLabel()->setGeometry(9, (33 - fitting.height()) / 2, fitting.width(), fitting.height());
    }
    else {
        const auto& level = dashboard::neighbours().wifiSignalDbm;
        const std::optional<int> dBm = level ? level() : std::nullopt;
        // No reading counts as no signal.
        content->showStrength(dBm.value_or(-111));
    }
    m_signalStrengthView = content;

    QWidget* window = m_contentView->window();
    platform::AttachedWindow::Options options;
    options.side = platform::AttachedWindow::Centered;
    options.distance = 0;
    options.hasArrow = false;
    options.cornerRadius = 3;
    options.borderWidth = 1;
    options.borderColor = QColor(128, 128, 128);
    options.backgroundColor = Qt::white;
    // The anchor is y-up and fixed to the window's top-right corner: in a window 360 wide and 600
    // high it is at 210, 545.
    const QPointF anchor(window->width() - 150, window->height() - 55);
    m_wifiMattachWindow = new platform::AttachedWindow(content, anchor, window, options);
    m_wifiMattachWindow->attachToParent();
}

void DashBoardViewController::HiddenWifiSignal()
{
    if (!m_wifiMattachWindow)
        return;
    m_wifiMattachWindow->detachFromParent();
    m_wifiMattachWindow->hide();
    m_wifiMattachWindow->deleteLater();
    m_wifiMattachWindow = nullptr;
    // Cleared together with the window pointer, so neither is left pointing into the closed
    // bubble.
    m_signalStrengthView = nullptr;
}
