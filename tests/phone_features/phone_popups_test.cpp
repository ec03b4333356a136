// The battery popover, the disconnect popup and the hotspot popup: texts and
// pictures by state, the flags the disconnect popup keeps, and what OK does.
#include "phone_features/BatteryPopOverViewController.h"
#include "phone_features/CustomHotspotViews.h"
#include "phone_features/VQImageView.h"
#include "phone_features/ZRDisconnectionPopupWindowController.h"
#include "phone_features/ZRHotspotPopUpWindowController.h"

#include "QtTestUtil.h"
#include "common/LocalExtensions.h"
#include "platform/NotificationCenter.h"
#include "platform/View.h"
#include "ui/dashboard/DashboardNeighbours.h"
#include "ui/toolkit/DefineRGBColor.h"
#include "ui/toolkit/ZRButton.h"
#include "ui/toolkit/ZRCheckBox.h"

#include <QLabel>
#include <QPointer>
#include <gtest/gtest.h>

namespace {

// ---- battery popover -----------------------------------------------------------

QVariantMap batteryInfo(const QString& name, const QString& percent, bool usb, const QString& quality)
{
    return {{"DeviceName", name},
            {"Percent", percent},
            {"ConnectionType", usb ? "VeloquinConnectionTypeUSB" : "VeloquinConnectionTypeWifi"},
            {"WifiQuality", quality}};
}

TEST(BatteryPopover, LevelSuffixes)
{
    const std::pair<int, const char*> rows[] = {{0, "01"},   {1, "_02"},  {10, "_02"}, {11, "_03"}, {20, "_03"},
                                                {21, "_04"}, {40, "_04"}, {41, "_05"}, {60, "_05"}, {61, "_06"},
                                                {80, "_06"}, {81, "_07"}, {99, "_07"}, {100, "_08"}};
    for (const auto& [percent, suffix] : rows)
        EXPECT_EQ(BatteryPopOverViewController::levelSuffix(percent), QString::fromLatin1(suffix)) << percent;
    EXPECT_FALSE(BatteryPopOverViewController::levelSuffix(-1));
    EXPECT_FALSE(BatteryPopOverViewController::levelSuffix(101));
}

TEST(BatteryPopover, ConnectionTextsAndChargingSymbol)
{
    BatteryPopOverViewController popover;
    const struct {
        bool usb;
        const char* quality;
        const char* key;
    } rows[] = {{true, "7", "NAS_TOOLTIP_CONNECTION_USB"},
                {false, "0", "NAS_TOOLTIP_CONNECTION_QUALITY_GOOD"},
                {false, "1", "NAS_TOOLTIP_CONNECTION_QUALITY_NORMAL"},
                {false, "2", "NAS_TOOLTIP_CONNECTION_QUALITY_BAD"},
                {false, "5", "NAS_TOOLTIP_CONNECTION_QUALITY_BAD"}};  // other: unchanged
    for (const auto& row : rows) {
        SCOPED_TRACE(row.key);
        popover.showInfo(batteryInfo("Meadow", "50", row.usb, row.quality));
        EXPECT_EQ(popover.connectionType()->text(), localizedString(row.key));
        EXPECT_EQ(popover.chargingImageName(), row.usb ? "bubble_popup_ic_battery_charging" : "");
        EXPECT_EQ(popover.batteryCharging()->image().isNull(), !row.usb);
    }
}

TEST(BatteryPopover, FullLevelAndOutOfRangeValues)
{
    BatteryPopOverViewController popover;
    popover.showInfo(batteryInfo("Meadow", "100", true, "1"));
    EXPECT_EQ(popover.batteryImageName(), "bubble_popup_ic_battery_08");
    EXPECT_FALSE(popover.fullyTextLabel()->isHidden());
    EXPECT_TRUE(popover.batteryCharging()->isHidden());
    EXPECT_EQ(popover.pinPercent()->text(), localizedString("NAS_TOOLTIP_BATTERY").arg(100).arg("%"));

    // Out of range: picture, label and symbol stay.
    popover.showInfo(batteryInfo("Meadow", "-3", true, "1"));
    EXPECT_EQ(popover.batteryImageName(), "bubble_popup_ic_battery_08");
    EXPECT_FALSE(popover.fullyTextLabel()->isHidden());

    popover.showInfo(batteryInfo("Meadow", "0", true, "1"));
    EXPECT_EQ(popover.batteryImageName(), "bubble_popup_ic_battery01");
    EXPECT_TRUE(popover.fullyTextLabel()->isHidden());
    EXPECT_FALSE(popover.batteryCharging()->isHidden());
}

TEST(BatteryPopover, LongNamesWidenThePopover)
{
    BatteryPopOverViewController popover;
    platform::NotificationCenter::defaultCenter().post("BatteryInfo", nullptr,
                                                       batteryInfo("Ana's phone", "42", false, "0"));
    EXPECT_EQ(popover.deviceName()->text(), "Ana's phone");
    EXPECT_EQ(popover.width(), BatteryPopOverViewController::kWidth);
    const QRectF percent = platform::View::frameOf(popover.pinPercent());
    EXPECT_EQ(platform::View::frameOf(popover.imageViewPercent()).topLeft(),
              QPointF(percent.width() + 23, percent.y()));

    const QString longName = "Ana's phone with a very long name that does not fit";
    popover.showInfo(batteryInfo(longName, "42", false, "0"));
    const int w = popover.deviceName()->sizeHint().width();
    ASSERT_GT(w, BatteryPopOverViewController::kNameWidth);
    EXPECT_EQ(popover.width(), w + 60);
    EXPECT_EQ(popover.height(), BatteryPopOverViewController::kHeight);
    EXPECT_EQ(platform::View::frameOf(popover.deviceName()), QRectF(15, 34, w, 18));
    EXPECT_EQ(platform::View::frameOf(popover.pinPercent()).topLeft(), QPointF(15, 9));
    EXPECT_EQ(platform::View::frameOf(popover.imageViewPercent()).topLeft(), QPointF(102, 13));
    // Shown again, it does not grow further.
    popover.showInfo(batteryInfo(longName, "42", false, "0"));
    EXPECT_EQ(popover.width(), w + 60);
}

// ---- disconnect popup ----------------------------------------------------------

struct ControllerFlags {
    bool disconnectPopup = false;
    bool changeModePopup = false;
    bool connectionModeExitPopup = false;
    bool exitPopup = false;
    int mainState = 1;
    int indicatorCloses = 0;
    int quits = 0;

