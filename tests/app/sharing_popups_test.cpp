// The sharing controller with the program's own transfer popups and duplicate
// question, against the simulated phone: the order of events that ends a set,
// a controller or an offer while its popup is open.
#include "ControllerSession.h"

#include "app/AppSharingServices.h"
#include "file_transfer/ui/FileTransferPopupRegistration.h"
#include "file_transfer/ui/TransferDelegateBridge.h"
#include "file_transfer/ui/ZRFileTransferDownloadPopupWindow.h"
#include "file_transfer/ui/ZRFileTransferUploadPopupWindow.h"
#include "platform/NotificationCenter.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QTemporaryDir>

using namespace kmstest;

namespace {

QString write(const QString& folder, const QString& name, const QByteArray& bytes)
{
    QFile f(folder + u'/' + name);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return f.fileName();
}

QByteArray contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The program's window of this name, when it shows.
QWidget* shownWindow(const QString& name)
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == name && widget->isVisible())
            return widget;
    return nullptr;
}

const QString kQuestion = QStringLiteral("ZRFileTransferSelectOptionPopupController");
const QString kUpload = QStringLiteral("ZRFileTransferUploadPopupController");
const QString kDownload = QStringLiteral("ZRFileTransferDownloadPopupController");

// Files dropped on the dashboard.
void dropOnDashboard(const QStringList& paths)
{
    QVariantList urls;
    for (const QString& path : paths)
        urls << QUrl::fromLocalFile(path);
    platform::NotificationCenter::defaultCenter().post(QStringLiteral("SendFileToDashBoardNotification"), nullptr,
                                                       {{QStringLiteral("VQFileURLsKey"), urls}});
}

// The controller as the program makes it, with the program's services.
struct PopupSession {
    MLPopupTransferRegistry registry{MLPopupManager::sharedInstance()};
    ControllerSession s;
    AppSharingServices services{&registry, s.loop.info};
    // The phone sends each file the computer asks for.
    PhoneFileSource source{s, {}};
    QMap<QString, QByteArray>& phoneFiles = source.files;

    PopupSession()
    {
        filetransferui::registerFileTransferPopups(MLPopupManager::sharedInstance());
        s.controller->setServices(&services);
    }
    ~PopupSession()
    {
        if (s.controller)
            s.controller->stop();
        s.controller.reset();
        MLPopupManager::sharedInstance().closeAllPopups();
    }
    // The phone drags files onto the desktop and the user drops them on folder.
    bool dragDropped(qint64 id, const QStringList& names, const QString& folder)
    {
        QJsonArray infos;
        for (const QString& name : names)
            infos.append(QJsonObject{{"Name", name}, {"Size", phoneFiles.value(name).size()}});
        s.phoneSends(true, {{"TYPE", "NOTI"}, {"MSG", "DragReady"}});
        s.phoneSends(true, {{"TYPE", "NOTI"}, {"MSG", "DragStart"},
                            {"PARAM", QJsonObject{{"TransferID", id}, {"FileInfo", infos}}}});
        if (!vqtest::spinUntil([&] { return s.controller->downloader() && s.controller->downloader()->transferId() == id; }))
            return false;
        s.controller->dropDestinationDirectory(folder);
        return true;
    }
    // The phone announces a drag and the user drops on folder before its
    // files are known: the download popup shows, connecting.
    bool droppedBeforeTheDrag(const QString& folder)
    {
        s.phoneSends(true, {{"TYPE", "NOTI"}, {"MSG", "DragReady"}});
        if (!vqtest::spinUntil([&] { return s.controller->fileTransferState() == KMSController::DragReady; }))
            return false;
        s.controller->dropDestinationDirectory(folder);
        return vqtest::spinUntil([&] { return shownWindow(kDownload); });
    }
    int requestsOf(qint64 id) const
    {
        int n = 0;
        for (const QJsonObject& body : s.sent("SendMeNextFile"))
            n += body.value("PARAM").toObject().value("TransferID").toInt() == id ? 1 : 0;
        return n;
    }
};

