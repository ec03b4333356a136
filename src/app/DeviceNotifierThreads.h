// The two notifier threads of device detection: the USB notifier, which runs
// the USB attach watcher on a loop of its own, and the network notifier
// "com.nortavo.veloquin.networknotifier", which serves the network-change
// watch. Each starts once and is stopped at quit.
#pragma once

#include <functional>
#include <thread>

class DeviceNotifierThreads {
public:
    // The bodies of the two threads; the defaults are the process-wide watchers.
    struct Bodies {
        std::function<void()> runUSBNotifier;
        std::function<void()> stopUSBNotifier; // any thread
        std::function<void()> runNetworkNotifier;
        std::function<void()> stopNetworkNotifier; // any thread
    };

    DeviceNotifierThreads();
    explicit DeviceNotifierThreads(Bodies bodies);
    ~DeviceNotifierThreads();

    void startDeviceNotify();
    void startNetworkNotifier();
    // Ends the loops without waiting for them.
    void stopDeviceNotify();
    void stopNetworkNotifier();
    // Waits for both threads to end (after the stops).
    void join();

    bool isUSBNotifierStarted() const { return m_usbThread.joinable(); }
    bool isNetworkNotifierStarted() const { return m_networkNotiThread.joinable(); }

private:
    Bodies m_bodies;
    std::thread m_usbThread;
    std::thread m_networkNotiThread;
};
