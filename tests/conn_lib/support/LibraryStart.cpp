// The library's start and forward requests for tests and benchmarks.
#include "LibraryStart.h"

#include <chrono>
#include <thread>

namespace conntest {

CONN_CONNECTION_PARAM connectionParameter(uint32_t operation, uint32_t protocol, uint32_t port, uint32_t dynamicPort,
                                          uint32_t clientPort)
{
    // Value-initialised, so a field not assigned below goes to the library as zero.
    CONN_CONNECTION_PARAM p{};
    p.Type = 1;
    p.Rev = 1;
    p.Size = sizeof p;
    p.Operation = operation;
    p.IpFamily = CONN_IP_FAMILY_V4;
    p.Protocol = protocol;
    p.Port = port;
    p.DynamicPort = dynamicPort;
    p.ClientPort = clientPort;
    return p;
}

bool startLibraryStack(long* stack)
{
    // The short circuit keeps the stack from being opened unless startup succeeded.
    if (ConnlibStartup() != CONN_STATUS_SUCCESS || ConnlibStackOpen(stack) != CONN_STATUS_SUCCESS)
        return false;
    CONN_DEVICE_INFO* list = nullptr;
    int count = 0;
    long status = 1;
    // Status 1 means ask again, and its initial value lets the loop begin. 500 tries with 10 ms
    // sleeps wait about 5 seconds plus the calls' own time; another status ends the wait at once.
    for (int i = 0; i < 500 && status == 1; ++i) {
        status = ConnlibGetDeviceList(&list, &count);
        if (status == 1)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Only the status matters here, so the list goes straight back to the library.
    if (status == CONN_STATUS_SUCCESS && list)
        ConnlibGetDeviceListFree(list);
    return status == CONN_STATUS_SUCCESS;
}

long openTcpForward(long device, uint32_t phonePort, int* localPort)
{
    CONN_CONNECTION_PARAM p = connectionParameter(CONN_OPERATION_CONNECT, CONN_PROTOCOL_TCP, phonePort, 1);
    long connection = 0;
    // The port is asked for only once the open has succeeded, so a nonzero result means both calls
    // did.
    if (ConnlibConnectionOpen(device, &p, &connection) != CONN_STATUS_SUCCESS
        || ConnlibConnectionGetPort(connection, localPort) != CONN_STATUS_SUCCESS)
        return 0;
    return connection;
}

} // namespace conntest
