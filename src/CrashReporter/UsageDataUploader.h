// The usage statistics upload: the record as "response=" and compact JSON to
// "/usage/" of the usage host; the usage file is deleted once accepted.
#pragma once

#include "CrashReporter/SyncHttpPost.h"

#include <QJsonDocument>
#include <QString>
#include <QVariantMap>

namespace UsageUpload {

// User default holding the usage collection host ("http://host:port"); empty: no request.
inline constexpr char kHostKey[] = "UsageUploadURL";

// Posts one record synchronously; an empty host sends nothing and answers an error.
SyncHttpResult post(const QVariantMap& record, const QString& host, int timeoutMs = kDefaultHttpTimeoutMs);

// True when the answer is an object whose "RESULT" object has "RC" equal to 0.
bool isAccepted(const QByteArray& answer);
bool isAccepted(const QJsonDocument& answer);

} // namespace UsageUpload

class UsageDataUploader {
public:
    // usageFile: the usage file (the application's when empty); host: the
    // usage host (the user default when empty).
    explicit UsageDataUploader(QString usageFile = {}, QString host = {});

    // "<data folder>/Veloquin/usageData.plist"; empty without a data folder.
    static QString defaultUsageFile();

    // The upload itself, on the calling thread (the crash reporter's monitor
    // runs it on a thread it owns).
    void sendUsageData();

private:
    QString m_usageFile;
    QString m_host;
};
