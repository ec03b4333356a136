// The wrapper's copies both ways, its new folders, and the error popup of sending.
#include "MTPBrowser/MTPCore/MTPSDKUtil.h"
#include "MTPBrowser/MTPCore/MTPSDKWrapper.h"
#include "common/LocalExtensions.h"
#include "platform/QtLog.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"

namespace {

// Copies files between computer and phone, makes folders on the phone and tells the user why a
// send failed. The names run against the usual sense: the upload method fetches a phone file
// through mtpGetFile, the download method sends a computer file through mtpSendFile. A send finds
// or makes its target folder, obtains an openable source path from m_pathCheck, checks the
// characters, copies, and on success posts a rescan. m_accLock guards the alert pointer and the
// path check's use here. Links made for sends stay until endSendBatch.
constexpr const char* kTag = "MTPSDKWrapper";
const QString kNotUseCharacterKey = QStringLiteral("RPC_ERROR_NOT_USE_CHARACTOR");
const QString kNotEnoughSpaceKey = QStringLiteral("NAS_NOT_ENOUGH_SPACE");
// These two are preference keys, not text keys: once true, they silence the popup chosen from a
// failed send's status.
const QString kNotUseCharacterClosed = QStringLiteral("NOT_USE_CHARACTOR_WINDOW_CLOSE");
const QString kNotEnoughSpaceClosed = QStringLiteral("NOT_ENOUGH_SPACE_WINDOW_CLOSE");

QString text(const QString& key) { return LocalExtensions::safeLocalizedStringForKey(key, QString()); }

// The whole path is tested, so a forbidden character in a parent folder counts too: "/a:b/c.txt"
// gives true. The slash is not in the set, since it separates the folders.
bool holdsInvalidCharacter(const QString& path)
{
    static const QString invalid = QStringLiteral(":*?\"<>|");
    for (QChar c : path)
        if (invalid.contains(c))
            return true;
    return false;
}

std::u16string unitsOf(const QString& value) { return value.toStdU16String(); }

} // namespace

void MTPSDKWrapper::setErrorAlert(std::shared_ptr<MTPErrorAlert> alert)
{
    std::lock_guard<std::mutex> lock(m_accLock);
    m_alert = std::move(alert);
}

// Call this after the batch's last send has returned, because mtpSendFile may be reading its
// source through one of these links.
void MTPSDKWrapper::endSendBatch() { m_pathCheck.removeLinks(); }

bool MTPSDKWrapper::uploadFileFromMTPSourceDestinationRelativeFolderCallbackContextError(
    const QVariant& fileNode, const QString& source, const QString& destination, const QString&,
    MTP_PROGRESS_CALLBACK callback, void* context, std::uint32_t* error)
{
    std::uint32_t status = QXSTATUS_SUCCESS;
    if (!m_currentDeviceNode || source.isEmpty() || destination.isEmpty() || isDetached()) {
        VQ_LOG_WARN(kTag) << "Input parameter is error. device = "
                          << QString::asprintf("%p", static_cast<void*>(m_currentDeviceNode)) << ", srcPath = "
                          << source << ", destPath = " << destination;
        status = kStatusGetArguments;
    } else if (void* node = fileNode.value<void*>(); !node) {
        // A variant that holds no void pointer also yields null and ends here.
        VQ_LOG_WARN(kTag) << "Do not exist File node for upload to local.";
        status = kStatusUnsuccessful;
    } else {
        const std::u16string path = unitsOf(destination);
        // The length counts UTF-16 units with the terminator, so "/a/b" is passed as 5.
        status = mtpGetFile(static_cast<MTP_FILE_NODE*>(node), reinterpret_cast<const uint16_t*>(path.c_str()),
                            std::uint32_t(path.size() + 1), callback, context);
        if (status != QXSTATUS_SUCCESS)
            VQ_LOG_WARN(kTag) << "mtpGetFile is failed. File Node = (" << QString::asprintf("%p", node)
                              << "), status = " << MTPSDKUtil::statusString(std::int32_t(status));
    }
    if (error)
        *error = status;
    return status == QXSTATUS_SUCCESS;
}

