// Keyboard and mouse sharing as the application makes it: the real mode
// controllers under the real connection controller and main channel, the
// simulated phone's sharing side over loopback Wi-Fi with the key exchange,
// the program's popups, folder dialog and indicator. Switching to sharing
// turns the phone's hook on; a file goes each way byte for byte.
#include "LoopbackConnection.h"
#include "SharingPhone.h"

#include "QtTestUtil.h"

#include "KMS/ScreenManager/HIDListener.h"
#include "app/AppModeControllers.h"
#include "file_transfer/ui/FileTransferPopupRegistration.h"
#include "file_transfer/ui/TransferDelegateBridge.h"
#include "platform/NotificationCenter.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCryptographicHash>
#include <QFileDialog>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

QByteArray pattern(qsizetype size, int seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 131 + seed * 17 + (i >> 10)) & 0xFF);
    return bytes;
}

QByteArray sha256(const QByteArray& bytes) { return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256); }

QByteArray fileSha256(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? sha256(file.readAll()) : QByteArray();
}

QString write(const QString& folder, const QString& name, const QByteArray& bytes)
{
    const QString path = folder + u'/' + name;
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
}

QFileDialog* openFolderDialog()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QFileDialog*>(widget);
        if (dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

QStringList hookStates(const phonesim::kms::KMSPhone& phone)
{
    QStringList states;
    for (const QJsonObject& body : phone.dataCommonBodies(true)) {
        if (body.value(QStringLiteral("MSG")).toString() == QLatin1String("HOOK_STATE_EVENT"))
            states << QString::fromUtf8(QJsonDocument(body.value(QStringLiteral("PARAM")).toObject()).toJson(QJsonDocument::Compact));
    }
    return states;
}

TEST(AppSharingMode, TheConnectionSharesWithTheRealControllerAndFilesGoBothWaysByteExact)
{
    filetransferui::registerFileTransferPopups(MLPopupManager::sharedInstance());
    MLPopupTransferRegistry downloadPopups(MLPopupManager::sharedInstance());

    apptest::SharingPhone sharing;
    apptest::LoopbackConnection connection;
    VeloquinMainController* controller = connection.controller.get();
    AppModeControllers modes({}, AppModeControllers::standardMakers(), std::make_shared<HIDListener>());
    modes.setSharingParts({&downloadPopups, sharing.setUp()});
    VeloquinMainControllerServices services = controller->services();
    services.modeControllers = &modes;
    controller->setServices(services);
    controller->setTiming(controllertest::fastControllerTiming(10.0));
    controller->startWithConnectionInfo(connection.info);
    // The connection is up once the sharing channel is: the key exchange held.
    ASSERT_TRUE(vqtest::spinUntil([&] { return controller->state() == ZROperatorStateStarted; }, 10000));
    const auto kms = std::dynamic_pointer_cast<KMSController>(controller->kmsController());
    ASSERT_TRUE(kms);
    EXPECT_TRUE(sharing.app.phone().isKeyExchanged());

    controller->setMainState(VeloquinMainStateSharing);
    ASSERT_TRUE(vqtest::spinUntil([&] { return hookStates(sharing.app.phone()).size() == 1; }));
    EXPECT_EQ(kms->screenManager()->state(), ZROperatorStateStarted);
    // The phone's screen arrived with the channel: the manager has the phone's size.
    EXPECT_EQ(kms->screenManager()->virtualScreenSize(), QSizeF(1080, 1920));

    // Desktop to phone: files dropped on the dashboard.
    QTemporaryDir source;
    const QByteArray small = pattern(1025, 1), large = pattern(3 * 1024 * 1024 + 7, 2);
    const QVariantList urls{QUrl::fromLocalFile(write(source.path(), QStringLiteral("small.bin"), small)),
                            QUrl::fromLocalFile(write(source.path(), QStringLiteral("large.bin"), large)),
                            QUrl::fromLocalFile(write(source.path(), QStringLiteral("empty.bin"), {}))};
    platform::NotificationCenter::defaultCenter().post(QStringLiteral("SendFileToDashBoardNotification"), nullptr,
                                                       {{QStringLiteral("VQFileURLsKey"), urls}});
    ASSERT_TRUE(vqtest::spinUntil([&] { return sharing.app.receiver().completed().size() == 3; }, 30000));
    EXPECT_EQ(fileSha256(sharing.received.filePath(QStringLiteral("small.bin"))), sha256(small));
    EXPECT_EQ(fileSha256(sharing.received.filePath(QStringLiteral("large.bin"))), sha256(large));
    EXPECT_EQ(QFileInfo(sharing.received.filePath(QStringLiteral("empty.bin"))).size(), 0);
    ASSERT_TRUE(vqtest::spinUntil([&] { return !kms->uploader(); }));

    // Phone to desktop: the phone offers files, the user picks a folder in the program's dialog.
    QTemporaryDir phoneFiles, destination;
    const QByteArray photo = pattern(2 * 1024 * 1024 + 3, 3), note = pattern(1024, 4);
    const QStringList offered{write(phoneFiles.path(), QStringLiteral("photo.jpg"), photo),
                              write(phoneFiles.path(), QStringLiteral("note.txt"), note)};
    bool accepted = false;
    QObject::connect(&sharing.app, &phonesim::kms::KMSPhoneApp::offerAnswered, [&](quint32, bool a) { accepted = a; });
    sharing.app.offerFiles(offered);
    QFileDialog* dialog = nullptr;
    ASSERT_TRUE(vqtest::spinUntil([&] { return (dialog = openFolderDialog()) != nullptr; }));
    // With nothing typed, the folder shown is the one chosen.
    dialog->setDirectory(destination.path());
    static_cast<QDialog*>(dialog)->done(QDialog::Accepted);
    ASSERT_TRUE(vqtest::spinUntil([&] { return accepted; }));
    ASSERT_TRUE(vqtest::spinUntil([&] { return !kms->downloader(); }, 30000));
    EXPECT_EQ(fileSha256(destination.filePath(QStringLiteral("photo.jpg"))), sha256(photo));
    EXPECT_EQ(fileSha256(destination.filePath(QStringLiteral("note.txt"))), sha256(note));

    // Back to the dashboard: the hook goes off.
    controller->setMainState(VeloquinMainStateDashboard);
    ASSERT_TRUE(vqtest::spinUntil([&] { return hookStates(sharing.app.phone()).size() == 2; }));
    const QStringList states = hookStates(sharing.app.phone());
    EXPECT_NE(states[0], states[1]) << states.join(u' ').toStdString();

    controller->stop();
    ASSERT_TRUE(vqtest::spinUntil([&] { return kms->state() == ZROperatorStateStopped; }));
}

} // namespace
