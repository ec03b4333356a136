// Dragging files out of the mirrored screen: the folders they land in (unit),
// and the session's list, sizes, download and quit against the phone's HTTP
// and UIBC servers on 127.0.0.1 with a recording downloader; a screen capture
// saved by the connection controller and reported to the phone once.
#include "ControllerServiceDefaults.h"
#include "MirroringSessionProbes.h"
#include "SessionFixture.h"

#include "ControllerDoubles.h"
#include "PSSClient/PSSClientOperator.h"
#include "PSSClient/PSSPipelineRecords.h"
#include "PSSSession/PSSController.h"
#include "PSSSession/PSSDownloadFolders.h"
#include "PSSSession/PSSInputChannelMakers.h"
#include "PSSSession/PSSSessionNotifications.h"
#include "PhoneFileServer.h"
#include "ScreenClient.h"
#include "UIBCPhone.h"
#include "platform/UserDefaults.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

using phonesim::IDCPhoneMirroring;
using psstest::ScreenClient;
using vqtest::spinFor;
using vqtest::spinUntil;

namespace {

std::shared_ptr<IDCFileInfo> record(const QString& name, const QString& url = QStringLiteral("http://127.0.0.1:1/x"))
{
    auto file = std::make_shared<IDCFileInfo>();
    file->setFileName(name);
    file->setHttpUrl(url);
    return file;
}

QStringList names(const IDCFileInfoList& files)
{
    QStringList list;
    for (const auto& f : files)
        list << f->fileName();
    return list;
}

// Every entry under a folder, relative to it, sorted.
QStringList tree(const QString& folder)
{
    QStringList entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        entries << QDir(folder).relativeFilePath(it.next());
    entries.sort();
    return entries;
}

} // namespace

TEST(PSSDownloadFolders, ADraggedFolderNeverLandsInAnExistingOne)
{
    QTemporaryDir drop;
    QDir(drop.path()).mkpath("Photos");
    QDir(drop.path()).mkpath("Photos (1)");
    const IDCFileInfoList files{record("Photos/a.jpg"), record("Photos/trip/b.jpg"), record("notes.txt"),
                                record("Photos/Empty/velo|quin")};
    const IDCFileInfoList kept = PSSDownloadFolders::prepareForDownloadFolder(files, drop.path());
    EXPECT_EQ(names(kept), (QStringList{"/Photos (2)/a.jpg", "/Photos (2)/trip/b.jpg", "notes.txt"}));
    EXPECT_EQ(tree(drop.path()),
              (QStringList{"Photos", "Photos (1)", "Photos (2)", "Photos (2)/Empty", "Photos (2)/trip"}));
    EXPECT_TRUE(PSSDownloadFolders::isFolderTransfer(files));
    EXPECT_FALSE(PSSDownloadFolders::isFolderTransfer({record("a"), record("b")}));
}

TEST(PSSDownloadFolders, OnlyMarkersLeaveNothingToDownload)
{
    QTemporaryDir drop;
    const IDCFileInfoList kept =
        PSSDownloadFolders::prepareForDownloadFolder({record("Docs/Empty/velo|quin"), record("Docs/velo|quin")}, drop.path());
    EXPECT_TRUE(kept.isEmpty());
    EXPECT_EQ(tree(drop.path()), (QStringList{"Docs", "Docs/Empty"}));
}

TEST(PSSDownloadFolders, HostileNamesWriteNothingOutsideTheDropFolder)
{
    QTemporaryDir outside;
    QTemporaryDir drop;
    // A symbolic link in the drop folder named like the dragged root.
    ASSERT_TRUE(QFile::link(outside.path(), drop.path() + "/Photos"));
    const IDCFileInfoList files{record("../x"),      record("a/../../x"), record("/etc/x"), record(".."),
                                record("%2e%2e/x"), record("Photos/y"),  record("../../z/velo|quin")};
    const IDCFileInfoList kept = PSSDownloadFolders::prepareForDownloadFolder(files, drop.path());
    EXPECT_EQ(names(kept), (QStringList{"/%2e%2e/x", "/Photos (1)/y"}));
    EXPECT_EQ(tree(outside.path()), QStringList{});
    EXPECT_EQ(tree(drop.path()), (QStringList{"%2e%2e", "Photos", "Photos (1)"}));
    EXPECT_EQ(names(PSSDownloadFolders::safePlainFiles({record(".."), record("ok.txt"), record("")}, drop.path())),
              QStringList{"ok.txt"});
}

