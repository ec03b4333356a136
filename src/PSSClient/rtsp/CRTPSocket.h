// The sink's RTP socket: every datagram from the phone is queued whole for
// the decode thread; the first one asks the pipeline to start decoding.
#pragma once

#include "PSSClient/rtsp/WfdUdpSocket.h"

#include <QByteArray>

#include <deque>
#include <functional>
#include <mutex>

class CRTPSocket : public WfdUdpSocket {
public:
    static constexpr int ReadSize = 4096;

    // Called once, on the RTP thread, at the first datagram.
    void setFirstDatagramHandler(std::function<void()> handler) { m_firstDatagram = std::move(handler); }

    // The queue under its lock; the decode thread takes packets from it.
    std::mutex& queueMutex() { return m_queueMutex; }
    std::deque<QByteArray>& m_read_queue() { return m_queue; }
    std::size_t queuedPackets() const;

protected:
    void datagramReceived(const char* bytes, int length) override;
    int readSize() const override { return ReadSize; }
    const char* name() const override { return "rtp"; }

private:
    mutable std::mutex m_queueMutex;
    std::deque<QByteArray> m_queue;
    bool m_fNotifyDecodeThread = false;
    std::function<void()> m_firstDatagram;
};

// The sink's RTCP socket: the phone's reports are read and dropped; the
// receiver reports leave from it.
class CRTCPSocket : public WfdUdpSocket {
protected:
    void datagramReceived(const char*, int) override {}
    int readSize() const override { return 1024; }
    const char* name() const override { return "rtcp"; }
};
