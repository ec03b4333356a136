// Opening, the window, listings, sorting, the phone's events, the detach
// notice and closing of the phone file browser.
#include "MTPBrowser/Classes/MTPBrowserWindowController.h"

#include "MTPBrowser/Classes/MTPBrowserListing.h"
#include "MTPBrowser/Classes/MTPBrowserLoadingView.h"
#include "MTPBrowser/Classes/MTPBrowserTableModel.h"
#include "MTPBrowser/Classes/MTPBrowserTexts.h"
#include "MTPBrowser/Classes/MTPBrowserTransferSheet.h"
#include "MTPBrowser/Classes/MTPBrowserView.h"
#include "MTPBrowser/Classes/MTBRenameWindow.h"
#include "MTPBrowser/Classes/RQCommonErrorAlert.h"
#include "MTPBrowser/UIControls/RQCommonAlert.h"
#include "MTPBrowser/UIControls/BrowserHeaderView.h"
#include "MTPBrowser/UIControls/LMBrowserFileFieldCell.h"
#include "MTPBrowser/UIControls/LMBrowserMainView.h"
#include "MTPBrowser/UIControls/LumoTableColors.h"
#include "MTPBrowser/UIControls/RQLumoFont.h"
#include "platform/NotificationCenter.h"
#include "platform/QtLog.h"
#include "platform/RunLoop.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMessageBox>
#include <QTimer>
#include <QVBoxLayout>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

using MTPBrowserTexts::text;
using namespace MTPBrowserRows;

