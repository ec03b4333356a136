// Passing USB removals on to the browser.
#include "MTPBrowser/Classes/MTPDeviceDetachBridge.h"

#include "Veloquin/USBAttachWatcher.h"
#include "platform/NotificationCenter.h"

// Listens for USB changes for as long as the object lives and reposts removals that carry a
// location id, turning the id into decimal text.
MTPDeviceDetachBridge::MTPDeviceDetachBridge()
{
    platform::NotificationCenter::defaultCenter().addObserver(
        this, DEVICE_CHANGED, [](const platform::Notification& notice) {
            bool known = false;
            const int event = notice.userInfo.value(NOTIFIER_NOTI_EVENT_TYPE).toInt(&known);
            const QVariant location = notice.userInfo.value(NOTIFIER_NOTI_LOCATION_ID);
            // A missing event type converts to 0, so known keeps it from being taken for a real
            // event.
            if (!known || event != USBAttachWatcher::Left || !location.isValid())
                return;
            platform::NotificationCenter::defaultCenter().post(
                QStringLiteral("RQLUMO_NOTI_DEVICE_NOTIFIER"), nullptr,
                {{QStringLiteral("LocationId"), QString::number(location.toULongLong())},
                 {QStringLiteral("EventType"), 2}});
        });
}

// The observer was registered under this pointer, so the same pointer removes it.
MTPDeviceDetachBridge::~MTPDeviceDetachBridge() { platform::NotificationCenter::defaultCenter().removeObserver(this); }
