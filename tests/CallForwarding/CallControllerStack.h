// The call controller on the call-audio manager, with the recording engine,
// the logging environment and a hand-driven clock: what the call window and
// bubble fixtures build on.
#pragma once

#include "CallForwarding/CallForwardingManager.h"
#include "CallTestDoubles.h"
#include "FakeCallClock.h"
#include "RecordingVoiceEngine.h"

#include <memory>

struct CallControllerStack {
    CallLog log;
    std::shared_ptr<RecordingVoiceEngine> engine = std::make_shared<RecordingVoiceEngine>();
    CallForwardingManager manager{engine, countingKeyBytes};
    RemoteCallController controller{manager};
    FakeCallEnvironment environment{log};
    FakeCallClock clock;
};
