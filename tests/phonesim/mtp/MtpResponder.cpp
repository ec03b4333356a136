// Answers the operations a session needs: device info, sessions, storages,
// object handles and objects; anything else gets Operation_Not_Supported.
#include "MtpResponder.h"

#include <cstring>
#include <thread>

namespace phonesim::mtp {
namespace {

enum : std::uint16_t {
    kGetDeviceInfo = 0x1001,
    kOpenSession = 0x1002,
    kCloseSession = 0x1003,
    kGetStorageIDs = 0x1004,
    kGetObjectHandles = 0x1007,
    kGetObject = 0x1009,
    kOK = 0x2001,
    kOperationNotSupported = 0x2005,
    kInvalidObjectHandle = 0x2009,
    kSessionAlreadyOpen = 0x201E,
};

constexpr std::uint8_t kStatusRequestType = 0xA1;
constexpr std::uint8_t kGetDeviceStatus = 0x67;
constexpr std::uint8_t kCancelRequest = 0x64;
constexpr std::uint32_t kStorageId = 0x00010001;
// What a phone's bulk-in FIFO already holds when a cancel stops its data phase:
// it still arrives, ending in a short packet, and the host has to drain it.
constexpr std::uint64_t kFifoBytesAtCancel = 1000;

} // namespace

std::shared_ptr<SimUsbDevice> makeMtpDevice(const SimMtpPhoneOptions& options)
{
    qxmtp::QXUsbInterfaceInfo mtp;
    mtp.interfaceNumber = 0;
    if (options.stillImageClass) {
        mtp.interfaceClass = 6;
        mtp.interfaceSubClass = 1;
        mtp.interfaceProtocol = 1;
    } else {
        mtp.interfaceClass = 0xFF;
        mtp.interfaceSubClass = 0xFF;
        mtp.name = "MTP";
    }
    mtp.endpoints.push_back({kSimBulkIn, qxmtp::QXUsbTransferType::Bulk, options.maxPacketSize});
    mtp.endpoints.push_back({kSimBulkOut, qxmtp::QXUsbTransferType::Bulk, options.maxPacketSize});
    if (options.interruptEndpoint)
        mtp.endpoints.push_back({kSimInterruptIn, qxmtp::QXUsbTransferType::Interrupt, 28});
    // The connection daemon's link interface sits beside it.
    qxmtp::QXUsbInterfaceInfo link;
    link.interfaceNumber = 1;
    link.interfaceClass = 0xFF;
    link.interfaceSubClass = 0x40;
    link.interfaceProtocol = 1;
    link.endpoints.push_back({0x84, qxmtp::QXUsbTransferType::Bulk, options.maxPacketSize});
    link.endpoints.push_back({0x05, qxmtp::QXUsbTransferType::Bulk, options.maxPacketSize});
    return std::make_shared<SimUsbDevice>(options.vendorId, options.productId,
                                          std::vector<qxmtp::QXUsbInterfaceInfo>{mtp, link});
}

MtpResponder::MtpResponder(SimUsbBus& bus, std::uint32_t locationId, std::shared_ptr<SimUsbDevice> device)
    : m_bus(bus), m_location(locationId), m_packet(512)
{
    for (const auto& interface : device->interfaces())
        for (const auto& endpoint : interface.endpoints)
            if (endpoint.address == kSimBulkIn)
                m_packet = endpoint.maxPacketSize;
    device->onBulkOut = [this](std::uint8_t endpoint, const std::vector<std::uint8_t>& bytes) {
        if (endpoint == kSimBulkOut)
            onBulkOut(bytes);
    };
    device->onControl = [this](const qxmtp::QXUsbSetup& setup, const std::vector<std::uint8_t>& dataOut) {
        return onControl(setup, dataOut);
    };
}

std::uint32_t MtpResponder::addObject(MtpObject object)
{
    std::lock_guard<std::mutex> lock(m_lock);
    const std::uint32_t handle = m_nextHandle++;
    m_objects[handle] = std::move(object);
    return handle;
}

void MtpResponder::setMisbehaviour(const Misbehaviour& misbehaviour)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_misbehaviour = misbehaviour;
}

void MtpResponder::queueDeviceStatus(std::uint16_t code, int times)
{
    std::lock_guard<std::mutex> lock(m_lock);
    for (int i = 0; i < times; ++i)
        m_statusCodes.push_back(code);
}

void MtpResponder::setStatusReplyLength(std::uint16_t length)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_statusLength = length;
}

void MtpResponder::postEvent(std::uint16_t code, std::uint32_t transactionId, const std::vector<std::uint32_t>& params)
{
    m_bus.sendEvent(m_location, kSimInterruptIn, encodeEvent(code, transactionId, params));
}

