// MTPSDKWrapper through the SDK, the driver and the user client against the
// simulated phone: opening, names, entries, path resolution, copies, the
// error popup of sending, the link for decomposed paths, and the detached state.
#include "MTPBrowser/MTPCore/MTPSDKWrapper.h"
#include "MtpPhoneFixture.h"
#include "QtTestUtil.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <thread>

namespace mtptest {
namespace {

// Stands in for the popup shown when a send fails: it records each message instead of blocking on
// a window, so a test can count the popups and choose what the tick box answers.
class CountingAlert final : public MTPErrorAlert {
public:
    bool runModal(const QString&, const QString& message, const QString&) override
    {
        messages.append(message);
        return tick;
    }
    QStringList messages;
    // The value runModal returns as the state of the tick box. It starts unticked, so repeated
    // failures keep showing popups until a test sets it.
    bool tick = false;
};

// Adds to the simulated phone what these tests share: a clean popup state, a record of the rescan
// notices, and helpers to open a wrapper and to read the names out of an entry list.
class WrapperTest : public MtpPhoneTest {
protected:
    void SetUp() override
    {
        MtpPhoneTest::SetUp();
        // Both keys start out absent, so a value left behind by an earlier test cannot carry over
        // into the popup counts.
        platform::UserDefaults::standardUserDefaults().removeObject(QStringLiteral("NOT_USE_CHARACTOR_WINDOW_CLOSE"));
        platform::UserDefaults::standardUserDefaults().removeObject(QStringLiteral("NOT_ENOUGH_SPACE_WINDOW_CLOSE"));
        // The fixture itself is the observer key, which lets TearDown drop this registration with
        // one call.
        platform::NotificationCenter::defaultCenter().addObserver(
            this, QStringLiteral("LMLUMO_NOTI_MTP_BROWSER_RESCAN"),
            [this](const platform::Notification& notice) { rescans.append(notice.userInfo); });
    }
    void TearDown() override
    {
        // The observer's lambda captures this fixture, so it must go before the fixture does; a
        // later notice would otherwise append to a destroyed list.
        platform::NotificationCenter::defaultCenter().removeObserver(this);
        MtpPhoneTest::TearDown();
    }

    // Opens a wrapper on the simulated phone's location, written as decimal text, and resolves the
    // root path into a current storage and folder. The two nodes handed back are dropped, because
    // the tests ask the wrapper for its current nodes instead.
    std::unique_ptr<MTPSDKWrapper> open(const QString& root = QStringLiteral("/NT-H700/Phone"))
    {
        auto wrapper = std::make_unique<MTPSDKWrapper>(QString::number(location), root);
        MTP_STORAGE_NODE* storage = nullptr;
        MTP_FOLDER_NODE* top = nullptr;
        wrapper->initializeNodeInfoCurrentStorageCurrentFolder(nullptr, &storage, &top);
        return wrapper;
    }

    // Keeps the order and the length of the list: an entry without a FileName yields an empty
    // string rather than being skipped, so an index into the names is also an index into the
    // entries.
    static QStringList names(const QVariantList& entries)
    {
        QStringList out;
        for (const QVariant& entry : entries)
            out.append(entry.toMap().value(QStringLiteral("FileName")).toString());
        return out;
    }

