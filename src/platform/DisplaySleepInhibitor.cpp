// Screen-saver inhibition first, since it is what desktop sessions honour for
// the display; logind's "idle" block covers sessions without that service.
#include "platform/DisplaySleepInhibitor.h"

#include "platform/QtLog.h"

#include <QDBusMessage>

namespace platform {

namespace {

const char* const kTag = "DisplaySleep";
const QString kApplicationName = QStringLiteral("Veloquin");
const QString kScreenSaver = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kScreenSaverPath = QStringLiteral("/org/freedesktop/ScreenSaver");

QDBusMessage callMethod(QDBusConnection& bus, const QString& service, const QString& path, const QString& interface,
                        const QString& method, const QVariantList& arguments, int timeoutMs)
{
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(arguments);
    return bus.call(message, QDBus::Block, timeoutMs);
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
{
}

DisplaySleepInhibitor::~DisplaySleepInhibitor() { release(); }

bool DisplaySleepInhibitor::inhibit(const QString& reason)
{
    if (isHeld())
        return true;
    if (inhibitScreenSaver(reason))
        m_kind = Kind::ScreenSaver;
    else if (inhibitLogind(reason))
        m_kind = Kind::Logind;
    else
        VQ_LOG_WARN(kTag) << "nothing keeps the display awake: no inhibitor service accepted";
    return isHeld();
}

bool DisplaySleepInhibitor::inhibitScreenSaver(const QString& reason)
{
    if (!m_session.isConnected())
        return false;
    const QDBusMessage reply =
        callMethod(m_session, kScreenSaver, kScreenSaverPath, kScreenSaver, QStringLiteral("Inhibit"),
                   {kApplicationName, reason}, m_timeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        VQ_LOG_INFO(kTag) << "screen saver inhibition refused: " << reply.errorName();
        return false;
    }
    const QVariant cookie = reply.arguments().constFirst();
    if (cookie.metaType().id() != QMetaType::UInt) {
        VQ_LOG_WARN(kTag) << "screen saver answered without a cookie";
        return false;
    }
    m_cookie = cookie.toUInt();
    return true;
}

bool DisplaySleepInhibitor::inhibitLogind(const QString& reason)
{
    if (!m_system.isConnected())
        return false;
    const QDBusMessage reply = callMethod(m_system, QStringLiteral("org.freedesktop.login1"),
                                          QStringLiteral("/org/freedesktop/login1"),
                                          QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"),
                                          {QStringLiteral("idle"), kApplicationName, reason, QStringLiteral("block")},
                                          m_timeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        VQ_LOG_INFO(kTag) << "logind idle inhibition refused: " << reply.errorName();
        return false;
    }
    const auto descriptor = reply.arguments().constFirst().value<QDBusUnixFileDescriptor>();
    if (!descriptor.isValid()) {
        VQ_LOG_WARN(kTag) << "logind answered without a descriptor";
        return false;
    }
    m_descriptor = descriptor;
    return true;
}

void DisplaySleepInhibitor::release()
{
    switch (m_kind) {
    case Kind::None:
        return;
    case Kind::ScreenSaver: {
        const QDBusMessage reply = callMethod(m_session, kScreenSaver, kScreenSaverPath, kScreenSaver,
                                              QStringLiteral("UnInhibit"), {m_cookie}, m_timeoutMs);
        if (reply.type() != QDBusMessage::ReplyMessage)
            VQ_LOG_WARN(kTag) << "screen saver release failed: " << reply.errorName();
        m_cookie = 0;
        break;
    }
    case Kind::Logind:
        // The last copy of the descriptor closes it, which ends logind's inhibitor.
        m_descriptor = QDBusUnixFileDescriptor();
        break;
    }
    m_kind = Kind::None;
}

}  // namespace platform