    ZRDisconnectionPopupWindowController::Services services()
    {
        ZRDisconnectionPopupWindowController::Services s;
        s.isDisconnectPopup = [this] { return disconnectPopup; };
        s.setIsDisconnectPopup = [this](bool v) { disconnectPopup = v; };
        s.isChangeModePopUp = [this] { return changeModePopup; };
        s.setIsConnectionModeExitPopup = [this](bool v) { connectionModeExitPopup = v; };
        s.isVeloquinExitPopup = [this] { return exitPopup; };
        s.mainState = [this] { return mainState; };
        s.setMainState = [this](int v) { mainState = v; };
        s.closeIndicatorWindow = [this] { ++indicatorCloses; };
        s.quitApplication = [this] { ++quits; };
        return s;
    }
};

TEST(DisconnectPopup, QuestionByRoleAndMainState)
{
    for (const auto& [state, key] : {std::pair{2, "NAS_QUIT_KMS"}, {1, "NAS_QUIT_PSS"}, {3, "NAS_QUIT_PSS"}}) {
        ControllerFlags flags;
        flags.mainState = state;
        QPointer<ZRDisconnectionPopupWindowController> popup =
            ZRDisconnectionPopupWindowController::openForDisconnection(flags.services());
        ASSERT_TRUE(popup);
        EXPECT_EQ(popup->popupInformationString()->text(), localizedString(key)) << state;
        popup->didClickCancelButton();
    }
    ControllerFlags flags;
    ZRDisconnectionPopupWindowController popup(flags.services());
    popup.setIsConnectModeChanged(true);
    const QString question = localizedString(ZRDisconnectionPopupWindowController::kConnectModeQuestionKey);
    EXPECT_NE(question, ZRDisconnectionPopupWindowController::kConnectModeQuestionKey) << "the table has an English text";
    popup.window();
    EXPECT_EQ(popup.popupInformationString()->text(), question);
    EXPECT_EQ(popup.window()->height(), 150) << "20 points taller";
    EXPECT_EQ(popup.okButton()->y(), 110);
    popup.setIgnoreNotify(true);
    popup.close();
}

TEST(DisconnectPopup, FlagsLiveFromLoadingToClosingAndALostConnectionClosesIt)
{
    ControllerFlags flags;
    QPointer<ZRDisconnectionPopupWindowController> popup =
        ZRDisconnectionPopupWindowController::openForDisconnection(flags.services());
    ASSERT_TRUE(popup);
    EXPECT_TRUE(flags.disconnectPopup);
    EXPECT_TRUE(flags.connectionModeExitPopup);
    EXPECT_FALSE(ZRDisconnectionPopupWindowController::openForDisconnection(flags.services()))
        << "one disconnect popup at a time";

    platform::NotificationCenter::defaultCenter().post("CLOSE_DISCONNECT_POPUP");
    EXPECT_FALSE(flags.disconnectPopup);
    EXPECT_FALSE(flags.connectionModeExitPopup);
    EXPECT_EQ(flags.mainState, 1) << "closing is not OK";
    ASSERT_TRUE(vqtest::spinUntil([&] { return popup.isNull(); }));

    flags.changeModePopup = true;
    EXPECT_FALSE(ZRDisconnectionPopupWindowController::openForDisconnection(flags.services()));
}

TEST(DisconnectPopup, OkReturnsToTheDashboardAndTheConnectionRoleQuits)
{
    ControllerFlags flags;
    QPointer<ZRDisconnectionPopupWindowController> popup =
        ZRDisconnectionPopupWindowController::openForDisconnection(flags.services());
    ASSERT_TRUE(popup);
    popup->didClickOKButton();
    EXPECT_EQ(flags.mainState, 3);
    EXPECT_EQ(flags.indicatorCloses, 1);
    EXPECT_FALSE(flags.disconnectPopup);
    EXPECT_EQ(flags.quits, 0);

    auto* connection = new ZRDisconnectionPopupWindowController(flags.services());
    connection->setIsConnectModeChanged(true);
    connection->window();
    connection->didClickOKButton();
    EXPECT_EQ(flags.quits, 1);
}

// ---- hotspot popup --------------------------------------------------------------

class HotspotDouble : public InstantHotspotService {
public:
    int state = 0;
    QStringList calls;
    int hotspotState() const override { return state; }
    void setHotspotState(int s) override { state = s; }
    void setConnectionType(int) override {}
    void start() override
    {
        calls << "start";
        state = 1;
    }
    void stop() override
    {
        calls << "stop";
        state = 2;
    }
    void resetStatusHotspot() override { calls << "reset"; }
};

TEST(HotspotPopup, TextsAndOkByState)
{
    const struct {
        int state;
        const char* title;
        const char* notice;
        QStringList calls;
    } rows[] = {
        {0, "NAS_INSTANT_HOTSPOT_ENABLE", "NAS_ENABLE_HOTSPOT_MODIFY", {"start"}},
        {3, "NAS_INSTANT_HOTSPOT_DISABLE", "NAS_HOTSPOT_ON", {"stop"}},  // stop leaves state 2: no start
        {1, "NAS_INSTANT_HOTSPOT_ENABLE", "NAS_ENABLE_HOTSPOT_MODIFY", {}},  // the layout's texts
        {2, "NAS_INSTANT_HOTSPOT_ENABLE", "NAS_ENABLE_HOTSPOT_MODIFY", {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.state);
        HotspotDouble hotspot;
        hotspot.state = row.state;
        QPointer<ZRHotspotPopUpWindowController> popup = new ZRHotspotPopUpWindowController(&hotspot);
        popup->window();
        EXPECT_EQ(popup->titleText()->text(), localizedString(row.title));
        EXPECT_EQ(popup->hotspotNotice()->text(), localizedString(row.notice));
        EXPECT_TRUE(popup->doNotShowBtn()->isHidden());
        emit popup->okButton()->clicked(popup->okButton());
        EXPECT_EQ(hotspot.calls, row.calls);
        ASSERT_TRUE(vqtest::spinUntil([&] { return popup.isNull(); })) << "OK closes the popup";
    }
}

TEST(HotspotPopup, CancelClosesWithoutTouchingTheHotspot)
{
    HotspotDouble hotspot;
    QPointer<ZRHotspotPopUpWindowController> popup = new ZRHotspotPopUpWindowController(&hotspot);
    popup->window();
    emit popup->cancelButton()->clicked(popup->cancelButton());
    ASSERT_TRUE(vqtest::spinUntil([&] { return popup.isNull(); }));
    EXPECT_TRUE(hotspot.calls.isEmpty());
}

TEST(HotspotPopup, ButtonCellColoursByState)
{
    EXPECT_EQ(CustomHotspotButtonCell::backgroundColorForState(2), GTColor::pressBlueColor(1.0));
    EXPECT_EQ(CustomHotspotButtonCell::backgroundColorForState(1), GTColor::overBlueColor(0.8));
    EXPECT_EQ(CustomHotspotButtonCell::backgroundColorForState(0).alpha(), 0);
    EXPECT_EQ(CustomHotspotButtonCell::titleColorWithState(1), QColor(Qt::white));
    EXPECT_EQ(CustomHotspotButtonCell::titleColorWithState(3), QColor(Qt::black));
    EXPECT_EQ(CustomHotspotButtonCell::backgroundRect(QRectF(0, 0, 100, 30)), QRectF(2, 2, 97, 27));
}

}  // namespace
