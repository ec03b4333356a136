// Recording stand-ins for what the application delegate reaches: the main
// window controller, the menus, alerts, the crash reporter, live update, the
// update popups and the hotspot manager. Every call lands in one ordered log.
#pragma once

#include "ControllerServiceDefaults.h"
#include "app/AppServices.h"
#include "app/SystemdUserManager.h"
#include "platform/StringTable.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <mutex>

namespace apptest {

// The doubles record user-visible texts by their keys: the tests read no string table.
class TextsAsKeys : public ::testing::Environment {
public:
    // Points the string table at an empty directory, so lookups find no texts and the keys show up
    // in the log and the alerts instead.
    void SetUp() override { platform::StringTable::setResourceDir(m_empty.path()); }

private:
    // The directory exists as long as this object does, and QTemporaryDir removes it on
    // destruction.
    QTemporaryDir m_empty;
};
// Registers during static initialisation, before the tests run. Being an inline variable, it does
// so once per program even when several test sources include this header. GoogleTest takes
// ownership of the object, so it is not deleted here.
inline ::testing::Environment* const kTextsAsKeys = ::testing::AddGlobalTestEnvironment(new TextsAsKeys);

// Writes a bool as one digit, giving lines such as "menus.mainMenu 1".
inline QString flag(bool v) { return v ? QStringLiteral("1") : QStringLiteral("0"); }

// The log is written from the USB-notifier thread too.
class Log {
public:
    void add(const QString& line)
    {
        std::lock_guard lock(m_mutex);
        m_lines << line;
    }
    // Returns a copy made under the lock, so the caller can go through it while another thread
    // keeps adding lines.
    QStringList lines() const
    {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }
    // Works on the copy from lines() and must not take the mutex itself: std::mutex is not
    // recursive, and lines() would then block forever. The same goes for contains().
    int count(const QString& line) const { return int(lines().count(line)); }
    bool contains(const QString& line) const { return lines().contains(line); }
    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_lines.clear();
    }

private:
    // Mutable so that the const method lines() can lock it.
    mutable std::mutex m_mutex;
    QStringList m_lines;
};

// Handles calls in three ways: some add a log line, some only store a value for the test to read,
// and those with empty bodies leave no trace. A test that needs to see one of the empty ones has
// to give it a body first.
class MainWindowDouble : public vqtest::QuietMainWindowServices<VQAppMainWindowServices> {
public:
    explicit MainWindowDouble(Log& log) : m_log(log) {}

    // The last delegate passed in, not owned; null until setDelegate is called, or after it is
    // called with null.
    VeloquinMainDelegate* delegate = nullptr;
    bool visible = false;
    bool dashboard = false;
    // Starts as "unset" so a test can tell an image that was never set from one set to an empty
    // name.
    QString dashboardWifiImage = QStringLiteral("unset");
    QString firstLaunchWifiImage = QStringLiteral("unset");

    void setDelegate(VeloquinMainDelegate* d) override
    {
        delegate = d;
        m_log.add(QStringLiteral("window.setDelegate ") + flag(d != nullptr));
    }
    // Only logs. Unlike makeWindowVisible(), it leaves the visible flag alone, so
    // isWindowVisible() keeps its former answer.
    void showWindow() override { m_log.add(QStringLiteral("window.show")); }
    bool isWindowVisible() const override { return visible; }
    void makeWindowVisible() override
    {
        visible = true;
        m_log.add(QStringLiteral("window.makeVisible"));
    }
    // No method changes this answer; a test sets the dashboard field itself to choose the path
    // taken.
    bool hasDashboard() const override { return dashboard; }
    void setDashboardCloseButtonToolTip(const QString& t) override { m_log.add(QStringLiteral("window.closeToolTip ") + t); }
    void initializeFirstLaunchView() override { m_log.add(QStringLiteral("window.initializeFirstLaunch")); }
    // Stored without a log line, so changes of the Wi-Fi image don't disturb comparisons of the
    // whole log. Only the latest name is kept.
    void setDashboardWifiImage(const QString& name) override { dashboardWifiImage = name; }
    void setFirstLaunchWifiImage(const QString& name) override { firstLaunchWifiImage = name; }
    void deviceChanged(const QVariantMap& info) override
    {
        // Logs just the event type from the map. A missing key converts to 0 and gives
        // "window.deviceChanged 0".
        m_log.add(QStringLiteral("window.deviceChanged %1").arg(info.value(QStringLiteral("NOTIFIER_NOTI_EVENT_TYPE")).toInt()));
    }
    void showScanForOtherDevicesPopup(const QString&, const QString&, const QString&, std::uint32_t) override {}

