// The probe's thread pings once per interval and sleeps on a condition
// variable, so a stop ends it at once unless a ping is out; then the thread
// ends by itself when the ping returns. Whatever the thread writes lives in a
// record it shares with the probe, so it outlives neither.
#include "Veloquin/Controller/WifiQualityProbe.h"

#include "Veloquin/Controller/IcmpEcho.h"
#include "platform/QtLog.h"

#include <pthread.h>

#include <condition_variable>
#include <mutex>

namespace {
constexpr const char* kTag = "WifiQualityProbe";
}

struct WifiQualityProbe::Run {
    Pinger pinger;
    Timing timing;
    std::mutex mutex;
    std::condition_variable wake;
    bool stopRequested = false; // under the mutex
    std::atomic<int> packgetlost{0};
    std::atomic<int> wifiSignalQuality{0};
    std::atomic<int> completedCycles{0};
    std::atomic<bool> finished{false};
};

WifiQualityProbe::WifiQualityProbe() : m_pinger([](const QString& address) { return IcmpEcho::ping(address); }) {}

WifiQualityProbe::~WifiQualityProbe()
{
    stop();
    waitForStoppedProbes();
}

int WifiQualityProbe::qualityForLostPings(int lost)
{
    if (lost <= 0)
        return 0;
    return lost <= 5 ? 1 : 2;
}

int WifiQualityProbe::packgetlost() const { return m_run ? m_run->packgetlost.load() : m_packgetlost; }

int WifiQualityProbe::wifiSignalQuality() const
{
    return m_run ? m_run->wifiSignalQuality.load() : m_wifiSignalQuality;
}

int WifiQualityProbe::completedCycles() const { return m_run ? m_run->completedCycles.load() : m_completedCycles; }

void WifiQualityProbe::start(const QString& address)
{
    stop();
    m_peerAddress = address;
    auto run = std::make_shared<Run>();
    run->pinger = m_pinger;
    run->timing = m_timing;
    // The quality stands until the new probe's first cycle ends.
    run->wifiSignalQuality = m_wifiSignalQuality;
    m_run = run;
    m_thread = std::thread([run, address] { runLoop(run, address); });
}

void WifiQualityProbe::stop()
{
    if (const std::shared_ptr<Run> run = std::exchange(m_run, nullptr)) {
        {
            std::lock_guard lock(run->mutex);
            run->stopRequested = true;
        }
        run->wake.notify_all();
        // Taken after the stop: no cycle ends once the mutex was ours.
        m_packgetlost = run->packgetlost.load();
        m_wifiSignalQuality = run->wifiSignalQuality.load();
        m_completedCycles = run->completedCycles.load();
        m_stopped.emplace_back(std::move(m_thread), run);
    }
    reapStopped(false);
}

void WifiQualityProbe::waitForStoppedProbes() { reapStopped(true); }

void WifiQualityProbe::reapStopped(bool wait)
{
    for (auto it = m_stopped.begin(); it != m_stopped.end();) {
        if (wait || it->second->finished.load()) {
            if (it->first.joinable())
                it->first.join();
            it = m_stopped.erase(it);
        } else {
            ++it;
        }
    }
}

void WifiQualityProbe::runLoop(const std::shared_ptr<Run>& run, const QString& address)
{
    pthread_setname_np(pthread_self(), "WifiQualityProbe");
    const auto endCycle = [&run] {
        const int lost = run->packgetlost.load();
        VQ_LOG_INFO(kTag) << "_packgetlost : " << lost;
        const int quality = qualityForLostPings(lost);
        static const char* const texts[] = {"packet lost = 0", "packet lost = 1", "packet lost > 5"};
        VQ_LOG_INFO(kTag) << texts[quality];
        run->wifiSignalQuality = quality;
        run->packgetlost = 0;
        ++run->completedCycles;
    };
    for (bool stopped = false; !stopped;) {
        for (int i = 0; i < run->timing.pingsPerCycle && !stopped; ++i) {
            const auto next = std::chrono::steady_clock::now() + run->timing.interval;
            const bool answered = run->pinger(address);
            std::unique_lock lock(run->mutex);
            if (run->stopRequested)
                break;
            if (!answered)
                ++run->packgetlost;
            stopped = run->wake.wait_until(lock, next, [&run] { return run->stopRequested; });
        }
        std::lock_guard lock(run->mutex);
        stopped = stopped || run->stopRequested;
        if (!stopped)
            endCycle();
    }
    run->finished = true;
}
