// Sends crash reports the user agreed to send: each prepared, analysed and
// posted as one form to "/crashLog/upload/crashdata/" of the crash host.
#pragma once

#include "CrashReporter/CrashLogAnalysis.h"
#include "CrashReporter/SyncHttpPost.h"

#include <QString>
#include <QStringList>

#include <functional>

class CrashLogUploader {
public:
    // User defaults: the crash host ("http://host:port"; empty: no request)
    // and the two texts of the main application's special frame rule.
    static constexpr char kHostKey[] = "CrashLogUploadURL";
    static constexpr char kMainFrameMarkerKey[] = "CrashLogMainFrameMarker";
    static constexpr char kToolkitImageKey[] = "CrashLogToolkitImage";

    CrashLogUploader();

    // Posts each report in order, one after another; reports without a
    // "Process:" or "Version:" line are skipped.
    void threadSubmitLogs(const QStringList& reports);
    // Posts one form to the crash host and waits for the answer, which is
    // only logged; nothing is sent without a host.
    void sendDataToCcrServer(const QByteArray& form);

    // The machine id ("/etc/machine-id" unless given); empty when unreadable.
    static QString getThisMacHardwareUUID(const QString& machineIdPath = QStringLiteral("/etc/machine-id"));
    // MD5 hex of the machine id: the id itself never leaves the computer.
    static QString deviceId(const QString& machineIdPath = QStringLiteral("/etc/machine-id"));
    static CrashLogAnalysis::UploadContext currentContext();

    // Replaceable for tests.
    std::function<CrashLogAnalysis::UploadContext()> context;
    QString host; // the user default when empty
    int timeoutMs = kDefaultHttpTimeoutMs;
};
