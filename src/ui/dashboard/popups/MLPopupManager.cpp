// The registry's show paths, its repair of half-registered classes, and
// closing one or all popups.
#include "ui/dashboard/popups/MLPopupManager.h"

#include "platform/NotificationCenter.h"
#include "platform/QtLog.h"
#include "platform/WindowLevels.h"
#include "ui/dashboard/popups/PopupServices.h"


namespace {

// Keeps one registered popup per class name and shows it again instead of building a second.
// m_shownPopupDic holds the objects and m_shownPopupArray the names listed by the show paths;
// lookupAndRepair() compares the two before a new popup is made. A show path then creates the
// popup, registers it, sets it up, lists its name and brings up its window, with small differences
// in order. A closing popup is taken out of both records by popupWillClose(). One flag,
// m_isShowDownloadConnecting, links the connecting popups to the later arrival of a download's
// files.
const char* const kTag = "MLPopupManager";

const QString kHelp = QStringLiteral("HelpPopupWindowController");
const QString kAbout = QStringLiteral("ZRAboutVeloquinWindowController");
const QString kLicense = QStringLiteral("LicenseInfoWindowController");
const QString kChecking = QStringLiteral("ZRCheckingLiveUpdatePopup");
const QString kLatest = QStringLiteral("ZRLiveUpdateLatestVersionPopup");
const QString kCheckFailed = QStringLiteral("ZRLiveUpdateCheckFailedPopup");
const QString kFeature = QStringLiteral("LiveUpdateFeature");
const QString kBrowser = QStringLiteral("MTPBrowserWindowController");
const QString kDownload = QStringLiteral("ZRFileTransferDownloadPopupController");
const QString kUpload = QStringLiteral("ZRFileTransferUploadPopupController");
const QString kStop = QStringLiteral("ZRFileTransferStopPopupController");
const QString kSideBySide = QStringLiteral("ZRSideBySideTransferFilePopup");
const QString kResolution = QStringLiteral("ZRStopWhenChangeResolutionWindowController");

constexpr int kTransferStyle = popups::MLPopupRecentWindowLevel | popups::MLPopupCenterOnPointerScreen;

void bringToFrontAsKey(MLPopupWindowController* popup)
{
    // A popup that has no window is passed over.
    if (QWidget* window = popup->window()) {
        window->show();
        window->raise();
        window->activateWindow();
    }
}

template <class Interface>
Interface* as(MLPopupWindowController* popup, const QString& className)
{
    // The show paths go on even when this gives null; only the set-up that needs the interface is
    // left out.
    auto* result = dynamic_cast<Interface*>(popup);
    if (!result)
        VQ_LOG_WARN(kTag) << className << " lacks the calls its path needs";
    return result;
}

}  // namespace

MLPopupManager& MLPopupManager::sharedInstance()
{
    static MLPopupManager instance;
    return instance;
}

MLPopupManager::MLPopupManager() { initManager(); }

MLPopupManager::~MLPopupManager()
{
    // The observer's lambda holds this, so it must be removed before the object is gone.
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    for (const auto& popup : std::as_const(m_shownPopupDic)) {
        if (popup) {
            // A popup may outlive the manager and would otherwise keep a pointer to a destroyed
            // delegate.
            popup->setPopupDelegate(nullptr);
            popup->setIgnoreNotify(true);
        }
    }
}

void MLPopupManager::initManager()
{
    m_shownPopupDic.clear();
    m_shownPopupArray.clear();
    auto& center = platform::NotificationCenter::defaultCenter();
    // Removing first keeps a repeated call from leaving two observers for the same notification.
    center.removeObserver(this);
    center.addObserver(this, QStringLiteral("ShowFileTransferStopPopup"),
                       [this](const platform::Notification& note) { showFileTransferStopPopup(note.userInfo); });
}

void MLPopupManager::registerPopupClass(const QString& className, Maker maker) { m_makers[className] = std::move(maker); }

void MLPopupManager::unregisterPopupClass(const QString& className) { m_makers.remove(className); }

MLPopupWindowController* MLPopupManager::popupForClass(const QString& className) const
{
    return m_shownPopupDic.value(className);
}

