// Feeds arbitrary JSON envelopes to the call handling: every decoded call
// state or call-forward action runs through the call controller, whose engine
// and window are recording doubles and whose picture fetch goes nowhere.
#include "CallForwarding/CallForwardingManager.h"
#include "CallForwarding/RemoteCallController.h"
#include "MainChannel/MCDeviceMessages.h"
#include "RecordingVoiceEngine.h"

#include <cstddef>
#include <cstdint>

namespace {

// Turns each input into at most one message, picks a controller entry point by the message's
// dynamic type, and drops whatever decodes to another kind or to nothing. The engine, manager,
// controller and both doubles are function statics, built on the first input and kept, so call
// state left by one input carries into the next. Only the engine's call log is emptied each time.
class QuietEnvironment : public RemoteCallEnvironment {
public:
    int mainState() const override { return state; }
    ConnectionInfo::Ptr connectionInfo() const override { return info; }
    bool sendCallForwardingAction(const std::shared_ptr<MCCallForwardMessage>& m) override
    {
        (void)m->jsonData();
        // Encoding the outgoing action runs the JSON writer on values that came from the input;
        // the result is not needed.
        return true;
    }
    // Answers with a null image before returning, so the photo callback runs inside the
    // controller's own call.
    void fetchCallerPhoto(const QString&, std::function<void(const QImage&)> done) override { done({}); }
    int state = 1;
    ConnectionInfo::Ptr info = std::make_shared<ConnectionInfo>();
};

class QuietWindow : public RemoteCallWindow {
public:
    bool isAcceptCallInPC() const override { return accept; }
    void setIsAcceptCallInPC(bool a) override { accept = a; }
    bool isCallConnected() const override { return false; }
    bool isRejectWithMessage() const override { return false; }
    void updatePopupViewWithCallInfoCallState(const CallInfo& info, const QString&) override
    {
        (void)info.incomingCallerName().size();
    }
    void updateCallerPhoto(const QImage&) override {}
    bool accept = false;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    static auto engine = std::make_shared<RecordingVoiceEngine>();
    static CallForwardingManager manager(engine);
    static RemoteCallController controller(manager);
    static QuietEnvironment environment;
    static QuietWindow window;
    static const bool ready = [] {
        controller.setEnvironment(&environment);
        controller.setWindow(&window);
        controller.setCallVersion(QStringLiteral("40"));
        return true;
    }();
    (void)ready;
    // Waiting comes before the clear, so a stop still under way cannot write to the log while it
    // is emptied.
    manager.waitForStop(); // the previous input's stop
    engine->calls.clear();

    const std::shared_ptr<MCMessage> message =
        MCMessage::messageWithJSONData(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (const auto state = std::dynamic_pointer_cast<MCCallStateMessage>(message)) {
        // The input's length picks the flag, so both answers get tried: 8 bytes give true, 7 give
        // false.
        window.accept = size % 2 == 0;
        controller.processCallStateMessage(*state);
    } else if (const auto action = std::dynamic_pointer_cast<MCCallForwardMessage>(message)) {
        controller.processCallForwardMessage(*action);
    }
    return 0;
}
