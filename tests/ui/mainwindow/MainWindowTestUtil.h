// Fakes around the main window in its tests: a screen layout of their own,
// the connect front end, the shortcut recorder, a hand-driven ticker and the
// desktop's file manager.
#pragma once

#include "ui/mainwindow/FirstLaunchCrossFade.h"
#include "ui/mainwindow/MainWindowServices.h"
#include "ui/mainwindow/VeloquinMainWindow.h"

#include <QObject>
#include <QStringList>
#include <QUrl>

namespace mwtest {

// One 1440 x 900 screen with a 25-point strip at the top.
inline placement::ScreenRecord mainScreenRecord()
{
    return {QRectF(0, 0, 1440, 900), QRectF(0, 0, 1440, 875)};
}

inline void useScreens(VeloquinMainWindow& window, QList<placement::ScreenRecord> screens = {mainScreenRecord()})
{
    window.setScreenSources([screens] { return screens; },
                            [screens]() -> std::optional<placement::ScreenRecord> {
                                if (screens.isEmpty())
                                    return std::nullopt;
                                return screens.first();
                            });
}

class RecordingFrontEnd : public VQConnectFrontEnd {
public:
    QStringList calls;
    void setWaitingForUSB() override { calls << "waiting"; }
    void startUSBService() override { calls << "usb"; }
    void startWlanDiscovery() override { calls << "wlan"; }
    void stopWlanDiscovery() override { calls << "stopWlan"; }
    void forgetWlanDevices() override { calls << "forgetWlan"; }
    void startQRCallbackListener() override { calls << "qr"; }
};

class ManualTicker : public RepeatingTicker {
public:
    void start(int intervalMs, std::function<void()> tick) override
    {
        interval = intervalMs;
        m_tick = std::move(tick);
    }
    void stop() override { m_tick = nullptr; }
    void tick()
    {
        if (m_tick)
            m_tick();
    }
    bool running() const { return bool(m_tick); }
    int interval = 0;

private:
    std::function<void()> m_tick;
};

}  // namespace mwtest
