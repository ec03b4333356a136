// The sharing controller against the simulated phone: the channel's first
// steps, pointer and keys, the clipboard, and files both ways.
#include "ControllerSession.h"

#include "IdleInputCapture.h"
#include "KMSPhoneFraming.h"
#include "platform/NotificationCenter.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QDir>
#include <QTemporaryDir>

using namespace kmstest;
using phonesim::kms::readBigEndian32;

namespace {

// Makes test content that a check can build again from size and seed alone, so no test has to keep
// the bytes. Byte i is the low eight bits of (i * 31 + seed) >> 3: with seed 1 the first three are
// 0, 4 and 7. The run repeats every 2048 bytes.
QByteArray pattern(qsizetype size, int seed)
{
    // The buffer may start uninitialized because the loop writes each of its bytes; size 0 gives
    // an empty array and the loop does not run.
    QByteArray b(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        b[i] = static_cast<char>((i * 31 + seed) >> 3);
    return b;
}

// Gives the digest as hex text, so a failed comparison prints something readable even for contents
// of several megabytes.
QByteArray sha256(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// A file that cannot be opened gives a text that no hex digest can equal. A missing file therefore
// fails a comparison even where an empty file is expected, as with f0.bin below.
QByteArray fileSha256(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? sha256(f.readAll()) : QByteArray("<missing>");
}

// Creates or truncates the file and returns its path; the parent folder must exist already. The
// file is closed when f goes out of scope, so the bytes are on disk for whoever opens the path
// next. The check is an EXPECT because a function that returns a value cannot use ASSERT.
QString write(const QString& folder, const QString& name, const QByteArray& bytes)
{
    QFile f(folder + u'/' + name);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return f.fileName();
}

// One pointer message as the phone got it. The coordinates are unsigned, as read from the wire, so
// a position of -3 shows up here as 4294967293.
struct Mouse {
    quint8 event;
    quint32 x, y;
};
// Decodes the pointer messages received so far, in order of arrival. The result is a snapshot:
// tests call it again after waiting to see later messages.
std::vector<Mouse> mice(const Loopback& loop)
{
    std::vector<Mouse> out;
    // Message type 20 carries the event code in byte 1, x in bytes 2 to 5 and y in bytes 6 to 9,
    // both big-endian. A press at (10, 20) has 02, then 0000000A, then 00000014 from byte 1 on.
    for (const auto& m : loop.phone->received(20))
        out.push_back({quint8(m.payload.at(1)), readBigEndian32(m.payload, 2), readBigEndian32(m.payload, 6)});
    return out;
}

} // namespace

TEST(KMSController, ChannelUpSendsTerminalInfoFeatureListThenClipboardBeforeStarting)
{
    ControllerSession s;
    ASSERT_TRUE(s.started());
    // Waiting for the clipboard's last message means its first one is already in the received list
    // when the order is examined below.
    ASSERT_TRUE(s.loop.phoneReceived(34)) << "the clipboard's end";
    // A request's body comes in segments the phone asks for, so it may end after the clipboard.
    ASSERT_TRUE(vqtest::spinUntil([&] { return s.sentNames().size() >= 2; }));
    // Just the first two names are compared, so requests that follow them do not disturb the
    // check.
    const QStringList names = s.sentNames();
    EXPECT_EQ(names.mid(0, 2), (QStringList{"TerminalInfo", "FeatureList"}));
    // The clipboard leaves after both requests have been handed over.
    const auto& all = s.loop.phone->received();
    // Both indexes stay at -1 until the first message of their type is met: type 100 for a
    // request, type 32 for the start of the clipboard. Later messages of the same type leave them
    // alone.
    int firstRequest = -1, clipboardStart = -1;
    for (int i = 0; i < int(all.size()); ++i) {
        if (all[i].type == 100 && firstRequest < 0)
            firstRequest = i;
        if (all[i].type == 32 && clipboardStart < 0)
            clipboardStart = i;
    }
    // Needed beside the next check: with no request at all, firstRequest would stay -1 and any
    // clipboard start would count as later.
    EXPECT_GE(firstRequest, 0);
    EXPECT_GT(clipboardStart, firstRequest);
}

// Entering, leaving and entering again must give three focus messages but a single keyboard state.
// The second entry is what would bring out a state sent per entry instead of per connection.
TEST(KMSController, EnteringTheFirstTimeSendsKeyboardStateOnceAndFocus)
{
    ControllerSession s;
    ASSERT_TRUE(s.started());
    s.controller->screenManagerActivatedVirtualScreen(nullptr, nullptr);
    s.controller->screenManagerDeactivatedVirtualScreen(nullptr, nullptr);
    s.controller->screenManagerActivatedVirtualScreen(nullptr, nullptr);
    ASSERT_TRUE(s.loop.phoneReceived(3, 3));
    const auto focus = s.loop.phone->received(3);
    EXPECT_EQ(focus[0].payload, QByteArray(1, 1)) << "the phone works";
    // This is an array of one zero byte, not an empty array: focus travels as a single byte, 1 on
    // entry and 0 on leaving.
    EXPECT_EQ(focus[1].payload, QByteArray(1, 0)) << "the desktop works";
    EXPECT_EQ(focus[2].payload, QByteArray(1, 1));
    ASSERT_TRUE(vqtest::spinUntil([&] { return !s.sent("KeyboardState").isEmpty(); }));
    // A condition that is always false just runs the event loop for the given time. A surplus
    // message gets 200 ms to arrive before the count is taken; without the pause the check below
    // could pass too early. The same idiom is used wherever a test shows that nothing more
    // happens.
    vqtest::spinUntil([] { return false; }, 200);
    const auto states = s.sent("KeyboardState");
    // Must be an ASSERT, since the next line reads states[0].
    ASSERT_EQ(states.size(), 1) << "once per connection";
    EXPECT_EQ(states[0].value("PARAM").toObject(),
              (QJsonObject{{"CapsLock", false}, {"NumLock", false}, {"ScrollLock", false}}));
    EXPECT_TRUE(s.controller->isSentKeyboardState());
}

// Runs the same pointer calls without and with a drag announced by the phone. The calls do not
// change; the controller's transfer state decides which event code goes out and whether a negative
// position is clamped.
TEST(KMSController, PointerEventsBecomeMouseMessagesWithTruncatedPositions)
{
    ControllerSession s;
    ASSERT_TRUE(s.started());
    KMSController& c = *s.controller;
    // Without a drag, -3.7 is clamped to 0 and 120.9 loses its fraction, so the phone gets (0,
    // 120).
    c.screenManagerMouseDidMoveInVirtualScreenPosition(nullptr, nullptr, {-3.7, 120.9});
    c.screenManagerLeftMouseButtonDownInVirtualScreenPosition(nullptr, nullptr, {10.9, 20.2});
    c.screenManagerLeftMouseButtonUpInVirtualScreenPosition(nullptr, nullptr, {11.5, 21.5});
    c.screenManagerMouseScrollUpInVirtualScreenPosition(nullptr, nullptr, {5.5, 6.5});
    c.screenManagerMouseScrollDownInVirtualScreenPosition(nullptr, nullptr, {7.5, 8.5});
    // The phone announced a drag: moves and the release carry the file codes, unclamped.
    s.phoneSends(true, {{"TYPE", "NOTI"}, {"MSG", "DragReady"}});
    // The state changes only when the notification has come through the connection. Without this
    // wait the next move could still go out as a plain one, with code 0 and a clamped x.
    ASSERT_TRUE(vqtest::spinUntil([&] { return c.fileTransferState() == KMSController::DragReady; }));
    // The same position as the first move, now with the drag ready: -3.7 is cut towards zero to -3
    // and sent as it is, under code 9.
    c.screenManagerMouseDidMoveInVirtualScreenPosition(nullptr, nullptr, {-3.7, 120.9});
    c.screenManagerLeftMouseButtonUpInVirtualScreenPosition(nullptr, nullptr, {30.2, 40.8});
    // Read with no wait before it: the release has to end the drag within the call itself.
    EXPECT_EQ(c.fileTransferState(), KMSController::DragEnded);

    // Each entry is event code, x, y, in the order of the calls above: 0 move, 2 press, 1 release,
    // 7 and 8 scrolling up and down, then 9 and 10 for the move and the release during a file
    // drag.
    const std::vector<Mouse> expected = {
        {0, 0, 120}, {2, 10, 20}, {1, 11, 21}, {7, 5, 6}, {8, 7, 8}, {9, quint32(-3), 120}, {10, 30, 40}};
    ASSERT_TRUE(s.loop.phoneReceived(20, expected.size()));
    // Taken after the assertion above, because the loop indexes got up to the expected size
    // without checking it.
    const auto got = mice(s.loop);
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(got[i].event, expected[i].event) << i;
        EXPECT_EQ(got[i].x, expected[i].x) << i;
        EXPECT_EQ(got[i].y, expected[i].y) << i;
    }
}

// A key can reach the controller from the screen capture or from the HID listener, and each key
// may be taken from one of them only, or the phone would get it twice. The test feeds keys to both
// and checks that four messages come out.
TEST(KMSController, KeysTravelOneRoadEach)
{
    ControllerSession s;
    ASSERT_TRUE(s.started());
    KMSController& c = *s.controller;
    // Caps Lock from the HID road goes out only after the first entry.
    c.hidListenerKeyDownForKeyWithScanCode(nullptr, 58);
    // This pair comes before the first entry and must leave no trace. If it were sent, six
    // messages would arrive and Caps Lock would precede A.
    c.hidListenerKeyUpForKeyWithScanCode(nullptr, 58);
    c.screenManagerActivatedVirtualScreen(nullptr, nullptr);
    c.screenManagerKeyDownInVirtualScreenScanCode(nullptr, nullptr, 30); // A
    c.screenManagerKeyUpInVirtualScreenScanCode(nullptr, nullptr, 30);
    c.screenManagerKeyDownInVirtualScreenScanCode(nullptr, nullptr, 42); // Left Shift: HID road only
    c.hidListenerKeyDownForKeyWithScanCode(nullptr, 30); // not a modifier: capture road only
    c.hidListenerKeyDownForKeyWithScanCode(nullptr, 58);
    c.hidListenerKeyUpForKeyWithScanCode(nullptr, 58);
    // Waits for the four messages that are due, then pauses so that a key wrongly passed on, such
    // as the Left Shift or the HID listener's A, would still be counted below.
    ASSERT_TRUE(s.loop.phoneReceived(21, 4));
    vqtest::spinUntil([] { return false; }, 200);
    const auto keys = s.loop.phone->received(21);
    ASSERT_EQ(keys.size(), 4u);
    // Seven bytes per key: in the second, 00 is down and 01 is up, and the third and fourth hold
    // the key code in big-endian order. Scan code 30 becomes 001E and 58 becomes 003A.
    const QByteArray expected[] = {
        QByteArray::fromHex("00" "00" "001E" "000000"), // A down, key code 30
        QByteArray::fromHex("00" "01" "001E" "000000"), // A up
        QByteArray::fromHex("00" "00" "003A" "000000"), // Caps Lock down, key code 58
        QByteArray::fromHex("00" "01" "003A" "000000"), // Caps Lock up
    };
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(keys[i].payload.toHex(), expected[i].toHex()) << i;
}

TEST(KMSController, ClipboardChangesGoOutOnceAtTheNextEntryAndPhoneTextDoesNotComeBack)
{
    ControllerSession s;
    ASSERT_TRUE(s.started());
    // The clipboard sent at the start must be complete first, so that it counts as number one and
    // the entry below is answered by number two.
    ASSERT_TRUE(s.loop.phoneReceived(34, 1));
    // Two changes while the pointer is on the desktop send nothing by themselves. They merge into
    // one pending change, which the next entry sends.
    s.controller->pasteboardManagerDidChangeContent(nullptr);
    s.controller->pasteboardManagerDidChangeContent(nullptr);
    s.controller->screenManagerActivatedVirtualScreen(nullptr, nullptr);
    ASSERT_TRUE(s.loop.phoneReceived(34, 2));
    // Leaving first makes the activation below a fresh entry, which is the moment a pending change
    // would go out.
    s.controller->screenManagerDeactivatedVirtualScreen(nullptr, nullptr);
    // Storing the phone's text changes the desktop's clipboard too. That change must not count as
    // pending, or the text would travel back to the phone at the next entry.
    s.controller->kmsCommunicatorDidReceiveClipboardText(nullptr, QStringLiteral("from the phone"));
    EXPECT_EQ(PasteboardManager::sharedInstance()->text().value_or(QString()), QStringLiteral("from the phone"));
    s.controller->screenManagerActivatedVirtualScreen(nullptr, nullptr);
    vqtest::spinUntil([] { return false; }, 300);
    EXPECT_EQ(s.loop.phone->received(34).size(), 2u) << "one send per change, none for the phone's own text";
}

// Files dragged on the desktop and released on the phone are offered to it;
// the drag is over then, and a press or plain move on a display ends any
// other before it reaches the phone.
TEST(KMSController, ADesktopDragReleasedOnThePhoneOffersItsFiles)
{
    QTemporaryDir source;
    const QUrl file = QUrl::fromLocalFile(write(source.path(), QStringLiteral("dragged.txt"), "dragged"));
    ControllerSession s;
    ASSERT_TRUE(s.started());
    EXPECT_EQ(s.services.dragClears, 1) << "a desktop drag begun before the start is forgotten";
    KMSController& c = *s.controller;
    // The fake services now report a file being dragged on the desktop. From here on the same
    // pointer calls mean a file drag, until the drag is cleared.
    s.services.dragItems = {file};
    c.screenManagerMouseDidMoveInVirtualScreenPosition(nullptr, nullptr, {5, 6});
    // One call does two things: the phone gets the release as event 10, and the dragged files are
    // offered with InitFileTransfer.
    c.screenManagerLeftMouseButtonUpInVirtualScreenPosition(nullptr, nullptr, {7, 8});
    ASSERT_TRUE(vqtest::spinUntil([&] { return !s.sent("InitFileTransfer").isEmpty(); }));
    const QJsonArray offered = s.sent("InitFileTransfer")[0].value("PARAM").toObject().value("FileInfo").toArray();
    EXPECT_EQ(offered.size(), 1);
    EXPECT_TRUE(s.services.dragItems.isEmpty()) << "the drag that was handed over is cleared";

    // The count is saved here because the start and the hand-over have cleared the drag already;
    // only the difference made by the next call matters.
    const int clears = s.services.dragClears;
    c.screenManagerLeftDownOrMoveInPCScreen(nullptr);
    EXPECT_EQ(s.services.dragClears, clears + 1);
    // With the drag cleared, this move must go out as event 0. Event 9 here would mean that the
    // old drag still lived.
    c.screenManagerMouseDidMoveInVirtualScreenPosition(nullptr, nullptr, {9, 10});

    // Moving and releasing with files give 9 and 10, the later plain move gives 0. Three messages
    // in this order also show that the press on the desktop's own display sent the phone nothing.
    const std::vector<Mouse> expected = {{9, 5, 6}, {10, 7, 8}, {0, 9, 10}};
    ASSERT_TRUE(s.loop.phoneReceived(20, expected.size()));
    const auto got = mice(s.loop);
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(got[i].event, expected[i].event) << i;
        EXPECT_EQ(got[i].x, expected[i].x) << i;
    }
}

