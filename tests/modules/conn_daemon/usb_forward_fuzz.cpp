// libFuzzer target: the phone's forwarding requests (CONNECTIONOPEN,
// CONNECTIONCLOSE, CONNECT, DISCONNECT, DATA) and its answers to the daemon's,
// of any length and content, through the read thread's dispatch. The phone has
// a TCP connect rule to port 0 of the loopback address, where every connect is
// refused at once, and a UDP rule; no desktop port is open to the phone, so
// nothing binds. The service's completions run after each message. Every answer
// the daemon queues must be a whole message of its own length; a DATA payload
// the daemon takes lies inside its message; and a synchronous request that
// waits (a HOST_ATTACHED, RequestId 7) takes only an answer of its own kind,
// no longer than its record.
#include "modules/conn_daemon/connsvc_data.h"
#include "modules/conn_daemon/connsvc_global.h"
#include "modules/conn_daemon/connsvc_usb_dispatch.h"
#include "modules/conn_daemon/connsvc_usb_io.h"
#include "modules/trace/qxtrace.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

class NoInterface final : public ConnsvcUsbInterface {
public:
    long ReadPipeAsync(uint8_t*, uint32_t, ConnsvcUsbCompletion) override { return 0; }
    long WritePipeAsync(const uint8_t*, uint32_t, ConnsvcUsbCompletion) override { return 0; }
    void Close() override {}
    uint8_t BulkInPipe() const override { return 0x81; }
    uint8_t BulkOutPipe() const override { return 0x01; }
};

ConnsvcUsbDevicePtr makeDevice()
{
    DbgSetSink([](int, const std::string&) {});
    Connsvc_Settings_ConfigRead(&g_ConnsvcGlobal.Settings);
    g_ConnsvcGlobal.Settings.PhoneForwardPorts.clear();
    Connsvc_Data_IdsReset();
    ConnsvcUsbDevicePtr device;
    if (Connsvc_USB_DeviceNew("\\\\?\\USB#VID_3f7c&PID_4100&LID_0x01150000&INB_0x00&", &device) < 0)
        std::abort();
    Connsvc_USB_QueuesResize(*device, g_ConnsvcGlobal.Settings.UsbWriteQueueSize,
                             g_ConnsvcGlobal.Settings.UsbReadQueueSize);
    auto context = std::make_shared<_IOUSBInterfaceContext>();
    context->Interface = std::make_shared<NoInterface>();
    device->hDevice = context;
    device->DeviceState = CONNSVC_USB_DEVICE_STATE_STABLE;
    return device;
}

// Rules with the ids the input can name, made afresh for every input.
void addRules(const ConnsvcUsbDevicePtr& device)
{
    _CONN_CONNECTION_PARAM param{1, 1, 28, 2, 4, 6, 0, 0, 0};
    ConnsvcTcpConfigPtr tcp;
    if (Connsvc_Data_Tcp_ConfigNew(CONNECTION_TYPE_CONNECT, &param, device, 2000, &tcp) == 0)
        Connsvc_Data_Tcp_ConfigAdd(tcp);
    param.Protocol = 17;
    ConnsvcUdpConfigPtr udp;
    if (Connsvc_Data_Udp_ConfigNew(CONNECTION_TYPE_LISTEN, &param, device, 2001, &udp) == 0)
        Connsvc_Data_Udp_ConfigAdd(udp);
}

constexpr uint32_t kWaitingRequestId = 7;

// What a synchronous request leaves in the list while it waits.
std::shared_ptr<_REQUEST_ITEM> waitForHostAttached(const ConnsvcUsbDevicePtr& device)
{
    std::shared_ptr<_REQUEST_ITEM> item = ConnRequestItemAlloc(&device->RequestItemList, kWaitingRequestId);
    if (!item)
        std::abort();
    std::lock_guard<std::mutex> lock(item->ItemLock);
    item->MessageId = CONN_MSG_HOST_ATTACHED;
    return item;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const ConnsvcUsbDevicePtr device = makeDevice();
    static const uint32_t kRequestIds[] = {3, 4, 5, 20, 21};
    static const uint32_t kResponseIds[] = {3, 4, 5, 20, 21, 2, 9, 11, 22, 23};
    addRules(device);
    const std::shared_ptr<_REQUEST_ITEM> waiting = waitForHostAttached(device);
    std::vector<uint8_t> answer(4096);
    size_t position = 0;
    // Each message: a selector byte, a length byte, then that many bytes of body.
    while (position + 2 <= size) {
        const uint8_t selector = data[position];
        const size_t bodyLength = std::min<size_t>(data[position + 1] * 2u, size - position - 2);
        position += 2;
        std::vector<uint8_t> message{'C', 'O', 'N', 'N', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        const uint32_t type = selector % 2 ? 2 : 1;
        const uint32_t id = type == 2 ? kResponseIds[(selector / 2) % 10] : kRequestIds[(selector / 2) % 5];
        std::memcpy(message.data() + 4, &id, 4);
        std::memcpy(message.data() + 12, &type, 4);
        message.insert(message.end(), data + position, data + position + bodyLength);
        position += bodyLength;
        const uint32_t length = uint32_t(message.size());
        std::memcpy(message.data() + 8, &length, 4);
        uint32_t dataOffset = 0;
        uint32_t dataLength = 0;
        if (id == CONN_MSG_DATA && Connsvc_Data_CheckDataRequest(message.data(), length, &dataOffset, &dataLength)
            && (dataOffset < CONNSVC_DATA_HEAD || uint64_t(dataOffset) + dataLength > length))
            std::abort();
        Connsvc_USB_OnReadPost(device, message.data(), length);
        {
            std::lock_guard<std::mutex> lock(waiting->ItemLock);
            if (waiting->ResponseBuffer
                && (waiting->ResponseLength > sizeof(_CONN_STACK_HOST_ATTACHED_RESP)
                    || ConnProtReadU32(waiting->ResponseBuffer, CONN_OFFSET_MESSAGE_ID) != CONN_MSG_HOST_ATTACHED))
                std::abort();
        }
        boost::asio::io_context& io = g_ConnsvcGlobal.Service.ServiceIoService;
        io.restart();
        while (io.poll() > 0) {
        }
        uint32_t pulled = 0;
        while (Connsvc_USB_QueuePullMsg(*device, device->UsbWriteQueue, device->UsbWriteQueueLock, answer.data(),
                                        int(answer.size()), &pulled)
               == 0) {
            uint32_t declared = 0;
            std::memcpy(&declared, answer.data() + 8, 4);
            if (pulled < 24 || declared != pulled || std::memcmp(answer.data(), "CONN", 4) != 0)
                std::abort();
        }
    }
    Connsvc_Data_DeviceRulesCleanup(device);
    ConnRequestItemListCleanup(&device->RequestItemList);
    return 0;
}
