// Files dragged out of the mirrored screen, end to end on 127.0.0.1: the
// simulated phone announces the drag and sends its list over IDC, the real
// mirroring session measures and downloads the files from the phone's HTTP
// server into the drop folder with the registry's real download popup, and
// the popup's result goes back to the phone as "FILE_SHR_FINISH". The
// desktop's drag (pointer, drop target) is stood in for by the drop-folder
// notification it ends with; the video stream by a client that is up at once.
#include "ControllerDoubles.h"
#include "PhoneFileServer.h"
#include "ScreenClient.h"
#include "MirroringSessionProbes.h"
#include "SessionFixture.h"
#include "TransferUiFixture.h"

#include "PSSSession/PSSController.h"
#include "PSSSession/PSSSessionNotifications.h"
#include "file_transfer/mirroring/PSSFileSetDownloader.h"
#include "file_transfer/ui/TransferDelegateBridge.h"
#include "file_transfer/ui/ZRFileTransferDownloadPopupWindow.h"
#include "ui/toolkit/ZRButton.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

using phonesim::IDCPhoneMirroring;
using vqtest::spinFor;
using vqtest::spinUntil;

namespace {

QByteArray pattern(qsizetype size, char seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(seed + i * 7);
    return bytes;
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

struct Parent : ZROperatorParent {
    void childOperatorDidStopWithError(ZROperator*, const platform::ErrorPtr&) override {}
};

// The main window's connecting download popup, from the test's registry.
struct PopupServices : controllertest::RecordingServices {
    struct Handle : VQFileDownloadPopup {
        std::unique_ptr<FileDownloadConnectingPopup> popup;
        bool isOpen() const override { return popup->isOpen(); }
        void close() override { popup->close(); }
    };
    MLPopupManager& manager;
    PopupServices(QStringList& log, MLPopupManager& m) : RecordingServices(log), manager(m) {}
    std::shared_ptr<VQFileDownloadPopup> showFileDownloadConnectingPopup(std::function<void()> didCancel) override
    {
        auto handle = std::make_shared<Handle>();
        handle->popup = ::showFileDownloadConnectingPopup(manager, std::move(didCancel));
        return handle->popup ? handle : nullptr;
    }
};

// A mirroring session with the phone's IDC side, its file server, the
// registry's transfer popups and a drop folder.
struct DragOutSession : psstest::PhoneSide {
    struct File {
        QString name;
        QByteArray bytes;
    };

    QStringList log;
    fttest::TransferUi ui;
    PopupServices services{log, ui.manager};
    std::shared_ptr<VeloquinMainController> controller = std::make_shared<VeloquinMainController>();
    phonesim::PhoneFileServer files;
    MLPopupTransferRegistry registry{ui.manager};
    Parent parent;
    QTemporaryDir drop;
    std::shared_ptr<PSSController> session;

    DragOutSession()
    {
        EXPECT_TRUE(files.listen());
        authenticate();
        VeloquinMainControllerServices all;
        all.mainWindow = &services;
        all.mirroringWindow = &services;
        controller->setServices(all);
        info->setPssType(1);

        PSSChildMakers makers;
        makers.sinkClient = [](const ConnectionInfo::Ptr& i) -> ZROperator::Ptr {
            return std::make_shared<psstest::ScreenClient>(i);
        };
        makers.fileSetDownloader = [this](const IDCFileInfoList& list) -> std::shared_ptr<VQFileSetDownloader> {
            PSSDownloadOptions options;
            options.phoneHttpPort = files.port();
            // No file collides in these drops: a question means a fault.
            return std::make_shared<PSSFileSetDownloader>(
                list, &registry,
                [](qint64, const QString& name, ZRDoublicateFileTrasferDownloadPopupControllerDelegate* d) {
                    ADD_FAILURE() << "asked about " << name.toStdString();
                    d->cancelAllFiles();
                },
                options);
        };
        PSSSessionEnvironment environment;
        environment.connectionController = controller.get();
        environment.children = std::make_shared<PSSChildFactory>(makers);
        environment.crypto = PhoneSide::session.crypto;
        environment.idc = settings();
        environment.idc.ports.phoneHttp = files.port();
        environment.isCapsLockTheOnlyModifier = [] { return false; };
        session = std::make_shared<PSSController>(info, environment);
        // The download popup's result reaches the phone through the session, as in the program.
        filetransferui::services().idcFileShareFinishMessageWithInfo = [this](const QString& result) {
            session->idcFileShareFinishMessageWithInfo(result);
        };
        session->setParentOperator(&parent);
        session->start();
        EXPECT_TRUE(spinUntil([&] { return status() == PSSScreenShareStatusEnabling; }));
        mirroring.sendEnableAnswer(IDCPhoneMirroring::Fitting);
        EXPECT_TRUE(spinUntil([&] { return status() == PSSScreenShareStatusEnabled; }));
    }
    ~DragOutSession()
    {
        session->stop();
        controller->stop();
        spinFor(10);
    }
    QString status() const
    {
        return psstest::screenShareStatus(session);
    }

    QString requested() const
    {
        QStringList lines;
        for (const auto& request : files.requests())
            lines << QString::fromLatin1(request.method) + u' ' + request.path;
        return lines.join(u'\n');
    }
    // Where the desktop fetches a file: the description's path without its details.
    static QString phonePath(const File& file) { return QStringLiteral("/DCIM/") + file.name; }
    // The phone serves the files and drags them out; the desktop's drop lands in the drop folder.
    void dragOut(const QList<File>& dragged, const QStringList& unserved = {})
    {
        QStringList descriptions;
        for (const File& file : dragged) {
            if (!unserved.contains(file.name))
                files.setBody(phonePath(file), file.bytes);
            descriptions << IDCPhoneMirroring::fileDescription(QStringLiteral("127.0.0.1:%1").arg(files.port()),
                                                               QStringLiteral("DCIM/") + file.name, file.name,
                                                               file.bytes.size());
        }
        mirroring.sendDragCount(int(dragged.size()));
        mirroring.sendFileList(descriptions);
        ASSERT_TRUE(spinUntil([&] { return session->filePaths().size() == dragged.size(); }));
        psstest::postDropDestination(drop.path());
    }
};

} // namespace

TEST(DragOutEndToEnd, ThreeFilesLandByteExactAndThePhoneHearsOne)
{
    DragOutSession s;
    const QList<DragOutSession::File> dragged{{QStringLiteral("a.jpg"), pattern(70000, 1)},
                                              {QStringLiteral("b.txt"), pattern(1, 2)},
                                              {QStringLiteral("c.mp4"), pattern(300000, 3)}};
    s.dragOut(dragged);
    ASSERT_TRUE(spinUntil([&] { return !s.receivedSub("FILE_SHR_FINISH").isEmpty(); }, 8000));
    for (const auto& file : dragged)
        EXPECT_EQ(readAll(s.drop.filePath(file.name)), file.bytes) << file.name.toStdString();
    spinFor(50);
    EXPECT_EQ(s.receivedSub("FILE_SHR_FINISH"), QStringList{QStringLiteral("FILE_SHR_FINISH 1")});
    EXPECT_FALSE(s.session->isFileDownloading());
    // The popup that counted them has gone and raised the received-file notice.
    EXPECT_EQ(s.ui.workingPopup, (QList<bool>{true, false}));
    EXPECT_EQ(s.ui.notices.size(), 1);
    for (const auto& file : dragged)
        EXPECT_EQ(s.files.count("GET", DragOutSession::phonePath(file)), 1) << s.requested().toStdString();
}

TEST(DragOutEndToEnd, AFileThePhoneCannotServeEndsTheSetWithMinusOne)
{
    DragOutSession s;
    s.dragOut({{QStringLiteral("a.jpg"), pattern(5000, 1)}, {QStringLiteral("gone.txt"), pattern(10, 2)}},
              {QStringLiteral("gone.txt")});
    ASSERT_TRUE(spinUntil([&] { return !s.receivedSub("FILE_SHR_FINISH").isEmpty(); }, 8000));
    spinFor(50);
    EXPECT_EQ(s.receivedSub("FILE_SHR_FINISH"), QStringList{QStringLiteral("FILE_SHR_FINISH -1")});
    EXPECT_FALSE(QFile::exists(s.drop.filePath(QStringLiteral("gone.txt"))));
    EXPECT_TRUE(s.ui.notices.isEmpty());
    EXPECT_FALSE(s.session->isFileDownloading());
}

// The close box closes the popup while the files still come: the set goes
// on, and its end still reaches the phone and the notice bubble.
TEST(DragOutEndToEnd, AfterThePopupsCloseBoxTheSetEndsAndThePhoneHearsOne)
{
    DragOutSession s;
    const QList<DragOutSession::File> dragged{{QStringLiteral("a.jpg"), pattern(70000, 1)},
                                              {QStringLiteral("b.txt"), pattern(10, 2)}};
    // The first file comes late, so the popup is still up when it is closed.
    phonesim::PhoneFileServer::Route late;
    late.delayMs = 400;
    s.files.setRoute(DragOutSession::phonePath(dragged[0]), late);
    s.dragOut(dragged);
    ZRFileTransferDownloadPopupWindow* popup = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        popup = dynamic_cast<ZRFileTransferDownloadPopupWindow*>(
            s.ui.manager.popupForClass(ZRFileTransferDownloadPopupWindow::className));
        return popup && popup->isOpen();
    }));
    popup->closeBox()->clicked(popup->closeBox());
    ASSERT_TRUE(spinUntil([&] { return !s.receivedSub("FILE_SHR_FINISH").isEmpty(); }, 8000));
    for (const auto& file : dragged)
        EXPECT_EQ(readAll(s.drop.filePath(file.name)), file.bytes) << file.name.toStdString();
    spinFor(50);
    EXPECT_EQ(s.receivedSub("FILE_SHR_FINISH"), QStringList{QStringLiteral("FILE_SHR_FINISH 1")});
    ASSERT_EQ(s.ui.notices.size(), 1);
    EXPECT_EQ(s.ui.notices.first().description, s.drop.path());
    EXPECT_FALSE(s.session->isFileDownloading());
}