namespace {

constexpr const char* kTag = "MTPBrowser";
const QString kDeviceNotifier = QStringLiteral("RQLUMO_NOTI_DEVICE_NOTIFIER");

QString withoutLastComponent(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

// Browser sessions holding the SDK's device list, one for the process: a
// closed browser's workers may end after a browser opened again on the same
// phone took the list, which releasing it would take from that one. Main
// thread only.
int g_deviceListHolders = 0;
// Releasing the list closes each phone's session, which waits for the
// phone's answer: it runs on a thread of its own, under this lock, which an
// opening browser's worker takes before it reads the list. A release that
// finds a browser took the list since it was asked for does nothing.
std::mutex g_releaseLock;
std::atomic<unsigned> g_listTakings{0};

void holdDeviceList(MTPBrowserSession& session)
{
    if (!std::exchange(session.holdsDeviceList, true)) {
        ++g_deviceListHolders;
        ++g_listTakings;
    }
}

// The last holder releases the list.
void releaseDeviceList(MTPBrowserSession& session)
{
    if (!std::exchange(session.holdsDeviceList, false))
        return;
    if (--g_deviceListHolders == 0 && session.wrapper) {
        std::thread([wrapper = session.wrapper, takings = g_listTakings.load()] {
            std::lock_guard<std::mutex> lock(g_releaseLock);
            if (g_listTakings.load() == takings)
                wrapper->releaseDevice();
        }).detach();
    }
}

// The listener each phone's one event slot holds, by its context: a closed
// browser withdraws its listener late, on a worker, and must not withdraw the
// one a browser opened again on the phone has put there meanwhile.
std::mutex g_eventSlotLock;
std::map<MTP_DEVICE_NODE*, const void*> g_eventSlotOwners;

void withdrawEventListener(MTPSDKWrapper& wrapper, const void* context)
{
    MTP_DEVICE_NODE* device = wrapper.getCurrentDeviceNode();
    std::lock_guard<std::mutex> lock(g_eventSlotLock);
    const auto owner = g_eventSlotOwners.find(device);
    if (owner == g_eventSlotOwners.end() || owner->second != context)
        return;
    g_eventSlotOwners.erase(owner);
    wrapper.registerMtpRequestEventNotifyExCallbackContext(device, nullptr, nullptr);
}

} // namespace

MTPBrowserWindowController::MTPBrowserWindowController()
    : MLPopupWindowController(QStringLiteral("MTPBrowserWindow"))
    , m_session(std::make_shared<MTPBrowserSession>())
{
    m_session->controller = this;
    m_session->beep = [] { QApplication::beep(); };
}

MTPBrowserWindowController::~MTPBrowserWindowController()
{
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    platform::RunLoop::cancelPerforms(this);
    withdrawEvents();
    m_session->isTransferProcess = false;
    if (m_fileNamePopup)
        m_fileNamePopup->done(0);
}

void MTPBrowserWindowController::initWithLocationIDRootPath(const QString& locationId, const QString& rootPath)
{
    // The phone is opened when the window loads, on a worker.
    m_locationID = locationId;
    m_rootPath = rootPath;
    m_errorAlert = std::make_shared<RQCommonErrorAlert>();
    setCurrentMemoryTypeWithApply(0, 0);
}

void MTPBrowserWindowController::setCurrentMemoryTypeWithApply(int apply, int control)
{
    if (apply == 2) {
        m_memoryType = 1;
        m_windowTitle = text(QStringLiteral("MNU_ExteriorMemory"));
    } else if (apply == 1) {
        m_memoryType = 0;
        m_windowTitle = text(QStringLiteral("MNU_InternalMemory"));
    } else {
        m_memoryType = 0;
        m_windowTitle = m_friendlyName.isEmpty() ? QStringLiteral("MTPBrowser") : m_friendlyName;
    }
    if (control == 1 && isWindowLoaded())
        window()->setWindowTitle(m_windowTitle);
}

QWidget* MTPBrowserWindowController::makeWindow()
{
    auto* window = new QWidget(nullptr, Qt::Window);
    window->setObjectName(nibName());
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->setMinimumSize(kMinimumWidth, kMinimumHeight);
    window->resize(640, 460);
    auto* outer = new QVBoxLayout(window);
    outer->setContentsMargins(0, 0, 0, 0);
    m_mainView = new MTPBrowserView(window, 1);
    outer->addWidget(m_mainView);
    auto* layout = new QVBoxLayout(m_mainView);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_currentPathTextField = new QLabel(m_mainView);
    m_currentPathTextField->setObjectName(QStringLiteral("currentPathTextField"));
    m_currentPathTextField->setTextFormat(Qt::PlainText);
    m_currentPathTextField->setContentsMargins(8, 4, 8, 4);
    m_currentPathTextField->setFont(RQLumoFont::fontWithPixelSize(12, false));
    layout->addWidget(m_currentPathTextField);
    m_table = new LMBrowserTableView(m_mainView);
    layout->addWidget(m_table, 1);
    auto* band = new LMBrowserMainView(m_mainView);
    band->setFixedHeight(25);
    layout->addWidget(band);
    m_loadingBGView = new MTPBrowserLoadingView(m_mainView);
    m_loadingBGView->hide();
    m_progressSheet = new MTPBrowserTransferSheet(window);
    return window;
}

void MTPBrowserWindowController::windowDidLoad()
{
    QWidget* own = window();
    LumoTableColors::applyToApplication();
    m_mainView->setViewType(1);
    own->setWindowTitle(m_windowTitle.isEmpty() ? QStringLiteral("MTPBrowser") : m_windowTitle);

    m_browserMenu = new QMenu(QStringLiteral("BrowserPopup"), own);
    // Queued: their dialogs then run from the event loop, not inside the menu's.
    m_browserMenu->addAction(text(QStringLiteral("MNU_AddNewFolder")), this,
                             &MTPBrowserWindowController::actionBrowserMenuItemCreateFolder, Qt::QueuedConnection);
    m_browserMenu->addAction(text(QStringLiteral("MNU_EditName")), this,
                             &MTPBrowserWindowController::actionBrowserMenuItemChangeName, Qt::QueuedConnection);
    m_browserMenu->addAction(text(QStringLiteral("MNU_Delete")), this,
                             &MTPBrowserWindowController::actionBrowserMenuItemDelete, Qt::QueuedConnection);

    m_model = new MTPBrowserTableModel(this);
    m_table->setModel(m_model);
    m_table->setItemDelegate(new LMBrowserFileFieldCell(m_table));
    setColumns();
    connect(m_table, &LMBrowserTableView::rowDoubleClicked, this,
            &MTPBrowserWindowController::listViewRowDoubleClicked);
    connect(m_table->horizontalHeader(), &QHeaderView::sectionClicked, this,
            &MTPBrowserWindowController::sortByColumn);
    m_table->setDragDropHandler(this);
    m_table->setDefaultMenu(m_browserMenu);

    VQ_LOG_INFO(kTag) << "{-ML-} <awakeFromNib> (+)";
    m_session->isDetached = false;
    openPhone();
    VQ_LOG_INFO(kTag) << "{-ML-} <awakeFromNib> (-)";

    m_session->isTransferProcess = false;
    m_progressSheet->end();
    connect(m_progressSheet, &MTPBrowserTransferSheet::cancelRequested, this,
            &MTPBrowserWindowController::OnActionCancelFileTransfer);
    // Posted on the USB notifier's thread: the notice is handed to the main
    // thread, where the browser takes it if it is still there.
    const std::weak_ptr<MTPBrowserSession> weak = m_session;
    platform::NotificationCenter::defaultCenter().addObserver(
        this, kDeviceNotifier, [weak](const platform::Notification& notice) {
            auto deliver = [weak, userInfo = notice.userInfo] {
                const std::shared_ptr<MTPBrowserSession> session = weak.lock();
                if (MTPBrowserWindowController* controller = session ? session->controller.data() : nullptr)
                    controller->onReceiveDeviceNotifierNotification(userInfo);
            };
            if (platform::RunLoop::isMainThread())
                deliver();
            else
                platform::RunLoop::performOnMain(std::move(deliver));
        });
    m_loadingBGView->hide();
    m_table->installEventFilter(this);
    own->installEventFilter(this);
    layoutOverlay();
    MLPopupWindowController::windowDidLoad();
}

void MTPBrowserWindowController::setColumns()
{
    m_headerCells.clear();
    for (const char* key : {"MNU_FileName", "MSG_FileSize"}) {
        auto cell = std::make_unique<BrowserHeaderCell>();
        cell->setTitle(text(QString::fromLatin1(key)));
        m_headerCells.push_back(std::move(cell));
    }
    m_table->browserHeader()->setCells({m_headerCells[0].get(), m_headerCells[1].get()});
    m_table->setColumnWidth(FileName, 300);
}

BrowserHeaderCell* MTPBrowserWindowController::headerCell(int column) const
{
    return column >= 0 && column < int(m_headerCells.size()) ? m_headerCells[std::size_t(column)].get() : nullptr;
}

const QVariantList& MTPBrowserWindowController::rows() const
{
    static const QVariantList none;
    return m_model ? m_model->rows() : none;
}

int MTPBrowserWindowController::findRootIndex() const { return MTPBrowserRows::findRootIndex(rows()); }

void MTPBrowserWindowController::layoutOverlay()
{
    if (m_loadingBGView && m_table)
        m_loadingBGView->setGeometry(m_table->geometry());
}

bool MTPBrowserWindowController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_table && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        layoutOverlay();
    // The user cannot close the window while a listing, deletion or copy runs.
    if (isWindowLoaded() && watched == window() && event->type() == QEvent::Close && !m_closing
        && (m_session->isInGotoFolderFunction || m_session->isTransferProcess)) {
        event->ignore();
        return true;
    }
    return MLPopupWindowController::eventFilter(watched, event);
}

