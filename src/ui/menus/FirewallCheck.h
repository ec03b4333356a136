// Whether the system firewall keeps the phone from reaching us: with
// firewalld on the system bus, its default zone must accept every port the
// phone opens towards this computer; without firewalld nothing is blocked.
// The questions are asked without waiting: the answer comes later.
#pragma once

#include <QDBusConnection>
#include <QString>

#include <functional>

class QObject;

namespace firewall {

struct Port {
    int number;
    const char* protocol;
};

// TCP 15001, 38001, 50010; UDP 50008, 13600.
const QList<Port>& phonePorts();

// Each question to firewalld waits at most this long; no answer counts as
// nothing blocked.
inline constexpr int kCallTimeoutMs = 1500;

using Answer = std::function<void(bool blocked)>;

// Asks firewalld on the given bus and returns at once; answer runs once, on
// the calling thread's loop, unless context has gone by then.
void checkBlocked(const QDBusConnection& bus, QObject* context, Answer answer, int timeoutMs = kCallTimeoutMs);
// Asks the system bus.
void checkBlockedOnSystemBus(QObject* context, Answer answer);

// Starts the firewall's settings program when it is installed; false otherwise.
bool openSettings();

}  // namespace firewall
