// logind's sleep signal and delay inhibitor.
#include "app/LogindSleepMonitor.h"

#include "platform/QtLog.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace {

const char* const kTag = "VeloquinMainController";
const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kPath = QStringLiteral("/org/freedesktop/login1");
const QString kManager = QStringLiteral("org.freedesktop.login1.Manager");
constexpr int kCallTimeoutMs = 3000;

} // namespace

LogindSleepMonitor::LogindSleepMonitor(const QDBusConnection& bus, QObject* parent)
    : QObject(parent)
    , m_bus(bus)
{
}

LogindSleepMonitor::~LogindSleepMonitor()
{
    if (m_subscribed)
        m_bus.disconnect(kService, kPath, kManager, QStringLiteral("PrepareForSleep"), this,
                         SLOT(onPrepareForSleep(bool)));
}

bool LogindSleepMonitor::start()
{
    if (!m_bus.isConnected()) {
        VQ_LOG_WARN(kTag) << "no system bus: sleep is not watched";
        return false;
    }
    if (!m_subscribed)
        m_subscribed = m_bus.connect(kService, kPath, kManager, QStringLiteral("PrepareForSleep"), this,
                                     SLOT(onPrepareForSleep(bool)));
    if (!m_subscribed) {
        VQ_LOG_WARN(kTag) << "sleep is not watched";
        return false;
    }
    takeInhibitor();
    return true;
}

void LogindSleepMonitor::takeInhibitor()
{
    m_wanted = true;
    if (m_inhibitor.isValid() || m_taking)
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kManager, QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep") << QStringLiteral("Veloquin")
         << QStringLiteral("Ends the phone connection before the system sleeps") << QStringLiteral("delay");
    m_taking = true;
    auto* answer = new QDBusPendingCallWatcher(m_bus.asyncCall(call, kCallTimeoutMs), this);
    connect(answer, &QDBusPendingCallWatcher::finished, this, [this, answer] {
        answer->deleteLater();
        m_taking = false;
        const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *answer;
        if (!reply.isValid()) {
            VQ_LOG_WARN(kTag) << "no sleep inhibitor: " << reply.error().message();
            return;
        }
        // Released while it was asked for: the descriptor's only copy goes here, which gives it back.
        if (m_wanted)
            m_inhibitor = reply.value();
    });
}

void LogindSleepMonitor::releaseInhibitor()
{
    m_wanted = false;
    // Closing our descriptor lets logind go on to sleep.
    m_inhibitor = QDBusUnixFileDescriptor();
}

void LogindSleepMonitor::onPrepareForSleep(bool sleeping)
{
    VQ_LOG_INFO(kTag) << "receiveSleepNote: " << (sleeping ? "PrepareForSleep" : "DidWake");
    if (sleeping)
        emit willSleep();
    else
        emit didWake();
}
