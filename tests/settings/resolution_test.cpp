// The resolution chooser stores only on Apply, as text; the change notice
// grows 18 points a line.
#include "SettingsDoubles.h"

#include "settings/ResolutionWindowController.h"
#include "settings/ZRStopWhenChangeResolutionWindowController.h"

#include "platform/View.h"
#include "ui/toolkit/ZRButton.h"

#include <QLabel>

#include <gtest/gtest.h>

namespace {
// Checks that the resolution chooser takes its starting step from the stored PositionSlider value
// and writes it back only on Apply, and that the change notice gets its height from the width of
// its message. The fixture empties the shared defaults before each test, installs the services
// double and counts the CHANGE_RESOLUTION_TEXT posts. The notice's height rule is tested first as
// a plain function, then on a real window after updateFrame().
platform::UserDefaults& defaults()
{
    return platform::UserDefaults::standardUserDefaults();
}
} // namespace

class ResolutionChooserTest : public ::testing::Test {
protected:
    void SetUp() override { clearSettingsDefaults(); }
    SettingsServicesDouble services;
    PostCounter changed{QStringLiteral("CHANGE_RESOLUTION_TEXT")};
};

TEST_F(ResolutionChooserTest, OpensOnTheStoredStepWithApplyOff)
{
    // An invalid QVariant stands for nothing stored and must come first, since the later cases
    // leave their value in the defaults. Text and number are both accepted: "3" opens on step 3,
    // the integer 2 on step 2.
    const std::pair<QVariant, int> cases[] = {{QVariant(), 1}, {QStringLiteral("1"), 1}, {2, 2}, {QStringLiteral("3"), 3}};
    for (const auto& [stored, step] : cases) {
        if (stored.isValid())
            defaults().setObject("PositionSlider", stored);
        ResolutionWindowController chooser;
        EXPECT_EQ(chooser.sliderResolution()->value(), step);
        EXPECT_EQ(chooser.selectedStep(), step);
        EXPECT_FALSE(chooser.btnApply()->isEnabled());
    }
}

TEST_F(ResolutionChooserTest, ApplyStoresTextAndAnnounces)
{
    ResolutionWindowController chooser;
    chooser.showWindow();
    chooser.sliderResolution()->setValue(2);
    EXPECT_TRUE(chooser.btnApply()->isEnabled());
    EXPECT_EQ(chooser.selectedStep(), 2);
    // The label of the chosen step has a colour of its own, here the second against the first.
    EXPECT_NE(chooser.secondResolution()->palette().color(QPalette::WindowText),
              chooser.firstResolution()->palette().color(QPalette::WindowText));
    chooser.didClickBtnApply();
    const QVariant stored = defaults().objectForKey("PositionSlider");
    // The slider's integer 2 is stored as the text "2", so a type check is needed: toString()
    // alone would pass for a number too.
    EXPECT_EQ(stored.typeId(), QMetaType::QString);
    EXPECT_EQ(stored.toString(), QStringLiteral("2"));
    EXPECT_EQ(changed.count, 1);
    // The post carries no step; a listener has to look it up in the defaults.
    EXPECT_TRUE(changed.last.userInfo.isEmpty());
    EXPECT_FALSE(chooser.isVisible());
}

TEST_F(ResolutionChooserTest, CancelAndCloseStoreNothing)
{
    // Each way out gets a fresh chooser with the slider moved, so there is an unsaved choice to
    // discard.
    for (auto action : {&ResolutionWindowController::didClickBtnCancel, &ResolutionWindowController::didClickBtnClose}) {
        ResolutionWindowController chooser;
        chooser.showWindow();
        chooser.sliderResolution()->setValue(3);
        (chooser.*action)();
        EXPECT_FALSE(defaults().hasStoredValue("PositionSlider"));
        EXPECT_EQ(changed.count, 0);
    }
}

TEST(ResolutionChangeNotice, HeightFollowsLines)
{
    // One line gives 103, a second adds 18 to make 121. A width of 500 is between one and two
    // lines of 320, hence two.
    EXPECT_EQ(ZRStopWhenChangeResolutionWindowController::heightForMessageWidth(100), 103);
    EXPECT_EQ(ZRStopWhenChangeResolutionWindowController::heightForMessageWidth(319.5), 103);
    EXPECT_EQ(ZRStopWhenChangeResolutionWindowController::heightForMessageWidth(320), 121);  // exactly one line wide: two
    EXPECT_EQ(ZRStopWhenChangeResolutionWindowController::heightForMessageWidth(500), 121);

    // On the heap because closing the notice deletes it; a stack object would be destroyed twice.
    auto* notice = new ZRStopWhenChangeResolutionWindowController;
    QWidget* window = notice->window();
    const std::tuple<QString, int> cases[] = {{QStringLiteral("Stopped."), 103}, {QString(36, QLatin1Char('w')), 121}};
    for (const auto& [message, height] : cases) {
        notice->txtReasonText()->setText(message);
        notice->updateFrame();
        EXPECT_EQ(window->size(), QSize(426, height));
        // The text box grows with the window: 103 - 85 + 18 is 36 high for one line, 121 - 85 + 18
        // is 54 for two. The icon moves up along with it, from y 52 to 70.
        EXPECT_EQ(platform::View::frameOf(notice->txtReasonText()), QRectF(72, 35, 320, height - 85 + 18));
        EXPECT_EQ(platform::View::frameOf(notice->imageIcon()).topLeft(), QPointF(36, height - 85 + 34));
        EXPECT_EQ(platform::View::frameOf(notice->footerView()).topLeft(), QPointF(0, 0));
    }
    notice->didClickOkButton();  // closes; the controller goes with its window
}