namespace {

// Keeps what it was given; stops when asked to.
class DownloaderDouble : public VQFileSetDownloader {
public:
    explicit DownloaderDouble(IDCFileInfoList files) : files(std::move(files)) {}
    ~DownloaderDouble() override { stop(); }
    IDCFileInfoList files;
    QString destination;
    bool selectionPopup = false;
    bool connectionSet = false;
    int stopRequests = 0;
    void setConnectionInfo(const ConnectionInfo::Ptr& info) override { connectionSet = bool(info); }
    void setIsSupportSelectionPopup(bool v) override { selectionPopup = v; }
    void setDestinationDirectory(const QString& path) override { destination = path; }
    void stopFileTransfer() override
    {
        ++stopRequests;
        platform::RunLoop::performAfter(this, "stop", 0.01, [this] { stopWithError(nullptr); });
    }

protected:
    void exeStart() override { didStart(); }
};

struct PopupDouble : VQFileDownloadPopup {
    bool open = true;
    int closes = 0;
    bool isOpen() const override { return open; }
    void close() override
    {
        ++closes;
        open = false;
    }
};

struct Services : controllertest::RecordingServices {
    using RecordingServices::RecordingServices;
    std::shared_ptr<PopupDouble> popup;
    std::function<void()> cancelConnecting;
    int dragStarts = 0;
    std::shared_ptr<VQFileDownloadPopup> showFileDownloadConnectingPopup(std::function<void()> didCancel) override
    {
        cancelConnecting = std::move(didCancel);
        return popup = std::make_shared<PopupDouble>();
    }
    void setMouseCapturingDragStart(bool started) override { dragStarts += started ? 1 : 0; }
};

struct Delegate : vqtest::QuietPSSControllerDelegate<> {
    QElapsedTimer clock;
    qint64 terminatedAt = -1;
    void controllerSafeTerminate() override { terminatedAt = clock.elapsed(); }
};

struct Parent : ZROperatorParent {
    void childOperatorDidStopWithError(ZROperator*, const platform::ErrorPtr&) override {}
};

// A session with its UIBC channel up, the phone's file server and a drop folder.
struct DragSession : psstest::PhoneSide {
    QStringList log;
    Services services{log};
    std::shared_ptr<VeloquinMainController> controller = std::make_shared<VeloquinMainController>();
    phonesim::UIBCPhone uibcPhone;
    phonesim::PhoneFileServer files;
    Parent parent;
    Delegate delegate;
    QTemporaryDir drop;
    std::vector<std::shared_ptr<DownloaderDouble>> downloaders;
    std::function<void()> onDownloaderMade;
    std::shared_ptr<PSSController> session;