void MTPBrowserWindowController::openPhone()
{
    // Taken before the worker reads the list: a closed browser's last worker
    // ending meanwhile leaves it to this one.
    holdDeviceList(*m_session);
    beginPhoneWork();
    const QString location = m_locationID;
    const QString root = m_rootPath;
    runWorker([location, root](const std::shared_ptr<MTPBrowserSession>& session) {
        // After a closed browser's release of the list under way.
        { std::lock_guard<std::mutex> released(g_releaseLock); }
        auto wrapper = std::make_shared<MTPSDKWrapper>(location, root);
        MTP_STORAGE_NODE* storage = nullptr;
        MTP_FOLDER_NODE* folder = nullptr;
        wrapper->initializeNodeInfoCurrentStorageCurrentFolder(nullptr, &storage, &folder);
        auto listing = std::make_shared<MTPBrowserListing>(MTPBrowserListing::make(
            *wrapper, reinterpret_cast<MTP_COMMON_NODE*>(wrapper->getCurrentDeviceNode()), root, storage));
        platform::RunLoop::performOnMain([session, wrapper, storage, folder, listing] {
            // Kept even when the browser closed meanwhile: the last worker
            // may release the SDK's device list through it.
            session->wrapper = wrapper;
            endPhoneWork(*session);
            if (MTPBrowserWindowController* controller = session->controller.data())
                controller->phoneOpened(wrapper, storage, folder, *listing);
        });
    });
}

