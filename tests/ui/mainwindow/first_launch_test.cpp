// The first-launch view: the cross-fade, its screens by state, and the first and later runs.
#include "MainWindowTestUtil.h"

#include "common/LocalExtensions.h"
#include "platform/UserDefaults.h"
#include "ui/mainwindow/FadingImageView.h"
#include "ui/mainwindow/FirstLaunchViewController.h"
#include "ui/toolkit/CyclingImageView.h"
#include "ui/toolkit/NASSequenceImageView.h"
#include "ui/toolkit/TextField.h"
#include "ui/toolkit/VeloquinViewBase.h"
#include "ui/toolkit/ZRButton.h"

#include <gtest/gtest.h>

#include <QCursor>
#include <QTest>

namespace {

// Checks the first-launch view and its cross-fade with a host that counts connection attempts and
// a ticker advanced by hand, so the fade is tested without waiting. `View` prepares the stored
// settings and then builds the controller, whose starting state follows from them: without the
// scan flag it shows the start screen, with it scanning begins at once. Tests then set states or
// press the button and read which screens sit in the main view and where. The settings are shared
// by the whole process, so a value left by one test reaches the next unless it is set again.
class Host : public FirstLaunchViewControllerHost {
public:
    int connects = 0;
    QVariantMap recent;
    void willConnectDevice() override { ++connects; }
    void openSettingsClick() override {}
    void openInformationClick() override {}
    void openHelpClick() override {}
    void openFAQsandTips() override {}
    void openIncomingFile() override {}
    int recentlyState() const override { return 0; }
    QVariantMap recentlyDeviceInfo() const override { return recent; }
    VeloquinMainWindow* mainWindow() const override { return nullptr; }
};

// The controller takes over the ticker, so the raw pointer is good only while the controller
// lives. `host` is declared before the controller and therefore outlives it. A false `freshMode`
// keeps the stored mode, for checking whether a load overwrites it.
struct View {
    Host host;
    mwtest::ManualTicker* ticker = new mwtest::ManualTicker;
    std::unique_ptr<FirstLaunchViewController> controller;
    explicit View(bool didClickScan, bool freshMode = true)
    {
        auto& defaults = platform::UserDefaults::standardUserDefaults();
        if (freshMode)
            defaults.removeObject(QStringLiteral("VELOQUIN_MODE"));
        if (didClickScan)
            defaults.setBool(QStringLiteral("DID_CLICK_SCAN"), true);
        else
            defaults.removeObject(QStringLiteral("DID_CLICK_SCAN"));
        controller = std::make_unique<FirstLaunchViewController>(&host, nullptr,
                                                                 std::unique_ptr<RepeatingTicker>(ticker));
    }
    bool placed(QWidget* screen) const
    {
        // A child of a window that is not shown does not count as visible, so the explicit hidden
        // flag is asked instead. The parent check catches screens that were taken out of the main
        // view.
        return screen->parentWidget() == controller->mainFirstLaunchView && !screen->isHidden();
    }
};

}  // namespace

TEST(FirstLaunchCrossFade, StepsEveryFifthOfTheWayAndTurnsAtEitherEnd)
{
    mwtest::ManualTicker* ticker = new mwtest::ManualTicker;
    std::vector<float> seen;
    FirstLaunchCrossFade fade([&](float inside, float) { seen.push_back(inside); },
                              std::unique_ptr<RepeatingTicker>(ticker));
    // `start` reports the first pair at once, which is why 12 ticks give 13 values.
    fade.start();
    EXPECT_EQ(ticker->interval, 200);
    EXPECT_EQ(fade.countA(), 1);
    for (int i = 0; i < 12; ++i)
        ticker->tick();
    // From 0, five steps of 0.2 reach 1, five more return to 0, and the last two climb to 0.4. An
    // end value appears once per turn, not twice. The comparison is exact, so rounding drift in a
    // step would fail it.
    const std::vector<float> expected{0.0f, 0.2f, 0.4f, 0.6f, 0.8f, 1.0f, 0.8f, 0.6f, 0.4f, 0.2f, 0.0f, 0.2f, 0.4f};
    EXPECT_EQ(seen, expected);
    EXPECT_FLOAT_EQ(fade.outside(), 0.6f);
    EXPECT_EQ(fade.countA(), 2);

    fade.stop();
    EXPECT_FALSE(ticker->running());
    fade.start();  // back to the first pair
    EXPECT_EQ(fade.inside(), 0.0f);
    EXPECT_EQ(fade.outside(), 1.0f);
}

