// The one set of services of the transfer windows.
#include "file_transfer/ui/FileTransferUIServices.h"
#include "platform/Wiring.h"

namespace filetransferui {

// Holds the one Services object through which the transfer windows reach the rest of the program,
// and names its ten slots for the wiring macro. services() returns a reference, so a function
// assigned to a slot is what later callers find there. The object is made at the first call, which
// lets code that runs during static initialisation use it whatever the order of the source files.
Services& services()
{
    static Services instance;
    return instance;
}

} // namespace filetransferui

// What the program must fill in before any of it is asked.
VQ_WIRED_SLOT("filetransferui::services().mainState", filetransferui::services().mainState);
// Calling an empty std::function throws, so FileTransferProgressPopup tests this slot before each
// use.
VQ_WIRED_SLOT("filetransferui::services().setIsTranferWorkingPopup", filetransferui::services().setIsTranferWorkingPopup);
VQ_WIRED_SLOT("filetransferui::services().isVeloquinExitPopup", filetransferui::services().isVeloquinExitPopup);
VQ_WIRED_SLOT("filetransferui::services().isConnectionModeExitPopup", filetransferui::services().isConnectionModeExitPopup);
VQ_WIRED_SLOT("filetransferui::services().transferingFile", filetransferui::services().transferingFile);
VQ_WIRED_SLOT("filetransferui::services().listBlockNotificationApps", filetransferui::services().listBlockNotificationApps);
VQ_WIRED_SLOT("filetransferui::services().deviceName", filetransferui::services().deviceName);
VQ_WIRED_SLOT("filetransferui::services().idcFileShareFinishMessageWithInfo", filetransferui::services().idcFileShareFinishMessageWithInfo);
VQ_WIRED_SLOT("filetransferui::services().showReceivedFileNotice", filetransferui::services().showReceivedFileNotice);
VQ_WIRED_SLOT("filetransferui::services().sideBySideEnable", filetransferui::services().sideBySideEnable);