void MTPBrowserWindowController::phoneOpened(const std::shared_ptr<MTPSDKWrapper>& wrapper,
                                             MTP_STORAGE_NODE* storage, MTP_FOLDER_NODE* folder,
                                             const MTPBrowserListing& listing)
{
    stopLoadingImage();
    if (isClosing())
        return;
    wrapper->setErrorAlert(m_errorAlert);
    // A detach noticed while the phone was being opened.
    if (m_session->isDetached)
        wrapper->setIsDetached(true);
    m_currentStorageNode = storage;
    m_currentFolderNode = folder;
    applyListing(listing);
    applyPhoneEvents();
}

void MTPBrowserWindowController::runPhoneWork(std::function<bool(MTPSDKWrapper&)> work, const QString& failureKey,
                                              bool listAfterFailure)
{
    if (!m_session->wrapper || !m_model || isClosing())
        return;
    // A listing already runs: the pass after it lists the place it leaves shown.
    if (!work && m_session->isInGotoFolderFunction) {
        m_eventsDirty = true;
        return;
    }
    beginPhoneWork();
    MTP_COMMON_NODE* shown = m_shownNode;
    const QString path = m_currentFolderPath;
    MTP_STORAGE_NODE* storage = m_currentStorageNode;
    runWorker([work = std::move(work), shown, path, storage, failureKey,
               listAfterFailure](const std::shared_ptr<MTPBrowserSession>& session) {
        MTPSDKWrapper& wrapper = *session->wrapper;
        auto listing = std::make_shared<std::optional<MTPBrowserListing>>();
        const bool done = !work || work(wrapper);
        if ((done || listAfterFailure) && shown)
            *listing = MTPBrowserListing::make(wrapper, shown, path, storage);
        platform::RunLoop::performOnMain([session, listing, shown, path, done, failureKey] {
            endPhoneWork(*session);
            MTPBrowserWindowController* controller = session->controller.data();
            if (!controller)
                return;
            controller->listingRefreshed(*listing, shown, path);
            if (!done && !failureKey.isEmpty())
                QTimer::singleShot(0, controller, [controller, failureKey] { controller->showFailure(failureKey); });
        });
    });
}

void MTPBrowserWindowController::beginPhoneWork()
{
    ++m_session->phoneWork;
    m_session->isInGotoFolderFunction = true;
    platform::RunLoop::performAfter(this, "startLoadingImage", 0.1, [this] { startLoadingImage(); });
}

void MTPBrowserWindowController::endPhoneWork(MTPBrowserSession& session)
{
    if (--session.phoneWork <= 0) {
        session.phoneWork = 0;
        session.isInGotoFolderFunction = false;
    }
}

void MTPBrowserWindowController::listingRefreshed(const std::optional<MTPBrowserListing>& listing,
                                                  MTP_COMMON_NODE* shown, const QString& path)
{
    stopLoadingImage();
    if (isClosing())
        return;
    if (listing) {
        // The user moved on meanwhile: the place shown now is listed again.
        if (shown != m_shownNode || path != m_currentFolderPath)
            m_eventsDirty = true;
        else
            applyListing(*listing);
    }
    applyPhoneEvents();
}

void MTPBrowserWindowController::applyListing(const MTPBrowserListing& listing)
{
    if (!listing.node) {
        // Asked from the event loop: a listing runs while the window loads
        // and from queued calls, which go on with the controller afterwards.
        QTimer::singleShot(0, this, &MTPBrowserWindowController::showNoDeviceAlert);
        return;
    }
    if (!listing.friendlyName.isEmpty())
        m_friendlyName = listing.friendlyName;
    switch (listing.kind) {
    case MTP_SIGNATURE_DEVICE:
        m_currentFolderNode = nullptr;
        m_table->setContextMenuPolicy(Qt::NoContextMenu);
        break;
    case MTP_SIGNATURE_STORAGE:
        m_currentFolderNode = nullptr;
        m_table->setContextMenuPolicy(Qt::DefaultContextMenu);
        break;
    case MTP_SIGNATURE_FOLDER:
        m_currentFolderNode = reinterpret_cast<MTP_FOLDER_NODE*>(listing.node);
        m_table->setContextMenuPolicy(Qt::DefaultContextMenu);
        break;
    default:
        break;
    }
    if (listing.titleApply >= 0)
        setCurrentMemoryTypeWithApply(listing.titleApply, 1);
    if (listing.kind >= MTP_SIGNATURE_DEVICE && listing.kind <= MTP_SIGNATURE_FOLDER) {
        m_shownNode = listing.node;
        setRowsAndSelectFirst(listing.rows);
        m_currentPathTextField->setText(listing.displayPath);
    }
    m_currentFolderPath = listing.path;
    registerEvents();
}