TEST(FirstLaunchView, TheFirstRunShowsTheStartScreenAndStartsNothing)
{
    auto& defaults = platform::UserDefaults::standardUserDefaults();
    defaults.removeObject(QStringLiteral("StartAtLogIn"));
    // The second load shows that loading alone does not end the first run: without the button the
    // start screen comes again.
    for (int load = 0; load < 2; ++load) {
        View view(false);
        EXPECT_EQ(view.controller->firstLaunchState(), FirstLaunchFirstStart);
        EXPECT_EQ(view.host.connects, 0);
        EXPECT_TRUE(view.placed(view.controller->firstLaunchView));
        EXPECT_FALSE(view.controller->scanButton->isHidden());
        // Every load before the start button seeds the first-start defaults again.
        EXPECT_EQ(defaults.integerForKey(QStringLiteral("VELOQUIN_MODE")), 1);
        EXPECT_TRUE(defaults.boolForKey(QStringLiteral("StartAtLogIn")));
    }

    // ...writing all eight again over what was set since, until Start is pressed.
    const QString rightMouse = localizedString(QStringLiteral("NAS_SETTING_RIGHT_MOUSE"));
    // This setting and the one above are stored under translated texts, so their keys are looked
    // up in the current language; a fixed key would miss them in another one.
    const QString wheel = localizedString(QStringLiteral("NAS_SETTING_MOUSE_WHEEL"));
    const std::pair<QString, QVariant> seeded[] = {
        {QStringLiteral("THEFIRSTOPENPSS"), true},   {QStringLiteral("TheFirstOpenDashboard"), true},
        {QStringLiteral("AUDIO_PATH_CHANGE_TO_DEVICE"), false}, {QStringLiteral("VELOQUIN_MODE"), 1},
        {QStringLiteral("RegisterAutoConnectDevice"), true}, {QStringLiteral("StartAtLogIn"), true},
        {rightMouse, 158},                           {wheel, 172},
    };
    // Each value is made wrong first: flags are inverted and numbers raised by one, so 158 becomes
    // 159. Whatever matches afterwards was written by the load.
    for (const auto& [key, value] : seeded)
        defaults.setObject(key, value.typeId() == QMetaType::Bool ? QVariant(!value.toBool()) : QVariant(value.toInt() + 1));
    {
        // The mode is kept this time; removing it would hide whether the load overwrites a value
        // that is already there.
        View view(false, false);
        EXPECT_EQ(view.controller->firstLaunchState(), FirstLaunchFirstStart);
        for (const auto& [key, value] : seeded) {
            if (value.typeId() == QMetaType::Bool)
                EXPECT_EQ(defaults.boolForKey(key), value.toBool()) << key.toStdString();
            else
                EXPECT_EQ(defaults.integerForKey(key), value.toInt()) << key.toStdString();
        }
    }

    View view(false);
    view.controller->didClickScanButton();
    EXPECT_EQ(view.controller->firstLaunchState(), FirstLaunchScanning);
    EXPECT_EQ(view.host.connects, 1);
    EXPECT_TRUE(platform::UserDefaults::standardUserDefaults().boolForKey(QStringLiteral("DID_CLICK_SCAN")));
    EXPECT_TRUE(view.controller->scanButton->isHidden());
}

TEST(FirstLaunchView, ALaterRunScansAtOnce)
{
    View view(true);
    EXPECT_EQ(view.host.connects, 1);
    EXPECT_EQ(view.controller->firstLaunchState(), FirstLaunchScanning);
    EXPECT_TRUE(view.controller->scanButton->isHidden());
    EXPECT_TRUE(view.placed(view.controller->mainAnimationConnectingView));
    EXPECT_TRUE(view.placed(view.controller->deviceScanView));
    EXPECT_EQ(platform::View::frameOf(view.controller->mainAnimationConnectingView).y(), 279);
}

