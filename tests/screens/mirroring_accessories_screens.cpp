// Screens of the mirroring window's accessories in place: the transparency
// panel beside the open tool box and the quick panel button showing in the
// zone along the mirrored screen's top edge.
#include "ScreenRegistry.h"

#include "PSSWindow/MouseCapturingView.h"
#include "PSSWindow/NewToolBoxView.h"
#include "PSSWindow/PSSWindowController.h"
#include "PSSWindow/SkinProfile.h"
#include "platform/UserDefaults.h"
#include "ui/quickpanel/QuickPanel.h"
#include "ui/quickpanel/WinTransparencyView.h"
#include "ui/toolkit/AnimationClock.h"
#include "ui/toolkit/ZRButton.h"

#include <QPainter>

namespace {

// The phone's picture: a plain home screen grey with a darker status strip.
class HomeScreenView : public platform::View {
public:
    using platform::View::View;

protected:
    void drawContent(QPainter& painter) override
    {
        const QRectF b = bounds();
        painter.fillRect(b, QColor(0x5b, 0x7f, 0x9e));
        painter.fillRect(QRectF(b.x(), b.y(), b.width(), 14), QColor(0x2f, 0x45, 0x58));
    }
};

class HomeScreenSurface : public PSSVideoSurface {
public:
    explicit HomeScreenSurface(QWidget* parent) : m_view(new HomeScreenView(parent)) {}
    QWidget* view() const override { return m_view; }

private:
    QPointer<QWidget> m_view;
};

// A mirrored Mobile(New) window; the controller goes with its window.
PSSWindowController* mirroredWindow()
{
    toolkit::AnimationClock::setTimeSourceForTesting([] { return 700.0; });
    PSSWindowController::Environment env;
    env.views.videoSurface = [](QWidget* parent) { return std::make_unique<HomeScreenSurface>(parent); };
    auto* controller = new PSSWindowController(env);
    auto info = std::make_shared<ConnectionInfo>();
    info->setPssType(2);
    info->setUserFriendlyDisplayName(QStringLiteral("Meadow"));
    info->setOrientationType(QStringLiteral("V"));
    info->setHasHardwareKeys(true);
    controller->setConnectionInfo(info);
    controller->showWindowWithReposition();
    controller->setState(2);
    controller->skinContentView()->stopConnectingAnimation();
    controller->skinContentView()->connectingView()->hide();
    QObject::connect(controller->window(), &QObject::destroyed, controller, &QObject::deleteLater);
    return controller;
}

std::unique_ptr<QWidget> transparencyOpen()
{
    platform::UserDefaults::standardUserDefaults().setObject(WinTransparencyView::kTransparencyValueKey,
                                                             QStringLiteral("60"));
    PSSWindowController* controller = mirroredWindow();
    controller->ShowToolbarBox(true);
    controller->showWinTransparencyView(true);
    // The screen shows the panel's look; the window itself stays opaque in the picture.
    controller->window()->setWindowOpacity(1.0);
    return std::unique_ptr<QWidget>(controller->window());
}

}  // namespace

VQ_SCREEN(pssTransparencyOpen, "psswindow_transparency_open",
          "mirroring window Mobile(New), transparency panel at 60 % beside the open tool box")
{
    return transparencyOpen();
}

VQ_SCREEN(pssQuickPanel, "psswindow_quick_panel",
          "mirroring window Mobile(New), quick panel button shown in the zone along the screen's top edge")
{
    PSSWindowController* controller = mirroredWindow();
    auto* input = qobject_cast<MouseCapturingView*>(controller->skinContentView()->mouseCapturingView());
    if (input) {
        input->updateQuickPanel(true);
        input->quickPanelH()->quickPanelButton()->show();
    }
    return std::unique_ptr<QWidget>(controller->window());
}