// Builds a captured input event by hand. Fields other than type, location and dx keep their
// defaults; dx is the horizontal motion, which may go on when the location is already at the edge
// of the display.
platform::InputRecord record(platform::InputRecordType type, QPointF location, int dx = 0)
{
    platform::InputRecord r;
    r.type = type;
    r.location = location;
    r.dx = dx;
    return r;
}

// The release that ends a desktop drag over the phone is the only one kept
// from the phone: clicks after the drop arrive whole.
TEST(KMSController, ClicksAfterADesktopDropReachThePhoneWhole)
{
    using platform::InputRecordType;
    QTemporaryDir source;
    const QUrl file = QUrl::fromLocalFile(write(source.path(), QStringLiteral("dropped.txt"), "dropped"));
    ControllerSession s;
    s.controller->setScreenManagerSetup([](KMSScreenManager& manager) {
        // A single display of 1280 by 1024 with its origin at zero makes x = 1279 the last column,
        // which the records below use as the edge towards the phone.
        manager.setDisplayFramesForTesting(std::vector<QRectF>{QRectF(0, 0, 1280, 1024)});
        // The test feeds the records itself.
        manager.setCaptureFactory([] { return std::make_unique<vqtest::IdleInputCapture>(QPointF(640, 500)); });
    });
    ASSERT_TRUE(s.started());
    // Gives the controller the phone's screen size by a direct call, before the screen manager is
    // enabled.
    s.controller->kmsCommunicatorDidGetDisplayResolutionWithWidthHeight(nullptr, 1080, 1920);
    s.controller->enableScreenManager(true);
    KMSScreenManager* manager = s.controller->screenManager();
    ASSERT_TRUE(vqtest::spinUntil([&] { return manager->state() == ZROperatorStateStarted; }));
    // The pointer stands in the last column and still moves 5 to the right, which takes it over to
    // the phone's screen. The rest of the test depends on this, so the next line asserts it.
    manager->handleRecord(record(InputRecordType::MouseMoved, {1279, 500}, 5));
    ASSERT_TRUE(manager->isInVirtualScreen());

    // Desktop files dragged over the phone and released there.
    s.services.dragItems = {file};
    // Since a drag is under way, this release drops the files: it starts the offer instead of
    // ending a click.
    manager->handleRecord(record(InputRecordType::LeftUp, {1279, 500}));
    ASSERT_TRUE(vqtest::spinUntil([&] { return !s.sent("InitFileTransfer").isEmpty(); }));
    // The release posted to end the desktop's drag comes back from the capture (or does not).
    for (const bool releaseComesBack : {true, false}) {
        // Each pass begins with a different number of pointer messages, so the checks look only at
        // what is added after this point.
        const size_t before = mice(s.loop).size();
        // If this returning release were passed on, the events after the mark would start with a
        // stray 1. In the other pass it stays away, and the controller must not take the first
        // click's own release in its place.
        if (releaseComesBack)
            manager->handleRecord(record(InputRecordType::LeftUp, {1279, 500}));
        // Two clicks on the phone.
        for (int click = 0; click < 2; ++click) {
            manager->handleRecord(record(InputRecordType::LeftDown, {1279, 500}));
            manager->handleRecord(record(InputRecordType::LeftUp, {1279, 500}));
        }
        // Two clicks are four messages: press and release, twice.
        ASSERT_TRUE(s.loop.phoneReceived(20, before + 4)) << releaseComesBack;
        vqtest::spinUntil([] { return false; }, 100);
        QList<int> events;
        for (const Mouse& m : mice(s.loop))
            events << m.event;
        // The list runs from the mark to its end, so a surplus message fails the comparison just
        // as a missing or swapped one does.
        EXPECT_EQ(events.mid(qsizetype(before)), (QList<int>{2, 1, 2, 1})) << releaseComesBack;
        // The next drop of the loop.
        if (releaseComesBack) {
            s.services.dragItems = {file};
            manager->handleRecord(record(InputRecordType::LeftUp, {1279, 500}));
            // The four click messages and this pass's second drop make five. The drop also sets up
            // the next pass, where its release does not come back.
            ASSERT_TRUE(vqtest::spinUntil([&] { return mice(s.loop).size() == before + 5; }));
            EXPECT_EQ(mice(s.loop).back().event, 10);
        }
    }
}

