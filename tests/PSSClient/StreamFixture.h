// A framed-stream client connected to the simulated phone over 127.0.0.1.
#pragma once

#include "PSSClient/VQNewPSSClientOperator.h"
#include "PhoneStreamServer.h"
#include "QtTestUtil.h"

#include <gtest/gtest.h>

#include <memory>

namespace psstest {

// Records the error a child operator stops with.
struct RecordingParent : ZROperatorParent {
    bool stopped = false;
    platform::ErrorPtr error;
    void childOperatorDidStopWithError(ZROperator*, const platform::ErrorPtr& e) override
    {
        stopped = true;
        error = e;
    }
};

inline ConnectionInfo::Ptr loopbackConnection()
{
    auto info = std::make_shared<ConnectionInfo>();
    info->setConnectionType(VeloquinConnectionTypeWifi);
    info->setPeerIpAddress(QStringLiteral("127.0.0.1"));
    info->setPssType(2);
    info->setWidthRes(1080);
    info->setHeightRes(1920);
    return info;
}

struct StreamConnection {
    phonesim::PhoneStreamServer phone;
    VQNewPSSClientOperator::Ptr client;
    RecordingParent parent;

    // Starts the client against a fresh phone; false when it does not connect.
    bool open()
    {
        if (phone.listen() == 0)
            return false;
        client = std::make_shared<VQNewPSSClientOperator>(loopbackConnection());
        client->setPhonePort(phone.port());
        client->setParentOperator(&parent);
        client->start();
        return vqtest::spinUntil([&] { return client->state() == ZROperatorStateStarted; }, 10000)
            && phone.waitForClient(10000);
    }

    void close()
    {
        if (client) {
            client->setParentOperator(nullptr);
            client->stop();
            vqtest::spinUntil([&] { return client->state() == ZROperatorStateStopped; }, 10000);
            client.reset();
        }
    }

    ~StreamConnection() { close(); }
};

} // namespace psstest
