// The desktop's opener and detached starts run off the main thread, and their
// answers come back to it.
#include "QtTestUtil.h"
#include "UrlRecorder.h"

#include "platform/DesktopLauncher.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <optional>

namespace {

// A handler that holds its thread as a slow desktop opener does.
class SlowOpener : public QObject {
    Q_OBJECT
public:
    std::atomic<QThread*> ranOn{nullptr};
    std::atomic<bool> release{false};

public slots:
    void open(const QUrl&)
    {
        ranOn = QThread::currentThread();
        while (!release)
            QThread::msleep(1);
    }
};

TEST(DesktopLauncher, AnOpenHoldsTheLaunchersThreadNotTheCallersAndAnswersOnTheMainThread)
{
    SlowOpener opener;
    QDesktopServices::setUrlHandler(QStringLiteral("vqslow"), &opener, "open");
    std::optional<bool> answer;
    QThread* answeredOn = nullptr;
    QObject context;
    // The open is still under way when the call returns: the handler waits for us.
    platform::DesktopLauncher::openUrl(QUrl(QStringLiteral("vqslow:a")), &context, [&](bool opened) {
        answer = opened;
        answeredOn = QThread::currentThread();
    });
    ASSERT_TRUE(vqtest::spinUntil([&] { return opener.ranOn.load() != nullptr; }));
    EXPECT_NE(opener.ranOn.load(), QThread::currentThread());
    EXPECT_FALSE(answer.has_value());
    opener.release = true;
    ASSERT_TRUE(vqtest::spinUntil([&] { return answer.has_value(); }));
    EXPECT_TRUE(*answer);
    EXPECT_EQ(answeredOn, QThread::currentThread());
    QDesktopServices::unsetUrlHandler(QStringLiteral("vqslow"));
}

TEST(DesktopLauncher, AnAnswerForAContextThatHasGoneIsDropped)
{
    vqtest::UrlRecorder recorder;
    bool answered = false;
    auto* context = new QObject;
    platform::DesktopLauncher::openUrl(QUrl(QStringLiteral("https://example.test/")), context,
                                       [&](bool) { answered = true; });
    delete context;
    vqtest::UrlRecorder::settle();
    vqtest::spinFor(20);
    EXPECT_EQ(recorder.opened(), QStringList{"https://example.test/"});
    EXPECT_FALSE(answered);
}

TEST(DesktopLauncher, ADetachedStartAnswersWhetherTheProgramRuns)
{
    QTemporaryDir dir;
    const QString marker = dir.filePath(QStringLiteral("ran"));
    std::optional<bool> started;
    std::optional<bool> missing;
    QObject context;
    const QStringList writeMarker{QStringLiteral("-c"), QStringLiteral("echo > \"$1\""), QStringLiteral("sh"), marker};
    platform::DesktopLauncher::startDetached(QStringLiteral("/bin/sh"), writeMarker, &context,
                                             [&](bool ok) { started = ok; });
    platform::DesktopLauncher::startDetached(dir.filePath(QStringLiteral("no-such-program")), {}, &context,
                                             [&](bool ok) { missing = ok; });
    ASSERT_TRUE(vqtest::spinUntil([&] { return started && missing; }));
    EXPECT_TRUE(*started);
    EXPECT_FALSE(*missing);
    EXPECT_TRUE(vqtest::spinUntil([&] { return QFile::exists(marker); }));
}

}  // namespace

#include "desktop_launcher_test.moc"
