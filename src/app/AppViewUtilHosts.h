// What the menu and tool-button switching of ViewUtil reads of the running
// connection, and the mirroring and full-screen windows' buttons it switches.
// Windows made on first use are reached when they exist; before that there
// is nothing to switch. Main thread only.
#pragma once

#include "common/ViewUtil.h"

#include <memory>

class AppPSSWindowServices;
class VeloquinMainController;

class AppViewUtilConnectionState final : public ViewUtilConnectionState {
public:
    AppViewUtilConnectionState(std::shared_ptr<VeloquinMainController> controller, AppPSSWindowServices* popups);

    bool isVeloquinExitPopup() const override;
    bool isConnectionModeExitPopup() const override;
    bool isTranferWorkingPopup() const override;
    bool hasConnectionModel() const override;
    bool isOffHooked() const override;
    int simState() const override;
    int mainState() const override;
    QString desiredMode() const override;

private:
    std::shared_ptr<VeloquinMainController> m_controller;
    AppPSSWindowServices* m_popups;
};

// Hiding keeps the base's no-op: the side tool box lays its side-by-side
// item out by the same support flag of the connection model, and the
// window's buttons stand hidden behind the tool box's items.
class AppViewUtilToolButtons final : public ViewUtilToolButtons {
public:
    void setButtonEnabled(Button button, bool enabled) override;
    void showButtonSelected(Button button) override;
    bool isFullScreenActive() const override;
    bool isAlwaysOnTop() const override;
    bool isSupportSymmetric() const override;
};
