// What the sharing controller needs of the program's windows: the indicator,
// the transfer popups and their registry, the folder chooser, the file cursor,
// alerts and the duplicate question.
#pragma once

#include "KMS/Controller/KMSControllerServices.h"
#include "file_transfer/DestinationFolderChooser.h"

#include <functional>

class AppSharingServices final : public KMSControllerServices {
public:
    // isKelvraDevice answers for the connected phone.
    AppSharingServices(FileTransferPopupRegistry* downloads, std::function<bool()> isKelvraDevice);

    void showIndicator() override;
    void closeIndicator() override;
    void indicatorDidChangePhoneDirection(const QString& direction) override;
    void indicatorAfterEnteringPhone() override;
    void indicatorAfterLeavingPhone() override;
    void setConnectionWorking(bool working) override;
    bool isKelvraDevice() const override;
    void didUseDocumentShare() override;
    std::shared_ptr<ZRFileTransferUploadPopupController> showFileUploadConnectingPopup(
        ZRFileTransferUploadPopupControllerDelegate* delegate) override;
    std::shared_ptr<ZRFileTransferDownloadPopupController> showFileDownloadConnectingPopup() override;
    FileTransferPopupRegistry* downloadPopups() override { return m_downloads; }
    DestinationFolderChooser* folderChooser() override { return &m_folderChooser; }
    void closeFileCursorWindow() override;
    void showAlert(const QString& message, const QString& informativeText) override;
    void askDuplicate(qint64 number, const QString& newName,
                      ZRDoublicateFileTrasferDownloadPopupControllerDelegate* delegate,
                      std::function<void()> answered) override;

private:
    FileTransferPopupRegistry* m_downloads;
    std::function<bool()> m_isKelvraDevice;
    DialogDestinationFolderChooser m_folderChooser;
};
