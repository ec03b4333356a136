// What the sharing controller needs of the program's windows: the indicator,
// the transfer popups and their registry, the folder chooser, the file cursor,
// alerts and the duplicate question.
#pragma once

#include "KMS/Controller/KMSControllerServices.h"
#include "Veloquin/ConnectionInfo.h"
#include "file_transfer/DestinationFolderChooser.h"

#include <functional>

class AppSharingServices final : public KMSControllerServices {
public:
    // downloads: the registry offered sets show their popups through; info:
    // the connection whose phone is asked about.
    AppSharingServices(FileTransferPopupRegistry* downloads, ConnectionInfo::Ptr info);

    void showIndicator() override;
    void closeIndicator() override;
    void indicatorDidChangePhoneDirection(const QString& direction) override;
    void indicatorAfterEnteringPhone() override;
    void indicatorAfterLeavingPhone() override;
    void setConnectionWorking(bool working) override;
    // The main window's: whether its dashboard is being dragged, and ending that drag.
    void setDashboardDrag(std::function<bool()> isDragging, std::function<void()> drop)
    {
        m_isDashboardDragging = std::move(isDragging);
        m_shouldDropDashboard = std::move(drop);
    }
    bool isDashboardDragging() const override { return m_isDashboardDragging && m_isDashboardDragging(); }
    void shouldDropDashboard() override
    {
        if (m_shouldDropDashboard)
            m_shouldDropDashboard();
    }
    bool isKelvraDevice() const override;
    void didUseDocumentShare() override;
    std::shared_ptr<ZRFileTransferUploadPopupController> showFileUploadConnectingPopup(
        ZRFileTransferUploadPopupControllerDelegate* delegate) override;
    std::shared_ptr<ZRFileTransferDownloadPopupController> showFileDownloadConnectingPopup() override;
    FileTransferPopupRegistry* downloadPopups() override { return m_downloads.m_registry ? &m_downloads : nullptr; }
    DestinationFolderChooser* folderChooser() override { return &m_folderChooser; }
    void closeFileCursorWindow() override;
    void showAlert(const QString& message, const QString& informativeText) override;
    void askDuplicate(qint64 number, const QString& newName,
                      ZRDoublicateFileTrasferDownloadPopupControllerDelegate* delegate,
                      std::function<void()> answered) override;

private:
    // The program's registry, its popups held through leases.
    struct LeasedRegistry : FileTransferPopupRegistry {
        FileTransferPopupRegistry* m_registry = nullptr;
        std::shared_ptr<ZRFileTransferDownloadPopupController> showFileDownloadPopupWithFiles(
            const VQFileList& files, const QString& targetFolder,
            ZRFileTransferDownloadPopupControllerDelegate* delegate) override;
    };

    LeasedRegistry m_downloads;
    ConnectionInfo::Ptr m_info;
    std::function<bool()> m_isDashboardDragging;
    std::function<void()> m_shouldDropDashboard;
    DialogDestinationFolderChooser m_folderChooser;
};
