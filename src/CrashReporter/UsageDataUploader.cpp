// Usage statistics upload, shared by the crash reporter and the uninstaller.
#include "CrashReporter/UsageDataUploader.h"

#include "CRM/XMLPropertyList.h"
#include "platform/Log.h"
#include "platform/UserDefaults.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

namespace UsageUpload {

SyncHttpResult post(const QVariantMap& record, const QString& host, int timeoutMs)
{
    const QUrl url = serviceUrl(host, QStringLiteral("/usage/"));
    if (url.isEmpty())
        return {{}, QStringLiteral("no usage host set")};
    const QByteArray body = "response=" + QJsonDocument::fromVariant(record).toJson(QJsonDocument::Compact);
    // The service reads the body as the form type a body without a content type was always sent as.
    return syncHttpPost(url, body, {{"Content-Type", "application/x-www-form-urlencoded"}}, timeoutMs);
}

bool isAccepted(const QByteArray& answer) { return isAccepted(QJsonDocument::fromJson(answer)); }

bool isAccepted(const QJsonDocument& doc)
{
    if (!doc.isObject())
        return false;
    const QJsonValue result = doc.object().value(QStringLiteral("RESULT"));
    if (!result.isObject())
        return false;
    const QJsonValue rc = result.toObject().value(QStringLiteral("RC"));
    return rc.isDouble() && rc.toDouble() == 0.0;
}

} // namespace UsageUpload

UsageDataUploader::UsageDataUploader(QString usageFile, QString host)
    : m_usageFile(std::move(usageFile)), m_host(std::move(host))
{
}

QString UsageDataUploader::defaultUsageFile()
{
    // Where the application writes its record at quit.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/Veloquin/usageData.plist");
}

void UsageDataUploader::sendUsageData()
{
    const QString path = m_usageFile.isEmpty() ? defaultUsageFile() : m_usageFile;
    if (path.isEmpty())
        return;
    QFile file(path);
    if (!file.exists()) {
        VQ_LOG_INFO("Usage") << "Usage File doesn't exist!";
        return;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        VQ_LOG_WARN("Usage") << "Error : " << file.errorString().toStdString();
        return;
    }
    const auto value = XMLPropertyList::valueWithData(file.readAll());
    file.close();
    if (!value || value->typeId() != QMetaType::QVariantMap) {
        VQ_LOG_WARN("Usage") << "Error : the usage file is no dictionary";
        return;
    }
    // The record as read, but never the machine's id ("uq").
    QVariantMap shown = value->toMap();
    shown.remove(QStringLiteral("uq"));
    VQ_LOG_INFO("Usage") << "sendUsageData> usageFileDataInfo: "
                         << QJsonDocument::fromVariant(shown).toJson(QJsonDocument::Compact).toStdString();
    const QString host = m_host.isEmpty() ? platform::UserDefaults::standardUserDefaults().stringForKey(QLatin1String(UsageUpload::kHostKey))
                                          : m_host;
    if (host.trimmed().isEmpty()) {
        VQ_LOG_INFO("Usage") << "no usage host set; the file stays";
        return;
    }
    const SyncHttpResult result = UsageUpload::post(value->toMap(), host);
    if (!result.error.isEmpty())
        VQ_LOG_WARN("Usage") << "Error : " << result.error.toStdString();
    VQ_LOG_INFO("Usage") << "Usage Data responseString: " << QString::fromUtf8(result.body).toStdString();
    QJsonParseError parse{};
    const QJsonDocument answer = QJsonDocument::fromJson(result.body, &parse);
    if (parse.error != QJsonParseError::NoError)
        VQ_LOG_WARN("Usage") << "Error : " << parse.errorString().toStdString() << " at offset " << parse.offset;
    if (UsageUpload::isAccepted(answer)) {
        QFile::remove(path);
        VQ_LOG_INFO("Usage") << "DONE";
    }
}
