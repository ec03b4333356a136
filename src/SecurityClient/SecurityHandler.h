// The one object through which the sharing channel runs the key agreement and
// protects its messages. It wraps each handshake message in a SecurityPacket:
// one kind byte, then the message. Every buffer it returns comes from
// std::malloc and belongs to the caller (release with std::free).
#pragma once

#include <memory>

class SecurityNPC;
struct NPCHandle_CTX;

namespace SecurityPacket {
// The kind byte: which message follows and which role built it.
enum Kind : unsigned char {
    ClientRoleHello = 0,
    ServerRoleHello = 1,
    ClientRoleAck = 2,
    ServerRoleAck = 3,
};
constexpr int KindLength = 1;
} // namespace SecurityPacket

class SecurityHandler {
public:
    // Results of parseSecurityPacket.
    enum ParseResult : int {
        Ignored = -1,      // no role, or a kind this role does not take
        Refused = 1,       // the role refused the message: fatal for the channel
        KeysExchanged = 2,
        SendHello = 3,     // answer with createHelloPacket
        SendAck = 4,       // answer with createAckPacket
    };

    SecurityHandler();
    ~SecurityHandler();
    SecurityHandler(const SecurityHandler&) = delete;
    SecurityHandler& operator=(const SecurityHandler&) = delete;

    // Creates a fresh role (server or client) and initialises it; returns its
    // protocol context.
    NPCHandle_CTX* initialize(bool server);
    // Drops the current role, with every key it held, then initialize(server).
    NPCHandle_CTX* reset(bool server);
    bool isServer() const { return m_server; }
    bool isKeyExchanged() const { return m_keyExchanged; }

    char* createHelloPacket(const char* password, int length, int& outLength);
    char* createAckPacket(int& outLength);
    int parseSecurityPacket(const char* packet, int length);
    // Only once the keys are exchanged; before that null with outLength 0.
    // A record refused from the peer does not stop this end's own records.
    char* encryptData(const char* data, int length, int& outLength);
    char* decryptData(const char* data, int length, int& outLength);
    int getEncryptionOverhead() const;

private:
    char* wrap(unsigned char* message, unsigned int length, unsigned char kind, int& outLength);

    bool m_server = false;
    bool m_keyExchanged = false;
    std::unique_ptr<SecurityNPC> m_role;
    NPCHandle_CTX* m_ctx = nullptr; // the role's protocol context
};
