// Keyboard and mouse sharing of one phone connection: the channel's life
// cycle, input capture with main state 2, pointer and keys to the phone, the
// clipboard both ways, and files both ways (offered, dropped and dragged).
#pragma once

#include "KMS/Controller/KMSControllerServices.h"
#include "KMS/Controller/KMSDragDropWindowController.h"
#include "KMS/KMSCommunicator.h"
#include "KMS/ScreenManager/HIDListener.h"
#include "KMS/ScreenManager/KMSScreenManager.h"
#include "KMS/ScreenManager/KMSScreenManagerDelegate.h"
#include "Veloquin/Controller/VeloquinMainControllerServices.h"
#include "Veloquin/PasteboardManager.h"
#include "file_transfer/KMSFileSetDownloader.h"
#include "file_transfer/KMSFileSetUploader.h"
#include "platform/NotificationCenter.h"
#include "platform/SerialQueue.h"

#include <QStringList>
#include <QUrl>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>

class KMSDownloadSet;

class KMSController : public VQSharingController,
                      public HIDListenerDelegate,
                      public KMSScreenManagerDelegate,
                      public KMSCommunicatorDelegate,
                      public PasteboardManagerDelegate,
                      public KMSFileSetUploaderDelegate,
                      public ZRDoublicateFileTrasferDownloadPopupControllerDelegate,
                      public KMSDragDropViewDelegate {
    Q_OBJECT
public:
    using CommunicatorFactory = std::function<std::shared_ptr<KMSCommunicator>(const ConnectionInfo::Ptr&)>;
    using ScreenManagerSetup = std::function<void(KMSScreenManager&)>;
    // The drag states of phone files.
    enum DragState { DragIdle = 0, DragReady = 1, DroppedBeforeStart = 2, DragStarted = 3, DroppedAfterStart = 4,
                     DragEnded = 5 };
    // Pointer speed until the phone sends its own.
    static constexpr double kInitialMouseSpeed = 1.5;
    // Names longer than this (without extension) are left out of an offer.
    static constexpr int kMaxNameLength = 100;

    explicit KMSController(ConnectionInfo::Ptr connectionInfo);
    ~KMSController() override;
    QString className() const override { return QStringLiteral("KMSController"); }

    void setDelegate(KMSControllerDelegate* delegate) override { m_delegate = delegate; }
    void setKmsSupportSelectionPopup(bool supported) override { m_kmsSupportSelectionPopup = supported; }
    void enableScreenManager(bool enable) override;
    void sendKeyUpMesWithScanCode(int scanCode) override;
    // At quit: answers whether a running transfer is being stopped; the
    // delegate's controllerSafeTerminate follows once it has stopped.
    bool fileTransferStop() override;
    bool isDownLoading() const { return false; }

    void setServices(KMSControllerServices* services);
    // The same, held by the controller for as long as it lives.
    void setServices(std::shared_ptr<KMSControllerServices> services);
    // How the channel and the screen manager are made; the tests point them at loopback and Xvfb.
    void setCommunicatorFactory(CommunicatorFactory factory) { m_communicatorFactory = std::move(factory); }
    void setScreenManagerSetup(ScreenManagerSetup setup) { m_screenManagerSetup = std::move(setup); }

    const std::shared_ptr<KMSCommunicator>& communicator() const { return m_kmsCommunicator; }
    KMSScreenManager* screenManager() const { return m_screenManager.get(); }
    KMSDragDropWindowController* dragDropWindow() const { return m_dragDropWindow.get(); }
    std::shared_ptr<KMSFileSetUploader> uploader() const;
    std::shared_ptr<KMSFileSetDownloader> downloader() const;
    int fileTransferState() const { return m_fileTransferState; }
    double mouseSpeed() const { return m_mouseSpeed; }
    bool isSentKeyboardState() const { return m_isSentKeyboardState; }
    quint64 currentUploadTransferId() const { return m_currentUploadTransferId; }

    // Offers desktop files to the phone (a drag released over the phone).
    void sendFileWithFileURLs(const QList<QUrl>& urls);
    // Discards a dragged set that has not started.
    void cancelDownloader();

    // HIDListenerDelegate
    void hidListenerKeyDownForKeyWithScanCode(HIDListener*, int32_t scanCode) override;
    void hidListenerKeyUpForKeyWithScanCode(HIDListener*, int32_t scanCode) override;

    // KMSScreenManagerDelegate
    void screenManagerActivatedVirtualScreen(KMSScreenManager*, KMSVirtualScreen* screen) override;
    void screenManagerDeactivatedVirtualScreen(KMSScreenManager*, KMSVirtualScreen* screen) override;
    void screenManagerMouseDidMoveInVirtualScreenPosition(KMSScreenManager*, KMSVirtualScreen*, QPointF p) override;
    void screenManagerLeftMouseButtonDownInVirtualScreenPosition(KMSScreenManager*, KMSVirtualScreen*, QPointF p) override;
    void screenManagerLeftMouseButtonUpInVirtualScreenPosition(KMSScreenManager*, KMSVirtualScreen*, QPointF p) override;
    void screenManagerRightMouseButtonDownInVirtualScreenPosition(KMSScreenManager*, KMSVirtualScreen*, QPointF) override;
    void screenManagerRightMouseButtonUpInVirtualScreenPosition(KMSScreenManager*, KMSVirtualScreen*, QPointF) override;
    void screenManagerOtherMouseButtonDownInVirtualScreenPosition(KMSScreenManager*, KMSVirtualScreen*, QPointF) override;
    void screenManagerOtherMouseButtonUpInVirtualScreenPosition(KMSScreenManager*, KMSVirtualScreen*, QPointF) override;
    void screenManagerMouseScrollUpInVirtualScreenPosition(KMSScreenManager*, KMSVirtualScreen*, QPointF p) override;
    void screenManagerMouseScrollDownInVirtualScreenPosition(KMSScreenManager*, KMSVirtualScreen*, QPointF p) override;
    void screenManagerLeftMouseUpInPCScreen(KMSScreenManager*, QScreen*) override;
    void screenManagerLeftMouseDragInPCScreen(KMSScreenManager*, QScreen*) override;
    // The drag pasteboard is cleared: only a drag begun after this counts.
    void screenManagerLeftDownOrMoveInPCScreen(KMSScreenManager*) override;
    void screenManagerKeyDownInVirtualScreenScanCode(KMSScreenManager*, KMSVirtualScreen*, int32_t scanCode) override;
    void screenManagerKeyUpInVirtualScreenScanCode(KMSScreenManager*, KMSVirtualScreen*, int32_t scanCode) override;
    ZROperator* getDownloader() override;

    // KMSCommunicatorDelegate
    void kmsCommunicatorDidGetDisplayResolutionWithWidthHeight(KMSCommunicator*, int width, int height) override;
    void kmsCommunicatorDidReceiveMouseSpeedChangedNotification(KMSCommunicator*, const QVariant& settingNum) override;
    void kmsCommunicatorDidReceiveClipboardText(KMSCommunicator*, const QString& text) override;
    void kmsCommunicatorDidReceiveFileTransferResponse(
        KMSCommunicator*, const std::shared_ptr<KMSInitFileTransferResponseMessage>& response) override;
    void kmsCommunicatorCanSendMoreFileData(KMSCommunicator*) override;
    void kmsCommunicatorDidCancelFileTransferByDevice(KMSCommunicator*) override;
    void kmsCommunicatorDidReceiveFileTransferRequest(
        KMSCommunicator*, const std::shared_ptr<KMSInitFileTransferRequestMessage>& request) override;
    void kmsCommunicatorDidReceiveDragReadyNotification(
        KMSCommunicator*, const std::shared_ptr<KMSDragReadyNotificationMessage>& message) override;
    void kmsCommunicatorDidReceiveDragStartNotification(
        KMSCommunicator*, const std::shared_ptr<KMSDragStartNotificationMessage>& message) override;
    void kmsCommunicatorWillStartFileTransfer(KMSCommunicator*) override;
    void kmsCommunicatorDidReceiveFileData(KMSCommunicator*, const QByteArray& data) override;
    void kmsCommunicatorDidEndFileTransfer(KMSCommunicator*) override;
    void kmsCommunicatorDidFailFileTransfer(KMSCommunicator*) override;
    void kmsCommunicatorDidCancelFileTransfer(KMSCommunicator*) override;

    // PasteboardManagerDelegate
    void pasteboardManagerDidChangeContent(PasteboardManager*) override;

    // KMSFileSetUploaderDelegate (file thread for the chunks)
    void fileSetUploaderWillStartNewFile(KMSFileSetUploader*, const std::shared_ptr<KMSFileInfo>& entry) override;
    void fileSetUploaderSendFileData(KMSFileSetUploader*, const QByteArray& chunk) override;
    void fileSetUploaderDidEndFile(KMSFileSetUploader*, const std::shared_ptr<KMSFileInfo>& entry) override;
    void fileSetUploaderDidCancel(KMSFileSetUploader*) override;

    // The duplicate popup's answers.
    bool replaceFile() override;
    bool noCopyAFile() override;
    bool keepBothFile() override;
    bool applyAllFiles() override;
    bool skipThisFile() override;
    bool cancelAllFiles() override;

    // KMSDragDropViewDelegate: the drop of phone files reported its folder.
    void dropDestinationDirectory(const QString& path) override;

    void childOperatorDidStart(ZROperator* child) override;
    void childOperatorDidStopWithError(ZROperator* child, const platform::ErrorPtr& error) override;

protected:
    void exeStart() override;
    void exeStop() override;

private:
    void sendKey(int32_t scanCode, bool down);
    void virtualScreenKey(int32_t scanCode, bool down);
    void hidKey(int32_t scanCode, bool down);

    struct DuplicateChoice {
        bool replace = false, cancelOne = false, keepBoth = false, applyAll = false, skip = false, cancelAll = false;
        bool any() const { return replace || cancelOne || keepBoth || skip || cancelAll; }
    };
    // An existing entry moved aside for a replacing download, until the new file is whole.
    struct ReplacedEntry {
        QString target;
        QString aside;
    };

    bool filesAreBeingDragged() const;
    void sendClipboardText();
    void observeFileDrops();
    void handleFileDrop(const platform::Notification& notification, const QString& sender);
    bool applyUploaderLimit();
    // True (and logged) while a download set exists: no files go to the phone then.
    bool refuseWhileDownloading() const;
    void endDesktopDrag();
    void startFileSend(const QList<QUrl>& urls);
    // A walked folder selection made ready on the walker's thread: the set's
    // entries read from the disk and its request written out; no request
    // when no item was kept.
    struct FolderOffer {
        qint64 transferId = 0;
        KMSFileSetUploader::Entries entries;
        int invalidNames = 0;
        KMSDataCommonMessage::Ptr request;
    };
    static FolderOffer prepareFolderOffer(const QList<QUrl>& items, qint64 transferId);
    // A folder selection's walk, off the main thread; its end on the main thread.
    void walkFolders(const QList<QUrl>& urls);
    void folderWalkDidEnd(quint64 number, const std::optional<FolderOffer>& offer);
    // Calls off the walk under way: its result, should it still come, is dropped.
    void cancelFolderWalk();
    void offerFiles(const QList<QUrl>& candidates);
    // Sends the set's offer (request, or one made now when none) and shows its popup.
    void offerSet(const std::shared_ptr<KMSFileSetUploader>& set, int invalidNames,
                  const KMSDataCommonMessage::Ptr& request);
    void kmsSafeTerminate();
    // The main thread's part of a transfer set's stop; child is only compared.
    void didStopTransferSet(ZROperator* child, const platform::ErrorPtr& error);

    void setDownloader(std::shared_ptr<KMSDownloadSet> set);
    std::shared_ptr<KMSDownloadSet> downloadSet() const;
    void setUploader(std::shared_ptr<KMSFileSetUploader> set);
    // Starts the dragged set at its drop; false when there is nothing to
    // download and the set was let go.
    bool startTransferFileWhenDroped();
    void dropCalledOff();
    void postSendMeNextFileMessageWhenDragDrop();
    void continueWithDuplicateChoice(const std::shared_ptr<KMSDownloadSet>& set, quint64 index);
    void skipEntry(const std::shared_ptr<KMSDownloadSet>& set, quint64 index);
    void endDraggedSet(const std::shared_ptr<KMSDownloadSet>& set);
    void requestEntry(const std::shared_ptr<KMSDownloadSet>& set, quint64 index);
    bool moveAside(const QString& target);
    void settleReplacedEntry(bool newFileComplete);
    void clearChoices() { m_choice = {}; }
    // Closes an open duplicate question unanswered and forgets the choices:
    // they belong to the set that asked.
    void endDuplicateQuestion();

    const ConnectionInfo::Ptr m_connectionInfo;
    KMSControllerDelegate* m_delegate = nullptr;
    KMSControllerServices* m_services;
    std::shared_ptr<KMSControllerServices> m_ownedServices;
    CommunicatorFactory m_communicatorFactory;
    ScreenManagerSetup m_screenManagerSetup;

    std::shared_ptr<KMSCommunicator> m_kmsCommunicator;
    std::shared_ptr<KMSScreenManager> m_screenManager;
    std::unique_ptr<KMSDragDropWindowController> m_dragDropWindow;
    bool m_registeredAsDelegate = false;

    bool m_shouldSendClipboard = false;
    bool m_isSentKeyboardState = false;
    double m_mouseSpeed = kInitialMouseSpeed;

    // Uploads.
    quint64 m_currentUploadTransferId = 1;
    QList<QUrl> m_fileURLs;
    // The folder walks, one after the other; the number of the last one asked for.
    std::unique_ptr<platform::SerialQueue> m_folderWalker;
    std::shared_ptr<std::atomic<bool>> m_walkCancelled;
    quint64 m_walkNumber = 0;
    bool m_isTerminate = false;

    // Downloads. The sets and the folder plan are read on the file thread.
    mutable std::mutex m_setsMutex;
    std::shared_ptr<KMSFileSetUploader> m_uploader;
    std::shared_ptr<KMSDownloadSet> m_downloader;
    QStringList m_filesDownloadInTransferFolder;
    bool m_isTransferFolder = false;
    bool m_draggedFileShare = false;

    bool m_kmsSupportSelectionPopup = false;
    std::atomic<int> m_fileTransferState{DragIdle};
    bool m_isStartedDragView = false;
    QString m_dowloaderDestinationDirectory;
    // The popup of a drop made before the phone's drag arrived.
    std::unique_ptr<FileDownloadConnectingPopup> m_popupController;
    // The user called that drop off; the phone's drag ends when it arrives.
    bool m_dropCalledOff = false;
    DuplicateChoice m_choice;
    qint64 m_number = 0;
    bool m_askingDuplicate = false;
    std::unique_ptr<KMSControllerServices::DuplicateQuestion> m_duplicateQuestion;
    std::optional<ReplacedEntry> m_replaced;
};