TEST(KMSController, DroppedFilesReachThePhoneByteExactWithRisingTransferIds)
{
    QTemporaryDir source, phoneFolder;
    // The sizes cover an empty file, a single byte, both sides of 1024, and 3 MiB, which is far
    // more than one block.
    const qsizetype sizes[] = {0, 1, 1023, 1024, 1025, 3 * 1024 * 1024};
    QVariantList urls;
    // The size serves as the seed too, so the expected bytes of each file can be built again from
    // its size after the transfer.
    for (qsizetype size : sizes)
        urls << QUrl::fromLocalFile(write(source.path(), QStringLiteral("f%1.bin").arg(size), pattern(size, int(size))));
    // A seventh file that must not be offered. It really exists, so it is left out for what it is
    // and not because it could not be read.
    write(source.path(), QStringLiteral("clip.textClipping"), "x");
    urls << QUrl::fromLocalFile(source.path() + QStringLiteral("/clip.textClipping"));

    ControllerSession s;
    ASSERT_TRUE(s.started());
    // The simulated receiver is set up before the offer is answered, so it sees the very first
    // file message.
    phonesim::kms::KMSPhoneFileReceiver phone(*s.loop.phone, phoneFolder.path());
    platform::NotificationCenter::defaultCenter().post(QStringLiteral("SendFileToDashBoardNotification"), nullptr,
                                                       {{QStringLiteral("VQFileURLsKey"), urls}});
    ASSERT_TRUE(vqtest::spinUntil([&] { return !s.sent("InitFileTransfer").isEmpty(); }));
    const QStringList names = s.sentNames();
    EXPECT_EQ(names.indexOf("SEND_FILE_NOTIFICATION") + 1, names.indexOf("InitFileTransfer"));
    EXPECT_EQ(s.sent("SEND_FILE_NOTIFICATION")[0].value("PARAM").toObject(), (QJsonObject{{"Sender", "DashBoard"}}));
    const QJsonObject offer = s.sent("InitFileTransfer")[0].value("PARAM").toObject();
    EXPECT_EQ(offer.value("TransferID").toInt(), 1);
    EXPECT_EQ(offer.value("FileInfo").toArray().size(), 6) << "the clipping is left out";

    // An answer for another transfer changes nothing; the right one starts the set.
    s.phoneSends(false, {{"TYPE", "RESP"}, {"MSG", "InitFileTransfer"}, {"PARAM", QJsonObject{{"TransferID", 9}}}, {"RESULT", true}});
    vqtest::spinUntil([] { return false; }, 200);
    // Asserted before the uploader's state is read: the wrong answer must leave the set in place
    // but stopped, still waiting for the answer with its own id.
    ASSERT_TRUE(s.controller->uploader());
    EXPECT_EQ(s.controller->uploader()->state(), ZROperatorStateStopped);
    s.phoneSends(false, {{"TYPE", "RESP"}, {"MSG", "InitFileTransfer"}, {"PARAM", QJsonObject{{"TransferID", 1}}}, {"RESULT", true}});
    ASSERT_TRUE(vqtest::spinUntil([&] { return phone.completed().size() == 6; }, 30000));
    // Compares what lies in the phone's folder with freshly built patterns, so a lost, repeated or
    // swapped block shows up as a different digest.
    for (qsizetype size : sizes)
        EXPECT_EQ(fileSha256(phoneFolder.path() + QStringLiteral("/f%1.bin").arg(size)), sha256(pattern(size, int(size))));
    // Message 40 opens a file with its name and size, 41 carries data and 42 closes the file. The
    // empty file has no 41 between its opening and its end; the file of one byte has exactly one.
    EXPECT_EQ(phone.events().mid(0, 5), (QStringList{"40:f0.bin:0", "42:f0.bin", "40:f1.bin:1", "41:1", "42:f1.bin"}));
    // The uploader goes away once the set is finished. The next offer is posted only after that,
    // since a drop must find no transfer running.
    ASSERT_TRUE(vqtest::spinUntil([&] { return !s.controller->uploader(); }));

    // The next offer takes the next id; a refusal shows the phone's message and sends no file.
    platform::NotificationCenter::defaultCenter().post(QStringLiteral("SendFileToPSSNotification"), nullptr,
                                                       {{QStringLiteral("VQFileURLsKey"), QVariantList{urls[1]}}});
    ASSERT_TRUE(vqtest::spinUntil([&] { return s.sent("InitFileTransfer").size() == 2; }));
    EXPECT_EQ(s.sent("InitFileTransfer")[1].value("PARAM").toObject().value("TransferID").toInt(), 2);
    // The first set has already left six file starts, so the refusal is judged by whether this
    // number grows.
    const size_t startsBefore = s.loop.phone->received(40).size();
    s.phoneSends(false, {{"TYPE", "RESP"}, {"MSG", "InitFileTransfer"}, {"PARAM", QJsonObject{{"TransferID", 2}}},
                         {"RESULT", false}, {"REASON", QJsonObject{{"Code", 401}, {"Message", "User canceled"}}}});
    ASSERT_TRUE(vqtest::spinUntil([&] { return !s.services.alerts.isEmpty(); }));
    EXPECT_EQ(s.services.alerts, QStringList{"Error|User canceled"});
    // Read as soon as the alert has appeared: a refused set is gone by then, which leaves room for
    // a new one.
    EXPECT_FALSE(s.controller->uploader());
    EXPECT_EQ(s.loop.phone->received(40).size(), startsBefore);
}

