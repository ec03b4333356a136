// Keeps the display awake: the desktop's screen-saver inhibition on the
// session bus, else logind's idle inhibitor on the system bus. One at a time.
#pragma once

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QString>

#include <cstdint>

namespace platform {

class DisplaySleepInhibitor {
public:
    // The process's one inhibitor on the desktop's own buses.
    static DisplaySleepInhibitor& sharedInstance();

    // Tests pass private buses.
    DisplaySleepInhibitor(QDBusConnection sessionBus, QDBusConnection systemBus, int callTimeoutMs = 3000);
    ~DisplaySleepInhibitor();
    DisplaySleepInhibitor(const DisplaySleepInhibitor&) = delete;
    DisplaySleepInhibitor& operator=(const DisplaySleepInhibitor&) = delete;

    // Takes an inhibition unless one is held; answers whether one is held
    // afterwards. A refused attempt holds nothing, so the next call tries again.
    bool inhibit(const QString& reason);
    // Gives the held inhibition back; nothing when none is held.
    void release();

    bool isHeld() const { return m_kind != Kind::None; }
    bool heldThroughScreenSaver() const { return m_kind == Kind::ScreenSaver; }
    bool heldThroughLogind() const { return m_kind == Kind::Logind; }

private:
    enum class Kind { None, ScreenSaver, Logind };
    bool inhibitScreenSaver(const QString& reason);
    bool inhibitLogind(const QString& reason);

    QDBusConnection m_session;
    QDBusConnection m_system;
    int m_timeoutMs;
    Kind m_kind = Kind::None;
    std::uint32_t m_cookie = 0;
    // logind keeps its inhibitor while this descriptor stays open.
    QDBusUnixFileDescriptor m_descriptor;
};

}  // namespace platform
