// Start at login as an XDG autostart entry, "veloquin.desktop" in the user's
// autostart folder, whose Exec names the executable. An entry naming another
// path (the application was moved) is not this application's. The entry is
// written on a thread of the controller's own (a safe write syncs the disk,
// which a busy disk holds for hundreds of milliseconds); until it is, the
// answers are those of the last change asked for.
#pragma once

#include "Veloquin/Controller/VeloquinMainControllerServices.h"
#include "platform/SerialQueue.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <mutex>
#include <optional>

class StartAtLoginController : public VQLoginItemServices {
public:
    static StartAtLoginController& sharedInstance();

    // autostartFolder: "$XDG_CONFIG_HOME/autostart" unless given.
    explicit StartAtLoginController(QString autostartFolder = {});
    // Writes the change still pending, then ends the writer.
    ~StartAtLoginController() override;
    StartAtLoginController(const StartAtLoginController&) = delete;
    StartAtLoginController& operator=(const StartAtLoginController&) = delete;

    bool startAtLogin() const { return willStartAtLogin(appURL()); }
    void setStartAtLogin(bool enabled) override { setStartAtLoginEnabled(appURL(), enabled); }

    // NO as well when the entry cannot be read.
    bool willStartAtLogin(const QString& executablePath) const;
    void setStartAtLoginEnabled(const QString& executablePath, bool enabled);

    // The running executable.
    static QString appURL();
    QString entryPath() const;

    // Waits until the entry is what the last change asked for.
    void waitUntilWritten();
    // The same for the shared controller, unless it was never made or has
    // ended (an abrupt end may come during the program's teardown).
    static void waitUntilSharedWritten();

private:
    struct Change {
        QString executablePath;
        bool enabled = false;
        std::uint64_t number = 0;
    };
    // The entry's first bytes; none when it is missing, cannot be read or is no plain file.
    std::optional<QByteArray> readEntry() const;
    bool entryNames(const QString& executablePath) const;
    void apply(const QString& executablePath, bool enabled) const;
    // On the writer: the change still pending, if any (later changes replace it).
    void writePending();

    QString m_folder;
    mutable std::mutex m_mutex;
    // The last change asked for until it is written, and the one the writer
    // has yet to take.
    std::optional<Change> m_asked;
    std::optional<Change> m_pending;
    std::uint64_t m_changes = 0;
    platform::SerialQueue m_writer{"vq-autostart"};
};
