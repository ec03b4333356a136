// The signal thread's readings from the desktop's default Wi-Fi interface.
#pragma once

#include "app/WifiSignalMonitor.h"
#include "platform/WifiInfo.h"

class PlatformWifiSignalSource : public VQWifiSignalSource {
public:
    // The interface is taken once, as the desktop's default Wi-Fi interface.
    PlatformWifiSignalSource();

    int signalStrengthDBm() override;

private:
    platform::WifiInfo m_wifi;
};
