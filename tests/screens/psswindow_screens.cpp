// Screens of the mirroring window: every skin upright in each window state
// (the phone-in-use overlay with its click text and its incoming-call text),
// the skin's right-click menu, a capture flash half-way, and the video view.
#include "ScreenRegistry.h"

#include "PSSWindow/CapturingView.h"
#include "PSSWindow/KeyboardCapturingWindow.h"
#include "PSSWindow/PSSWindowController.h"
#include "PSSWindow/SkinProfile.h"
#include "PSSWindow/VQConnectingView.h"
#include "ui/mainwindow/FirstLaunchCrossFade.h"
#include "ui/toolkit/AnimationClock.h"
#include "ui/toolkit/CyclingImageView.h"

#include <QMenu>
#include <QPainter>

namespace {

// The phone's picture in the screens: 75 % colour bars.
class BarsView : public platform::View {
public:
    using platform::View::View;

protected:
    void drawContent(QPainter& painter) override
    {
        static const QColor bars[] = {{191, 191, 191}, {191, 191, 0}, {0, 191, 191}, {0, 191, 0},
                                      {191, 0, 191},   {191, 0, 0},   {0, 0, 191}};
        const QRectF b = bounds();
        const double w = b.width() / 7;
        for (int i = 0; i < 7; ++i)
            painter.fillRect(QRectF(b.x() + i * w, b.y(), w + 1, b.height()), bars[i]);
    }
};

class BarsSurface : public PSSVideoSurface {
public:
    explicit BarsSurface(QWidget* parent) : m_view(new BarsView(parent)) {}
    QWidget* view() const override { return m_view; }

private:
    QPointer<QWidget> m_view;
};

// A ticker that never moves: the flash stays where the screen left it.
struct StillTicker : RepeatingTicker {
    void start(int, std::function<void()>) override {}
    void stop() override {}
};

ConnectionInfo::Ptr connectionFor(const QString& skin)
{
    auto info = std::make_shared<ConnectionInfo>();
    info->setPssType(2);
    info->setUserFriendlyDisplayName(QStringLiteral("Ana's phone"));
    info->setOrientationType(QStringLiteral("V"));
    info->setHasHardwareMenuKey(false);
    info->setHasHardwareKeys(skin != SkinProfile::kMobileQuill);
    info->setIsSupportBrimrail(skin == SkinProfile::kMobileTB);
    if (skin.startsWith(QStringLiteral("Tab"))) {
        info->setIsTabletMode(true);
        if (skin == SkinProfile::kTabLandscape)
            info->setOrientationType(QStringLiteral("H"));
        info->setScreenRatio(skin == SkinProfile::kTabPortrait ? 0.625f : 0.75f);
    }
    return info;
}

// The mirroring window in a state; the controller goes with its window.
PSSWindowController* makeWindow(const QString& skin, int state, int overlay = 0)
{
    toolkit::AnimationClock::setTimeSourceForTesting([] { return 700.0; });
    PSSWindowController::Environment env;
    env.views.videoSurface = [](QWidget* parent) { return std::make_unique<BarsSurface>(parent); };
    auto* controller = new PSSWindowController(env);
    controller->setConnectionInfo(connectionFor(skin));
    controller->showWindowWithReposition();
    controller->setState(state);
    controller->setSourceWorkingSate(overlay);
    SkinContentView* content = controller->skinContentView();
    if (state == 1)
        content->startConnectingAnimationAfterDelay();
    else
        content->stopConnectingAnimation();
    if (state != 1)
        content->connectingView()->hide();
    QObject::connect(controller->window(), &QObject::destroyed, controller, &QObject::deleteLater);
    return controller;
}

std::unique_ptr<QWidget> windowOf(PSSWindowController* controller)
{
    return std::unique_ptr<QWidget>(controller->window());
}

struct SkinName {
    const char* file;
    QString name;
};

const SkinName kSkins[] = {
    {"mobile_new", SkinProfile::kMobileNew},       {"mobile_tb", SkinProfile::kMobileTB},
    {"mobile_quill", SkinProfile::kMobileQuill},   {"tab_portrait", SkinProfile::kTabPortrait},
    {"tab_newmodel", SkinProfile::kTabNewModel},   {"tab_landscape", SkinProfile::kTabLandscape},
};

struct StateName {
    const char* file;
    const char* what;
    int state;
    int overlay;
};

const StateName kStates[] = {
    {"state0", "disconnected", 0, 0},
    {"state1", "connecting", 1, 0},
    {"state2", "mirrored", 2, 0},
    {"state3_overlay0", "phone in use, click to use", 3, 0},
    {"state3_overlay3", "phone in use, incoming call it cannot take", 3, 3},
    {"state4", "call forwarding", 4, 0},
};

// Every skin in every state, registered in one pass.
const int kSkinStatesRegistered = [] {
    for (const SkinName& skin : kSkins) {
        for (const StateName& state : kStates) {
            const QString skinName = skin.name;
            const int s = state.state;
            const int overlay = state.overlay;
            screens::add({QStringLiteral("psswindow_%1_%2").arg(QLatin1String(skin.file), QLatin1String(state.file)),
                          QStringLiteral("mirroring window %1, %2").arg(skinName, QLatin1String(state.what)),
                          [skinName, s, overlay] { return windowOf(makeWindow(skinName, s, overlay)); }});
        }
    }
    return 0;
}();

} // namespace

VQ_SCREEN(pssSkinMenu, "psswindow_skin_menu", "mirroring window skin menu, right click on the skin")
{
    PSSWindowController* controller = makeWindow(SkinProfile::kMobileNew, 2);
    auto menu = std::make_unique<QMenu>();
    menu->setTitle(controller->skinContentView()->skinMenu()->title());
    // The same items, as the window goes with its controller.
    for (const QAction* action : controller->skinContentView()->skinMenu()->actions()) {
        if (action->isSeparator())
            menu->addSeparator();
        else
            menu->addAction(action->text());
    }
    menu->adjustSize();
    delete controller->window();
    return menu;
}

VQ_SCREEN(pssCaptureFlash, "psswindow_capture_flash", "mirroring window, capture flash half-way")
{
    PSSWindowController* controller = makeWindow(SkinProfile::kMobileNew, 2);
    controller->setFlashTickerMaker([] { return std::make_unique<StillTicker>(); });
    controller->didClickCaptureButton();
    for (int i = 0; i < 6; ++i)
        controller->boundView()->updateTime();
    return windowOf(controller);
}
