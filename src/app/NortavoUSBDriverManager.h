// USB support of the application: the udev rule that lets the user reach the
// phone and the connection daemon's user unit. When they are missing and the
// installer with its polkit action is present, offers to install them with
// administrator rights (pkexec), then enables and starts the unit as the user
// and relaunches the application.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

struct VQAlert;
class VQAlertPresenter;
class VQMenuServices;
class VQUpdateDonePopup;
class VQUpdateProgressPopup;
class VQUserServiceManager;

struct VQUSBDriverPaths {
    // Folders udev reads rules from.
    QStringList udevRulesFolders;
    QString ruleFileName = QStringLiteral("70-vq-conn-phone.rules");
    QString unitName = QStringLiteral("vq_conn_service.service");
    // The fixed privileged installer and the polkit action that names it.
    QString installerPath;
    QString policyPath;
    QString pkexecPath = QStringLiteral("/usr/bin/pkexec");

    // Where the installation of the running program put them (its install
    // prefix is the folder above its own).
    static VQUSBDriverPaths installed();
};

class NortavoUSBDriverManager {
public:
    struct Services {
        VQAlertPresenter* alerts = nullptr;
        VQMenuServices* menus = nullptr;
        VQUpdateProgressPopup* progress = nullptr;
        VQUpdateDonePopup* done = nullptr;
        // Starts the application again after the delay and quits.
        std::function<void(double)> relaunchAfterDelay;
        // The application has ended its event loop: every modal window and
        // wait returns at once from then on, so nothing more is asked or run.
        std::function<bool()> applicationEnded;
    };
    struct Timing {
        double donePopupSeconds = 2.0;
        double relaunchDelay = 2.0;
        double progressTailSeconds = 0.5;
    };

    NortavoUSBDriverManager(VQUSBDriverPaths paths, VQUserServiceManager* userManager,
                            std::function<bool()> phoneAttached, Services services);

    void setTiming(const Timing& timing) { m_timing = timing; }
    // A simulated USB bus stands in for the machine's (AppMTPDevices): it needs
    // no udev rule, and the daemon is the developer's own on the same bus, so
    // the support counts as installed.
    void setSimulatedBus(bool simulated) { m_simulatedBus = simulated; }
    const VQUSBDriverPaths& paths() const { return m_paths; }

    // The rule is in a udev rules folder and the daemon's unit is active.
    bool isDriverInstalled() const;
    // The installer (a file) and its polkit action are installed.
    bool canInstallDriver() const;
    // A maker phone is attached.
    bool checkDevice() const;
    // The offer to install, OK first.
    static VQAlert installOffer();
    // YES when installed, possibly after installing. Main thread.
    bool checkDriver();
    // 0, or pkexec's 126/127 when the user cancelled or was refused (127 also
    // when the application ended before the installer ran).
    int installDriver();
    bool isInstalling() const { return m_installing; }

private:
    void alert(const QString& informativeKey, const QString& buttonKey);
    bool applicationEnded() const { return m_services.applicationEnded && m_services.applicationEnded(); }
    // pkexec's exit code; 127 when it could not be run.
    int installVQUDDriver();

    VQUSBDriverPaths m_paths;
    VQUserServiceManager* m_userManager;
    std::function<bool()> m_phoneAttached;
    Services m_services;
    Timing m_timing;
    bool m_installing = false;
    bool m_simulatedBus = false;
};
