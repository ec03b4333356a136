// Ten slots of 1280 bytes: the oldest pushed frame gives way when full.
#include "voice_engine/framework/ExtCaptureInterface.h"

#include "voice_engine/dal/ZTrace.h"

CExtCaptureInterface::CExtCaptureInterface() : ring_(1280, 10)
{
    ring_.Flush();
}

int CExtCaptureInterface::WriteExtWaveInData(const void* data, uint32_t len)
{
    if (ring_.Write(data, len, 0))
        return 1;
    _ZTrace("[%s] ExtWaveIn buffer Write fail\n", "WriteExtWaveInData");
    return 0;
}
