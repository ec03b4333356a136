// What the browser window shares with its worker threads and the SDK's
// callbacks: the wrapper and the flags those threads read. The threads hold
// it, so it outlives a window closed while they finish.
#pragma once

#include "MTPBrowser/MTPCore/MTPSDKWrapper.h"

#include <QPointer>

#include <atomic>
#include <functional>
#include <memory>

class MTPBrowserWindowController;

struct MTPBrowserSession {
    std::shared_ptr<MTPSDKWrapper> wrapper;
    std::atomic<bool> isDetached{false};
    std::atomic<bool> isTransferProcess{false};
    std::atomic<bool> isInGotoFolderFunction{false};
    // Listings and changes on the phone running: isInGotoFolderFunction
    // stays set until the last of them ends. Main thread only.
    int phoneWork = 0;
    std::atomic<int> runningThreads{0};
    // The window still wants the phone's events: a registration that reaches
    // the phone after the window withdrew them does not register.
    std::atomic<bool> wantsEvents{false};
    // The window closed while threads ran: the last one releases the SDK's
    // device list, never under a running call. Main thread only.
    bool releaseWhenIdle = false;
    // This session counts among the holders of the SDK's device list, which
    // is one for the process. Main thread only.
    bool holdsDeviceList = false;
    // Read only on the main thread.
    QPointer<MTPBrowserWindowController> controller;
    // The system beep of a refused drop.
    std::function<void()> beep;
    // Tests: runs on the copying thread at every block, before the answer.
    std::function<void(quint64 done, quint64 total)> progressProbe;
    // Tests: runs on the worker of a closed window's event withdrawal, before it.
    std::function<void()> withdrawProbe;
};
