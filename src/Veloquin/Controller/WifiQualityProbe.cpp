// The probe's thread pings once per interval and sleeps on a condition
// variable, so a stop ends it at once.
#include "Veloquin/Controller/WifiQualityProbe.h"

#include "Veloquin/Controller/IcmpEcho.h"
#include "platform/QtLog.h"

#include <pthread.h>

namespace {
constexpr const char* kTag = "WifiQualityProbe";
}

WifiQualityProbe::WifiQualityProbe() : m_pinger([](const QString& address) { return IcmpEcho::ping(address); }) {}

WifiQualityProbe::~WifiQualityProbe() { stop(); }

int WifiQualityProbe::qualityForLostPings(int lost)
{
    if (lost <= 0)
        return 0;
    return lost <= 5 ? 1 : 2;
}

void WifiQualityProbe::start(const QString& address)
{
    stop();
    m_peerAddress = address;
    m_packgetlost = 0;
    m_completedCycles = 0;
    {
        std::lock_guard lock(m_mutex);
        m_stopRequested = false;
    }
    m_thread = std::thread([this, address] { runLoop(address); });
}

void WifiQualityProbe::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopRequested = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void WifiQualityProbe::runLoop(QString address)
{
    pthread_setname_np(pthread_self(), "WifiQualityProbe");
    for (;;) {
        for (int i = 0; i < m_timing.pingsPerCycle; ++i) {
            const auto next = std::chrono::steady_clock::now() + m_timing.interval;
            packetResult(m_pinger(address));
            std::unique_lock lock(m_mutex);
            if (m_wake.wait_until(lock, next, [this] { return m_stopRequested; }))
                return;
        }
        endCycle();
    }
}

void WifiQualityProbe::packetResult(bool answered)
{
    if (!answered)
        ++m_packgetlost;
}

void WifiQualityProbe::endCycle()
{
    const int lost = m_packgetlost.load();
    VQ_LOG_INFO(kTag) << "_packgetlost : " << lost;
    const int quality = qualityForLostPings(lost);
    static const char* const texts[] = {"packet lost = 0", "packet lost = 1", "packet lost > 5"};
    VQ_LOG_INFO(kTag) << texts[quality];
    m_wifiSignalQuality = quality;
    m_packgetlost = 0;
    ++m_completedCycles;
}