int MLPopupManager::shownPopupCount() const
{
    int count = 0;
    // Entries whose pointer is null are not counted, so the result can be less than the
    // dictionary's size.
    for (const auto& popup : m_shownPopupDic)
        count += popup ? 1 : 0;
    return count;
}

void MLPopupManager::registerInstanceForTesting(const QString& className, MLPopupWindowController* popup)
{
    registerPopup(className, popup);
}

// ---- bookkeeping ------------------------------------------------------------

MLPopupWindowController* MLPopupManager::lookupAndRepair(const QString& className)
{
    // Both records must agree. A listed name with an object: that popup is shown again and
    // returned. A listed name without one: the name is dropped. An entry that is not listed: it is
    // released. The last two return null, which tells the caller to build a new popup.
    MLPopupWindowController* instance = m_shownPopupDic.value(className);
    const bool listed = m_shownPopupArray.contains(className);
    if (listed && instance) {
        instance->showWindow();
        VQ_LOG_INFO(kTag) << "{-ML-} " << className << " already exist return";
        return instance;
    }
    if (listed)
        m_shownPopupArray.removeAll(className);
    else if (m_shownPopupDic.contains(className))
        releasePopupObject(className);
    return nullptr;
}

MLPopupWindowController* MLPopupManager::create(const QString& className)
{
    // A class without a maker and a maker that returns null end the same way, with a warning and
    // null.
    const auto maker = m_makers.value(className);
    MLPopupWindowController* popup = maker ? maker() : nullptr;
    if (!popup)
        VQ_LOG_WARN(kTag) << "cannot create " << className << ": nothing shown";
    return popup;
}

void MLPopupManager::registerPopup(const QString& className, MLPopupWindowController* popup)
{
    // An earlier entry under the name is overwritten without being closed, so the show paths run
    // lookupAndRepair() first.
    m_shownPopupDic[className] = popup;
    popup->setPopupDelegate(this);
}

void MLPopupManager::appendClass(const QString& className)
{
    // Removing first keeps the name listed once; a repeated call moves it to the end.
    m_shownPopupArray.removeAll(className);
    m_shownPopupArray.append(className);
}

void MLPopupManager::releasePopupObject(const QString& className)
{
    // The pointer is null when the object is already gone; then only the two records are cleaned
    // up.
    const QPointer<MLPopupWindowController> popup = m_shownPopupDic.take(className);
    m_shownPopupArray.removeAll(className);
    if (!popup)
        return;
    // A popup whose window is still open deletes itself when it closes; its
    // report then finds another popup (or none) under the name and is ignored.
    if (!popup->isWindowLoaded() || !popup->window()->isVisible())
        popup->deleteLater();
}

// ---- show paths -------------------------------------------------------------

void MLPopupManager::showGeneric(const QString& className, ShowVariant variant)
{
    // The lookup has already shown an existing popup, so nothing is left to do.
    if (lookupAndRepair(className))
        return;
    MLPopupWindowController* popup = create(className);
    if (!popup)
        return;
    // Registered before it shows, so that a popup which closes at once is found by
    // popupWillClose(). Its name is still appended below; the next lookupAndRepair() then drops it
    // as a name without an object.
    registerPopup(className, popup);
    if (variant == ShowVariant::Popup) {
        popup->showWindow();
    }
    else if (variant == ShowVariant::PopupMore) {
        // Above a full-screen mirroring window instead of leaving it.
        bringToFrontAsKey(popup);
        platform::WindowLevels::sharedInstance().setLevel(popup->window(), platform::WindowLevel::ScreenSaver);
    }
    appendClass(className);
    // PopupMore comes forward a second time here, after its level has changed. For
    // PopupMoreNoLevel this is the first time its window is shown.
    if (variant != ShowVariant::Popup)
        bringToFrontAsKey(popup);
}

MLPopupWindowController* MLPopupManager::showTransferPopup(
    const QString& className, const std::function<void(MLPopupWindowController*)>& setUp)
{
    // Builds without looking for an existing popup, so the caller must have done that. setUp runs
    // before the window shows and before this method returns, which is why a caller's lambda may
    // capture its arguments by reference.
    MLPopupWindowController* popup = create(className);
    if (!popup)
        return nullptr;
    registerPopup(className, popup);
    popup->setShowedWindowStyle(kTransferStyle);
    setUp(popup);
    appendClass(className);
    popup->showWindow();
    return popup;
}

