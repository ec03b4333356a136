// The USB support check and installation with a stand-in pkexec, a stand-in
// installer and a user manager double: installed, not installable, refused,
// cancelled, installed then relaunched, a phone attached, nothing installed.
#include "AppDoubles.h"

#include "app/NortavoUSBDriverManager.h"
#include "app/ZRApplication.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

namespace {

void writeScript(const QString& path, const QString& body)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(("#!/bin/sh\n" + body).toUtf8());
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

struct DriverHarness : ::testing::Test {
    QTemporaryDir dir;
    apptest::Log log;
    apptest::AlertsDouble alerts{log};
    apptest::MenusDouble menus{log};
    apptest::PopupsDouble popups{log};
    apptest::UserManagerDouble userManager{log};
    int phoneChecks = 0;
    int phoneAttachedFor = 0; // checks that still find a phone
    std::vector<double> relaunches;
    VQUSBDriverPaths paths;
    std::unique_ptr<NortavoUSBDriverManager> manager;

    QString rules() const { return dir.path() + "/rules.d"; }

    void SetUp() override
    {
        QDir().mkpath(rules());
        paths.udevRulesFolders = {dir.path() + "/none", rules()};
        paths.installerPath = dir.path() + "/vq-usb-support-installer";
        paths.policyPath = dir.path() + "/usb-support.policy";
        paths.pkexecPath = dir.path() + "/pkexec";
        // pkexec's stand-in records its arguments and exits with PKEXEC_STATUS, or runs the program.
        writeScript(paths.pkexecPath, "echo \"$@\" > '" + dir.path() + "/pkexec.args'\n"
                                      "status=$(cat '" + dir.path() + "/pkexec.status' 2>/dev/null || echo run)\n"
                                      "[ \"$status\" = run ] || exit \"$status\"\n"
                                      "exec \"$@\"\n");
        makeInstallable();
        NortavoUSBDriverManager::Services services;
        services.alerts = &alerts;
        services.menus = &menus;
        services.progress = &popups;
        services.done = &popups;
        services.relaunchAfterDelay = [this](double delay) { relaunches.push_back(delay); };
        manager = std::make_unique<NortavoUSBDriverManager>(paths, &userManager, [this] {
            ++phoneChecks;
            return phoneChecks <= phoneAttachedFor;
        }, services);
        NortavoUSBDriverManager::Timing timing;
        timing.progressTailSeconds = 0.01;
        manager->setTiming(timing);
    }

    void makeInstallable()
    {
        writeScript(paths.installerPath, "[ $# -eq 0 ] || exit 2\ntouch '" + rules() + "/70-vq-conn-phone.rules'\n");
        QFile policy(paths.policyPath);
        ASSERT_TRUE(policy.open(QIODevice::WriteOnly));
    }
    void setPkexecStatus(int status)
    {
        QFile file(dir.path() + "/pkexec.status");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::number(status));
    }
    bool pkexecRan() const { return QFile::exists(dir.path() + "/pkexec.args"); }
};

TEST_F(DriverHarness, InstalledAnswersYesWithoutAnyDialog)
{
    QFile(rules() + "/70-vq-conn-phone.rules").open(QIODevice::WriteOnly);
    userManager.active = true;
    EXPECT_TRUE(manager->isDriverInstalled());
    EXPECT_TRUE(manager->checkDriver());
    EXPECT_TRUE(log.lines().isEmpty());
}

TEST_F(DriverHarness, TheRuleAloneOrTheUnitAloneIsNotInstalled)
{
    QFile(rules() + "/70-vq-conn-phone.rules").open(QIODevice::WriteOnly);
    EXPECT_FALSE(manager->isDriverInstalled());
    QFile::remove(rules() + "/70-vq-conn-phone.rules");
    userManager.active = true;
    EXPECT_FALSE(manager->isDriverInstalled());
}

TEST_F(DriverHarness, NotInstallableAnswersNoWithoutAnyDialog)
{
    for (const QString& missing : {paths.policyPath, paths.installerPath}) {
        makeInstallable();
        QFile::remove(missing);
        EXPECT_FALSE(manager->canInstallDriver()) << missing.toStdString();
        EXPECT_FALSE(manager->checkDriver());
    }
    QFile::remove(paths.installerPath);
    QDir().mkpath(paths.installerPath);
    EXPECT_FALSE(manager->canInstallDriver()) << "a folder is no installer";
    EXPECT_TRUE(log.lines().isEmpty());
}

TEST_F(DriverHarness, DecliningTheOfferChangesNothing)
{
    alerts.answers = {1};
    EXPECT_FALSE(manager->checkDriver());
    EXPECT_EQ(log.lines(), (QStringList{"menus.mainMenu 0", "alert NAS_UPDATE_POPUP", "menus.mainMenu 1"}));
    EXPECT_FALSE(pkexecRan());
    EXPECT_TRUE(relaunches.empty());
}

