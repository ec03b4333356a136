// The update popups offscreen: the registry's three, the new-features
// window's height, and the USB support progress ticks.
#include "LiveUpdateTestSupport.h"

#include "live_update/LiveUpdateController.h"
#include "live_update/LiveUpdateFeature.h"
#include "live_update/LiveUpdatePopups.h"
#include "live_update/UpdateDonePopup.h"
#include "live_update/UpdateProgressPopup.h"
#include "live_update/ZRCheckingLiveUpdatePopup.h"
#include "live_update/ZRLiveUpdateLatestVersionPopup.h"
#include "live_update/ZRLiveUpdatePopUpController.h"
#include "platform/NotificationCenter.h"
#include "ui/dashboard/popups/MLPopupManager.h"
#include "ui/toolkit/ZRButton.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>

namespace {

TEST(UpdateProgressPopup, TicksClimbFastThenApproachTen)
{
    const double expected[] = {1, 1.3, 1.69, 2.197, 2.8561, 3.7129, 4.34161};
    double value = 0;
    for (const double step : expected) {
        value = UpdateProgressPopup::nextProgressValue(value);
        EXPECT_NEAR(value, step, 1e-4);
    }
    UpdateProgressPopup popup;
    popup.showWindowAndStartProgress();
    EXPECT_TRUE(popup.isTicking());
    EXPECT_TRUE(vqtest::spinUntil([&] { return popup.value() >= 1; }, 3000));
    popup.finishProgress();
    EXPECT_FALSE(popup.isTicking());
    EXPECT_EQ(popup.value(), 10);
    // The buttons only put the window away; the installation goes on.
    emit popup.btnCancel()->clicked(nullptr);
    EXPECT_FALSE(popup.window()->isVisible());
}

TEST(UpdateDonePopup, RunsModallyForItsTimeThenHides)
{
    UpdateDonePopup popup;
    QElapsedTimer timer;
    timer.start();
    popup.runModalForSeconds(0.2);
    EXPECT_GE(timer.elapsed(), 150);
    EXPECT_FALSE(popup.window()->isVisible());
    EXPECT_FALSE(popup.messageTextField()->text().isEmpty());
}

TEST(LiveUpdateFeature, GrowsByTheNoticeHeightAndShowsItAsPlainText)
{
    auto heightFor = [](const QString& notice) {
        QPointer<LiveUpdateFeature> popup = new LiveUpdateFeature(notice);
        const int height = popup->window()->height();
        EXPECT_EQ(popup->featuresTextField()->text(), notice);
        EXPECT_EQ(popup->featuresTextField()->textFormat(), Qt::PlainText);
        popup->close();
        vqtest::spinFor(10);
        return height;
    };
    const int none = heightFor(QString());
    const int one = heightFor(QStringLiteral("<b>Faster</b> mirroring"));
    const int five = heightFor(QStringLiteral("One\nTwo\nThree\nFour\nFive"));
    EXPECT_EQ(none, LiveUpdateFeature::kBaseHeight);
    EXPECT_GT(one, none);
    EXPECT_GT(five, one + 3 * (one - none) / 2);
}

TEST(LiveUpdatePopups, RegistryMakesTheThreePopupsAndTheNoticeClosesTheCheck)
{
    MLPopupManager registry;
    LiveUpdateController controller;
    LiveUpdateController::Configuration c;
    c.bundleVersion = QStringLiteral("3_2_0");
    controller.setConfiguration(c);
    LiveUpdatePopups::registerWith(registry, controller);

    registry.showCheckingUpdatePopup();
    auto* checking = qobject_cast<ZRCheckingLiveUpdatePopup*>(registry.popupForClass("ZRCheckingLiveUpdatePopup"));
    ASSERT_NE(checking, nullptr);
    platform::NotificationCenter::defaultCenter().post(QStringLiteral("CloseCheckingPopup"));
    EXPECT_EQ(registry.popupForClass("ZRCheckingLiveUpdatePopup"), nullptr);

    registry.showLatestUpdatePopup();
    auto* latest =
        qobject_cast<ZRLiveUpdateLatestVersionPopup*>(registry.popupForClass("ZRLiveUpdateLatestVersionPopup"));
    ASSERT_NE(latest, nullptr);
    EXPECT_TRUE(latest->veloQuinVersion()->text().endsWith(" 3_2_0"));  // the version as installed
    registry.closeAllPopups();
    vqtest::spinFor(10);
}

struct OfferDelegate : ZRLiveUpdatePopUpControllerDelegate {
    int confirms = 0;
    int refusals = 0;
    void liveUpdatePopUpControllerDidSelectConfirm(ZRLiveUpdatePopUpController*) override { ++confirms; }
    void liveUpdatePopUpControllerDidRefuse(ZRLiveUpdatePopUpController*) override { ++refusals; }
};

TEST(ZRLiveUpdatePopUpController, OkConfirmsCloseRefusesAndANewOfferIsFresh)
{
    OfferDelegate delegate;
    ZRLiveUpdatePopUpController* first = ZRLiveUpdatePopUpController::sharedInstance();
    first->setDelegate(&delegate);
    first->showWindow();
    emit first->okButton()->clicked(nullptr);
    EXPECT_EQ(delegate.confirms, 1);
    EXPECT_FALSE(ZRLiveUpdatePopUpController::hasSharedInstance());

    ZRLiveUpdatePopUpController* second = ZRLiveUpdatePopUpController::sharedInstance();
    second->setDelegate(&delegate);
    second->showWindow();
    emit second->closeButton()->clicked(nullptr);
    EXPECT_EQ(delegate.refusals, 1);
    EXPECT_FALSE(ZRLiveUpdatePopUpController::hasSharedInstance());
    vqtest::spinFor(10);
}

} // namespace