// The help page opens in the desktop browser and the popup only says so: it
// rises above full-screen mirroring, which it does not leave, and otherwise
// keeps the level of the window the user works in, so the page comes above it.
void MLPopupManager::showHelpPopup()
{
    // An unset service counts as no full-screen window.
    const auto& fullScreen = popups::services().isFullScreenWindowVisible;
    showGeneric(kHelp, fullScreen && fullScreen() ? ShowVariant::PopupMore : ShowVariant::PopupMoreNoLevel);
}

// The application comes forward with the About window (its last step).
void MLPopupManager::showAboutPopup() { showGeneric(kAbout, ShowVariant::PopupMoreNoLevel); }

void MLPopupManager::showLicenseInfoPopup() { showGeneric(kLicense, ShowVariant::Popup); }

void MLPopupManager::showCheckingUpdatePopup() { showGeneric(kChecking, ShowVariant::PopupMore); }

void MLPopupManager::closePopup()
{
    // Closes the update-checking popup alone, whatever else is open. Its entry is taken out in
    // popupWillClose(), not here.
    if (MLPopupWindowController* popup = m_shownPopupDic.value(kChecking))
        popup->close();
}

void MLPopupManager::showLatestUpdatePopup() { showGeneric(kLatest, ShowVariant::PopupMore); }

void MLPopupManager::showUpdateCheckFailedPopup() { showGeneric(kCheckFailed, ShowVariant::PopupMore); }

void MLPopupManager::showNoticeFeature() { showGeneric(kFeature, ShowVariant::PopupMore); }

void MLPopupManager::showPreferencePopup()
{
    // The settings window is not in this registry: the request goes to the service, and nothing
    // happens when that is not set.
    if (popups::services().showSettingWC)
        popups::services().showSettingWC();
}

void MLPopupManager::showMTPBrowser()
{
    if (lookupAndRepair(kBrowser))
        return;
    MLPopupWindowController* popup = create(kBrowser);
    if (!popup)
        return;
    registerPopup(kBrowser, popup);
    // Without a phone the browser still opens, with an empty location and the root path "/". A
    // phone whose modelName is X1 gives "/X1".
    const auto phone = popups::services().browsedPhone ? popups::services().browsedPhone() : std::nullopt;
    if (!phone)
        VQ_LOG_WARN(kTag) << "the file browser opens without a USB phone";
    if (auto* browser = as<MLPhoneBrowserPopup>(popup, kBrowser))
        browser->initWithLocationIDRootPath(phone ? phone->locationId : QString(),
                                            QStringLiteral("/%1").arg(phone ? phone->modelName : QString()));
    appendClass(kBrowser);
    bringToFrontAsKey(popup);
    // The browser is put at the normal level, unlike the PopupMore windows, which rise above full
    // screen.
    platform::WindowLevels::sharedInstance().setLevel(popup->window(), platform::WindowLevel::Normal);
}

MLPopupWindowController* MLPopupManager::showFileDownloadConnectingPopupDelegate(MLFileTransferDelegate* delegate)
{
    // A popup that is already there is returned as it is; the delegate passed in is not handed to
    // it.
    if (MLPopupWindowController* existing = lookupAndRepair(kDownload))
        return existing;
    MLPopupWindowController* popup = showTransferPopup(kDownload, [delegate](MLPopupWindowController* shown) {
        if (auto* download = as<MLFileDownloadPopup>(shown, kDownload)) {
            download->setTransferDelegate(delegate);
            download->startConnectingPopup();
        }
    });
    // Set only once the popup exists. It allows
    // showFileDownloadPopupWithFilesTargetFolderDelegate() to reuse this window when the files are
    // known.
    if (popup)
        m_isShowDownloadConnecting = true;
    return popup;
}

