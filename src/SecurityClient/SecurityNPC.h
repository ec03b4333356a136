// A role of the key agreement as the security handler drives it. Every buffer a
// role returns comes from std::malloc and belongs to the caller, who releases
// it with std::free.
#pragma once

#include <memory>

struct NPCHandle_CTX;
enum ModeType : int;

class SecurityNPC {
public:
    virtual ~SecurityNPC() = default;
    // Initialises the role's protocol context for a new handshake and returns
    // it (null only when the context could not be allocated).
    virtual NPCHandle_CTX* initialize() = 0;
    // data is the password.
    virtual unsigned char* createHelloPacket(const unsigned char* data, unsigned int length,
                                             unsigned int& outLength) = 0;
    virtual unsigned char* createAckPacket(unsigned int& outLength) = 0;
    // 0 accepted, 1 refused.
    virtual int parseHelloPacket(const unsigned char* data, unsigned int length) = 0;
    virtual int parseAckPacket(const unsigned char* data, unsigned int length) = 0;
    // One record around the plaintext, or null with outLength 0.
    virtual unsigned char* encryptData(const unsigned char* data, unsigned int length, unsigned int& outLength) = 0;
    // The plaintext of one record, or null with outLength 0.
    virtual unsigned char* decryptData(const unsigned char* data, unsigned int length, unsigned int& outLength) = 0;
    // How much longer a record is than its plaintext, at most.
    virtual int getEncryptionOverhead() = 0;

protected:
    // What every role does with an API result: a built message is handed out
    // with its length; otherwise the buffer is released, the refusal logged
    // (codes only) and null returned with length 0.
    static unsigned char* handOut(const char* step, int result, const NPCHandle_CTX* ctx, unsigned char* out,
                                  unsigned int length, unsigned int& outLength);
    // 0 when the step accepted the message, else 1 (logged).
    static int verdict(const char* step, int result, const NPCHandle_CTX* ctx);
};

// What both roles hold and do alike over their own NPC API: the protocol
// context (allocated with the role, initialised by initialize(), cleared and
// released with it) and the records.
template <class Api> class SecurityNPCRole : public SecurityNPC {
public:
    ~SecurityNPCRole() override;
    SecurityNPCRole(const SecurityNPCRole&) = delete;
    SecurityNPCRole& operator=(const SecurityNPCRole&) = delete;

    NPCHandle_CTX* initialize() override;
    unsigned char* encryptData(const unsigned char* data, unsigned int length, unsigned int& outLength) override;
    unsigned char* decryptData(const unsigned char* data, unsigned int length, unsigned int& outLength) override;
    int getEncryptionOverhead() override;

protected:
    explicit SecurityNPCRole(ModeType mode);

    std::unique_ptr<Api> m_api;
    NPCHandle_CTX* m_ctx = nullptr;

private:
    ModeType m_mode;
};

namespace NS_NPC_CLIENT {
class ClientNPCApi;
}
namespace NS_NPC_SERVER {
class ServerNPCApi;
}
extern template class SecurityNPCRole<NS_NPC_CLIENT::ClientNPCApi>;
extern template class SecurityNPCRole<NS_NPC_SERVER::ServerNPCApi>;
