// Screens of pairing: the first-launch view with its QR and PIN panel and
// phone lists, the find-device popup, the pass-key popup and the USB switch
// popup.
#include "ScreenRegistry.h"

#include "platform/AttachedWindow.h"
#include "platform/UserDefaults.h"
#include "ui/mainwindow/FirstLaunchViewController.h"
#include "ui/toolkit/VeloquinViewBase.h"
#include "ui/mainwindow/MainWindowServices.h"
#include "ui/mainwindow/VQWindow.h"
#include "ui/pairing/AuthenticationWindowController.h"
#include "ui/pairing/ConnectionPanelView.h"
#include "ui/pairing/CustomPinTextField.h"
#include "ui/pairing/FirstLaunchGuide.h"
#include "ui/pairing/FirstLaunchPairingPanel.h"
#include "ui/pairing/PermissionHintWindowController.h"
#include "ui/pairing/PinEntryView.h"
#include "ui/pairing/ScanForOtherDevicesWindowController.h"
#include "ui/toolkit/AnimationClock.h"

#include <QCoreApplication>
#include <QLabel>

namespace {

// The callback is dropped and no screen here steps the fade by hand, so the pictures stay at the
// fade's first frame.
class StillTicker : public RepeatingTicker {
public:
    void start(int, std::function<void()>) override {}
    void stop() override {}
};

// Builds a phone in the map form that the host and the device lists hand out. The name is read as
// UTF-8 and may hold any characters; the other values are read as Latin-1. Without a type the
// phone is a "MOBILE".
QVariantMap phone(const char* name, const char* mac, const char* ip, const char* type = "MOBILE")
{
    return {{QStringLiteral("NodeFriendlyName"), QString::fromUtf8(name)},
            {QStringLiteral("NodeMacAddress"), QString::fromLatin1(mac)},
            {QStringLiteral("NodeIpAddress"), QString::fromLatin1(ip)},
            {QStringLiteral("NodeDeviceType"), QString::fromLatin1(type)}};
}

// Plays both the view's host and its pairing service. The panel's services read the fields below
// through lambdas that capture `this`, so they see the values at the moment of each call. For the
// same reason a scene must neither move nor be destroyed while its view is alive.
struct Scene : FirstLaunchViewControllerHost, VQFirstLaunchPairing {
    QVariantMap recent;
    QList<QVariantMap> listed;
    QStringList hosts{QStringLiteral("192.168.1.20"), QStringLiteral("10.0.0.5")};
    // Null until the controller calls attachToFirstLaunchView().
    FirstLaunchPairingPanel* panel = nullptr;

    void willConnectDevice() override {}
    void openSettingsClick() override {}
    void openInformationClick() override {}
    void openHelpClick() override {}
    void openFAQsandTips() override {}
    void openIncomingFile() override {}
    int recentlyState() const override { return FirstLaunchScanning; }
    QVariantMap recentlyDeviceInfo() const override { return recent; }
    VeloquinMainWindow* mainWindow() const override { return nullptr; }