// The same folder is sent by the two roads a drop can take. The direct call is stopped by an
// alert, while the dashboard's notification is accepted and offers the files by their relative
// paths.
TEST(KMSController, ADroppedFolderWithAnEmptyFolderIsOfferedByPathAndItsFilesArrive)
{
    QTemporaryDir source, phoneFolder;
    QDir(source.path()).mkpath(QStringLiteral("Trip/sub"));
    QDir(source.path()).mkpath(QStringLiteral("Trip/empty"));
    write(source.path(), QStringLiteral("Trip/a.txt"), pattern(1023, 7));
    write(source.path(), QStringLiteral("Trip/sub/b.bin"), pattern(1024, 8));
    ControllerSession s;
    ASSERT_TRUE(s.started());
    phonesim::kms::KMSPhoneFileReceiver phone(*s.loop.phone, phoneFolder.path());
    // Carried onto the phone, a folder needs the phone's folder support, which this one never announced.
    s.controller->sendFileWithFileURLs({QUrl::fromLocalFile(source.path() + QStringLiteral("/Trip"))});
    EXPECT_EQ(s.services.alerts.size(), 1);
    // Gives an offer time to appear, so the check below is not passed merely because the
    // connection was slow.
    vqtest::spinUntil([] { return false; }, 100);
    EXPECT_TRUE(s.sent("InitFileTransfer").isEmpty());
    // Dropped on the dashboard, the same folder is offered as a folder set.
    platform::NotificationCenter::defaultCenter().post(
        QStringLiteral("SendFileToDashBoardNotification"), nullptr,
        {{QStringLiteral("VQFileURLsKey"), QVariantList{QUrl::fromLocalFile(source.path() + QStringLiteral("/Trip"))}}});
    ASSERT_TRUE(vqtest::spinUntil([&] { return !s.sent("InitFileTransfer").isEmpty(); }));
    QStringList names;
    for (const QJsonValue& e : s.sent("InitFileTransfer")[0].value("PARAM").toObject().value("FileInfo").toArray())
        names << e.toObject().value("Name").toString();
    // Paths under the dropped folder's parent; the empty folder gives no entry of its own.
    EXPECT_EQ(names, (QStringList{"Trip/a.txt", "Trip/sub/b.bin"}));
    // The id is 1 although this is the second attempt: the folder refused above used up no
    // transfer id.
    s.phoneSends(false, {{"TYPE", "RESP"}, {"MSG", "InitFileTransfer"}, {"PARAM", QJsonObject{{"TransferID", 1}}}, {"RESULT", true}});
    ASSERT_TRUE(vqtest::spinUntil([&] { return phone.completed().size() == 2; }, 10000));
    // The offer named Trip/a.txt, but the receiver stores the file by its last name part, so both
    // files are looked for directly in the phone's folder.
    EXPECT_EQ(fileSha256(phoneFolder.path() + QStringLiteral("/a.txt")), sha256(pattern(1023, 7)));
    EXPECT_EQ(fileSha256(phoneFolder.path() + QStringLiteral("/b.bin")), sha256(pattern(1024, 8)));
    // The connection controller knew a transfer ran, and knows it ended.
    ASSERT_TRUE(vqtest::spinUntil([&] { return s.delegate.transfering.size() == 2; }));
    // One true followed by one false: the delegate hears of the whole set, not of each of its two
    // files, and nothing of the folder that was refused.
    EXPECT_EQ(s.delegate.transfering, (std::vector<bool>{true, false}));
}

TEST(KMSController, ThePhonesCancelEndsTheCurrentFileThenCancelsTheSet)
{
    QTemporaryDir source, phoneFolder;
    const QString a = write(source.path(), QStringLiteral("a.bin"), pattern(2000, 1));
    // At 2000 bytes the first file stays below the 4096 at which the phone cancels, so it arrives
    // whole. The second, at 16 MiB, is far above it and is the one under way when the cancel
    // comes.
    const QString b = write(source.path(), QStringLiteral("b.bin"), pattern(16 * 1024 * 1024, 2));
    ControllerSession s;
    ASSERT_TRUE(s.started());
    phonesim::kms::KMSPhoneFileReceiver phone(*s.loop.phone, phoneFolder.path());
    // Per file: only the second reaches it. The phone then takes no more of the
    // file connection until the answer, so the upload cannot end first.
    phone.setReceiveCancelAfterBytes(4096);
    s.controller->sendFileWithFileURLs({QUrl::fromLocalFile(a), QUrl::fromLocalFile(b)});
    ASSERT_TRUE(vqtest::spinUntil([&] { return !s.sent("InitFileTransfer").isEmpty(); }));
    s.phoneSends(false, {{"TYPE", "RESP"}, {"MSG", "InitFileTransfer"}, {"PARAM", QJsonObject{{"TransferID", 1}}}, {"RESULT", true}});
    // In the phone's record 44 is the desktop's cancel of the whole set, its reaction to the
    // receiver's cancel.
    ASSERT_TRUE(vqtest::spinUntil([&] { return phone.events().contains(QStringLiteral("44")); }, 10000));
    ASSERT_TRUE(vqtest::spinUntil([&] { return !s.controller->uploader(); }));
    // The file's end follows the data still in flight on the file connection.
    ASSERT_TRUE(vqtest::spinUntil([&] { return phone.events().contains(QStringLiteral("42:b.bin")); }, 10000));
    vqtest::spinUntil([] { return false; }, 100);
    QStringList events = phone.events();
    // The 44 may be recorded before or after the file's end, so it is taken out before the last
    // event is examined. The returned count also shows that the cancel was sent exactly once.
    EXPECT_EQ(events.removeAll(QStringLiteral("44")), 1);
    EXPECT_EQ(events.last(), QStringLiteral("42:b.bin"))
        << "the current file ends before the cancel: " << events.mid(events.size() - 4).join(u' ').toStdString();
    EXPECT_TRUE(s.loop.phone->received(43).empty());
}

