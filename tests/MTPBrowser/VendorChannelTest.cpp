// The vendor-extension channel: the control payload's bytes, the exchanges
// through the SDK's pass-through against the simulated phone, the watchdog,
// and the device launcher's start of the companion app end to end.
#include "MTPBrowser/MTPCore/MTPDeviceAccess.h"
#include "MTPBrowser/MTPCustomCommand/MTPExtAccessManager.h"
#include "MtpPhoneFixture.h"
#include "QtTestUtil.h"
#include "Veloquin/DeviceAppLauncher.h"
#include "platform/UserDefaults.h"

#include <QElapsedTimer>

namespace mtptest {
namespace {

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int value : values)
        out.append(char(value));
    return out;
}

TEST(MTPExtControlInfoTest, PayloadBytes)
{
    MTPExtControlInfo start;
    start.messageID = 7;
    EXPECT_EQ(start.data(), bytes({
                                0x00, 0x00, 0x00, 0x00, // controlType
                                0x07, 0x00, 0x00, 0x00, // messageID: start the companion app
                                0x00, 0x00, 0x00, 0x00, // messageValue
                                0x01,                   // units of messageString plus one
                                0x00, 0x00,             // terminator
                            }));

    MTPExtControlInfo text;
    text.controlType = 0x01020304;
    text.messageValue = 0xA0B0C0D0;
    text.messageString = QStringLiteral("abc");
    EXPECT_EQ(text.data(), bytes({
                               0x04, 0x03, 0x02, 0x01, // controlType
                               0x00, 0x00, 0x00, 0x00, // messageID
                               0xD0, 0xC0, 0xB0, 0xA0, // messageValue
                               0x04,                   // three units plus one
                               0x61, 0x00, 0x62, 0x00, 0x63, 0x00, // "abc" in UTF-16LE
                               0x00, 0x00,             // terminator
                           }));
    EXPECT_EQ(PackString::dataWithPackString(QString(254, QLatin1Char('x'))).size(), 1 + 2 * 254 + 2);
    EXPECT_TRUE(PackString::dataWithPackString(QString(255, QLatin1Char('x'))).isEmpty());
}

class VendorTest : public MtpPhoneTest {
protected:
    void SetUp() override
    {
        MtpPhoneTest::SetUp();
        MTPExtAccessManager::setTimeouts(std::chrono::milliseconds(10000), std::chrono::milliseconds(10000));
        platform::UserDefaults::standardUserDefaults().setBool(QStringLiteral("ScanForOtherDevices"), false);
    }
    void TearDown() override
    {
        MTPExtAccessManager::setTimeouts(std::chrono::milliseconds(10000), std::chrono::milliseconds(60000));
        MtpPhoneTest::TearDown();
    }

    std::vector<MtpContainer> vendorCommands() const
    {
        std::vector<MtpContainer> out;
        for (const MtpContainer& command : responder->commands())
            if (command.code >= 0x9501 && command.code <= 0x9503)
                out.push_back(command);
        return out;
    }
};

TEST_F(VendorTest, ControlSendAndFetchExchanges)
{
    responder->setVendorResponse(0x9503, {1, 42});
    MTPExtRequest request;
    request.opParams = {2};
    request.info.messageID = 7;
    const MTPExtResponse started = MTPExtAccessManager::sendControlToDevice(request, firstDevice());
    EXPECT_EQ(started.errorCode, 0x2001);
    EXPECT_EQ(started.responseParams, (QList<std::uint32_t>{1, 42}));
    ASSERT_EQ(vendorCommands().size(), 1u);
    EXPECT_EQ(vendorCommands()[0].params, std::vector<std::uint32_t>{2});
    const std::vector<std::uint8_t> phase = responder->dataPhases().back();
    ASSERT_EQ(phase.size(), 12u + 15);
    EXPECT_EQ(phase[6], 0x03);
    EXPECT_EQ(phase[7], 0x95);
    EXPECT_EQ(phase[16], 0x07); // messageID inside the payload

    // A plain send carries the request's own bytes; a count-0 response leaves no parameters.
    MTPExtRequest data;
    data.data = QByteArray(5000, 'd');
    const MTPExtResponse sent = MTPExtAccessManager::sendToDevice(data, firstDevice());
    EXPECT_EQ(sent.errorCode, 0x2001);
    EXPECT_TRUE(sent.responseParams.isEmpty());
    EXPECT_EQ(responder->dataPhases().back().size(), 12u + 5000);

    // A fetch of 200 000 bytes, beyond one transfer.
    std::vector<std::uint8_t> payload = pattern(200000);
    responder->setCustomAnswer(0x9502, payload);
    const MTPExtResponse fetched = MTPExtAccessManager::recvFromDevice(firstDevice());
    EXPECT_EQ(fetched.errorCode, 0x2001);
    EXPECT_EQ(fetched.data, QByteArray(reinterpret_cast<const char*>(payload.data()), qsizetype(payload.size())));
}

TEST_F(VendorTest, OversizedRequestsAreRefusedBeforeSending)
{
    MTPExtRequest six;
    six.opParams = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(MTPExtAccessManager::sendControlToDevice(six, firstDevice()).errorCode, 0x2002);
    MTPExtRequest longText;
    longText.info.messageString = QString(255, QLatin1Char('m'));
    EXPECT_EQ(MTPExtAccessManager::sendControlToDevice(longText, firstDevice()).errorCode, 0x2002);
    EXPECT_TRUE(vendorCommands().empty());

    // More than 1 MiB from the phone is cancelled, not taken.
    responder->setCustomAnswer(0x9502, std::vector<std::uint8_t>((1u << 20) + 1, 0x5A));
    const MTPExtResponse fetched = MTPExtAccessManager::recvFromDevice(firstDevice());
    EXPECT_EQ(fetched.errorCode, 0x2002);
    EXPECT_TRUE(fetched.data.isEmpty());
    EXPECT_EQ(responder->cancelRequests().size(), 1u);
}

