// System sleep and wake for the connection controller: a USB connection is
// stopped gracefully before sleep (the phone link cannot survive it), a Wi-Fi
// phone is asked to finish; after wake the USB road restarts after a delay
// and mirroring over USB resumes when it was on.
#pragma once

#include "Veloquin/Controller/VeloquinMainController.h"

#include <QObject>

#include <atomic>
#include <functional>
#include <memory>

class VQAppMainWindowServices;
class VQInstantHotspotServices;

class VeloquinSleepWake : public QObject {
    Q_OBJECT
public:
    struct Timing {
        double sleepGracefulStop = 3.0;
        double restartDelay = 5.0;
        // When the library client is not running at the restart.
        double autoConnectSearchDelay = 2.0;
    };
    // The connection-library client, as the restart uses it.
    struct AutoConnect {
        std::function<bool()> isRunning;
        std::function<void()> startSearchConnectedDeviceForAutoConnect;
    };

    VeloquinSleepWake(std::shared_ptr<VeloquinMainController> controller, VQAppMainWindowServices* mainWindow,
                      VQInstantHotspotServices* hotspot, AutoConnect autoConnect = {});
    ~VeloquinSleepWake() override;

    void setTiming(const Timing& timing) { m_timing = timing; }
    // The hotspot manager the restart resets; none: nothing is reset.
    void setHotspot(VQInstantHotspotServices* hotspot) { m_hotspot = hotspot; }

    // Set between the sleep notice and the wake notice; read on any thread.
    bool isSleeping() const { return m_isSleeping.load(); }
    bool isPssAfterSleeping() const { return m_isPssAfterSleeping; }
    void setIsPssAfterSleeping(bool v) { m_isPssAfterSleeping = v; }
    // The dashboard of a connection over USB asks whether mirroring was on at
    // sleep: true once, the note being forgotten.
    bool takePssAfterSleeping();
    bool isRestartPending() const { return m_restartTimer.isPending(); }

    // The system is about to sleep. done runs once, when the connection has
    // ended or its graceful stop has had its time (at once when idle).
    void receiveSleepNote(std::function<void()> done = {});
    void receiveWakeNote();
    void restartVeloquinUSBMode();

private:
    bool isOverUSB() const;
    void whenConnectionEnded(std::function<void()> done);

    std::shared_ptr<VeloquinMainController> m_controller;
    VQAppMainWindowServices* m_mainWindow;
    VQInstantHotspotServices* m_hotspot;
    AutoConnect m_autoConnect;
    Timing m_timing;
    std::atomic<bool> m_isSleeping{false};
    bool m_isPssAfterSleeping = false;
    platform::RunLoop::Handle m_restartTimer;
    QMetaObject::Connection m_stateWatch;
};