    // The userInfo of each rescan notice in order of arrival; its size serves as the number of
    // notices posted so far.
    QList<QVariantMap> rescans;
};

TEST_F(WrapperTest, OpeningBindsByLocationAndCleansTheModelName)
{
    // The slash and the colon must both vanish from the name, giving "ABC". A slash left in would
    // split the model name into two components of a path such as "/ABC".
    responder->setModelName("A/B:C");
    // Text that is no number and a number with no phone behind it end the same way: the wrapper is
    // built, but has no device node.
    EXPECT_EQ(MTPSDKWrapper(QStringLiteral("not a number"), QStringLiteral("/")).getCurrentDeviceNode(), nullptr);
    EXPECT_EQ(MTPSDKWrapper(QString::number(location + 1), QStringLiteral("/")).getCurrentDeviceNode(), nullptr);
    // Without a device, a listing comes back empty instead of failing.
    MTPSDKWrapper missing(QString::number(location + 1), QStringLiteral("/"));
    EXPECT_TRUE(missing.getStorageAtDevice(QStringLiteral("/x")).isEmpty());

    mtpReleaseDeviceList(); // the model name comes with the next opening
    auto wrapper = open(QStringLiteral("/ABC"));
    ASSERT_NE(wrapper->getCurrentDeviceNode(), nullptr);
    QString model;
    ASSERT_EQ(wrapper->getMTPModelName(wrapper->getCurrentDeviceNode(), &model), 0u);
    EXPECT_EQ(model, QStringLiteral("ABC"));
    EXPECT_EQ(wrapper->getCurrentStorageNode(), nullptr); // "/ABC" names only the root
    QString serial;
    EXPECT_EQ(wrapper->getMTPSerialNumber(wrapper->getCurrentDeviceNode(), &serial), 0u);
    EXPECT_EQ(serial, QStringLiteral("SIM0001"));
}

TEST_F(WrapperTest, EntriesOfStoragesFoldersAndFiles)
{
    const std::uint32_t dcim = addFolder("DCIM");
    addFolder("Empty");
    MtpObject big;
    big.name = "big.mkv";
    big.parent = dcim;
    // 5 GiB is 5368709120 bytes, more than 32 bits can hold; a size cut to 32 bits would show up
    // below as 1073741824.
    big.generatedSize = 5ull << 30;
    responder->addObject(big);
    auto wrapper = open();
    ASSERT_NE(wrapper->getCurrentStorageNode(), nullptr);

    const QVariantList storages = wrapper->getStorageAtDevice(QStringLiteral("/NT-H700"));
    EXPECT_EQ(names(storages), (QStringList{QStringLiteral("Phone"), QStringLiteral("Card")}));
    EXPECT_EQ(storages[1].toMap().value(QStringLiteral("FilePath")).toString(), QStringLiteral("/NT-H700/Card"));

    // The storage's top: a parent entry with the device node, then the folders.
    MTP_STORAGE_NODE* phone = wrapper->getCurrentStorageNode();
    // A null folder stands for the top level of the storage.
    const QVariantList top = wrapper->getFilesAtFolderCurrentStorageFolderPath(nullptr, phone,
                                                                               QStringLiteral("/NT-H700/Phone"));
    ASSERT_EQ(names(top), (QStringList{QStringLiteral(".."), QStringLiteral("DCIM"), QStringLiteral("Empty")}));
    EXPECT_EQ(top[0].toMap().value(QStringLiteral("NodePointer")).value<void*>(),
              static_cast<void*>(wrapper->getCurrentDeviceNode()));
    EXPECT_EQ(top[0].toMap().value(QStringLiteral("FilePath")).toString(), QStringLiteral("/NT-H700"));

    // NodePointer is a bare void pointer that does not tell its type, so the cast must match the
    // kind of entry. Index 0 is the parent entry, which puts "Empty" at index 2.
    auto* empty = static_cast<MTP_FOLDER_NODE*>(top[2].toMap().value(QStringLiteral("NodePointer")).value<void*>());
    const QVariantList inside = wrapper->getFilesAtFolderCurrentStorageFolderPath(
        empty, phone, QStringLiteral("/NT-H700/Phone/Empty"));
    ASSERT_EQ(names(inside), QStringList{QStringLiteral("..")});
    // The parent entry carries the node one level up: the storage for a top folder, where the
    // storage's own listing carried the device.
    EXPECT_EQ(inside[0].toMap().value(QStringLiteral("NodePointer")).value<void*>(), static_cast<void*>(phone));

    auto* folder = static_cast<MTP_FOLDER_NODE*>(top[1].toMap().value(QStringLiteral("NodePointer")).value<void*>());
    const QVariantList files = wrapper->getFilesAtFolderCurrentStorageFolderPath(folder, phone,
                                                                                 QStringLiteral("/NT-H700/Phone/DCIM"));
    ASSERT_EQ(names(files), (QStringList{QStringLiteral(".."), QStringLiteral("big.mkv")}));
    EXPECT_EQ(files[1].toMap().value(QStringLiteral("FileLength")).toULongLong(), 5ull << 30);
    EXPECT_EQ(files[1].toMap().value(QStringLiteral("FilePath")).toString(), QStringLiteral("/NT-H700/Phone/DCIM/big.mkv"));
}

TEST_F(WrapperTest, SendCreatesMissingFoldersAndGetReadsBack)
{
    auto wrapper = open();
    const std::vector<std::uint8_t> data = pattern(100000);
    const QString source = QString::fromStdString(writeLocal("photo.jpg", data));
    // Starts at a failing value, so the zero expected below shows that the call wrote it.
    std::uint32_t status = 1;
    // Despite its name this call sends a local file to the phone. With a null parent node the
    // destination has to be found from the path alone, and neither Pictures nor Trip exists yet.
    ASSERT_TRUE(wrapper->downloadFileToMTPSourceDestinationCallbackContextRetFileNodeError(
        nullptr, source, QStringLiteral("/NT-H700/Phone/Pictures/Trip"), nullptr, nullptr, nullptr, &status));
    EXPECT_EQ(status, 0u);
    // One send gives one notice, although two folders were created on the way.
    ASSERT_EQ(rescans.size(), 1);
    EXPECT_EQ(rescans[0].value(QStringLiteral("LocationID")).toString(), QString::number(location));

    // Two new folders, one inside the other, and the file in the inner one.
    MTP_STORAGE_NODE* phone = wrapper->getCurrentStorageNode();
    // The last argument, false, leaves out the parent entry, so the first real folder is at index
    // 0 here.
    const QVariantList top = wrapper->getFoldersAtFolderCurrentStorageFolderPathIsContainParentFolder(
        nullptr, phone, QStringLiteral("/NT-H700/Phone"), false);
    ASSERT_EQ(names(top), QStringList{QStringLiteral("Pictures")});
    auto* pictures = static_cast<MTP_FOLDER_NODE*>(top[0].toMap().value(QStringLiteral("NodePointer")).value<void*>());
    const QVariantList inner = wrapper->getFoldersAtFolderCurrentStorageFolderPathIsContainParentFolder(
        pictures, phone, QStringLiteral("/NT-H700/Phone/Pictures"), false);
    ASSERT_EQ(names(inner), QStringList{QStringLiteral("Trip")});
    auto* trip = static_cast<MTP_FOLDER_NODE*>(inner[0].toMap().value(QStringLiteral("NodePointer")).value<void*>());
    // Takes the Common part of a folder node and returns a result that may be absent, as it is for
    // a detached wrapper; hence the check before it is dereferenced.
    const auto files = wrapper->contentsOfFileInfoParent(&trip->Common, QStringLiteral("/NT-H700/Phone/Pictures/Trip"));
    ASSERT_TRUE(files);
    ASSERT_EQ(names(*files), QStringList{QStringLiteral("photo.jpg")});

    const QString back = QString::fromStdString((folder / "back.jpg").string());
    // The reverse direction: the file node from the listing is read back into a local file, which
    // must match the bytes sent.
    ASSERT_TRUE(wrapper->uploadFileFromMTPSourceDestinationRelativeFolderCallbackContextError(
        files->at(0).toMap().value(QStringLiteral("NodePointer")), QStringLiteral("/NT-H700/Phone/Pictures/Trip/photo.jpg"),
        back, QString(), nullptr, nullptr, &status));
    EXPECT_EQ(readLocal(back.toStdString()), data);
    EXPECT_EQ(rescans.size(), 1); // no notice after a get
    // A null node is refused with a status, even though the path and the local target are filled
    // in.
    EXPECT_FALSE(wrapper->uploadFileFromMTPSourceDestinationRelativeFolderCallbackContextError(
        QVariant::fromValue<void*>(nullptr), QStringLiteral("/x"), back, QString(), nullptr, nullptr, &status));
    EXPECT_EQ(status, MTPSDKWrapper::kStatusUnsuccessful);
}

TEST_F(WrapperTest, InvalidCharacterPopupUntilTickedAndStoreFull)
{
    auto wrapper = open();
    auto alert = std::make_shared<CountingAlert>();
    wrapper->setErrorAlert(alert);
    // The local file exists and can be read, so what makes the send fail is the colon in its name.
    const QString colon = QString::fromStdString(writeLocal("a:b.txt", pattern(4)));
    // Taken after the opening, so the commands that opening cost do not count.
    const std::size_t before = commandCount();
    std::uint32_t status = 0;
    for (int i = 0; i < 2; ++i) {
        EXPECT_FALSE(wrapper->downloadFileToMTPSourceDestinationCallbackContextRetFileNodeError(
            &wrapper->getCurrentStorageNode()->Common, colon, QStringLiteral("/NT-H700/Phone"), nullptr, nullptr,
            nullptr, &status));
        EXPECT_EQ(status, QXSTATUS_FILE_INVALID_CHAR);
    }
    EXPECT_EQ(alert->messages.size(), 2);
    // The third send still shows its popup, and that popup returns the tick; the fourth is then
    // silent. Two unticked popups plus this one make three, while each failing send in the loop
    // above still reported its status.
    alert->tick = true;
    wrapper->downloadFileToMTPSourceDestinationCallbackContextRetFileNodeError(
        &wrapper->getCurrentStorageNode()->Common, colon, QStringLiteral("/NT-H700/Phone"), nullptr, nullptr, nullptr,
        &status);
    wrapper->downloadFileToMTPSourceDestinationCallbackContextRetFileNodeError(
        &wrapper->getCurrentStorageNode()->Common, colon, QStringLiteral("/NT-H700/Phone"), nullptr, nullptr, nullptr,
        &status);
    EXPECT_EQ(alert->messages.size(), 3); // quiet once the box was ticked
    EXPECT_EQ(commandCount(), before);    // the phone never heard of it

    // The full store raises its own popup although the box was ticked for invalid characters: the
    // count goes from 3 to 4, so silencing one kind of error leaves the other audible.
    MtpResponder::Misbehaviour full;
    full.storeFull = true;
    responder->setMisbehaviour(full);
    const QString plain = QString::fromStdString(writeLocal("plain.txt", pattern(4)));
    EXPECT_FALSE(wrapper->downloadFileToMTPSourceDestinationCallbackContextRetFileNodeError(
        &wrapper->getCurrentStorageNode()->Common, plain, QStringLiteral("/NT-H700/Phone"), nullptr, nullptr, nullptr,
        &status));
    EXPECT_EQ(status, QXSTATUS_INTERNAL_STOREFULL);
    ASSERT_EQ(alert->messages.size(), 4);
    EXPECT_EQ(alert->messages.last(), QStringLiteral("There is not enough space on the disk."));
    // Of all the sends in this test none succeeded, and a failed send posts no rescan notice.
    EXPECT_TRUE(rescans.isEmpty());
}

TEST_F(WrapperTest, RenameDeleteAndNewFolderByPath)
{
    const std::uint32_t docs = addFolder("Docs");
    const std::uint32_t note = addFile("note.txt", pattern(3), docs);
    addFile("note.txt", pattern(3)); // the same name higher up
    auto wrapper = open();
    std::uint32_t status = 0;
    // The path is written "docs/NOTE.txt" while the phone holds "Docs/note.txt": components are
    // matched without regard to case. The check by handle shows that the file inside Docs was
    // renamed, not its namesake at the top.
    ASSERT_TRUE(wrapper->renameItemAtPathStorageHeadSourceToNameError(
        wrapper->getCurrentDeviceNode(), wrapper->getStorageHeadNode(), QStringLiteral("/NT-H700/Phone/docs/NOTE.txt"),
        QStringLiteral("memo.txt"), &status));
    EXPECT_EQ(responder->object(note)->name, "memo.txt");
    ASSERT_TRUE(wrapper->deleteItemAtPathStorageHeadFileNodePathError(
        wrapper->getCurrentDeviceNode(), wrapper->getStorageHeadNode(), nullptr,
        QStringLiteral("/NT-H700/Phone/Docs/memo.txt"), &status));
    EXPECT_FALSE(responder->object(note));
    // Gone now: nothing is deleted, not even the note.txt at the top.
    EXPECT_FALSE(wrapper->deleteItemAtPathStorageHeadFileNodePathError(
        wrapper->getCurrentDeviceNode(), wrapper->getStorageHeadNode(), nullptr,
        QStringLiteral("/NT-H700/Phone/Docs/note.txt"), &status));
    EXPECT_EQ(status, MTPSDKWrapper::kStatusUnsuccessful);
    // 0x100B is MTP's DeleteObject. One such command in the whole log means the second deletion
    // was given up before anything was sent.
    const auto commands = responder->commands();
    EXPECT_EQ(std::count_if(commands.begin(), commands.end(), [](const MtpContainer& c) { return c.code == 0x100B; }),
              1);

    MTP_FOLDER_NODE* made = wrapper->createFolderNameError(&wrapper->getCurrentStorageNode()->Common,
                                                           QStringLiteral("Music"), &status);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(status, 0u);
    // Asking for "music" when "Music" exists returns the very same node, so creating a folder
    // twice, even in another case, makes no duplicate.
    EXPECT_EQ(wrapper->createFolderNameError(&wrapper->getCurrentStorageNode()->Common, QStringLiteral("music"), &status),
              made);
    EXPECT_EQ(rescans.size(), 2); // rename and delete; a new folder posts nothing
}

TEST_F(WrapperTest, DecomposedSourceGoesThroughALinkThatIsRepointed)
{
    auto wrapper = open();
    // "café" stored decomposed; the precomposed path does not open.
    const QString decomposed = QString::fromUtf8("cafe\xCC\x81.txt");
    const std::vector<std::uint8_t> data = pattern(2000);
    const QString source = QString::fromStdString(folder.string()) + QLatin1Char('/') + decomposed;
    {
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char*>(data.data()), qint64(data.size()));
    }
    // A precondition of the test: on a file system that treats both spellings as one name, the
    // link would not be needed and the checks below would mean nothing.
    ASSERT_FALSE(QFileInfo::exists(source.normalized(QString::NormalizationForm_C)));
    // The link mirrors the source's full path below the link root, with the file name in
    // precomposed form.
    const QString link = MTPSendPathCheck::linkRoot() + QString::fromStdString(folder.string()) + QLatin1Char('/')
        + decomposed.normalized(QString::NormalizationForm_C);
    // A stale link from an earlier run points elsewhere.
    QDir().mkpath(QFileInfo(link).path());
    // QFile::link does not overwrite, so a leftover at this path has to be removed before the
    // stale link can be planted.
    QFile::remove(link);
    ASSERT_TRUE(QFile::link(QStringLiteral("/nonexistent/elsewhere"), link));