    // Creates the panel for the given view. firstLaunch reads `panel` right after constructing the
    // controller, so this has to be called from within that constructor.
    void attachToFirstLaunchView(FirstLaunchViewController* view) override
    {
        FirstLaunchPairingPanel::Services services;
        // The addresses come from the scene, while the network name is fixed, so the QR code does
        // not depend on the computer's own network.
        services.qrSources = {[this] { return hosts; }, QRcodeGenerator::knownSsid([] { return QStringLiteral("Office"); })};
        services.deviceLists = [this] { return listed; };
        services.recentlyDeviceInfo = [this] { return recent; };
        panel = new FirstLaunchPairingPanel(view, std::move(services), view);
    }
    // No background jobs run. firstLaunch makes the calls it needs by hand, which keeps the
    // pictures free of timing.
    void startJobs() override {}
    void stopJobs() override {}
    void clearPinFields() override
    {
        // The check covers a call that arrives before the panel has been attached.
        if (panel)
            panel->firstLaunchStateChanged();
    }
};

struct PairingScreen {
    // Owns the view as its parent. The two raw pointers below are to be used while this window
    // exists.
    std::unique_ptr<QWidget> window;
    FirstLaunchViewController* controller = nullptr;
    FirstLaunchPairingPanel* panel = nullptr;
};

// A first-launch view with the pairing parts, the QR job run, in a state.
PairingScreen firstLaunch(const std::function<void(Scene&)>& setUp, int state)
{
    toolkit::AnimationClock::setTimeSourceForTesting([] { return 0.0; });
    // Shared with the other screens, so it is set on every call; a first-start picture taken
    // earlier may have removed it.
    platform::UserDefaults::standardUserDefaults().setBool(QStringLiteral("DID_CLICK_SCAN"), true);
    // Each call adds a scene and none is removed. The vector holds pointers, so when it grows the
    // scenes stay where they are and the captured `this` remains valid.
    static std::vector<std::unique_ptr<Scene>> scenes; // live as long as the program
    scenes.push_back(std::make_unique<Scene>());
    Scene& scene = *scenes.back();
    // Runs before the controller is built, so the view and the panel already find this screen's
    // phones and addresses when they first ask.
    setUp(scene);
    PairingScreen screen;
    screen.window = std::make_unique<QWidget>();
    screen.window->resize(int(FirstLaunchViewController::kWidth), int(FirstLaunchViewController::kHeight));
    // The scene is passed twice, once as the host and once as the pairing service.
    screen.controller = new FirstLaunchViewController(&scene, &scene, std::make_unique<StillTicker>(), screen.window.get());
    screen.panel = scene.panel;
    screen.controller->view()->setParent(screen.window.get());
    screen.controller->view()->move(0, 0);
    screen.controller->view()->show();
    // Stands in for the job that startJobs() leaves out: without these calls, nothing here would
    // ask the generator for a QR code.
    screen.panel->generator()->updateQRImageForEachEvent();
    screen.panel->generator()->getStringAndUpdateQRImage();
    // Comes before the state change, so the list already has its rows when a state that shows it
    // is entered.
    screen.panel->reloadDeviceList();
    if (state != FirstLaunchScanning)
        screen.controller->setFirstLaunchState(state);
    return screen;
}

// Opens the guide's third step, the one with the QR code and the PIN row.
void openThirdStep(const PairingScreen& screen)
{
    // Looks at direct children only, so items nested inside a step are not counted as steps.
    const auto sections = screen.panel->guide()->guideVeloquinView()->containerView()->findChildren<ExpandableItemView*>(
        Qt::FindDirectChildrenOnly);
    // Shown first, so the scroll area knows its content's size when the step
    // scrolls into view.
    screen.window->show();
    QCoreApplication::processEvents();
    // With any other number of sections the click is left out, and the picture shows the guide
    // with its steps closed.
    if (sections.size() == 3)
        sections[2]->disclosureButton()->click();
    // Delivers the layout and scrolling that the click has queued before the picture is taken.
    QCoreApplication::processEvents();
}

} // namespace

VQ_SCREEN(pairingScanning, "pairing_first_launch_scanning", "first-launch view with pairing, state 0 with the connection guide's steps closed")
{
    return firstLaunch([](Scene&) {}, FirstLaunchScanning).window;
}

VQ_SCREEN(pairingGuideOpen, "pairing_first_launch_guide_open",
          "first-launch view with pairing, state 0 with the guide's third step open on the QR code and the PIN row")
{
    auto screen = firstLaunch([](Scene&) {}, FirstLaunchScanning);
    openThirdStep(screen);
    return std::move(screen.window);
}

VQ_SCREEN(pairingNoAddress, "pairing_first_launch_no_address",
          "first-launch view with pairing, no usable address with a faint QR code and a dimmed panel")
{
    auto screen = firstLaunch([](Scene& scene) { scene.hosts = {QStringLiteral("127.0.0.1")}; }, FirstLaunchScanning);
    openThirdStep(screen);
    return std::move(screen.window);
}

VQ_SCREEN(pairingPinFailure, "pairing_first_launch_pin_failure", "first-launch view with pairing, PIN of no known phone")
{
    // The scene lists no phones and has no recent one, so there is nothing a PIN could match.
    auto screen = firstLaunch([](Scene&) {}, FirstLaunchScanning);
    openThirdStep(screen);
    screen.panel->panel()->pinEntry->editPinText->setText(QStringLiteral("C0A8"));
    screen.panel->panel()->pinEntry->editSecondPinText->setText(QStringLiteral("0115"));
    // Called directly in place of pressing the button, once both halves of the PIN are in their
    // fields.
    screen.panel->decodePin();
    return std::move(screen.window);
}

VQ_SCREEN(pairingList, "pairing_first_launch_list", "first-launch view with pairing, state 2 with two discovered phones")
{
    return firstLaunch(
               [](Scene& scene) {
                   // One phone and one tablet, so the list shows both device types.
                   scene.listed = {phone("Ana's Meadow", "mac-a", "192.168.1.30"),
                                   phone("Kitchen tablet", "mac-t", "192.168.1.31", "TABLET")};
               },
               FirstLaunchDeviceList)
        .window;
}

VQ_SCREEN(pairingRecent, "pairing_first_launch_recent", "first-launch view with pairing, state 4 recent phone above one discovered phone")
{
    return firstLaunch(
               [](Scene& scene) {
                   // The recent phone has a different MAC address from the listed one, so the two
                   // stand for separate devices and both are shown.
                   scene.recent = phone("Ben's phone", "mac-b", "192.168.1.40");
                   scene.listed = {phone("Ana's Meadow", "mac-a", "192.168.1.30")};
               },
               FirstLaunchRecentDevice)
        .window;
}

