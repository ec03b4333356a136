// A channel's transmit stream: its encoder, chosen by codec name, and the
// RTP payload being built on the sender thread.
#pragma once

#include "voice_engine/codec/AmrCodecs.h"
#include "voice_engine/codec/G711.h"
#include "voice_engine/codec/SilkCodec.h"
#include "voice_engine/session/AmrPayloader.h"

#include <atomic>
#include <cstdint>

class CTxStream {
public:
    CTxStream() = default;
    virtual ~CTxStream();
    CTxStream(const CTxStream&) = delete;
    CTxStream& operator=(const CTxStream&) = delete;

    int Initialize();
    // Creates the encoder for the codec name; 0 (also for a codec without a
    // send path, which is traced), -1 when no name is set.
    int InitCodec();
    int DeInitCodec();
    void SetMuteRecord(int mute) { m_muteMark = uint8_t(mute != 0); }
    int PreparePlayPCMAsMicrophone(const char*) { return 0; }
    int StartPlayingPCMAsMicrophone(int loop);
    int StopPlayingFileAsMicrophone();
    int Deinitialize() { return 0; }

    int32_t m_dtx = 0;
    char m_codecName[16] = {};
    uint8_t m_recvParam = 0;
    struct {
        void* handle = nullptr;
    } m_codecparam;
    uint8_t m_primeIdx = 255;
    uint8_t m_playAsMicrophone = 1; // 1 idle, 2 once, 3 in a loop
    AmrTxPacket m_packet;           // the payload being built
    int16_t m_pcmFrame[480] = {};   // 20 ms at 24 kHz at most
    int32_t m_payloadLength = 0;
    int32_t m_gainLevel = 1;
    G711Param m_g711;
    AmrEncParam m_amrNb;
    AmrEncParam m_amrWb;
    SilkEncoderConfig m_silk;
    // The capture thread reads it for channel 0 without the engine's lock,
    // also while the slot's session is taken again by a new channel.
    std::atomic<uint8_t> m_muteMark{0};

private:
    // What the handle is, fixed when it was made: the name may change under
    // a live encoder when the send codec is chosen again.
    enum class Encoder { None, AmrNb, AmrWb, G711, Silk };
    void releaseEncoder();
    Encoder encoder_ = Encoder::None;
};
