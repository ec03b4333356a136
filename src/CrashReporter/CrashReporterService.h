// The server side of the crash reporter's named connection: a local socket
// for the user only, request lines handed to the remote interface.
#pragma once

#include "CrashReporter/CrashReporterRemote.h"

#include <QLocalServer>
#include <QObject>

class CrashReporterService : public QObject {
    Q_OBJECT
public:
    explicit CrashReporterService(CrashReporterRemote& remote, QObject* parent = nullptr);

    // Listens at path. False when another crash reporter answers there (or the
    // socket cannot be made); a stale socket file left by a dead one is replaced.
    bool registerName(const QString& path = crashReporterSocketPath());

private:
    void onNewConnection();

    CrashReporterRemote& m_remote;
    QLocalServer m_server;
};
