// The input channels' makers.
#include "PSSSession/PSSInputChannelMakers.h"

#include "UIBC/EventShareNewPSS/EventShareCommunicator.h"
#include "UIBC/UIBCCommunicator.h"

void addInputChannelMakers(PSSChildMakers& makers, const PSSInputTiming& timing, quint16 eventSharePort)
{
    makers.uibcCommunicator = [timing](const ConnectionInfo::Ptr& info, int uibcPort) -> ZROperator::Ptr {
        // A phone that names no UIBC port listens on the default one.
        return std::make_shared<UIBCCommunicator>(info, uibcPort > 0 ? uibcPort : MirroringPorts{}.uibcDefault, timing);
    };
    makers.eventShareCommunicator = [timing, eventSharePort](const ConnectionInfo::Ptr& info) -> ZROperator::Ptr {
        return std::make_shared<EventShareCommunicator>(info, timing, eventSharePort);
    };
}
