/*
 * Goes through the connected MTP devices, reads the vendor-extension text of the candidates and
 * sends the start-app command to those whose text holds a configured marker. The phone's answer
 * ends in the log or in an alert posted to the main thread. Three mutexes split the shared state:
 * one is held for a whole walk and covers the send counts, one covers the two hooks, and one ties
 * an exchange's start and end to the stop. A stop is final, because nothing here clears its flag
 * again.
 */
#include "Veloquin/DeviceAppLauncher.h"

#include "platform/DesktopLauncher.h"
#include "platform/QtLog.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QStringDecoder>
#include <QUrl>

#include <chrono>

namespace {
constexpr const char* kTag = "DeviceAppLauncher";
const QString kScanForOtherDevices = QStringLiteral("ScanForOtherDevices");

void logInfo(const QString& text) { platform::log::write(platform::log::Level::Info, kTag, text); }

QString locationText(std::optional<std::uint32_t> locationId)
{
    return locationId ? QString::number(*locationId) : QStringLiteral("(null)");
}

void openUrl(const QString& url)
{
    platform::DesktopLauncher::openUrl(QUrl(url), nullptr, [url](bool opened) {
        if (!opened)
            logInfo(QStringLiteral("Failed to open url: %1").arg(url));
    });
}

// The box lives on the heap and deletes itself on close, since open() returns at once and no
// caller keeps the pointer.
void showAlert(DeviceAppLauncher::Alert alert, const QString& productPageUrl)
{
    auto* box = new QMessageBox;
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Warning);
    box->setText(QStringLiteral("Veloquin"));
    if (alert == DeviceAppLauncher::Alert::AppNotInstalled) {
        box->setInformativeText(QStringLiteral(
            "Veloquin application isn't installed on Device. Please install Veloquin before connected"));
        box->setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        // With the box as context object, the connection goes away together with the box. Cancel
        // and closing the box open nothing.
        QObject::connect(box, &QMessageBox::buttonClicked, box, [box, productPageUrl](QAbstractButton* button) {
            if (box->standardButton(button) == QMessageBox::Ok)
                openUrl(productPageUrl);
        });
    } else {
        box->setInformativeText(QStringLiteral("Your device not support veloquin"));
        box->setStandardButtons(QMessageBox::Ok);
    }
    box->open(); // no parent window, and nobody waits for the answer
}
} // namespace

// A null mtp falls back to the shared access, so the other methods use m_mtp without checking it.
DeviceAppLauncher::DeviceAppLauncher(std::shared_ptr<DeviceMTPAccess> mtp, DeviceConfig config)
    : m_mtp(mtp ? std::move(mtp) : DeviceMTPAccess::shared()), m_config(std::move(config))
{
}

DeviceAppLauncher::~DeviceAppLauncher()
{
    stop();
    m_mtp->mtpReleaseDeviceList();
    std::lock_guard<std::mutex> lock(m_walkMutex);
    m_sendCommandLocations.clear();
}

void DeviceAppLauncher::setAutoConnectedQuery(AutoConnectedQuery query)
{
    // A walk copies the hook once, at its start, so a query set during a walk counts from the next
    // one.
    std::lock_guard<std::mutex> lock(m_hooksMutex);
    m_autoConnectedQuery = std::move(query);
}

void DeviceAppLauncher::setAlertPresenter(AlertPresenter presenter)
{
    std::lock_guard<std::mutex> lock(m_hooksMutex);
    m_alertPresenter = std::move(presenter);
}

bool DeviceAppLauncher::scanForOtherDevices() const
{
    return platform::UserDefaults::standardUserDefaults().boolForKey(kScanForOtherDevices);
}

void DeviceAppLauncher::startSearchConnectedDevice() { queueAutoConnectCmdWithLocationID(std::nullopt); }

void DeviceAppLauncher::queueAutoConnectCmdWithLocationID(std::optional<std::uint32_t> locationId)
{
    // The launcher's stop ends the queue's thread before the launcher goes.
    m_walks.post([this, locationId] { sendAutoConnectCmdWithLocationID(locationId); });
}

void DeviceAppLauncher::queueKelvraCheck(std::uint32_t locationId, std::function<void(bool kelvra)> answer)
{
    m_walks.post([this, locationId, answer = std::move(answer)] { answer(checkKelvraDeviceWithLocationID(locationId)); });
}

void DeviceAppLauncher::queueDeviceListRefresh()
{
    m_walks.post([this] { m_mtp->mtpRefreshDeviceList(); });
}

