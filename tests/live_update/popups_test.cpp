// The update popups offscreen: the registry's three, the new-features
// window's height, and the USB support progress ticks.
#include "LiveUpdateTestSupport.h"

#include "common/LocalExtensions.h"
#include "live_update/LiveUpdateController.h"
#include "live_update/LiveUpdateFeature.h"
#include "live_update/LiveUpdatePopups.h"
#include "live_update/UpdateDonePopup.h"
#include "live_update/UpdateProgressPopup.h"
#include "live_update/ZRCheckingLiveUpdatePopup.h"
#include "live_update/ZRLiveUpdateLatestVersionPopup.h"
#include "live_update/ZRLiveUpdatePopUpController.h"
#include "live_update/ZRLiveUpdateProgressPopupController.h"
#include "platform/ImageStore.h"
#include "platform/NotificationCenter.h"
#include "ui/dashboard/popups/MLPopupManager.h"
#include "ui/toolkit/ZRButton.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPointer>

namespace {

TEST(UpdateProgressPopup, TicksClimbFastThenApproachTen)
{
    // From 1 on each step multiplies by 1.3, up to 2.8561 giving 3.7129. The last step instead
    // adds a tenth of the distance to 10: 3.7129 + 0.6287 is 4.3416. Steps of that kind come
    // nearer to 10 but do not reach it.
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
    // The curve itself stops short of 10, so finishProgress has to set the full value.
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
    // The bound is below the 200 ms asked for, as timers may fire a little early. There is no
    // upper bound, since a busy machine can take longer.
    EXPECT_GE(timer.elapsed(), 150);
    EXPECT_FALSE(popup.window()->isVisible());
    EXPECT_FALSE(popup.messageTextField()->text().isEmpty());
}

TEST(UpdateDonePopup, ShowWindowPutsItAtTheCentreOriginKeyAndInFront)
{
    UpdateDonePopup popup;
    // A fixed origin takes the place of a centre worked out from the screen, so the position can
    // be compared exactly.
    popup.setCenterOrigin([](QSize) { return QPoint(123, 45); });
    popup.showWindow();
    EXPECT_TRUE(popup.window()->isVisible());
    EXPECT_EQ(popup.window()->pos(), QPoint(123, 45));
    // The window system hands over the focus some time after showWindow, so this has to wait for
    // it.
    EXPECT_TRUE(vqtest::spinUntil([&] { return QGuiApplication::focusWindow() == popup.window()->windowHandle(); }));
    EXPECT_EQ(popup.window()->windowTitle(), localizedString(QStringLiteral("NAS_UPDATE_TITLE")));
}

// The offer's and the download's buttons sit on a footer strip drawn from the
// "btn_bg_nor" slices.
TEST(LiveUpdatePopups, OfferAndProgressHaveTheButtonFooter)
{
    auto& images = platform::ImageStore::sharedInstance();
    // The slices are left, middle and right, stored as 01 to 03. The strip between its ends shows
    // the middle one, so green is the colour to expect there.
    const QColor slices[] = {Qt::red, Qt::green, Qt::blue};
    for (int i = 0; i < 3; ++i) {
        QImage slice(10, 10, QImage::Format_ARGB32_Premultiplied);
        slice.fill(slices[i]);
        images.registerImage(QStringLiteral("btn_bg_nor_0%1").arg(i + 1), slice);
    }
    // Draws just the child widgets onto black, so a window without the footer strip gives no green
    // at the sampled point. That point lies 40 pixels left of the button, its position first
    // mapped from the button's parent to the window.
    auto footerColour = [](QWidget* window, ZRButton* button) {
        QImage image(window->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        window->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        // Left of the button, level with its middle.
        const QRect at = button->geometry().translated(button->parentWidget()->mapTo(window, QPoint()));
        return QColor(image.pixel(at.left() - 40, at.center().y()));
    };
    ZRLiveUpdatePopUpController* offer = ZRLiveUpdatePopUpController::sharedInstance();
    QWidget* offerWindow = offer->window();
    EXPECT_EQ(footerColour(offerWindow, offer->cancelButton()).name(), QColor(Qt::green).name());
    offer->close();
    ZRLiveUpdateProgressPopupController progress;
    QWidget* progressWindow = progress.window();
    EXPECT_EQ(footerColour(progressWindow, progress.cancelButton()).name(), QColor(Qt::green).name());
    // The image store is shared by the whole process; slices left in it would change the popups of
    // later tests.
    images.clearRegisteredImages();
    vqtest::spinFor(10);
}

TEST(LiveUpdateFeature, GrowsByTheNoticeHeightAndShowsItAsPlainText)
{
    auto heightFor = [](const QString& notice) {
        // Closing can delete the popup, so the height is read first and the popup is not used
        // after close. The short spin lets a deferred deletion finish.
        QPointer<LiveUpdateFeature> popup = new LiveUpdateFeature(notice);
        const int height = popup->window()->height();
        EXPECT_EQ(popup->featuresTextField()->text(), notice);
        EXPECT_EQ(popup->featuresTextField()->textFormat(), Qt::PlainText);
        popup->close();
        vqtest::spinFor(10);
        return height;
    };
    const int none = heightFor(QString());
    // With plain text the tags are shown as typed, so a notice from the service cannot format the
    // window.
    const int one = heightFor(QStringLiteral("<b>Faster</b> mirroring"));
    const int five = heightFor(QStringLiteral("One\nTwo\nThree\nFour\nFive"));
    EXPECT_EQ(none, LiveUpdateFeature::kBaseHeight);
    EXPECT_GT(one, none);
    // The first line's growth is the unit. If it is 16 pixels, five lines must add more than 24
    // beyond one line, a loose bound that leaves room for different fonts.
    EXPECT_GT(five, one + 3 * (one - none) / 2);
}

TEST(LiveUpdatePopups, RegistryMakesTheThreePopupsAndTheNoticeClosesTheCheck)
{
    MLPopupManager registry;
    LiveUpdateController controller;
    LiveUpdateController::Configuration c;
    c.bundleVersion = QStringLiteral("3_2_0");
    controller.setConfiguration(c);
    // The registry can make the popups just after this call, which also gives them the controller
    // and its installed version.
    LiveUpdatePopups::registerWith(registry, controller);

    registry.showCheckingUpdatePopup();
    // The cast is null for an absent popup and for one of another class, so the ASSERT below
    // catches both.
    auto* checking = qobject_cast<ZRCheckingLiveUpdatePopup*>(registry.popupForClass("ZRCheckingLiveUpdatePopup"));
    ASSERT_NE(checking, nullptr);
    platform::NotificationCenter::defaultCenter().post(QStringLiteral("CloseCheckingPopup"));
    // Checked without running the event loop, so posting the notice must take the popup out of the
    // registry before post returns.
    EXPECT_EQ(registry.popupForClass("ZRCheckingLiveUpdatePopup"), nullptr);

    registry.showLatestUpdatePopup();
    auto* latest =
        qobject_cast<ZRLiveUpdateLatestVersionPopup*>(registry.popupForClass("ZRLiveUpdateLatestVersionPopup"));
    ASSERT_NE(latest, nullptr);
    EXPECT_TRUE(latest->veloQuinVersion()->text().endsWith(" 3_2_0"));  // the version as installed
    registry.closeAllPopups();
    vqtest::spinFor(10);
}

// Counts the two answers apart, so a press that reached the wrong one would show.
struct OfferDelegate : ZRLiveUpdatePopUpControllerDelegate {
    int confirms = 0;
    int refusals = 0;
    void liveUpdatePopUpControllerDidSelectConfirm(ZRLiveUpdatePopUpController*) override { ++confirms; }
    void liveUpdatePopUpControllerDidRefuse(ZRLiveUpdatePopUpController*) override { ++refusals; }
};

// Each answer gives up the shared instance, so the next sharedInstance call makes a new popup. The
// old pointer is of no use after the click, and the delegate must be set again on the new one.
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
