// Reading a crash report for the crash-collection service: the prepared text,
// the exception, the crash site, the tagged text, the upload's file name and
// the multipart form. Pure functions over texts.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace CrashLogAnalysis {

struct PreparedLog {
    QString text;       // the "VM Region Summary:" block, then the whole report
    QString appName;    // from "Process:"; "veloquin" becomes "VeloquinMac"
    QString appVersion; // from "Version:"
};

PreparedLog prepareLogText(const QString& report);

// "Exception Type" and "Exception Codes" where found.
QVariantMap crashLogElement(const QString& text);

// The main application's special frame: when its first own frame's method
// begins with mainFrameMarker, the first frame of toolkitImage is reported
// instead. Both empty on this platform, which turns the rule off.
struct CrashSiteRule {
    QStringList moduleSet;
    QString mainFrameMarker;
    QString toolkitImage;
};

// The image names of the suite's own programs and libraries in frame lines.
QStringList defaultModuleSet();

// "Crash Thread Num", "Crashed Lib" and "Crashed Method" where found.
QVariantMap getCrashedLibInfo(const QString& text, const QString& appName, const CrashSiteRule& rule);

// Facts about this computer that each upload carries.
struct UploadContext {
    QString deviceId;      // MD5 hex of the machine id
    QString regionCode;
    QString systemVersion;
    QString localeIdentifier;
    QDateTime date;        // local
};

struct CrashUpload {
    QString fileName;
    QString taggedText;
    QByteArray form;
};

// Everything one report sends; the prepared log must carry name and version.
CrashUpload generateCcrUploadData2(const PreparedLog& log, const UploadContext& context, const CrashSiteRule& rule);

QByteArray crashLogUploadForm(const QString& deviceId, const QString& regionCode, const QString& modelName,
                              const QString& fileName, const QString& taggedText);

// The form's boundary and the content type it is posted with.
inline constexpr char kBoundary[] = "AaB03x";
QByteArray formContentType();

QString makeAvailableFileName(QString name);
// MD5 of the UTF-8 bytes up to the first zero, 32 lower-case hex characters.
QString getEncryptString(const QString& text);
// Second part of a locale name split at "-" and "_"; "US" without one.
QString regionCodeFromLocale(const QString& localeName);

} // namespace CrashLogAnalysis