// A click on the question's "replace" row, as the row posts it.
void clickReplace()
{
    platform::NotificationCenter::defaultCenter().post(QStringLiteral("OVERWRITE_ACTION"));
}

} // namespace

// The phone stops its set while the user is being asked about a colliding
// file: the question goes with the set, and what is clicked later never acts
// on the next set.
TEST(SharingPopups, ADuplicateQuestionEndsWithItsSet)
{
    QTemporaryDir folder;
    write(folder.path(), QStringLiteral("b.txt"), "old b");
    PopupSession p;
    p.phoneFiles = {{"a.txt", "new a"}, {"b.txt", "new b"}};
    p.s.controller->setKmsSupportSelectionPopup(true);
    ASSERT_TRUE(p.s.started());

    ASSERT_TRUE(p.dragDropped(11, {"a.txt", "b.txt"}, folder.path()));
    ASSERT_TRUE(vqtest::spinUntil([&] { return shownWindow(kQuestion); }, 10000)) << "asked about b.txt";
    p.s.loop.phone->send(Channel::File, 44);
    ASSERT_TRUE(vqtest::spinUntil([&] { return !p.s.controller->downloader(); }));
    EXPECT_TRUE(vqtest::spinUntil([&] { return !shownWindow(kQuestion); })) << "the question ended with its set";
    clickReplace();

    // The next set with the same collision is asked about again, not answered by the old click.
    ASSERT_TRUE(p.dragDropped(12, {"b.txt"}, folder.path()));
    EXPECT_TRUE(vqtest::spinUntil([&] { return shownWindow(kQuestion); })) << "asked again";
    vqtest::spinUntil([] { return false; }, 200);
    EXPECT_EQ(p.requestsOf(12), 0) << "nothing is asked of the phone before the answer";
    EXPECT_EQ(contents(folder.filePath(QStringLiteral("b.txt"))), "old b");
    clickReplace();
    ASSERT_TRUE(vqtest::spinUntil([&] { return !p.s.controller->downloader(); }, 10000));
    EXPECT_EQ(p.requestsOf(12), 1);
    EXPECT_EQ(contents(folder.filePath(QStringLiteral("b.txt"))), "new b");
}

// The connection ends while the question is open: the controller goes, and
// the question with it.
TEST(SharingPopups, ADuplicateQuestionEndsWithItsController)
{
    QTemporaryDir folder;
    write(folder.path(), QStringLiteral("b.txt"), "old b");
    PopupSession p;
    p.phoneFiles = {{"b.txt", "new b"}};
    p.s.controller->setKmsSupportSelectionPopup(true);
    ASSERT_TRUE(p.s.started());
    ASSERT_TRUE(p.dragDropped(21, {"b.txt"}, folder.path()));
    ASSERT_TRUE(vqtest::spinUntil([&] { return shownWindow(kQuestion); }, 10000));

    p.s.controller->stop();
    p.s.controller.reset();
    vqtest::spinUntil([] { return false; }, 50);
    EXPECT_FALSE(shownWindow(kQuestion));
    clickReplace();
    vqtest::spinUntil([] { return false; }, 50);
    EXPECT_EQ(contents(folder.filePath(QStringLiteral("b.txt"))), "old b");
}