TEST(KMSController, QuitDuringAnUploadStopsItThenAsksForTheSafeTerminate)
{
    QTemporaryDir source, phoneFolder;
    const QString big = write(source.path(), QStringLiteral("big.bin"), pattern(8 * 1024 * 1024, 3));
    ControllerSession s;
    ASSERT_TRUE(s.started());
    phonesim::kms::KMSPhoneFileReceiver phone(*s.loop.phone, phoneFolder.path());
    s.controller->sendFileWithFileURLs({QUrl::fromLocalFile(big)});
    ASSERT_TRUE(vqtest::spinUntil([&] { return !s.sent("InitFileTransfer").isEmpty(); }));
    s.phoneSends(false, {{"TYPE", "RESP"}, {"MSG", "InitFileTransfer"}, {"PARAM", QJsonObject{{"TransferID", 1}}}, {"RESULT", true}});
    // Two data messages show that the upload is really under way; a stop before that would test a
    // set that had not begun.
    ASSERT_TRUE(s.loop.phoneReceived(41, 2));
    // True means that a transfer was running and is being stopped. The request for the safe
    // terminate comes later through the delegate, which is why the count is still 0 on the next
    // line and is waited for after it.
    EXPECT_TRUE(s.controller->fileTransferStop());
    EXPECT_EQ(s.delegate.safeTerminates, 0);
    ASSERT_TRUE(vqtest::spinUntil([&] { return s.delegate.safeTerminates == 1; }, 5000));
    EXPECT_FALSE(s.controller->fileTransferStop()) << "nothing runs any more";
}

TEST(KMSController, AnOfferedSetDownloadsIntoTheChosenFolderOrIsRefused)
{
    QTemporaryDir folder;
    ControllerSession s;
    ASSERT_TRUE(s.started());
    // These are the contents the phone will send; e.bin is empty. The names are bare ones,
    // although b.bin is offered below as x/b.bin.
    const QMap<QString, QByteArray> files = {{"a.bin", pattern(1024, 1)}, {"b.bin", pattern(2 * 1024 * 1024 + 5, 2)},
                                             {"e.bin", {}}};
    // Stands in for the user's choice in the folder dialog. It has to be set before the offer
    // arrives, because the offer is what opens the question.
    s.services.chooser.answer = folder.path();
    s.phoneSends(true, {{"TYPE", "REQ"}, {"MSG", "InitFileTransfer"},
                        {"PARAM", QJsonObject{{"TransferID", 5},
                                              {"FileInfo", fileInfos({{"a.bin", 1024}, {"x/b.bin", 2 * 1024 * 1024 + 5},
                                                                      {"e.bin", 0}})}}}});
    ASSERT_TRUE(vqtest::spinUntil([&] { return !s.responses("InitFileTransfer").isEmpty(); }));
    EXPECT_TRUE(s.responses("InitFileTransfer")[0].value("RESULT").toBool());
    // A second offer while this one runs is refused.
    s.phoneSends(true, {{"TYPE", "REQ"}, {"MSG", "InitFileTransfer"},
                        {"PARAM", QJsonObject{{"TransferID", 6}, {"FileInfo", fileInfos({{"z", 1}})}}}});
    ASSERT_TRUE(vqtest::spinUntil([&] { return s.responses("InitFileTransfer").size() == 2; }));
    // The second offer is turned down without touching the first, whose files are sent only now
    // and must still be accepted.
    EXPECT_EQ(s.responses("InitFileTransfer")[1].value("REASON").toObject().value("Code").toInt(), 401);

    // The files go out in the order of the offer, and b.bin without its folder. The set ends by
    // itself after the third, which is what the wait for the missing downloader relies on.
    for (const QString& name : {QStringLiteral("a.bin"), QStringLiteral("b.bin"), QStringLiteral("e.bin")})
        phonesim::kms::sendFile(*s.loop.phone, name, files[name], false);
    ASSERT_TRUE(vqtest::spinUntil([&] { return !s.controller->downloader(); }, 20000));
    for (const QString& name : files.keys())
        EXPECT_EQ(fileSha256(folder.path() + u'/' + name), sha256(files[name])) << name.toStdString();
    EXPECT_FALSE(QFileInfo::exists(folder.path() + QStringLiteral("/x"))) << "offered sets are written flat";

    // The user declines the folder: the phone hears a refusal.
    s.services.chooser.answer.reset();
    s.phoneSends(true, {{"TYPE", "REQ"}, {"MSG", "InitFileTransfer"},
                        {"PARAM", QJsonObject{{"TransferID", 7}, {"FileInfo", fileInfos({{"c.bin", 3}})}}}});
    ASSERT_TRUE(vqtest::spinUntil([&] { return s.responses("InitFileTransfer").size() == 3; }));
    const QJsonObject refusal = s.responses("InitFileTransfer")[2];
    EXPECT_FALSE(refusal.value("RESULT").toBool());
    // The refusal names transfer 7, so the phone can tell which of its offers was declined.
    EXPECT_EQ(refusal.value("PARAM").toObject().value("TransferID").toInt(), 7);
    EXPECT_EQ(refusal.value("REASON").toObject().value("Code").toInt(), 401);
    EXPECT_FALSE(s.controller->downloader());
}

// A set that fails on this side tells the phone, an offered one with the
// receiver's cancel, a dragged one with the end of the set; what the phone
// still sends of it writes nothing.
TEST(KMSController, ASetThatFailsHereTellsThePhone)
{
    // Runs the same failure for both kinds of set, each with a new folder and session, so that
    // messages counted in one run cannot leak into the other.
    for (const bool dragged : {false, true}) {
        QTemporaryDir folder;
        ControllerSession s;
        ASSERT_TRUE(s.started());
        const qint64 id = dragged ? 41 : 40;
        if (dragged) {
            s.phoneSends(true, {{"TYPE", "NOTI"}, {"MSG", "DragReady"}});
            s.phoneSends(true, {{"TYPE", "NOTI"}, {"MSG", "DragStart"},
                                {"PARAM", QJsonObject{{"TransferID", id}, {"FileInfo", fileInfos({{"a.bin", 5}})}}}});
            ASSERT_TRUE(vqtest::spinUntil([&] { return s.controller->fileTransferState() == KMSController::DragStarted; }));
            s.controller->dropDestinationDirectory(folder.path());
            // A dragged set is pulled: the desktop asks for each file. Nothing may be sent before
            // that request, or the data would come before the set is ready for it.
            ASSERT_TRUE(vqtest::spinUntil([&] { return !s.sent("SendMeNextFile").isEmpty(); }));
        } else {
            s.services.chooser.answer = folder.path();
            s.phoneSends(true, {{"TYPE", "REQ"}, {"MSG", "InitFileTransfer"},
                                {"PARAM", QJsonObject{{"TransferID", id}, {"FileInfo", fileInfos({{"a.bin", 5}})}}}});
            // An offered set is pushed: the positive answer is the signal that the phone may begin
            // to send.
            ASSERT_TRUE(vqtest::spinUntil([&] { return !s.responses("InitFileTransfer").isEmpty(); }));
        }
        // One block more than announced.
        phonesim::kms::sendFile(*s.loop.phone, QStringLiteral("a.bin"), "123456", false, -1, false);
        // Five bytes were announced and six arrive. The set must end at that point by itself, as
        // the phone sends no end of the file here.
        ASSERT_TRUE(vqtest::spinUntil([&] { return !s.controller->downloader(); })) << dragged;
        if (dragged) {
            ASSERT_TRUE(vqtest::spinUntil([&] { return !s.sent("CanceledAllFiles").isEmpty(); })) << "the drag's end";
            EXPECT_EQ(s.sent("CanceledAllFiles")[0].value("PARAM").toObject().value("TransferID").toInt(), id);
            EXPECT_EQ(s.controller->fileTransferState(), KMSController::DragEnded);
        } else {
            EXPECT_TRUE(s.loop.phoneReceived(45)) << "the receiver's cancel";
        }
        // The rest of the failed set finds no set.
        phonesim::kms::sendFile(*s.loop.phone, QStringLiteral("a.bin"), "12345", false);
        // The five bytes sent last would have been a correct file for this set. The pause lets
        // them arrive, so the empty folder below shows that they were dropped.
        vqtest::spinUntil([] { return false; }, 200);
        EXPECT_TRUE(QDir(folder.path()).isEmpty()) << dragged << ": " << QDir(folder.path()).entryList().join(u' ').toStdString();
        // An exact count: a dragged set must not send the receiver's cancel, and an offered one
        // sends it once, even after the late file.
        EXPECT_EQ(s.loop.phone->received(45).size(), dragged ? 0u : 1u);
    }
}

