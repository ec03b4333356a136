// The Wi-Fi link's quality to a phone: cycles of pings on a thread of their
// own, each cycle's lost pings turned into a quality of 0 (good), 1 (some
// loss) or 2 (poor) that the dashboard reads.
#pragma once

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class WifiQualityProbe {
public:
    // One echo to the address; true when its answer came within a second.
    using Pinger = std::function<bool(const QString& address)>;
    struct Timing {
        int pingsPerCycle = 30;
        std::chrono::milliseconds interval{1000};
    };

    WifiQualityProbe();
    ~WifiQualityProbe();
    WifiQualityProbe(const WifiQualityProbe&) = delete;
    WifiQualityProbe& operator=(const WifiQualityProbe&) = delete;

    // Set while no probe runs.
    void setPinger(Pinger pinger) { m_pinger = std::move(pinger); }
    void setTiming(const Timing& timing) { m_timing = timing; }

    // Probes the address until stop (a running probe is stopped first).
    void start(const QString& address);
    void stop();
    bool isRunning() const { return m_thread.joinable(); }

    QString peerMacAddress() const { return m_peerAddress; }
    int packgetlost() const { return m_packgetlost.load(); }
    int wifiSignalQuality() const { return m_wifiSignalQuality.load(); }
    int completedCycles() const { return m_completedCycles.load(); }

    // 0 when no ping was lost, 1 for one to five, 2 for six or more.
    static int qualityForLostPings(int lost);

private:
    void runLoop(QString address);
    void packetResult(bool answered);
    void endCycle();

    Pinger m_pinger;
    Timing m_timing;
    QString m_peerAddress;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopRequested = false;
    std::atomic<int> m_packgetlost{0};
    std::atomic<int> m_wifiSignalQuality{0};
    std::atomic<int> m_completedCycles{0};
};
