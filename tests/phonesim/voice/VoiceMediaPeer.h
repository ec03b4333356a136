// The phone's media side of a call for the simulated phone, on FFmpeg's
// libraries alone: it sends PCM as PCMU or octet-aligned AMR-NB RTP (through
// FFmpeg's own SRTP when keyed) and decodes the RTP it receives. It shares no
// code with the computer's voice engine, so a shared misreading shows.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace phonesim {

struct VoiceMediaConfig {
    enum class Codec { Pcmu, AmrNb };
    Codec codec = Codec::Pcmu;
    // The call's 30-octet master key and salt in base64; empty for plain RTP.
    std::string srtpKeyBase64;
    // AMR frames per packet (1 to 3).
    int framesPerPacket = 1;
    // Paced as a phone sends, one frame's worth of audio per frame time;
    // otherwise as fast as the socket takes it.
    bool realTime = false;
};

class VoiceMediaPeer {
public:
    // Sends 8 kHz mono 16-bit PCM to 127.0.0.1:port (RTCP to port + 1).
    static bool send(const VoiceMediaConfig& config, const std::vector<int16_t>& pcm, uint16_t port,
                     std::string* error);
    // Same, from a file of raw 8 kHz mono 16-bit little-endian samples.
    static bool sendPcmFile(const VoiceMediaConfig& config, const std::string& path, uint16_t port,
                            std::string* error);

    // Listens on 127.0.0.1:port (and port + 1) once open() returns; decode()
    // then gives 8 kHz mono samples until `seconds` of audio came or nothing
    // arrived for idleSeconds.
    class Receiver {
    public:
        Receiver();
        ~Receiver();
        Receiver(const Receiver&) = delete;
        Receiver& operator=(const Receiver&) = delete;

        bool open(const VoiceMediaConfig& config, uint16_t port, const std::string& scratchDir, std::string* error);
        std::vector<int16_t> decode(double seconds, double idleSeconds);

    private:
        struct State;
        std::unique_ptr<State> state_;
    };
};

} // namespace phonesim