bool MTPSDKWrapper::downloadFileToMTPSourceDestinationCallbackContextRetFileNodeError(
    MTP_COMMON_NODE* target, const QString& source, const QString& destination, MTP_PROGRESS_CALLBACK callback,
    void* context, MTP_FILE_NODE**, std::uint32_t* error)
{
    std::uint32_t status = QXSTATUS_SUCCESS;
    // Captures status by reference, so each exit must set status before it calls this.
    const auto finish = [&](bool ok) {
        if (error)
            *error = status;
        return ok;
    };
    if (!m_currentDeviceNode || source.isEmpty() || destination.isEmpty() || isDetached()) {
        VQ_LOG_WARN(kTag) << "Input parameter is error. device = "
                          << QString::asprintf("%p", static_cast<void*>(m_currentDeviceNode)) << ", srcPath = "
                          << source << ", destPath = " << destination;
        status = kStatusSendArguments;
        return finish(false);
    }
    // A caller that already holds the target node skips the path lookup, yet destination must
    // still be non-empty to pass the check above.
    if (!target) {
        target = checkCreateFolder(destination, &status);
        // A specific status from the folder chain goes back to the caller unchanged. Success or
        // kStatusUnsuccessful without a node falls through to the next check, which logs it and
        // reports kStatusUnsuccessful.
        if (!target && status != QXSTATUS_SUCCESS && status != kStatusUnsuccessful)
            return finish(false); // a folder of the chain could not be made
    }
    if (!target) {
        VQ_LOG_WARN(kTag) << "Get Current Node is NULL";
        status = kStatusUnsuccessful;
        return finish(false);
    }
    QString usable;
    {
        // The lock must end with this block: showErrorPopup takes m_accLock itself, and the mutex
        // is not recursive.
        std::lock_guard<std::mutex> lock(m_accLock);
        usable = m_pathCheck.validateFilePathForMtp(source);
    }
    if (usable.isEmpty()) {
        VQ_LOG_WARN(kTag) << "Memory alloc for send is failed.";
        showErrorPopup(text(kNotUseCharacterKey));
        status = kStatusUnsuccessful;
        return finish(false);
    }
    // A hit skips mtpSendFile but sets a status like the SDK's own, so the failure branch below
    // handles both alike.
    if (holdsInvalidCharacter(source.normalized(QString::NormalizationForm_C))) {
        status = QXSTATUS_FILE_INVALID_CHAR;
    } else {
        const std::u16string path = unitsOf(usable);
        MTP_FILE_NODE* node = nullptr;
        status = mtpSendFile(reinterpret_cast<const uint16_t*>(path.c_str()), std::uint32_t(path.size() + 1), target,
                             &node, callback, context);
    }
    if (status != QXSTATUS_SUCCESS) {
        VQ_LOG_WARN(kTag) << "{-ML-} mtpSendFile is failed. Common Node = (" << QString::asprintf("%p", target)
                          << ") status = " << MTPSDKUtil::statusString(std::int32_t(status));
        platform::UserDefaults& defaults = platform::UserDefaults::standardUserDefaults();
        // A ticked checkbox silences only the popup; the send still fails with its status. Other
        // statuses are just logged.
        if (status == QXSTATUS_FILE_INVALID_CHAR && !defaults.boolForKey(kNotUseCharacterClosed))
            showErrorPopup(text(kNotUseCharacterKey));
        else if (status == QXSTATUS_INTERNAL_STOREFULL && !defaults.boolForKey(kNotEnoughSpaceClosed))
            showErrorPopup(text(kNotEnoughSpaceKey));
        return finish(false);
    }
    postRescan();
    return finish(true);
}

MTP_COMMON_NODE* MTPSDKWrapper::checkCreateFolder(const QString& folderPath, std::uint32_t* status)
{
    const Resolved chain = resolvePath(folderPath, true, status);
    // A chain found only in part gives null, so a file never lands in a higher folder than the one
    // asked for.
    if (!chain.complete)
        return nullptr;
    return chain.folder ? &chain.folder->Common : (chain.storage ? &chain.storage->Common : nullptr);
}

MTP_FOLDER_NODE* MTPSDKWrapper::createFolderNameError(MTP_COMMON_NODE* parent, const QString& name,
                                                      std::uint32_t* error)
{
    // Stays the result when the phone is detached or no device is bound.
    std::uint32_t status = kStatusUnsuccessful;
    MTP_FOLDER_NODE* folder = nullptr;
    if (!isDetached() && m_currentDeviceNode) {
        // Composing the name makes "é" one unit even when it arrives as "e" plus an accent.
        const std::u16string units = unitsOf(name.normalized(QString::NormalizationForm_C));
        // The length here is in bytes, unlike in the file copies: "DCIM" has 4 units, so 2 * (4 +
        // 1) = 10.
        status = mtpCreateFolderNode(parent, reinterpret_cast<const uint16_t*>(units.c_str()),
                                     std::uint32_t(2 * (units.size() + 1)), &folder);
        // A folder of that name is already there: it is the one to use.
        if (status == QXSTATUS_NODE_FILE_DUPNAME_EXISTED || status == QXSTATUS_NODE_FOLDER_DUPNAME_EXISTED)
            status = QXSTATUS_SUCCESS;
        if (status != QXSTATUS_SUCCESS)
            folder = nullptr;
    }
    if (error)
        *error = status;
    return folder;
}

void MTPSDKWrapper::showErrorPopup(const QString& message)
{
    std::shared_ptr<MTPErrorAlert> alert;
    {
        std::lock_guard<std::mutex> lock(m_accLock);
        // Copying the shared pointer keeps the alert alive if setErrorAlert replaces it meanwhile,
        // and frees the lock before the modal wait.
        alert = m_alert;
    }
    if (!alert) {
        VQ_LOG_WARN(kTag) << "error popup not shown (no alert): " << message;
        return;
    }
    const QString title = text(QStringLiteral("MSG_AnnouncePopup"));
    const QString checkBox = text(QStringLiteral("MNU_CheckboxText"));
    // The lambda writes this local by reference, which is valid only because performOnMain is told
    // to wait.
    bool ticked = false;
    // The sending thread waits until the user has closed the alert.
    platform::RunLoop::performOnMain([&] { ticked = alert->runModal(title, message, checkBox); }, true);
    if (!ticked)
        return;
    platform::UserDefaults& defaults = platform::UserDefaults::standardUserDefaults();
    // The kind of popup is recognised by its translated text, so callers must pass text(key)
    // unaltered. Any other message is stored under the space key.
    defaults.setBool(message == text(kNotUseCharacterKey) ? kNotUseCharacterClosed : kNotEnoughSpaceClosed, true);
    defaults.synchronize();
}
