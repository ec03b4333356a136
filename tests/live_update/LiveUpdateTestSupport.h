// What the live-update tests share: the loopback update server, a test
// Ed25519 key with openssl's signatures, and a small synchronous HTTP call.
#pragma once

#include "QtTestUtil.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace lutest {

// Runs the request to its end before returning, by turning a nested event loop, so other events of
// the calling thread are still delivered meanwhile. Nothing reports a failure: the caller gets
// whatever body was read, which is empty when no reply came.
inline QByteArray httpCall(const QByteArray& verb, const QUrl& url, const QByteArray& body = {})
{
    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    // A stalled transfer is aborted after 5 s; the abort also emits finished, so the loop below
    // ends.
    request.setTransferTimeout(5000);
    QNetworkReply* reply = manager.sendCustomRequest(request, verb, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // If the reply had already finished, its signal would have gone by and exec() would wait for a
    // quit that no longer comes.
    if (!reply->isFinished())
        loop.exec();
    const QByteArray answer = reply->readAll();
    delete reply;
    return answer;
}

// tests/live_update/update_server.py on a free loopback port, serving files
// from its own folder. One per test suite: each script() starts afresh.
class UpdateServer {
public:
    // The server's first output line carries its port number. On a failed start or no line within
    // 10 s, m_port stays 0 and isUp() is false, so check that before using base().
    UpdateServer()
    {
        m_process.setProgram(QStringLiteral(VQ_TEST_PYTHON3));
        m_process.setArguments({QStringLiteral(VQ_TEST_UPDATE_SERVER), m_files.path()});
        m_process.start();
        if (!m_process.waitForStarted(5000) || !vqtest::spinUntil([this] { return m_process.canReadLine(); }, 10000))
            return;
        m_port = m_process.readLine().trimmed().toInt();
    }
    ~UpdateServer()
    {
        m_process.kill();
        m_process.waitForFinished(3000);
    }

    bool isUp() const { return m_port > 0; }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }
    QString fileUrl(const QString& name) const { return base() + QStringLiteral("/files/") + name; }
    QString filesFolder() const { return m_files.path(); }

    // Replies in order to the update requests; file rules by name.
    void script(const QJsonArray& replies, const QJsonObject& files = {})
    {
        // The posted body has the form {"replies":[...],"files":{...}}; leaving out files sends an
        // empty object, not a missing key.
        httpCall("POST", QUrl(base() + QStringLiteral("/_script")),
                 QJsonDocument(QJsonObject{{"replies", replies}, {"files", files}}).toJson());
    }
    QStringList log() const
    {
        // A failed call or unreadable answer parses to an empty array, so an empty list alone does
        // not prove that the server is still up.
        QStringList paths;
        for (const auto& value : QJsonDocument::fromJson(httpCall("GET", QUrl(base() + QStringLiteral("/_log")))).array())
            paths << value.toString();
        return paths;
    }
    void putFile(const QString& name, const QByteArray& content) const
    {
        QFile file(QDir(m_files.path()).filePath(name));
        // On failure this leaves putFile() alone; the calling test is marked failed but runs on.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

private:
    // Declared before m_process and so destroyed after it: the folder outlives the process that
    // serves it.
    QTemporaryDir m_files;
    QProcess m_process;
    int m_port = 0;
};

// The delay is in seconds: 0.3 holds the reply back for 300 ms. The body travels as JSON text, so
// it has to be valid UTF-8.
inline QJsonObject reply(const QByteArray& body, double delay = 0, int status = 200)
{
    return QJsonObject{{"body", QString::fromUtf8(body)}, {"delay", delay}, {"status", status}};
}

// An Ed25519 key made by openssl, signing the way the release does (pkeyutl -rawin).
class TestKey {
public:
    TestKey()
    {
        // The order matters: the public key is derived from the private key file that the first
        // command writes.
        m_ok = run({"genpkey", "-algorithm", "ed25519", "-out", path("key.pem")})
               && run({"pkey", "-in", path("key.pem"), "-pubout", "-out", path("public.pem")});
    }
    bool isReady() const { return m_ok; }
    QString publicKeyPath() const { return path("public.pem"); }
    // Returns an empty array when a file or openssl fails. Every call overwrites the same message
    // and sig files in the key's folder.
    QByteArray sign(const QByteArray& content) const
    {
        QFile in(path("message"));
        if (!in.open(QIODevice::WriteOnly))
            return {};
        in.write(content);
        // Closing flushes the content to disk before openssl reads the file.
        in.close();
        if (!run({"pkeyutl", "-sign", "-rawin", "-inkey", path("key.pem"), "-in", path("message"), "-out", path("sig")}))
            return {};
        QFile sig(path("sig"));
        return sig.open(QIODevice::ReadOnly) ? sig.readAll() : QByteArray();
    }

private:
    QString path(const char* name) const { return QDir(m_dir.path()).filePath(QString::fromLatin1(name)); }
    static bool run(const QStringList& arguments)
    {
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"), arguments);
        // A program that could not start or runs past 10 s counts as failed. The exit code means
        // something only after a normal exit, hence the check before it.
        return openssl.waitForFinished(10000) && openssl.exitStatus() == QProcess::NormalExit && openssl.exitCode() == 0;
    }
    QTemporaryDir m_dir;
    bool m_ok = false;
};

} // namespace lutest
