// Screens of the live update: the offer, the download's progress, the
// checking, latest-version and new-features popups, and USB support's
// installation progress and completion.
#include "ScreenRegistry.h"

#include "live_update/LiveUpdateFeature.h"
#include "live_update/UpdateDonePopup.h"
#include "live_update/UpdateProgressPopup.h"
#include "live_update/ZRCheckingLiveUpdatePopup.h"
#include "live_update/ZRLiveUpdateLatestVersionPopup.h"
#include "live_update/ZRLiveUpdatePopUpController.h"
#include "live_update/ZRLiveUpdateProgressPopupController.h"

namespace {

// The offer's controller is the program's own, kept for its run.
std::unique_ptr<QWidget> offer()
{
    return std::unique_ptr<QWidget>(ZRLiveUpdatePopUpController::sharedInstance()->window());
}

std::unique_ptr<QWidget> features(const QString& notice)
{
    // The caller receives the window alone, while keep() holds the popup object. The renderer
    // releases kept objects after it has deleted the window, so the popup outlives its window. The
    // other screens here that use keep() rely on the same order.
    auto* popup = screens::keep(new LiveUpdateFeature(notice));
    return std::unique_ptr<QWidget>(popup->window());
}

} // namespace

VQ_SCREEN(liveUpdateOffer, "live_update_offer", "update offer, normal update") { return offer(); }

// A forced update looks the same; only refusing it ends the application.
VQ_SCREEN(liveUpdateOfferForced, "live_update_offer_forced", "update offer, forced update") { return offer(); }

VQ_SCREEN(liveUpdateProgress, "live_update_progress", "download progress, 25 % with 15 s left")
{
    auto* popup = screens::keep(new ZRLiveUpdateProgressPopupController);
    popup->setLatestVersion(QStringLiteral("3.3.0.15"));
    // The result is dropped on purpose: the call makes sure the window exists before the progress
    // calls below have to update it.
    popup->window();
    popup->didStartUpdate();
    // The value is a percentage, in spite of the method's name: 25.0f gives the 25 % of the
    // screen's description.
    popup->didProgressDownloadingFileWithBytes(25.0f);
    // Set after the progress, in seconds, and given directly so that the text doesn't depend on a
    // measured download speed.
    popup->setEstimatedRemainingTime(15);
    return std::unique_ptr<QWidget>(popup->window());
}

VQ_SCREEN(liveUpdateChecking, "live_update_checking", "checking for updates")
{
    auto* popup = screens::keep(new ZRCheckingLiveUpdatePopup);
    return std::unique_ptr<QWidget>(popup->window());
}

VQ_SCREEN(liveUpdateLatest, "live_update_latest", "latest version, installed 3.2.0")
{
    auto* popup = screens::keep(new ZRLiveUpdateLatestVersionPopup(QStringLiteral("3.2.0")));
    return std::unique_ptr<QWidget>(popup->window());
}

VQ_SCREEN(liveUpdateCheckFailed, "live_update_check_failed", "update check failed, installed 3.2.0")
{
    auto* popup = ZRLiveUpdateLatestVersionPopup::makeCheckFailed(QStringLiteral("3.2.0"));
    return std::unique_ptr<QWidget>(popup->window());
}

VQ_SCREEN(liveUpdateFeaturesOne, "live_update_features_1_line", "new features, one line")
{
    return features(QStringLiteral("Mirroring starts faster over Wi-Fi."));
}

VQ_SCREEN(liveUpdateFeaturesFive, "live_update_features_5_lines", "new features, five lines")
{
    // Four line breaks make the five lines. The source literals are joined by the compiler, so a
    // break between two of them, as in "their dates", doesn't start a new line.
    return features(QStringLiteral("- Mirroring starts faster over Wi-Fi.\n- Files dropped on the dashboard keep their "
                                   "dates.\n- Calls can be answered from the notification.\n- Keyboard sharing "
                                   "remembers the last screen edge.\n- Fixes for Meadow phones."));
}

VQ_SCREEN(liveUpdateDriverProgress, "live_update_driver_progress", "USB support installation, five ticks")
{
    auto* popup = screens::keep(new UpdateProgressPopup);
    // As with the download progress, the window is made to exist before the first tick.
    popup->window();
    // Five direct calls bring the popup to a fixed point, so the picture doesn't depend on how
    // long an installation takes.
    for (int i = 0; i < 5; ++i)
        popup->progress();
    return std::unique_ptr<QWidget>(popup->window());
}

VQ_SCREEN(liveUpdateDriverDone, "live_update_driver_done", "USB support installed")
{
    auto* popup = screens::keep(new UpdateDonePopup);
    return std::unique_ptr<QWidget>(popup->window());
}
