// The media threads' shared state: the mixer reads the engine frame size and
// raises its event through the state's own fields.
#include "voice_engine/framework/MediaState.h"

NAEMediaState::NAEMediaState()
{
    m_mixer.Initialize(&nENGINE_FRAMESZ, &m_eventHandler);
}
