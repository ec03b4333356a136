// The phone file browser window: the storages, folders and files of the USB
// phone in one list (device, storage and folder levels, ".." first), sorting
// by name or size, navigation on worker threads behind a loading overlay,
// the phone's change events, the detach notice, copies both ways behind a
// sheet, and new folder, rename and delete.
#pragma once

#include "MTPBrowser/Classes/MTBRenameWindow.h"
#include "MTPBrowser/Classes/MTPBrowserLoadingView.h"
#include "MTPBrowser/Classes/MTPBrowserSession.h"
#include "MTPBrowser/Classes/MTPBrowserTransferSheet.h"
#include "MTPBrowser/Classes/MTPBrowserView.h"
#include "MTPBrowser/Classes/MTPConflictRules.h"
#include "MTPBrowser/UIControls/LMBrowserTableView.h"
#include "ui/dashboard/popups/MLPopupManager.h"
#include "ui/dashboard/popups/MLPopupWindowController.h"

#include <QLabel>
#include <QMenu>
#include <QPointer>

#include <optional>

class BrowserHeaderCell;
class MTPBrowserTableModel;
class RQCommonErrorAlert;
struct MTPBrowserListing;

class MTPBrowserWindowController : public MLPopupWindowController,
                                   public MLPhoneBrowserPopup,
                                   public LMBrowserTableDragDropHandler {
    Q_OBJECT
public:
    static constexpr int kMinimumWidth = 501;
    static constexpr int kMinimumHeight = 399;
    static constexpr int kMaxOverwriteRounds = 3;

    MTPBrowserWindowController();
    ~MTPBrowserWindowController() override;

    // MLPhoneBrowserPopup.
    void initWithLocationIDRootPath(const QString& locationId, const QString& rootPath) override;
    void setCurrentMemoryTypeWithApply(int apply, int control);
    // The registry's close (a connection stop) closes even while work runs.
    void close() override;

    // Navigation.
    void listViewRowDoubleClicked(int row);
    void refreshList();
    void sortByColumn(int column);
    int findRootIndex() const;

    // Copies.
    bool readFromPasteboard(const QMimeData* data);
    // The drop target named the folder of a drag out of the list.
    void namesOfPromisedFilesDroppedAtDestination(const QUrl& destination, const QList<int>& rows);
    void OnActionCancelFileTransfer();

    // The list's menu.
    void actionBrowserMenuItemCreateFolder();
    void actionBrowserMenuItemChangeName();
    void actionBrowserMenuItemDelete();

    // LMBrowserTableDragDropHandler.
    bool tableValidateDrop(const QMimeData* data, bool fromThisTable) override;
    bool tableAcceptDrop(const QMimeData* data) override;
    void tableBeginDragOfRows(const QList<int>& rows, const QImage& dragImage) override;

    // State for the program and its tests.
    QString locationID() const { return m_locationID; }
    QString rootPath() const { return m_rootPath; }
    QString windowTitleText() const { return m_windowTitle; }
    int memoryType() const { return m_memoryType; }
    QString currentFolderPath() const { return m_currentFolderPath; }
    QString currentPathText() const { return m_currentPathTextField ? m_currentPathTextField->text() : QString(); }
    MTP_FOLDER_NODE* currentFolderNode() const { return m_currentFolderNode; }
    MTP_STORAGE_NODE* currentStorageNode() const { return m_currentStorageNode; }
    bool isTransferProcess() const { return m_session->isTransferProcess; }
    bool isDetached() const { return m_session->isDetached; }
    bool isListing() const { return m_session->isInGotoFolderFunction; }
    bool isBusy() const { return m_session->runningThreads > 0; }
    const QVariantList& rows() const;
    LMBrowserTableView* browserTableView() const { return m_table; }
    MTPBrowserLoadingView* loadingView() const { return m_loadingBGView; }
    MTPBrowserTransferSheet* transferSheet() const { return m_progressSheet; }
    QMenu* browserMenu() const { return m_browserMenu; }
    BrowserHeaderCell* headerCell(int column) const;
    std::shared_ptr<MTPBrowserSession> session() const { return m_session; }
    MTPSDKWrapper* mtpSDKWrapper() const { return m_session->wrapper.get(); }

    // The event callback the SDK calls on its thread (context: the session).
    static std::uint32_t NotifyCallbackEx(std::uint32_t code, MTP_COMMON_NODE* node, MTP_EVENT_DATA* data,
                                          void* context);
    // The progress callback the SDK calls on the copying thread.
    static std::uint32_t ProgressContentsCallback(std::uint64_t done, std::uint64_t total, void* context);

protected:
    QWidget* makeWindow() override;
    void windowDidLoad() override;
    void windowWillClose() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Listing: the SDK part runs on a worker, the display part on the main thread.
    void applyListing(const MTPBrowserListing& listing);
    // Opens the phone and lists the root on a worker, behind the loading
    // overlay: a phone that answers slowly, or not at all, holds no window.
    void openPhone();
    void phoneOpened(const std::shared_ptr<MTPSDKWrapper>& wrapper, MTP_STORAGE_NODE* storage,
                     MTP_FOLDER_NODE* folder, const MTPBrowserListing& listing);
    // Runs `work` on the phone on a worker, behind the loading overlay, then
    // lists the place shown again there when it answers true (or, with
    // listAfterFailure, whatever it answers); the rows come back to
    // listingRefreshed, and a failure with a failureKey tells the user its
    // text. No phone call runs on the main thread: a folder of thousands of
    // files takes seconds to list.
    void runPhoneWork(std::function<bool(MTPSDKWrapper&)> work, const QString& failureKey = {},
                      bool listAfterFailure = false);
    // A listing or a change on the phone begins on a worker: the overlay
    // covers the list after 0.1 s, until the last running one has ended.
    void beginPhoneWork();
    static void endPhoneWork(MTPBrowserSession& session);
    void listingRefreshed(const std::optional<MTPBrowserListing>& listing, MTP_COMMON_NODE* shown,
                          const QString& path);
    void setRowsAndSelectFirst(const QVariantList& rows);
    void startLoadingImage();
    void stopLoadingImage();
    void setColumns();
    void layoutOverlay();
    void onReceiveDeviceNotifierNotification(const QVariantMap& userInfo);
    // kind: the node's Signature, read on the SDK's thread.
    void handleEvent(std::uint32_t code, MTP_COMMON_NODE* node, int kind, MTP_EVENT_DATA data);
    // The phone's object events are applied, and the shown place listed
    // again, on a worker: a copy holds the phone for a whole file, and the
    // window goes on meanwhile. The rows come back to phoneEventsApplied.
    void applyPhoneEvents();
    void phoneEventsApplied(const MTPBrowserListing& listing, MTP_COMMON_NODE* shown, const QString& path);
    // Both wait for the phone (the SDK's slot is taken under the phone's
    // lock, which a listing, a copy or the SDK's own read of a new object
    // holds while the phone answers): they run on workers, in either order.
    void registerEvents();
    void withdrawEvents();
    // A worker thread holding the session; `body` runs on it.
    void runWorker(std::function<void(const std::shared_ptr<MTPBrowserSession>&)> body);
    // Closed or closing: no dialog, listing or phone call starts any more.
    bool isClosing() const { return m_closing || hasClosed(); }
    // Runs a dialog of the browser (made on the heap, a child of the window)
    // modally, hands it with its answer to `answered` while the browser is
    // still open, and frees it. The connection's end may close the browser,
    // and free this controller with its window and the dialog, inside the
    // dialog's loop: false then, and the caller returns at once, touching
    // nothing of the controller.
    bool runDialog(QDialog* dialog, const std::function<void(QDialog&, int)>& answered);
    void showNoDeviceAlert();
    // The browser's notice with the text of `key`, asked from the event loop.
    void showFailure(const QString& key);

    // Copies (MTPBrowserTransfers.cpp).
    void beginSheet();
    void endTransfer();
    void showEntryLine(int index, int count, const QString& name);
    bool confirmOverwrite(const QString& path, MTPConflictAnswer* answer);
    static void requestUploadFromMTPThread(const std::shared_ptr<MTPBrowserSession>& session, QString destination,
                                           QVariantList rows, bool markedDestination, int memoryType);
    static void requestDownloadFromPCThread(const std::shared_ptr<MTPBrowserSession>& session, QVariantList entries,
                                            QString currentFolderPath, MTP_COMMON_NODE* parent);
    static void deleteFileThread(MTPSDKWrapper& wrapper, const QVariantList& rows);
    QStringList getFileNameList() const;
    // The name dialog over the list, with the names it must not repeat.
    MTBRenameWindow* createFileNamePopup(const QString& name);

    std::shared_ptr<MTPBrowserSession> m_session;
    QString m_locationID;
    QString m_rootPath;
    QString m_windowTitle;
    int m_memoryType = 0;
    // The phone's name as the last listing read it.
    QString m_friendlyName;
    QString m_currentFolderPath;
    MTP_FOLDER_NODE* m_currentFolderNode = nullptr;
    MTP_STORAGE_NODE* m_currentStorageNode = nullptr;
    bool m_closing = false;
    bool m_eventsRegistered = false;
    // The node of the level shown (device, storage or folder).
    MTP_COMMON_NODE* m_shownNode = nullptr;
    // Object events not yet applied, and whether the shown place needs listing again.
    std::vector<MTP_EVENT_DATA> m_pendingEvents;
    bool m_eventsDirty = false;
    bool m_shownFolderGone = false;
    bool m_eventPassRunning = false;

    QPointer<MTPBrowserView> m_mainView;
    QPointer<LMBrowserTableView> m_table;
    QPointer<QLabel> m_currentPathTextField;
    QPointer<MTPBrowserLoadingView> m_loadingBGView;
    QPointer<MTPBrowserTransferSheet> m_progressSheet;
    QPointer<QMenu> m_browserMenu;
    QPointer<MTBRenameWindow> m_fileNamePopup;
    QPointer<QDialog> m_runningDialog;
    // The wrapper's send-error alert, ended when the browser closes.
    std::shared_ptr<RQCommonErrorAlert> m_errorAlert;
    MTPBrowserTableModel* m_model = nullptr;
    std::vector<std::unique_ptr<BrowserHeaderCell>> m_headerCells;
    // The event callback's context: the session, weakly. Shared with the
    // workers that register and withdraw it, so it outlives its registration.
    std::shared_ptr<std::weak_ptr<MTPBrowserSession>> m_eventContext;
};

// Registers the browser as the registry's maker of "MTPBrowserWindowController".
void registerMTPBrowser(MLPopupManager& registry);
