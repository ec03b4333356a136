// The package download against the loopback server: progress, the signature
// gate, names inside the Downloads folder, cancel and the forced rule; and
// the package's answer cut anywhere.
#include "LiveUpdateTestSupport.h"
#include "SocketCuts.h"
#include "StreamCuts.h"

#include "DiskFaults.h"

#include "common/FileTransferTexts.h"
#include "live_update/LiveUpdateController.h"
#include "live_update/UpdatePackageDownload.h"
#include "live_update/ZRLiveUpdateProgressPopupController.h"
#include "platform/NotificationCenter.h"
#include "ui/toolkit/ZRButton.h"

#include <QLabel>
#include <QProgressBar>

#include <cerrno>

namespace {

// Keeps what the controller tells its delegate. Tests that loop over cases clear these by hand, so
// a size of 1 means one report for that one download.
struct DelegateDouble : LiveUpdateControllerDelegate {
    QStringList failures;
    int cancels = 0;
    void liveUpdateControllerDidFail(const QString& errorText) override { failures << errorText; }
    void liveUpdateControllerDidCancelDownloadFile() override { ++cancels; }
};

// One loopback server serves the whole suite, while the key, the downloads folder and the
// controller are new for each test. What a test leaves on the server therefore has to be cleared
// in SetUp, and what a test changes in the controller lasts just until that test ends.
class LiveUpdateDownload : public ::testing::Test {
public:
    static void SetUpTestSuite() { s_server = std::make_unique<lutest::UpdateServer>(); }
    static void TearDownTestSuite() { s_server.reset(); }

    void SetUp() override
    {
        ASSERT_TRUE(server.isUp());
        server.script({});
        // The server's folder outlives a test. A "v.deb.sig" left by an earlier test would turn
        // the missing signature case into one with a wrong signature.
        for (const QString& name : QDir(server.filesFolder()).entryList(QDir::Files))
            QFile::remove(QDir(server.filesFolder()).filePath(name));
        ASSERT_TRUE(key.isReady());
        LiveUpdateController::Configuration c;
        c.bundleVersion = QStringLiteral("3.2.0");
        c.publicKeyPath = key.publicKeyPath();
        c.downloadsFolder = downloads.path();
        // Half of the 10 s that settled() waits, so a stalled transfer can fail by its own timeout
        // before the test gives up on it.
        c.downloadTimeoutMs = 5000;
        controller.setConfiguration(c);
        LiveUpdateController::Environment env;
        // The hooks write into one list, so a test can check their order as well as whether they
        // ran.
        env.closeMainWindow = [this] { events << "close main window"; };
        env.stopConnection = [this] { events << "stop connection"; };
        env.terminate = [this] { events << "terminate"; };
        env.isUpdateInZRAbout = [this] { return fromAbout; };
        env.openPackage = [this](const QUrl& url, std::function<void(bool)> answer) {
            opened << url.toLocalFile();
            // The answer is given inside the call, so the controller must cope with its callback
            // running before openPackage returns.
            answer(installerPresent);
        };
        // Time moves just when a test sets the clock, which keeps the remaining-time figures
        // independent of the machine's speed.
        env.now = [this] { return clock; };
        env.progressPopupOrigin = [](QSize) { return QPoint(123, 45); };
        controller.setEnvironment(env);
        controller.setDelegate(&delegate);
    }

