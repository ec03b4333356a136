// Surroundings of an input channel under test: a Wi-Fi connection model that
// points at 127.0.0.1 and a parent that records how its child ended.
#pragma once

#include "QtTestUtil.h"
#include "Veloquin/ConnectionInfo.h"
#include "common/ZROperator.h"
#include "platform/Error.h"

#include <memory>

namespace inputtest {

inline ConnectionInfo::Ptr loopbackConnection()
{
    auto info = std::make_shared<ConnectionInfo>();
    info->setConnectionType(VeloquinConnectionTypeWifi);
    info->setPeerIpAddress(QStringLiteral("127.0.0.1"));
    info->setOurIpAddress(QStringLiteral("127.0.0.1"));
    return info;
}

struct RecordingParent : ZROperatorParent {
    int stops = 0;
    platform::ErrorPtr error;
    void childOperatorDidStopWithError(ZROperator*, const platform::ErrorPtr& e) override
    {
        ++stops;
        error = e;
    }
};

} // namespace inputtest