TEST_F(DriverHarness, RefusedOrCancelledAuthorisationChangesNothingAndDoesNotRelaunch)
{
    for (int status : {126, 127}) {
        log.clear();
        setPkexecStatus(status);
        EXPECT_FALSE(manager->checkDriver()) << status;
        EXPECT_EQ(manager->installDriver(), status);
        EXPECT_FALSE(QFile::exists(rules() + "/70-vq-conn-phone.rules"));
        EXPECT_FALSE(log.contains("userManager.enableAndStart vq_conn_service.service"));
        EXPECT_FALSE(log.contains("alert NAS_RETRY")) << "a refusal is no failed installation";
        EXPECT_EQ(log.lines().at(log.lines().indexOf("progress.hide") - 1), "progress.finish");
        EXPECT_EQ(log.count("menus.mainMenu 1"), 1);
    }
    EXPECT_TRUE(relaunches.empty());
}

TEST_F(DriverHarness, AnInstallationThatSucceedsShowsTheDonePopupAndRelaunches)
{
    EXPECT_TRUE(manager->checkDriver());
    QFile args(dir.path() + "/pkexec.args");
    ASSERT_TRUE(args.open(QIODevice::ReadOnly));
    EXPECT_EQ(args.readAll(), paths.installerPath.toUtf8() + "\n") << "the installer alone, no arguments";
    EXPECT_EQ(log.lines(), (QStringList{"menus.mainMenu 0", "alert NAS_UPDATE_POPUP", "progress.show",
                                        "userManager.enableAndStart vq_conn_service.service", "progress.finish",
                                        "progress.hide", "menus.mainMenu 1", "done.runModal 2"}));
    EXPECT_EQ(relaunches, std::vector<double>{2.0});
    EXPECT_TRUE(manager->isDriverInstalled());
}

TEST_F(DriverHarness, AnAttachedPhoneIsToBeUnpluggedBeforeTheInstallation)
{
    phoneAttachedFor = 2;
    EXPECT_TRUE(manager->checkDriver());
    const QStringList lines = log.lines();
    EXPECT_EQ(lines.count("alert NAS_UPDATE_RETRY"), 2);
    EXPECT_LT(lines.lastIndexOf("alert NAS_UPDATE_RETRY"), lines.indexOf("progress.show"));
    EXPECT_EQ(alerts.shown[1].buttons, QStringList{"NAS_LAUNCHER_RETRY"});
}

TEST_F(DriverHarness, AnInstallerThatInstallsNothingAsksToRetry)
{
    writeScript(paths.installerPath, "exit 1\n");
    EXPECT_FALSE(manager->checkDriver());
    EXPECT_TRUE(log.contains("alert NAS_RETRY"));
    EXPECT_FALSE(log.contains("userManager.enableAndStart vq_conn_service.service"));
    EXPECT_TRUE(relaunches.empty());
}

// Alerts that wait in a loop of their own, as the message box does, and are
// answered with OK on the loop's first pass. The script runs in that pass too.
class WaitingAlerts : public VQAlertPresenter {
public:
    std::function<void(const VQAlert&)> whileShowing;
    QStringList shown;
    int runModal(const VQAlert& alert) override
    {
        shown << alert.informativeText;
        QEventLoop loop;
        QTimer::singleShot(0, &loop, [this, &loop, alert] {
            if (whileShowing)
                whileShowing(alert);
            loop.quit();
        });
        loop.exec();
        return 0;
    }
};

// A quit (SIGTERM, the session's end) while the request to unplug the phone
// shows: once the application ended its loop every modal returns at once, so
// the request ends there, and nothing is installed.
TEST_F(DriverHarness, AQuitWhileTheUnplugRequestShowsEndsTheInstallation)
{
    ZRApplicationDelegate quitAtOnce;
    ZRApplication application(&quitAtOnce);
    WaitingAlerts waiting;
    waiting.whileShowing = [&](const VQAlert& alert) {
        if (alert.informativeText == "NAS_UPDATE_RETRY")
            application.terminate();
    };
    NortavoUSBDriverManager::Services services;
    services.alerts = &waiting;
    services.menus = &menus;
    services.progress = &popups;
    services.done = &popups;
    services.relaunchAfterDelay = [this](double delay) { relaunches.push_back(delay); };
    services.applicationEnded = [&application] { return application.hasTerminated(); };
    phoneAttachedFor = 200; // the phone stays; the bound only ends a request that never would
    NortavoUSBDriverManager driver(paths, &userManager, [this] { return ++phoneChecks <= phoneAttachedFor; }, services);

    bool installed = true;
    QTimer::singleShot(0, [&] { installed = driver.checkDriver(); });
    QCoreApplication::exec();

    EXPECT_TRUE(application.hasTerminated());
    EXPECT_FALSE(installed);
    EXPECT_EQ(waiting.shown, (QStringList{"NAS_UPDATE_POPUP", "NAS_UPDATE_RETRY"}));
    EXPECT_FALSE(pkexecRan());
    EXPECT_FALSE(log.contains("progress.show"));
    EXPECT_EQ(log.count("menus.mainMenu 1"), 1);
    EXPECT_TRUE(relaunches.empty());
}

} // namespace