std::vector<MtpContainer> MtpResponder::commands() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_commands;
}

std::vector<std::vector<std::uint8_t>> MtpResponder::cancelRequests() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_cancels;
}

SimControlAnswer MtpResponder::onControl(const qxmtp::QXUsbSetup& setup, const std::vector<std::uint8_t>& dataOut)
{
    std::lock_guard<std::mutex> lock(m_lock);
    SimControlAnswer answer;
    if (setup.bmRequestType == kStatusRequestType && setup.bRequest == kGetDeviceStatus) {
        std::uint16_t code = kOK;
        if (!m_statusCodes.empty()) {
            code = m_statusCodes.front();
            m_statusCodes.pop_front();
        }
        putU16(answer.data, m_statusLength);
        putU16(answer.data, code);
        return answer;
    }
    if (setup.bRequest == kCancelRequest) {
        m_cancels.push_back(dataOut);
        m_dataCommand.reset(); // a data phase the host gave up on ends here
        m_dataIn.clear();
        // The transaction's data and response still queued are never sent.
        m_bus.cutIn(m_location, kSimBulkIn, kFifoBytesAtCancel);
        return answer;
    }
    answer.status = qxmtp::kIOUSBPipeStalled;
    return answer;
}

void MtpResponder::onBulkOut(const std::vector<std::uint8_t>& bytes)
{
    bool inData = false;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        inData = m_dataCommand.has_value();
    }
    if (inData) {
        takeDataOut(bytes);
        return;
    }
    std::optional<MtpContainer> container = decodeContainer(bytes);
    if (!container || container->type != kMtpCommand)
        return; // zero-length packets and stray data are taken and dropped
    std::chrono::milliseconds delay{0};
    std::function<void(std::uint16_t)> beforeAnswer;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_commands.push_back(*container);
        delay = m_misbehaviour.answerDelay;
        if (m_misbehaviour.hangAtCommand != 0 && m_commands.size() == m_misbehaviour.hangAtCommand)
            delay += m_misbehaviour.hangFor;
        beforeAnswer = m_misbehaviour.beforeAnswer;
    }
    if (delay.count() > 0)
        std::this_thread::sleep_for(delay);
    if (beforeAnswer)
        beforeAnswer(container->code);
    answer(*container);
}

void MtpResponder::answer(const MtpContainer& command)
{
    Misbehaviour misbehaviour;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        misbehaviour = m_misbehaviour;
    }
    const std::uint32_t tid = tidOf(command);
    if (misbehaviour.silent)
        return;
    if (misbehaviour.staleResponseFirst)
        sendResponse(0x201F, command.transactionId - 1);
    if (misbehaviour.stallInAfterCommand) {
        m_bus.stall(m_location, kSimBulkIn);
        return;
    }
    if (answerCustom(command, tid))
        return;
    const auto param = [&](std::size_t i) { return i < command.params.size() ? command.params[i] : 0u; };
    switch (command.code) {
    case kGetDeviceInfo:
        sendData(command.code, tid, deviceInfo());
        sendResponse(kOK, tid);
        return;
    case kOpenSession: {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_session != 0) {
            m_bus.sendIn(m_location, kSimBulkIn, encodeParams(kMtpResponse, kSessionAlreadyOpen, tid, {m_session}));
            return;
        }
        m_session = param(0);
        break;
    }
    case kCloseSession: {
        std::lock_guard<std::mutex> lock(m_lock);
        m_session = 0;
        break;
    }
    case kGetStorageIDs: {
        std::vector<std::uint8_t> payload;
        putU32Array(payload, {kStorageId, kStorageId + 1});
        if (misbehaviour.storageIdCountOverride) {
            const std::uint32_t count = misbehaviour.storageIdCountOverride;
            std::memcpy(payload.data(), &count, 4);
        }
        sendData(command.code, tid, payload);
        break;
    }
    case kGetObjectHandles: {
        std::vector<std::uint32_t> handles;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            for (const auto& [handle, object] : m_objects)
                if ((param(0) == 0xFFFFFFFF || object.storage == param(0))
                    && (param(2) == 0 || object.parent == (param(2) == 0xFFFFFFFF ? 0 : param(2))))
                    handles.push_back(handle);
        }
        std::vector<std::uint8_t> payload;
        putU32Array(payload, handles);
        sendData(command.code, tid, payload);
        break;
    }
    case kGetObject: {
        MtpObject object;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            auto it = m_objects.find(param(0));
            if (it == m_objects.end()) {
                m_bus.sendIn(m_location, kSimBulkIn, encodeParams(kMtpResponse, kInvalidObjectHandle, tid, {}));
                return;
            }
            object = it->second;
        }
        if (object.generatedSize)
            sendGenerated(command.code, tid, object.generatedSize);
        else
            sendData(command.code, tid, object.data);
        break;
    }
    default:
        if (!answerProperty(command, tid))
            sendResponse(kOperationNotSupported, tid);
        return;
    }
    sendResponse(kOK, tid);
}

