// The answers of a sharing controller without the program's windows: nothing
// shows, no desktop drag is seen, and every colliding file is kept under a new
// name. The controller uses them when it was given no services; test doubles
// start from them.
#pragma once

#include "KMS/Controller/KMSControllerServices.h"
#include "file_transfer/FileTransferPopups.h"

class KMSControllerQuietAnswers : public KMSControllerServices {
public:
    void showIndicator() override {}
    void closeIndicator() override {}
    void indicatorDidChangePhoneDirection(const QString&) override {}
    void indicatorAfterEnteringPhone() override {}
    void indicatorAfterLeavingPhone() override {}
    void setConnectionWorking(bool) override {}
    bool isDashboardDragging() const override { return false; }
    void shouldDropDashboard() override {}
    bool isKelvraDevice() const override { return false; }
    QList<QUrl> dragItemsURL() const override { return {}; }
    void clearDragPasteboard() override {}
    void didUseDocumentShare() override {}
    KMSFullScreenWindow* fullScreenWindow() override { return nullptr; }
    std::shared_ptr<ZRFileTransferUploadPopupController> showFileUploadConnectingPopup(
        ZRFileTransferUploadPopupControllerDelegate*) override
    {
        return nullptr;
    }
    std::unique_ptr<FileDownloadConnectingPopup> showFileDownloadConnectingPopup(std::function<void()>) override
    {
        return nullptr;
    }
    FileTransferPopupRegistry* downloadPopups() override { return nullptr; }
    std::shared_ptr<DestinationFolderChooser> folderChooser() override { return nullptr; }
    void closeFileCursorWindow() override {}
    void showAlert(const QString&, const QString&) override {}
    std::unique_ptr<DuplicateQuestion> askDuplicate(qint64, const QString&,
                                                    ZRDoublicateFileTrasferDownloadPopupControllerDelegate* delegate,
                                                    std::function<void()> answered) override
    {
        delegate->keepBothFile();
        answered();
        return nullptr;
    }
};
