// Start-up, shut-down and the goodbye that separates them.
#include "modules/conn_daemon/connsvc_global.h"

#include "modules/device_info/device_info.h"
#include "modules/trace/qxtrace.h"

#include <cstring>

// Brings up the daemon's shared state, then the USB side, then the local service, and takes the
// two subsystems down again. Work shared between them passes through this one global object, which
// has to be filled by Connsvc_GlobalsInit before either subsystem starts. A negative status stops
// the start-up and is returned to the caller. The goodbye event links a thread that waits for
// shutdown with the one that announces it, and the last function is the body of the service's
// completion thread.
_CONNSVC_GLOBAL_DATA g_ConnsvcGlobal;

long Connsvc_GlobalsInit()
{
    Connsvc_Settings_ConfigRead(&g_ConnsvcGlobal.Settings);
    // The event is prepared before the steps that can fail, and must be ready before a thread
    // waits on it or signals it.
    ConnSvc_InitEvent(&g_ConnsvcGlobal.GoodbyeEvent);
    const long status = ConnSvc_DeviceInfo_Local(g_ConnsvcGlobal.SelfSuid, sizeof g_ConnsvcGlobal.SelfSuid,
                                                 g_ConnsvcGlobal.SelfModelName,
                                                 sizeof g_ConnsvcGlobal.SelfModelName);
    if (status < 0)
        return status;
    std::memset(g_ConnsvcGlobal.SelfFileVersion, 0, sizeof g_ConnsvcGlobal.SelfFileVersion);
    // Copying one byte less than the array holds keeps the final zero from the memset, so a
    // version text that is too long is cut but still terminated.
    std::strncpy(g_ConnsvcGlobal.SelfFileVersion, CONN_FILE_VERSION, sizeof g_ConnsvcGlobal.SelfFileVersion - 1);
    {
        std::lock_guard<std::mutex> lock(g_ConnsvcGlobal.Usb.UsbDeviceListLock);
        // Reserves capacity, not a limit; the list is still empty afterwards.
        g_ConnsvcGlobal.Usb.UsbDeviceList.reserve(20);
    }
    std::lock_guard<std::mutex> lock(g_ConnsvcGlobal.Service.ServiceConnectionListLock);
    g_ConnsvcGlobal.Service.ServiceConnectionList.reserve(100);
    return CONN_STATUS_SUCCESS;
}

long Connsvc_Startup()
{
    long status = Connsvc_GlobalsInit();
    if (status < 0) {
        CONN_TRACE_FAIL(CONNSVC_AREA_GENERAL, TRACE_LEVEL_ERROR, "Connsvc_GlobalsInit fail. status : %ld", status);
        return status;
    }
    status = Connsvc_USB_Init();
    if (status < 0) {
        CONN_TRACE_FAIL(CONNSVC_AREA_GENERAL, TRACE_LEVEL_ERROR, "Connsvc_USB_Init fail. status : %ld", status);
        return status;
    }
    status = Connsvc_Service_Init();
    if (status < 0) {
        CONN_TRACE_FAIL(CONNSVC_AREA_GENERAL, TRACE_LEVEL_ERROR, "Connsvc_Service_Init fail. status : %ld", status);
        // USB is already running at this point, so it is undone here; the service has undone its
        // own part.
        Connsvc_USB_Deinit();
        return status;
    }
    return CONN_STATUS_SUCCESS;
}

void Connsvc_Cleanup()
{
    // USB stops first, while the service's completion thread is still running.
    Connsvc_USB_Deinit();
    Connsvc_Service_Deinit();
}

void Connsvc_SayGoodbye()
{
    CONN_TRACE(CONNSVC_AREA_GENERAL, TRACE_LEVEL_WARNING, "Send SayGoodbye");
    ConnSvc_WakeupAllSignal(&g_ConnsvcGlobal.GoodbyeEvent);
}

void Connsvc_WaitGoodbye()
{
    CONN_TRACE(CONNSVC_AREA_GENERAL, TRACE_LEVEL_WARNING, "Wait SayGoodbye");
    ConnSvc_WaitSignal(&g_ConnsvcGlobal.GoodbyeEvent);
    CONN_TRACE(CONNSVC_AREA_GENERAL, TRACE_LEVEL_WARNING, "Accept SayGoodbye");
}

void ConnSvc_Socket_CompletionDispatcherThread()
{
    CONN_TRACE(CONNSVC_AREA_SERVICE_SOCKET, TRACE_LEVEL_INFO, "IoService Run");
    // Blocks until Connsvc_Service_Deinit stops the context; the work guard made in
    // Connsvc_Service_Init keeps it from returning while idle.
    g_ConnsvcGlobal.Service.ServiceIoService.run();
}