void MtpResponder::endDataPhase(std::uint64_t totalLength)
{
    if (totalLength % m_packet != 0 || m_misbehaviour.noZlp)
        return;
    if (m_misbehaviour.nullByteForZlp)
        m_bus.sendIn(m_location, kSimBulkIn, {0}, SimInEnd::None);
    else
        m_bus.sendZeroLengthPacket(m_location, kSimBulkIn);
}

void MtpResponder::sendData(std::uint16_t code, std::uint32_t transactionId, const std::vector<std::uint8_t>& payload)
{
    if (m_misbehaviour.responseInsteadOfData)
        return; // the response alone follows
    std::vector<std::uint8_t> container = encodeData(code, transactionId, payload);
    if (m_misbehaviour.oversizeBy) {
        const std::uint32_t stated = std::uint32_t(container.size()) + m_misbehaviour.oversizeBy;
        std::memcpy(container.data(), &stated, 4);
    }
    if (m_misbehaviour.shortBy)
        container.resize(container.size() - std::min<std::size_t>(m_misbehaviour.shortBy, container.size() - 12));
    const std::size_t total = container.size();
    if (m_misbehaviour.shortPacketChunk) {
        for (std::size_t at = 0; at < total; at += m_misbehaviour.shortPacketChunk) {
            const std::size_t end = std::min(total, at + m_misbehaviour.shortPacketChunk);
            m_bus.sendIn(m_location, kSimBulkIn, {container.begin() + std::ptrdiff_t(at), container.begin() + std::ptrdiff_t(end)},
                         SimInEnd::None);
        }
    } else {
        m_bus.sendIn(m_location, kSimBulkIn, std::move(container), SimInEnd::None);
    }
    endDataPhase(total);
}

void MtpResponder::sendGenerated(std::uint16_t code, std::uint32_t transactionId, std::uint64_t size)
{
    const std::uint64_t total = size + 12;
    const std::vector<std::uint8_t> header
        = encodeHeader(total > 0xFFFFFFFFu ? 0xFFFFFFFFu : std::uint32_t(total), kMtpData, code, transactionId);
    m_bus.sendInStream(
        m_location, kSimBulkIn, total,
        [header](std::uint64_t offset, std::uint8_t* out, std::size_t count) {
            for (std::size_t i = 0; i < count; ++i) {
                const std::uint64_t at = offset + i;
                out[i] = at < 12 ? header[at] : generatedByte(at - 12);
            }
        },
        SimInEnd::None);
    endDataPhase(total);
}

void MtpResponder::sendResponse(std::uint16_t code, std::uint32_t transactionId, const std::vector<std::uint32_t>& params)
{
    m_bus.sendIn(m_location, kSimBulkIn, encodeParams(kMtpResponse, code, transactionId, params));
}

std::vector<std::uint8_t> MtpResponder::deviceInfo() const
{
    std::vector<std::uint8_t> out;
    putU16(out, 100);        // standard version
    putU32(out, 6);          // vendor extension id
    putU16(out, 100);        // vendor extension version
    {
        std::lock_guard<std::mutex> lock(m_lock);
        putString(out, m_vendorExtensionDesc);
    }
    putU16(out, 0);          // functional mode
    putU16Array(out, {kGetDeviceInfo, kOpenSession, kCloseSession, kGetStorageIDs, kGetObjectHandles, kGetObject,
                      0x1005, 0x1006, 0x1008, 0x100B, 0x100C, 0x100D, 0x1014, 0x1015, 0x1016, 0x9801, 0x9802,
                      0x9803, 0x9804, 0x9805, 0x9806, 0x9808, 0x9810, 0x9811});
    putU16Array(out, {0x4002, 0x4003, 0x4004});
    putU16Array(out, {});
    putU16Array(out, {});
    putU16Array(out, {0x3000, 0x3001});
    putString(out, "Nortavo");
    {
        std::lock_guard<std::mutex> lock(m_lock);
        putString(out, m_modelName);
    }
    putString(out, "1.0");
    putString(out, "SIM0001");
    return out;
}

} // namespace phonesim::mtp
