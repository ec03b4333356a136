// The support tool's launch as its main assembles it: the window shows, and
// a desktop where the suite may not post input gets the warning and ends the
// tool, whichever button is picked.
#include "SupportTool/SupportToolProgram.h"
#include "QtTestUtil.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Runs SupportToolProgram::launch with the trust lookup and the alert replaced by lambdas, so a
// test decides both the answer and the button. Alerts carries the button index in and the shown
// texts out, and folders() keeps the tool's paths inside a temporary directory. The alert lambda
// holds Alerts by reference, so each test declares it before the program and it outlives it.
struct Alerts {
    QStringList texts;
    QStringList buttons;
    int pick = 0;
};

SupportToolController::Settings folders(const QTemporaryDir& dir)
{
    SupportToolController::Settings settings;
    settings.applicationPath = dir.filePath("veloquin");
    settings.mtpLogFolder = dir.filePath("MTP");
    settings.reportsFolder = dir.filePath("reports");
    return settings;
}

SupportToolProgram::Launch launchWith(SupportToolProgram::Trust trust, Alerts& alerts)
{
    SupportToolProgram::Launch launch;
    launch.accessibilityTrust = [trust] { return trust; };
    launch.alert = [&alerts](const QString& text, const QString& informative, const QStringList& buttons) {
        // Each alert adds two entries, so comparing the list with exactly two strings also shows
        // that a single alert came up.
        alerts.texts << text << informative;
        alerts.buttons = buttons;
        return alerts.pick;
    };
    return launch;
}

} // namespace

TEST(SupportToolLaunch, AnUntrustedDesktopIsWarnedAndTheToolEnds)
{
    for (const int pick : {0, 1}) {
        SCOPED_TRACE(pick == 0 ? "Enable" : "Cancel");
        QTemporaryDir dir;
        Alerts alerts;
        alerts.pick = pick;
        SupportToolProgram program(folders(dir), launchWith(SupportToolProgram::Trust::NotTrusted, alerts));
        // The spy is attached before launch() so that an early signal is counted too.
        QSignalSpy finished(&program, &SupportToolProgram::finished);
        program.launch();
        EXPECT_TRUE(program.window().isVisible());
        ASSERT_TRUE(vqtest::spinUntil([&] { return finished.count() > 0; }));
        EXPECT_EQ(alerts.texts, QStringList({"VeloquinSupportTool Warning : Accessibility enable",
                                             "VeloquinSupportTool registe to Accessibility list"}));
        EXPECT_EQ(alerts.buttons, QStringList({"Enable", "Cancel"}));
        EXPECT_EQ(finished.count(), 1);
    }
}

TEST(SupportToolLaunch, ATrustedDesktopOrOneWithoutDisplayKeepsTheTool)
{
    for (const auto trust : {SupportToolProgram::Trust::Trusted, SupportToolProgram::Trust::Unknown}) {
        QTemporaryDir dir;
        Alerts alerts;
        SupportToolProgram program(folders(dir), launchWith(trust, alerts));
        QSignalSpy finished(&program, &SupportToolProgram::finished);
        program.launch();
        // Nothing is expected to happen here, so there is no condition to wait for; 50 ms of event
        // loop give a late alert or finish the chance to show up.
        vqtest::spinFor(50);
        EXPECT_TRUE(alerts.texts.isEmpty());
        EXPECT_EQ(finished.count(), 0);
        EXPECT_TRUE(program.window().isVisible());
        // Closing the idle window still ends the program.
        program.window().close();
        // No spinning comes before this check, so finished has to be emitted within close()
        // itself.
        EXPECT_EQ(finished.count(), 1);
    }
}