// A file the phone ends before its announced length failed: it goes, and the
// phone hears the receiver's cancel as for a file that fails here. A set the
// phone stops itself keeps the current file's part.
TEST(KMSController, AFileThePhoneEndsShortFailsAndAStoppedOneStays)
{
    QTemporaryDir folder;
    ControllerSession s;
    ASSERT_TRUE(s.started());
    s.services.chooser.answer = folder.path();
    s.phoneSends(true, {{"TYPE", "REQ"}, {"MSG", "InitFileTransfer"},
                        {"PARAM", QJsonObject{{"TransferID", 50}, {"FileInfo", fileInfos({{"a.bin", 10}, {"b.bin", 3}})}}}});
    ASSERT_TRUE(vqtest::spinUntil([&] { return !s.responses("InitFileTransfer").isEmpty(); }));
    // Four bytes of an announced ten, followed by the file's end. That end is what makes the file
    // short rather than merely unfinished.
    phonesim::kms::sendFile(*s.loop.phone, QStringLiteral("a.bin"), "1234", false, 10);
    ASSERT_TRUE(vqtest::spinUntil([&] { return !s.controller->downloader(); }));
    EXPECT_TRUE(s.loop.phoneReceived(45)) << "the receiver's cancel";
    // b.bin is complete and was part of the offer, but its set has already failed, so it must
    // write nothing either.
    phonesim::kms::sendFile(*s.loop.phone, QStringLiteral("b.bin"), "xyz", false);
    vqtest::spinUntil([] { return false; }, 200);
    EXPECT_TRUE(QDir(folder.path()).isEmpty()) << QDir(folder.path()).entryList().join(u' ').toStdString();

    s.phoneSends(true, {{"TYPE", "REQ"}, {"MSG", "InitFileTransfer"},
                        {"PARAM", QJsonObject{{"TransferID", 51}, {"FileInfo", fileInfos({{"c.bin", 10}})}}}});
    ASSERT_TRUE(vqtest::spinUntil([&] { return s.responses("InitFileTransfer").size() == 2; }));
    // The last argument leaves out the file's end, so c.bin is still open with 4 of its 10 bytes
    // when the phone stops the set with message 44.
    phonesim::kms::sendFile(*s.loop.phone, QStringLiteral("c.bin"), "1234", false, 10, false);
    s.loop.phone->send(Channel::File, 44);
    ASSERT_TRUE(vqtest::spinUntil([&] { return !s.controller->downloader(); }));
    EXPECT_EQ(fileSha256(folder.filePath("c.bin")), sha256("1234"));
    vqtest::spinUntil([] { return false; }, 100);
    // The one cancel belongs to the first set. A second would mean that the desktop had answered
    // the phone's own stop with a cancel.
    EXPECT_EQ(s.loop.phone->received(45).size(), 1u) << "the phone ended this set itself";
}

// The phone falls silent in the middle of a file with its connection up: the
// set waits for it, and ends when the user cancels, when the connection
// breaks or when the controller goes, never leaving the part that arrived
// under the file's name.
TEST(KMSController, ASetThePhoneFallsSilentInEndsByTheUserOrTheConnection)
{
    // One way for a stalled download to end. The function is called while the file is half
    // received, and the flag tells whether the phone must then hear the receiver's cancel.
    struct Case {
        const char* name;
        std::function<void(ControllerSession&)> end;
        bool phoneHearsCancel;
    };
    const Case cases[] = {
        {"the user cancels", [](ControllerSession& s) { s.controller->downloader()->fileTransferPopupControllerDidCancelByUser(); },
         true},
        {"the connection breaks", [](ControllerSession& s) { s.loop.phone->disconnectClients(); }, false},
        {"the controller goes", [](ControllerSession& s) { s.controller->stop(); }, false},
    };
    for (const Case& c : cases) {
        // Adds the name of the case to each failure message of this pass, since the checks are the
        // same for the three cases.
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        ControllerSession s;
        ASSERT_TRUE(s.started());
        s.services.chooser.answer = folder.path();
        s.phoneSends(true, {{"TYPE", "REQ"}, {"MSG", "InitFileTransfer"},
                            {"PARAM", QJsonObject{{"TransferID", 60}, {"FileInfo", fileInfos({{"a.bin", 10}})}}}});
        ASSERT_TRUE(vqtest::spinUntil([&] { return !s.responses("InitFileTransfer").isEmpty(); }));
        phonesim::kms::sendFile(*s.loop.phone, QStringLiteral("a.bin"), "1234", false, 10, false);
        // Waits until the four bytes are counted, so that each ending meets a file that has
        // already begun. The set or its current file may not be there yet, hence the null checks
        // inside.
        ASSERT_TRUE(vqtest::spinUntil([&] {
            const auto set = s.controller->downloader();
            const auto file = set ? set->currentFileDownloader() : nullptr;
            return file && file->downloadedBytes() == 4;
        }));
        vqtest::spinUntil([] { return false; }, 300);
        ASSERT_TRUE(s.controller->downloader()) << "a silent phone is waited for";
        c.end(s);
        ASSERT_TRUE(vqtest::spinUntil([&] { return !s.controller->downloader(); }, 5000));
        vqtest::spinUntil([] { return false; }, 200);
        // Hidden entries are listed too, so a temporary file under a name with a leading dot would
        // also be found.
        const QStringList left = QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        EXPECT_TRUE(left.isEmpty()) << left.join(u' ').toStdString();
        if (c.phoneHearsCancel) {
            EXPECT_TRUE(s.loop.phoneReceived(45)) << "the receiver's cancel";
        }
    }
}

// Two of the three names already exist in the target folder, so the user is asked twice. The
// prepared answers are used in order, and the test follows each to the messages sent and to the
// files on disk.
TEST(KMSController, DraggedSetAsksAboutDuplicatesAndSkipsOrReplaces)
{
    QTemporaryDir folder;
    write(folder.path(), QStringLiteral("b.txt"), "old b");
    write(folder.path(), QStringLiteral("c.txt"), "old c");
    const QMap<QString, QByteArray> files = {{"a.txt", "new a"}, {"b.txt", "new b"}, {"c.txt", "new c"}};
    ControllerSession s;
    s.controller->setKmsSupportSelectionPopup(true);
    ASSERT_TRUE(s.started());
    // Plays the phone's side of a dragged set by sending the files the desktop asks for; that is
    // why this test sends none itself.
    PhoneFileSource source(s, files);
    // Skip b; replace c.
    s.services.duplicateAnswers.push_back([](auto* d) { d->skipThisFile(); });
    s.services.duplicateAnswers.push_back([](auto* d) { d->replaceFile(); });

    s.phoneSends(true, {{"TYPE", "NOTI"}, {"MSG", "DragReady"}});
    s.phoneSends(true, {{"TYPE", "NOTI"}, {"MSG", "DragStart"},
                        {"PARAM", QJsonObject{{"TransferID", 11},
                                              {"FileInfo", fileInfos({{"a.txt", 5}, {"b.txt", 5}, {"c.txt", 5}})}}}});
    ASSERT_TRUE(vqtest::spinUntil([&] { return s.controller->fileTransferState() == KMSController::DragStarted; }));
    s.controller->dropDestinationDirectory(folder.path());
    EXPECT_EQ(s.controller->fileTransferState(), KMSController::DroppedAfterStart);
    ASSERT_TRUE(vqtest::spinUntil([&] { return !s.controller->downloader(); }, 20000));

    // There is no question for a.txt, as nothing stands in its way. Each question carries the free
    // name the file would get if both were kept.
    EXPECT_EQ(s.services.duplicateQuestions, (QStringList{"2:b(1).txt", "1:c(1).txt"}));
    QStringList asked;
    for (const auto& body : s.sent("SendMeNextFile"))
        asked << body.value("PARAM").toObject().value("Name").toString();
    EXPECT_EQ(asked, (QStringList{"a.txt", "c.txt"}));
    // A skipped file is not passed over in silence: the phone is told once, by name, and the set
    // goes on with c.txt.
    ASSERT_EQ(s.sent("CanceledNextFile").size(), 1);
    EXPECT_EQ(s.sent("CanceledNextFile")[0].value("PARAM").toObject().value("Name").toString(), "b.txt");
    EXPECT_EQ(fileSha256(folder.path() + "/a.txt"), sha256("new a"));
    EXPECT_EQ(fileSha256(folder.path() + "/b.txt"), sha256("old b"));
    EXPECT_EQ(fileSha256(folder.path() + "/c.txt"), sha256("new c"));
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 3)
        << "nothing left beside the replaced file";
}

