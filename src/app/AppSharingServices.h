// What the sharing controller needs of the program's windows: the indicator,
// the transfer popups and their registry, the folder chooser, the file cursor,
// alerts, the duplicate question, the dashboard window's drag and the
// full-screen mirroring window.
#pragma once

#include "KMS/Controller/KMSControllerServices.h"
#include "KMS/KMSCommunicatorDelegate.h"
#include "Veloquin/ConnectionInfo.h"
#include "file_transfer/DestinationFolderChooser.h"

#include <QPointer>

class VeloquinMainWindowController;

class AppSharingServices final : public KMSControllerServices {
public:
    // downloads: the registry offered sets show their popups through; info:
    // the connection whose phone is asked about; mainWindow: the main window
    // controller whose dashboard the user may be dragging (none: never).
    AppSharingServices(FileTransferPopupRegistry* downloads, ConnectionInfo::Ptr info,
                       VeloquinMainWindowController* mainWindow = nullptr);

    void showIndicator() override;
    void closeIndicator() override;
    void indicatorDidChangePhoneDirection(const QString& direction) override;
    void indicatorAfterEnteringPhone() override;
    void indicatorAfterLeavingPhone() override;
    void setConnectionWorking(bool working) override;
    bool isDashboardDragging() const override;
    void shouldDropDashboard() override;
    bool isKelvraDevice() const override;
    // The files of a drag begun on the desktop since the last clearing (the X11
    // drag selection); none on another platform.
    QList<QUrl> dragItemsURL() const override;
    void clearDragPasteboard() override;
    void didUseDocumentShare() override;
    KMSFullScreenWindow* fullScreenWindow() override { return &m_fullScreen; }
    std::shared_ptr<ZRFileTransferUploadPopupController> showFileUploadConnectingPopup(
        ZRFileTransferUploadPopupControllerDelegate* delegate) override;
    std::unique_ptr<FileDownloadConnectingPopup> showFileDownloadConnectingPopup(std::function<void()> didCancel) override;
    FileTransferPopupRegistry* downloadPopups() override { return m_downloads.m_registry ? &m_downloads : nullptr; }
    std::shared_ptr<DestinationFolderChooser> folderChooser() override { return m_folderChooser; }
    void closeFileCursorWindow() override;
    void showAlert(const QString& message, const QString& informativeText) override;
    std::unique_ptr<DuplicateQuestion> askDuplicate(qint64 number, const QString& newName,
                                                    ZRDoublicateFileTrasferDownloadPopupControllerDelegate* delegate,
                                                    std::function<void()> answered) override;

private:
    // The process's full-screen mirroring window, once it exists.
    struct FullScreenMirroring final : KMSFullScreenWindow {
        bool activateFullScreen() const override;
        bool isHide() const override;
        void shouldHideAllFullButtons(bool hide) override;
        void shouldOptimizeRect() override;
    };

    // The program's registry, its popups held through leases.
    struct LeasedRegistry : FileTransferPopupRegistry {
        FileTransferPopupRegistry* m_registry = nullptr;
        std::shared_ptr<ZRFileTransferDownloadPopupController> showFileDownloadPopupWithFiles(
            const VQFileList& files, const QString& targetFolder,
            ZRFileTransferDownloadPopupControllerDelegate* delegate) override;
    };

    LeasedRegistry m_downloads;
    ConnectionInfo::Ptr m_info;
    QPointer<VeloquinMainWindowController> m_mainWindow;
    // A set that outlives these services finds the chooser gone, not freed.
    std::shared_ptr<DialogDestinationFolderChooser> m_folderChooser = std::make_shared<DialogDestinationFolderChooser>();
    FullScreenMirroring m_fullScreen;
};
