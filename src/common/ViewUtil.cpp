// Menu and tool-button switching through the registered hosts; text sizes in
// the application font.
#include "common/ViewUtil.h"
#include "platform/Wiring.h"

#include "common/LocalExtensions.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>

#include <cmath>
#include <functional>

namespace {
// Dynamic property that setRoleTitle writes and answersToTitle reads; an action without it answers
// to its text alone.
constexpr const char* kRoleTitleProperty = "vqRoleTitle";

// Three borrowed pointers shared by the static methods below. Each may be null, and the menu,
// button and state steps then drop out separately.
ViewUtilMenuHost* g_menuHost = nullptr;
ViewUtilToolButtons* g_toolButtons = nullptr;
ViewUtilConnectionState* g_connectionState = nullptr;

// Every item of every submenu (not the bar's own items), depth first.
void forEachSubmenuItem(const std::function<void(QAction*)>& visit)
{
    if (!g_menuHost || !g_menuHost->mainMenuBar())
        return;
    // The lambda calls itself through the captured reference, which holds because the whole walk
    // ends before this function returns. An item that opens a submenu is visited too, before its
    // contents.
    const std::function<void(QMenu*)> walk = [&](QMenu* menu) {
        for (QAction* action : menu->actions()) {
            if (action->isSeparator())
                continue;
            visit(action);
            if (action->menu())
                walk(action->menu());
        }
    };
    for (QAction* top : g_menuHost->mainMenuBar()->actions()) {
        if (top->menu())
            walk(top->menu());
    }
}

// Needs g_toolButtons to be set: there is no check here, so callers test it first.
void setButtons(std::initializer_list<ViewUtilToolButtons::Button> buttons, bool enabled)
{
    for (auto button : buttons)
        g_toolButtons->setButtonEnabled(button, enabled);
}

constexpr std::initializer_list<ViewUtilToolButtons::Button> kFullScreenButtons = {
    ViewUtilToolButtons::FullRotate, ViewUtilToolButtons::FullCapture, ViewUtilToolButtons::FullHome,
    ViewUtilToolButtons::FullMenu,   ViewUtilToolButtons::FullBack,    ViewUtilToolButtons::FullHide,
};

// The main menu's two mode switches, by their roles' titles.
QStringList modeTitles()
{
    // Looked up on each call rather than cached, since the result is compared with the menu's
    // present texts.
    return {localizedString(QStringLiteral("NAS_KEYBOARD_SHARING_MODE")),
            localizedString(QStringLiteral("NAS_SCREEN_SHARING_MODE"))};
}
}  // namespace

void ViewUtil::setMenuHost(ViewUtilMenuHost* host) { g_menuHost = host; }
void ViewUtil::setToolButtons(ViewUtilToolButtons* buttons) { g_toolButtons = buttons; }
void ViewUtil::setConnectionState(ViewUtilConnectionState* state) { g_connectionState = state; }

void ViewUtil::setRoleTitle(QAction* item, const QString& title)
{
    // Qt drops a dynamic property that is set to an invalid QVariant, so an empty title leaves no
    // role behind instead of an empty one.
    if (item)
        item->setProperty(kRoleTitleProperty, title.isEmpty() ? QVariant() : QVariant(title));
}

bool ViewUtil::answersToTitle(const QAction* item, const QString& title)
{
    if (!item)
        return false;
    if (item->text() == title)
        return true;
    const QVariant role = item->property(kRoleTitleProperty);
    // The validity test matters for an empty title: a missing property also converts to an empty
    // string, so without the test an item with no role would answer to "" and be spared by
    // OnAlertPopupWorking.
    return role.isValid() && role.toString() == title;
}

bool ViewUtil::answersToAnyTitle(const QAction* item, const QStringList& titles)
{
    for (const QString& title : titles) {
        if (answersToTitle(item, title))
            return true;
    }
    return false;
}

void ViewUtil::switchEnableMainmenuSpecialTitle(const std::optional<QStringList>& titles, bool enable)
{
    forEachSubmenuItem([&](QAction* item) {
        // No list selects all items, while a list that is present but empty selects none.
        if (!titles || answersToAnyTitle(item, *titles))
            item->setEnabled(enable);
    });
    if (g_menuHost)
        g_menuHost->updateMenuBarSpecialTitle(titles, enable);
}

void ViewUtil::switchEnableMainmenuWithoutSpecialTitle(const QStringList& titles, bool enable)
{
    // Runs one full walk per title; the callers in this file pass a single one. With an empty list
    // no item is touched, yet the host is still told.
    for (const QString& title : titles) {
        forEachSubmenuItem([&](QAction* item) {
            if (!answersToTitle(item, title))
                item->setEnabled(enable);
        });
    }
    if (g_menuHost)
        g_menuHost->updateMenuBar(titles, enable);
}

void ViewUtil::switchEnableModeMenuItems(bool enable) { switchEnableMainmenuSpecialTitle(modeTitles(), enable); }

// The end of a transfer gives the mode switches back only if no call holds them: working false
// during a call off hook still yields false.
void ViewUtil::OnFileTransferworking(bool working) { switchEnableModeMenuItems(!working && !isCallHoldingModes()); }

bool ViewUtil::isTransferHoldingModes() { return g_connectionState && g_connectionState->isTranferWorkingPopup(); }

bool ViewUtil::isCallHoldingModes() { return g_connectionState && g_connectionState->isOffHooked(); }