void DeviceAppLauncher::stop()
{
    {
        // Marked under the exchange's lock: an exchange either was registered
        // before and is cancelled here, or sees the stop and does not start.
        std::unique_lock<std::mutex> lock(m_exchangeMutex);
        // The exchange makes a repeated stop return here, as when the destructor follows an
        // explicit stop.
        if (m_stopped.exchange(true))
            return;
        logInfo(QStringLiteral("{-ML-} stopping the start-app walks"));
        // A cancel that lands after the exchange registered but before its
        // command went out ends nothing, and the exchange would wait out its
        // watchdog: cancel again until it has ended.
        while (m_exchangeNode) {
            // The lock is held during the cancel, so endExchange cannot clear the node halfway
            // through.
            m_mtp->cancelControl(m_exchangeNode);
            // The wait gives the lock up, which lets endExchange take it and clear the node. An
            // exchange that ends 600 ms after the first cancel is cancelled at about 0, 250 and
            // 500 ms.
            m_exchangeEnded.wait_for(lock, std::chrono::milliseconds(250), [this] { return !m_exchangeNode; });
        }
    }
    // Wakes a walk pausing between descriptor reads and waits for the
    // launcher's thread; a walk on another thread ends at its next step.
    m_walks.stop();
}

bool DeviceAppLauncher::beginExchange(const Node* node)
{
    std::lock_guard<std::mutex> lock(m_exchangeMutex);
    if (m_stopped.load())
        return false;
    m_exchangeNode = node;
    return true;
}

void DeviceAppLauncher::endExchange()
{
    std::lock_guard<std::mutex> lock(m_exchangeMutex);
    m_exchangeNode = nullptr;
    m_exchangeEnded.notify_all();
}

void DeviceAppLauncher::sendAutoConnectCmdWithLocationID(std::optional<std::uint32_t> locationId)
{
    if (isStopped())
        return;
    logInfo(QStringLiteral("{-ML-} %1(+)").arg(QLatin1String(__func__)));
    logInfo(QStringLiteral("addedlocationId: %1").arg(locationText(locationId)));
    AutoConnectedQuery alreadyAnnounced;
    {
        // Copied out so that the query runs without the hooks lock. It does run under the walk
        // lock, so a query must not call sendCountForLocation, which takes that same non-recursive
        // mutex.
        std::lock_guard<std::mutex> lock(m_hooksMutex);
        alreadyAnnounced = m_autoConnectedQuery;
    }

    std::unique_lock<std::mutex> walk(m_walkMutex);
    const Node* node = nullptr;
    m_mtp->mtpGetConnectedDeviceListHead(&node);
    while (node && !isStopped()) {
        // Without a location neither the query nor the limit is consulted, yet each command sent
        // still raises the count that later walks for that location check.
        if (!locationId) {
            launchDeviceAppWithDevNodeLocationId(node, node->locationId);
        } else if (node->locationId == *locationId) {
            const auto count = m_sendCommandLocations.find(*locationId);
            if (alreadyAnnounced && alreadyAnnounced(*locationId))
                logInfo(QStringLiteral("{-ML-} Already command sended! : %1").arg(*locationId));
            else if (count != m_sendCommandLocations.end() && count->second > kMaxSendsPerLocation)
                logInfo(QStringLiteral("{-ML-} Limit sending count : %1").arg(*locationId));
            else
                launchDeviceAppWithDevNodeLocationId(node, *locationId);
        }
        // Starts as null, so a call that leaves it unset ends the walk; a device named as its own
        // successor would otherwise loop forever.
        const Node* next = nullptr;
        m_mtp->mtpGetNextDevice(node, &next);
        if (next == node)
            break;
        node = next;
    }
    // Released before the closing log line, as nothing after it touches the counts.
    walk.unlock();
    logInfo(QStringLiteral("{-ML-} %1(-)").arg(QLatin1String(__func__)));
}

void DeviceAppLauncher::launchDeviceAppWithDevNodeLocationId(const Node* node, std::uint32_t locationId)
{
    // Runs inside the walk, so the count needs no further lock.
    const auto descriptor = getVendorExtInfoWithDeviceNode(node);
    // The order matters: the stop is checked before the setting, so a walk that sees the stop
    // reads no settings. With the setting on, nothing is sent to the phone.
    if (!descriptor || !checkSupportVeloquin(*descriptor) || isStopped() || scanForOtherDevices())
        return;
    // The stop may have come since the check above; this one is made under the exchange lock and
    // decides.
    if (!beginExchange(node))
        return;
    sendMTPExtCommandForAutoConnect(node);
    endExchange();
    // Counts the attempt whatever the phone answered, so failed and cancelled exchanges use up the
    // limit too.
    ++m_sendCommandLocations[locationId];
}

// Unlike the start-app walk, this takes no walk lock and leaves the counts alone. No location, or
// no device there, gives false.
bool DeviceAppLauncher::checkKelvraDeviceWithLocationID(std::optional<std::uint32_t> locationId)
{
    if (!locationId)
        return false;
    const Node* node = nullptr;
    m_mtp->mtpGetConnectedDeviceListHead(&node);
    while (node) {
        if (node->locationId == *locationId)
            return checkKelvraDeviceWithDeviceNode(node);
        const Node* next = nullptr;
        m_mtp->mtpGetNextDevice(node, &next);
        if (next == node)
            break;
        node = next;
    }
    return false;
}

bool DeviceAppLauncher::checkKelvraDeviceWithDeviceNode(const Node* node)
{
    const auto descriptor = getVendorExtInfoWithDeviceNode(node);
    // False also stands for a descriptor that could not be read, so it does not prove that the
    // phone lacks the marker.
    return descriptor && checkKelvraDevice(*descriptor);
}