// Cancel in the popup the phone's announcement opened, before the drop: the
// phone hears the cancel and the drop downloads nothing.
TEST(DragOutEndToEnd, CancelWhileConnectingCallsTheTransferOff)
{
    DragOutSession s;
    const DragOutSession::File file{QStringLiteral("a.jpg"), pattern(5000, 1)};
    s.files.setBody(DragOutSession::phonePath(file), file.bytes);
    s.mirroring.sendDragCount(1);
    s.mirroring.sendFileCount(1);
    ZRFileTransferDownloadPopupWindow* popup = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        popup = dynamic_cast<ZRFileTransferDownloadPopupWindow*>(
            s.ui.manager.popupForClass(ZRFileTransferDownloadPopupWindow::className));
        return popup && popup->isOpen() && popup->isPreparing();
    }));
    popup->didClickCancelButton();
    ASSERT_TRUE(spinUntil([&] { return !s.receivedSub("FILE_SHR_FINISH").isEmpty(); }, 8000));
    EXPECT_EQ(s.receivedSub("FILE_SHR_FINISH"), QStringList{QStringLiteral("FILE_SHR_FINISH -1")});

    s.mirroring.sendFileList({IDCPhoneMirroring::fileDescription(QStringLiteral("127.0.0.1:%1").arg(s.files.port()),
                                                                 QStringLiteral("DCIM/") + file.name, file.name,
                                                                 file.bytes.size())});
    ASSERT_TRUE(spinUntil([&] { return s.session->filePaths().size() == 1; }));
    psstest::postDropDestination(s.drop.path());
    spinFor(300);
    EXPECT_FALSE(s.session->isFileDownloading());
    EXPECT_EQ(s.files.count("GET", DragOutSession::phonePath(file)), 0) << s.requested().toStdString();
    EXPECT_FALSE(QFile::exists(s.drop.filePath(file.name)));
    EXPECT_FALSE(s.ui.manager.popupForClass(ZRFileTransferDownloadPopupWindow::className));
}
