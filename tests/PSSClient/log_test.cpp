// The mirroring log's file lines.
#include "PSSClient/PSSClientLog.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

QString folder()
{
    return PSSClientLog::applicationSupportFolder() + QStringLiteral("/PSSClient/");
}

QByteArray read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(PSSClientLog, FileLineCreatesTheFolderAndKeepsNonASCIIWhole)
{
    QDir(folder()).removeRecursively();
    const QString message = QStringLiteral("Ünïcödé 画面 ✓");
    PSSClientLog::logToConsoleLogToFileFunctionFormat(1, "applog.txt", "tâg", message);
    const QString text = QString::fromUtf8(read(folder() + QStringLiteral("applog.txt")));
    const QRegularExpression line(QStringLiteral("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\.\\d{3} tâg Ünïcödé 画面 ✓\\r\\n$"));
    EXPECT_TRUE(line.match(text).hasMatch()) << text.toStdString();
}

TEST(PSSClientLog, NoFileAndNoConsoleWritesNothing)
{
    QDir(folder()).removeRecursively();
    PSSClientLog::logToConsoleLogToFileFunctionFormat(0, nullptr, "tag", QStringLiteral("nothing"));
    EXPECT_FALSE(QDir(folder()).exists());
}

TEST(PSSClientLog, FileIsCutAtItsLimit)
{
    QDir(folder()).removeRecursively();
    const QString big(1000, QLatin1Char('x'));
    const int lines = int(PSSClientLog::MaxFileSize / 1000) + 10;
    for (int i = 0; i < lines; ++i)
        PSSClientLog::logToConsoleLogToFileFunctionFormat(0, "applog.txt", "t", big + QString::number(i));
    const QByteArray current = read(folder() + QStringLiteral("applog.txt"));
    const QByteArray previous = read(folder() + QStringLiteral("applog.txt.1"));
    EXPECT_LE(current.size(), PSSClientLog::MaxFileSize);
    EXPECT_LE(previous.size(), PSSClientLog::MaxFileSize);
    EXPECT_TRUE(current.endsWith(QString(big + QString::number(lines - 1) + QStringLiteral("\r\n")).toUtf8()));
    EXPECT_EQ(previous.count("\r\n") + current.count("\r\n"), lines) << "no line lost at the cut";
}

} // namespace
