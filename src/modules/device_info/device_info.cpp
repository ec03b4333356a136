// Host identity from a version 4 UUID; the Suid is new at every start and never stored.
#include "modules/device_info/device_info.h"

#include "modules/protocol/conn_status.h"
#include "modules/trace/qxtrace.h"

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include <algorithm>
#include <cstring>
#include <string>

// Makes the random Suid text and the blank local name that go with it. ConnSvc_DeviceInfo_Local
// checks its four arguments before it writes anything, so a refused call leaves both buffers as
// they were, and then leaves the Suid to ConnSvc_Suid_Generate.
void ConnSvc_Suid_Generate(char* buffer, size_t length)
{
    if (!buffer || !length)
        return;
    std::memset(buffer, 0, length);
    boost::uuids::random_generator generator;
    const std::string text = boost::uuids::to_string(generator());
    // The smaller size wins: a 64-byte buffer gets 36 characters and keeps 28 zeros, while one of
    // 36 bytes or fewer is filled completely and has no terminator.
    std::memcpy(buffer, text.data(), std::min(text.size(), length));
}

long ConnSvc_DeviceInfo_Local(char* suid, size_t suidLength, char* localName, size_t localNameLength)
{
    if (!suid) {
        CONN_TRACE_FAIL(CONNSVC_AREA_GENERAL, TRACE_LEVEL_ERROR, "pSuid is NULL");
        return CONN_ERROR_INVALID_PARAMETER;
    }
    if (!suidLength) {
        CONN_TRACE_FAIL(CONNSVC_AREA_GENERAL, TRACE_LEVEL_ERROR, "SuidSize is 0");
        return CONN_ERROR_INVALID_PARAMETER;
    }
    if (!localName) {
        CONN_TRACE_FAIL(CONNSVC_AREA_GENERAL, TRACE_LEVEL_ERROR, "pLocalName is NULL");
        return CONN_ERROR_INVALID_PARAMETER;
    }
    if (!localNameLength) {
        CONN_TRACE_FAIL(CONNSVC_AREA_GENERAL, TRACE_LEVEL_ERROR, "LocalNameSize is 0");
        return CONN_ERROR_INVALID_PARAMETER;
    }
    std::memset(localName, 0, localNameLength);
    ConnSvc_Suid_Generate(suid, suidLength);
    return CONN_STATUS_SUCCESS;
}
