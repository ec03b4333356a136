// Makes the mode controllers of a connection for the connection controller:
// the mirroring session with its stream client, input channels and key tap,
// its keys bridged from the shared HID listener; the sharing controller with
// the program's windows and popups.
#pragma once

#include "PSSSession/PSSController.h"
#include "Veloquin/Controller/VeloquinMainControllerServices.h"

#include <functional>
#include <memory>

class FileTransferPopupRegistry;
class HIDListener;
class KMSController;

class AppModeControllers : public VQModeControllerFactory {
public:
    // environment: what every session shares (its children are replaced per
    // session); makers: the stream clients and input channels.
    AppModeControllers(PSSSessionEnvironment environment, PSSChildMakers makers,
                       std::shared_ptr<HIDListener> hidListener);

    // The product's makers: both stream clients and both input channels.
    static PSSChildMakers standardMakers();

    // What each sharing controller is made with: the registry offered sets
    // show their popups through, a last step the tests use to point its
    // channel and screen manager at loopback and a private display, and the
    // main window's drag by the dashboard's header, which the pointer
    // reaching the phone's screen ends.
    struct SharingParts {
        FileTransferPopupRegistry* downloadPopups = nullptr;
        std::function<void(KMSController&)> setUp;
        std::function<bool()> isDashboardDragging;
        std::function<void()> shouldDropDashboard;
    };
    void setSharingParts(SharingParts parts) { m_sharing = std::move(parts); }

    std::shared_ptr<VQMirroringController> makeMirroringController(const ConnectionInfo::Ptr& info) override;
    std::shared_ptr<VQSharingController> makeSharingController(const ConnectionInfo::Ptr& info) override;

private:
    PSSSessionEnvironment m_environment;
    PSSChildMakers m_makers;
    std::shared_ptr<HIDListener> m_hidListener;
    SharingParts m_sharing;
};
