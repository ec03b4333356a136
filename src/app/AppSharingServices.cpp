// What the sharing controller needs of the program's windows: the indicator,
// the transfer popups and their registry, the folder chooser, the file cursor,
// alerts and the duplicate question.
#include "app/AppSharingServices.h"

#include "CRM/CRMLogController.h"
#include "KMS/ui/KMSIndicatorWindowController.h"
#include "PSSWindow/PSSFullScreenWindowController.h"
#include "Veloquin/USBDevice.h"
#include "common/ViewUtil.h"
#include "file_transfer/ui/FileCursorWindowController.h"
#include "file_transfer/ui/TransferDelegateBridge.h"
#include "file_transfer/ui/ZRFileTransferSelectOptionPopupController.h"
#include "platform/DesktopDragSelection.h"
#include "platform/RunLoop.h"
#include "ui/dashboard/popups/MLPopupManager.h"
#include "ui/mainwindow/VeloquinMainWindowController.h"

#include <QGuiApplication>
#include <QMessageBox>

namespace {

// A transfer set holds its popup through a lease for as long as the set
// lives or keeps the popup. Let go of before its own clean-up has run, the
// lease ends the popup's run and stops it asking the set: at once on the main
// thread, so the popup never polls a set that is gone and is closed before
// anyone asks the registry for the next one; queued there from elsewhere.
template <class Popup>
void releasePopup(std::shared_ptr<Popup> popup)
{
    // The lambda holds its own shared_ptr copy. The lease's member is destroyed right after the
    // destructor body, so this copy keeps the popup alive until a queued release has run on the
    // main thread.
    auto release = [popup] {
        popup->didFileTransferFinished(true);
        popup->setDelegate(nullptr);
    };
    // A release from another thread is only queued, so the popup may still be up and still hold
    // its delegate when this function returns. Code that needs the popup gone at once must drop
    // the lease on the main thread.
    if (platform::RunLoop::isMainThread())
        release();
    else
        platform::RunLoop::performOnMain(release);
}

// Stands in for the popup under the same interface, so the set uses it like the popup itself while
// the lease's lifetime decides when the popup is let go. The calls forward without a null check,
// so a lease must only be made around an existing popup.
class UploadPopupLease : public ZRFileTransferUploadPopupController {
public:
    explicit UploadPopupLease(std::shared_ptr<ZRFileTransferUploadPopupController> popup) : m_popup(std::move(popup)) {}
    // The popup is passed by value, so releasePopup has its own reference and does not depend on
    // the member that is about to go.
    ~UploadPopupLease() override { releasePopup(m_popup); }
    void setDelegate(ZRFileTransferUploadPopupControllerDelegate* d) override { m_popup->setDelegate(d); }
    void startWithFiles(const VQFileList& files, const QString& folder) override { m_popup->startWithFiles(files, folder); }
    void didFileTransferFinished(bool finished) override { m_popup->didFileTransferFinished(finished); }
    void didStartDownloadingNextFile() override { m_popup->didStartDownloadingNextFile(); }
    void didFailWithError(const platform::ErrorPtr& error) override { m_popup->didFailWithError(error); }

private:
    std::shared_ptr<ZRFileTransferUploadPopupController> m_popup;
};

// The download counterpart of UploadPopupLease, with the same rule of a non-null popup. A call
// added to the interface must be forwarded here too, or it never reaches the real popup.
class DownloadPopupLease : public ZRFileTransferDownloadPopupController {
public:
    explicit DownloadPopupLease(std::shared_ptr<ZRFileTransferDownloadPopupController> popup) : m_popup(std::move(popup)) {}
    ~DownloadPopupLease() override { releasePopup(m_popup); }
    void setDelegate(ZRFileTransferDownloadPopupControllerDelegate* d) override { m_popup->setDelegate(d); }
    void setSavedPath(const QString& path) override { m_popup->setSavedPath(path); }
    void didFileTransferFinished(bool finished) override { m_popup->didFileTransferFinished(finished); }
    void didStartDownloadingNextFile() override { m_popup->didStartDownloadingNextFile(); }
    void didFailWithError(const platform::ErrorPtr& error) override { m_popup->didFailWithError(error); }
    void setEstimatedRemainingTime(double seconds) override { m_popup->setEstimatedRemainingTime(seconds); }
    void didProgressDownloadingFileWithBytes(quint64 bytes) override { m_popup->didProgressDownloadingFileWithBytes(bytes); }
    void setIsReDownload(bool value) override { m_popup->setIsReDownload(value); }

private:
    std::shared_ptr<ZRFileTransferDownloadPopupController> m_popup;
};

// Null stays null. A lease around nothing would look like a usable popup to the caller and then
// dereference null on its first call, at the latest in its destructor.
std::shared_ptr<ZRFileTransferDownloadPopupController> leased(std::shared_ptr<ZRFileTransferDownloadPopupController> popup)
{
    return popup ? std::make_shared<DownloadPopupLease>(std::move(popup)) : nullptr;
}

} // namespace

