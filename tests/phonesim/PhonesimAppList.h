// The phonesim program's app list: the app information file and the icon
// blob on the phone's HTTP server (its port 6006; on a cable a free port,
// which the link leads 6006 to), as the phone's app names them once the
// computer has asked who it is. Each app's icon is a square of one colour,
// so that a test can find it on the screen.
#pragma once

#include "PhoneFileServer.h"

#include <QColor>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QVariantMap>

namespace phonesim {

class PhonesimAppList {
public:
    static constexpr quint16 kHttpPort = 6006;

    struct App {
        QString name;
        QString package;
        QString activity;
        QColor icon;
    };
    static const QList<App>& apps();

    PhonesimAppList();
    // Serves on address:port (0: a free port); false when it cannot.
    bool listen(const QHostAddress& address, quint16 port);
    quint16 port() const { return m_server.port(); }

    // The main channel's notice that names where the list and its icons lie.
    static QVariantMap notice();

private:
    PhoneFileServer m_server;
};

} // namespace phonesim
