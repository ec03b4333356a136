// No Wi-Fi interface or no measurement reads as 0, as the level table expects.
#include "app/PlatformWifiSignalSource.h"

#include "common/ZRSystemInfo.h"

PlatformWifiSignalSource::PlatformWifiSignalSource()
    : m_wifi(ZRSystemInfo::defaultWifiInterfaceName().value_or(QString()))
{
}

int PlatformWifiSignalSource::signalStrengthDBm() { return m_wifi.signalDbm().value_or(0); }
