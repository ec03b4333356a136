// The simulated phone's sharing side for the application's mode controllers:
// free loopback ports, the key exchange's password picked from the MAC text
// this machine gives a loopback connection, and the set-up step that points
// each sharing controller's channel there. The pointer is never captured: an
// idle capture stands in, so nothing reaches a real desktop.
#pragma once

#include "KMSPhoneApp.h"

#include "KMS/Controller/KMSController.h"
#include "KMS/KMSSharedPassword.h"
#include "IdleInputCapture.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace apptest {

inline phonesim::kms::KMSPhoneOptions sharingPhoneOptions()
{
    phonesim::kms::KMSPhoneOptions options;
    options.wifi = true;
    const QString mac = KMSSharedPassword::macAddressTextForLocalHost(QStringLiteral("127.0.0.1"));
    options.password = KMSSharedPassword::passwordFromMacAddress(mac, KMSSharedPassword::defaultPositions()).value_or(QString());
    return options;
}

struct SharingPhone {
    QTemporaryDir received;
    phonesim::kms::KMSPhoneApp app{sharingPhoneOptions(), received.path()};

    SharingPhone() { EXPECT_TRUE(app.listen(QHostAddress(QHostAddress::LocalHost), 0, 0, 0)); }

    std::function<void(KMSController&)> setUp()
    {
        KMSCommunicator::Environment environment;
        environment.mainPort = app.phone().mainPort();
        environment.filePort = app.phone().filePort();
        environment.udpPort = app.phone().udpPort();
        environment.heartBeatInterval = 0.2;
        environment.macAddressForLocalHost = &KMSSharedPassword::macAddressTextForLocalHost;
        return [environment](KMSController& controller) {
            controller.setCommunicatorFactory([environment](const ConnectionInfo::Ptr& info) {
                auto communicator = std::make_shared<KMSCommunicator>(info);
                communicator->setEnvironment(environment);
                return communicator;
            });
            controller.setScreenManagerSetup([](KMSScreenManager& manager) {
                manager.setCaptureFactory([] { return std::make_unique<vqtest::IdleInputCapture>(); });
            });
        };
    }
};

} // namespace apptest
