// Forwards the four vendor functions of the MTP SDK unchanged.
#pragma once

#include "MTPBrowser/vqudmtpsdk/vqudmtpsdk.h"

// Each method hands its arguments straight to one SDK function and returns that function's result,
// so checking the result is left to the caller. The class holds no state: the order of command,
// data, response and cancel, and the lifetime of the device and buffers, are for the caller to
// keep.
class MtpControl {
public:
    std::uint32_t vendorMTPExtSendCommand(MTP_DEVICE_NODE* device, std::uint16_t operationCode,
                                          MTP_PARAMETER* parameter, std::uint64_t* totalDataLength,
                                          std::uint32_t direction) const
    {
        return mtpVendorExtSendCommand(device, operationCode, parameter, totalDataLength, direction);
    }
    // The length goes in by pointer, so the SDK can write to the caller's variable.
    std::uint32_t vendorMTPExtSendData(MTP_DEVICE_NODE* device, std::uint8_t* dataBuffer,
                                       std::uint64_t* dataBufferLength, std::uint32_t direction) const
    {
        return mtpVendorExtSendData(device, dataBuffer, dataBufferLength, direction);
    }
    std::uint32_t vendorMTPExtSendResponse(MTP_DEVICE_NODE* device, MTP_PARAMETER* parameter,
                                           std::uint16_t* responseCode) const
    {
        return mtpVendorExtSendResponse(device, parameter, responseCode);
    }
    std::uint32_t vendorMTPExtCancel(MTP_DEVICE_NODE* device) const { return mtpVendorExtCancel(device); }
};
