// The sink's RTSP connection to the phone: a TCP client served on the RTSP
// thread in poll slices, feeding the negotiation and posting its results to
// the main thread. Any thread may send; one lock keeps each message whole.
#pragma once

#include "PSSClient/rtsp/RTSPSinkSession.h"

#include <QMetaType>
#include <QString>
#include <QVariant>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

class CRTSPSocket : public std::enable_shared_from_this<CRTSPSocket>, private RTSPSinkSession::Listener {
public:
    using Ptr = std::shared_ptr<CRTSPSocket>;
    static constexpr int SocketBufferSize = 524288;
    static constexpr int ReadSize = 1024;
    static constexpr int SendWaitMs = 1000;

    CRTSPSocket();
    ~CRTSPSocket() override;
    CRTSPSocket(const CRTSPSocket&) = delete;
    CRTSPSocket& operator=(const CRTSPSocket&) = delete;

    // Starts a non-blocking connect to an IPv4 address; 0, or -1 on failure.
    int connect(const char* ipaddr, int port);
    // Serves the socket for at most timeoutMs: finishes the connect and reads.
    // False once the socket is closed (by the phone, a failed connect or close()).
    bool runOnce(int timeoutMs);
    bool isOpen() const;

    // A whole message written: its length, or -1. A full socket is waited for
    // at most SendWaitMs; a message left part sent closes the connection.
    int send(const char* bytes, int length);
    // Ends the connection; the thread serving it sees it closed at its next slice.
    void close();

    RTSPSinkSession& session() { return m_session; }
    const RTSPSinkSession& session() const { return m_session; }
    int send_rtsp_teardown() { return m_session.send_rtsp_teardown(); }
    int send_rtsp_wfd_idr_request() { return m_session.send_rtsp_wfd_idr_request(); }
    int wait_rtsp_resp(int cseq, int seconds) const { return m_session.wait_rtsp_resp(cseq, seconds); }

private:
    void uibcStatus(const RTSPSinkSession::UIBCValues& values) override;
    void rtspStarted(const RTSPSinkSession::UIBCValues& values, rtsptext::Resolution resolution) override;
    void startRtpRtcp() override;
    void postOnMain(const QString& name, QVariant object);
    void RTSPConnectCallBack();
    void RTSPReadCallBack();

    mutable std::mutex m_socketMutex;
    int m_fd = -1;
    std::atomic<bool> m_connecting{false};
    std::atomic<bool> m_open{false};
    RTSPSinkSession m_session;
};

Q_DECLARE_METATYPE(CRTSPSocket::Ptr)
