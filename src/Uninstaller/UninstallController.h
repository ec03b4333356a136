// The uninstall run: stops the application, drops its autostart entries, waits
// for the phones to be unplugged when the drivers go, disables the daemon's
// unit, removes the installed paths with one privileged program, stops the
// daemon, removes the user's data with the user's own rights, and checks that
// everything is gone. When the privileged program is refused, the unit is
// enabled again as it was and nothing is removed.
#pragma once

#include <QObject>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

class UninstallController : public QObject {
    Q_OBJECT
public:
    static constexpr int kProgressMax = 60;

    struct Settings {
        QString prefix;               // the install prefix the manifest is relative to
        QStringList applicationPaths; // relative to prefix
        QStringList driverPaths;      // relative to prefix
        QString driverUnit;           // the daemon's user unit
        QStringList userDataFolders;  // the user's "Veloquin" folders
        QString autostartEntry;
        QString appProcessName = QStringLiteral("veloquin");
        QString procRoot = QStringLiteral("/proc");
        QString sysfsRoot = QStringLiteral("/sys");
        QString otherProduct = QStringLiteral("Tessarine"); // looked for on PATH
        quint16 vendorId = 0;
        std::function<void(int ms)> sleep; // waits of the run; a real sleep when empty
        // The Debian package that installed the suite, when one did: its files
        // are dpkg's, so the package is removed rather than its files.
        QString packageName;
    };
    // The package's name when dpkg lists it as installed with this program's
    // files under prefix; empty otherwise (a build-tree install).
    static QString installedPackage(const QString& prefix);
    // The installed uninstaller's: prefix = the folder above its own, the XDG
    // folders, the user defaults "UninstallerOtherProduct" and the phones' vendor id.
    static Settings defaultSettings();

    explicit UninstallController(Settings settings, QObject* parent = nullptr);
    ~UninstallController() override;

    bool otherProductInstalled() const;
    // A USB device of the maker's vendor id is attached.
    bool checkDevice() const;

    // The Yes button: starts the run unless one was started; false then.
    bool confirm(bool removeDrivers);
    bool uninstallState() const { return m_uninstallState.load(); }
    int progress() const { return m_progress.load(); }
    bool isFinished() const { return m_finished.load(); }

    // Asked on the main thread while a phone is attached: true tests again,
    // false cancels the uninstall. The window sets it.
    std::function<bool()> deviceQuestion;

signals:
    void ready();                     // removal begins: buttons away, progress shown
    void progressChanged(int value);
    void statusChanged(const QString& key);
    void completed(bool success, const QStringList& remaining);
    void cancelled();                 // the program ends

private:
    void action(bool removeDrivers);
    void killVeloquinProcesses();
    // Removes every autostart entry the desktop shows under displayName;
    // false when one of them could not be removed.
    bool removeDuplicateAppsFromLoginItemWithDisplayName(const QString& displayName);
    // Asks on the main thread until no phone of the maker is attached; false
    // when the user cancels instead.
    bool deviceCheckLoop();
    // Whether the process has ended within ms.
    bool waitForEnd(qint64 pid, int ms);
    bool isDriverActive();
    bool isDriverEnabled();
    // systemctl --user <command> on the daemon's unit; its exit status.
    int driverUnitCommand(const QString& command);
    void incrementStep(int value);
    void post(std::function<void()> fn);
    int runProgram(const QString& program, const QStringList& arguments);
    void sleepMs(int ms);

    Settings m_settings;
    std::atomic<bool> m_uninstallState{false};
    std::atomic<bool> m_finished{false};
    std::atomic<int> m_progress{0};
    std::thread m_thread;
    std::shared_ptr<std::atomic<bool>> m_alive = std::make_shared<std::atomic<bool>>(true);
};
