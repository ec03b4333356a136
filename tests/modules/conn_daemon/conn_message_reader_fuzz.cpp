// libFuzzer target: a client's byte stream through the local service's reader
// (header check, whole-message check, dispatch and the handlers). Every message
// is handed over in a buffer of exactly its length, so a read past it is caught.
// The header check announces exactly the rest of the message it read, never
// more than the client's buffer holds; a message is handled only when whole.
#include "modules/conn_daemon/connsvc_global.h"
#include "modules/protocol/conn_protocol.h"
#include "modules/trace/qxtrace.h"

#include <algorithm>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool initialised = [] {
        DlSetDebugParameter("CSSVC", nullptr, nullptr, 0, 5, 0);
        DbgSetSink([](int, const std::string&) {});
        return true;
    }();
    (void)initialised;

    ConnsvcServiceConnectionPtr connection;
    if (Connsvc_Service_ConnectionNew(connection) < 0)
        return 0;
    Connsvc_Service_ConnectionAdd(connection);
    // A closed socket: answers are built in full and then dropped at the send.
    const SPIP_STREAM_SOCKET socket = connection->pClientSocket;

    size_t position = 0;
    while (position < size) {
        const size_t headerBytes = std::min(sizeof(_CONN_STACK_HEADER), size - position);
        std::unique_ptr<uint8_t[]> header(new uint8_t[headerBytes]);
        std::memcpy(header.get(), data + position, headerBytes);
        uint32_t remaining = 0;
        if (Connsvc_Service_CheckHeader(header.get(), headerBytes, CONNSVC_SERVICE_BUFFER_SIZE, &remaining) < 0)
            break;
        const uint32_t declared = ConnProtReadU32(header.get(), CONN_OFFSET_MESSAGE_LENGTH);
        if (headerBytes != sizeof(_CONN_STACK_HEADER) || declared < sizeof(_CONN_STACK_COMMON_INDICATION)
            || declared > CONNSVC_SERVICE_BUFFER_SIZE || remaining != declared - sizeof(_CONN_STACK_HEADER))
            __builtin_trap();
        const size_t available = size - position - sizeof(_CONN_STACK_HEADER);
        const size_t bodyBytes = std::min<size_t>(remaining, available);
        const size_t messageBytes = sizeof(_CONN_STACK_HEADER) + bodyBytes;
        std::unique_ptr<uint8_t[]> message(new uint8_t[messageBytes]);
        std::memcpy(message.get(), data + position, messageBytes);
        const bool handled = Connsvc_Service_HandleMessage(socket, message.get(), static_cast<int>(remaining), bodyBytes);
        if (handled != (bodyBytes == remaining))
            __builtin_trap();
        if (!handled)
            break;
        position += messageBytes;
        if (position > size)
            __builtin_trap();
    }

    std::lock_guard<std::mutex> lock(g_ConnsvcGlobal.Service.ServiceConnectionListLock);
    Connsvc_Service_ConnectionRemove(connection);
    return 0;
}