void MTPBrowserWindowController::showNoDeviceAlert()
{
    if (isClosing())
        return;
    auto* alert = new QMessageBox(QMessageBox::Warning, QString(), text(QStringLiteral("MSG_AnnouncePopup")),
                                  QMessageBox::NoButton, isWindowLoaded() ? window() : nullptr);
    alert->setObjectName(QStringLiteral("MTPBrowserNoDeviceAlert"));
    alert->setInformativeText(text(QStringLiteral("error_uncaught_exception")));
    alert->addButton(text(QStringLiteral("MNU_Confirm")), QMessageBox::AcceptRole);
    runDialog(alert, [](QDialog&, int) {});
}

void MTPBrowserWindowController::showFailure(const QString& key)
{
    if (isClosing())
        return;
    auto* alert = new RQCommonAlert(text(QStringLiteral("MSG_AnnouncePopup")), text(key), true, false, QString(),
                                    isWindowLoaded() ? window() : nullptr);
    alert->setObjectName(QStringLiteral("MTPBrowserFailureAlert"));
    runDialog(alert, [](QDialog&, int) {});
}

bool MTPBrowserWindowController::runDialog(QDialog* dialog, const std::function<void(QDialog&, int)>& answered)
{
    const QPointer<MTPBrowserWindowController> self(this);
    const QPointer<QDialog> guard(dialog);
    m_runningDialog = dialog;
    const int answer = dialog->exec();
    const bool open = self && !self->isClosing();
    if (guard && open)
        answered(*guard, answer);
    delete guard.data();
    return open;
}

void MTPBrowserWindowController::setRowsAndSelectFirst(const QVariantList& rows)
{
    m_model->setRows(rows);
    if (!rows.isEmpty())
        m_table->selectRow(0);
}

void MTPBrowserWindowController::refreshList() { runPhoneWork({}); }

void MTPBrowserWindowController::listViewRowDoubleClicked(int row)
{
    if (row < 0 || row >= rows().size())
        return;
    // One listing at a time: a double click during one is not a second.
    if (m_session->isInGotoFolderFunction)
        return;
    const QVariant item = rows()[row];
    MTP_COMMON_NODE* node = nodeOf(item);
    if (!node) {
        m_table->clearSelection();
        return;
    }
    const int kind = kindOf(item);
    if (kind == MTP_SIGNATURE_FILE)
        return;
    if (kind == MTP_SIGNATURE_STORAGE) {
        m_currentStorageNode = reinterpret_cast<MTP_STORAGE_NODE*>(node);
        m_session->wrapper->setCurrentStorageNode(m_currentStorageNode);
    }
    beginPhoneWork();
    const QString path = pathOf(item);
    MTP_STORAGE_NODE* storage = m_currentStorageNode;
    runWorker([node, path, storage](const std::shared_ptr<MTPBrowserSession>& session) {
        auto listing = std::make_shared<MTPBrowserListing>(
            MTPBrowserListing::make(*session->wrapper, node, path, storage));
        platform::RunLoop::performOnMain([session, listing] {
            endPhoneWork(*session);
            MTPBrowserWindowController* controller = session->controller.data();
            if (!controller)
                return;
            controller->applyListing(*listing);
            controller->stopLoadingImage();
            controller->m_table->clearSelection();
            controller->applyPhoneEvents();
        });
    });
}

void MTPBrowserWindowController::startLoadingImage()
{
    if (m_session->isInGotoFolderFunction && m_loadingBGView) {
        layoutOverlay();
        m_loadingBGView->show();
        m_loadingBGView->raise();
    }
}

void MTPBrowserWindowController::stopLoadingImage()
{
    // Another listing or change still runs: the overlay stays for it.
    if (m_session->isInGotoFolderFunction)
        return;
    platform::RunLoop::cancelPerforms(this, "startLoadingImage");
    if (m_loadingBGView)
        m_loadingBGView->hide();
}

void MTPBrowserWindowController::sortByColumn(int column)
{
    BrowserHeaderCell* clicked = headerCell(column);
    if (!clicked)
        return;
    m_headerCells[0]->setTitle(text(QStringLiteral("MNU_FileName")));
    m_headerCells[1]->setTitle(text(QStringLiteral("MSG_FileSize")));
    clicked->setIsAscending(!clicked->isAscending());
    const bool ascending = clicked->isAscending();
    clicked->setTitle(clicked->title() + (ascending ? QStringLiteral("  ▲") : QStringLiteral("  ▼")));
    m_model->setSortOrder({column == FileName ? FileName : FileLength, ascending});
    m_table->browserHeader()->setSortColumn(column, ascending);
}