    DragSession()
    {
        EXPECT_TRUE(uibcPhone.listen());
        EXPECT_TRUE(files.listen());
        authenticate();
        VeloquinMainControllerServices all;
        all.mainWindow = &services;
        all.mirroringWindow = &services;
        controller->setServices(all);
        info->setPssType(1);
        info->setWidthRes(1080);
        info->setHeightRes(1920);

        PSSChildMakers makers;
        makers.sinkClient = [](const ConnectionInfo::Ptr& i) -> ZROperator::Ptr { return std::make_shared<ScreenClient>(i); };
        PSSInputTiming timing;
        addInputChannelMakers(makers, timing, 0);
        makers.fileSetDownloader = [this](const IDCFileInfoList& list) {
            downloaders.push_back(std::make_shared<DownloaderDouble>(list));
            if (onDownloaderMade)
                onDownloaderMade();
            return downloaders.back();
        };
        PSSSessionEnvironment environment;
        environment.connectionController = controller.get();
        environment.children = std::make_shared<PSSChildFactory>(makers);
        environment.crypto = PhoneSide::session.crypto;
        environment.idc = settings();
        environment.idc.ports.phoneHttp = files.port();
        environment.inputTiming = timing;
        environment.isCapsLockTheOnlyModifier = [] { return false; };
        environment.safeTerminateDelay = 0.2;
        session = std::make_shared<PSSController>(info, environment);
        session->setParentOperator(&parent);
        session->setDelegate(&delegate);
        session->start();
        EXPECT_TRUE(spinUntil([&] { return status() == PSSScreenShareStatusEnabling; }));
        mirroring.sendEnableAnswer(IDCPhoneMirroring::Fitting);
        EXPECT_TRUE(spinUntil([&] { return status() == PSSScreenShareStatusEnabled && session->pssClientOperator(); }));
        PSSNotification::post(PSSNotification::UIBC_Status, nullptr,
                              QVariant::fromValue(UIBC_Status{{}, {}, {}, uibcPhone.port(), 1}));
        EXPECT_TRUE(spinUntil([&] {
            const auto u = session->uibcCommunicator();
            return u && u->state() == ZROperatorStateStarted;
        }));
    }
    ~DragSession()
    {
        session->stop();
        controller->stop();
        spinFor(10);
    }
    QString status() const
    {
        return psstest::screenShareStatus(session);
    }
    void dragAndDrop(const IDCFileInfoList& list)
    {
        session->idcDidReceiveFileListShareWithFileInfos(nullptr, list);
        session->idcDidReceivefileTransferCountMessage(nullptr, QString::number(list.size()));
        psstest::postDropDestination(drop.path());
    }
};

} // namespace

TEST(PSSDragOut, DropMeasuresEachFileThenStartsOneDownload)
{
    DragSession s;
    phonesim::PhoneFileServer::Route sized;
    sized.bodies = {"12345"};
    s.files.setRoute("/a.txt", sized);
    phonesim::PhoneFileServer::Route unsized = sized;
    unsized.headWithoutLength = true;
    s.files.setRoute("/b.txt", unsized);
    const IDCFileInfoList list{record("a.txt", s.files.url("/a.txt")), record("b.txt", s.files.url("/b.txt")),
                               record("c.txt", s.files.url("/none")), record("d.txt", "http://192.0.2.1:6006/d.txt")};
    s.dragAndDrop(list);
    ASSERT_TRUE(spinUntil([&] { return !s.downloaders.empty(); }));
    const auto& downloader = s.downloaders.front();
    EXPECT_EQ(s.services.dragStarts, 1);
    EXPECT_EQ(s.session->defautFileTransferCount(), 4);
    EXPECT_EQ(names(downloader->files), (QStringList{"a.txt", "b.txt", "c.txt", "d.txt"}));
    EXPECT_EQ(downloader->files[0]->fileSize(), 5);
    EXPECT_EQ(downloader->files[1]->fileSize(), -1);
    EXPECT_EQ(downloader->files[2]->fileSize(), 0);  // no usable answer
    EXPECT_EQ(downloader->files[3]->fileSize(), 0);  // not the phone: never asked
    EXPECT_EQ(s.files.count("HEAD", "/a.txt"), 1);
    EXPECT_EQ(downloader->destination, s.drop.path());
    EXPECT_TRUE(downloader->connectionSet);
    EXPECT_TRUE(s.session->isFileDownloading());
    // The downloader finishes its start on a later turn of the event loop.
    EXPECT_TRUE(spinUntil([&] { return downloader->state() == ZROperatorStateStarted; }));
}

TEST(PSSDragOut, ASecondListDuringADownloadEndsThePhonesDrag)
{
    DragSession s;
    s.dragAndDrop({record("a.txt", s.files.url("/a.txt"))});
    ASSERT_TRUE(spinUntil([&] { return s.session->isFileDownloading(); }));
    const qsizetype before = s.uibcPhone.inputs().size();
    s.session->idcDidReceiveFileListShareWithFileInfos(nullptr, {record("b.txt")});
    ASSERT_TRUE(spinUntil([&] { return s.uibcPhone.inputs().size() == before + 2; }));
    EXPECT_TRUE(s.session->filePaths().isEmpty());
    // A drop while it runs is ignored too.
    psstest::postDropDestination(s.drop.path());
    spinFor(50);
    EXPECT_EQ(s.downloaders.size(), 1u);
}

