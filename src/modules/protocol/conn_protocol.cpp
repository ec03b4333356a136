// Status mappings, the request id counter and the header writer.
#include "modules/protocol/conn_protocol.h"

#include <atomic>
#include <cstring>

namespace {
// Counting starts at 1, so the first id handed out is 1. The counter is 64 bits wide but callers
// receive only its low 32 bits: after 4294967295 the next id is 0, then 1 again.
std::atomic<uint64_t> gRequestId{1};
}

uint32_t ConnProtReadU32(const uint8_t* message, uint32_t offset)
{
    uint32_t value;
    // Copying bytes instead of casting the pointer keeps the read valid at unaligned offsets, such
    // as 22 in an EXCHANGECONFIG request. Nothing here checks that four bytes exist at the offset.
    std::memcpy(&value, message + offset, sizeof value);
    return value;
}

// Codes without a case collapse to CONN_MSG_STATUS_FAILURE, so sending one and converting it back
// yields CONN_ERROR_FAILURE rather than the code that went in.
uint32_t ConnProtoMessageStatus(long code)
{
    switch (code) {
    case CONN_STATUS_SUCCESS: return CONN_MSG_STATUS_SUCCESS;
    case CONN_ERROR_PEER_STATUS_2: return CONN_MSG_STATUS_PEER_2;
    case CONN_ERROR_NO_MEMORY: return CONN_MSG_STATUS_NO_MEMORY;
    case CONN_ERROR_NETWORK: return CONN_MSG_STATUS_NETWORK;
    case CONN_ERROR_PEER_STATUS_5: return CONN_MSG_STATUS_PEER_5;
    case CONN_ERROR_UNSUPPORTED: return CONN_MSG_STATUS_UNSUPPORTED;
    case CONN_ERROR_TIMEOUT: return CONN_MSG_STATUS_TIMEOUT;
    case CONN_ERROR_NOT_SUPPORTED: return CONN_MSG_STATUS_NOT_SUPPORTED;
    case CONN_ERROR_SOCKET_OPEN: return CONN_MSG_STATUS_SOCKET_OPEN;
    case CONN_ERROR_SOCKET_OPTION: return CONN_MSG_STATUS_SOCKET_OPTION;
    case CONN_ERROR_SOCKET_BIND: return CONN_MSG_STATUS_SOCKET_BIND;
    case CONN_ERROR_SOCKET_LISTEN: return CONN_MSG_STATUS_SOCKET_LISTEN;
    case CONN_ERROR_PORT_IN_USE: return CONN_MSG_STATUS_PORT_IN_USE;
    case CONN_ERROR_SOCKET_BUFFER: return CONN_MSG_STATUS_SOCKET_BUFFER;
    default: return CONN_MSG_STATUS_FAILURE; // -20 included: status 9 is only ever written directly
    }
}

long ConnProtoMessageStatusToConnError(uint32_t status)
{
    switch (status) {
    case CONN_MSG_STATUS_SUCCESS: return CONN_STATUS_SUCCESS;
    case CONN_MSG_STATUS_FAILURE: return CONN_ERROR_FAILURE;
    case CONN_MSG_STATUS_PEER_2: return CONN_ERROR_PEER_STATUS_2;
    case CONN_MSG_STATUS_NO_MEMORY: return CONN_ERROR_NO_MEMORY;
    case CONN_MSG_STATUS_NETWORK: return CONN_ERROR_NETWORK;
    case CONN_MSG_STATUS_PEER_5: return CONN_ERROR_PEER_STATUS_5;
    case CONN_MSG_STATUS_UNSUPPORTED: return CONN_ERROR_UNSUPPORTED;
    case CONN_MSG_STATUS_TIMEOUT: return CONN_ERROR_TIMEOUT;
    case CONN_MSG_STATUS_NOT_SUPPORTED: return CONN_ERROR_NOT_SUPPORTED;
    // This direction has one case more than ConnProtoMessageStatus, because a peer can send status
    // 9 although that function never produces it.
    case CONN_MSG_STATUS_PEER_CLOSED: return CONN_ERROR_PEER_CLOSED;
    case CONN_MSG_STATUS_SOCKET_OPEN: return CONN_ERROR_SOCKET_OPEN;
    case CONN_MSG_STATUS_SOCKET_OPTION: return CONN_ERROR_SOCKET_OPTION;
    case CONN_MSG_STATUS_SOCKET_BIND: return CONN_ERROR_SOCKET_BIND;
    case CONN_MSG_STATUS_SOCKET_LISTEN: return CONN_ERROR_SOCKET_LISTEN;
    case CONN_MSG_STATUS_PORT_IN_USE: return CONN_ERROR_PORT_IN_USE;
    case CONN_MSG_STATUS_SOCKET_BUFFER: return CONN_ERROR_SOCKET_BUFFER;
    // An unknown status, for example 16 from a peer, must still end as a failure and not pass for
    // success.
    default: return CONN_ERROR_FAILURE;
    }
}

uint32_t GenerateRequestId()
{
    // fetch_add returns the value before the increment, so concurrent callers each take a
    // different counter value without a lock.
    return static_cast<uint32_t>(gRequestId.fetch_add(1, std::memory_order_seq_cst));
}

void ConnProtBuildHeader(uint32_t messageId, uint32_t messageLength, _CONN_STACK_HEADER* header)
{
    // Clears the 12 header bytes only, which lets a builder call this after filling the body. The
    // length is stored as passed, unchecked.
    std::memset(header, 0, sizeof *header);
    header->Signature = CONN_STACK_SIGNATURE;
    header->Header.MessageId = messageId;
    header->Header.MessageLength = messageLength;
}
