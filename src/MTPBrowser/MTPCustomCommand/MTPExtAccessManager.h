// One vendor exchange with a phone: a control message (0x9503), a data block
// sent (0x9501) or fetched (0x9502), each in command, data and response
// phases, with a watchdog that cancels a phone that takes too long.
#pragma once

#include "MTPBrowser/MTPCustomCommand/MTPExtMessages.h"
#include "MTPBrowser/MTPCustomCommand/MtpControl.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

class MTPExtAccessManager {
public:
    static constexpr std::uint16_t kOpSendData = 0x9501;
    static constexpr std::uint16_t kOpReceiveData = 0x9502;
    static constexpr std::uint16_t kOpControl = 0x9503;

    explicit MTPExtAccessManager(MTP_DEVICE_NODE* deviceNode); // initWithDeviceNode:

    static MTPExtResponse sendControlToDevice(MTPExtRequest& request, MTP_DEVICE_NODE* device);
    MTPExtResponse sendControl(MTPExtRequest& request);
    static MTPExtResponse sendToDevice(const MTPExtRequest& request, MTP_DEVICE_NODE* device);
    static MTPExtResponse sendToDeviceWithTimeout(const MTPExtRequest& request, MTP_DEVICE_NODE* device,
                                                  std::chrono::milliseconds timeout);
    MTPExtResponse sendWithTimeout(const MTPExtRequest& request, std::chrono::milliseconds timeout);
    static MTPExtResponse recvFromDevice(MTP_DEVICE_NODE* device);
    static MTPExtResponse recvFromDeviceWithTimeout(MTP_DEVICE_NODE* device, std::chrono::milliseconds timeout);
    MTPExtResponse recv(std::chrono::milliseconds timeout);

    // The control message's and the data exchanges' time-outs (10 s and 60 s).
    static std::chrono::milliseconds controlTimeout();
    static std::chrono::milliseconds transferTimeout();
    static void setTimeouts(std::chrono::milliseconds control, std::chrono::milliseconds transfer);

private:
    MTPExtResponse dataOut(std::uint16_t code, const MTPExtRequest& request, std::chrono::milliseconds timeout);
    MTPExtResponse dataIn(std::chrono::milliseconds timeout);
    // The response phase that closes either exchange; `failText` is logged when it fails.
    void readResponse(const char* failText, MTPExtResponse& response);
    void timeoutCancelThread(std::chrono::milliseconds timeout);
    void finish();

    MTP_DEVICE_NODE* m_device;
    MtpControl m_control;
    std::mutex m_lock;
    std::condition_variable m_done;
    bool m_isDone = false;
};
