// Messages of the simulated USB bus that stands in for libusb under the MTP
// driver in tests and demonstrations. They travel on one Unix stream socket
// per client in the frames of the daemon's simulated bus (u32 length, u8 kind,
// body; little-endian), carrying what the stack interface does: the devices
// present and their comings and goings, claims, bulk, interrupt and control
// transfers, aborts, clear-halts and closes.
//
// The client starts with Watch; the bus answers Arrived for every interface
// present, SnapshotEnd, then Arrived and Left as devices come and go. Open,
// Abort, ClearHalt and Close carry a request id the bus answers with Opened or
// Answer; an opened interface is named by its Open's id. Transfer and Control
// carry a transfer id the bus answers with one Done when the transfer ends;
// the Done frames of an endpoint's transfers precede the Answer to its Abort.
#pragma once

#include "kernel/qxmtp/driver/QXUsbBackend.h"

#include <cstdint>
#include <vector>

namespace qxmtp::simbus {

enum Kind : std::uint8_t {
    Watch = 1,       // empty
    Arrived = 2,     // an interface record
    Left = 3,        // u32 location
    SnapshotEnd = 4, // empty
    Open = 5,        // u32 request, u32 location, u8 interface number
    Opened = 6,      // u32 request, i32 status
    Transfer = 7,    // u32 handle, u32 transfer, u8 endpoint, u32 length, u32 time-out, bytes out
    Control = 8,     // u32 handle, u32 transfer, 8 bytes set-up, u32 time-out, wLength bytes out
    Done = 9,        // u32 transfer, i32 status, u32 transferred, bytes in
    Abort = 10,      // u32 handle, u32 request, u8 endpoint
    ClearHalt = 11,  // u32 handle, u32 request, u8 endpoint
    Close = 12,      // u32 handle, u32 request
    Answer = 13,     // u32 request, i32 status
};

// The largest data a transfer may move: what fits a frame with its header.
constexpr std::uint32_t kMaxTransferLength = (1u << 20) - 64;

struct OpenRequest {
    std::uint32_t request = 0;
    std::uint32_t location = 0;
    std::uint8_t interfaceNumber = 0;
};

struct TransferRequest {
    std::uint32_t handle = 0;
    std::uint32_t transfer = 0;
    std::uint8_t endpoint = 0;
    std::uint32_t length = 0;
    std::uint32_t timeoutMs = 0;
    std::vector<std::uint8_t> data; // what goes out; empty for a transfer in
};

struct ControlRequest {
    std::uint32_t handle = 0;
    std::uint32_t transfer = 0;
    QXUsbSetup setup;
    std::uint32_t timeoutMs = 0;
    std::vector<std::uint8_t> data; // the data stage going out
};

struct DoneReply {
    std::uint32_t transfer = 0;
    IOReturn status = kIOReturnSuccess;
    std::uint32_t transferred = 0;
    std::vector<std::uint8_t> data; // what came in
};

// Abort, ClearHalt and Close; Close has no endpoint.
struct HandleRequest {
    std::uint32_t handle = 0;
    std::uint32_t request = 0;
    std::uint8_t endpoint = 0;
};

// Opened and Answer.
struct StatusReply {
    std::uint32_t request = 0;
    IOReturn status = kIOReturnSuccess;
};

// A whole frame around a body. The encoders give bodies; the decoders take
// them and fail on a body of the wrong size, with counts past its end, or
// with data that does not fit its direction and length.
std::vector<std::uint8_t> frame(Kind kind, const std::vector<std::uint8_t>& body = {});

std::vector<std::uint8_t> encodeInterface(const QXUsbInterfaceInfo& interface);
bool decodeInterface(const std::vector<std::uint8_t>& body, QXUsbInterfaceInfo* interface);
std::vector<std::uint8_t> encodeLocation(std::uint32_t location);
bool decodeLocation(const std::vector<std::uint8_t>& body, std::uint32_t* location);
std::vector<std::uint8_t> encodeOpen(const OpenRequest& open);
bool decodeOpen(const std::vector<std::uint8_t>& body, OpenRequest* open);
std::vector<std::uint8_t> encodeTransfer(const TransferRequest& transfer);
bool decodeTransfer(const std::vector<std::uint8_t>& body, TransferRequest* transfer);
std::vector<std::uint8_t> encodeControl(const ControlRequest& control);
bool decodeControl(const std::vector<std::uint8_t>& body, ControlRequest* control);
std::vector<std::uint8_t> encodeDone(const DoneReply& done);
bool decodeDone(const std::vector<std::uint8_t>& body, DoneReply* done);
std::vector<std::uint8_t> encodeHandleRequest(Kind kind, const HandleRequest& request);
bool decodeHandleRequest(Kind kind, const std::vector<std::uint8_t>& body, HandleRequest* request);
std::vector<std::uint8_t> encodeStatus(const StatusReply& reply);
bool decodeStatus(const std::vector<std::uint8_t>& body, StatusReply* reply);

} // namespace qxmtp::simbus
