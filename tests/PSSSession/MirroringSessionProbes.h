// Reads and posts the mirroring session tests share: the session's
// screen-share status and the desktop's drop target naming its folder.
#pragma once

#include "PSSSession/PSSController.h"
#include "PSSSession/PSSSessionNotifications.h"
#include "platform/NotificationCenter.h"

#include <QUrl>

#include <memory>

namespace psstest {

// Empty until the session's state machine exists.
inline QString screenShareStatus(const std::shared_ptr<PSSController>& session)
{
    const auto machine = session ? session->pssStateController() : nullptr;
    return machine ? machine->screenShareStatus() : QString();
}

// What the desktop's drop target says once a drag out of the phone is dropped on a folder.
inline void postDropDestination(const QString& folder)
{
    platform::NotificationCenter::defaultCenter().post(
        PSSSessionNotification::DropDestinationDecided, nullptr,
        {{PSSSessionNotification::DropDestinationKey, QUrl::fromLocalFile(folder)}});
}

} // namespace psstest