// The user chose to replace, and the phone ended the new file short or
// stopped in it: the old entry keeps its name; what arrived of a short file
// goes, what arrived before the phone's stop lies beside it.
TEST(KMSController, AReplacementThatDoesNotArriveWholeGivesTheOldEntryBack)
{
    for (const bool stopped : {false, true}) {
        QTemporaryDir folder;
        write(folder.path(), QStringLiteral("b.txt"), "old b");
        ControllerSession s;
        s.controller->setKmsSupportSelectionPopup(true);
        ASSERT_TRUE(s.started());
        s.services.duplicateAnswers.push_back([](auto* d) { d->replaceFile(); });
        s.phoneSends(true, {{"TYPE", "NOTI"}, {"MSG", "DragReady"}});
        s.phoneSends(true, {{"TYPE", "NOTI"}, {"MSG", "DragStart"},
                            {"PARAM", QJsonObject{{"TransferID", 13}, {"FileInfo", fileInfos({{"b.txt", 10}})}}}});
        ASSERT_TRUE(vqtest::spinUntil([&] { return s.controller->fileTransferState() == KMSController::DragStarted; }));
        s.controller->dropDestinationDirectory(folder.path());
        ASSERT_TRUE(vqtest::spinUntil([&] { return !s.sent("SendMeNextFile").isEmpty(); }));
        // Sends 3 of the announced 10 bytes. In the short run the file's end follows and makes it
        // fail; in the stopped run the end is left out and message 44 comes instead.
        phonesim::kms::sendFile(*s.loop.phone, QStringLiteral("b.txt"), "new", false, 10, !stopped);
        if (stopped)
            s.loop.phone->send(Channel::File, 44);
        ASSERT_TRUE(vqtest::spinUntil([&] { return !s.controller->downloader(); })) << stopped;
        vqtest::spinUntil([] { return false; }, 100);
        EXPECT_EQ(fileSha256(folder.filePath("b.txt")), sha256("old b")) << stopped;
        if (stopped)
            EXPECT_EQ(fileSha256(folder.filePath("b(1).txt")), sha256("new"));
        // Two entries after a stop, the old b.txt and the part in b(1).txt; one after a short
        // file. Hidden entries count, so the old file may not leave a second copy under another
        // name.
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(),
                  stopped ? 2 : 1)
            << stopped;
        if (!stopped)
            EXPECT_FALSE(s.sent("CanceledAllFiles").isEmpty()) << "the drag's end";
    }
}

TEST(KMSController, DroppedFolderSetsGetNumberedTopFoldersAndHostileNamesStayInside)
{
    QTemporaryDir base;
    // The target lies one level below the temporary folder, so that a name climbing out with ..
    // would land on the canary and not on some unrelated file.
    const QString folder = base.path() + QStringLiteral("/drop");
    // Album exists before the drop. The set may not mix with it, so its top folder becomes Album
    // (1), and the files in its subfolder follow it there.
    QDir().mkpath(folder + QStringLiteral("/Album"));
    const QString canary = write(base.path(), QStringLiteral("canary.txt"), "keep me");
    const QMap<QString, QByteArray> files = {{"Album/one.jpg", pattern(1025, 4)}, {"Album/sub/two.jpg", pattern(1, 5)}};
    ControllerSession s;
    ASSERT_TRUE(s.started());
    PhoneFileSource source(s, files);

    // The drop comes first: the set starts when the phone's drag arrives.
    s.phoneSends(true, {{"TYPE", "NOTI"}, {"MSG", "DragReady"}});
    ASSERT_TRUE(vqtest::spinUntil([&] { return s.controller->fileTransferState() == KMSController::DragReady; }));
    s.controller->dropDestinationDirectory(folder);
    EXPECT_EQ(s.controller->fileTransferState(), KMSController::DroppedBeforeStart);
    s.phoneSends(true, {{"TYPE", "NOTI"}, {"MSG", "DragStart"},
                        {"PARAM", QJsonObject{{"TransferID", 12},
                                              {"FileInfo", fileInfos({{"Album:@@:", 0}, {"Album/one.jpg", 1025},
                                                                      {"Album/empty:@@:", 0}, {"Album/sub/two.jpg", 1}})}}}});
    // Waits for the first request before waiting for the end. Otherwise the next line could see no
    // downloader because the set had not begun yet.
    ASSERT_TRUE(vqtest::spinUntil([&] { return s.sent("SendMeNextFile").size() >= 1; }));
    ASSERT_TRUE(vqtest::spinUntil([&] { return !s.controller->downloader(); }, 20000));
    EXPECT_EQ(fileSha256(folder + "/Album (1)/one.jpg"), sha256(pattern(1025, 4)));
    EXPECT_EQ(fileSha256(folder + "/Album (1)/sub/two.jpg"), sha256(pattern(1, 5)));
    // Entries that end in :@@: announce folders. They have no content in the phone's map and are
    // never sent as files, yet the empty one must exist afterwards.
    EXPECT_TRUE(QFileInfo(folder + "/Album (1)/empty").isDir());

    // Names that would leave the folder fail the set; nothing outside changes.
    const QStringList hostile = {"../canary.txt", "Album/../../canary.txt", "/tmp/abs.txt", "a\\..\\canary.txt"};
    // The id is raised before each use, so the four names run as transfers 21 to 24, and the wait
    // below can tell each set from the one before.
    qint64 id = 20;
    for (const QString& name : hostile) {
        s.phoneSends(true, {{"TYPE", "NOTI"}, {"MSG", "DragReady"}});
        s.phoneSends(true, {{"TYPE", "NOTI"}, {"MSG", "DragStart"},
                            {"PARAM", QJsonObject{{"TransferID", ++id}, {"FileInfo", fileInfos({{name, 4}})}}}});
        ASSERT_TRUE(vqtest::spinUntil([&] {
            return s.controller->downloader() && s.controller->downloader()->transferId() == id;
        })) << name.toStdString();
        // The source can serve the name with exactly the four bytes announced, so the set fails
        // because of its name and not for a missing file or a wrong length.
        source.files[name] = "evil";
        s.controller->dropDestinationDirectory(folder);
        ASSERT_TRUE(vqtest::spinUntil([&] { return !s.controller->downloader(); }, 10000)) << name.toStdString();
    }
    EXPECT_EQ(fileSha256(canary), sha256("keep me"));
    // A file of that name may already be there for other reasons. The check fails only if it holds
    // the bytes this test would have written.
    EXPECT_FALSE(QFileInfo::exists("/tmp/abs.txt") && fileSha256("/tmp/abs.txt") == sha256("evil"));
}

