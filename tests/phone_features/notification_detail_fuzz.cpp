// Fuzzes the phone's notification details through the manager's dispatch:
// each input is split at NUL bytes into several details handed in order to one
// manager, so merges and removals of earlier records are reached too. A
// record's list of merged details stays within its bound.
#include "phone_features/NotificationDetail.h"
#include "phone_features/VQNotificationManager.h"

#include <QGuiApplication>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "notification_detail_fuzz";
    static char* argv[] = {name, nullptr};
    static QGuiApplication app(argc, argv);
    // No icon address may be fetched: the phone's port is none.
    VQNotification::setPhoneHttpPort(0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    VQNotificationManager manager({});
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    bool initial = false;
    for (const QByteArray& piece : bytes.split('\0')) {
        QVariantMap detail{{"DETAIL_MESSAGE", QString::fromUtf8(piece)}};
        if (initial)
            detail.insert("NOTI_INITIAL", true);
        initial = !initial;
        manager.handleReceivedMessage(detail);
        if (const auto latest = manager.latestNotify()) {
            // However many details merge into a record, it keeps a bounded list.
            if (latest->subNotifies().size() > NotificationDetail::kMaxSubNotifications)
                __builtin_trap();
            latest->requestMessage();
            latest->requestMessageWithTextAndIdentifier(QStringLiteral("t"), latest->idNotify());
        }
    }
    return 0;
}
