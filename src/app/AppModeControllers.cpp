// The connection's mode controllers as the application makes them.
#include "app/AppModeControllers.h"

#include "KMS/Controller/KMSController.h"
#include "PSSClient/VQNewPSSClientOperator.h"
#include "PSSClient/VQRTSPClientOperator.h"
#include "PSSSession/PSSInputChannelMakers.h"
#include "app/AppSharingServices.h"
#include "app/MirroringKeyBridge.h"

// Each call builds a new controller from parts kept here. A mirroring session gets its own copies
// of the stored environment and makers, with a key tap maker of its own added; a sharing
// controller gets services built from the sharing parts. Those parts are read when the controller
// is made, so parts set later do not reach a sharing controller already handed out.
AppModeControllers::AppModeControllers(PSSSessionEnvironment environment, PSSChildMakers makers,
                                       std::shared_ptr<HIDListener> hidListener)
    : m_environment(std::move(environment))
    , m_makers(std::move(makers))
    , m_hidListener(std::move(hidListener))
{
}

PSSChildMakers AppModeControllers::standardMakers()
{
    PSSChildMakers makers;
    makers.sinkClient = [](const ConnectionInfo::Ptr& info) -> ZROperator::Ptr {
        return std::make_shared<VQRTSPClientOperator>(info);
    };
    makers.framedStreamClient = [](const ConnectionInfo::Ptr& info) -> ZROperator::Ptr {
        return std::make_shared<VQNewPSSClientOperator>(info);
    };
    addInputChannelMakers(makers);
    return makers;
}

std::shared_ptr<VQMirroringController> AppModeControllers::makeMirroringController(const ConnectionInfo::Ptr& info)
{
    // The bridge lives in the session's own makers, so it goes with the session.
    auto bridge = std::make_shared<MirroringKeyBridge>(m_hidListener);
    // Copied, not moved: the next session starts from the same stored makers, and this session's
    // key tap maker must not end up in them.
    PSSChildMakers makers = m_makers;
    makers.keyboardEventListener = [bridge]() -> ZROperator::Ptr { return bridge->makeKeyTap(); };
    PSSSessionEnvironment environment = m_environment;
    environment.children = std::make_shared<PSSChildFactory>(std::move(makers));
    auto session = std::make_shared<PSSController>(info, std::move(environment));
    // The session's makers capture the bridge, so the bridge has to exist first and can learn of
    // the session only now.
    bridge->setSession(session.get());
    return session;
}

std::shared_ptr<VQSharingController> AppModeControllers::makeSharingController(const ConnectionInfo::Ptr& info)
{
    auto controller = std::make_shared<KMSController>(info);
    auto services = std::make_shared<AppSharingServices>(m_sharing.downloadPopups, info);
    services->setDashboardDrag(m_sharing.isDashboardDragging, m_sharing.shouldDropDashboard);
    controller->setServices(services);
    // Runs last, so it finds the services in place and can still change the controller before the
    // caller gets it.
    if (m_sharing.setUp)
        m_sharing.setUp(*controller);
    return controller;
}
