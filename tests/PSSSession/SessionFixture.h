// A mirroring session's surroundings for loopback tests: the simulated phone's
// IDC side with its mirroring behaviour, a session key both ends agree on,
// a Wi-Fi connection model pointing at 127.0.0.1, and short IDC waits.
#pragma once

#include "IDCPhone.h"
#include "IDCPhoneMirroring.h"
#include "IDCTestSession.h"
#include "PSSSession/IDCCommunicator.h"
#include "QtTestUtil.h"
#include "Veloquin/ConnectionInfo.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace psstest {

const QString kOurMacAddress = QStringLiteral("02:00:00:00:00:AA");

struct PhoneSide {
    idctest::TestSession session;
    phonesim::IDCPhone phone{CryptoppUtil::DefaultIVText};
    phonesim::IDCPhoneMirroring mirroring{phone};
    ConnectionInfo::Ptr info = std::make_shared<ConnectionInfo>();

    PhoneSide()
    {
        EXPECT_TRUE(phone.listen());
        info->setConnectionType(VeloquinConnectionTypeWifi);
        info->setPeerIpAddress(QStringLiteral("127.0.0.1"));
        info->setOurIpAddress(QStringLiteral("127.0.0.1"));
        info->setOurMacAddress(kOurMacAddress);
    }

    // Both ends encrypt from now on.
    void authenticate()
    {
        session.authenticate();
        phone.codec().setSessionKey(session.phoneCodec.sessionKey());
    }

    // Free loopback ports and waits short enough for tests; the alive check
    // stays out of the way unless a test brings it forward.
    IDCCommunicatorSettings settings() const
    {
        IDCCommunicatorSettings settings;
        settings.ports.idcListen = 0;
        settings.ports.idcConnectRequest = phone.connectRequestPort();
        settings.listenAddress = QHostAddress::LocalHost;
        settings.exchangeTimeout = std::chrono::milliseconds(1000);
        settings.aliveCheckTicks = 100000;
        return settings;
    }

    // What the phone received on its IDC server, as "SUB PARAMETER" lines.
    QStringList received() const
    {
        QStringList lines;
        for (const auto& record : phone.received())
            lines << record.message.subCommand + u' ' + record.message.parameter;
        return lines;
    }
    QStringList receivedSub(const QString& subCommand) const
    {
        QStringList lines;
        for (const QString& line : received()) {
            if (line.section(u' ', 0, 0) == subCommand)
                lines << line;
        }
        return lines;
    }
};

} // namespace psstest
