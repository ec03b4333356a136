// Screens of the mirroring window: every skin upright in each window state
// (the phone-in-use overlay with its click text and its incoming-call text),
// the skin's right-click menu, a capture flash half-way, the video view, the
// side tool box's layouts and looks, the turned skin, the tips slides, the
// drag image of files leaving the phone and the rotation window mid-turn.
#include "ScreenRegistry.h"

#include "PSSWindow/CapturingView.h"
#include "PSSWindow/KeyboardCapturingWindow.h"
#include "PSSWindow/MouseInputMapping.h"
#include "PSSWindow/NewToolBoxView.h"
#include "PSSWindow/PSSRotateWindowController.h"
#include "PSSWindow/PSSUtil.h"
#include "PSSWindow/PSSWindowController.h"
#include "PSSWindow/SkinProfile.h"
#include "PSSWindow/VQConnectingView.h"
#include "ui/mainwindow/FirstLaunchCrossFade.h"
#include "ui/toolkit/AnimationClock.h"
#include "ui/toolkit/CyclingImageView.h"
#include "platform/ImageStore.h"
#include "platform/RunLoop.h"

#include <QLabel>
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
    // A 16:9 phone, so that a taller skin screen shows its bands.
    info->setWidthRes(1080);
    info->setHeightRes(1920);
    if (skin.startsWith(QStringLiteral("Tab"))) {
        info->setWidthRes(skin == SkinProfile::kTabNewModel ? 1536 : 1600);
        info->setHeightRes(skin == SkinProfile::kTabNewModel ? 2048 : 2560);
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

// A window turned by the user in a state, without playing the snapshot.
PSSWindowController* turnedWindow(int state, int overlay = 0)
{
    PSSWindowController::Environment env;
    env.views.videoSurface = [](QWidget* parent) { return std::make_unique<BarsSurface>(parent); };
    static PSSRotateWindowController* still = new PSSRotateWindowController;
    env.rotateWindow = still;
    toolkit::AnimationClock::setTimeSourceForTesting([] { return 700.0; });
    auto* controller = new PSSWindowController(env);
    controller->setConnectionInfo(connectionFor(SkinProfile::kMobileNew));
    controller->showWindowWithReposition();
    controller->setState(state);
    controller->setSourceWorkingSate(overlay);
    SkinContentView* content = controller->skinContentView();
    if (state != 1)
        content->stopConnectingAnimation();
    controller->startRotateTo(1);
    platform::RunLoop::cancelPerforms(controller, "rotateAfterDelay");
    controller->rotateAfterDelay();
    controller->willSkinViewRotate();
    controller->didSkinViewRotate();
    still->forgetDelegate(controller);
    // The turn stops the spinner and starts it again a moment later.
    if (state == 1)
        content->startConnectingAnimationAfterDelay();
    else
        content->connectingView()->hide();
    QObject::connect(controller->window(), &QObject::destroyed, controller, &QObject::deleteLater);
    return controller;
}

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
    // The phone with keys turned by the user, in every state.
    for (const StateName& state : kStates) {
        const int s = state.state;
        const int overlay = state.overlay;
        screens::add({QStringLiteral("psswindow_turned_%1").arg(QLatin1String(state.file)),
                      QStringLiteral("mirroring window Mobile(New) turned, %1").arg(QLatin1String(state.what)),
                      [s, overlay] { return windowOf(turnedWindow(s, overlay)); }});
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

VQ_SCREEN(pssMessageBanner, "psswindow_message_banner", "mirroring window, message banner near the screen's top right")
{
    PSSWindowController* controller = makeWindow(SkinProfile::kMobileNew, 2);
    controller->showMess(QStringLiteral("Ana Silva: Are we still on for lunch?"), QStringLiteral("com.example.chat"));
    std::unique_ptr<QWidget> banner(controller->messageWindow());
    delete controller->window();
    return banner;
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

// ---- side tool box, turned skin, tips, drag image, rotation window --------------------------------

namespace {

struct ToolBoxLooks : ToolBoxOwner {
    bool call = false;
    bool autoRotate = false;
    bool turned = false;
    bool isCallConnected() const override { return call; }
    bool isOffHooked() const override { return call; }
    bool isAutoRotate() const override { return autoRotate; }
    bool isSkinRotated() const override { return turned; }
};

// The tool box on a plain backdrop; looks: 0 pin hovered and rotate pressed, 1 a call going on,
// 2 the rotate item hovered while the window turns with the phone, still upright; on a turned
// window: 3 turned by the user (the rotate item selected), 4 turned by the phone, rotate hovered.
std::unique_ptr<QWidget> toolBox(bool presentation, int looks)
{
    static ToolBoxLooks owners[5];
    ToolBoxLooks& owner = owners[looks];
    owner.call = looks == 1;
    owner.autoRotate = looks == 2 || looks == 4;
    owner.turned = looks >= 3;
    auto backdrop = std::make_unique<platform::View>();
    backdrop->resize(282, presentation ? 234 : 189);
    backdrop->setStyleSheet(QStringLiteral("background: #5a5a5a"));
    backdrop->setAttribute(Qt::WA_StyledBackground);
    auto* box = new NewToolBoxView(backdrop.get());
    platform::View::setFrameOf(box, QRectF(10, 10, 262, presentation ? 214 : 169));
    box->updateRatioWhenResize(1);
    if (presentation)
        box->updateWhenResize();
    else
        box->updateWhenResizeNotSupportSideBySide();
    box->setOwner(&owner);
    if (looks == 0) {
        box->alwaysOnTopView()->mouseEntered();
        box->rotateScreenView()->mouseEntered();
        box->rotateScreenView()->mouseDown();
    } else if (looks == 2 || looks == 4) {
        box->rotateScreenView()->mouseEntered();
    }
    box->rotateScreenView()->setSelected(owner.turned);
    return backdrop;
}

// The tips on the mirrored window at a slide, upright or turned.
std::unique_ptr<QWidget> tipsWindow(int slide, bool turned)
{
    PSSWindowController* controller = turned ? turnedWindow(2) : makeWindow(SkinProfile::kMobileNew, 2);
    SkinContentView* skin = controller->skinContentView();
    skin->setTipTicker(std::make_unique<StillTicker>());
    controller->didShowTipFileTranfer();
    for (int i = 1; i < slide; ++i)
        skin->drawTipForEachStep();
    return windowOf(controller);
}

} // namespace

VQ_SCREEN(pssToolBoxPresentation, "psswindow_toolbox_presentation",
          "mirroring window tool box, with presentation mode: pin hovered, rotate pressed")
{
    return toolBox(true, 0);
}

VQ_SCREEN(pssToolBoxPlain, "psswindow_toolbox_plain",
          "mirroring window tool box, without presentation mode: pin hovered, rotate pressed")
{
    return toolBox(false, 0);
}

VQ_SCREEN(pssToolBoxCall, "psswindow_toolbox_call", "mirroring window tool box, a call blocks capture and presentation")
{
    return toolBox(true, 1);
}

VQ_SCREEN(pssToolBoxAutoRotate, "psswindow_toolbox_autorotate",
          "mirroring window tool box, rotate hovered while the phone turned the window")
{
    return toolBox(true, 2);
}

VQ_SCREEN(pssToolBoxTurned, "psswindow_toolbox_turned",
          "mirroring window tool box, turned by the user: the rotate item selected with its turned icon")
{
    return toolBox(true, 3);
}

VQ_SCREEN(pssToolBoxTurnedAutoRotate, "psswindow_toolbox_turned_autorotate",
          "mirroring window tool box, turned by the phone: rotate hovered with its turned disabled icon")
{
    return toolBox(true, 4);
}

VQ_SCREEN(pssToolBoxOpen, "psswindow_toolbox_open", "mirroring window Mobile(New), tool box open beside the skin")
{
    PSSWindowController* controller = makeWindow(SkinProfile::kMobileNew, 2);
    controller->ShowToolbarBox(true);
    return windowOf(controller);
}

VQ_SCREEN(pssToolBoxTurnedOpen, "psswindow_toolbox_turned_open",
          "mirroring window Mobile(New) turned, tool box open beside the skin")
{
    PSSWindowController* controller = turnedWindow(2);
    controller->ShowToolbarBox(true);
    return windowOf(controller);
}

VQ_SCREEN(pssTipsSlide1, "psswindow_tips_slide1", "mirroring window file-transfer tips, slide 1")
{
    return tipsWindow(1, false);
}

VQ_SCREEN(pssTipsSlide5, "psswindow_tips_slide5", "mirroring window file-transfer tips, slide 5")
{
    return tipsWindow(5, false);
}

VQ_SCREEN(pssTipsSlide1Turned, "psswindow_tips_slide1_turned", "mirroring window file-transfer tips, slide 1 turned")
{
    return tipsWindow(1, true);
}

VQ_SCREEN(pssTipsSlide5Turned, "psswindow_tips_slide5_turned", "mirroring window file-transfer tips, slide 5 turned")
{
    return tipsWindow(5, true);
}

VQ_SCREEN(pssDragImage, "psswindow_drag_image", "mirroring window drag image, three files out of the phone")
{
    auto label = std::make_unique<QLabel>();
    const QImage image = MouseInputMapping::dragImage(platform::imageNamed(QStringLiteral("file_transfer_initial_icon")),
                                                      platform::imageNamed(QStringLiteral("file_transfer_initial_badge")),
                                                      MouseInputMapping::countImage(QStringLiteral("3")));
    label->setPixmap(QPixmap::fromImage(image));
    label->setStyleSheet(QStringLiteral("background: #dcdcdc"));
    label->resize(image.size() + QSize(20, 20));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

VQ_SCREEN(pssRotationWindow, "psswindow_rotation_window", "mirroring window rotation window, mid-turn")
{
    PSSWindowController* controller = makeWindow(SkinProfile::kMobileNew, 2);
    const QImage snapshot = PSSUtil::createWindowImage(controller->window(), controller->window()->frame().size());
    delete controller->window();
    auto window = std::make_unique<PSSRotateWindow>();
    const QSizeF size = snapshot.deviceIndependentSize();
    window->resize(size.toSize());
    window->setImage(snapshot);
    window->setOpacity(1);
    window->setAngle(45);
    return window;
}
