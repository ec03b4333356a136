// The popup flags the program keeps for the connection controller: a transfer
// progress popup and the disconnection question each hold theirs while they
// show, and what reads them (the transfer popup's end, the popup bases) sees
// the program's values.
#include "QtTestUtil.h"

#include "Veloquin/Controller/VeloquinMainController.h"
#include "app/AppWindowServices.h"
#include "phone_features/ZRDisconnectionPopupWindowController.h"
#include "ui/dashboard/popups/MLPopupManager.h"
#include "ui/dashboard/popups/PopupServices.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

namespace {

struct ProgramPopups {
    std::shared_ptr<VeloquinMainController> controller = std::make_shared<VeloquinMainController>();
    std::unique_ptr<AppWindowServicesAssembly> windows =
        std::make_unique<AppWindowServicesAssembly>(controller, nullptr);
    AppPSSWindowServices& flags = windows->windowServices();
    QList<bool> modeButton;

    ProgramPopups()
    {
        popups::services().setMirroringModeButtonEnabled = [this](bool enabled) { modeButton << enabled; };
    }
    ~ProgramPopups()
    {
        MLPopupManager::sharedInstance().closeAllPopups();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        windows.reset();
    }

    // The disconnection question with the program's flag hooks, loaded and shown.
    ZRDisconnectionPopupWindowController* openQuestion()
    {
        ZRDisconnectionPopupWindowController::Services hooks;
        hooks.setIsConnectionModeExitPopup = popups::services().setIsConnectionModeExitPopup;
        hooks.isTranferWorkingPopup = popups::services().isTranferWorkingPopup;
        hooks.setMirroringModeButtonEnabled = popups::services().setMirroringModeButtonEnabled;
        auto* question = new ZRDisconnectionPopupWindowController(hooks);
        question->showWindow();
        return question;
    }
};

} // namespace

TEST(ProgramPopupFlags, EachPopupHoldsItsFlagWhileItShows)
{
    ProgramPopups p;
    ASSERT_TRUE(popups::services().isTranferWorkingPopup && popups::services().isConnectionModeExitPopup);
    EXPECT_FALSE(p.flags.isTranferWorkingPopup());

    MLPopupWindowController* download = MLPopupManager::sharedInstance().showFileDownloadConnectingPopupDelegate(nullptr);
    ASSERT_NE(download, nullptr);
    EXPECT_TRUE(p.flags.isTranferWorkingPopup());
    EXPECT_TRUE(popups::services().isTranferWorkingPopup());

    ZRDisconnectionPopupWindowController* question = p.openQuestion();
    EXPECT_TRUE(p.flags.isConnectionModeExitPopup());
    EXPECT_TRUE(popups::services().isConnectionModeExitPopup());

    // The transfer ends under the question: its flag clears, and the mode
    // button stays off while the question may still end the connection.
    p.modeButton.clear();
    download->close();
    EXPECT_FALSE(p.flags.isTranferWorkingPopup());
    EXPECT_FALSE(p.modeButton.contains(true));

    question->close();
    EXPECT_FALSE(p.flags.isConnectionModeExitPopup());
}

TEST(ProgramPopupFlags, ATransferShowingWhenTheQuestionClosesKeepsTheModeButtonOff)
{
    ProgramPopups p;
    ZRDisconnectionPopupWindowController* question = p.openQuestion();
    ASSERT_NE(MLPopupManager::sharedInstance().showFileDownloadConnectingPopupDelegate(nullptr), nullptr);
    p.modeButton.clear();
    question->close();
    EXPECT_EQ(p.modeButton, QList<bool>{false});
    EXPECT_TRUE(p.flags.isTranferWorkingPopup());
    EXPECT_FALSE(p.flags.isConnectionModeExitPopup());
}
