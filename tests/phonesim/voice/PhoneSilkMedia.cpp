// SILK over SRTP for the simulated phone: packets built here, sent through
// libavformat's SRTP protocol, and received ones checked and deciphered with
// OpenSSL after RFC 3711 (AES_CM_128_HMAC_SHA1_80, key derivation rate 0).
#include "PhoneSilkMedia.h"

#include "SKP_Silk_SDK_API.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/base64.h>
}

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <thread>

namespace phonesim {

namespace {

// One packet's worth of samples: 16000 / 50 = 320.
constexpr int kFrameSamples = PhoneSilkMedia::kRate / 50; // 20 ms
constexpr int kBitRate = 25000;
constexpr std::size_t kKeyBytes = 16;
constexpr std::size_t kSaltBytes = 14;
constexpr std::size_t kTagBytes = 10;

// Returns false in every case, so a caller can report and leave in one statement; a null error
// drops the text.
bool fail(std::string* error, const std::string& what)
{
    if (error)
        *error = what;
    return false;
}

// AES-128 in counter mode from a 16-byte starting block: XORs the keystream
// onto data (or writes it, for data of zeros).
void aesCounter(const uint8_t* key, const uint8_t* block, uint8_t* data, std::size_t size)
{
    // Counter mode enciphers and deciphers with the same XOR, so take() uses this for received
    // payloads too, and data may be overwritten in place.
    std::unique_ptr<EVP_CIPHER_CTX, void (*)(EVP_CIPHER_CTX*)> context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    int written = 0;
    EVP_EncryptInit_ex(context.get(), EVP_aes_128_ctr(), nullptr, key, block);
    EVP_EncryptUpdate(context.get(), data, &written, data, int(size));
}

// A session key of the given label from the master key and salt.
void deriveKey(const uint8_t* masterKey, const uint8_t* masterSalt, uint8_t label, uint8_t* out, std::size_t size)
{
    // The 14 salt bytes fill the front of the block and the last two stay zero as the block
    // counter. At derivation rate 0 the label is the one other input; right-aligned against the
    // salt with six zero index bytes behind it, it lands on byte 7.
    uint8_t block[16] = {};
    std::memcpy(block, masterSalt, kSaltBytes);
    block[7] ^= label;
    // XORing the keystream onto zeros leaves the keystream itself, which is the derived key.
    std::memset(out, 0, size);
    aesCounter(masterKey, block, out, size);
}

// Network byte order: 0x1234 is stored as 12 34. Higher bits of value are cut off, which put32
// relies on for its lower half.
void put16(uint8_t* at, uint32_t value)
{
    at[0] = uint8_t(value >> 8);
    at[1] = uint8_t(value);
}

void put32(uint8_t* at, uint32_t value)
{
    put16(at, value >> 16);
    put16(at + 2, value);
}

// Closes the SRTP output on each return path of send(); a null io is accepted, so it also covers a
// failed open.
struct OutputGuard {
    AVIOContext* io = nullptr;
    ~OutputGuard() { avio_closep(&io); }
};

} // namespace

bool PhoneSilkMedia::send(const std::string& key, const std::vector<int16_t>& pcm, uint16_t port, std::string* error)
{
    if (key.size() != kKeyBytes + kSaltBytes)
        return fail(error, "the SRTP key is not 30 bytes");
    SKP_int32 stateBytes = 0;
    SKP_Silk_SDK_Get_Encoder_Size(&stateBytes);
    std::vector<uint8_t> encoder(static_cast<std::size_t>(stateBytes));
    SKP_SILK_SDK_EncControlStruct control{};
    // InitEncoder writes the encoder's current settings into control, so the fields below must be
    // assigned after it.
    if (SKP_Silk_SDK_InitEncoder(encoder.data(), &control) != 0)
        return fail(error, "SILK encoder");
    control.API_sampleRate = kRate;
    control.maxInternalSampleRate = kRate;
    control.packetSize = kFrameSamples;
    control.bitRate = kBitRate;
    control.packetLossPercentage = 0;
    control.complexity = 2;
    control.useInBandFEC = 0;
    control.useDTX = 0;

    // 30 raw bytes become 40 base64 characters plus the terminating NUL, the form in which the
    // protocol takes key and salt together.
    char encodedKey[AV_BASE64_SIZE(kKeyBytes + kSaltBytes)];
    av_base64_encode(encodedKey, sizeof encodedKey, reinterpret_cast<const uint8_t*>(key.data()), int(key.size()));
    AVDictionary* options = nullptr;
    av_dict_set(&options, "srtp_out_suite", "AES_CM_128_HMAC_SHA1_80", 0);
    av_dict_set(&options, "srtp_out_params", encodedKey, 0);
    const std::string url = "srtp://127.0.0.1:" + std::to_string(port) + "?localaddr=127.0.0.1";
    OutputGuard out;
    const int status = avio_open2(&out.io, url.c_str(), AVIO_FLAG_WRITE, nullptr, &options);
    // avio_open2 leaves the entries it did not use in the dictionary, so it is freed whether the
    // open worked or not.
    av_dict_free(&options);
    if (status < 0)
        return fail(error, "cannot open " + url);

    std::random_device random;
    uint16_t sequence = uint16_t(random());
    uint32_t timestamp = random();
    const uint32_t ssrc = random();
    const auto start = std::chrono::steady_clock::now();
    uint8_t packet[12 + 1250];
    // Takes whole frames only: 700 samples give frames at 0 and 320, and the last 60 are not sent.
    for (std::size_t at = 0; at + kFrameSamples <= pcm.size(); at += kFrameSamples) {
        // Each wait is measured from start, not from the previous packet, so encoding time does
        // not add up to drift. The frame at sample 16000 goes out one second after start.
        std::this_thread::sleep_until(start + std::chrono::microseconds(int64_t(at) * 1000000 / kRate));
        // Goes in as the room behind the 12-byte RTP header, 1250 bytes, and comes back as the
        // encoded length, so it must be set anew for each frame.
        SKP_int16 bytes = SKP_int16(sizeof packet - 12);
        if (SKP_Silk_SDK_Encode(encoder.data(), &control, pcm.data() + at, kFrameSamples, packet + 12, &bytes) != 0)
            return fail(error, "SILK encode");
        packet[0] = 0x80; // version 2
        packet[1] = kPayloadType;
        put16(packet + 2, sequence++);
        put32(packet + 4, timestamp);
        put32(packet + 8, ssrc);
        // The RTP clock counts samples, so it moves on by 320 a packet while the sequence number
        // moves on by 1.
        timestamp += kFrameSamples;
        if (bytes <= 0)
            continue;
        // One write, one datagram: the protocol enciphers each write as a packet.
        avio_write(out.io, packet, 12 + bytes);
        // avio buffers what it is given; without the flush several packets could run together into
        // one write.
        avio_flush(out.io);
        // avio_write and avio_flush return nothing, so a failed send shows up only in the
        // context's error field.
        if (out.io->error < 0)
            return fail(error, "send failed");
    }
    return true;
}

PhoneSilkMedia::PhoneSilkMedia(const std::string& key)
{
    // A key of any other length leaves m_keyed false, and take() then refuses every packet.
    if (key.size() == kKeyBytes + kSaltBytes) {
        const auto* master = reinterpret_cast<const uint8_t*>(key.data());
        // The labels select the purpose: 0 the cipher key, 1 the authentication key, 2 the salt.
        // They must match the sender's, or no tag will verify.
        deriveKey(master, master + kKeyBytes, 0x00, m_sessionKey, sizeof m_sessionKey);
        deriveKey(master, master + kKeyBytes, 0x01, m_authKey, sizeof m_authKey);
        deriveKey(master, master + kKeyBytes, 0x02, m_sessionSalt, sizeof m_sessionSalt);
        m_keyed = true;
    }
    SKP_int32 stateBytes = 0;
    SKP_Silk_SDK_Get_Decoder_Size(&stateBytes);
    m_decoder.resize(std::size_t(stateBytes));
    SKP_Silk_SDK_InitDecoder(m_decoder.data());
}

PhoneSilkMedia::~PhoneSilkMedia() = default;

// The order matters: the header is measured, the packet index estimated, the tag checked, and only
// then are the counters moved and the payload deciphered.
bool PhoneSilkMedia::take(const uint8_t* packet, std::size_t size)
{
    // 22 bytes is the least a fixed header and a tag can fill. The mask removes the marker bit, so
    // a packet with it set still matches the payload type.
    if (!m_keyed || size < 12 + kTagBytes || (packet[0] >> 6) != 2 || (packet[1] & 0x7f) != kPayloadType)
        return false;
    // The low four bits count contributing sources of 4 bytes each. An extension adds 4 bytes and
    // as many 32-bit words as it states: first byte 0x90 with a length of 1 gives 12 + 4 + 4 = 20.
    std::size_t header = 12 + 4 * std::size_t(packet[0] & 0x0f);
    if ((packet[0] & 0x10) && header + 4 <= size)
        header += 4 + 4 * std::size_t(packet[header + 2] << 8 | packet[header + 3]);
    // Keeps header at or below body, which the payload copy further down depends on.
    if (header + kTagBytes > size)
        return false;
    const std::size_t body = size - kTagBytes;

    // The packet index from the sequence number and the rollover counter.
    const int sequence = packet[2] << 8 | packet[3];
    // The wire carries only 16 bits of the index, so the nearer side of a wrap is assumed. After
    // 65535, sequence 2 counts as the next rollover; after 2 in that new rollover, a late 65535
    // counts as the previous one.
    uint32_t rollover = m_rollover;
    if (m_lastSequence >= 0) {
        if (m_lastSequence < 32768 && sequence - m_lastSequence > 32768)
            rollover = m_rollover - 1;
        else if (m_lastSequence >= 32768 && m_lastSequence - 32768 > sequence)
            rollover = m_rollover + 1;
    }

    uint8_t authenticated[1500 + 4];
    if (body + 4 > sizeof authenticated)
        return false;
    std::memcpy(authenticated, packet, body);
    // The rollover counter is covered by the tag but not transmitted, so a wrong estimate above
    // makes the check fail.
    put32(authenticated + body, rollover);
    uint8_t tag[EVP_MAX_MD_SIZE];
    unsigned int tagBytes = 0;
    HMAC(EVP_sha1(), m_authKey, int(sizeof m_authKey), authenticated, body + 4, tag, &tagBytes);
    // HMAC-SHA1 yields 20 bytes, of which this suite sends the first 10.
    if (CRYPTO_memcmp(tag, packet + body, kTagBytes) != 0)
        return false;
    // Runs after the tag check, so a forged or damaged packet cannot shift the index. A late
    // packet, say 8 after 10, is still decoded but leaves the state as it was.
    if (m_lastSequence < 0 || rollover > m_rollover || (rollover == m_rollover && sequence > m_lastSequence)) {
        m_rollover = rollover;
        m_lastSequence = sequence;
    }

    // The counter block is the salt with the SSRC XORed into bytes 4 to 7 and the index into bytes
    // 8 to 13. Bytes 14 and 15 start at zero and count the cipher blocks within the packet.
    uint8_t block[16] = {};
    std::memcpy(block, m_sessionSalt, kSaltBytes);
    for (int i = 0; i < 4; ++i)
        block[4 + i] ^= packet[8 + i]; // SSRC
    const uint64_t index = uint64_t(rollover) << 16 | uint64_t(sequence);
    // Writes the 48-bit index highest byte first: rollover 1 and sequence 2 make 65538, the bytes
    // 00 00 00 01 00 02.
    for (int i = 0; i < 6; ++i)
        block[8 + i] ^= uint8_t(index >> (8 * (5 - i)));
    std::vector<uint8_t> payload(authenticated + header, authenticated + body);
    aesCounter(m_sessionKey, block, payload.data(), payload.size());
    decode(payload.data(), payload.size());
    return true;
}

// Appends to m_heard in order of arrival. A decoding error ends the loop but keeps the samples
// already added, and take() does not learn of it.
void PhoneSilkMedia::decode(const uint8_t* payload, std::size_t size)
{
    SKP_SILK_SDK_DecControlStruct control{};
    control.API_sampleRate = kRate;
    SKP_int16 frame[kFrameSamples * 2];
    // A payload may hold several SILK frames. The decoder hands out one a call and wants the same
    // payload again until it clears moreInternalDecoderFrames.
    do {
        SKP_int16 samples = SKP_int16(std::size(frame));
        if (SKP_Silk_SDK_Decode(m_decoder.data(), &control, 0, payload, SKP_int(size), frame, &samples) != 0)
            return;
        m_heard.insert(m_heard.end(), frame, frame + samples);
    } while (control.moreInternalDecoderFrames);
}

// Correlates the samples with a sine and a cosine; combining both makes the result independent of
// phase. A sine of amplitude 1000 over 16000 samples of whole cycles sums to about 8000000, and 2
// * 8000000 / 16000 gives 1000 back.
double toneAmplitude(const std::vector<int16_t>& samples, int rate, double hz)
{
    if (samples.empty())
        return 0;
    double s = 0, c = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double phase = 2 * M_PI * hz * double(i) / rate;
        s += samples[i] * std::sin(phase);
        c += samples[i] * std::cos(phase);
    }
    return 2 * std::hypot(s, c) / double(samples.size());
}

} // namespace phonesim
