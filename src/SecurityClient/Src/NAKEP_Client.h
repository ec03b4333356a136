// The client role's engine of the key agreement, the role this desktop plays:
// builds the ServerHello and ServerAck, checks the ClientHello and ClientAck,
// and protects and opens records.
#pragma once

#include "NAKEP_Common.h"

namespace NS_NPC_CLIENT {

class ClientNAkepApi : private nakep::Engine {
public:
    ClientNAkepApi();
    // Also clears the context's error code.
    ClientNAkepApi(Handle_CTX* ctx, ModeType mode);
    ~ClientNAkepApi();
    ClientNAkepApi(const ClientNAkepApi&) = delete;
    ClientNAkepApi& operator=(const ClientNAkepApi&) = delete;

    // out holds at least userIdLength + 148 bytes.
    int GeneratorServerHello(Handle_CTX* ctx, const uint8_t* password, uint32_t passwordLength,
                             const uint8_t* userId, uint32_t userIdLength, uint8_t* out, uint32_t* outLength);
    int ParseClientHello(Handle_CTX* ctx, const uint8_t* password, uint32_t passwordLength, const uint8_t* message,
                         uint32_t length);
    // out holds at least 36 bytes.
    int GeneratorServerAck(Handle_CTX* ctx, uint8_t* out, uint32_t* outLength);
    int ParserClientAck(Handle_CTX* ctx, const uint8_t* message, uint32_t length);
    // out holds at least length + 52 bytes.
    int GeneratorRecordMsg(Handle_CTX* ctx, const uint8_t* plaintext, uint32_t length, uint8_t* out,
                           uint32_t* outLength);
    // Plaintext that would not fit in capacity bytes is refused.
    int ParseRecordMsg(Handle_CTX* ctx, const uint8_t* record, uint32_t length, uint8_t* out, uint32_t capacity,
                       uint32_t* outLength);

    // A fresh key pair into the two 128-byte outputs; the first two arguments
    // are not used. 0, -180, -189, -190.
    int GetGy(const uint8_t* unusedA, const uint8_t* unusedB, uint8_t* publicValue, uint8_t* privateValue);
    // S = peer^x mod p; peer values outside 2..p-2 give -182.
    int NAKEP_GetAuthClient(const uint8_t* privateValue, uint32_t privateLength, const uint8_t* peerPublic,
                            uint32_t peerLength, uint8_t* secret, uint32_t* secretLength);
    // The password encryption of a 128-byte public value (before the white-box
    // layer), and its inverse; 0 or -180.
    int EncryptGy(const uint8_t* password, uint32_t passwordLength, const uint8_t* in, uint32_t inLength,
                  uint8_t* out, uint32_t* outLength);
    int DecryptGx(const uint8_t* password, uint32_t passwordLength, const uint8_t* in, uint32_t inLength,
                  uint8_t* out, uint32_t* outLength);

    int SetPrivatekeyY(const uint8_t* value);
    int GetPrivatekeyY(uint8_t* value) const;
    int SetPublicKeyY(const uint8_t* value);
    int GetPublicKeyY(uint8_t* value) const;
    // The own user id, as recorded by the hello builder.
    int SetMac(const uint8_t* userId, uint32_t length);
    int GetMac(uint8_t* userId, uint32_t length) const;
    uint32_t GetMyMacLen() const { return m_pMac.size(); }

private:
    uint8_t m_privateKey[NAKEP_GROUP_BYTES] = {};
    uint8_t m_publicKey[NAKEP_GROUP_BYTES] = {};
    nakep::HeldBytes m_pMac;
};

} // namespace NS_NPC_CLIENT
