// The sharing toast: pictures by side and place, placement below the balloon,
// minimising, the bubbles' hold and the exit click.
#include "KMS/ui/KMSIndicatorWindowController.h"
#include "common/LocalExtensions.h"
#include "platform/ImageStore.h"
#include "platform/KeyEvent.h"
#include "platform/NotificationCenter.h"

#include <QApplication>
#include <QKeyEvent>
#include <QScreen>

#include <gtest/gtest.h>

namespace {

class Environment : public KMSIndicatorEnvironment {
public:
    bool bubble = false;
    bool disconnectPopup = false;
    bool changeModePopup = false;
    int popupsOpened = 0;
    bool isBubbleShowing() const override { return bubble; }
    bool isDisconnectPopup() const override { return disconnectPopup; }
    bool isChangeModePopUp() const override { return changeModePopup; }
    void showDisconnectPopup() override
    {
        ++popupsOpened;
        disconnectPopup = true;
    }
};

TEST(IndicatorToast, PictureBySideAndPlace)
{
    struct Case {
        QString direction;
        bool onPhone;
        QString image;
    } cases[] = {
        {"left", true, "toast_image_2_1"}, {"right", true, "toast_image_2_2"},
        {"left", false, "toast_image_3_2"}, {"right", false, "toast_image_3_1"},
        {"", true, "toast_image_2_1"}, {"", false, "toast_image_3_2"},
    };
    for (const Case& c : cases) {
        const QString image = KMSIndicatorWindowController::findModeImageWithDirection(c.direction, c.onPhone);
        EXPECT_EQ(image, c.image) << c.direction.toStdString() << c.onPhone;
        EXPECT_FALSE(platform::imageNamed(image).isNull()) << image.toStdString();
    }
}

TEST(IndicatorToast, PlacementBelowTheBalloon)
{
    const QRect area(0, 28, 1440, 872);
    struct Case {
        QVariantMap userInfo;
        int offset;
    } cases[] = {{{{kBalloonToolTipShowNotification, 50}}, 80}, {{{kBalloonToolTipShowNotification, 0}}, 0}, {{}, 20}};
    KMSIndicatorWindowController toast;
    for (const Case& c : cases) {
        platform::NotificationCenter::defaultCenter().post(kBalloonToolTipShowNotification, nullptr, c.userInfo);
        EXPECT_EQ(toast.balloonToolTipSize(), c.offset);
        const QRect frame = KMSIndicatorWindowController::indicatorFrame(area, toast.size(), toast.balloonToolTipSize());
        EXPECT_EQ(frame.topLeft(), QPoint(1440 - toast.width() - 10, 28 + c.offset));
        const QRect avail = QGuiApplication::primaryScreen()->availableGeometry();
        EXPECT_EQ(toast.geometry(), KMSIndicatorWindowController::indicatorFrame(avail, toast.size(), c.offset));
    }
}

TEST(IndicatorToast, EnteringAndLeavingTheRightPhone)
{
    KMSIndicatorWindowController toast;
    toast.showWindow();
    EXPECT_EQ(toast.imageName(), "toast_image_1");
    EXPECT_EQ(toast.informationText(), localizedString("NAS_USE_KMS_ON_MOBILE"));
    EXPECT_EQ(toast.titleText(), localizedString("NAS_KEYBOARD_SHARING_MODE").replace("&&", "&"));
    toast.didChangePhoneDirection(KMSSettingDevicePositionRight);
    toast.showIndicatorWindowAfterEnteringPhone();
    EXPECT_EQ(toast.imageName(), "toast_image_2_2");
    EXPECT_EQ(toast.informationText(), localizedString("NAS_KMS_MOVE_TO_MOBILE"));
    toast.showIndicatorWindowAfterLeavingPhone();
    EXPECT_EQ(toast.imageName(), "toast_image_3_1");
    EXPECT_EQ(toast.informationText(), localizedString("NAS_KMS_RETURN_TO_PC"));
    EXPECT_TRUE(toast.isVisible());
}

TEST(IndicatorToast, MinimisedStaysAwayUntilRestored)
{
    KMSIndicatorWindowController toast;
    toast.showWindow();
    toast.setCanShowAffter(true);
    toast.didClickMinimizeButton();
    EXPECT_TRUE(toast.isHiding());
    EXPECT_FALSE(toast.canShowAffter());
    toast.hide();
    toast.showIndicatorWindowAfterEnteringPhone();
    EXPECT_FALSE(toast.isVisible()) << "entering does not bring it back";
    EXPECT_EQ(toast.informationText(), localizedString("NAS_KMS_MOVE_TO_MOBILE")) << "but updates it";
    toast.windowDidDeminiaturize();
    EXPECT_FALSE(toast.isHiding());
    EXPECT_TRUE(toast.canShowAffter());
}

TEST(IndicatorToast, ABubbleHoldsTheToastBack)
{
    Environment environment;
    environment.bubble = true;
    KMSIndicatorWindowController toast;
    toast.setEnvironment(&environment);
    toast.showIndicatorWindowWhile(2.0);
    EXPECT_FALSE(toast.isVisible());
    EXPECT_TRUE(toast.canShowAffter());
    EXPECT_EQ(toast.imageName(), "toast_default");
    environment.bubble = false;
    toast.showWindow();
    EXPECT_TRUE(toast.isVisible());
    EXPECT_EQ(toast.imageName(), "toast_image_1");
    toast.closeIndicatorWindow();
    EXPECT_FALSE(toast.isVisible());
}

TEST(IndicatorToast, ExitOpensOneDisconnectPopup)
{
    Environment environment;
    KMSIndicatorWindowController toast;
    toast.setEnvironment(&environment);
    toast.didClickExitButton();
    toast.didClickExitButton();
    EXPECT_EQ(environment.popupsOpened, 1);
    environment.disconnectPopup = false;
    environment.changeModePopup = true;
    toast.didClickExitButton();
    EXPECT_EQ(environment.popupsOpened, 1);
}

TEST(IndicatorToast, KeysGoToThePhoneExceptShortcuts)
{
    KMSIndicatorWindowController toast;
    QStringList posted;
    auto& center = platform::NotificationCenter::defaultCenter();
    center.addObserver(&posted, {}, [&](const platform::Notification& n) {
        if (n.sender == &toast)
            posted << n.name;
    });
    QKeyEvent a(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
    QApplication::sendEvent(&toast, &a);
    QKeyEvent aUp(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, "a");
    QApplication::sendEvent(&toast, &aUp);
    QKeyEvent quit(QEvent::KeyPress, Qt::Key_Q, Qt::ControlModifier, "q");
    QApplication::sendEvent(&toast, &quit);
    center.removeObserver(&posted);
    EXPECT_EQ(posted, QStringList({platform::kSendKeyDownNotification, platform::kSendKeyUpNotification}));
}

}  // namespace
