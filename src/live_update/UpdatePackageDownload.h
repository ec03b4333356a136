// The download of an offered package into the Downloads folder: written to a
// ".part" file of its own, checked against its detached signature, and only
// then given its final name, one that takes no existing file's place.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <memory>

class QFile;
class QNetworkAccessManager;
class QNetworkReply;

// The progress figures the popup shows, from the bytes so far and the
// seconds since the response arrived.
struct DownloadProgress {
    quint64 received = 0;
    qint64 total = -1;  // -1: the response announced no length
    double startSeconds = 0;

    float percent() const { return total > 0 ? float(received) / float(total) * 100.0f : 0.0f; }
    // -1 while no rate is known yet.
    double remainingSeconds(double nowSeconds) const;
};

class UpdatePackageDownload : public QObject {
    Q_OBJECT
public:
    struct Settings {
        QString downloadsFolder;
        QString publicKeyPath;
        int timeoutMs = 60000;
    };

    explicit UpdatePackageDownload(Settings settings, QObject* parent = nullptr);
    // A download still running is cancelled.
    ~UpdatePackageDownload() override;

    // False with the reason when the address or its file name is refused or
    // the file cannot be made; nothing is signalled then.
    bool start(const QUrl& url, QString* failure);
    // Stops the transfer and removes the partial file; no signal follows.
    void cancel();
    QString partPath() const { return m_partPath; }

signals:
    void responseReceived(qint64 totalBytes);
    void dataReceived(qint64 length);
    void failed(const QString& message);
    // The verified package under its final name.
    void finished(const QString& packagePath);

private:
    void onMetaData();
    void onReadyRead();
    void onPackageFinished();
    void onSignatureFinished();
    void fail(const QString& message);
    void discardPart();
    QString moveToFreeName();

    Settings m_settings;
    QUrl m_url;
    QString m_name;
    QString m_partPath;
    std::unique_ptr<QNetworkAccessManager> m_manager;
    std::unique_ptr<QFile> m_file;
    QPointer<QNetworkReply> m_reply;
    QPointer<QNetworkReply> m_signatureReply;
    bool m_responded = false;
};