    void onConnectionWorking(bool) override {}
    void closeAllPopups() override {}
    void closeDashBoardByError() override {}
    void setIsLoadedIcon(bool) override {}
    void dashboardHiddenWifiSignal() override {}
    void dashboardEnableScreenSaver() override {}
    void actionTheFirstOpenPSS() override {}
    void closeTheFirstOpenPSSHint() override {}
    void showChangeModePopup(bool) override {}
    void showAuthenticationPopUpWithPassKeyAndDeviceName(const QString&, const QString&) override {}
    void willClosePopAuthenticationPopupIfExist() override {}
    void stopWlanDiscovery() override {}
    void setHasDeviceNode(bool) override {}
    void setConnectComplete(bool) override {}
    void setIgnoresMouseEvents(bool) override {}
    void checkPlatformVersion(const QString&) override {}

private:
    // Held by reference, as in the other doubles here that log, so the Log has to outlive them;
    // sharing one Log is what puts their calls in a common order.
    Log& m_log;
};

class MenusDouble : public VQMenuServices {
public:
    explicit MenusDouble(Log& log) : m_log(log) {}
    void onConnectionWorking(bool v) override { m_log.add(QStringLiteral("menus.connectionWorking ") + flag(v)); }
    void enableWindowMenuItems(bool v) override { m_log.add(QStringLiteral("menus.windowItems ") + flag(v)); }
    void switchEnableMainMenu(bool v) override { m_log.add(QStringLiteral("menus.mainMenu ") + flag(v)); }
    void unRegisterNotifications() override { m_log.add(QStringLiteral("menus.unRegister")); }
    void reloadMenuBar() override { m_log.add(QStringLiteral("menus.reload")); }

private:
    Log& m_log;
};

// Answers each alert with the next scripted button index (0 when none is left).
class AlertsDouble : public VQAlertPresenter {
public:
    explicit AlertsDouble(Log& log) : m_log(log) {}
    // Used up from the front: with {1, 0} the first alert returns 1, the second 0, and each later
    // one 0 as well.
    QList<int> answers;
    // Keeps each alert in full, since the log line holds only one of its texts.
    QList<VQAlert> shown;
    int runModal(const VQAlert& alert) override
    {
        shown << alert;
        // The informative text is preferred, and the message text is logged only when that is
        // empty, so expected lines have to follow the same choice.
        m_log.add(QStringLiteral("alert ") + (alert.informativeText.isEmpty() ? alert.messageText : alert.informativeText));
        return answers.isEmpty() ? 0 : answers.takeFirst();
    }

private:
    Log& m_log;
};

class CrashReporterDouble : public VQCrashReporterServices {
public:
    explicit CrashReporterDouble(Log& log) : m_log(log) {}
    void startCrashReporter() override { m_log.add(QStringLiteral("crashReporter.start")); }

private:
    Log& m_log;
};

// Keeps counters instead of log lines, so update checks have to be verified through these fields
// and don't appear in the log.
class LiveUpdateDouble : public VQLiveUpdateServices {
public:
    int checks = 0;
    int cancels = 0;
    // Reflects the latest check only, as each call overwrites it; it is meaningful once checks is
    // above 0.
    bool checkedOnTheMainThread = false;
    LiveUpdateControllerDelegate* delegate = nullptr;
    void setDelegate(LiveUpdateControllerDelegate* d) override { delegate = d; }
    void checkLiveUpdate() override
    {
        ++checks;
        // Needs a live QCoreApplication, whose thread counts as the main one; without an instance
        // this would dereference null.
        checkedOnTheMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
    }
    void cancelChecks() override { ++cancels; }
};

// One object plays both popups, so the log shows how the progress steps and the closing popup
// follow each other.
class PopupsDouble : public VQUpdateProgressPopup, public VQUpdateDonePopup {
public:
    explicit PopupsDouble(Log& log) : m_log(log) {}
    void showWindowAndStartProgress() override { m_log.add(QStringLiteral("progress.show")); }
    void finishProgress() override { m_log.add(QStringLiteral("progress.finish")); }
    void hideWindow() override { m_log.add(QStringLiteral("progress.hide")); }
    // Returns at once instead of waiting, so tests don't spend the time; 2.5 seconds is logged as
    // "done.runModal 2.5".
    void runModalForSeconds(double s) override { m_log.add(QStringLiteral("done.runModal %1").arg(s)); }

private:
    Log& m_log;
};

// Logs the raw integers and keeps no state, so repeated calls with the same value each add a line.
class HotspotDouble : public VQInstantHotspotServices {
public:
    explicit HotspotDouble(Log& log) : m_log(log) {}
    void setConnectionType(int t) override { m_log.add(QStringLiteral("hotspot.connectionType %1").arg(t)); }
    void setHotspotState(int s) override { m_log.add(QStringLiteral("hotspot.state %1").arg(s)); }

private:
    Log& m_log;
};

// A user manager whose units become active when enabled and started.
class UserManagerDouble : public VQUserServiceManager {
public:
    explicit UserManagerDouble(Log& log) : m_log(log) {}
    // One flag stands for all units, whatever name is asked about. A test can set it to true
    // beforehand to start with a unit that is already running.
    bool active = false;
    bool isUnitActive(const QString&) override { return active; }
    // Always succeeds, and from then on isUnitActive() returns true. The unit name survives only
    // in the log line, which is where a test can check it.
    bool enableAndStartUnit(const QString& unit) override
    {
        m_log.add(QStringLiteral("userManager.enableAndStart ") + unit);
        active = true;
        return true;
    }

private:
    Log& m_log;
};

} // namespace apptest