std::shared_ptr<ZRFileTransferDownloadPopupController> AppSharingServices::LeasedRegistry::showFileDownloadPopupWithFiles(
    const VQFileList& files, const QString& targetFolder, ZRFileTransferDownloadPopupControllerDelegate* delegate)
{
    // The delegate goes straight to the real popup; only the returned handle is wrapped. The
    // caller must therefore keep the lease for as long as the popup should run, since dropping the
    // last reference finishes it.
    return m_registry ? leased(m_registry->showFileDownloadPopupWithFiles(files, targetFolder, delegate)) : nullptr;
}

AppSharingServices::AppSharingServices(FileTransferPopupRegistry* downloads, ConnectionInfo::Ptr info,
                                       VeloquinMainWindowController* mainWindow)
    : m_info(std::move(info))
    , m_mainWindow(mainWindow)
{
    // The registry is borrowed, not owned, and must outlive this object. Passing null is allowed:
    // downloadPopups() then returns null instead of a registry that shows nothing.
    m_downloads.m_registry = downloads;
}

// The indicator is the process-wide instance that the bubbles also close and show again through
// AppSharingToast, so these calls act on state shared with them.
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

// The main window is held by a QPointer, so once it has been destroyed the answer is false, the
// same as when none was given.
bool AppSharingServices::isDashboardDragging() const { return m_mainWindow && m_mainWindow->isDashboardDragging(); }

void AppSharingServices::shouldDropDashboard()
{
    if (m_mainWindow)
        m_mainWindow->shouldDropDashboard();
}

namespace {
// The desktop's drag selection, read only on X11 (Qt's xcb platform).
platform::DesktopDragSelection* desktopDrags()
{
    // The check comes before sharedInstance(), so the selection object is not even reached on
    // other platforms. With "wayland" as the platform name, dragItemsURL() gives an empty list and
    // clearDragPasteboard() does nothing.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    return &platform::DesktopDragSelection::sharedInstance();
}
} // namespace

QList<QUrl> AppSharingServices::dragItemsURL() const
{
    platform::DesktopDragSelection* drags = desktopDrags();
    return drags ? drags->dragItemsURL() : QList<QUrl>();
}

void AppSharingServices::clearDragPasteboard()
{
    if (platform::DesktopDragSelection* drags = desktopDrags())
        drags->clear();
}

bool AppSharingServices::isKelvraDevice() const
{
    // The device is asked for anew on each call because the connection can gain or lose it.
    // Without a connection record or a device the answer is false.
    const USBDevice::Ptr device = m_info ? m_info->usbDevice() : nullptr;
    return device && device->isKelvraDevice();
}

void AppSharingServices::didUseDocumentShare()
{
    CRMLogController::sharedInstance().didUseFunctionWithType(CRMFunctionTypeDocumentShare);
}

bool AppSharingServices::FullScreenMirroring::activateFullScreen() const
{
    // The window is looked up on each call and not created by asking; a stored pointer could
    // outlive it. No window counts as full screen not active.
    const PSSFullScreenWindowController* window = PSSFullScreenWindowController::existingInstance();
    return window && window->activateFullScreen();
}

bool AppSharingServices::FullScreenMirroring::isHide() const
{
    // False also comes back when there is no full-screen window at all, so on its own it does not
    // prove that one is visible.
    const PSSFullScreenWindowController* window = PSSFullScreenWindowController::existingInstance();
    return window && window->isHide();
}

