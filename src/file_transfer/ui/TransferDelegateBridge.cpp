// Handles over registry popups that may close at any time.
#include "file_transfer/ui/TransferDelegateBridge.h"

#include "file_transfer/ui/ZRFileTransferDownloadPopupWindow.h"
#include "file_transfer/ui/ZRFileTransferUploadPopupWindow.h"
#include "platform/QtLog.h"

#include <utility>

// Connects transfer sets with the popups the registry shows. On the way in, records are packed as
// variants and the set's delegate travels in a short-lived bridge; on the way out, the returned
// window is checked by dynamic_cast and wrapped in a handle that holds it through a QPointer. The
// download handle also shares a flag with a signal connection, to know when it must report the end
// itself. The connecting handle is its popup's delegate until a set puts its own in place.
Q_DECLARE_METATYPE(std::shared_ptr<VQFile>)

namespace {

// Calls reach the popup while it is open and do nothing once it has closed.
template <class Interface, class PopupWindow>
class PopupHandle : public Interface {
protected:
    using Popup = PopupWindow;

    explicit PopupHandle(Popup* popup) : m_popup(popup) {}

    // Params and Args are separate packs because the method's parameter types and the passed
    // arguments may differ, for instance a const reference against a plain value; a single pack
    // would fail to deduce.
    template <class... Params, class... Args>
    void forward(void (Popup::*method)(Params...), Args&&... args)
    {
        if (m_popup)
            (m_popup.data()->*method)(std::forward<Args>(args)...);
    }

private:
    // Becomes null when the popup object is destroyed, not when its window closes, so a closed
    // popup that still exists goes on receiving calls.
    QPointer<Popup> m_popup;
};

// Once the close box has closed the popup while the set goes on, the handle
// reports the set's end in its place.
class DownloadPopupHandle : public PopupHandle<ZRFileTransferDownloadPopupController, ZRFileTransferDownloadPopupWindow> {
public:
    explicit DownloadPopupHandle(ZRFileTransferDownloadPopupWindow* popup)
        : PopupHandle(popup), m_endLeftToHandle(std::make_shared<bool>(false))
    {
        // The connection belongs to the popup and can outlive this handle. The lambda therefore
        // holds its own share of the flag and does not capture this.
        QObject::connect(popup, &ZRFileTransferDownloadPopupWindow::closedWhileTransferGoesOn, popup,
                         [left = m_endLeftToHandle] { *left = true; });
    }
    void setDelegate(ZRFileTransferDownloadPopupControllerDelegate* d) override { forward(&Popup::setDelegate, d); }
    void setSavedPath(const QString& path) override
    {
        // A copy stays here because the end may have to be reported when the popup is already
        // gone.
        m_savedPath = path;
        forward(&Popup::setSavedPath, path);
    }
    void didFileTransferFinished(bool finished) override
    {
        forward(&Popup::didFileTransferFinished, finished);
        // The flag is set only by the close box, so a popup that is still open reports by itself
        // and the end is not sent twice. The exchange clears the flag, so a repeated finish stays
        // silent; finished == false leaves it untouched for the real end.
        if (finished && std::exchange(*m_endLeftToHandle, false))
            ZRFileTransferDownloadPopupWindow::reportEndOfSet(QStringLiteral("1"), m_savedPath);
    }
    void didStartDownloadingNextFile() override { forward(&Popup::didStartDownloadingNextFile); }
    // After the close box, an error sends "-1" and uses up the flag, so a
    // didFileTransferFinished(true) that follows does not add a "1".
    void didFailWithError(const platform::ErrorPtr& error) override
    {
        forward(&Popup::didFailWithError, error);
        // As an open popup does, the phone hears that the set did not complete.
        if (std::exchange(*m_endLeftToHandle, false))
            ZRFileTransferDownloadPopupWindow::reportEndOfSet(QStringLiteral("-1"), m_savedPath);
    }
    void setEstimatedRemainingTime(double seconds) override { forward(&Popup::setEstimatedRemainingTime, seconds); }
    void didProgressDownloadingFileWithBytes(quint64 bytes) override { forward(&Popup::didProgressDownloadingFileWithBytes, bytes); }
    void setIsReDownload(bool value) override { forward(&Popup::setIsReDownload, value); }

private:
    QString m_savedPath;
    std::shared_ptr<bool> m_endLeftToHandle;
};

class UploadPopupHandle : public PopupHandle<ZRFileTransferUploadPopupController, ZRFileTransferUploadPopupWindow> {
public:
    explicit UploadPopupHandle(ZRFileTransferUploadPopupWindow* popup) : PopupHandle(popup) {}
    void setDelegate(ZRFileTransferUploadPopupControllerDelegate* d) override { forward(&Popup::setDelegate, d); }
    void startWithFiles(const VQFileList& files, const QString& folder) override { forward(&Popup::startWithFiles, files, folder); }
    void didFileTransferFinished(bool finished) override { forward(&Popup::didFileTransferFinished, finished); }
    void didStartDownloadingNextFile() override { forward(&Popup::didStartDownloadingNextFile); }
    void didFailWithError(const platform::ErrorPtr& error) override { forward(&Popup::didFailWithError, error); }
};

// The connecting popup answers its Cancel itself while no set has taken it over.
class ConnectingPopupHandle final : public FileDownloadConnectingPopup,
                                   public ZRFileTransferDownloadPopupControllerDelegate {
public:
    explicit ConnectingPopupHandle(std::function<void()> didCancel) : m_didCancel(std::move(didCancel)) {}
    // Closes the popup only while this handle is still its delegate; one that a set has taken over
    // stays open.
    ~ConnectingPopupHandle() override { close(); }

    // Kept only when the registry made the popup for this request.
    bool attach(MLPopupWindowController* shown)
    {
        auto* popup = dynamic_cast<ZRFileTransferDownloadPopupWindow*>(shown);
        // Refusing leaves m_popup null, so the destructor of the dropped handle does not close the
        // other transfer's popup.
        if (!popup || popup->delegate() != this)
            return false;
        m_popup = popup;
        return true;
    }
    bool isOpen() const override { return owned() && m_popup->isOpen(); }
    void close() override
    {
        if (!owned())
            return;
        // Clearing the delegate first makes owned() false, so a second close, such as the
        // destructor's, returns early and the popup keeps no pointer to a handle that may be going
        // away.
        m_popup->setDelegate(nullptr);
        m_popup->close();
    }
    void fileTransferPopupControllerDidCancelByUser() override
    {
        // The owner may let this handle go from its callback: nothing of it is used after.
        const QPointer<ZRFileTransferDownloadPopupWindow> popup = m_popup;
        const std::function<void()> didCancel = m_didCancel;
        if (popup) {
            // The popup marks itself cancelled before it calls the delegate, so finishing it with
            // true closes it and sends "-1", not "1".
            popup->setDelegate(nullptr);
            popup->didFileTransferFinished(true);
        }
        if (didCancel)
            didCancel();
    }

private:
    // The test behind isOpen and close. Once a set installs its own delegate this turns false, and
    // the handle reports closed and leaves the popup alone.
    bool owned() const { return m_popup && m_popup->delegate() == this; }

    QPointer<ZRFileTransferDownloadPopupWindow> m_popup;
    const std::function<void()> m_didCancel;
};

} // namespace

