// Start at login as an XDG autostart entry, "veloquin.desktop" in the user's
// autostart folder, whose Exec names the executable. An entry naming another
// path (the application was moved) is not this application's.
#pragma once

#include "Veloquin/Controller/VeloquinMainControllerServices.h"

#include <QString>

class StartAtLoginController : public VQLoginItemServices {
public:
    static StartAtLoginController& sharedInstance();

    // autostartFolder: "$XDG_CONFIG_HOME/autostart" unless given.
    explicit StartAtLoginController(QString autostartFolder = {});

    bool startAtLogin() const { return willStartAtLogin(appURL()); }
    void setStartAtLogin(bool enabled) override { setStartAtLoginEnabled(appURL(), enabled); }

    // NO as well when the entry cannot be read.
    bool willStartAtLogin(const QString& executablePath) const;
    void setStartAtLoginEnabled(const QString& executablePath, bool enabled);

    // The running executable.
    static QString appURL();
    QString entryPath() const;

private:
    QString m_folder;
};