VQ_SCREEN(pairingFindDevice, "pairing_find_device_popup", "find-device popup, a PIN typed")
{
    auto screen = firstLaunch([](Scene&) {}, FirstLaunchDeviceList);
    FirstLaunchPairingPanel* panel = screen.panel;
    // Opened before the fields are filled, so that the PIN goes into the entry as the popup shows
    // it.
    panel->openFindDevicePopup();
    PinEntryView* entry = panel->panel()->pinEntry;
    entry->editPinText->setText(QStringLiteral("C0A8"));
    entry->editSecondPinText->setText(QStringLiteral("0114"));
    // Brings the button in line with the PIN just entered.
    panel->controlButtonWhenInputPin();
    // The popup as a picture of its own.
    auto picture = std::make_unique<QLabel>();
    // Grabbed while the popup is still open. The label keeps its own copy, so the popup can be
    // closed and the whole first-launch view dropped when the function returns.
    picture->setPixmap(panel->findDevicesPopupView()->window()->grab());
    picture->adjustSize();
    panel->closeFindDevicePopup();
    return picture;
}

VQ_SCREEN(passKey15, "pairing_pass_key_15", "pass-key popup, a 15-character name on the message's line")
{
    // The name is exactly 15 characters long, the last length that stays on the message's line;
    // passKey16 adds one character and gets a line of its own. The popup is static and lives on
    // after the call, while the returned label holds just its picture.
    static AuthenticationWindowController popup(nullptr, QStringLiteral("482913"), QStringLiteral("Ana's Meadow 15"));
    auto holder = std::make_unique<QLabel>();
    holder->setPixmap(popup.window()->grab());
    holder->adjustSize();
    return holder;
}

VQ_SCREEN(passKey16, "pairing_pass_key_16", "pass-key popup, a 16-character name on its own line")
{
    // One character past the limit shown by passKey15, with the same pass key, so the two pictures
    // differ by the name alone.
    static AuthenticationWindowController popup(nullptr, QStringLiteral("482913"), QStringLiteral("Ana's Meadow S16"));
    auto holder = std::make_unique<QLabel>();
    holder->setPixmap(popup.window()->grab());
    holder->adjustSize();
    return holder;
}

namespace {

// Sets up the popup for a plugged-in phone and compares it with a saved connection. Every call
// makes a new popup, so no state carries over from one picture to the next.
std::unique_ptr<QWidget> switchPopup(bool overWifi, bool samePhone)
{
    static std::vector<std::unique_ptr<ScanForOtherDevicesWindowController>> popups;
    // Shared between this function and the service below. The serial number is filled in after the
    // popup has been created, and the popup still sees it because the lambda reads the same object
    // on each call.
    auto saved = std::make_shared<ScanForOtherDevicesWindowController::SavedConnection>();
    saved->overWifi = overWifi;
    ScanForOtherDevicesWindowController::Services services;
    services.savedConnection = [saved] { return *saved; };
    popups.push_back(std::make_unique<ScanForOtherDevicesWindowController>(std::move(services)));
    ScanForOtherDevicesWindowController& popup = *popups.back();
    popup.setUsbDeviceName(QStringLiteral("Ben's phone"));
    // Has to be set before hashedSerialNumber() is asked for, as the hash is taken from this
    // number.
    popup.setSerialNumber(QStringLiteral("R58M1234"));
    // The saved connection holds the hashed form, so the popup's own hash is copied to make the
    // two match. Otherwise the field keeps its default and the phone counts as another one.
    if (samePhone)
        saved->serialNumber = popup.hashedSerialNumber();
    // Shown once the saved connection is complete, so the popup's text can be chosen from the
    // final values.
    popup.showWindow();
    auto holder = std::make_unique<QLabel>();
    holder->setPixmap(popup.window()->grab());
    holder->adjustSize();
    // Closed after the grab; the controller itself stays in the static list.
    popup.closePopup();
    return holder;
}

} // namespace

VQ_SCREEN(usbSwitchViaUsb, "pairing_usb_switch_via_usb", "USB switch popup, the connected phone plugged in over Wi-Fi")
{
    return switchPopup(true, true);
}

VQ_SCREEN(usbSwitchOther, "pairing_usb_switch_other", "USB switch popup, another phone plugged in")
{
    return switchPopup(false, false);
}

VQ_SCREEN(permissionHint, "pairing_permission_hint", "permission hint, first mirroring with platform 6")
{
    static PermissionHintWindowController hint;
    // Written on every run, so the picture does not depend on what an earlier run left in the
    // defaults.
    platform::UserDefaults::standardUserDefaults().setBool(QStringLiteral("THEFIRSTOPENPSS"), true);
    hint.actionTheFirstOpenPSS(6, 0);
    auto holder = std::make_unique<QLabel>();
    holder->setPixmap(hint.window()->grab());
    holder->adjustSize();
    // The hint is static and outlives the screen, so it is closed here to keep its window from
    // staying open.
    hint.closeHint();
    return holder;
}
