// Microphone frames pushed in from outside the engine. They are kept in a
// ring of whole buffers; the capture path itself never reads it.
#pragma once

#include "voice_engine/framework/MoIPRingBuffer.h"

#include <cstdint>

class CExtCaptureInterface {
public:
    CExtCaptureInterface();
    // 1 when the frame (1 to 1280 bytes) was stored, else 0.
    int WriteExtWaveInData(const void* data, uint32_t len);
    CMoIPRingBuffer& ring() { return ring_; }

private:
    CMoIPRingBuffer ring_;
};
