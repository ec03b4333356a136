// The engine's facade: one method per engine entry, each calling the engine
// object's method of the same name. It holds no data and adds no logic.
#pragma once

#include "voice_engine/framework/NAEInterface.h"

class NortavoAudioEngineLib {
public:
    NortavoAudioEngineLib() = default;
    ~NortavoAudioEngineLib() = default;

#define NAE_FN(result, name, params, args) result name params;
#include "voice_engine/framework/NAEEntries.h"
#include "voice_engine/framework/FacadeOnlyEntries.h"
#undef NAE_FN
};

// The facade of the one engine object; never null, never replaced.
NortavoAudioEngineLib* GetNortavoAudioEngineLib();
extern NortavoAudioEngineLib* g_NAE;
