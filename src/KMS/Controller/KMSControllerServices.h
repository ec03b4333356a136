// What the sharing controller needs of the windows and popups around it: the
// indicator, the transfer popups, alerts, the duplicate question, the main
// window's dashboard drag. The program supplies the real ones; a controller
// given none works without windows (no popups, colliding files kept).
#pragma once

#include "file_transfer/FileTransferPopups.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class DestinationFolderChooser;
class KMSFullScreenWindow;

class KMSControllerServices {
public:
    // A duplicate question still open. Dropping it closes the question
    // unanswered: nothing reaches the asker after that.
    class DuplicateQuestion {
    public:
        virtual ~DuplicateQuestion() = default;
    };

    virtual ~KMSControllerServices() = default;

    // The sharing indicator.
    virtual void showIndicator() = 0;
    virtual void closeIndicator() = 0;
    virtual void indicatorDidChangePhoneDirection(const QString& direction) = 0;
    virtual void indicatorAfterEnteringPhone() = 0;
    virtual void indicatorAfterLeavingPhone() = 0;

    // The interface's connecting state.
    virtual void setConnectionWorking(bool working) = 0;
    // The dashboard window is being moved by the user; ends that move.
    virtual bool isDashboardDragging() const = 0;
    virtual void shouldDropDashboard() = 0;
    virtual bool isKelvraDevice() const = 0;
    // The files of a desktop drag in progress (the drag pasteboard), and its clearing.
    virtual QList<QUrl> dragItemsURL() const = 0;
    virtual void clearDragPasteboard() = 0;
    virtual void didUseDocumentShare() = 0;
    // The mirroring full-screen window, whose hidden button column a key
    // brings back instead of reaching the phone; none when there is none.
    virtual KMSFullScreenWindow* fullScreenWindow() = 0;

    // Transfer popups; none when there is no popup registry.
    virtual std::shared_ptr<ZRFileTransferUploadPopupController> showFileUploadConnectingPopup(
        ZRFileTransferUploadPopupControllerDelegate* delegate) = 0;
    // The download popup of a drop that came before the phone's drag; its
    // Cancel calls didCancel. None when another transfer's popup shows.
    virtual std::unique_ptr<FileDownloadConnectingPopup> showFileDownloadConnectingPopup(
        std::function<void()> didCancel) = 0;
    virtual FileTransferPopupRegistry* downloadPopups() = 0;
    // Shared with the sets that ask it; it goes with these services.
    virtual std::shared_ptr<DestinationFolderChooser> folderChooser() = 0;
    virtual void closeFileCursorWindow() = 0;

    // An alert with one confirming button, shown without blocking the caller.
    virtual void showAlert(const QString& message, const QString& informativeText) = 0;
    // Asks about a colliding file in a window-modal popup. The answer is
    // recorded through the delegate, then answered() runs on the main thread;
    // the caller's step continues there. Without a popup, every file is kept
    // under a new name at once. The caller holds the question while it is
    // open (none when it was answered at once) and drops it to close it.
    virtual std::unique_ptr<DuplicateQuestion> askDuplicate(
        qint64 number, const QString& newName, ZRDoublicateFileTrasferDownloadPopupControllerDelegate* delegate,
        std::function<void()> answered) = 0;
};
