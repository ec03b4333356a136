// What the sharing controller needs of the program's windows: the indicator,
// the transfer popups and their registry, the folder chooser, the file cursor,
// alerts and the duplicate question.
#include "app/AppSharingServices.h"

#include "CRM/CRMLogController.h"
#include "KMS/ui/KMSIndicatorWindowController.h"
#include "common/ViewUtil.h"
#include "file_transfer/ui/FileCursorWindowController.h"
#include "file_transfer/ui/TransferDelegateBridge.h"
#include "file_transfer/ui/ZRFileTransferSelectOptionPopupController.h"
#include "ui/dashboard/popups/MLPopupManager.h"

#include <QMessageBox>

AppSharingServices::AppSharingServices(FileTransferPopupRegistry* downloads, std::function<bool()> isKelvraDevice)
    : m_downloads(downloads), m_isKelvraDevice(std::move(isKelvraDevice))
{
}

void AppSharingServices::showIndicator() { KMSIndicatorWindowController::sharedInstance().showWindow(); }

void AppSharingServices::closeIndicator() { KMSIndicatorWindowController::sharedInstance().closeIndicatorWindow(); }

void AppSharingServices::indicatorDidChangePhoneDirection(const QString& direction)
{
    KMSIndicatorWindowController::sharedInstance().didChangePhoneDirection(direction);
}

void AppSharingServices::indicatorAfterEnteringPhone()
{
    KMSIndicatorWindowController::sharedInstance().showIndicatorWindowAfterEnteringPhone();
}

void AppSharingServices::indicatorAfterLeavingPhone()
{
    KMSIndicatorWindowController::sharedInstance().showIndicatorWindowAfterLeavingPhone();
}

void AppSharingServices::setConnectionWorking(bool working) { ViewUtil::OnConnectionWorking(working); }

bool AppSharingServices::isKelvraDevice() const { return m_isKelvraDevice && m_isKelvraDevice(); }

void AppSharingServices::didUseDocumentShare()
{
    CRMLogController::sharedInstance().didUseFunctionWithType(CRMFunctionTypeDocumentShare);
}

std::shared_ptr<ZRFileTransferUploadPopupController> AppSharingServices::showFileUploadConnectingPopup(
    ZRFileTransferUploadPopupControllerDelegate* delegate)
{
    // The popup takes the set's delegate out of the bridge while it is shown.
    TransferDelegateBridge bridge;
    bridge.upload = delegate;
    return uploadPopupHandle(MLPopupManager::sharedInstance().showFileUploadConnectingPopupDelegate(&bridge));
}

std::shared_ptr<ZRFileTransferDownloadPopupController> AppSharingServices::showFileDownloadConnectingPopup()
{
    return downloadPopupHandle(MLPopupManager::sharedInstance().showFileDownloadConnectingPopupDelegate(nullptr));
}

void AppSharingServices::closeFileCursorWindow() { FileCursorWindowController::sharedInstance().closeWindow(); }

void AppSharingServices::showAlert(const QString& message, const QString& informativeText)
{
    auto* box = new QMessageBox(QMessageBox::Warning, message, message, QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setInformativeText(informativeText);
    box->setWindowFlag(Qt::WindowStaysOnTopHint);
    box->open();
}

void AppSharingServices::askDuplicate(qint64 number, const QString& newName,
                                      ZRDoublicateFileTrasferDownloadPopupControllerDelegate* delegate,
                                      std::function<void()> answered)
{
    auto* popup = new ZRFileTransferSelectOptionPopupController(number, newName);
    popup->setDelegated(delegate);
    popup->ask(std::move(answered));
}
