// The Wi-Fi link's quality to a phone: cycles of pings on a thread of their
// own, each cycle's lost pings turned into a quality of 0 (good), 1 (some
// loss) or 2 (poor) that the dashboard reads.
#pragma once

#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

class WifiQualityProbe {
public:
    // One echo to the address; true when its answer came within a second.
    using Pinger = std::function<bool(const QString& address)>;
    struct Timing {
        int pingsPerCycle = 30;
        std::chrono::milliseconds interval{1000};
    };

    WifiQualityProbe();
    // Waits for the last ping of a stopped probe, if one is still out.
    ~WifiQualityProbe();
    WifiQualityProbe(const WifiQualityProbe&) = delete;
    WifiQualityProbe& operator=(const WifiQualityProbe&) = delete;

    // Taken by the next start.
    void setPinger(Pinger pinger) { m_pinger = std::move(pinger); }
    void setTiming(const Timing& timing) { m_timing = timing; }

    // Probes the address until stop (a running probe is stopped first).
    void start(const QString& address);
    // Ends the probe without waiting for a ping that is out: its thread ends
    // by itself once the ping returns, and reports nothing more.
    void stop();
    bool isRunning() const { return m_run != nullptr; }
    // Waits until the threads of stopped probes have ended.
    void waitForStoppedProbes();

    QString peerMacAddress() const { return m_peerAddress; }
    int packgetlost() const;
    int wifiSignalQuality() const;
    int completedCycles() const;

    // 0 when no ping was lost, 1 for one to five, 2 for six or more.
    static int qualityForLostPings(int lost);

private:
    // What one probe and its thread share; the thread touches nothing else.
    struct Run;
    static void runLoop(const std::shared_ptr<Run>& run, const QString& address);
    // Joins the stopped probes' threads that have ended, or all when waiting.
    void reapStopped(bool wait);

    Pinger m_pinger;
    Timing m_timing;
    QString m_peerAddress;
    std::shared_ptr<Run> m_run;
    std::thread m_thread;
    std::vector<std::pair<std::thread, std::shared_ptr<Run>>> m_stopped;
    // The answers of the last probe, kept once it stopped.
    int m_packgetlost = 0;
    int m_wifiSignalQuality = 0;
    int m_completedCycles = 0;
};
