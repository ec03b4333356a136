// System sleep from systemd-logind on the system bus: "PrepareForSleep" before
// sleep and after wake, and a "sleep" delay inhibitor held while awake so the
// connection can end before the system goes down.
#pragma once

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>

class LogindSleepMonitor : public QObject {
    Q_OBJECT
public:
    explicit LogindSleepMonitor(const QDBusConnection& bus = QDBusConnection::systemBus(), QObject* parent = nullptr);
    ~LogindSleepMonitor() override;

    // Subscribes and takes the inhibitor; false when logind cannot be reached.
    bool start();
    bool takeInhibitor();
    void releaseInhibitor();
    bool holdsInhibitor() const { return m_inhibitor.isValid(); }

signals:
    void willSleep();
    void didWake();

private slots:
    void onPrepareForSleep(bool sleeping);

private:
    QDBusConnection m_bus;
    QDBusUnixFileDescriptor m_inhibitor;
    bool m_subscribed = false;
};
