// One set for the process, like the toolkit's.
#include "phone_features/NotificationViewServices.h"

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
