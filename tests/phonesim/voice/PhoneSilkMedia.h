// The phone's side of a call the computer starts in SILK (16 kHz, payload
// type 115): the phone sends SILK on SRTP with the call's key and deciphers
// and decodes what the computer sends. The codec is the SILK SDK, the
// reference library; SRTP is FFmpeg's on the way out and OpenSSL's on the way
// in, so none of it is the computer's voice code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace phonesim {

class PhoneSilkMedia {
public:
    static constexpr int kRate = 16000;
    static constexpr int kPayloadType = 115;

    // Sends 16 kHz mono PCM to 127.0.0.1:port as 20 ms SILK packets, paced in
    // real time; key is the call's 30-byte SRTP master key and salt.
    static bool send(const std::string& key, const std::vector<int16_t>& pcm, uint16_t port, std::string* error);

    explicit PhoneSilkMedia(const std::string& key);
    ~PhoneSilkMedia();
    PhoneSilkMedia(const PhoneSilkMedia&) = delete;
    PhoneSilkMedia& operator=(const PhoneSilkMedia&) = delete;

    // One SRTP packet as it came: checked, deciphered and decoded onto
    // heard(). False when it fails its check or is no SILK packet.
    bool take(const uint8_t* packet, std::size_t size);
    const std::vector<int16_t>& heard() const { return m_heard; }

private:
    void decode(const uint8_t* payload, std::size_t size);

    uint8_t m_sessionKey[16] = {};
    uint8_t m_sessionSalt[14] = {};
    uint8_t m_authKey[20] = {};
    bool m_keyed = false;
    // The rollover counter and the last sequence number, for the packet index.
    uint32_t m_rollover = 0;
    int m_lastSequence = -1;
    std::vector<uint8_t> m_decoder;
    std::vector<int16_t> m_heard;
};

// The amplitude of a sine of the given frequency in samples at rate, fitted
// over the whole of them.
double toneAmplitude(const std::vector<int16_t>& samples, int rate, double hz);

} // namespace phonesim