MLPopupWindowController* MLPopupManager::showFileDownloadPopupWithFilesTargetFolderDelegate(
    const QVariantList& files, const QString& folder, MLFileTransferDelegate* delegate)
{
    MLPopupWindowController* registered = m_shownPopupDic.value(kDownload);
    // Example: a connecting popup is open and files arrive, so it takes them and the flag is
    // cleared. A second call then finds the flag false, shows the same window again and does not
    // use its own files.
    if (registered && m_shownPopupArray.contains(kDownload)) {
        auto* download = as<MLFileDownloadPopup>(registered, kDownload);
        // The list takes over a popup still connecting; one that already
        // shows a transfer's files keeps them (the flag may be an upload's).
        if (m_isShowDownloadConnecting && (!download || download->isPreparing())) {
            if (download) {
                download->startWithFilesDestinationDirectory(files, folder);
                download->setTransferDelegate(delegate);
            }
            registered->setPopupDelegate(this);
            m_isShowDownloadConnecting = false;
            return registered;
        }
        registered->showWindow();
        VQ_LOG_INFO(kTag) << "{-ML-} " << kDownload << " already exist return";
        return registered;
    }
    // A complete pair has already returned above, so this finds none and its result is not needed.
    // It is called to clear a half-registered entry before the new popup is made.
    lookupAndRepair(kDownload);
    return showTransferPopup(kDownload, [&](MLPopupWindowController* shown) {
        if (auto* download = as<MLFileDownloadPopup>(shown, kDownload)) {
            // The delegate is in place before the transfer starts.
            download->setTransferDelegate(delegate);
            download->startWithFilesDestinationDirectory(files, folder);
        }
    });
}

MLPopupWindowController* MLPopupManager::showFileUploadConnectingPopupDelegate(MLFileTransferDelegate* delegate)
{
    if (MLPopupWindowController* existing = lookupAndRepair(kUpload))
        return existing;
    MLPopupWindowController* popup = showTransferPopup(kUpload, [delegate](MLPopupWindowController* shown) {
        if (auto* upload = as<MLFileUploadPopup>(shown, kUpload)) {
            upload->setTransferDelegate(delegate);
            upload->setIsConnecting(true);
        }
    });
    // One flag for both connecting popups.
    if (popup)
        m_isShowDownloadConnecting = true;
    return popup;
}

void MLPopupManager::showSidebysideTransferFilePopup() { showGeneric(kSideBySide, ShowVariant::Popup); }

void MLPopupManager::showCloseWhenChangeResolutionPopUp() { showGeneric(kResolution, ShowVariant::Popup); }

void MLPopupManager::showFileTransferStopPopup(const QVariantMap& userInfo)
{
    // A stop popup that is already open is shown again with the message it has.
    if (lookupAndRepair(kStop))
        return;
    MLPopupWindowController* popup = create(kStop);
    if (!popup)
        return;
    registerPopup(kStop, popup);
    // Without a MESSAGE entry the text is empty.
    if (auto* stop = as<MLFileTransferStopPopup>(popup, kStop))
        stop->setMessage(userInfo.value(QStringLiteral("MESSAGE")).toString());
    appendClass(kStop);
    popup->showWindow();
}

// ---- closing ------------------------------------------------------------------

void MLPopupManager::popupWillClose(MLPopupWindowController* popup)
{
    // closeAllPopups() clears both records itself, so reports are ignored while it runs.
    if (m_ignoreRearrange)
        return;
    // Searched by object and not by name: a released popup that closes late matches nothing, and
    // the entry of its successor stays.
    for (auto it = m_shownPopupDic.cbegin(); it != m_shownPopupDic.cend(); ++it) {
        if (it.value() == popup) {
            // The popup deletes itself after this report.
            const QString className = it.key();
            // The name is a copy because remove() destroys the key it was read from. The loop must
            // also end here, as its iterator is no longer valid.
            m_shownPopupDic.remove(className);
            m_shownPopupArray.removeAll(className);
            return;
        }
    }
}

void MLPopupManager::closeAllPopups()
{
    // Must be set before the first close(), or the reports would take entries out one by one.
    m_ignoreRearrange = true;
    // The loop walks a copy, so a change to the dictionary during close() cannot disturb it.
    const auto popups = m_shownPopupDic.values();
    for (const auto& popup : popups) {
        if (!popup)
            continue;
        popup->setIgnoreNotify(true);
        popup->close();
    }
    m_shownPopupDic.clear();
    m_shownPopupArray.clear();
    // Reset last; a report that comes after this finds no entry and changes nothing.
    m_ignoreRearrange = false;
}
