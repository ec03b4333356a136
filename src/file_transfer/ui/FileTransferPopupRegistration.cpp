// Makers of the transfer popups.
#include "file_transfer/ui/FileTransferPopupRegistration.h"

#include "file_transfer/ui/ZRFileTransferDownloadPopupWindow.h"
#include "file_transfer/ui/ZRFileTransferStopPopupController.h"
#include "file_transfer/ui/ZRFileTransferUploadPopupWindow.h"
#include "file_transfer/ui/ZRSideBySideTransferFilePopup.h"

namespace filetransferui {

// Hands the popup manager one maker for each of the four transfer popups, under the class name
// that the popup itself declares. The lambdas capture nothing and build a popup only when they are
// called, and each call gives a new object. Nothing here keeps the returned pointer, so its
// ownership lies on the caller's side.
void registerFileTransferPopups(MLPopupManager& manager)
{
    manager.registerPopupClass(ZRFileTransferDownloadPopupWindow::className,
                               [] { return new ZRFileTransferDownloadPopupWindow(); });
    manager.registerPopupClass(ZRFileTransferUploadPopupWindow::className,
                               [] { return new ZRFileTransferUploadPopupWindow(); });
    manager.registerPopupClass(ZRFileTransferStopPopupController::className,
                               [] { return new ZRFileTransferStopPopupController(); });
    manager.registerPopupClass(ZRSideBySideTransferFilePopup::className,
                               [] { return new ZRSideBySideTransferFilePopup(); });
}

} // namespace filetransferui