void ViewUtil::OnAlertPopupWorking(bool working)
{
    // Only the empty title is spared, so every titled item is switched.
    switchEnableMainmenuWithoutSpecialTitle(QStringList{QString()}, !working);
}

void ViewUtil::OnConnectionWorking(bool working)
{
    static const ViewUtilConnectionState kNoConnection;
    const ViewUtilConnectionState& state = g_connectionState ? *g_connectionState : kNoConnection;
    const bool enable = !working;
    // While either exit popup is up, buttons and menu keep the state they have, for both values of
    // working.
    if (state.isVeloquinExitPopup() || state.isConnectionModeExitPopup())
        return;

    // During a transfer popup only the capture button, and the full-screen buttons if that window
    // is active, follow the flag. The menu is left alone, so the mode switches held by the
    // transfer are not released here.
    if (state.isTranferWorkingPopup()) {
        if (g_toolButtons) {
            g_toolButtons->setButtonEnabled(ViewUtilToolButtons::Capture, enable);
            if (g_toolButtons->isFullScreenActive())
                setButtons(kFullScreenButtons, enable);
        }
        return;
    }

    // Without a connection model the whole menu except the quit item follows the flag; with one,
    // only the narrower switches further down touch it.
    if (!state.hasConnectionModel())
        switchEnableMainmenuWithoutSpecialTitle(QStringList{localizedString(QStringLiteral("NAS_QUIT_VELOQUIN"))},
                                                enable);

    if (g_toolButtons) {
        setButtons({ViewUtilToolButtons::Mode, ViewUtilToolButtons::Rotate, ViewUtilToolButtons::Capture,
                    ViewUtilToolButtons::FileBrowser, ViewUtilToolButtons::Pin},
                   enable);
        setButtons(kFullScreenButtons, enable);
        // Side-by-side depends on the phone, not on the working flag: it is hidden when
        // unsupported, and otherwise shown and enabled even while working is true.
        const bool symmetric = g_toolButtons->isSupportSymmetric();
        g_toolButtons->setButtonHidden(ViewUtilToolButtons::SideBySide, !symmetric);
        if (symmetric)
            g_toolButtons->setButtonEnabled(ViewUtilToolButtons::SideBySide, true);
        // setButtonEnabled carries only on or off, so the selected look of an active pin is asked
        // for separately, after the button has been enabled.
        if (enable && g_toolButtons->isAlwaysOnTop())
            g_toolButtons->showButtonSelected(ViewUtilToolButtons::Pin);
    }

    // Has to follow the general enabling above, which has just turned these buttons on. When
    // working is true they are already off, so only the enabling case needs this step.
    if (enable && state.isOffHooked()) {
        if (g_toolButtons)
            setButtons({ViewUtilToolButtons::Capture, ViewUtilToolButtons::Mode, ViewUtilToolButtons::FullCapture},
                       false);
        switchEnableOffHookMenuItems(false);
    }

    // Whatever the flag: what the phone or the mode cannot do stays off.
    if (state.simState() == 0 || state.mainState() == 2)
        switchEnableMainmenuSpecialTitle(
            QStringList{QStringLiteral("Instance Mobile Hotspot"), QStringLiteral("Disable Mobile Hotspot")}, false);
    // These last switches only turn items off and come after the general one, so they win over an
    // enable of true.
    if (state.desiredMode() == QLatin1String("KMS"))
        switchEnableMainmenuSpecialTitle(QStringList{localizedString(QStringLiteral("NAS_SIDEMENU_PIN")),
                                                     localizedString(QStringLiteral("NAS_SIDEMENU_ROTATION"))},
                                         false);
}

void ViewUtil::switchEnableOffHookMenuItems(bool enable)
{
    switchEnableMainmenuSpecialTitle(QStringList{localizedString(QStringLiteral("NAS_SIDEMENU_ROTATION"))}, enable);
    // The counterpart of OnFileTransferworking: when a call ends during a transfer popup, enable
    // is true but the mode switches stay off. Rotation has no such second holder and follows
    // enable directly.
    switchEnableModeMenuItems(enable && !isTransferHoldingModes());
}

QSizeF ViewUtil::findStringSize(const QString& text, double pointSize, bool bold)
{
    QFont font = QApplication::font();
    // A size of zero or less keeps the application font's own size. QFont reports -1 for a font
    // set in pixels, so resizeControlWidth reaches this case for such controls.
    if (pointSize > 0)
        font.setPointSizeF(pointSize);
    font.setBold(bold);
    return QFontMetricsF(font).size(0, text);
}

void ViewUtil::resizeControlWidth(QWidget* control, const QString& text, double maxWidth, bool bold)
{
    if (!control)
        return;
    const double textWidth = findStringSize(text, control->font().pointSizeF(), bold).width();
    // Rounded up so that a fractional width does not cut the text: 80.2 becomes 81. The limit is
    // rounded as well, so a maxWidth of 60.5 allows 61 pixels.
    control->resize(static_cast<int>(std::ceil(std::min(textWidth, maxWidth))), control->height());
}

QRectF ViewUtil::moveWindowWithDeltaPoint(const QRectF& rect, const QPointF& delta) { return rect.translated(delta); }

// The menu bar, the tool buttons and the connection state the switching reads.
VQ_WIRED_SLOT("ViewUtil::menuHost", g_menuHost);
VQ_WIRED_SLOT("ViewUtil::toolButtons", g_toolButtons);
VQ_WIRED_SLOT("ViewUtil::connectionState", g_connectionState);