void MTPBrowserWindowController::runWorker(std::function<void(const std::shared_ptr<MTPBrowserSession>&)> body)
{
    std::shared_ptr<MTPBrowserSession> session = m_session;
    ++session->runningThreads;
    std::thread([session, body = std::move(body)]() mutable {
        body(session);
        // The body's captures (the dragged rows, the folder's path) share
        // their data with the window's rows, which the main thread reads and
        // replaces: they are released there, after that thread's own uses,
        // not here. Counted down after the main-thread work the body handed
        // over.
        platform::RunLoop::performOnMain([session, body = std::move(body)] {
            if (--session->runningThreads == 0 && session->releaseWhenIdle)
                releaseDeviceList(*session);
        });
    }).detach();
}

void MTPBrowserWindowController::registerEvents()
{
    // Once per window.
    MTPSDKWrapper* wrapper = m_session->wrapper.get();
    if (m_eventsRegistered || !wrapper || !wrapper->getCurrentDeviceNode())
        return;
    m_eventsRegistered = true;
    m_session->wantsEvents = true;
    if (!m_eventContext)
        m_eventContext = std::make_shared<std::weak_ptr<MTPBrowserSession>>(m_session);
    runWorker([context = m_eventContext](const std::shared_ptr<MTPBrowserSession>& session) {
        MTPSDKWrapper& phone = *session->wrapper;
        MTP_DEVICE_NODE* device = phone.getCurrentDeviceNode();
        std::lock_guard<std::mutex> lock(g_eventSlotLock);
        if (!session->wantsEvents)
            return;
        if (phone.registerMtpRequestEventNotifyExCallbackContext(device, &NotifyCallbackEx, context.get())
            == QXSTATUS_SUCCESS)
            g_eventSlotOwners[device] = context.get();
    });
}

void MTPBrowserWindowController::withdrawEvents()
{
    if (!std::exchange(m_eventsRegistered, false))
        return;
    m_session->wantsEvents = false;
    // The worker keeps the callback's context alive until the phone no
    // longer has it.
    runWorker([context = std::move(m_eventContext)](const std::shared_ptr<MTPBrowserSession>& session) {
        if (session->withdrawProbe)
            session->withdrawProbe();
        if (MTPSDKWrapper* phone = session->wrapper.get())
            withdrawEventListener(*phone, context.get());
    });
}

std::uint32_t MTPBrowserWindowController::NotifyCallbackEx(std::uint32_t code, MTP_COMMON_NODE* node,
                                                           MTP_EVENT_DATA* data, void* context)
{
    if (!context)
        return 0;
    std::shared_ptr<MTPBrowserSession> session = static_cast<std::weak_ptr<MTPBrowserSession>*>(context)->lock();
    if (!session)
        return 0;
    const MTP_EVENT_DATA copy = data ? *data : MTP_EVENT_DATA{};
    // The SDK's thread does not touch the window, and the window does not read
    // the node, which a listing on a worker may write again.
    const int kind = node ? node->Signature : 0;
    platform::RunLoop::performOnMain([session, code, node, kind, copy] {
        if (MTPBrowserWindowController* controller = session->controller.data())
            controller->handleEvent(code, node, kind, copy);
    });
    return 0;
}

void MTPBrowserWindowController::handleEvent(std::uint32_t code, MTP_COMMON_NODE* node, int kind, MTP_EVENT_DATA data)
{
    const int signature = kind;
    switch (code) {
    case MTP_EVENT_STORE_REMOVED:
        VQ_LOG_INFO(kTag) << "EVENTCODE_STOREREMOVED. Signature : " << signature;
        return;
    case MTP_EVENT_STORE_ADDED:
        VQ_LOG_INFO(kTag) << "EVENTCODE_STOREADDED. Signature : " << signature;
        return;
    case MTP_EVENT_OBJECT_ADDED:
    case MTP_EVENT_OBJECT_REMOVED: {
        if (code == MTP_EVENT_OBJECT_REMOVED)
            VQ_LOG_INFO(kTag) << "EVENTCODE_OBJECTREMOVED. Signature : " << signature;
        if (!m_session->wrapper)
            return;
        if (node && m_currentFolderNode && kind == MTP_SIGNATURE_FOLDER
            && node == &m_currentFolderNode->Common)
            m_shownFolderGone = true;
        if (data.Device)
            m_pendingEvents.push_back(data);
        m_eventsDirty = true;
        applyPhoneEvents();
        return;
    }
    default:
        VQ_LOG_INFO(kTag) << QString::asprintf("Invalid Event Code : 0x%0x", code);
        return;
    }
}

