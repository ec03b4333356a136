// What engine start-up resets of the media-control settings.
#include "voice_engine/framework/EngineSettings.h"

void EngineSettings::resetForInit()
{
    agc = dynamicVoice = txNs = rxNs = 0;
    speakerVolume = micVolume = -1;
    passThrough = 0;
    superClient = 0;
    playState = 1;
    pcmPlayType = pcmAsMicType = 255;
    extRtpFlag = extRtcpFlag = 0;
    extRecvRtp = extRecvRtcp = 0;
}
