// The quiet answers of the dashboard's controller relay for test doubles
// that leave parts of it out: an idle Wi-Fi connection with a SIM, no
// transfer and a good signal; requests are dropped.
#pragma once

#include "ui/dashboard/DashboardServices.h"

class DashboardRelayStub : public DashboardControllerRelay {
public:
    QString connectionType() const override { return {}; }
    bool isUSBConnection() const override { return false; }
    int simState() const override { return 1; }
    int deviceHotspotStatus() const override { return 0; }
    bool isHotspotWorking() const override { return false; }
    bool transferingFile() const override { return false; }
    int getBatteryPercent() const override { return 0; }
    int wifiSignalQuality() const override { return 0; }
    QString peerMacAddress() const override { return {}; }
    void runFileTransferSelectedWithTag(int) override {}
    void gracefullyStopWithTimeout(double) override {}
    void switchMode() override {}
    bool isDisconnectPopup() const override { return false; }
    void setIsOnDashboard(const QVariantList&) override {}
};
