// Screen-saver inhibition first, since it is what desktop sessions honour for
// the display; logind's "idle" block covers sessions without that service.
// Every call is sent and answered later on the main loop, so a service that
// hangs never freezes the windows; requests that come meanwhile only change
// what is wanted, and the answer then takes or gives back accordingly.
#include "platform/DisplaySleepInhibitor.h"

#include "platform/QtLog.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QObject>

#include <utility>

namespace platform {

namespace {

const char* const kTag = "DisplaySleep";
const QString kApplicationName = QStringLiteral("Veloquin");
const QString kScreenSaver = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kScreenSaverPath = QStringLiteral("/org/freedesktop/ScreenSaver");

QDBusPendingCall callMethod(QDBusConnection& bus, const QString& service, const QString& path, const QString& interface,
                            const QString& method, const QVariantList& arguments, int timeoutMs)
{
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(arguments);
    return bus.asyncCall(message, timeoutMs);
}

}  // namespace

DisplaySleepInhibitor& DisplaySleepInhibitor::sharedInstance()
{
    // Never destroyed: D-Bus calls after the application object has gone are
    // unsafe, and both services drop an inhibition when its holder exits.
    static auto* inhibitor = new DisplaySleepInhibitor(QDBusConnection::sessionBus(), QDBusConnection::systemBus());
    return *inhibitor;
}

DisplaySleepInhibitor::DisplaySleepInhibitor(QDBusConnection sessionBus, QDBusConnection systemBus, int callTimeoutMs)
    : m_session(std::move(sessionBus))
    , m_system(std::move(systemBus))
    , m_timeoutMs(callTimeoutMs)
    , m_calls(std::make_unique<QObject>())
{
}

DisplaySleepInhibitor::~DisplaySleepInhibitor() { release(); }

void DisplaySleepInhibitor::inhibit(const QString& reason)
{
    m_wanted = true;
    if (isHeld() || m_pending)
        return;
    m_pending = true;
    inhibitScreenSaver(reason);
}

void DisplaySleepInhibitor::release()
{
    m_wanted = false;
    switch (m_kind) {
    case Kind::None:
        return;
    case Kind::ScreenSaver:
        unInhibitScreenSaver(std::exchange(m_cookie, 0));
        break;
    case Kind::Logind:
        // The last copy of the descriptor closes it, which ends logind's inhibitor.
        m_descriptor = QDBusUnixFileDescriptor();
        break;
    }
    m_kind = Kind::None;
}

void DisplaySleepInhibitor::inhibitScreenSaver(const QString& reason)
{
    if (!m_session.isConnected()) {
        inhibitLogind(reason);
        return;
    }
    auto* call = new QDBusPendingCallWatcher(callMethod(m_session, kScreenSaver, kScreenSaverPath, kScreenSaver,
                                                        QStringLiteral("Inhibit"), {kApplicationName, reason}, m_timeoutMs),
                                             m_calls.get());
    QObject::connect(call, &QDBusPendingCallWatcher::finished, m_calls.get(),
                     [this, reason](QDBusPendingCallWatcher* answered) { screenSaverAnswered(answered, reason); });
}

void DisplaySleepInhibitor::screenSaverAnswered(QDBusPendingCallWatcher* call, const QString& reason)
{
    call->deleteLater();
    const QDBusMessage reply = call->reply();
    const QVariant cookie = reply.arguments().value(0);
    if (reply.type() != QDBusMessage::ReplyMessage || cookie.metaType().id() != QMetaType::UInt) {
        if (reply.type() != QDBusMessage::ReplyMessage)
            VQ_LOG_INFO(kTag) << "screen saver inhibition refused: " << reply.errorName();
        else
            VQ_LOG_WARN(kTag) << "screen saver answered without a cookie";
        if (m_wanted)
            inhibitLogind(reason);
        else
            settled();
        return;
    }
    if (m_wanted) {
        m_kind = Kind::ScreenSaver;
        m_cookie = cookie.toUInt();
    } else {
        // Given back while it was asked for.
        unInhibitScreenSaver(cookie.toUInt());
    }
    settled();
}

void DisplaySleepInhibitor::inhibitLogind(const QString& reason)
{
    if (!m_system.isConnected()) {
        VQ_LOG_WARN(kTag) << "nothing keeps the display awake: no inhibitor service accepted";
        settled();
        return;
    }
    auto* call = new QDBusPendingCallWatcher(
        callMethod(m_system, QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                   QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"),
                   {QStringLiteral("idle"), kApplicationName, reason, QStringLiteral("block")}, m_timeoutMs),
        m_calls.get());
    QObject::connect(call, &QDBusPendingCallWatcher::finished, m_calls.get(),
                     [this](QDBusPendingCallWatcher* answered) { logindAnswered(answered); });
}

void DisplaySleepInhibitor::logindAnswered(QDBusPendingCallWatcher* call)
{
    call->deleteLater();
    const QDBusMessage reply = call->reply();
    const auto descriptor = reply.arguments().value(0).value<QDBusUnixFileDescriptor>();
    if (reply.type() != QDBusMessage::ReplyMessage)
        VQ_LOG_INFO(kTag) << "logind idle inhibition refused: " << reply.errorName();
    else if (!descriptor.isValid())
        VQ_LOG_WARN(kTag) << "logind answered without a descriptor";
    if (reply.type() != QDBusMessage::ReplyMessage || !descriptor.isValid()) {
        if (m_wanted)
            VQ_LOG_WARN(kTag) << "nothing keeps the display awake: no inhibitor service accepted";
    } else if (m_wanted) {
        m_kind = Kind::Logind;
        m_descriptor = descriptor;
    }
    // Not wanted any more: the descriptor's last copy goes here, which gives it back.
    settled();
}

void DisplaySleepInhibitor::unInhibitScreenSaver(std::uint32_t cookie)
{
    auto* call = new QDBusPendingCallWatcher(callMethod(m_session, kScreenSaver, kScreenSaverPath, kScreenSaver,
                                                        QStringLiteral("UnInhibit"), {cookie}, m_timeoutMs),
                                             m_calls.get());
    QObject::connect(call, &QDBusPendingCallWatcher::finished, m_calls.get(), [](QDBusPendingCallWatcher* answered) {
        answered->deleteLater();
        if (answered->isError())
            VQ_LOG_WARN(kTag) << "screen saver release failed: " << answered->error().name();
    });
}

void DisplaySleepInhibitor::settled() { m_pending = false; }

}  // namespace platform
