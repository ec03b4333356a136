// Fuzz target for everything of the key agreement that reads a peer's bytes:
// each engine's handshake parsers at the state they run in, both record
// parsers with a session's keys, and the security handler's packet dispatch.
// Buffers are exactly as large as each call is promised.
#include "NAKEP_Client.h"
#include "NAKEP_Server.h"
#include "NPCContext.h"
#include "SecurityHandler.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

const uint8_t kPassword[] = {'f', 'u', 'z', 'z', 'p', 'w'};
const uint8_t kUserId[] = {'0', '0', '0', '0', '0', '0'};

struct Session {
    NS_NPC_CLIENT::ClientNAkepApi client;
    NS_NPC_SERVER::NAkepApi server;
    // Contexts as each parser finds them in a real exchange.
    Handle_CTX clientHelloState{}, clientAckState{}, clientRecordState{};
    Handle_CTX serverHelloState{}, serverAckState{}, serverRecordState{};
    SecurityHandler clientHandler;
    SecurityHandler serverHandler;
    NPCHandle_CTX* serverHandlerCtx = nullptr;

    Session()
    {
        Handle_CTX c{};
        Handle_CTX s{};
        c.eState = s.eState = NAKEP_STATE_INITIAL;
        serverHelloState = s;
        uint8_t a[200];
        uint8_t b[200];
        uint32_t na = 0;
        uint32_t nb = 0;
        bool ok = client.GeneratorServerHello(&c, kPassword, 6, kUserId, 6, a, &na) == 0
            && server.ParseServerHello(&s, a, na) == 0
            && server.GeneratorClientHello(&s, kPassword, 6, kUserId, 6, b, &nb) == 0;
        clientHelloState = c;
        ok = ok && client.ParseClientHello(&c, kPassword, 6, b, nb) == 0
            && client.GeneratorServerAck(&c, a, &na) == 0;
        serverAckState = s;
        ok = ok && server.ParseServerAck(&s, a, na) == 0 && server.GeneratorClientAck(&s, b, &nb) == 0;
        clientAckState = c;
        ok = ok && client.ParserClientAck(&c, b, nb) == 0;
        if (!ok)
            std::abort();
        clientRecordState = c;
        serverRecordState = s;
        resetClientHandler();
        serverHandlerCtx = serverHandler.initialize(true);
    }

    void resetClientHandler()
    {
        clientHandler.reset(false);
        int n = 0;
        std::free(clientHandler.createHelloPacket("fuzzpw", 6, n));
    }
};

void openRecord(Session& s, bool atClient, const uint8_t* data, uint32_t size)
{
    std::vector<uint8_t> out(NAKEP_MAX_RECORD_PLAINTEXT);
    uint32_t n = 0;
    Handle_CTX ctx = atClient ? s.clientRecordState : s.serverRecordState;
    const int rc = atClient ? s.client.ParseRecordMsg(&ctx, data, size, out.data(), uint32_t(out.size()), &n)
                            : s.server.ParseRecordMsg(&ctx, data, size, out.data(), uint32_t(out.size()), &n);
    if (rc == 0 && n > out.size())
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Session session;
    if (size < 1)
        return 0;
    // The message in a block of its own size, so that any read past it is one
    // past a heap block.
    std::vector<uint8_t> message(data + 1, data + size);
    const uint8_t* m = message.data();
    const auto n = uint32_t(message.size());
    Handle_CTX ctx{};
    switch (data[0] % 8) {
    case 0:
        ctx = session.clientHelloState;
        session.client.ParseClientHello(&ctx, kPassword, 6, m, n);
        break;
    case 1:
        ctx = session.clientAckState;
        session.client.ParserClientAck(&ctx, m, n);
        break;
    case 2: openRecord(session, true, m, n); break;
    case 3:
        ctx = session.serverHelloState;
        session.server.ParseServerHello(&ctx, m, n);
        break;
    case 4:
        ctx = session.serverAckState;
        session.server.ParseServerAck(&ctx, m, n);
        break;
    case 5: openRecord(session, false, m, n); break;
    case 6: {
        // A refusal leaves the state as it was; a step taken moves it on, so
        // the handler starts from its hello again.
        const int result = session.clientHandler.parseSecurityPacket(reinterpret_cast<const char*>(m), int(n));
        if (result != SecurityHandler::Ignored && result != SecurityHandler::Refused)
            session.resetClientHandler();
        break;
    }
    default: {
        // Refusals also spend the server role's retry budget; a fresh role
        // gets the next input to its parsers again.
        const int result = session.serverHandler.parseSecurityPacket(reinterpret_cast<const char*>(m), int(n));
        if ((result != SecurityHandler::Ignored && result != SecurityHandler::Refused)
            || session.serverHandlerCtx->LoginCount <= 0)
            session.serverHandlerCtx = session.serverHandler.reset(true);
        break;
    }
    }
    return 0;
}
