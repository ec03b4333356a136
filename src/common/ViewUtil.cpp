// Menu and tool-button switching through the registered hosts; text sizes in
// the application font; the dock zone from the primary screen's geometries.
#include "common/ViewUtil.h"
#include "platform/Wiring.h"

#include "common/LocalExtensions.h"
#include "platform/QtLog.h"
#include "platform/ViewGeometry.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QWidget>

#include <cmath>
#include <functional>

namespace {
constexpr const char* kRoleTitleProperty = "vqRoleTitle";

ViewUtilMenuHost* g_menuHost = nullptr;
ViewUtilToolButtons* g_toolButtons = nullptr;
ViewUtilConnectionState* g_connectionState = nullptr;

// Every item of every submenu (not the bar's own items), depth first.
void forEachSubmenuItem(const std::function<void(QAction*)>& visit)
{
    if (!g_menuHost || !g_menuHost->mainMenuBar())
        return;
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
    return {localizedString(QStringLiteral("NAS_KEYBOARD_SHARING_MODE")),
            localizedString(QStringLiteral("NAS_SCREEN_SHARING_MODE"))};
}
}  // namespace

void ViewUtil::setMenuHost(ViewUtilMenuHost* host) { g_menuHost = host; }
void ViewUtil::setToolButtons(ViewUtilToolButtons* buttons) { g_toolButtons = buttons; }
void ViewUtil::setConnectionState(ViewUtilConnectionState* state) { g_connectionState = state; }

void ViewUtil::setRoleTitle(QAction* item, const QString& title)
{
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
        if (!titles || answersToAnyTitle(item, *titles))
            item->setEnabled(enable);
    });
    if (g_menuHost)
        g_menuHost->updateMenuBarSpecialTitle(titles, enable);
}

void ViewUtil::switchEnableMainmenuWithoutSpecialTitle(const QStringList& titles, bool enable)
{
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

void ViewUtil::OnFileTransferworking(bool working) { switchEnableModeMenuItems(!working); }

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
    if (state.isVeloquinExitPopup() || state.isConnectionModeExitPopup())
        return;

    if (state.isTranferWorkingPopup()) {
        if (g_toolButtons) {
            g_toolButtons->setButtonEnabled(ViewUtilToolButtons::Capture, enable);
            if (g_toolButtons->isFullScreenActive())
                setButtons(kFullScreenButtons, enable);
        }
        return;
    }

    if (!state.hasConnectionModel())
        switchEnableMainmenuWithoutSpecialTitle(QStringList{localizedString(QStringLiteral("NAS_QUIT_VELOQUIN"))},
                                                enable);

    if (g_toolButtons) {
        setButtons({ViewUtilToolButtons::Mode, ViewUtilToolButtons::Rotate, ViewUtilToolButtons::Capture,
                    ViewUtilToolButtons::FileBrowser, ViewUtilToolButtons::Pin},
                   enable);
        setButtons(kFullScreenButtons, enable);
        const bool symmetric = g_toolButtons->isSupportSymmetric();
        g_toolButtons->setButtonHidden(ViewUtilToolButtons::SideBySide, !symmetric);
        if (symmetric)
            g_toolButtons->setButtonEnabled(ViewUtilToolButtons::SideBySide, true);
        if (enable && g_toolButtons->isAlwaysOnTop())
            g_toolButtons->showButtonSelected(ViewUtilToolButtons::Pin);
    }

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
    if (state.desiredMode() == QLatin1String("KMS"))
        switchEnableMainmenuSpecialTitle(QStringList{localizedString(QStringLiteral("NAS_SIDEMENU_PIN")),
                                                     localizedString(QStringLiteral("NAS_SIDEMENU_ROTATION"))},
                                         false);
}

void ViewUtil::switchEnableOffHookMenuItems(bool enable)
{
    switchEnableMainmenuSpecialTitle(modeTitles() << localizedString(QStringLiteral("NAS_SIDEMENU_ROTATION")), enable);
}

QSizeF ViewUtil::findStringSize(const QString& text, double pointSize, bool bold)
{
    QFont font = QApplication::font();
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
    control->resize(static_cast<int>(std::ceil(std::min(textWidth, maxWidth))), control->height());
}

QRectF ViewUtil::moveWindowWithDeltaPoint(const QRectF& rect, const QPointF& delta) { return rect.translated(delta); }

QRectF ViewUtil::dockZone(const QRect& screen, const QRect& available)
{
    // Screen bottom flips Qt's y-down rectangles into the y-up zone.
    const double flip = screen.y() + screen.height();
    const int bottom = (screen.y() + screen.height()) - (available.y() + available.height());
    const int left = available.x() - screen.x();
    const int right = (screen.x() + screen.width()) - (available.x() + available.width());
    if (bottom > 0) {
        const QRectF strip = platform::geometry::qtToLocal(
            QRectF(screen.x(), available.y() + available.height(), screen.width(), bottom), flip);
        return {strip.x(), strip.y(), strip.width(), strip.height() * 1.5};
    }
    if (left > 0) {
        const QRectF strip = platform::geometry::qtToLocal(QRectF(screen.x(), screen.y(), left, screen.height()), flip);
        return {strip.x(), strip.y(), strip.width() * 1.5, strip.height()};
    }
    if (right > 0) {
        const QRectF strip = platform::geometry::qtToLocal(
            QRectF(available.x() + available.width(), screen.y(), right, screen.height()), flip);
        return {strip.x(), strip.y(), strip.width() * 1.5, strip.height()};
    }
    return {};
}

QRectF ViewUtil::getDockFrame()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? dockZone(screen->geometry(), screen->availableGeometry()) : QRectF();
}

bool ViewUtil::pointLiesInDockZone(const QPointF& point, const QRectF& zone)
{
    double x = point.x();
    double y = point.y();
    if (std::trunc(x) == 0)
        x = 1;
    else if (std::trunc(x) == zone.width())
        x = zone.width() - 1;
    if (std::trunc(y) == 0)
        y = 1;
    return x >= zone.left() && x < zone.left() + zone.width() && y >= zone.top() && y < zone.top() + zone.height();
}

bool ViewUtil::pointIntercectsWithDock(const QPointF& point)
{
    const QRectF zone = getDockFrame();
    const bool inside = pointLiesInDockZone(point, zone);
    VQ_LOG_INFO("ViewUtil") << "Dock zone if point " << platform::log::describe(point) << " lies within "
                            << platform::log::describe(zone) << " - " << (inside ? "YSE" : "NO");
    return inside;
}

// The menu bar, the tool buttons and the connection state the switching reads.
VQ_WIRED_SLOT("ViewUtil::menuHost", g_menuHost);
VQ_WIRED_SLOT("ViewUtil::toolButtons", g_toolButtons);
VQ_WIRED_SLOT("ViewUtil::connectionState", g_connectionState);