// A second drop while the phone still considers the first offer: the new
// offer replaces the old one and keeps a progress popup whose Cancel stops it.
TEST(SharingPopups, ASecondDropWhileAnOfferWaitsKeepsAWorkingPopup)
{
    QTemporaryDir source;
    const QString first = write(source.path(), QStringLiteral("first.bin"), "first");
    const QString second = write(source.path(), QStringLiteral("second.bin"), QByteArray(8 * 1024 * 1024, 'x'));
    PopupSession p;
    ASSERT_TRUE(p.s.started());
    dropOnDashboard({first});
    ASSERT_TRUE(vqtest::spinUntil([&] { return p.s.sent("InitFileTransfer").size() == 1 && shownWindow(kUpload); }));
    dropOnDashboard({second});
    ASSERT_TRUE(vqtest::spinUntil([&] { return p.s.sent("InitFileTransfer").size() == 2; }));
    // The replaced offer's end, and several progress polls, pass.
    vqtest::spinUntil([] { return false; }, 350);
    ASSERT_TRUE(shownWindow(kUpload)) << "the new offer shows its popup";

    p.s.phoneSends(false, {{"TYPE", "RESP"}, {"MSG", "InitFileTransfer"}, {"PARAM", QJsonObject{{"TransferID", 2}}},
                           {"RESULT", true}});
    ASSERT_TRUE(vqtest::spinUntil([&] {
        return p.s.controller->uploader() && p.s.controller->uploader()->state() == ZROperatorStateStarted;
    }));
    auto* popup = dynamic_cast<ZRFileTransferUploadPopupWindow*>(
        MLPopupManager::sharedInstance().popupForClass(ZRFileTransferUploadPopupWindow::className));
    ASSERT_TRUE(popup);
    popup->didClickCancelButton();
    EXPECT_TRUE(p.s.loop.phoneReceived(44)) << "the phone hears the cancel";
    EXPECT_TRUE(vqtest::spinUntil([&] { return !p.s.controller->uploader(); }));
    EXPECT_TRUE(vqtest::spinUntil([&] { return !shownWindow(kUpload); }));
}

// Cancel on the upload popup while the phone still considers the offer
// calls the offer off: the phone's later yes starts nothing and hears that
// the sending was cancelled, and the next drop is offered as usual.
TEST(SharingPopups, CancelBeforeThePhoneAnswersCallsTheOfferOff)
{
    QTemporaryDir source;
    const QString file = write(source.path(), QStringLiteral("a.bin"), "aaaa");
    PopupSession p;
    ASSERT_TRUE(p.s.started());
    dropOnDashboard({file});
    ASSERT_TRUE(vqtest::spinUntil([&] { return p.s.sent("InitFileTransfer").size() == 1 && shownWindow(kUpload); }));
    auto* popup = dynamic_cast<ZRFileTransferUploadPopupWindow*>(
        MLPopupManager::sharedInstance().popupForClass(ZRFileTransferUploadPopupWindow::className));
    ASSERT_TRUE(popup);
    popup->didClickCancelButton();
    EXPECT_TRUE(vqtest::spinUntil([&] { return !shownWindow(kUpload); }));

    p.s.phoneSends(false, {{"TYPE", "RESP"}, {"MSG", "InitFileTransfer"}, {"PARAM", QJsonObject{{"TransferID", 1}}},
                           {"RESULT", true}});
    EXPECT_TRUE(p.s.loop.phoneReceived(44)) << "the phone hears the cancel";
    vqtest::spinUntil([] { return false; }, 200);
    EXPECT_FALSE(p.s.controller->uploader());
    EXPECT_TRUE(p.s.loop.phone->received(40).empty()) << "no file went out";
    EXPECT_FALSE(shownWindow(kUpload));

    dropOnDashboard({file});
    ASSERT_TRUE(vqtest::spinUntil([&] { return p.s.sent("InitFileTransfer").size() == 2; }));
    p.s.phoneSends(false, {{"TYPE", "RESP"}, {"MSG", "InitFileTransfer"}, {"PARAM", QJsonObject{{"TransferID", 2}}},
                           {"RESULT", true}});
    EXPECT_TRUE(p.s.loop.phoneReceived(42)) << "the next offer goes out whole";
}

