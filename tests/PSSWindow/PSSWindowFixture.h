// A mirroring window controller with recording services, plain views and a
// notification log, for the controller and skin tests.
#pragma once

#include "PSSWindowServicesStub.h"

#include "PSSWindow/PSSWindowController.h"
#include "platform/NotificationCenter.h"
#include "ui/mainwindow/FirstLaunchCrossFade.h"

#include <QStringList>

namespace psswindowtest {

struct RecordingServices : PSSWindowServicesStub {
    QStringList calls;
    int mainStateValue = 0;
    bool offHooked = false;
    bool startedPSSMode = false;
    bool changeModePopUp = false;
    bool disconnectPopup = false;
    bool draggingFile = false;
    bool tablet = false;
    const VQShortcutRecorder* recorder = nullptr;

    int mainState() const override { return mainStateValue; }
    void setMainState(int state) override { calls << QStringLiteral("setMainState %1").arg(state); }
    bool isTabletMode() const override { return tablet; }
    bool isOffHooked() const override { return offHooked; }
    bool isStartedPSSMode() const override { return startedPSSMode; }
    void setIsStartedPSSMode(bool started) override { calls << QStringLiteral("setIsStartedPSSMode %1").arg(started); }
    void startPSSController() override { calls << QStringLiteral("startPSSController"); }
    void postRequestMessageOpeningApp() override { calls << QStringLiteral("postRequestMessageOpeningApp"); }
    void switchMode() override { calls << QStringLiteral("switchMode"); }
    void setIsAlwaysOnTop(bool onTop) override { calls << QStringLiteral("setIsAlwaysOnTop %1").arg(onTop); }
    void updatePhoneMirroringButtonState(int s) override { calls << QStringLiteral("mirroringButton %1").arg(s); }
    void pssScreenLoadingAnimation(int s) override { calls << QStringLiteral("loadingAnimation %1").arg(s); }
    void changeMode() override { calls << QStringLiteral("changeMode"); }
    bool isChangeModePopUp() const override { return changeModePopUp; }
    bool isDisconnectPopup() const override { return disconnectPopup; }
    void setIsPSSSourceWorking(bool w) override { calls << QStringLiteral("setIsPSSSourceWorking %1").arg(w); }
    void setSupportCallWithPresentationMode(bool e) override
    {
        calls << QStringLiteral("setSupportCallWithPresentationMode %1").arg(e);
    }
    bool isDraggingFile() const override { return draggingFile; }
    const VQShortcutRecorder* shortcuts() const override { return recorder; }
};

// Notifications by name, in order, with their user info.
struct NotificationLog {
    QStringList names;
    QList<QVariantMap> infos;
    explicit NotificationLog(QStringList watched)
    {
        for (const QString& name : watched)
            platform::NotificationCenter::defaultCenter().addObserver(this, name, [this](const platform::Notification& n) {
                names << n.name;
                infos << n.userInfo;
            });
    }
    ~NotificationLog() { platform::NotificationCenter::defaultCenter().removeObserver(this); }
    void clear()
    {
        names.clear();
        infos.clear();
    }
};

// A ticker driven by hand.
struct ManualTicker : RepeatingTicker {
    std::function<void()> tick;
    bool running = false;
    void start(int, std::function<void()> t) override
    {
        tick = std::move(t);
        running = true;
    }
    void stop() override { running = false; }
};

// Records what the window routes to the input view.
struct RecordingInputView : PSSInputView {
    QStringList events;
    using PSSInputView::PSSInputView;
    void rightMouseDown(QMouseEvent*) override { events << QStringLiteral("rightMouseDown"); }
    void rightMouseUp(QMouseEvent*) override { events << QStringLiteral("rightMouseUp"); }
    void mouseUpDirect(QMouseEvent*) override { events << QStringLiteral("mouseUp"); }
};

inline PSSWindowViews plainViews()
{
    PSSWindowViews views;
    views.videoSurface = [](QWidget* parent) { return std::make_unique<PSSPlainVideoSurface>(parent); };
    return views;
}

inline ConnectionInfo::Ptr phoneConnection(int pssType = 1, bool hardwareKeys = true)
{
    auto info = std::make_shared<ConnectionInfo>();
    info->setPssType(pssType);
    info->setOrientationType(QStringLiteral("V"));
    info->setHasHardwareKeys(hardwareKeys);
    info->setHasHardwareMenuKey(false);
    info->setIsSupportBrimrail(false);
    info->setUserFriendlyDisplayName(QStringLiteral("Ana's phone"));
    return info;
}

struct ControllerFixture {
    RecordingServices services;
    std::unique_ptr<PSSWindowController> controller;

    explicit ControllerFixture(ConnectionInfo::Ptr info = phoneConnection(), PSSWindowViews views = plainViews())
    {
        PSSWindowController::Environment env;
        env.services = &services;
        env.views = std::move(views);
        env.cursorDelay = 0.01;
        controller = std::make_unique<PSSWindowController>(env);
        controller->setConnectionInfo(info);
        controller->showWindowWithReposition();
    }
};

} // namespace psswindowtest
