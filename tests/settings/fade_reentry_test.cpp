// A second close clicked while a settings window fades out: the fade holds
// its caller 0.2 s with events running, so the second click arrives inside
// it. The window closes once and nothing touches it after it is gone.
#include "SettingsDoubles.h"

#include "settings/AddShortcutWindowController.h"
#include "settings/ResolutionWindowController.h"
#include "settings/SettingsWindowController.h"

#include "common/LocalExtensions.h"
#include "ui/toolkit/ZRButton.h"

#include <QApplication>
#include <QEnterEvent>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {
// The pointer comes over the button, then presses and releases on it.
void click(ZRButton* button)
{
    const QPointF at(4, 4);
    QEnterEvent enter(at, button->mapTo(button->window(), at), button->mapToGlobal(at));
    QApplication::sendEvent(button, &enter);
    QTest::mouseClick(button, Qt::LeftButton, {}, at.toPoint());
}

// Clicks the button 50 ms from now, that is inside a fade started at once.
void clickDuringTheFade(ZRButton* button)
{
    QTimer::singleShot(50, button, [button] { click(button); });
}

void runDeferredDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
} // namespace

class FadeReentryTest : public ::testing::Test {
protected:
    void SetUp() override { clearSettingsDefaults(); }
    SettingsServicesDouble services;
};

TEST_F(FadeReentryTest, SettingsWindowClosedTwiceClosesOnce)
{
    PostCounter enabled("ENABLE_STATTUS_ITEM");
    SettingsWindowController controller;
    controller.showSettingWC();
    QPointer<SettingsWindow> window = controller.window();
    ZRButton* close = controller.outlets().closeButton;
    clickDuringTheFade(close);
    click(close);
    EXPECT_FALSE(controller.isWindowLoaded());
    EXPECT_EQ(enabled.count, 1) << "the window was closed twice";
    runDeferredDeletes();
    EXPECT_FALSE(window);
    controller.showSettingWC();  // opens again from scratch
    EXPECT_TRUE(controller.window()->isVisible());
}

TEST_F(FadeReentryTest, ResolutionChooserApplyThenCancelWithinTheFade)
{
    PostCounter changed("CHANGE_RESOLUTION_TEXT");
    QPointer<ResolutionWindowController> chooser = new ResolutionWindowController;
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    chooser->showWindow();
    chooser->sliderResolution()->setValue(2);
    clickDuringTheFade(chooser->btnCancel());
    click(chooser->btnApply());
    runDeferredDeletes();
    EXPECT_FALSE(chooser);
    EXPECT_EQ(changed.count, 1);
    EXPECT_EQ(platform::UserDefaults::standardUserDefaults().stringForKey("PositionSlider"), QStringLiteral("2"));
}

TEST_F(FadeReentryTest, HotKeyDialogSaveThenCloseWithinTheFade)
{
    struct Pane : AddShortcutParent {
        QStringList lines;
        QStringList recomputedFreeHotKeys() override { return {QStringLiteral("F1")}; }
        void addItemInListArrayShortCuts(const QString& line) override { lines << line; }
    } pane;
    QPointer<AddShortcutWindowController> dialog = new AddShortcutWindowController;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setParentWindowController(&pane);
    dialog->setShortcutsTemp({QStringLiteral("F1")});
    dialog->setItemsTemp({localizedString(QStringLiteral("NAS_SETTING_HOME"))});
    dialog->showWindow();
    dialog->dropDownListeItemClick();
    dialog->tableViewDidClickedRow(dialog->dropDownTable(), 0);  // Home, on F1
    clickDuringTheFade(dialog->cancelButton());
    click(dialog->saveButton());
    runDeferredDeletes();
    EXPECT_FALSE(dialog);
    EXPECT_EQ(pane.lines, QStringList{localizedString(QStringLiteral("NAS_SETTING_HOME")) + QStringLiteral(":F1")});
}

// The program takes a window away while it fades (a lost connection closes
// the settings and whatever they opened): the fade ends, nothing touches the
// window afterwards.
TEST_F(FadeReentryTest, WindowsTakenAwayDuringTheirFade)
{
    {
        SettingsWindowController controller;
        controller.showSettingWC();
        QPointer<SettingsWindow> window = controller.window();
        QTimer::singleShot(50, &controller, [&] { controller.close(); });
        click(controller.outlets().closeButton);
        runDeferredDeletes();
        EXPECT_FALSE(window);
        EXPECT_FALSE(controller.isWindowLoaded());
    }
    {
        QPointer<ResolutionWindowController> chooser = new ResolutionWindowController;
        chooser->setAttribute(Qt::WA_DeleteOnClose);
        chooser->showWindow();
        QTimer::singleShot(50, chooser, [&] { chooser->close(); });
        click(chooser->btnCancel());
        runDeferredDeletes();
        EXPECT_FALSE(chooser);
    }
    {
        QPointer<AddShortcutWindowController> dialog = new AddShortcutWindowController;
        dialog->setItemsTemp({localizedString(QStringLiteral("NAS_SETTING_HOME"))});
        dialog->showWindow();
        QTimer::singleShot(50, [&] { delete dialog; });  // as its pane's owner deletes it
        click(dialog->cancelButton());
        runDeferredDeletes();
        EXPECT_FALSE(dialog);
    }
}