bool DeviceAppLauncher::checkKelvraDevice(const QString& descriptor)
{
    return descriptor.contains(QStringLiteral("kelvra"));
}

bool DeviceAppLauncher::checkSupportVeloquin(const QString& descriptor) const
{
    for (const QString& marker : m_config.productMarkers) {
        // Every string contains the empty one, so an empty marker would let each phone through.
        if (!marker.isEmpty() && descriptor.contains(marker))
            return true;
    }
    return false;
}

// Only a read that returns an error pauses before the next try; an empty or undecodable text is
// read again at once. Five errors in a row cost about 500 ms of pauses, and a pause cut short by
// the stop gives up early.
std::optional<QString> DeviceAppLauncher::getVendorExtInfoWithDeviceNode(const Node* node)
{
    for (int attempt = 0; attempt < kDescriptorAttempts; ++attempt) {
        DeviceMTPAccess::VendorExtInfo info;
        const std::uint32_t error = m_mtp->mtpGetDeviceInfoVendorExt(node, &info);
        if (error != 0) {
            logInfo(QStringLiteral("{-ML-} mtpGetDeviceInfoVendorExt return error : 0x%1 : retry(%2)")
                        .arg(error, 0, 16)
                        .arg(attempt));
            if (!m_walks.pause(std::chrono::milliseconds(100)))
                return std::nullopt;
            continue;
        }
        if (info.length == 0) {
            logInfo(QStringLiteral("Error Extension length zero : retry"));
            continue;
        }
        // The reported length is capped at the array's size, so a larger one cannot read past its
        // end.
        const std::size_t units = std::min<std::size_t>(info.length, std::size(info.description));
        QByteArray bytes;
        for (std::size_t i = 0; i < units; ++i) {
            // Low byte first, whatever the host's byte order, to match the decoder: 0x0041 becomes
            // 41 00.
            bytes.append(char(info.description[i] & 0xFF));
            bytes.append(char(info.description[i] >> 8));
        }
        QStringDecoder decoder(QStringConverter::Utf16LE);
        // The decoding takes place in the conversion to QString, so the type must be spelled out
        // here: with auto, hasError() would be asked before anything was decoded.
        const QString text = decoder.decode(bytes);
        if (decoder.hasError() || text.isEmpty()) {
            logInfo(QStringLiteral("Error cannot get string : retry"));
            continue;
        }
        return text;
    }
    return std::nullopt;
}

std::int32_t DeviceAppLauncher::sendMTPExtCommandForAutoConnect(const Node* node)
{
    logInfo(QStringLiteral("{ML} Send StartDeviceApp(+)"));
    DeviceMTPAccess::ExtRequest request;
    request.opParams = {2};
    request.messageID = kStartDeviceAppMessageID;
    const DeviceMTPAccess::ExtResponse response = m_mtp->sendControlToDevice(request, node);
    // A response without parameters, or with a value other than 1, 0 or -1, raises no alert and
    // shows only in the result log.
    if (!response.responseParams.empty()) {
        // The parameter travels unsigned; the phone's "not supported" is -1.
        const auto answer = static_cast<std::int32_t>(response.responseParams.front());
        if (answer == 1) {
            logInfo(QStringLiteral("Open app success!"));
        } else if (answer == 0) {
            logInfo(QStringLiteral("Show popup device not installed veloquin"));
            presentAlert(Alert::AppNotInstalled);
        } else if (answer == -1) {
            logInfo(QStringLiteral("Show popup device not support veloquin"));
            presentAlert(Alert::DeviceNotSupported);
        }
    }
    logInfo(QStringLiteral("{ML} Received result is 0x%1").arg(static_cast<std::uint32_t>(response.errorCode)));
    logInfo(QStringLiteral("{ML} Send StartDeviceApp(-)"));
    return response.errorCode;
}

void DeviceAppLauncher::presentAlert(Alert alert)
{
    // The answer of an exchange cancelled by the stop shows nothing.
    if (isStopped())
        return;
    AlertPresenter presenter;
    {
        std::lock_guard<std::mutex> lock(m_hooksMutex);
        presenter = m_alertPresenter;
    }
    const QString url = m_config.productPageUrl;
    // The walk does not wait for the main thread: a stop called there waits for the walk's
    // exchange, and the two would block each other.
    platform::RunLoop::performOnMain(
        [alert, presenter, url, weakSelf = weak_from_this()] {
            // Nor does an answer that reaches the main thread after the stop.
            const auto self = weakSelf.lock();
            if (!self || self->isStopped())
                return;
            if (presenter)
                presenter(alert);
            else
                showAlert(alert, url);
        },
        false);
}

void DeviceAppLauncher::openProductPage() const { openUrl(m_config.productPageUrl); }

int DeviceAppLauncher::sendCountForLocation(std::uint32_t locationId) const
{
    // Waits for a walk under way, its exchange included, so a call can take as long as the phone
    // does.
    std::lock_guard<std::mutex> lock(m_walkMutex);
    const auto it = m_sendCommandLocations.find(locationId);
    return it == m_sendCommandLocations.end() ? 0 : it->second;
}
