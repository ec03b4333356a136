// The daemon's global data and its start-up and clean-up order.
#pragma once

#include "modules/conn_daemon/connsvc_service.h"
#include "modules/conn_daemon/connsvc_settings.h"
#include "modules/conn_daemon/connsvc_usb.h"
#include "modules/event/conn_event.h"

#include <atomic>

// Gathers the settings, the USB and service state, the goodbye event and the daemon's own identity
// in one object that the subsystems share. The character arrays start zeroed, so they read as
// empty strings until Connsvc_GlobalsInit fills them.
struct _CONNSVC_GLOBAL_DATA {
    _CONNSVC_SETTINGS Settings;
    _CONNSVC_USB Usb;
    _CONNSVC_SERVICE Service;
    // Atomic, so threads can read and change it without one of the list locks; hot plug counts as
    // off until it is set.
    std::atomic<bool> UsbHotPlugEnabled{false};
    _EVENT_ITEM GoodbyeEvent;
    char SelfSuid[CONN_SUID_SIZE] = {};
    char SelfModelName[CONN_NAME_SIZE] = {};
    char SelfFileVersion[CONN_NAME_SIZE] = {};
};

extern _CONNSVC_GLOBAL_DATA g_ConnsvcGlobal;

long Connsvc_GlobalsInit();
long Connsvc_Startup();
void Connsvc_Cleanup();
void Connsvc_SayGoodbye();
void Connsvc_WaitGoodbye();
void ConnSvc_Socket_CompletionDispatcherThread();