TEST(FirstLaunchView, EachStatePlacesItsScreens)
{
    View view(true);
    auto* c = view.controller.get();
    view.host.recent = {{QStringLiteral("NodeDeviceType"), QStringLiteral("TABLET")},
                        {QStringLiteral("NodeFriendlyName"), QStringLiteral("Tab")}};

    // The upper view shrinks to 175 and the recent device starts at 175, so the two meet without
    // overlap. The host's entry was filled in after the controller was built, so the tablet icon
    // shows that it is read later than that.
    c->setFirstLaunchState(FirstLaunchRecentDevice);
    EXPECT_TRUE(view.placed(c->recentlyDeviceView));
    EXPECT_EQ(platform::View::frameOf(c->availableDeviceView), QRectF(0, 0, 344, 175));
    EXPECT_EQ(platform::View::frameOf(c->recentlyDeviceView).y(), 175);
    EXPECT_FALSE(view.placed(c->deviceScanView));
    EXPECT_EQ(c->recentDeviceIcon->imageName(), "device_list_ic_tablet_recent");

    c->setFirstLaunchState(FirstLaunchDeviceList);
    EXPECT_EQ(platform::View::frameOf(c->availableDeviceView), QRectF(0, 0, 344, 279));
    EXPECT_FALSE(view.placed(c->recentlyDeviceView));
    EXPECT_TRUE(c->arrowSequenceImage->isCycling());

    c->setFirstLaunchState(FirstLaunchConnecting);
    EXPECT_TRUE(view.placed(c->connectingToDeviceView));
    EXPECT_FALSE(view.placed(c->availableDeviceView));
    EXPECT_FALSE(c->deviceNameViaConnectLabel->isHidden());
    EXPECT_EQ(platform::View::frameOf(c->cyclingConnectingToDevice).x(), 58);
    EXPECT_TRUE(c->cyclingConnectingToDevice->isCycling());

    // With the device name hidden the animation moves from x 58 to 172, which is half of the 344
    // width.
    c->setFirstLaunchState(FirstLaunchConnectingByPin);
    EXPECT_TRUE(c->deviceNameViaConnectLabel->isHidden());
    EXPECT_EQ(platform::View::frameOf(c->cyclingConnectingToDevice).x(), 172);

    // A value outside 0 to 5 stops both animations and changes no screen.
    c->setFirstLaunchState(FirstLaunchScanning);
    // The arrow has to be moving first, or the check after the odd value would pass without
    // anything having been stopped.
    ASSERT_TRUE(c->arrowSequenceImage->isCycling());
    c->setFirstLaunchState(9);
    EXPECT_FALSE(c->arrowSequenceImage->isCycling());
    EXPECT_FALSE(c->cyclingConnectingToDevice->isCycling());
    EXPECT_TRUE(view.placed(c->deviceScanView));
    EXPECT_EQ(c->firstLaunchState(), 9);
}

TEST(FirstLaunchView, ALongStartTextTakesOneAndAHalfTimesTheHeight)
{
    // The limit lies at twice the width: a text of 600 over 300 keeps the height of 40, while 601
    // takes 1.5 times 40, which is 60.
    EXPECT_EQ(FirstLaunchViewController::startContextHeight(601, 300, 40), 60);
    EXPECT_EQ(FirstLaunchViewController::startContextHeight(600, 300, 40), 40);
}

TEST(FirstLaunchView, TheMoreMenuIsTheBorderedDropDownPanelWithStateColouredRows)
{
    View view(true);
    QWidget* panel = view.controller->firstLaunchMenuView;
    ZRButton* settings = view.controller->settingButton;
    // The real pointer is put over the button so that its position agrees with the hovered state
    // set next.
    QCursor::setPos(settings->mapToGlobal(settings->rect().center()));
    settings->cell()->setButtonState(1);  // hovered
    QImage image(panel->size(), QImage::Format_ARGB32);
    // A black ground makes a spot the panel leaves unpainted fail its check, since none of the
    // expected greys is black.
    image.fill(Qt::black);
    panel->render(&image);
    EXPECT_EQ(image.pixelColor(0, panel->height() / 2), QColor(220, 220, 220)) << "the border's stroke";
    EXPECT_EQ(image.pixelColor(90, 20), QColor(229, 229, 229)) << "the hovered top row";
    EXPECT_EQ(image.pixelColor(90, panel->height() - 20), QColor(250, 250, 250)) << "a row at rest";
}

// A press on the title or on a text of the screen and a drag move the window
// as one on the background does: the texts take no press of their own.
TEST(FirstLaunchView, DraggingByTheTitleOrATextMovesTheWindow)
{
    struct WindowHost : Host {
        mutable VeloquinMainWindow window;
        VeloquinMainWindow* mainWindow() const override { return &window; }
    } host;
    mwtest::useScreens(host.window);
    // The flag makes the controller start in the scanning state, where the labels dragged below
    // are on show.
    platform::UserDefaults::standardUserDefaults().setBool(QStringLiteral("DID_CLICK_SCAN"), true);
    FirstLaunchViewController controller(&host, nullptr, std::make_unique<mwtest::ManualTicker>());
    controller.view()->setParent(&host.window);
    host.window.setGeometry(100, 100, int(controller.view()->width()), int(controller.view()->height()));
    host.window.setContentView(controller.view());
    host.window.show();

    for (QLabel* text : {controller.titleLabel, static_cast<QLabel*>(controller.availableDeviceLabel),
                         static_cast<QLabel*>(controller.scanToConnect)}) {
        SCOPED_TRACE(text->text().toStdString());
        ASSERT_TRUE(text->isVisibleTo(&host.window));
        // Read anew for each label, because the window stays where the last drag left it.
        const QPoint before = host.window.pos();
        const QPoint at(6, text->height() / 2);
        QTest::mousePress(text, Qt::LeftButton, {}, at);
        QTest::mouseMove(text, at + QPoint(30, 20));
        QTest::mouseRelease(text, Qt::LeftButton, {}, at + QPoint(30, 20));
        EXPECT_EQ(host.window.pos(), before + QPoint(30, 20));
    }
}
