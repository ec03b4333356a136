// The server role's engine of the key agreement, the phone's role: checks the
// ServerHello and ServerAck, builds the ClientHello and ClientAck, and protects
// and opens records. Its builders hand error reports out as messages.
#pragma once

#include "NAKEP_Common.h"

namespace NS_NPC_SERVER {

class NAkepApi : private nakep::Engine {
public:
    NAkepApi();
    // Also clears the context's error code.
    NAkepApi(Handle_CTX* ctx, ModeType mode);
    ~NAkepApi();
    NAkepApi(const NAkepApi&) = delete;
    NAkepApi& operator=(const NAkepApi&) = delete;

    int ParseServerHello(Handle_CTX* ctx, const uint8_t* message, uint32_t length);
    // out holds at least userIdLength + 168 bytes.
    int GeneratorClientHello(Handle_CTX* ctx, const uint8_t* password, uint32_t passwordLength,
                             const uint8_t* userId, uint32_t userIdLength, uint8_t* out, uint32_t* outLength);
    int ParseServerAck(Handle_CTX* ctx, const uint8_t* message, uint32_t length);
    // out holds at least 36 bytes.
    int GeneratorClientAck(Handle_CTX* ctx, uint8_t* out, uint32_t* outLength);
    // out holds at least length + 52 bytes.
    int GeneratorRecordMsg(Handle_CTX* ctx, const uint8_t* plaintext, uint32_t length, uint8_t* out,
                           uint32_t* outLength);
    // Plaintext that would not fit in capacity bytes is refused.
    int ParseRecordMsg(Handle_CTX* ctx, const uint8_t* record, uint32_t length, uint8_t* out, uint32_t capacity,
                       uint32_t* outLength);

    // A fresh key pair into the two 128-byte outputs; 0, -183, -180, -186, -187.
    int GetGx(uint8_t* publicValue, uint8_t* privateValue);
    // Decrypts the peer's value under the password into peerPublic, then
    // S = peer^x mod p; peer values outside 2..p-2 give -182.
    int NAKEP_GetAuthServer(const uint8_t* password, uint32_t passwordLength, const uint8_t* privateValue,
                            uint32_t privateLength, const uint8_t* encryptedPeer, uint32_t encryptedLength,
                            uint8_t* peerPublic, uint32_t* peerLength, uint8_t* secret, uint32_t* secretLength);
    int EncryptGx(const uint8_t* password, uint32_t passwordLength, const uint8_t* in, uint32_t inLength,
                  uint8_t* out, uint32_t* outLength);
    int DecryptGy(const uint8_t* password, uint32_t passwordLength, const uint8_t* in, uint32_t inLength,
                  uint8_t* out, uint32_t* outLength);

    // The client's user id as received in its hello.
    int SetPeerMac(const uint8_t* userId, uint32_t length);
    int GetPeerMac(uint8_t* userId, uint32_t length) const;
    uint32_t GetPeerMacLen() const { return m_peerMac.size(); }
    int SetEncGyValue(const uint8_t* value);
    int GetEncGyValue(uint8_t* value) const;
    int SetPublicKeyY(const uint8_t* value);
    int GetPublicKeyY(uint8_t* value) const;
    uint32_t GetMyMacLen() const { return 0; }

private:
    uint8_t m_peerPublic[NAKEP_GROUP_BYTES] = {};
    nakep::HeldBytes m_peerMac;
    uint8_t m_encPeerPublic[NAKEP_GROUP_BYTES] = {};
};

} // namespace NS_NPC_SERVER