void AppSharingServices::FullScreenMirroring::shouldHideAllFullButtons(bool hide)
{
    if (PSSFullScreenWindowController* window = PSSFullScreenWindowController::existingInstance())
        window->shouldHideAllFullButtons(hide);
}

void AppSharingServices::FullScreenMirroring::shouldOptimizeRect()
{
    if (PSSFullScreenWindowController* window = PSSFullScreenWindowController::existingInstance())
        window->shouldOptimizeRect();
}

std::shared_ptr<ZRFileTransferUploadPopupController> AppSharingServices::showFileUploadConnectingPopup(
    ZRFileTransferUploadPopupControllerDelegate* delegate)
{
    // The popup takes the set's delegate out of the bridge while it is made.
    TransferDelegateBridge bridge;
    // The bridge lives on the stack and ends with this function, so its address must not be kept
    // past the call below.
    bridge.upload = delegate;
    // uploadPopupHandle turns the registry's result into the shared handle that the lease needs. A
    // null handle is returned as null, so the caller has to check for it.
    auto popup = uploadPopupHandle(MLPopupManager::sharedInstance().showFileUploadConnectingPopupDelegate(&bridge));
    return popup ? std::make_shared<UploadPopupLease>(std::move(popup)) : nullptr;
}

std::unique_ptr<FileDownloadConnectingPopup> AppSharingServices::showFileDownloadConnectingPopup(
    std::function<void()> didCancel)
{
    // The leading :: is needed: inside the class the plain name finds this one-argument member and
    // hides the free function. The popup is returned without a lease, as the unique_ptr already
    // ties it to its holder.
    return ::showFileDownloadConnectingPopup(MLPopupManager::sharedInstance(), std::move(didCancel));
}

void AppSharingServices::closeFileCursorWindow() { FileCursorWindowController::sharedInstance().closeWindow(); }

void AppSharingServices::showAlert(const QString& message, const QString& informativeText)
{
    // Shown without a nested loop: the caller may be in the middle of a transfer step.
    auto* box = new QMessageBox(QMessageBox::Warning, message, message, QMessageBox::Ok);
    // The box has no parent and no one keeps its pointer, so it must delete itself on closing;
    // otherwise each alert would stay in memory.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setInformativeText(informativeText);
    // Set before open(), because changing window flags on a visible widget hides it in Qt.
    box->setWindowFlag(Qt::WindowStaysOnTopHint);
    // open() returns at once, so the caller goes on while the alert is still up and learns nothing
    // about when it is closed.
    box->open();
}

namespace {
// The duplicate popup while its asker holds the question.
class OpenDuplicateQuestion final : public KMSControllerServices::DuplicateQuestion {
public:
    // The popup is only watched, not owned: if it is destroyed first, the QPointer turns null and
    // the destructor has nothing to dismiss.
    explicit OpenDuplicateQuestion(ZRFileTransferSelectOptionPopupController* popup) : m_popup(popup) {}
    ~OpenDuplicateQuestion() override
    {
        // Giving up the question takes the popup off the screen, so an asker that goes away leaves
        // no open question behind.
        if (m_popup)
            m_popup->dismiss();
    }

private:
    QPointer<ZRFileTransferSelectOptionPopupController> m_popup;
};
} // namespace

std::unique_ptr<KMSControllerServices::DuplicateQuestion> AppSharingServices::askDuplicate(
    qint64 number, const QString& newName, ZRDoublicateFileTrasferDownloadPopupControllerDelegate* delegate,
    std::function<void()> answered)
{
    auto* popup = new ZRFileTransferSelectOptionPopupController(number, newName);
    // The delegate is set before ask(), so it is in place for any answer once the question is put.
    popup->setDelegated(delegate);
    // The handle exists before the question is put, so it already tracks the popup if that goes
    // away during ask(). The caller must store the returned handle: discarding it dismisses the
    // popup immediately.
    auto question = std::make_unique<OpenDuplicateQuestion>(popup);
    popup->ask(std::move(answered));
    return question;
}
