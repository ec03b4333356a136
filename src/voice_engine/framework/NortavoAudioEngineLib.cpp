// The facade's forwarding, generated from the entry lists, and the flat C
// functions that call through the facade pointer.
#include "voice_engine/framework/NortavoAudioEngineLib.h"

#include "voice_engine/framework/Framework.h"

NortavoAudioEngineLib* g_NAE = &cFramework;

NortavoAudioEngineLib* GetNortavoAudioEngineLib()
{
    return g_NAE;
}

namespace {

CFramework& engineOf(NortavoAudioEngineLib* facade)
{
    return *static_cast<CFramework*>(facade);
}

// Constant-initialised, so the interface works even from other modules'
// static initialisers.
NortavoAudioEngineLib* const g_NAE_Lib = &cFramework;

} // namespace

#define NAE_FN(result, name, params, args) \
    result NortavoAudioEngineLib::name params { return engineOf(this).name args; }
#include "voice_engine/framework/NAEEntries.h"
#include "voice_engine/framework/FacadeOnlyEntries.h"
#undef NAE_FN

extern "C" {
#define NAE_FN(result, name, params, args) \
    result name params { return g_NAE_Lib->name args; }
#include "voice_engine/framework/NAEEntries.h"
#undef NAE_FN
}