    // Publishes a package and returns its bytes, so that the caller can sign exactly what the
    // server will send. Each byte follows from its index, 3, 10, 17 and so on, wrapping past 255
    // (index 36 gives 255, index 37 gives 6), so lost or moved bytes change the content.
    QByteArray package(const QString& name, int size = 200'000)
    {
        QByteArray content(size, '\0');
        for (int i = 0; i < size; ++i)
            content[i] = char(i * 7 + 3);
        server.putFile(name, content);
        return content;
    }
    // Publishes a detached signature under the package's name plus ".sig", the second address the
    // download asks for. The content need not be that of the published package; a mismatch is made
    // this way.
    void sign(const QString& name, const QByteArray& content) { server.putFile(name + ".sig", key.sign(content)); }

    // Scripts the server before starting, so that a status or delay given in files already applies
    // to the first request. It returns with the transfer still under way; the caller goes on to
    // settled() or cancels.
    void download(const QString& name, const QJsonObject& files = {})
    {
        server.script({}, files);
        controller.setOffer(server.fileUrl(name), QStringLiteral("3.3.0"));
        controller.downloadPKGFile();
    }
    // Runs the event loop until the controller stops downloading. True covers success and failure
    // alike, so the tests look at opened and the delegate afterwards.
    bool settled()
    {
        return vqtest::spinUntil([this] { return !controller.isDownloading(); }, 10000);
    }
    // Hidden files are listed too, so a leftover with a leading dot cannot escape the checks for
    // an empty folder.
    QStringList downloadsContent() const { return QDir(downloads.path()).entryList(QDir::Files | QDir::Hidden); }

    static inline std::unique_ptr<lutest::UpdateServer> s_server;
    // Bound when the fixture is constructed, which works because SetUpTestSuite has made the
    // server before the first test object exists.
    lutest::UpdateServer& server = *s_server;
    lutest::TestKey key;
    QTemporaryDir downloads;
    LiveUpdateController controller;
    DelegateDouble delegate;
    QStringList events;
    QStringList opened;
    // What openPackage answers: false plays a desktop that has nothing to open the package with.
    bool installerPresent = true;
    bool fromAbout = false;
    double clock = 0;
};

TEST_F(LiveUpdateDownload, SignedPackageGoesToTheInstallerAndTheApplicationQuits)
{
    sign("veloquin_1.deb", package("veloquin_1.deb"));
    download("veloquin_1.deb");
    // Checked before the test waits, so both steps must be done, in this order, by the time
    // downloadPKGFile returns.
    EXPECT_EQ(events, (QStringList{"close main window", "stop connection"}));
    ASSERT_TRUE(settled());
    const QString expected = QDir(downloads.path()).filePath("veloquin_1.deb");
    EXPECT_EQ(opened, QStringList{expected});
    EXPECT_TRUE(events.contains("terminate"));
    EXPECT_TRUE(delegate.failures.isEmpty());
    EXPECT_EQ(downloadsContent(), QStringList{"veloquin_1.deb"});
    // The signature is fetched after the package, and comparing the whole list also rules out
    // repeated or extra requests.
    EXPECT_EQ(server.log(), (QStringList{"/files/veloquin_1.deb", "/files/veloquin_1.deb.sig"}));
}

TEST_F(LiveUpdateDownload, AnExistingFileKeepsItsNameAndContent)
{
    {
        // The inner block closes the file, so its text is on disk before the download looks for a
        // free name.
        QFile mine(QDir(downloads.path()).filePath("veloquin_1.deb"));
        ASSERT_TRUE(mine.open(QIODevice::WriteOnly));
        mine.write("the user's own file");
    }
    sign("veloquin_1.deb", package("veloquin_1.deb"));
    download("veloquin_1.deb");
    ASSERT_TRUE(settled());
    // The name "veloquin_1.deb" is taken, so the number 1 goes in before the extension and the
    // user's file is left alone.
    EXPECT_EQ(opened, QStringList{QDir(downloads.path()).filePath("veloquin_1 (1).deb")});
    QFile mine(QDir(downloads.path()).filePath("veloquin_1.deb"));
    ASSERT_TRUE(mine.open(QIODevice::ReadOnly));
    EXPECT_EQ(mine.readAll(), "the user's own file");
}

TEST_F(LiveUpdateDownload, UnverifiedPackagesAreDeletedAndNeverOpened)
{
    struct Case {
        const char* what;
        std::function<void(LiveUpdateDownload&)> prepare;
    };
    // The order matters. The server's files are cleared just in SetUp, so the missing signature
    // must come before the cases that publish "v.deb.sig". The case without a key changes the
    // controller's configuration for good, so it comes last.
    const Case cases[] = {
        {"missing signature", [](LiveUpdateDownload& t) { t.package("v.deb"); }},
        {"signature of other content",
         [](LiveUpdateDownload& t) {
             t.package("v.deb");
             t.sign("v.deb", "something else");
         }},
        {"no key installed",
         [](LiveUpdateDownload& t) {
             t.sign("v.deb", t.package("v.deb"));
             auto c = t.controller.configuration();
             c.publicKeyPath = QStringLiteral("/nonexistent/live-update-key.pem");
             t.controller.setConfiguration(c);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        delegate.failures.clear();
        c.prepare(*this);
        download("v.deb");
        ASSERT_TRUE(settled());
        // Neither opened nor events is cleared between the cases, so a package let through in one
        // case also fails those after it.
        EXPECT_TRUE(opened.isEmpty());
        EXPECT_FALSE(events.contains("terminate"));
        ASSERT_EQ(delegate.failures.size(), 1);
        // The word tells a refused signature from a failed transfer, whose message starts with
        // "Download failed."
        EXPECT_TRUE(delegate.failures.first().contains("verification"));
        EXPECT_TRUE(downloadsContent().isEmpty());
    }
}

// A disk that is full, refuses the folder or fails a write, the sync or the
// close: the update ends with the user told and no package or part left, or
// the whole package goes to the installer. A disk whose syncs or closes fail
// never passes a package.
TEST_F(LiveUpdateDownload, AFailingDiskEndsTheUpdateToldAndLeavesNoPackage)
{
    VQ_SKIP_WITHOUT_DISK_FAULTS();
    using disk_faults::Call;
    const QByteArray content = package("v.deb");
    sign("v.deb", content);
    for (const disk_faults::Fault& fault :
         {disk_faults::Fault{Call::Open, EACCES}, disk_faults::Fault{Call::Write, ENOSPC},
          disk_faults::Fault{Call::Write, EIO, 1, true}, disk_faults::Fault{Call::Sync, ENOSPC},
          disk_faults::Fault{Call::Close, EIO}, disk_faults::Fault{Call::Close, EIO, 1, true}}) {
        SCOPED_TRACE(disk_faults::describe(fault));
        delegate.failures.clear();
        opened.clear();
        // Declared outside the block because the scope object is gone after it. The folder and the
        // package are then examined with the fault lifted, so the checks read the real state of
        // the disk.
        bool struck;
        {
            disk_faults::Scope scope(fault);
            download("v.deb");
            EXPECT_TRUE(settled());
            struck = scope.struck();
        }
        // Without this, a fault that was never reached would pass as an ordinary good download.
        EXPECT_TRUE(struck);
        // Two endings are allowed. Either nothing was opened, with one failure told and an empty
        // folder, or the installer got the file, which must then hold the published bytes in full.
        if (opened.isEmpty()) {
            EXPECT_EQ(delegate.failures.size(), 1);
            EXPECT_EQ(downloadsContent(), QStringList{});
        } else {
            EXPECT_EQ(disk_faults::contentsOf(opened.first()), content);
            // A package may get through just when the fault struck once, since a later attempt
            // could then have worked.
            EXPECT_TRUE(fault.once) << "the disk did not take the package";
            // The next fault needs an empty folder, or its check for leftovers would find this
            // package.
            QFile::remove(opened.first());
        }
    }
}

TEST_F(LiveUpdateDownload, RefusedAddressesFailBeforeAnyRequest)
{
    // Each address fails for its own reason: encoded slashes that would climb out of the folder, a
    // name that does not end in ".deb", and a scheme that is not fetched although the file name is
    // fine.
    for (const char* url : {"http://127.0.0.1:1/files/..%2F..%2Fx.deb", "http://127.0.0.1:1/files/tool.sh",
                            "file:///tmp/veloquin.deb"}) {
        SCOPED_TRACE(url);
        delegate.failures.clear();
        events.clear();
        controller.setOffer(QString::fromLatin1(url), QStringLiteral("3.3.0"));
        controller.downloadPKGFile();
        // No event loop runs between the call and this check, so the refusal must come from
        // downloadPKGFile itself.
        EXPECT_FALSE(controller.isDownloading());
        EXPECT_EQ(delegate.failures.size(), 1);
        EXPECT_TRUE(events.isEmpty());  // the main window and the connection stay
    }
    EXPECT_TRUE(downloadsContent().isEmpty());
}

TEST_F(LiveUpdateDownload, ErrorStatusFailsAsDownloadFailed)
{
    server.putFile("v.deb", "x");
    // The file exists on the server, so it is the status 403 that fails the download and not a
    // missing package.
    download("v.deb", {{"v.deb", QJsonObject{{"status", 403}}}});
    ASSERT_TRUE(settled());
    ASSERT_EQ(delegate.failures.size(), 1);
    EXPECT_TRUE(delegate.failures.first().startsWith("Download failed."));
    EXPECT_EQ(controller.progressPopup(), nullptr);
    EXPECT_TRUE(downloadsContent().isEmpty());
}

TEST_F(LiveUpdateDownload, NoInstallerKeepsTheApplicationAndNamesTheFile)
{
    // The package still passes its signature check; the controller learns that nothing opened it
    // from the false answer, and reports that in place of quitting.
    installerPresent = false;
    sign("veloquin_1.deb", package("veloquin_1.deb"));
    download("veloquin_1.deb");
    ASSERT_TRUE(settled());
    EXPECT_FALSE(events.contains("terminate"));
    ASSERT_EQ(delegate.failures.size(), 1);
    const QString path = QDir(downloads.path()).filePath("veloquin_1.deb");
    // The message carries a command with the full path in quotes, which is of use just because the
    // verified file stays in the folder.
    EXPECT_TRUE(delegate.failures.first().contains("sudo apt install '" + path + "'"));
    EXPECT_TRUE(QFile::exists(path));
}

TEST_F(LiveUpdateDownload, FromTheAboutWindowTheMainWindowAndConnectionStay)
{
    fromAbout = true;
    int closes = 0;
    platform::NotificationCenter::defaultCenter().addObserver(this, "CLOSE_ZRABOUTPOPUP",
                                                              [&](const platform::Notification&) { ++closes; });
    sign("v.deb", package("v.deb"));
    download("v.deb");
    // Removed before the first ASSERT that could leave the function early, because the observer
    // holds a reference to the local counter.
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    EXPECT_EQ(closes, 1);
    // Checked while the download has just begun; a good package may still add "terminate" later.
    EXPECT_TRUE(events.isEmpty());
    ASSERT_TRUE(settled());
}

TEST_F(LiveUpdateDownload, ProgressPopupAndCancelWithTheForcedRule)
{
    struct Case {
        const char* button;
        // A pointer to the popup's getter rather than to a button, because each pass of the loop
        // has a new popup and the button is looked up in that one.
        ZRButton* (ZRLiveUpdateProgressPopupController::*press)() const;
        int force;
    };
    // Both buttons are tried with isForce 0 and 1. The result must depend on the number alone:
    // either button cancels, and with 1 the application quits as well.
    const Case cases[] = {{"cancel", &ZRLiveUpdateProgressPopupController::cancelButton, 0},
                          {"cancel", &ZRLiveUpdateProgressPopupController::cancelButton, 1},
                          {"close", &ZRLiveUpdateProgressPopupController::btnClose, 0},
                          {"close", &ZRLiveUpdateProgressPopupController::btnClose, 1}};
    for (const auto& [name, button, force] : cases) {
        SCOPED_TRACE(std::string(name) + " isForce " + std::to_string(force));
        events.clear();
        delegate.cancels = 0;
        controller.setIsForce(force);
        package("slow.deb", 400'000);
        // Forty pieces of 10,000 bytes with 0.05 s between them take about 2 s, long enough to
        // press the button in the middle of the transfer.
        download("slow.deb", {{"slow.deb", QJsonObject{{"chunks", 40}, {"chunk_delay", 0.05}}}});
        ASSERT_TRUE(vqtest::spinUntil([this] { return controller.progressPopup() != nullptr; }, 10000));
        ZRLiveUpdateProgressPopupController* popup = controller.progressPopup();
        EXPECT_EQ(popup->veloQuinVersion()->text(), "Veloquin (v 3.3.0)");
        EXPECT_EQ(popup->remainTime()->text(), QStringLiteral("약 30초 남음")) << "before any estimate";
        EXPECT_EQ(popup->window()->pos(), QPoint(123, 45));
        clock = 5;
        ASSERT_TRUE(vqtest::spinUntil([popup] { return popup->progressBar()->value() > 0; }, 10000));
        // The cancel needs a part file to remove; if none had been written yet, the empty folder
        // below would prove nothing.
        EXPECT_TRUE(vqtest::spinUntil([&] { return !QDir(downloads.path()).entryList({"*.part"}).isEmpty(); }));

        emit (popup->*button)()->clicked(nullptr);
        // The popup is gone once the click has been handled, so the pointer taken above must not
        // be used from here on.
        EXPECT_FALSE(controller.isDownloading());
        EXPECT_EQ(controller.progressPopup(), nullptr);
        EXPECT_EQ(delegate.cancels, 1);
        EXPECT_EQ(events.contains("terminate"), force == 1);
        // Gives late replies and deferred deletions a chance to run, so a package that still
        // arrives after the cancel would be noticed.
        vqtest::spinFor(50);
        EXPECT_TRUE(downloadsContent().isEmpty());  // the ".part" went with the cancel
        EXPECT_TRUE(opened.isEmpty());
    }
}

TEST_F(LiveUpdateDownload, AnnouncedLengthGivesPercentAndRemainingTime)
{
    // Four equal chunks with a long pause after each: the first quarter stays in view.
    package("big.deb", 10'000'000);
    int readings = 0;
    auto env = controller.environment();
    env.now = [&readings] { return readings++ == 0 ? 0.0 : 5.0; };  // the response at 0 s, the data at 5 s
    controller.setEnvironment(env);
    // The 10 s pause holds the bar at a quarter. With 2,500,000 of 10,000,000 bytes in 5 s the
    // rate is 500,000 a second, so the other 7,500,000 need 15 s. No signature is published, as
    // the test cancels before the package is complete.
    download("big.deb", {{"big.deb", QJsonObject{{"chunks", 4}, {"chunk_delay", 10.0}}}});
    ASSERT_TRUE(vqtest::spinUntil([this] { return controller.progressPopup() != nullptr; }, 10000));
    ZRLiveUpdateProgressPopupController* popup = controller.progressPopup();
    EXPECT_TRUE(vqtest::spinUntil([popup] { return popup->progressBar()->value() == 25; }, 10000));
    EXPECT_EQ(popup->remainTime()->text(), FileUtil::remainTimeText(15));
    EXPECT_DOUBLE_EQ(popup->estimatedRemainingTime(), 15.0);
    controller.cancelFileDownload();
    // Checked straight after the call, so cancelling must remove the part file before it returns.
    EXPECT_TRUE(downloadsContent().isEmpty());
}

TEST(LiveUpdateProgressPopup, ShowsPercentRemainingTimeAndTheShortVersion)
{
    ZRLiveUpdateProgressPopupController popup;
    popup.setLatestVersion("3.2.0.15");
    popup.window();
    popup.didStartUpdate();
    EXPECT_EQ(popup.veloQuinVersion()->text(), "Veloquin (v 3.2.0)");
    EXPECT_EQ(popup.remainTime()->text(), QStringLiteral("약 30초 남음"));
    // A quarter of the bytes since second 0. At second 5 the remaining three quarters take three
    // times as long, 15 s.
    const DownloadProgress progress{2'500'000, 10'000'000, 0};
    popup.didProgressDownloadingFileWithBytes(progress.percent());
    popup.setEstimatedRemainingTime(progress.remainingSeconds(5));
    EXPECT_EQ(popup.progressBar()->value(), 25);
    EXPECT_EQ(popup.remainTime()->text(), FileUtil::remainTimeText(15));
    // A figure of -1 means that there is no estimate, and the popup then keeps its last text.
    popup.setEstimatedRemainingTime(-1);
    EXPECT_EQ(popup.remainTime()->text(), FileUtil::remainTimeText(15));
}

} // namespace

// Runs the download object without the controller against answers delivered in differing pieces.
// Each run is summed up in one line of text, and each must give the same line, wherever the answer
// was cut.
TEST(UpdatePackageDownloadCuts, APackageAnswerCutAnywhereIsKeptWholeAndVerified)
{
    lutest::TestKey key;
    ASSERT_TRUE(key.isReady());
    QByteArray content(700, '\0');
    for (int i = 0; i < content.size(); ++i)
        content[i] = char(i * 13 + 5);
    const std::string signature = key.sign(content).toStdString();
    const std::string body = content.toStdString();
    // The same package with a length and in chunks, each answer cut at its header's end and in its body.
    std::vector<streamcuts::Conversation> answers(2);
    answers[0].add("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: 700\r\n"
                   "Connection: close\r\n\r\n");
    answers[0].add(body.substr(0, 300)).add(body.substr(300));
    answers[1].add("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n");
    // Chunk sizes are hexadecimal: 12c is 300 and 190 is 400, together the 700 bytes. The chunk of
    // size 0 ends the body.
    answers[1].add("12c\r\n" + body.substr(0, 300) + "\r\n").add("190\r\n" + body.substr(300) + "\r\n").add("0\r\n\r\n");
    for (const streamcuts::Conversation& answer : answers) {
        SCOPED_TRACE(answer.bytes.substr(0, answer.bytes.find("\r\n\r\n")));
        streamcuts::expectSameOutcome(answer, "700 of 700 bytes, kept the package", [&](const auto& pieces) {
            streamcuts::CutHttpServer server(
                [&](const std::string& request) -> std::vector<std::string> {
                    // The space after ".sig" ends the path in the request line, so the request for
                    // the package does not match. The signature goes out in one piece; the cuts
                    // are made in the package's answer.
                    if (request.find(".sig ") != std::string::npos)
                        return {"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(signature.size())
                                + "\r\nConnection: close\r\n\r\n" + signature};
                    return {pieces.begin(), pieces.end()};
                },
                2);
            QTemporaryDir downloads;
            UpdatePackageDownload download({downloads.path(), key.publicKeyPath(), 5000});
            // Replaced by the announced length. A chunked answer has none and reports a negative
            // number, which the summary below counts as 700 so that both forms of answer give the
            // same text.
            qint64 announced = 0;
            qint64 received = 0;
            QString ended;
            QObject::connect(&download, &UpdatePackageDownload::responseReceived, [&](qint64 n) { announced = n; });
            // The signal carries the size of each new piece, not a running total, so bytes
            // reported twice would push the sum past 700.
            QObject::connect(&download, &UpdatePackageDownload::dataReceived, [&](qint64 n) { received += n; });
            // Either ending fills this text, and that ends the wait below. If neither comes within
            // 10 s it stays empty and the summary does not match.
            QObject::connect(&download, &UpdatePackageDownload::failed, [&](const QString& why) { ended = why; });
            QObject::connect(&download, &UpdatePackageDownload::finished, [&](const QString& path) {
                QFile file(path);
                ended = file.open(QIODevice::ReadOnly) && file.readAll() == content ? QStringLiteral("kept the package")
                                                                                    : QStringLiteral("kept other bytes");
            });
            QString failure;
            // A start that is refused gives no signal to wait for; its reason becomes the outcome
            // and shows up in the comparison.
            if (!download.start(QUrl(QString::fromStdString(server.base() + "/files/veloquin_2.deb")), &failure))
                return failure.toStdString();
            vqtest::spinUntil([&] { return !ended.isEmpty(); }, 10000);
            return std::to_string(received) + " of " + std::to_string(announced < 0 ? 700 : announced) + " bytes, "
                + ended.toStdString();
        });
    }
}