// Phone files dropped on a folder before the phone's drag arrived show the
// connecting popup; its Cancel calls the drop off: the drag that arrives
// then is ended and nothing downloads.
TEST(SharingPopups, CancelOnTheConnectingPopupCallsTheDropOff)
{
    QTemporaryDir folder;
    PopupSession p;
    p.phoneFiles = {{"a.txt", "new a"}};
    ASSERT_TRUE(p.s.started());
    ASSERT_TRUE(p.droppedBeforeTheDrag(folder.path()));
    auto* popup = dynamic_cast<ZRFileTransferDownloadPopupWindow*>(
        MLPopupManager::sharedInstance().popupForClass(ZRFileTransferDownloadPopupWindow::className));
    ASSERT_TRUE(popup);
    popup->didClickCancelButton();
    EXPECT_TRUE(vqtest::spinUntil([&] { return !shownWindow(kDownload); }));
    EXPECT_EQ(p.s.controller->fileTransferState(), KMSController::DragEnded);

    p.s.phoneSends(true, {{"TYPE", "NOTI"}, {"MSG", "DragStart"},
                          {"PARAM", QJsonObject{{"TransferID", 31}, {"FileInfo", fileInfos({{"a.txt", 5}})}}}});
    ASSERT_TRUE(vqtest::spinUntil([&] { return !p.s.sent("CanceledAllFiles").isEmpty(); })) << "the drag is ended";
    EXPECT_EQ(p.s.sent("CanceledAllFiles")[0].value("PARAM").toObject().value("TransferID").toInt(), 31);
    vqtest::spinUntil([] { return false; }, 200);
    EXPECT_FALSE(p.s.controller->downloader());
    EXPECT_TRUE(p.s.sent("SendMeNextFile").isEmpty());
    EXPECT_FALSE(shownWindow(kDownload));
    EXPECT_TRUE(QDir(folder.path()).isEmpty());

    // The next drag of the phone downloads as usual.
    ASSERT_TRUE(p.dragDropped(32, {"a.txt"}, folder.path()));
    ASSERT_TRUE(vqtest::spinUntil([&] { return !p.s.controller->downloader(); }, 10000));
    EXPECT_EQ(contents(folder.filePath(QStringLiteral("a.txt"))), "new a");
}

// Phone files dropped before the phone's drag arrived, where the drag then
// holds nothing to download: the folders are made, and the connecting popup
// closes rather than wait for files that never come.
TEST(SharingPopups, ADroppedDragWithNothingToDownloadClosesTheConnectingPopup)
{
    const struct {
        const char* what;
        QJsonArray entries;
        QStringList folders;
    } cases[] = {
        {"no entries", {}, {}},
        {"folders only",
         {QJsonObject{{"Name", "album:@@:"}, {"Size", 0}}, QJsonObject{{"Name", "album/2024:@@:"}, {"Size", 0}}},
         {"album", "album/2024"}},
    };
    qint64 id = 40;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir folder;
        PopupSession p;
        p.phoneFiles = {{"a.txt", "new a"}};
        ASSERT_TRUE(p.s.started());
        ASSERT_TRUE(p.droppedBeforeTheDrag(folder.path()));

        p.s.phoneSends(true, {{"TYPE", "NOTI"}, {"MSG", "DragStart"},
                              {"PARAM", QJsonObject{{"TransferID", ++id}, {"FileInfo", c.entries}}}});
        ASSERT_TRUE(vqtest::spinUntil([&] { return p.s.controller->fileTransferState() != KMSController::DroppedBeforeStart; }));
        EXPECT_TRUE(vqtest::spinUntil([&] { return !shownWindow(kDownload); })) << "the connecting popup closed";
        EXPECT_FALSE(p.s.controller->downloader());
        for (const QString& made : c.folders)
            EXPECT_TRUE(QFileInfo(folder.filePath(made)).isDir()) << made.toStdString();
        EXPECT_TRUE(p.s.sent("SendMeNextFile").isEmpty());

        EXPECT_EQ(p.s.controller->fileTransferState(), KMSController::DroppedAfterStart) << "no set waits for a drop";

        // The next drag of the phone downloads as usual.
        ASSERT_TRUE(p.dragDropped(++id, {"a.txt"}, folder.path()));
        ASSERT_TRUE(vqtest::spinUntil([&] { return !p.s.controller->downloader(); }, 10000));
        EXPECT_EQ(contents(folder.filePath(QStringLiteral("a.txt"))), "new a");
    }
}
