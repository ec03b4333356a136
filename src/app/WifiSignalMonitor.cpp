// The signal thread and the level table.
#include "app/WifiSignalMonitor.h"

#include "platform/RunLoop.h"

#include <pthread.h>

// Samples the signal strength on a thread of its own and hands each reading to the run loop, while
// the static functions turn a reading into image names. The stop flag is guarded by the mutex and
// paired with the condition variable, so stop() cuts a waiting interval short. The level table
// tests rising upper bounds and the first match wins: -60 gives "03" and -55 gives "04", as does
// 0, the value for no measurement.
QString WifiSignalMonitor::wifiImageNameForSignal(int dBm)
{
    const char* level = "04";
    if (dBm <= -111)
        level = "00";
    else if (dBm <= -101)
        level = "01";
    else if (dBm <= -71)
        level = "02";
    else if (dBm <= -56)
        level = "03";
    return QStringLiteral("app_bar_icon_wifi_") + QLatin1String(level);
}

WifiSignalMonitor::Images WifiSignalMonitor::imagesFor(int dBm, bool usbConnectionUp)
{
    if (usbConnectionUp)
        return {QStringLiteral("app_bar_icon_usb"), QString()};
    const QString name = wifiImageNameForSignal(dBm);
    return {name, name};
}

WifiSignalMonitor::WifiSignalMonitor(VQWifiSignalSource* source, Apply apply, double intervalSeconds)
    : m_source(source)
    , m_apply(std::move(apply))
    , m_interval(intervalSeconds)
{
}

WifiSignalMonitor::~WifiSignalMonitor() { stop(); }

void WifiSignalMonitor::start()
{
    // Assigning over a joinable std::thread would end the process, so a second start leaves the
    // running thread alone.
    if (m_thread.joinable())
        return;
    {
        std::lock_guard lock(m_mutex);
        m_stopRequested = false;
    }
    m_thread = std::thread([this] { checkWifiSignalThread(); });
}

void WifiSignalMonitor::stop()
{
    {
        std::lock_guard lock(m_mutex);
        // Set under the mutex, so the change cannot fall between the thread's test of the flag and
        // its wait, where the notification would be lost.
        m_stopRequested = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    // Readings handed over but not yet applied must not reach a monitor that is gone.
    platform::RunLoop::cancelPerforms(this);
}

void WifiSignalMonitor::checkWifiSignalThread()
{
    pthread_setname_np(pthread_self(), "VQWifiSignal");
    const auto interval = std::chrono::duration<double>(m_interval);
    std::unique_lock lock(m_mutex);
    while (!m_stopRequested) {
        // The source is read without the lock, so a slow reading does not block stop() at the
        // mutex; stop() still waits for it in the join.
        lock.unlock();
        const int dBm = m_source ? m_source->signalStrengthDBm() : 0;
        m_dBm.store(dBm);
        platform::RunLoop::performAfter(this, "applyWifiSignal", 0, [this, dBm] { m_apply(dBm); });
        lock.lock();
        m_wake.wait_for(lock, interval, [this] { return m_stopRequested; });
    }
}