TEST(KMSController, ASecondDragStartIsRefusedAndClearsAnUndroppedSet)
{
    ControllerSession s;
    ASSERT_TRUE(s.started());
    auto dragStart = [&](qint64 id) {
        s.phoneSends(true, {{"TYPE", "NOTI"}, {"MSG", "DragStart"},
                            {"PARAM", QJsonObject{{"TransferID", id}, {"FileInfo", fileInfos({{"a.txt", 1}})}}}});
    };
    dragStart(30);
    ASSERT_TRUE(vqtest::spinUntil([&] { return s.controller->downloader() && s.controller->downloader()->transferId() == 30; }));
    // The first set has not been dropped anywhere yet. The second start is refused and takes the
    // waiting set with it, so neither of the two remains.
    dragStart(31);
    ASSERT_TRUE(vqtest::spinUntil([&] { return !s.responses("DragDropFileTransfer").isEmpty(); }));
    const QJsonObject refusal = s.responses("DragDropFileTransfer")[0];
    EXPECT_FALSE(refusal.value("RESULT").toBool());
    EXPECT_EQ(refusal.value("PARAM").toObject().value("TransferID").toInt(), 31) << "names the refused drag";
    EXPECT_EQ(refusal.value("REASON").toObject().value("Code").toInt(), 401);
    EXPECT_FALSE(s.controller->downloader()) << "the undropped set is cleared";
    // A third start must be accepted, which shows that the refusal left nothing behind to block
    // the next drag.
    dragStart(32);
    ASSERT_TRUE(vqtest::spinUntil([&] { return s.controller->downloader() && s.controller->downloader()->transferId() == 32; }));
}

// Files dropped while the phone's set is on its way here reach the phone as
// nothing, wherever they were dropped, as a desktop drag does.
TEST(KMSController, ADropWhileADownloadSetExistsOffersNothing)
{
    QTemporaryDir source;
    const QUrl file = QUrl::fromLocalFile(write(source.path(), QStringLiteral("a.txt"), "a"));
    ControllerSession s;
    ASSERT_TRUE(s.started());
    s.phoneSends(true, {{"TYPE", "NOTI"}, {"MSG", "DragStart"},
                        {"PARAM", QJsonObject{{"TransferID", 40}, {"FileInfo", fileInfos({{"b.txt", 1}})}}}});
    // The set exists as soon as the drag has started, before any drop. That alone must be enough
    // to hold back files going the other way.
    ASSERT_TRUE(vqtest::spinUntil([&] { return s.controller->downloader() != nullptr; }));
    for (const char* drop : {"SendFileToDashBoardNotification", "SendFileToPSSNotification"})
        platform::NotificationCenter::defaultCenter().post(QLatin1String(drop), nullptr,
                                                           {{QStringLiteral("VQFileURLsKey"), QVariantList{file}}});
    // The third road for dropped files, the one used when they are carried onto the phone. It is
    // tried with the same file, so the checks below cover all three.
    s.controller->sendFileWithFileURLs({file});
    vqtest::spinUntil([] { return false; }, 200);
    EXPECT_TRUE(s.sent("SEND_FILE_NOTIFICATION").isEmpty());
    EXPECT_TRUE(s.sent("InitFileTransfer").isEmpty());
    EXPECT_FALSE(s.controller->uploader());
}

// A dropped folder's tree is read off the main thread: the drop returns at
// once and the offer follows. A tree holding more than a walk reads is
// refused with the stop popup's limit, and a walk the controller's stop
// overtakes offers nothing.
TEST(KMSController, ADroppedFolderIsWalkedOffTheMainThreadWithinABound)
{
    QTemporaryDir source;
    QDir(source.path()).mkpath(QStringLiteral("Trip"));
    write(source.path(), QStringLiteral("Trip/a.txt"), pattern(10, 1));
    QDir(source.path()).mkpath(QStringLiteral("Huge"));
    write(source.path(), QStringLiteral("Huge/sent.txt"), pattern(10, 2));
    // With sent.txt the folder holds 10001 files, one more than the 10000 that the test after this
    // one gets offered in full.
    for (int i = 0; i < 10000; ++i)
        write(source.path(), QStringLiteral("Huge/e%1").arg(i), {});
    auto& center = platform::NotificationCenter::defaultCenter();
    QStringList stops;
    QObject observer;
    // The observer collects the messages by reference into stops, which is why it is removed at
    // the end of the test, while that list still exists.
    center.addObserver(&observer, QStringLiteral("ShowFileTransferStopPopup"),
                       [&](const platform::Notification& n) { stops << n.userInfo.value("MESSAGE").toString(); });
    const auto drop = [&](const QString& folder) {
        center.post(QStringLiteral("SendFileToDashBoardNotification"), nullptr,
                    {{QStringLiteral("VQFileURLsKey"), QVariantList{QUrl::fromLocalFile(source.path() + u'/' + folder)}}});
    };

    ControllerSession s;
    ASSERT_TRUE(s.started());
    drop(QStringLiteral("Trip"));
    // Checked right after the drop, with no turn of the event loop between: an uploader here would
    // mean that the folder had been read inside the call.
    EXPECT_FALSE(s.controller->uploader()) << "the drop waited for the folder's walk";
    ASSERT_TRUE(vqtest::spinUntil([&] { return !s.sent("InitFileTransfer").isEmpty(); }, 20000));
    const QJsonArray offered = s.sent("InitFileTransfer")[0].value("PARAM").toObject().value("FileInfo").toArray();
    ASSERT_EQ(offered.size(), 1);
    EXPECT_EQ(offered[0].toObject().value("Name").toString(), "Trip/a.txt");

    drop(QStringLiteral("Huge"));
    ASSERT_TRUE(vqtest::spinUntil([&] { return !stops.isEmpty(); }, 20000));
    EXPECT_EQ(stops, QStringList{"Up to 1000 items can be sent at a time."});
    vqtest::spinFor(100);
    // Still the one offer from Trip: a tree that is too large is refused as a whole, and the files
    // found up to the limit are not sent.
    EXPECT_EQ(s.sent("InitFileTransfer").size(), 1);

    drop(QStringLiteral("Huge"));
    // Stops before the event loop turns again, so the walk's result cannot have been handled yet.
    // It must then be discarded without an offer or a second message.
    s.controller->stop();
    vqtest::spinFor(300);
    EXPECT_EQ(stops.size(), 1);
    EXPECT_EQ(s.sent("InitFileTransfer").size(), 1);
    center.removeObserver(&observer);
}

// A drop of folders yielding as many files as one offer announces (10 folders
// of 1000) is read, checked and written out for the phone off the main
// thread: the loop's watch fails any turn that did it there.
TEST(KMSController, AnOfferOfTheLargestSetIsMadeOffTheMainThread)
{
    QTemporaryDir source;
    QVariantList folders;
    for (int f = 0; f < 10; ++f) {
        const QString name = QStringLiteral("F%1").arg(f);
        QDir(source.path()).mkpath(name);
        // Two bytes per file keep the work in the number of files and give a size that can be
        // checked in the offer.
        for (int i = 0; i < 1000; ++i)
            write(source.path(), name + QStringLiteral("/e%1").arg(i), "xy");
        folders << QUrl::fromLocalFile(source.path() + u'/' + name);
    }
    ControllerSession s;
    ASSERT_TRUE(s.started());
    platform::NotificationCenter::defaultCenter().post(QStringLiteral("SendFileToDashBoardNotification"), nullptr,
                                                       {{QStringLiteral("VQFileURLsKey"), folders}});
    ASSERT_TRUE(vqtest::spinUntil([&] { return !s.sent("InitFileTransfer").isEmpty(); }, 30000));
    const QJsonArray offered = s.sent("InitFileTransfer")[0].value("PARAM").toObject().value("FileInfo").toArray();
    // Asserted before the list is read at index 9999. The exact number also shows that nothing was
    // cut off at the limit.
    ASSERT_EQ(offered.size(), 10000);
    // The first entry is the first file of the first folder, named with its folder, so the order
    // of the drop is kept.
    EXPECT_EQ(offered[0].toObject().value("Name").toString(), "F0/e0");
    EXPECT_EQ(offered[9999].toObject().value("Size").toInteger(), 2);
    ASSERT_TRUE(s.controller->uploader());
    // The uploader holds the same 10000 files that the phone was told about and waits for its
    // answer, which this test does not send.
    EXPECT_EQ(s.controller->uploader()->kmsFileInfos().size(), 10000);
}
