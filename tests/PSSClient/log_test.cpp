// The mirroring log's file lines.
#include "PSSClient/PSSClientLog.h"
#include "DiskFaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cerrno>
#include <csignal>
#include <functional>
#include <optional>
#include <string>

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

// A disk that refuses the file, fails a write or its close, or takes only part
// of a line (a file grown past what the disk allows): the file keeps its
// earlier lines and whole lines only, and a line it did not take goes to the
// console instead.
TEST(PSSClientLog, ALineTheDiskRefusesGoesToTheConsoleAndLeavesNoCutLine)
{
    const QString path = folder() + QStringLiteral("applog.txt");
    std::string console;
    platform::log::setSink([&](platform::log::Level, std::string_view, std::string_view message) {
        console.append(message).append("\n");
    });
    rlimit original{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &original), 0);
    const std::function<void()> noLimit = [] {};
    struct Case {
        std::optional<disk_faults::Fault> fault;
        std::function<void()> limit;
    } cases[] = {
        {disk_faults::Fault{disk_faults::Call::Open, EACCES}, noLimit},
        {disk_faults::Fault{disk_faults::Call::Write, ENOSPC}, noLimit},
        {disk_faults::Fault{disk_faults::Call::Write, EIO, 1, true}, noLimit},
        {disk_faults::Fault{disk_faults::Call::Close, EIO, 1, true}, noLimit},
        {std::nullopt,
         [&] {
             std::signal(SIGXFSZ, SIG_IGN);
             rlimit small = original;
             small.rlim_cur = QFileInfo(path).size() + 20;
             ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
         }},
    };
    for (const Case& c : cases) {
        // Without failure points only the limited file is checked.
        if (c.fault && !disk_faults::available())
            continue;
        SCOPED_TRACE(c.fault ? disk_faults::describe(*c.fault) : "a file grown past its limit");
        QDir(folder()).removeRecursively();
        PSSClientLog::logToConsoleLogToFileFunctionFormat(0, "applog.txt", "tag", QStringLiteral("earlier"));
        const QByteArray earlier = read(path);
        console.clear();
        {
            std::optional<disk_faults::Scope> scope;
            if (c.fault)
                scope.emplace(*c.fault);
            c.limit();
            PSSClientLog::logToConsoleLogToFileFunctionFormat(0, "applog.txt", "tag", QStringLiteral("the line to keep"));
            ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &original), 0);
            std::signal(SIGXFSZ, SIG_DFL);
        }
        const QByteArray now = read(path);
        EXPECT_TRUE(now.startsWith(earlier) && now.endsWith("\r\n")) << now.constData();
        const bool inFile = now.count("the line to keep") == 1 && now.size() > earlier.size();
        EXPECT_TRUE(inFile || (now == earlier && console.find("the line to keep") != std::string::npos))
            << "file: " << now.constData() << "console: " << console;
    }
    platform::log::setSink(nullptr);
}

} // namespace
