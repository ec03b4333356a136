// The sharing toast and the two bubbles that share its corner: the bubbles
// take the toast away while they show and bring it back after them during
// keyboard and mouse sharing; the toast stays away while a bubble is up and
// opens the disconnection question from its exit button. Main thread only.
#pragma once

#include "CallForwarding/BubbleNeighbours.h"
#include "KMS/ui/KMSIndicatorWindowController.h"

#include <functional>
#include <memory>

class VeloquinMainController;

class AppSharingToast final : public KMSIndicatorEnvironment {
public:
    // controller: the connection controller whose bubble and popup flags are
    // asked; showDisconnectPopup: opens the disconnection question. Is the
    // process's toast's environment until destroyed.
    AppSharingToast(std::shared_ptr<VeloquinMainController> controller, std::function<void()> showDisconnectPopup);
    ~AppSharingToast() override;
    AppSharingToast(const AppSharingToast&) = delete;
    AppSharingToast& operator=(const AppSharingToast&) = delete;

    // The process's toast as both bubbles reach it; it lives as long as the
    // toast and the shared call window do.
    static SharingToastServices& forBubbles();

    // KMSIndicatorEnvironment: the bubbles and the controller as the toast sees them.
    bool isBubbleShowing() const override;
    bool isDisconnectPopup() const override;
    bool isChangeModePopUp() const override;
    void showDisconnectPopup() override;

private:
    std::weak_ptr<VeloquinMainController> m_controller;
    std::function<void()> m_showDisconnectPopup;
};
