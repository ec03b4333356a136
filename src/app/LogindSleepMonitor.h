// System sleep from systemd-logind on the system bus: "PrepareForSleep" before
// sleep and after wake, and a "sleep" delay inhibitor held while awake so the
// connection can end before the system goes down. The inhibitor is asked for
// asynchronously: a logind slow to answer never holds up the windows.
#pragma once

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>

class LogindSleepMonitor : public QObject {
    Q_OBJECT
public:
    explicit LogindSleepMonitor(const QDBusConnection& bus = QDBusConnection::systemBus(), QObject* parent = nullptr);
    ~LogindSleepMonitor() override;

    // Subscribes and asks for the inhibitor; false when logind cannot be reached.
    bool start();
    // Asks logind for the inhibitor unless it is held or asked for; logind's
    // answer comes later, and nothing waits for it.
    void takeInhibitor();
    // Gives the inhibitor back; one still being asked for is given back as
    // soon as logind grants it.
    void releaseInhibitor();
    bool holdsInhibitor() const { return m_inhibitor.isValid(); }
    bool isTakingInhibitor() const { return m_taking; }

signals:
    void willSleep();
    void didWake();

private slots:
    void onPrepareForSleep(bool sleeping);

private:
    QDBusConnection m_bus;
    QDBusUnixFileDescriptor m_inhibitor;
    bool m_subscribed = false;
    bool m_taking = false; // an Inhibit call is out
    bool m_wanted = false; // the last request was to hold it
};
