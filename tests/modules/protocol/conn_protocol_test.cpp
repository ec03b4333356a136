// The "CONN" protocol: every builder's whole byte image, the status mappings
// in both directions and the request id counter.
#include "modules/protocol/conn_prot_build.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Spells out the little-endian order by shifting, so the expected bytes do not depend on the host:
// 0x04e8 becomes E8 04.
Bytes u16(uint16_t v)
{
    return {uint8_t(v), uint8_t(v >> 8)};
}

// Lowest byte first, like u16. A negative number has to be cast by the caller and then appears in
// two's complement: -111 is 0xFFFFFF91 and gives 91 FF FF FF.
Bytes u32(uint32_t v)
{
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

// Adds no terminating zero. Terminator and padding of a text field are covered by the zeros that
// the expected image starts with.
Bytes text(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

Bytes signature()
{
    return text("CONN");
}

// One field of an expected image. Empty bytes stand for the RequestId that the builder returned.
struct Field {
    // Counted from the start of the record, not from the end of its head. Records are packed, so a
    // 32-bit value may sit at an unaligned offset such as 26 + 4 * 5 = 46.
    uint32_t offset;
    // Because empty means "use the returned id", an expected empty text must not be listed as
    // text(""). It would put the four id bytes there; leave the field out and let the zeros stand
    // for it.
    Bytes bytes;
    // Shown only when the bounds check on the field fails. A wrong byte is reported through the
    // comparison of the whole images.
    const char* name;
};

// One row of the table: how to call a builder, and the exact bytes the call has to leave. A
// builder with several overloads or special inputs has one row for each form.
struct BuilderCase {
    const char* builder;
    // Builds into the record and returns the RequestId it took (0 for responses and indications).
    std::function<uint32_t(uint8_t* record)> build;
    // Size of the whole image, which must stay below the 4095 bytes of the test's buffer, because
    // the byte at this index is read as a guard.
    uint32_t length;
    // A byte that no field covers is expected to be zero, so leaving out a non-zero field makes
    // the row fail. Where two fields overlap, the later one wins.
    std::vector<Field> fields; // over zeros
};

// Differs from zero, so a gap the builder forgot to clear shows up in the comparison, and so does
// a write to the guard byte behind the record.
constexpr uint8_t kUntouched = 0xEE;

// The first value has a non-zero upper half, which makes the cut to 16 bits visible: 0x00010002 is
// sent as 0x0002. The socket buffer sizes differ by one, so a swap of two of them changes the
// image.
_CONN_CONFIGURATION sampleConfig()
{
    return {0x00010002, 3000, 4095, 4095, 262080, 65520, 524288, 524289, 524290, 524291, 262144, 131072, 262145,
            131073};
}

// The configuration block takes 2 + 13 * 4 = 54 bytes. It starts at 20 behind a request head and
// at 24 behind a response head, which gives the record lengths 74 and 78. Only the first field is
// 16 bits wide, so all later ones lie two bytes off a multiple of four from the block's start.
std::vector<Field> configFields(uint32_t at)
{
    return {
        {at, u16(0x0002), "UsbDeviceOsType, low 16 bits"},
        {at + 2, u32(3000), "KeepAliveTimeoutMS"},
        {at + 6, u32(4095), "UsbBufferSize"},
        {at + 10, u32(4095), "SocketBufferSize"},
        {at + 14, u32(262080), "UsbWriteQueueSize"},
        {at + 18, u32(65520), "UsbReadQueueSize"},
        {at + 22, u32(524288), "TcpSocketSendBufSize"},
        {at + 26, u32(524289), "TcpSocketRecvBufSize"},
        {at + 30, u32(524290), "UdpSocketSendBufSize"},
        {at + 34, u32(524291), "UdpSocketRecvBufSize"},
        {at + 38, u32(262144), "UsbTcpSendingBytesHigh"},
        {at + 42, u32(131072), "UsbTcpSendingBytesLow"},
        {at + 46, u32(262145), "UsbUdpSendingBytesHigh"},
        {at + 50, u32(131073), "UsbUdpSendingBytesLow"},
    };
}

// The first 20 bytes of a request; its own fields start at 20. The RequestId stays empty because
// the counter is shared by the whole process, so its value depends on what ran before.
std::vector<Field> requestHead(uint32_t id, uint32_t length)
{
    return {{0, signature(), "Signature"},
            {4, u32(id), "MessageId"},
            {8, u32(length), "MessageLength"},
            {12, u32(1), "MessageType: request"},
            {16, {}, "RequestId"}};
}

// The first 24 bytes of a response; its own fields start at 24. The RequestId is a fixed number
// here, since a response repeats the one passed in instead of drawing a new one.
std::vector<Field> responseHead(uint32_t id, uint32_t length, uint32_t requestId, uint32_t status)
{
    return {{0, signature(), "Signature"},
            {4, u32(id), "MessageId"},
            {8, u32(length), "MessageLength"},
            {12, u32(2), "MessageType: response"},
            {16, u32(requestId), "RequestId, echoed"},
            {20, u32(status), "Status"}};
}

// The first 16 bytes of an indication. It has neither RequestId nor Status, so its own fields
// start right at 16.
std::vector<Field> indicationHead(uint32_t id, uint32_t length)
{
    return {{0, signature(), "Signature"},
            {4, u32(id), "MessageId"},
            {8, u32(length), "MessageLength"},
            {12, u32(3), "MessageType: indication"}};
}

// Takes the left list by value and appends to that copy. A braced list cannot be an operand of +,
// which is why the rows spell out std::vector<Field> on the right.
std::vector<Field> operator+(std::vector<Field> a, const std::vector<Field>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Views raw bytes as a record without checking any size. The caller must provide enough room for
// the record and for a payload behind it.
template <typename Record>
Record* as(uint8_t* record)
{
    return reinterpret_cast<Record*>(record);
}

// Longer than the 64-byte Suid field, to force a cut to 63 characters and a zero.
const std::string kLongSuid(70, 's');
// The builders receive this path as a bare pointer without a length. Padding it with zeros to
// CONN_PATH_SIZE lets a builder copy that many bytes without reading past the string.
const std::string kPath = [] {
    std::string p = "/dev/bus/usb/001/004";
    p.resize(CONN_PATH_SIZE, '\0');
    return p;
}();
// Neighbouring bytes differ, so a payload copied from or to a shifted position is noticed. Values
// wrap at 256: index 37 gives 259, stored as 3.
const Bytes kPayload = [] {
    Bytes p(1000);
    for (size_t i = 0; i < p.size(); ++i)
        p[i] = uint8_t(i * 7);
    return p;
}();

// Rows may be reordered freely, since no row assumes a certain RequestId: request lambdas return
// the id they drew, the others return 0. Each record length is written as a plain number instead
// of sizeof, so a changed struct layout fails the test instead of changing the expectation with
// it.
std::vector<BuilderCase> builderCases()
{
    // The third value is the block's own size: two single bytes, one 16-bit value and six 32-bit
    // values make 1 + 1 + 2 + 24 = 28. It fills offsets 88 to 115 of the open request.
    const _CONN_CONNECTION_PARAM param{1, 1, 28, 2, 4, 6, 7246, 1, 0};
    return {
        {"ConnProtBuildHeader", [](uint8_t* r) { ConnProtBuildHeader(7, 488, as<_CONN_STACK_HEADER>(r)); return 0u; },
         12,
         {{0, signature(), "Signature"}, {4, u32(7), "MessageId"}, {8, u32(488), "MessageLength"}}},
        {"ConnProtBuildCommonRsp",
         [](uint8_t* r) { ConnProtBuildCommonRsp(99, 0x01020304, 8, as<__CONN_STACK_COMMON_RESPONSE>(r)); return 0u; },
         24, responseHead(99, 24, 0x01020304, 8)},
        {"ConnProtBuildVersionReq", [](uint8_t* r) { return ConnProtBuildVersionReq(as<_CONN_STACK_VERSION_REQ>(r)); },
         20, requestHead(2, 20)},
        {"ConnProtBuildDeviceScanReq",
         [](uint8_t* r) { return ConnProtBuildDeviceScanReq(as<_CONN_STACK_DEVICESCAN_REQ>(r)); }, 20,
         requestHead(6, 20)},
        {"ConnProtBuildDeviceInfoReq",
         [](uint8_t* r) { return ConnProtBuildDeviceInfoReq(as<_CONN_STACK_GETDEVICEINFO_REQ>(r)); }, 20,
         requestHead(9, 20)},
        {"ConnProtBuildKeepAliveReq",
         [](uint8_t* r) { return ConnProtBuildKeepAliveReq(as<_CONN_STACK_KEEPALIVE_REQ>(r)); }, 20,
         requestHead(10, 20)},
        {"ConnProtBuildHostAttachedReq",
         [](uint8_t* r) { return ConnProtBuildHostAttachedReq(as<_CONN_STACK_HOST_ATTACHED_REQ>(r)); }, 20,
         requestHead(11, 20)},
        {"ConnProtBuildActivateConfigReq",
         [](uint8_t* r) { return ConnProtBuildActivateConfigReq(as<_CONN_STACK_ACTIVATECONFIG_REQ>(r)); }, 20,
         requestHead(23, 20)},
        {"ConnProtBuildDeviceScanRsp",
         [](uint8_t* r) { ConnProtBuildDeviceScanRsp(31, 0, as<_CONN_STACK_DEVICESCAN_RESP>(r)); return 0u; }, 24,
         responseHead(6, 24, 31, 0)},
        {"ConnProtBuildSetModeRsp",
         [](uint8_t* r) { ConnProtBuildSetModeRsp(32, 1, as<_CONN_STACK_SETMODE_RESP>(r)); return 0u; }, 24,
         responseHead(1, 24, 32, 1)},
        {"ConnProtBuildKeepAliveRsp",
         [](uint8_t* r) { ConnProtBuildKeepAliveRsp(33, 0, as<_CONN_STACK_KEEPALIVE_RESP>(r)); return 0u; }, 24,
         responseHead(10, 24, 33, 0)},
        {"ConnProtBuildHostAttachedRsp",
         [](uint8_t* r) { ConnProtBuildHostAttachedRsp(34, 7, as<_CONN_STACK_HOST_ATTACHED_RESP>(r)); return 0u; }, 24,
         responseHead(11, 24, 34, 7)},
        {"ConnProtBuildActivateConfigRsp",
         [](uint8_t* r) { ConnProtBuildActivateConfigRsp(35, 0, as<_CONN_STACK_ACTIVATECONFIG_RESP>(r)); return 0u; },
         24, responseHead(23, 24, 35, 0)},
        {"ConnProtBuildConnectionCloseRsp",
         [](uint8_t* r) {
             ConnProtBuildConnectionCloseRsp(36, 1, as<_CONN_STACK_CONNECTIONCLOSE_RESP>(r));
             return 0u;
         },
         24, responseHead(21, 24, 36, 1)},
        {"ConnProtBuildDisconnectRsp",
         [](uint8_t* r) { ConnProtBuildDisconnectRsp(37, 1, as<_CONN_STACK_DISCONNECT_RESP>(r)); return 0u; }, 24,
         responseHead(4, 24, 37, 1)},
        {"ConnProtBuildSetModeReq",
         [](uint8_t* r) { return ConnProtBuildSetModeReq(2, as<_CONN_STACK_SETMODE_REQ>(r)); }, 24,
         requestHead(1, 24) + std::vector<Field>{{20, u32(2), "mode: stack"}}},
        {"ConnProtBuildVersionRsp",
         [](uint8_t* r) { ConnProtBuildVersionRsp(38, 0, 2, 0, "2.5.10.0", as<_CONN_STACK_VERSION_RESP>(r)); return 0u; },
         96,
         responseHead(2, 96, 38, 0)
             + std::vector<Field>{{24, u32(2), "MajorVersion"},
                                  {28, u32(0), "MinorVersion"},
                                  {32, text("2.5.10.0"), "SWVersion"}}},
        {"ConnProtBuildVersionRsp, text cut to 63",
         [](uint8_t* r) {
             // The version text starts at 32 in a record of 96 bytes, so 64 bytes are left for it.
             // Of 70 characters, 63 are kept, and the zero at offset 95 comes from the expected
             // image's zero fill. The temporary string lives until the call has returned.
             ConnProtBuildVersionRsp(39, 0, 2, 0, std::string(70, 'v').c_str(), as<_CONN_STACK_VERSION_RESP>(r));
             return 0u;
         },
         96,
         responseHead(2, 96, 39, 0)
             + std::vector<Field>{{24, u32(2), "MajorVersion"},
                                  {28, u32(0), "MinorVersion"},
                                  {32, text(std::string(63, 'v')), "SWVersion, 63 characters and its zero"}}},
        {"ConnProtBuildDeviceInfoRsp",
         [](uint8_t* r) {
             // The empty name has no row of its own. "host-suid" ends at offset 32, so bytes 33 to
             // 151 must all be zero, which covers the name.
             ConnProtBuildDeviceInfoRsp(40, 0, "host-suid", 9, "", 0, "2.5.10.0", 8,
                                        as<_CONN_STACK_GETDEVICEINFO_RESP>(r));
             return 0u;
         },
         216,
         responseHead(9, 216, 40, 0)
             + std::vector<Field>{{24, text("host-suid"), "Suid"}, {152, text("2.5.10.0"), "FileVersion"}}},
        {"ConnProtBuildExchangeConfigReq",
         [](uint8_t* r) {
             const _CONN_CONFIGURATION config = sampleConfig();
             return ConnProtBuildExchangeConfigReq(&config, as<_CONN_STACK_EXCHANGECONFIG_REQ>(r));
         },
         74, requestHead(22, 74) + configFields(20)},
        {"ConnProtBuildExchangeConfigRsp",
         [](uint8_t* r) {
             const _CONN_CONFIGURATION config = sampleConfig();
             ConnProtBuildExchangeConfigRsp(41, 0, &config, as<_CONN_STACK_EXCHANGECONFIG_RESP>(r));
             return 0u;
         },
         78, responseHead(22, 78, 41, 0) + configFields(24)},
        {"ConnProtBuildConnectionOpenReq",
         [param](uint8_t* r) {
             // Uses the lambda's own copy of param. The lambda runs after builderCases() has
             // returned, so a captured reference would dangle.
             return ConnProtBuildConnectionOpenReq(0, "phone-suid", 10, &param,
                                                   as<_CONN_STACK_CONNECTIONOPEN_REQ>(r));
         },
         116,
         requestHead(20, 116)
             + std::vector<Field>{{20, u32(0), "CfgId"},
                                  {24, text("phone-suid"), "Suid"},
                                  {88, {1}, "ConnParam.Type"},
                                  {89, {1}, "ConnParam.Rev"},
                                  {90, u16(28), "ConnParam.Size"},
                                  {92, u32(2), "ConnParam.Operation"},
                                  {96, u32(4), "ConnParam.IpFamily"},
                                  {100, u32(6), "ConnParam.Protocol"},
                                  {104, u32(7246), "ConnParam.Port"},
                                  {108, u32(1), "ConnParam.DynamicPort"},
                                  {112, u32(0), "ConnParam.ClientPort"}}},
        {"ConnProtBuildConnectionOpenRsp",
         [](uint8_t* r) {
             ConnProtBuildConnectionOpenRsp(42, 0, 1001, 40000, 40001, as<_CONN_STACK_CONNECTIONOPEN_RESP>(r));
             return 0u;
         },
         36,
         responseHead(20, 36, 42, 0)
             + std::vector<Field>{{24, u32(1001), "CfgId"},
                                  {28, u32(40000), "ResponsePort"},
                                  {32, u32(40001), "ResponseClientPort"}}},
        {"ConnProtBuildConnectionCloseReq, Suid of 70 characters",
         [](uint8_t* r) {
             // The Suid occupies 20 to 83 and CfgId follows directly at 84. Without the cut,
             // characters 65 to 70 would run into CfgId and past it.
             return ConnProtBuildConnectionCloseReq(kLongSuid.c_str(), 70, 1002,
                                                    as<_CONN_STACK_CONNECTIONCLOSE_REQ>(r));
         },
         88,
         requestHead(21, 88)
             + std::vector<Field>{{20, text(std::string(63, 's')), "Suid, 63 characters"},
                                  {83, {0}, "Suid terminator"},
                                  {84, u32(1002), "CfgId"}}},
        {"ConnProtBuildConnectReq, no address",
         [](uint8_t* r) { return ConnProtBuildConnectReq(1003, nullptr, 0, 7246, as<_CONN_STACK_CONNECT_REQ>(r)); },
         44,
         requestHead(3, 44) + std::vector<Field>{{20, u32(1003), "CfgId"}, {40, u32(7246), "Port"}}},
        {"ConnProtBuildDisconnectReq",
         [](uint8_t* r) {
             // The length 9 leaves out the terminating zero. The address field spans 24 to 39, so
             // the seven bytes behind the text must be zero.
             return ConnProtBuildDisconnectReq(1004, "127.0.0.1", 9, 5000, as<_CONN_STACK_DISCONNECT_REQ>(r));
         },
         44,
         requestHead(4, 44)
             + std::vector<Field>{{20, u32(1004), "CfgId"},
                                  {24, text("127.0.0.1"), "IpAddr"},
                                  {40, u32(5000), "Port"}}},
        {"ConnProtBuildConnectRsp",
         [](uint8_t* r) {
             // The error number is negative and travels as an unsigned 32-bit value, 0xFFFFFF91
             // for -111. It is separate from the status 4 at offset 20.
             ConnProtBuildConnectRsp(43, 4, -111, 1005, "127.0.0.1", 9, 6006, as<_CONN_STACK_CONNECT_RESP>(r));
             return 0u;
         },
         52,
         responseHead(3, 52, 43, 4)
             + std::vector<Field>{{24, u32(uint32_t(-111)), "NwError"},
                                  {28, u32(1005), "CfgId"},
                                  {32, text("127.0.0.1"), "IpAddr"},
                                  {48, u32(6006), "Port"}}},
        {"ConnProtBuildDataReq, 1000 payload bytes",
         [](uint8_t* r) {
             // DataOffset is the size of the fixed part, 56, and MessageLength is the sum 56 +
             // 1000 = 1056. The builder gets no buffer size, so the caller has to make sure that
             // the sum fits.
             return ConnProtBuildDataReq(6, 1006, 4, 50000, 7246, 7246, 40000, kPayload.data(), 1000,
                                         as<_CONN_STACK_DATA_REQ>(r));
         },
         1056,
         requestHead(5, 1056)
             + std::vector<Field>{{20, u32(6), "Protocol: TCP"},
                                  {24, u32(1006), "CfgId"},
                                  {28, u32(4), "IpFamily"},
                                  {32, u32(50000), "SrcPort"},
                                  {36, u32(7246), "DestPort"},
                                  {40, u32(7246), "RequestPort"},
                                  {44, u32(40000), "ResponsePort"},
                                  {48, u32(56), "DataOffset"},
                                  {52, u32(1000), "DataLength"},
                                  {56, kPayload, "payload"}}},
        {"ConnProtBuildDataResp",
         [](uint8_t* r) { ConnProtBuildDataResp(44, 9, 0, 1056, as<_CONN_STACK_DATA_RESP>(r)); return 0u; }, 32,
         responseHead(5, 32, 44, 9)
             + std::vector<Field>{{24, u32(1056), "MessageLength acknowledged"}, {28, u32(0), "NwError"}}},
        {"ConnProtBuildDeviceAddInd, end-of-scan marker",
         [](uint8_t* r) { ConnProtBuildDeviceAddInd(as<_CONN_STACK_DEVICEADD_IND>(r)); return 0u; }, 488,
         {{0, signature(), "Signature"}, {4, u32(7), "MessageId"}, {8, u32(488), "MessageLength"}}},
        {"ConnProtBuildDeviceAddInd, three texts",
         [](uint8_t* r) {
             // This overload fills the texts at 16, 80 and 144 and leaves 208 to 487 zero. It also
             // sets the message type, while the form without arguments above leaves bytes 12 to 15
             // zero.
             ConnProtBuildDeviceAddInd("phone-suid", 10, "Model X", 7, "SER123", 6, as<_CONN_STACK_DEVICEADD_IND>(r));
             return 0u;
         },
         488,
         indicationHead(7, 488)
             + std::vector<Field>{{16, text("phone-suid"), "Suid"},
                                  {80, text("Model X"), "ModelName"},
                                  {144, text("SER123"), "iSerialNumber"}}},
        {"ConnProtBuildDeviceAddInd, full",
         [](uint8_t* r) {
             // Argument order differs from record order: the Id 3 is passed before the State 1,
             // but State lies at 468 and Id at 472. The second 3 is the speed.
             ConnProtBuildDeviceAddInd("phone-suid", 10, "Model X", 7, "SER123", 6, kPath.data(), 3, 1, 0x04e8,
                                       0x6860, 3, 512, 1024, as<_CONN_STACK_DEVICEADD_IND>(r));
             return 0u;
         },
         488,
         indicationHead(7, 488)
             + std::vector<Field>{{16, text("phone-suid"), "Suid"},
                                  {80, text("Model X"), "ModelName"},
                                  {144, text("SER123"), "iSerialNumber"},
                                  {208, u16(0x04e8), "UsbVendorId"},
                                  {210, u16(0x6860), "UsbProductId"},
                                  {212, text("/dev/bus/usb/001/004"), "DevicePath"},
                                  {468, u32(1), "State: ready"},
                                  {472, u32(3), "Id"},
                                  {476, u32(3), "UsbDeviceSpeed"},
                                  {480, u32(512), "UsbBulkInMaxPacketSize"},
                                  {484, u32(1024), "UsbBulkOutMaxPacketSize"}}},
        {"ConnProtBuildDeviceAddInd, full without a path",
         [](uint8_t* r) {
             // With a null path, the vendor and product ids passed in are expected to stay zero,
             // while Id, speed and packet sizes are still written. The null serial number comes
             // with length 6, so the pointer has to decide and not the length.
             ConnProtBuildDeviceAddInd("phone-suid", 10, nullptr, 0, nullptr, 6, nullptr, 3, 0, 0x04e8, 0x6860, 3, 512,
                                       1024, as<_CONN_STACK_DEVICEADD_IND>(r));
             return 0u;
         },
         488,
         indicationHead(7, 488)
             + std::vector<Field>{{16, text("phone-suid"), "Suid"},
                                  {472, u32(3), "Id"},
                                  {476, u32(3), "UsbDeviceSpeed"},
                                  {480, u32(512), "UsbBulkInMaxPacketSize"},
                                  {484, u32(1024), "UsbBulkOutMaxPacketSize"}}},
        {"ConnProtBuildDeviceRemoveInd, three texts",
         [](uint8_t* r) {
             // The remove record is 12 bytes shorter than the add record, 476 instead of 488: it
             // ends after Id, without the speed and the two packet sizes.
             ConnProtBuildDeviceRemoveInd("phone-suid", 10, "Model X", 7, "SER123", 6,
                                          as<_CONN_STACK_DEVICEREMOVE_IND>(r));
             return 0u;
         },
         476,
         indicationHead(8, 476)
             + std::vector<Field>{{16, text("phone-suid"), "Suid"},
                                  {80, text("Model X"), "ModelName"},
                                  {144, text("SER123"), "iSerialNumber"}}},
        {"ConnProtBuildDeviceRemoveInd, full",
         [](uint8_t* r) {
             // Up to offset 475 the layout equals that of the add record, so the same arguments
             // land at the same offsets.
             ConnProtBuildDeviceRemoveInd("phone-suid", 10, "Model X", 7, "SER123", 6, kPath.data(), 3, 1, 0x04e8,
                                          0x6860, as<_CONN_STACK_DEVICEREMOVE_IND>(r));
             return 0u;
         },
         476,
         indicationHead(8, 476)
             + std::vector<Field>{{16, text("phone-suid"), "Suid"},
                                  {80, text("Model X"), "ModelName"},
                                  {144, text("SER123"), "iSerialNumber"},
                                  {208, u16(0x04e8), "UsbVendorId"},
                                  {210, u16(0x6860), "UsbProductId"},
                                  {212, text("/dev/bus/usb/001/004"), "DevicePath"},
                                  {468, u32(1), "State"},
                                  {472, u32(3), "Id"}}},
        {"ConnProtBuildDeviceAttachInd, USB link form",
         [](uint8_t* r) { ConnProtBuildDeviceAttachInd(as<_CONN_STACK_DEVICE_ATTACHED_IND>(r)); return 0u; }, 16,
         indicationHead(13, 16)},
        {"ConnProtBuildDeviceAttachInd, client form",
         [](uint8_t* r) {
             // Message id 13 exists in two sizes, 16 bytes on the USB link and 488 here, so the id
             // alone does not tell the length. This form reuses the add record, and its last 12
             // bytes, speed and packet sizes, stay zero.
             ConnProtBuildDeviceAttachInd("phone-suid", 10, "Model X", 7, "SER123", 6, kPath.data(), 3, 1, 0x04e8,
                                          0x6860, as<_CONN_STACK_DEVICEADD_IND>(r));
             return 0u;
         },
         488,
         indicationHead(13, 488)
             + std::vector<Field>{{16, text("phone-suid"), "Suid"},
                                  {80, text("Model X"), "ModelName"},
                                  {144, text("SER123"), "iSerialNumber"},
                                  {208, u16(0x04e8), "UsbVendorId"},
                                  {210, u16(0x6860), "UsbProductId"},
                                  {212, text("/dev/bus/usb/001/004"), "DevicePath"},
                                  {468, u32(1), "State"},
                                  {472, u32(3), "Id"}}},
    };
}

} // namespace

// Runs each row on a new buffer, assembles the expected image from zeros and the row's fields, and
// compares all of it. Gaps between fields are thereby checked as strictly as the fields.
TEST(ConnProtocolBuilders, EveryBuilderWritesItsWholeByteImage)
{
    for (const BuilderCase& c : builderCases()) {
        SCOPED_TRACE(c.builder);
        std::vector<uint8_t> record(4095, kUntouched);
        // Has to run before the expected image is assembled, because a request's id is known only
        // from this return value.
        const uint32_t requestId = c.build(record.data());

        Bytes expected(c.length, 0x00);
        for (const Field& field : c.fields) {
            // Fills in the id for the placeholder: a returned 5 becomes 05 00 00 00 at offset 16.
            const Bytes bytes = field.bytes.empty() ? u32(requestId) : field.bytes;
            // Must be an ASSERT, since the copy below would otherwise write outside the expected
            // image. It ends the whole test, so the rows after a badly described one are not run.
            ASSERT_LE(field.offset + bytes.size(), c.length) << field.name;
            std::copy(bytes.begin(), bytes.end(), expected.begin() + field.offset);
        }
        EXPECT_EQ(Bytes(record.begin(), record.begin() + c.length), expected);
        // The byte right behind the record must still hold the fill value; for a 20-byte request
        // that is record[20].
        EXPECT_EQ(record[c.length], kUntouched) << "wrote past its record";
    }
}

// Compares ids only with each other, because earlier tests in the same process have already moved
// the counter. Calling GenerateRequestId() directly uses up an id as well: if the first request
// gets 5, the second gets 6 and the direct call 7.
TEST(ConnProtocolBuilders, RequestsTakeConsecutiveIds)
{
    _CONN_STACK_COMMON_REQUEST a;
    _CONN_STACK_SETMODE_REQ b;
    const uint32_t first = ConnProtBuildKeepAliveReq(&a);
    const uint32_t second = ConnProtBuildSetModeReq(1, &b);
    EXPECT_EQ(second, first + 1);
    EXPECT_EQ(GenerateRequestId(), second + 1);
}

// The child reports through its exit code, as its memory is not visible to the parent. The &&
// evaluates from left to right, so the version request is sure to be built first and to take id 1.
TEST(ConnProtocolBuilders, FirstRequestOfAProcessCarriesIdOne)
{
    // The "threadsafe" style starts the test program anew for the child. A merely forked child
    // would inherit the counter as the tests before have left it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child runs this test alone in a fresh process, so the counter starts there.
    EXPECT_EXIT(
        {
            _CONN_STACK_VERSION_REQ first;
            _CONN_STACK_DEVICESCAN_REQ second;
            const bool ok = ConnProtBuildVersionReq(&first) == 1 && ConnProtBuildDeviceScanReq(&second) == 2;
            std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(ConnProtocolBuilders, DataRequestWithoutPayloadPointerKeepsTheCallersBytes)
{
    // Exactly the fixed part of 56 bytes plus 8 payload bytes, with no spare room behind.
    std::vector<uint8_t> record(56 + 8, kUntouched);
    const Bytes placed = text("in place");
    std::copy(placed.begin(), placed.end(), record.begin() + 56);
    // A null payload with length 8 means that the caller has already put the data behind the fixed
    // part. The builder may then write only bytes 0 to 55; clearing the payload area would destroy
    // the data.
    ConnProtBuildDataReq(17, 1, 4, 19000, 18000, 18000, 19000, nullptr, 8, as<_CONN_STACK_DATA_REQ>(record.data()));
    EXPECT_EQ(Bytes(record.begin() + 56, record.end()), placed);
    // The length counts the payload although nothing was copied: 56 + 8 = 64.
    EXPECT_EQ(ConnProtReadU32(record.data(), CONN_OFFSET_MESSAGE_LENGTH), 64u);
}

TEST(ConnProtocolStatus, CodesMapToStatusesAndBack)
{
    // Code comes first and status second in all tables below, also in the one that is read from
    // status to code.
    struct Case {
        long code;
        uint32_t status;
    };
    // Both directions agree on these.
    const Case inverse[] = {{0, 0},   {-15, 2},  {-2, 3},   {-10, 4},  {-16, 5},  {-8, 6},   {-7, 7},
                            {-17, 8}, {-21, 10}, {-22, 11}, {-23, 12}, {-24, 13}, {-25, 14}, {-26, 15}};
    // Going there and back must return the same number: -15 is sent as 2, and a received 2 becomes
    // -15 again.
    for (const Case& c : inverse) {
        EXPECT_EQ(ConnProtoMessageStatus(c.code), c.status) << c.code;
        EXPECT_EQ(ConnProtoMessageStatusToConnError(c.status), c.code) << c.status;
    }
    // One way only: every other code is sent as the catch-all 1 (-20 included,
    // status 9 is only ever written directly).
    for (long code : {-1L, -4L, -5L, -6L, -11L, -12L, -13L, -14L, -18L, -19L, -20L, -3L, -9L, -27L, 1L, 4L})
        EXPECT_EQ(ConnProtoMessageStatus(code), 1u) << code;
    // ... and received statuses that have no code of their own.
    const Case received[] = {{-1, 1}, {-20, 9}, {-1, 16}, {-1, 100}, {-1, 0xFFFFFFFF}};
    // Unknown statuses end in -1. So a code without a status of its own does not survive the trip:
    // -4 is sent as 1 and arrives as -1.
    for (const Case& c : received)
        EXPECT_EQ(ConnProtoMessageStatusToConnError(c.status), c.code) << c.status;
}
