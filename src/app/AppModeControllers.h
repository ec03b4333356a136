// Makes the mode controllers of a connection for the connection controller:
// the mirroring session with its stream client, input channels and key tap,
// its keys bridged from the shared HID listener. Keyboard and mouse sharing
// has no controller yet: a sharing request gets an idle stand-in.
#pragma once

#include "PSSSession/PSSController.h"
#include "Veloquin/Controller/VeloquinMainControllerServices.h"

#include <memory>

class HIDListener;

class AppModeControllers : public VQModeControllerFactory {
public:
    // environment: what every session shares (its children are replaced per
    // session); makers: the stream clients and input channels.
    AppModeControllers(PSSSessionEnvironment environment, PSSChildMakers makers,
                       std::shared_ptr<HIDListener> hidListener);

    // The product's makers: both stream clients and both input channels.
    static PSSChildMakers standardMakers();

    std::shared_ptr<VQMirroringController> makeMirroringController(const ConnectionInfo::Ptr& info) override;
    std::shared_ptr<VQSharingController> makeSharingController(const ConnectionInfo::Ptr& info) override;

private:
    PSSSessionEnvironment m_environment;
    PSSChildMakers m_makers;
    std::shared_ptr<HIDListener> m_hidListener;
};
