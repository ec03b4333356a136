// The desktop's Wi-Fi signal thread: once a second it reads the signal
// strength and hands the level images of the dashboard and the first-launch
// view to the main thread.
#pragma once

#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// Where the signal strength comes from.
class VQWifiSignalSource {
public:
    virtual ~VQWifiSignalSource() = default;
    // dBm; 0 when there is no measurement.
    virtual int signalStrengthDBm() = 0;
};

class WifiSignalMonitor {
public:
    // The image of a strength: "app_bar_icon_wifi_00" (-111 dBm and below) to "_04" (-55 and above).
    static QString wifiImageNameForSignal(int dBm);

    struct Images {
        QString dashboard;
        QString firstLaunch;
    };
    // What the views show for a reading: over a USB connection that is up,
    // the USB image on the dashboard and none on the first-launch view.
    static Images imagesFor(int dBm, bool usbConnectionUp);

    // Runs on the main thread with the images of each reading.
    using Apply = std::function<void(int dBm)>;

    WifiSignalMonitor(VQWifiSignalSource* source, Apply apply, double intervalSeconds = 1.0);
    ~WifiSignalMonitor();

    void start();
    void stop();
    int dBm() const { return m_dBm.load(); }

private:
    void checkWifiSignalThread();

    VQWifiSignalSource* m_source;
    Apply m_apply;
    double m_interval;
    std::atomic<int> m_dBm{0};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopRequested = false;
    std::thread m_thread;
};
