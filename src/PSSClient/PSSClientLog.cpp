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

// Whether the file took the whole line; a line it took in part is cut off
// again, so that the next one starts on a line of its own.
bool appendLine(const QString& folder, const QString& fileName, const QByteArray& line)
{
    const QString path = folder + fileName;
    std::lock_guard lock(fileMutex());
    QFile file(path);
    if (file.exists() && file.size() + line.size() > PSSClientLog::MaxFileSize) {
        QFile::remove(path + QStringLiteral(".1"));
        QFile::rename(path, path + QStringLiteral(".1"));
    }
    if (!file.open(QIODevice::Append | QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    const qint64 before = file.size();
    const bool whole = file.write(line) == line.size();
    if (!whole)
        file.resize(before);
    file.close();
    return whole && file.error() == QFileDevice::NoError;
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
    bool written = false;
    // Never beside the program: without its own folder the line stays on the console.
    if (!support.isEmpty() && QDir().mkpath(folder)) {
        const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
        written = appendLine(folder, QString::fromUtf8(fileName),
                             (stamp + u' ' + tag + u' ' + message + QStringLiteral("\r\n")).toUtf8());
    }
    // Nor is a line the disk did not take lost.
    if (!written && console != 1)
        platform::log::write(platform::log::Level::Info, tag.toStdString(), message.toStdString());
}
