// Whether the system firewall keeps the phone from reaching us: with
// firewalld on the system bus, its default zone must accept every port the
// phone opens towards this computer; without firewalld nothing is blocked.
#pragma once

#include <QDBusConnection>
#include <QString>

namespace firewall {

struct Port {
    int number;
    const char* protocol;
};

// TCP 15001, 38001, 50010; UDP 50008, 13600.
const QList<Port>& phonePorts();

// Asks firewalld on the given bus.
bool isBlocked(const QDBusConnection& bus);
// Asks the system bus.
bool isBlockedOnSystemBus();

// Starts the firewall's settings program when it is installed; false otherwise.
bool openSettings();

}  // namespace firewall
