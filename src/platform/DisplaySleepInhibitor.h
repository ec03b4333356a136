// Keeps the display awake: the desktop's screen-saver inhibition on the
// session bus, else logind's idle inhibitor on the system bus. One at a time.
// The bus calls are asynchronous: nothing waits for a service's answer.
#pragma once

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QString>

#include <cstdint>
#include <memory>

class QDBusPendingCallWatcher;
class QObject;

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

    // Asks for an inhibition unless one is held or asked for already; the
    // answer comes later. A refused request holds nothing, so the next call
    // asks again.
    void inhibit(const QString& reason);
    // Gives the inhibition back; one still being asked for is given back as
    // soon as it is granted. Nothing when none is held or asked for.
    void release();

    bool isPending() const { return m_pending; }
    bool isHeld() const { return m_kind != Kind::None; }
    bool heldThroughScreenSaver() const { return m_kind == Kind::ScreenSaver; }
    bool heldThroughLogind() const { return m_kind == Kind::Logind; }

private:
    enum class Kind { None, ScreenSaver, Logind };
    void inhibitScreenSaver(const QString& reason);
    void inhibitLogind(const QString& reason);
    void screenSaverAnswered(QDBusPendingCallWatcher* call, const QString& reason);
    void logindAnswered(QDBusPendingCallWatcher* call);
    void unInhibitScreenSaver(std::uint32_t cookie);
    void settled();

    QDBusConnection m_session;
    QDBusConnection m_system;
    int m_timeoutMs;
    // The answers' receiver: with it go the calls still waiting.
    std::unique_ptr<QObject> m_calls;
    Kind m_kind = Kind::None;
    bool m_pending = false; // an inhibition is being asked for
    bool m_wanted = false;  // the last request was to inhibit
    std::uint32_t m_cookie = 0;
    // logind keeps its inhibitor while this descriptor stays open.
    QDBusUnixFileDescriptor m_descriptor;
};

}  // namespace platform
