// Window levels: stay-on-top flags and the order the manager restores.
#include "platform/WindowLevels.h"

#include <gtest/gtest.h>

using platform::WindowLevel;
using platform::WindowLevels;

TEST(WindowLevels, HigherLevelsStayAboveWhateverIsRaised)
{
    WindowLevels& levels = WindowLevels::sharedInstance();
    QWidget normal, floatingA, floatingB, status, menu, saver;
    for (QWidget* w : {&normal, &floatingA, &floatingB, &status, &menu, &saver})
        w->show();
    levels.setLevel(&saver, WindowLevel::ScreenSaver);
    levels.setLevel(&menu, WindowLevel::PopUpMenu);
    levels.setLevel(&status, WindowLevel::Status);
    levels.setLevel(&floatingA, WindowLevel::Floating);
    levels.setLevel(&floatingB, WindowLevel::Floating);

    EXPECT_FALSE(normal.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(floatingA.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(saver.isVisible());  // shown again after its flags changed
    EXPECT_EQ(levels.level(&normal), WindowLevel::Normal);
    EXPECT_EQ(levels.level(&menu), WindowLevel::PopUpMenu);
    EXPECT_EQ(levels.stackingOrder(), (QList<QWidget*>{&floatingA, &floatingB, &status, &menu, &saver}));

    // Raising moves a window to the front of its own level only.
    levels.raise(&floatingA);
    levels.raise(&normal);
    EXPECT_EQ(levels.stackingOrder(), (QList<QWidget*>{&floatingB, &floatingA, &status, &menu, &saver}));
    floatingB.hide();
    floatingB.show();  // showing counts as raising
    EXPECT_EQ(levels.stackingOrder(), (QList<QWidget*>{&floatingA, &floatingB, &status, &menu, &saver}));

    // Back to normal: forgotten, no longer on top.
    levels.setLevel(&status, WindowLevel::Normal);
    EXPECT_FALSE(status.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(levels.stackingOrder(), (QList<QWidget*>{&floatingA, &floatingB, &menu, &saver}));

    {
        QWidget gone;
        levels.setLevel(&gone, WindowLevel::Status);
    }
    EXPECT_EQ(levels.stackingOrder().size(), 4);  // a destroyed window drops out
}