    std::uint32_t status = 1;
    ASSERT_TRUE(wrapper->downloadFileToMTPSourceDestinationCallbackContextRetFileNodeError(
        &wrapper->getCurrentStorageNode()->Common, source, QStringLiteral("/NT-H700/Phone"), nullptr, nullptr, nullptr,
        &status));
    // The stale target has been replaced by the decomposed source.
    EXPECT_EQ(QFileInfo(link).symLinkTarget(), source);
    // In Qt's permission flags 0x0070 covers the group and 0x0007 everyone else, so a zero result
    // leaves access to the owner.
    EXPECT_EQ(QFile(MTPSendPathCheck::linkRoot()).permissions() & 0x0077, 0); // owner only
    bool found = false;
    // The send was not asked for the new file's node, so the object is looked up by its content
    // among the first handles.
    for (std::uint32_t handle = 1; handle < 20; ++handle)
        if (auto object = responder->object(handle); object && object->data == data)
            found = true;
    EXPECT_TRUE(found);
    // Links last until the batch ends. isSymLink looks at the link itself, so a dangling link
    // would still be noticed here.
    wrapper->endSendBatch();
    EXPECT_FALSE(QFileInfo(link).isSymLink());
}

TEST_F(WrapperTest, DetachedWrapperNeverReachesThePhone)
{
    addFolder("Docs");
    auto wrapper = open();
    // Fetched while still attached, so the calls below get a real node and their refusal comes
    // from the detached state, not from a null argument.
    MTP_STORAGE_NODE* phone = wrapper->getCurrentStorageNode();
    ASSERT_NE(phone, nullptr);
    const QString source = QString::fromStdString(writeLocal("x.txt", pattern(4)));
    wrapper->setIsDetached(true);
    const std::size_t before = commandCount();
    std::uint32_t status = 0;
    QString name;
    EXPECT_EQ(wrapper->getMTPFriendlyName(wrapper->getCurrentDeviceNode(), &name), MTPSDKWrapper::kStatusUnsuccessful);
    EXPECT_TRUE(wrapper->getStorageAtDevice(QStringLiteral("/")).isEmpty());
    EXPECT_TRUE(wrapper->getFilesAtFolderCurrentStorageFolderPath(nullptr, phone, QStringLiteral("/")).isEmpty());
    EXPECT_FALSE(wrapper->contentsOfFileInfoParent(&phone->Common, QStringLiteral("/")));
    // Starts out non-null, so the null expected below proves that the call cleared it. The cast
    // pointer serves as a marker and is not read through by the test.
    MTP_FILE_NODE* head = reinterpret_cast<MTP_FILE_NODE*>(phone);
    // Unlike the other calls this one reports success, with an empty list.
    EXPECT_EQ(wrapper->getMTPFileListHeadHeadCallbackContext(&phone->Common, &head, nullptr, nullptr), 0u);
    EXPECT_EQ(head, nullptr);
    // Sending and getting each have their own status for refused arguments, apart from the general
    // failure status the folder call gives.
    EXPECT_FALSE(wrapper->downloadFileToMTPSourceDestinationCallbackContextRetFileNodeError(
        &phone->Common, source, QStringLiteral("/NT-H700/Phone"), nullptr, nullptr, nullptr, &status));
    EXPECT_EQ(status, MTPSDKWrapper::kStatusSendArguments);
    EXPECT_FALSE(wrapper->uploadFileFromMTPSourceDestinationRelativeFolderCallbackContextError(
        QVariant::fromValue<void*>(phone), QStringLiteral("/a"), source, QString(), nullptr, nullptr, &status));
    EXPECT_EQ(status, MTPSDKWrapper::kStatusGetArguments);
    EXPECT_EQ(wrapper->createFolderNameError(&phone->Common, QStringLiteral("New"), &status), nullptr);
    EXPECT_EQ(status, MTPSDKWrapper::kStatusUnsuccessful);
    EXPECT_FALSE(wrapper->renameItemAtPathStorageHeadSourceToNameError(
        wrapper->getCurrentDeviceNode(), phone, QStringLiteral("/NT-H700/Phone/Docs"), QStringLiteral("D"), &status));
    EXPECT_FALSE(wrapper->deleteItemAtPathStorageHeadFileNodePathError(
        wrapper->getCurrentDeviceNode(), phone, nullptr, QStringLiteral("/NT-H700/Phone/Docs"), &status));
    EXPECT_EQ(status, MTPSDKWrapper::kStatusUnsuccessful);
    // The one check that covers every call above: whatever each returned, no command went out to
    // the phone.
    EXPECT_EQ(commandCount(), before);
}

// The window picks a storage on the main thread while a deletion or a
// phone-event pass on a worker resolves paths and asks for the storage above
// a top folder: the wrapper's storage nodes are shared between them (a
// thread-sanitized build reports the unguarded sharing).
TEST_F(WrapperTest, StorageNodesAreSharedSafelyWithAWorker)
{
    const std::uint32_t docs = addFolder("docs");
    addFile("a.txt", pattern(4), docs);
    // Opened at the phone's root rather than in a storage, so both storages can be listed and
    // picked by hand.
    auto wrapper = open(QStringLiteral("/NT-H700"));
    const QVariantList storages = wrapper->getStorageAtDevice(QStringLiteral("/NT-H700"));
    ASSERT_EQ(storages.size(), 2);
    auto* phone = static_cast<MTP_STORAGE_NODE*>(storages[0].toMap().value(QStringLiteral("NodePointer")).value<void*>());
    auto* card = static_cast<MTP_STORAGE_NODE*>(storages[1].toMap().value(QStringLiteral("NodePointer")).value<void*>());
    const QVariantList top = wrapper->getFilesAtFolderCurrentStorageFolderPath(nullptr, phone, "/NT-H700/Phone");
    // value(1) gives an empty string when the list is too short, so a missing folder fails this
    // assertion before top[1] is used.
    ASSERT_EQ(names(top).value(1), QStringLiteral("docs"));
    auto* folder = static_cast<MTP_FOLDER_NODE*>(top[1].toMap().value(QStringLiteral("NodePointer")).value<void*>());

    std::atomic<bool> done{false};
    // Each of the 20 rounds resolves the root, walks a path and asks for a folder's parent,
    // touching the storage nodes while the main thread switches between them.
    std::thread worker([&] {
        for (int i = 0; i < 20; ++i) {
            MTP_STORAGE_NODE* storage = nullptr;
            MTP_FOLDER_NODE* shown = nullptr;
            wrapper->initializeNodeInfoCurrentStorageCurrentFolder(nullptr, &storage, &shown);
            std::uint32_t status = 0;
            // No "none.txt" exists, so the rename finds nothing to change and its result is
            // ignored; what matters is the walk through the nodes.
            wrapper->renameItemAtPathStorageHeadSourceToNameError(wrapper->getCurrentDeviceNode(),
                                                                  wrapper->getStorageHeadNode(),
                                                                  "/NT-H700/Phone/docs/none.txt", "x.txt", &status);
            wrapper->getParentFolderNode(folder);
        }
        done = true;
    });
    // Runs until the worker is done, with a cap so that the loop ends by itself. Even rounds pick
    // the phone storage, odd ones the card.
    for (int i = 0; i < 100000 && !done; ++i) {
        wrapper->setCurrentStorageNode(i % 2 ? card : phone);
        (void)wrapper->getStorageHeadNode();
    }
    // The worker uses locals of this test by reference, so it must finish before they go out of
    // scope, and before the final state is checked.
    worker.join();
    // The loop may have stopped on either storage, so the pick is set again to make the parent
    // below predictable.
    wrapper->setCurrentStorageNode(phone);
    EXPECT_EQ(wrapper->getParentFolderNode(folder), &phone->Common) << "a top folder's parent is the storage picked";
    EXPECT_NE(wrapper->getStorageHeadNode(), nullptr);
}

} // namespace
} // namespace mtptest
