// File lines are opened, written and closed one at a time under one lock, so
// the cut into "<name>.1" never loses or splits a line.
#include "PSSClient/PSSClientLog.h"

#include "platform/Log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <mutex>

namespace {

std::mutex& fileMutex()
{
    static std::mutex m;
    return m;
}

void appendLine(const QString& folder, const QString& fileName, const QByteArray& line)
{
    const QString path = folder + fileName;
    std::lock_guard lock(fileMutex());
    QFile file(path);
    if (file.exists() && file.size() + line.size() > PSSClientLog::MaxFileSize) {
        QFile::remove(path + QStringLiteral(".1"));
        QFile::rename(path, path + QStringLiteral(".1"));
    }
    if (!file.open(QIODevice::Append | QIODevice::WriteOnly))
        return;
    file.write(line);
}

} // namespace

QString PSSClientLog::applicationSupportFolder()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty())
        return {};
    return data + QStringLiteral("/Veloquin");
}

void PSSClientLog::logToConsoleLogToFileFunctionFormat(int console, const char* fileName, const char* function,
                                                       const QString& message)
{
    const QString tag = QString::fromUtf8(function ? function : "");
    if (console == 1)
        platform::log::write(platform::log::Level::Info, tag.toStdString(), message.toStdString());
    if (!fileName)
        return;
    const QString support = applicationSupportFolder();
    const QString folder = support + QStringLiteral("/PSSClient/");
    // Never beside the program: without its own folder the line stays on the console.
    if (support.isEmpty() || !QDir().mkpath(folder)) {
        if (console != 1)
            platform::log::write(platform::log::Level::Info, tag.toStdString(), message.toStdString());
        return;
    }
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    appendLine(folder, QString::fromUtf8(fileName), (stamp + u' ' + tag + u' ' + message + QStringLiteral("\r\n")).toUtf8());
}
