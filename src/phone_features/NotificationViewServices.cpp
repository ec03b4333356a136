// One set for the process, like the toolkit's.
#include "phone_features/NotificationViewServices.h"
#include "platform/Wiring.h"

namespace notificationviews {

Services& services()
{
    static Services instance;
    return instance;
}

bool dashboardReleased()
{
    return services().dashboardReleased && services().dashboardReleased();
}

bool isSupportCall()
{
    return services().isSupportCall && services().isSupportCall();
}

} // namespace notificationviews

// What the program must fill in before any of it is asked.
VQ_WIRED_SLOT("notificationviews::services().dashboardReleased", notificationviews::services().dashboardReleased);
VQ_WIRED_SLOT("notificationviews::services().isSupportCall", notificationviews::services().isSupportCall);
VQ_WIRED_SLOT("notificationviews::services().sendReplyMessage", notificationviews::services().sendReplyMessage);
