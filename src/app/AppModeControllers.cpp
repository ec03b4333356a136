// The connection's mode controllers as the application makes them.
#include "app/AppModeControllers.h"

#include "PSSClient/VQNewPSSClientOperator.h"
#include "PSSClient/VQRTSPClientOperator.h"
#include "PSSSession/PSSInputChannelMakers.h"
#include "app/MirroringKeyBridge.h"
#include "app/StandInServices.h"
#include "platform/Log.h"

namespace {

constexpr const char* kTag = "AppModeControllers";

} // namespace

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
    PSSChildMakers makers = m_makers;
    makers.keyboardEventListener = [bridge]() -> ZROperator::Ptr { return bridge->makeKeyTap(); };
    PSSSessionEnvironment environment = m_environment;
    environment.children = std::make_shared<PSSChildFactory>(std::move(makers));
    auto session = std::make_shared<PSSController>(info, std::move(environment));
    bridge->setSession(session.get());
    return session;
}

std::shared_ptr<VQSharingController> AppModeControllers::makeSharingController(const ConnectionInfo::Ptr&)
{
    VQ_LOG_WARN(kTag) << "Keyboard and mouse sharing has no controller in this build; it stays idle";
    return std::make_shared<SharingControllerStandIn>();
}
