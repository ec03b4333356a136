#include "Veloquin/USBAttachWatcher.h"

#include "Veloquin/LibusbAttachSource.h"
#include "platform/NotificationCenter.h"
#include "platform/QtLog.h"

const QString DEVICE_CHANGED = QStringLiteral("DEVICE_CHANGED");
const QString NOTIFIER_NOTI_LOCATION_ID = QStringLiteral("NOTIFIER_NOTI_LOCATION_ID");
const QString NOTIFIER_NOTI_EVENT_TYPE = QStringLiteral("NOTIFIER_NOTI_EVENT_TYPE");

namespace {
constexpr const char* kTag = "USBNotifier";
constexpr int kLoopSliceMs = 500;

void logInfo(const QString& text) { platform::log::write(platform::log::Level::Info, kTag, text); }

QString hex(std::uint32_t value) { return QString::number(value, 16).toUpper(); }
} // namespace

USBAttachWatcher::USBAttachWatcher(std::unique_ptr<USBAttachSource> source, DeviceConfig config)
    : m_source(std::move(source)), m_config(std::move(config))
{
}

USBAttachWatcher::~USBAttachWatcher() { removeUSBNotifier(); }

USBAttachWatcher& USBAttachWatcher::shared()
{
    // First made on the notifier thread, after the program's exit handlers
    // were registered, so static destruction would end it before them, while
    // that thread still waits in its source.
    static auto* watcher = new USBAttachWatcher(std::make_unique<LibusbAttachSource>());
    return *watcher;
}

int USBAttachWatcher::addUSBNotifier()
{
    logInfo(QStringLiteral("{ML} <%1> (+)").arg(QLatin1String(__func__)));
    if (m_armed)
        return 1;
    m_ignore = true;
    const int status = m_source->arm(this);
    m_ignore = false;
    if (status != 0) {
        logInfo(QStringLiteral("{ML} <%1> hot-plug registration error 0x%2")
                    .arg(QLatin1String(__func__))
                    .arg(static_cast<std::uint32_t>(status), 8, 16, QLatin1Char('0')));
        return 0;
    }
    m_armed = true;
    logInfo(QStringLiteral("{ML} <%1> (-)").arg(QLatin1String(__func__)));
    return 1;
}

void USBAttachWatcher::removeUSBNotifier()
{
    if (!m_armed)
        return;
    m_source->disarm();
    m_armed = false;
    m_records.clear();
    m_pending.clear();
}

void USBAttachWatcher::runUSBNotifierLoop()
{
    if (!m_armed) {
        // Nothing to watch: a pass would return at once and the loop spin.
        std::unique_lock<std::mutex> lock(m_stopMutex);
        m_stopWake.wait(lock, [this] { return m_stopRequested.load(); });
        m_stopRequested.store(false);
        return;
    }
    // A stop that came before the loop started (a quick quit) ends it at once.
    while (!m_stopRequested.load()) {
        m_source->handleEvents(kLoopSliceMs);
        // Like a timer due now: it fires once the callbacks of this pass have returned.
        postPendingEvents();
    }
    // Used up by the loop it ended; a later run watches until its own stop.
    m_stopRequested.store(false);
}

void USBAttachWatcher::stopUSBNotifierLoop()
{
    {
        std::lock_guard<std::mutex> lock(m_stopMutex);
        m_stopRequested.store(true);
    }
    m_stopWake.notify_all();
    m_source->interrupt();
}

void USBAttachWatcher::usbDeviceArrived(const USBArrival& arrival)
{
    if (arrival.idStatus != 0) {
        logInfo(QStringLiteral("{ML} <DeviceAdded> %1: cannot read the device ids 0x%2")
                    .arg(arrival.name)
                    .arg(static_cast<std::uint32_t>(arrival.idStatus), 8, 16, QLatin1Char('0')));
        return;
    }
    if (!m_config.isMakerPhone(arrival.vendorId, arrival.productId)) {
        logInfo(QStringLiteral("{ML} <DeviceAdded> Not Nortavo mobile phone -> CONTINUE"));
        return;
    }
    if (arrival.locationStatus != 0) {
        logInfo(QStringLiteral("{ML} <DeviceAdded> %1: cannot read the location id 0x%2")
                    .arg(arrival.name)
                    .arg(static_cast<std::uint32_t>(arrival.locationStatus), 8, 16, QLatin1Char('0')));
        return;
    }
    if (m_config.isPtpProduct(arrival.productId)) {
        logInfo(QStringLiteral("PTP device connected, %1").arg(hex(arrival.locationId)));
        return;
    }
    if (m_ignore) {
        logInfo(QStringLiteral("{ML} <DeviceAdded> ignore notification"));
        return;
    }
    const USBWatchRecord record{arrival.device, arrival.locationId, arrival.vendorId, arrival.productId};
    m_records[arrival.device] = record;
    sendDeviceNotifyEvent(Arrived, record);
}

void USBAttachWatcher::usbDeviceLeft(const void* device)
{
    // Only phones that arrived while watching are watched for their removal.
    const auto it = m_records.find(device);
    if (it == m_records.end())
        return;
    const USBWatchRecord record = it->second;
    m_records.erase(it);
    logInfo(QStringLiteral("{ML} <%1> %2 removed").arg(QLatin1String(__func__), hex(record.locationId)));
    sendDeviceNotifyEvent(Left, record);
}

void USBAttachWatcher::sendDeviceNotifyEvent(int event, const USBWatchRecord& record)
{
    if (event != Arrived && event != Left)
        return;
    m_pending[hex(record.locationId)] = QVariantMap{
        {NOTIFIER_NOTI_LOCATION_ID, QVariant::fromValue<uint>(record.locationId)},
        {NOTIFIER_NOTI_EVENT_TYPE, event},
    };
}

void USBAttachWatcher::postPendingEvents()
{
    std::map<QString, QVariantMap> pending;
    pending.swap(m_pending);
    for (const auto& entry : pending)
        platform::NotificationCenter::defaultCenter().post(DEVICE_CHANGED, nullptr, entry.second);
}

int addUSBNotifier() { return USBAttachWatcher::shared().addUSBNotifier(); }

void removeUSBNotifier() { USBAttachWatcher::shared().removeUSBNotifier(); }

void sendDeviceNotifyEvent(int event, const USBWatchRecord& record)
{
    USBAttachWatcher::shared().sendDeviceNotifyEvent(event, record);
}