QVariantList TransferDelegateBridge::variantsFromRecords(const VQFileList& files)
{
    QVariantList variants;
    for (const auto& file : files)
        variants.append(QVariant::fromValue(file));
    return variants;
}

VQFileList TransferDelegateBridge::recordsFromVariants(const QVariantList& files)
{
    VQFileList records;
    for (const QVariant& v : files) {
        // Entries of another type are dropped, so the result can be shorter than the input. A null
        // record pointer still converts and is kept, which is why readers of the list check for
        // null.
        if (v.canConvert<std::shared_ptr<VQFile>>())
            records.append(v.value<std::shared_ptr<VQFile>>());
    }
    return records;
}

std::shared_ptr<ZRFileTransferDownloadPopupController> MLPopupTransferRegistry::showFileDownloadPopupWithFiles(
    const VQFileList& files, const QString& targetFolder, ZRFileTransferDownloadPopupControllerDelegate* delegate)
{
    // A local bridge is enough for the popup: setTransferDelegate copies the download pointer out
    // and keeps nothing of the bridge. The delegate itself must stay valid for as long as the
    // popup holds it.
    TransferDelegateBridge bridge;
    bridge.download = delegate;
    auto* popup = dynamic_cast<ZRFileTransferDownloadPopupWindow*>(m_manager.showFileDownloadPopupWithFilesTargetFolderDelegate(
        TransferDelegateBridge::variantsFromRecords(files), targetFolder, &bridge));
    if (!popup)
        return nullptr;
    // The registry brought another transfer's popup forward: this set runs
    // without one rather than take that one's files and Cancel.
    if (popup->delegate() != delegate) {
        VQ_LOG_WARN("MLPopupTransferRegistry") << "another transfer's download popup shows: this set has none";
        return nullptr;
    }
    return std::make_shared<DownloadPopupHandle>(popup);
}

std::shared_ptr<ZRFileTransferUploadPopupController> uploadPopupHandle(MLPopupWindowController* popup)
{
    auto* upload = dynamic_cast<ZRFileTransferUploadPopupWindow*>(popup);
    // A null popup or one of another kind fails the cast and yields a null handle, so callers must
    // check the result.
    return upload ? std::make_shared<UploadPopupHandle>(upload) : nullptr;
}

std::shared_ptr<ZRFileTransferDownloadPopupController> downloadPopupHandle(MLPopupWindowController* popup)
{
    auto* download = dynamic_cast<ZRFileTransferDownloadPopupWindow*>(popup);
    return download ? std::make_shared<DownloadPopupHandle>(download) : nullptr;
}

std::unique_ptr<FileDownloadConnectingPopup> showFileDownloadConnectingPopup(MLPopupManager& manager,
                                                                            std::function<void()> didCancel)
{
    // The handle is made before the popup because its address is the delegate the popup receives.
    // Moving the unique_ptr out to the caller does not change that address.
    auto handle = std::make_unique<ConnectingPopupHandle>(std::move(didCancel));
    TransferDelegateBridge bridge;
    bridge.download = handle.get();
    if (!handle->attach(manager.showFileDownloadConnectingPopupDelegate(&bridge)))
        return nullptr;
    return handle;
}