void MTPBrowserWindowController::applyPhoneEvents()
{
    // One pass at a time, and none while a listing or deletion runs: the
    // pass after it lists the place it leaves shown.
    if (!m_eventsDirty || m_eventPassRunning || m_session->isInGotoFolderFunction || isClosing()
        || !m_session->wrapper)
        return;
    m_eventsDirty = false;
    m_eventPassRunning = true;
    const std::vector<MTP_EVENT_DATA> events = std::exchange(m_pendingEvents, {});
    // The shown folder itself went: its parent is shown instead.
    const bool upward = std::exchange(m_shownFolderGone, false) && m_currentFolderNode;
    MTP_FOLDER_NODE* folder = m_currentFolderNode;
    MTP_STORAGE_NODE* storage = m_currentStorageNode;
    MTP_COMMON_NODE* shown = m_shownNode;
    const QString path = m_currentFolderPath;
    runWorker([events, upward, folder, storage, shown, path](const std::shared_ptr<MTPBrowserSession>& session) {
        MTPSDKWrapper& wrapper = *session->wrapper;
        for (MTP_EVENT_DATA event : events)
            wrapper.updateMTPBrowserList(&event);
        auto listing = std::make_shared<MTPBrowserListing>(
            upward ? MTPBrowserListing::make(wrapper, wrapper.getParentFolderNode(folder), withoutLastComponent(path),
                                             storage)
                   : MTPBrowserListing::make(wrapper, shown, path, storage));
        platform::RunLoop::performOnMain([session, listing, shown, path] {
            if (MTPBrowserWindowController* controller = session->controller.data())
                controller->phoneEventsApplied(*listing, shown, path);
        });
    });
}

void MTPBrowserWindowController::phoneEventsApplied(const MTPBrowserListing& listing, MTP_COMMON_NODE* shown,
                                                    const QString& path)
{
    m_eventPassRunning = false;
    if (isClosing())
        return;
    // The user moved on meanwhile: the place shown now is listed again.
    if (shown != m_shownNode || path != m_currentFolderPath || m_session->isInGotoFolderFunction)
        m_eventsDirty = true;
    else
        applyListing(listing);
    applyPhoneEvents();
}

void MTPBrowserWindowController::onReceiveDeviceNotifierNotification(const QVariantMap& userInfo)
{
    // On the main thread: only the flags change here.
    const QString location = userInfo.value(QStringLiteral("LocationId")).toString();
    bool numeric = false;
    const int eventType = userInfo.value(QStringLiteral("EventType")).toInt(&numeric);
    if (location.isEmpty() || location.compare(m_locationID, Qt::CaseInsensitive) != 0 || !numeric || eventType != 2)
        return;
    m_session->isDetached = true;
    if (m_session->wrapper)
        m_session->wrapper->setIsDetached(true);
}

void MTPBrowserWindowController::close()
{
    m_closing = true;
    MLPopupWindowController::close();
}

void MTPBrowserWindowController::windowWillClose()
{
    if (hasClosed())
        return;
    m_closing = true;
    m_session->isTransferProcess = false;
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    withdrawEvents();
    if (m_session->runningThreads > 0)
        m_session->releaseWhenIdle = true;
    else
        releaseDeviceList(*m_session);
    if (m_model && m_table)
        m_table->setModel(nullptr);
    // A question still open ends with the browser; its caller then touches nothing.
    for (QDialog* dialog : {static_cast<QDialog*>(m_fileNamePopup.data()), m_runningDialog.data()})
        if (dialog)
            dialog->done(0);
    // So does a copy's send-error alert, which the copy waits on.
    if (m_errorAlert)
        m_errorAlert->end();
    MLPopupWindowController::windowWillClose();
}

void registerMTPBrowser(MLPopupManager& registry)
{
    registry.registerPopupClass(QStringLiteral("MTPBrowserWindowController"),
                                [] { return new MTPBrowserWindowController(); });
}
