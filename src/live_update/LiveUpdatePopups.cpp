// Makers of the registry's update popups.
#include "live_update/LiveUpdatePopups.h"

#include "live_update/LiveUpdateController.h"
#include "live_update/LiveUpdateFeature.h"
#include "live_update/ZRCheckingLiveUpdatePopup.h"
#include "live_update/ZRLiveUpdateLatestVersionPopup.h"
#include "ui/dashboard/popups/MLPopupManager.h"

namespace LiveUpdatePopups {

// Registers a maker for each update popup under the name the registry looks it up by. The makers
// run later and read the version or notice at that moment, so a popup shows the controller's
// current values. They hold the controller by reference, so it must outlive them.
void registerWith(MLPopupManager& manager, LiveUpdateController& controller)
{
    manager.registerPopupClass(QStringLiteral("ZRCheckingLiveUpdatePopup"),
                               [] { return new ZRCheckingLiveUpdatePopup; });
    manager.registerPopupClass(QStringLiteral("ZRLiveUpdateLatestVersionPopup"), [&controller] {
        return new ZRLiveUpdateLatestVersionPopup(controller.configuration().bundleVersion);
    });
    // The failed check shares the latest-version popup's class but has its own registry name and
    // factory.
    manager.registerPopupClass(QStringLiteral("ZRLiveUpdateCheckFailedPopup"), [&controller] {
        return ZRLiveUpdateLatestVersionPopup::makeCheckFailed(controller.configuration().bundleVersion);
    });
    manager.registerPopupClass(QStringLiteral("LiveUpdateFeature"),
                               [&controller] { return new LiveUpdateFeature(controller.noticeFeature()); });
}

} // namespace LiveUpdatePopups