// Cancel on the connecting popup, handled in the pass that made the set for
// the drop, before the set's start: the set stops instead of downloading.
TEST(PSSDragOut, CancelAfterTheSetIsMadeStopsIt)
{
    DragSession s;
    s.onDownloaderMade = [&] {
        QMetaObject::invokeMethod(qApp, [&] { s.services.cancelConnecting(); }, Qt::QueuedConnection);
    };
    s.dragAndDrop({record("a.txt", s.files.url("/a.txt"))});
    ASSERT_TRUE(spinUntil([&] { return !s.downloaders.empty(); }));
    const auto downloader = s.downloaders.front();
    ASSERT_TRUE(spinUntil([&] { return downloader->state() == ZROperatorStateStopped; }));
    EXPECT_EQ(downloader->stopRequests, 1);
    EXPECT_FALSE(s.session->isFileDownloading());
    EXPECT_EQ(s.downloaders.size(), 1u);
}

TEST(PSSDragOut, AnAllMarkerListClosesThePopup)
{
    DragSession s;
    s.dragAndDrop({record("Docs/Empty/velo|quin", s.files.url("/x"))});
    ASSERT_TRUE(spinUntil([&] { return s.services.popup && s.services.popup->closes == 1; }));
    EXPECT_TRUE(s.downloaders.empty());
    EXPECT_FALSE(s.session->isFileDownloading());
    EXPECT_TRUE(QDir(s.drop.path() + "/Docs/Empty").exists());
}

TEST(PSSDragOut, QuitWhileDownloadingWaitsForTheStop)
{
    DragSession s;
    EXPECT_FALSE(s.session->fileTransferStop());
    s.dragAndDrop({record("a.txt", s.files.url("/a.txt"))});
    ASSERT_TRUE(spinUntil([&] { return s.session->isFileDownloading(); }));
    s.delegate.clock.start();
    EXPECT_TRUE(s.session->fileTransferStop());
    EXPECT_TRUE(s.session->isTerminate());
    ASSERT_TRUE(spinUntil([&] { return !s.session->isFileDownloading(); }));
    const qint64 stoppedAt = s.delegate.clock.elapsed();
    EXPECT_EQ(s.delegate.terminatedAt, -1);
    ASSERT_TRUE(spinUntil([&] { return s.delegate.terminatedAt >= 0; }));
    EXPECT_GE(s.delegate.terminatedAt - stoppedAt, 150);
    EXPECT_EQ(s.downloaders.front()->stopRequests, 1);
}

TEST(PSSSessionCapture, ACaptureEndsAsAPngAndOneReportToThePhone)
{
    DragSession s;
    auto& defaults = platform::UserDefaults::standardUserDefaults();
    defaults.setObject(CapturedImagePathKey, s.drop.path());
    QImage picture(16, 16, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    for (int i = 0; i < 2; ++i)
        PSSNotification::post(PSSNotification::CaptureSCR_Rsp, nullptr, QVariant::fromValue(CaptureSCR_Rsp{picture}));
    defaults.removeObject(CapturedImagePathKey);
    // The captures are written on the controller's own queue.
    QStringList saved;
    ASSERT_TRUE(spinUntil([&] {
        saved = QDir(s.drop.path()).entryList({"Veloquin_capture_*.png"}, QDir::Files);
        return saved.size() == 2;
    })) << saved.size() << " captures written";
    EXPECT_EQ(QImage(s.drop.path() + u'/' + saved[0]).pixelColor(0, 0), QColor(Qt::blue));
    ASSERT_TRUE(spinUntil([&] { return s.receivedSub("DEVICE_SERVEY_LOG_EVENT").size() == 1; }));
    spinFor(100);
    EXPECT_EQ(s.receivedSub("DEVICE_SERVEY_LOG_EVENT").size(), 1);
}
