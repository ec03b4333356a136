// The simulated phone's Wi-Fi Display source, RTSP side: a TCP server on
// 127.0.0.1 that the test scripts message by message, with the source's
// messages written out here on their own, and everything the sink sent kept.
#pragma once

#include <QByteArray>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace phonesim {

struct WfdM4Options {
    std::string cea = "00000020";
    std::string vesa = "00000000";
    std::string hh = "00000000";
    int rtpPort = 18000;
    std::string uibcCapability = "input_category_list=GENERIC;generic_cap_list=Keyboard, SingleTouch;hidc_cap_list=none;port=7239";
    std::string uibcSetting = "enable"; // empty: no line
    std::string presentationUrl = "rtsp://127.0.0.1/wfd1.0/streamid=0";
};

// The source's texts, each line ended by CR LF.
namespace wfdsource {
QByteArray m1(int cseq);
QByteArray m2Answer(int cseq);
QByteArray m3(int cseq);
QByteArray m4(int cseq, const WfdM4Options& options);
QByteArray trigger(int cseq, const std::string& method);
QByteArray uibcSwitch(int cseq, const std::string& setting);
QByteArray keepAlive(int cseq, const std::string& session);
QByteArray setupAnswer(int cseq, const std::string& session, int rtpPort);
QByteArray okAnswer(int cseq);
QByteArray teardownAnswer(int cseq);
} // namespace wfdsource

class WfdRtspSource {
public:
    WfdRtspSource();
    ~WfdRtspSource();
    WfdRtspSource(const WfdRtspSource&) = delete;
    WfdRtspSource& operator=(const WfdRtspSource&) = delete;

    // Listens on 127.0.0.1; the port, 0 on failure.
    int listen();
    int port() const { return m_port; }
    bool waitForClient(int timeoutMs);

    bool send(const QByteArray& bytes);
    // Everything the sink sent so far.
    QByteArray received() const;
    // Waits until the sink has sent at least bytes in all.
    bool waitForBytes(qsizetype bytes, int timeoutMs) const;
    // Waits until what the sink sent contains text.
    bool waitForText(const QByteArray& text, int timeoutMs) const;
    // IDR requests seen so far.
    int idrRequests() const;
    // The phone ends the connection.
    void closeConnection();

private:
    void run();

    int m_listenFd = -1;
    int m_port = 0;
    std::atomic<int> m_clientFd{-1};
    std::atomic<bool> m_quit{false};
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    QByteArray m_received;
    bool m_accepted = false;
    std::thread m_thread;
};

} // namespace phonesim