TEST_F(VendorTest, SilentPhoneIsCancelledAtTheTimeOutAndAnEarlyEndIsNot)
{
    MTPExtAccessManager::setTimeouts(std::chrono::milliseconds(300), std::chrono::milliseconds(300));
    MtpResponder::Misbehaviour silent;
    silent.silent = true;
    responder->setMisbehaviour(silent);
    MTPExtRequest request;
    request.opParams = {2};
    request.info.messageID = 7;
    QElapsedTimer clock;
    clock.start();
    const MTPExtResponse response = MTPExtAccessManager::sendControlToDevice(request, firstDevice());
    EXPECT_GE(clock.elapsed(), 250);
    EXPECT_EQ(response.errorCode, 0x2002);
    EXPECT_TRUE(response.responseParams.isEmpty());
    EXPECT_EQ(responder->cancelRequests().size(), 1u);

    // A phone that answers in time is never cancelled, however long the watchdog would wait.
    responder->setMisbehaviour({});
    MTPExtAccessManager::setTimeouts(std::chrono::milliseconds(30000), std::chrono::milliseconds(30000));
    responder->setVendorResponse(0x9503, {1});
    EXPECT_EQ(MTPExtAccessManager::sendControlToDevice(request, firstDevice()).errorCode, 0x2001);
    EXPECT_EQ(responder->cancelRequests().size(), 1u);
}

TEST_F(VendorTest, LauncherStartsTheAppAndShowsTheOutcome)
{
    struct Row {
        std::string descriptor;
        std::vector<std::uint32_t> answer;
        bool sent;
        std::optional<DeviceAppLauncher::Alert> alert;
        bool kelvra;
    };
    const std::vector<Row> rows = {
        {"microsoft.com: 1.0; nortavo.com/veloquin:3.1", {1}, true, std::nullopt, false},
        {"nortavo.com/veloquin:3.0", {0}, true, DeviceAppLauncher::Alert::AppNotInstalled, false},
        {"nortavo.com/veloquin:3.1; kelvra", {0xFFFFFFFF}, true, DeviceAppLauncher::Alert::DeviceNotSupported, true},
        {"nortavo.com/veloquin:3.1", {}, true, std::nullopt, false}, // count 0: no action
        {"microsoft.com: 1.0; kelvra", {1}, false, std::nullopt, true},
    };
    auto access = std::make_shared<MTPDeviceAccess>();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.descriptor);
        responder->setVendorExtensionDesc(row.descriptor);
        responder->setVendorResponse(0x9503, row.answer);
        mtpReleaseDeviceList(); // the descriptor is read when the phone is opened
        const std::size_t before = vendorCommands().size();
        auto launcher = std::make_shared<DeviceAppLauncher>(access, DeviceConfig{});
        std::vector<DeviceAppLauncher::Alert> alerts;
        launcher->setAlertPresenter([&](DeviceAppLauncher::Alert alert) { alerts.push_back(alert); });
        launcher->sendAutoConnectCmdWithLocationID(location);
        EXPECT_EQ(vendorCommands().size(), before + (row.sent ? 1 : 0));
        EXPECT_EQ(launcher->sendCountForLocation(location), row.sent ? 1 : 0);
        if (row.alert) {
            ASSERT_TRUE(vqtest::spinUntil([&] { return !alerts.empty(); }));
        }
        vqtest::spinFor(50);
        EXPECT_EQ(alerts.empty() ? std::nullopt : std::optional(alerts.front()), row.alert);
        EXPECT_EQ(launcher->checkKelvraDeviceWithLocationID(location), row.kelvra);
    }
}

// A start-app exchange whose phone does not answer holds the phone's call
// lock for the watchdog's length: the Kelvra check on the main thread reads
// the descriptor kept since the phone was opened instead of waiting for it,
// and the launcher's stop (at quit) cancels the exchange on the phone.
TEST_F(VendorTest, AnUnansweredStartAppHoldsUpNeitherTheKelvraCheckNorTheStop)
{
    constexpr int kWatchdogMs = 20000;
    MTPExtAccessManager::setTimeouts(std::chrono::milliseconds(kWatchdogMs), std::chrono::milliseconds(kWatchdogMs));
    responder->setVendorExtensionDesc("nortavo.com/veloquin:3.1; kelvra");
    mtpReleaseDeviceList();
    mtpRefreshDeviceList(); // opened, its descriptor read, before the phone falls silent
    MtpResponder::Misbehaviour silent;
    silent.silent = true;
    responder->setMisbehaviour(silent);
    auto launcher = std::make_shared<DeviceAppLauncher>(std::make_shared<MTPDeviceAccess>(), DeviceConfig{});
    launcher->queueAutoConnectCmdWithLocationID(location);
    ASSERT_TRUE(vqtest::spinUntil([&] { return vendorCommands().size() == 1; }));

    // Each well within the half of the time-out that is left.
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(launcher->checkKelvraDeviceWithLocationID(location));
    EXPECT_LT(clock.restart(), kWatchdogMs / 2) << "the check waited for the exchange's time-out";
    launcher->stop();
    EXPECT_LT(clock.elapsed(), kWatchdogMs / 2) << "the stop waited for the exchange's time-out";
    // Once, or again when the first came before the exchange's command went out.
    EXPECT_GE(responder->cancelRequests().size(), 1u);
    responder->setMisbehaviour({});
}

} // namespace
} // namespace mtptest
