// What the sharing controller needs of the windows and popups around it: the
// indicator, the transfer popups, alerts, the duplicate question, the main
// window's dashboard drag. Every method has a quiet default, so a missing
// window is skipped; the program supplies the real ones.
#pragma once

#include "file_transfer/FileTransferPopups.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class DestinationFolderChooser;

class KMSControllerServices {
public:
    virtual ~KMSControllerServices() = default;

    // The sharing indicator.
    virtual void showIndicator() {}
    virtual void closeIndicator() {}
    virtual void indicatorDidChangePhoneDirection(const QString& direction) {}
    virtual void indicatorAfterEnteringPhone() {}
    virtual void indicatorAfterLeavingPhone() {}

    // The interface's connecting state.
    virtual void setConnectionWorking(bool working) {}
    // The dashboard window is being moved by the user; ends that move.
    virtual bool isDashboardDragging() const { return false; }
    virtual void shouldDropDashboard() {}
    virtual bool isKelvraDevice() const { return false; }
    // The files of a desktop drag in progress (the drag pasteboard), and its clearing.
    virtual QList<QUrl> dragItemsURL() const { return {}; }
    virtual void clearDragPasteboard() {}
    virtual void didUseDocumentShare() {}

    // Transfer popups; none when there is no popup registry.
    virtual std::shared_ptr<ZRFileTransferUploadPopupController> showFileUploadConnectingPopup(
        ZRFileTransferUploadPopupControllerDelegate* delegate)
    {
        return nullptr;
    }
    virtual std::shared_ptr<ZRFileTransferDownloadPopupController> showFileDownloadConnectingPopup() { return nullptr; }
    virtual FileTransferPopupRegistry* downloadPopups() { return nullptr; }
    virtual DestinationFolderChooser* folderChooser() { return nullptr; }
    virtual void closeFileCursorWindow() {}

    // An alert with one confirming button, shown without blocking the caller.
    virtual void showAlert(const QString& message, const QString& informativeText) {}
    // Asks about a colliding file in a window-modal popup. The answer is
    // recorded through the delegate, then answered() runs on the main thread;
    // the caller's step continues there. Without a popup, every file is kept
    // under a new name.
    virtual void askDuplicate(qint64 number, const QString& newName,
                              ZRDoublicateFileTrasferDownloadPopupControllerDelegate* delegate,
                              std::function<void()> answered)
    {
        delegate->keepBothFile();
        answered();
    }
};
