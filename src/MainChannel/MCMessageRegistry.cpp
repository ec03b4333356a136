// The registry of main-channel message classes, filled once on first use in
// this order and read-only afterwards. Lookup takes the first match.
#include "MainChannel/MCAppMessages.h"
#include "MainChannel/MCAuthenticationMessages.h"
#include "MainChannel/MCDeviceMessages.h"
#include "MainChannel/MCMessage.h"
#include "MainChannel/MCModeMessages.h"
#include "MainChannel/MCTerminalInfoMessages.h"

// Builds the table that turns a received name and type into a concrete message class. Each entry
// copies the class's name, message name and type and holds a function that makes an instance, so
// no object is created until an envelope has been matched. Requests and answers often share a
// name, such as "CheckConnect", and differ in their type alone. A new class has to be listed here
// to be chosen for received envelopes, and its position matters where name and type both coincide
// with another entry.
const std::vector<MCMessageClass>& MCMessage::registeredClasses()
{
    // A function-local static is initialised once, even when several threads make the first call.
    // That call should come after static initialisation, because the entries copy type texts such
    // as MCMessageTypeRequest, which are globals defined elsewhere.
    static const std::vector<MCMessageClass> classes = {
        MCMessageClass::of<MCTerminalInfoRequestMessage>(),
        MCMessageClass::of<MCTerminalInfoResponseMessage>(),
        MCMessageClass::of<MCCheckConnectRequestMessage>(),
        MCMessageClass::of<MCCheckConnectResponseMessage>(),
        MCMessageClass::of<MCChangePSSStateRequestMessage>(),
        MCMessageClass::of<MCChangePSSStateResponseMessage>(),
        MCMessageClass::of<MCSetPSSModeRequestMessage>(),
        MCMessageClass::of<MCSetPSSModeResponseMessage>(),
        MCMessageClass::of<MCChangeKMSStateRequestMessage>(),
        MCMessageClass::of<MCChangeKMSStateResponseMessage>(),
        MCMessageClass::of<MCFinishAppRequestMessage>(),
        MCMessageClass::of<MCFinishAppByDeviceNotiMessage>(),
        MCMessageClass::of<MCAudioPathChangeMessage>(),
        // MCMidLaunchAppRequestMessage is only ever sent.
        MCMessageClass::of<MCLauchAppRequestMessage>(),
        MCMessageClass::of<MCListAppRequestMessage>(),
        MCMessageClass::of<MCListAppNotificationMessage>(),
        MCMessageClass::of<MCListNotificationMessage>(),
        MCMessageClass::of<MCNotificationChangedMessage>(),
        MCMessageClass::of<MCQuickInputMessage>(),
        MCMessageClass::of<MCMessageClipboardData>(),
        MCMessageClass::of<MCUrlInfoMessage>(),
        MCMessageClass::of<MCVideoInfoMessage>(),
        MCMessageClass::of<MCRemoveVideoNotiMessage>(),
        MCMessageClass::of<MCVideoDashboardRequest>(),
        MCMessageClass::of<MCVideoDashboardShareMessage>(),
        MCMessageClass::of<VideoStreamingEnable>(),
        MCMessageClass::of<MCMusicMsgFromSink>(),
        MCMessageClass::of<MCMusicMsgFromSrc>(),
        MCMessageClass::of<MCCallStateMessage>(),
        MCMessageClass::of<MCCallForwardMessage>(),
        MCMessageClass::of<MCEnableMobileHotspotResponse>(),
        MCMessageClass::of<MCInstanceHotspotStatus>(),
        MCMessageClass::of<MCShowBatteryRespone>(),
        MCMessageClass::of<MCDisplayChangedNotificationMessage>(),
        // The computer's requests answer no class-level name, so only the
        // phone's answers are ever chosen.
        MCMessageClass::of<MCAuthenticationRequestMessageFirstSEQ>(),
        MCMessageClass::of<MCAuthenticationResponseMessageFirstSEQ>(),
        MCMessageClass::of<MCAuthenticationRequestMessageSecondSEQ>(),
        MCMessageClass::of<MCAuthenticationResponseMessageSecondSEQ>(),
        MCMessageClass::of<MCThirdAuthenticationMessageRequest>(),
        MCMessageClass::of<MCThirdAuthenResponse>(),
    };
    // The vector is const, so references to its entries stay valid while the program runs.
    return classes;
}
