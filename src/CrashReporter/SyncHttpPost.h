// One blocking HTTP POST for the tools' uploads, run on a thread that may
// wait: the request, then the answer or an error after the time-out. Quitting
// the thread (QThread::quit) cuts the request short with an error.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

struct SyncHttpResult {
    QByteArray body;
    QString error; // empty on success
};

// The platform's default time-out for a request.
inline constexpr int kDefaultHttpTimeoutMs = 60000;

SyncHttpResult syncHttpPost(const QUrl& url, const QByteArray& body,
                            const QList<QPair<QByteArray, QByteArray>>& headers,
                            int timeoutMs = kDefaultHttpTimeoutMs);

// host + path: the host setting's text with its trailing "/" dropped; an
// empty URL for an empty host (no request is sent then).
QUrl serviceUrl(const QString& host, const QString& path);
