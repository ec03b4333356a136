// The sharing toast and the call and notification bubbles, assembled as main
// assembles the program: a bubble that shows takes the toast away and marks
// it to come back, the toast asked to show meanwhile stays away, and the
// bubble's close brings it back only while keyboard and mouse are shared;
// the toast's exit button asks the disconnection question.
#include "app/VeloquinProgram.h"

#include "CallForwarding/BPIncomingCallWindowController.h"
#include "CallForwarding/CallInfo.h"
#include "CallForwarding/VQCallsAndNotifications.h"
#include "KMS/ui/KMSIndicatorWindowController.h"
#include "Veloquin/Controller/VeloquinMainController.h"
#include "Veloquin/Controller/VeloquinMainControllerServices.h"
#include "platform/NotificationCenter.h"

#include <gtest/gtest.h>

namespace {

CallInfo ringingCall()
{
    CallInfo info;
    info.setSupportCallForward(true);
    info.setIncomingCallerName(QStringLiteral("Ann"));
    info.setIncomingCallNumber(QStringLiteral("5551234"));
    return info;
}

TEST(SharingToast, BubblesTakeItAwayAndBringItBackWhileSharing)
{
    const int code = VeloquinProgram::assembleAndRun([](VeloquinProgram::Assembly& program) -> int {
        KMSIndicatorWindowController& toast = KMSIndicatorWindowController::sharedInstance();
        BPIncomingCallWindowController& call = BPIncomingCallWindowController::sharedInstance();
        program.controller->setMainState(VeloquinMainStateSharing);
        toast.showWindow();
        EXPECT_TRUE(toast.isVisible());

        call.updatePopupViewWithCallInfoCallState(ringingCall(), QStringLiteral("Ringing"));
        EXPECT_TRUE(call.isShowingWindow());
        EXPECT_FALSE(toast.isVisible()) << "the call window covers the toast's corner";
        EXPECT_TRUE(toast.canShowAffter());
        toast.showIndicatorWindowAfterEnteringPhone();
        EXPECT_FALSE(toast.isVisible()) << "the toast stays away while the call window shows";
        call.terminateBubblePopup();
        EXPECT_TRUE(toast.isVisible()) << "the toast comes back after the call window";

        // The notification bubble of a connection does the same.
        const std::shared_ptr<VQNotificationBubbleServices> bubble =
            program.notificationsAndCalls->makeNotificationBubble();
        if (!bubble) {
            ADD_FAILURE() << "the program makes no notification bubble";
            return 1;
        }
        VQLocalNotification received;
        received.notiType = 103;
        received.title = QStringLiteral("Ann");
        received.description = QStringLiteral("/tmp/received.jpg");
        bubble->updateBubblePopupViewWitInfo(program.notificationsAndCalls->makeLocalNotification(received));
        EXPECT_TRUE(bubble->isShowingWindow());
        EXPECT_FALSE(toast.isVisible());
        bubble->terminateBubblePopup();
        EXPECT_TRUE(toast.isVisible());

        // Outside sharing a bubble's close leaves the toast away.
        program.controller->setMainState(VeloquinMainStateDashboard);
        call.updatePopupViewWithCallInfoCallState(ringingCall(), QStringLiteral("Ringing"));
        call.terminateBubblePopup();
        EXPECT_FALSE(toast.isVisible());

        // The exit button asks whether to end sharing.
        EXPECT_FALSE(program.controller->isDisconnectPopup());
        toast.didClickExitButton();
        EXPECT_TRUE(program.controller->isDisconnectPopup());
        platform::NotificationCenter::defaultCenter().post(QStringLiteral("CLOSE_DISCONNECT_POPUP"));
        EXPECT_FALSE(program.controller->isDisconnectPopup());
        return 0;
    });
    EXPECT_EQ(code, 0);
}

} // namespace
