// A connection controller of its own with recorded services, a simulated
// phone on a loopback port, and Wi-Fi or USB (library double) connection models for it.
#pragma once

#include "ControllerDoubles.h"
#include "FakeConnLib.h"
#include "MainChannelPhoneServer.h"

#include "MainChannel/CryptoppUtil.h"
#include "platform/UserDefaults.h"

namespace apptest {

struct LoopbackConnection : controllertest::Harness {
    CryptoppUtil crypto;
    std::unique_ptr<phonesim::MainChannelPhoneServer> phone;
    ConnectionInfo::Ptr info = std::make_shared<ConnectionInfo>();
    controllertest::PostedNotifications notes{{MenuBarShowConnectedPopupNotification, MenuBarShowDisconnectedPopupNotification}};

    LoopbackConnection()
    {
        auto& defaults = platform::UserDefaults::standardUserDefaults();
        for (const char* key : {"VQSettingStartModeList", "SHOW_CHANGE_MODE_POPUP_KMS_MODE", "PHONESIM0001"})
            defaults.removeObject(QString::fromLatin1(key));
        fakeconnlib::reset();
        phone = makePhone();
        info->setConnectionType(VeloquinConnectionTypeWifi);
        info->setPeerIpAddress(QStringLiteral("127.0.0.1"));
        controller->setTiming(controllertest::fastControllerTiming(5.0));
        setChannel(phone->port());
    }
    ~LoopbackConnection() { fakeconnlib::reset(); }

    static std::unique_ptr<phonesim::MainChannelPhoneServer> makePhone()
    {
        phonesim::MainChannelPhoneOptions options;
        options.ivText = CryptoppUtil::DefaultIVText;
        auto server = std::make_unique<phonesim::MainChannelPhoneServer>(options);
        EXPECT_TRUE(server->listen());
        return server;
    }

    void setChannel(int port)
    {
        VeloquinMainController::MainChannelSettings settings;
        settings.phonePort = port;
        settings.timing = mctest::fastChannelTiming();
        settings.crypto = &crypto;
        controller->setMainChannelSettings(settings);
    }

    // Over USB through the library double, which answers port 40000 + handle
    // for a forward: the phone listens where the main channel's forward points.
    void useUSB()
    {
        for (int attempt = 0; attempt < 50 && phone->port() <= 40000; ++attempt)
            phone = makePhone();
        ASSERT_GT(phone->port(), 40000);
        fakeconnlib::state().nextConnectionHandle = phone->port() - 40000;
        static const CONN_DEVICE_INFO record = fakeconnlib::makeDeviceInfo("SUID-1", "PHONESIM-P1", "PHONESIM0001", "14100000");
        info->setConnectionType(VeloquinConnectionTypeUSB);
        info->setPeerIpAddress(QString());
        info->setUsbDevice(USBDevice::initWithDeviceInfo(&record));
        setChannel(MCCommunicator::MainChannelPort);
    }

    bool connected()
    {
        return vqtest::spinUntil([this] {
            return controller->state() == ZROperatorStateStarted && !notes.named(MenuBarShowConnectedPopupNotification).empty();
        });
    }
    bool ended(int timeoutMs = 8000)
    {
        return vqtest::spinUntil([this] { return controller->state() == ZROperatorStateStopped; }, timeoutMs);
    }
    int receivedCount(const QString& name) const
    {
        int count = 0;
        if (phone->session()) {
            for (const QVariantMap& envelope : phone->session()->received())
                count += envelope.value(QStringLiteral("MSG")) == QVariant(name);
        }
        return count;
    }
};

} // namespace apptest
