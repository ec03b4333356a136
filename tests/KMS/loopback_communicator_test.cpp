// The sharing communicator against the simulated phone over 127.0.0.1, over
// Wi-Fi and USB: set-up, heartbeat, restart, the send paths, the data-common
// answers, protection rules and framing as TCP cuts it.
#include "KMSLoopback.h"

#include "KMS/KMSSocketConnection.h"
#include "common/LocalExtensions.h"
#include "common/ScanCode.h"
#include "common/VQFile.h"
#include "platform/KeyEvent.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

#include <QJsonArray>
#include <QJsonDocument>

using namespace kmstest;

namespace {

// Runs a real communicator and a simulated phone against each other over loopback sockets and
// judges each by what arrives at the other end. A test starts a Loopback, waits until it has
// started, acts on one side, and then waits again before it reads the records, because delivery is
// asynchronous. To show that something was ignored, tests often send a valid message after it and
// wait for that one, relying on the order within a connection. The parameterised tests run once
// over Wi-Fi and once over USB, where the handshake, the mouse channel and the protection of
// payloads differ.
QByteArray bytes(std::initializer_list<unsigned char> list)
{
    return QByteArray(reinterpret_cast<const char*>(std::data(list)), qsizetype(list.size()));
}

// Index of the n-th received message of a type from the computer; -1 when absent.
int indexOf(const KMSPhone& phone, quint8 type, int occurrence = 0)
{
    const auto& all = phone.received();
    for (size_t i = 0; i < all.size(); ++i) {
        // The count goes down only on a matching type, because && stops early. With occurrence 1
        // the first match lowers it to 0 and the second match is returned.
        if (all[i].type == type && occurrence-- == 0)
            return int(i);
    }
    return -1;
}

// The parameter is true for Wi-Fi and false for USB and goes straight to Loopback.
class KMSLoopbackBothWays : public ::testing::TestWithParam<bool> {};

} // namespace

INSTANTIATE_TEST_SUITE_P(Transport, KMSLoopbackBothWays, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? std::string("Wifi") : std::string("USB"); });

TEST_P(KMSLoopbackBothWays, StartsThroughItsHandshakeAndThenBeats)
{
    Loopback l(GetParam());
    l.start();
    ASSERT_TRUE(l.started());
    EXPECT_EQ(l.parent.starts, 1);
    // Over Wi-Fi the start hangs on the key exchange in type 90 messages, over USB on the type 4
    // confirmation; neither kind shows up on the other transport.
    if (l.wifi) {
        EXPECT_TRUE(l.phone->isKeyExchanged());
        // The computer's hello and its ack, both in the clear.
        ASSERT_EQ(l.phone->received(90).size(), 2u);
        EXPECT_EQ(quint8(l.phone->received(90)[0].payload.at(0)), 0) << "client-role hello";
        EXPECT_EQ(quint8(l.phone->received(90)[1].payload.at(0)), 2) << "client-role ack";
        EXPECT_TRUE(l.phone->received(4).empty());
    } else {
        EXPECT_EQ(l.phone->received(4).size(), 1u);
        EXPECT_TRUE(l.phone->received(90).empty());
    }
    ASSERT_TRUE(l.phoneReceived(1, 2)) << "heartbeats once started";
    // The last handshake message is the second type 90, the ack, over Wi-Fi and the single type 4
    // over USB.
    const int lastHandshake = l.wifi ? indexOf(*l.phone, 90, 1) : indexOf(*l.phone, 4);
    EXPECT_GT(indexOf(*l.phone, 1), lastHandshake) << "no heartbeat before the start";
    EXPECT_EQ(l.phone->received(1)[0].payload, bytes({0x01}));
}

TEST_P(KMSLoopbackBothWays, RestartRepeatsTheHandshakeAndTheRequestIdStartsAtOne)
{
    Loopback l(GetParam());
    l.start();
    ASSERT_TRUE(l.started());
    l.communicator->requestTerminalInfo();
    l.communicator->requestFeatureList();
    // Type 102 closes a request, so two of them mean that both requests have arrived whole.
    ASSERT_TRUE(l.phoneReceived(102, 2));
    // The first four payload bytes of a start message hold the request id, high byte first.
    EXPECT_EQ(l.phone->received(100)[1].payload.left(4), bytes({0, 0, 0, 2}));

    l.communicator->stop();
    ASSERT_TRUE(l.stopped());
    // Emptied between the two runs, so the counts and indexes below belong to the second start
    // alone.
    l.phone->clearReceived();
    l.start();
    ASSERT_TRUE(l.started());
    EXPECT_EQ(l.phone->received(l.wifi ? 90 : 4).size(), l.wifi ? 2u : 1u) << "the whole handshake again";
    l.communicator->requestTerminalInfo();
    ASSERT_TRUE(l.phoneReceived(102));
    EXPECT_EQ(l.phone->received(100)[0].payload.left(4), bytes({0, 0, 0, 1}));
    EXPECT_EQ(l.phone->dataCommonBodies(true).value(0),
              QJsonDocument::fromJson(R"({"TYPE":"REQ","MSG":"TerminalInfo","PARAM":["IMEI","IMSI","ModelName","MouseSpeed","Display"]})")
                  .object());
}

TEST_P(KMSLoopbackBothWays, MouseMovesCoalesceBehindThreeInFlight)
{
    Loopback l(GetParam());
    l.start();
    ASSERT_TRUE(l.started());
    // Nothing completes while these run: three leave, the rest wait.
    for (quint32 i = 1; i <= 10; ++i)
        l.communicator->sendMouseMoveToX(i, i * 10);
    // Moves 1 to 3 take the three slots and moves 4 to 10 replace one another in the waiting
    // place, so only 10 survives. The button press is never merged. The two moves with a file
    // merge into the later one, which makes six messages: three, one, one and one.
    l.communicator->sendMouseLeftDownInX(5, 6);
    l.communicator->sendMouseMoveWithFileToX(7, 8);
    l.communicator->sendMouseMoveWithFileToX(9, 10);
    // Counts only what is in flight, so the waiting messages do not show here.
    EXPECT_EQ(l.communicator->sendingMouseMessagesCount(), 3u);
    ASSERT_TRUE(l.phoneReceived(20, 6));
    // Each completion must give its slot back; a slot that leaked would in time block all mouse
    // input.
    ASSERT_TRUE(vqtest::spinUntil([&] { return l.communicator->sendingMouseMessagesCount() == 0; }));
    const auto mice = l.phone->received(20);
    ASSERT_EQ(mice.size(), 6u);
    const struct {
        quint8 event;
        // Order matters as much as content: the press must come after the last plain move, or the
        // click would land in the wrong place.
        quint32 x;
    } expected[] = {{0, 1}, {0, 2}, {0, 3}, {0, 10}, {2, 5}, {9, 9}};
    for (size_t i = 0; i < mice.size(); ++i) {
        EXPECT_EQ(quint8(mice[i].payload.at(1)), expected[i].event) << i;
        EXPECT_EQ(phonesim::kms::readBigEndian32(mice[i].payload, 2), expected[i].x) << i;
        // Mouse messages use the UDP channel over Wi-Fi and the main connection over USB,
        // unprotected on both.
        EXPECT_EQ(mice[i].channel, l.wifi ? Channel::Udp : Channel::Main);
        EXPECT_FALSE(mice[i].wasProtected);
    }
}

TEST_P(KMSLoopbackBothWays, KeysAndFunctionCodes)
{
    Loopback l(GetParam());
    l.start();
    ASSERT_TRUE(l.started());
    int enableKms = 0;
    // The lambda holds a reference to the local counter, and its address also names the observer,
    // so it has to be removed before the function ends.
    platform::NotificationCenter::defaultCenter().addObserver(&enableKms, "ENABLE_KMS",
                                                            [&](const platform::Notification&) { ++enableKms; });
    l.communicator->sendKeyboardDownWithScancode(-1);
    l.communicator->sendKeyboardUpWithScancode(-1);
    // Code -1 stands for a function and not a key. Pressing it posts one notification, releasing
    // it posts none, and the post is done before the call returns.
    EXPECT_EQ(enableKms, 1);
    platform::NotificationCenter::defaultCenter().removeObserver(&enableKms);

    // A modifier through the window path sends nothing; a letter does.
    platform::KeyEvent shift;
    shift.keyCode = 56; // left Shift
    platform::NotificationCenter::defaultCenter().post(platform::kSendKeyDownNotification, nullptr,
                                                      {{platform::kKeyDownScanCodeKey, shift.toVariant()}});
    platform::KeyEvent letterA;
    letterA.keyCode = 0; // A
    platform::NotificationCenter::defaultCenter().post(platform::kSendKeyDownNotification, nullptr,
                                                      {{platform::kKeyDownScanCodeKey, letterA.toVariant()}});
    l.communicator->sendKeyboardUpWithScancode(30);
    ASSERT_TRUE(l.phoneReceived(21, 2));
    const auto keys = l.phone->received(21);
    // Messages keep their order, so anything sent for Shift would already be here and make this
    // three.
    ASSERT_EQ(keys.size(), 2u);
    // Byte 1 tells down (0) from up (1), and byte 3 holds the key code, 0x1E = 30.
    EXPECT_EQ(keys[0].payload, bytes({0x00, 0x00, 0x00, 0x1E, 0x00, 0x00, 0x00})) << "down, A's key code 30";
    EXPECT_EQ(keys[1].payload, bytes({0x00, 0x01, 0x00, 0x1E, 0x00, 0x00, 0x00})) << "up";
    for (const auto& key : keys)
        EXPECT_EQ(key.wasProtected, l.wifi);
    // The event carries the window system's code 0 for the letter, the wire carries 30; this is
    // the mapping between them.
    EXPECT_EQ(ScanCode::scanCodeWithKeyCode(0), 30);
}

TEST_P(KMSLoopbackBothWays, DataCommonPathsKeepOrderAndShareOneCounter)
{
    Loopback l(GetParam());
    l.start();
    ASSERT_TRUE(l.started());
    l.communicator->enableScreenManager(true);
    l.communicator->postKeyboardStateMessage(false, false, false);
    l.communicator->replyFileTransferRequestWithId(7, false);
    // Types 100 to 102 carry requests and 103 to 105 responses, each as start, segments and end,
    // so 102 and 105 are the ones to wait for.
    ASSERT_TRUE(l.phoneReceived(102, 2));
    ASSERT_TRUE(l.phoneReceived(105, 1));

    // Each request leaves whole before the next: start, segments, end.
    std::vector<quint8> requestTypes;
    for (const auto& m : l.phone->received()) {
        // Only the request series is kept, since the response in between would otherwise break up
        // the expected pattern.
        if (m.type >= 100 && m.type <= 102)
            requestTypes.push_back(m.type);
    }
    EXPECT_EQ(requestTypes, (std::vector<quint8>{100, 101, 102, 100, 101, 102}));
    // Request ids 1 and 3, the response in between took 2.
    EXPECT_EQ(l.phone->received(100)[0].payload.left(4), bytes({0, 0, 0, 1}));
    EXPECT_EQ(l.phone->received(103)[0].payload.left(4), bytes({0, 0, 0, 2}));
    EXPECT_EQ(l.phone->received(100)[1].payload.left(4), bytes({0, 0, 0, 3}));
    // The hook and keyboard bodies are notifications by TYPE, yet they travel in the request
    // series; only answers use the response series.
    const QList<QJsonObject> requests = l.phone->dataCommonBodies(true);
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].value("PARAM").toObject().value("IsHooking"), QJsonValue("true"));
    EXPECT_EQ(requests[1].value("PARAM").toObject().value("CapsLock"), QJsonValue(false));
    EXPECT_EQ(l.phone->dataCommonBodies(false).value(0).value("REASON").toObject().value("Code"), QJsonValue(401));
    for (const auto& m : l.phone->received(101))
        EXPECT_EQ(m.wasProtected, l.wifi);
}

TEST_P(KMSLoopbackBothWays, BodiesOf512And513BytesTakeOneAndTwoSegments)
{
    Loopback l(GetParam());
    l.start();
    ASSERT_TRUE(l.started());
    for (int length : {512, 513}) {
        auto message = std::make_shared<KMSCanceledOneFileNotificationMessage>();
        message->setTransferId(1);
        message->setFileName(QStringLiteral(""));
        // Measures the body with an empty name, so the rest can be filled to an exact size. The
        // filler letter takes one byte in JSON and needs no escape.
        const int overhead = int(message->jsonData().size());
        message->setFileName(QString(length - overhead, QLatin1Char('n')));
        ASSERT_EQ(message->jsonData().size(), length);
        l.phone->clearReceived();
        l.communicator->sendDataCommonRequestMessage(message);
        ASSERT_TRUE(l.phoneReceived(102));
        const auto segments = l.phone->received(101);
        // A segment holds up to 512 bytes: 512 fit into one, 513 make 512 and 1. An empty extra
        // segment at the exact boundary would fail here.
        ASSERT_EQ(segments.size(), length == 512 ? 1u : 2u);
        EXPECT_EQ(segments[0].payload.size(), 512);
        if (length == 513) {
            EXPECT_EQ(segments[1].payload.size(), 1);
        }
        // The start message announces the length of the whole body as 64 bits, right after the
        // four bytes of the id.
        EXPECT_EQ(phonesim::kms::readBigEndian64(l.phone->received(100)[0].payload, 4), quint64(length));
    }
}

TEST_P(KMSLoopbackBothWays, PhoneRequestsFeatureListUnansweredSinkInfoAnswered)
{
    Loopback l(GetParam());
    l.start();
    ASSERT_TRUE(l.started());
    l.phone->sendDataCommon(true, 1, R"({"TYPE":"REQ","MSG":"FeatureList","PARAM":"KMS_FT_SUPPORTED"})", l.wifi);
    // Bad JSON, and a payload announced above 16 MiB, are dropped; reading goes on.
    l.phone->sendDataCommon(true, 7, R"({"TYPE":"REQ",)", l.wifi);
    // Announces 17 MiB, 17825792 bytes against the limit of 16777216. The short segment and the
    // end that follow must be ignored with it, without disturbing the next request.
    l.phone->send(Channel::Main, 100, phonesim::kms::bigEndian32(8) + phonesim::kms::bigEndian64(17u << 20));
    l.phone->send(Channel::Main, 101, "{}", l.wifi);
    l.phone->send(Channel::Main, 102);
    l.phone->sendDataCommon(true, 2, R"({"TYPE":"REQ","MSG":"SinkInfo","PARAM":["MAC"]})", l.wifi);
    ASSERT_TRUE(l.phoneReceived(105));
    const QList<QJsonObject> answers = l.phone->dataCommonBodies(false);
    // The sink-info request came last, so its answer shows that the ones before it had been
    // handled and got no reply.
    ASSERT_EQ(answers.size(), 1) << "the feature-list request got nothing";
    EXPECT_EQ(answers[0].value("MSG"), QJsonValue("SinkInfo"));
    EXPECT_EQ(answers[0].value("RESULT"), QJsonValue(true));
    const QJsonObject parameters = answers[0].value("PARAM").toObject();
    EXPECT_EQ(parameters.value("KmsVer"), QJsonValue("KMS_3.0"));
    EXPECT_EQ(parameters.value("Extra"), QJsonValue("PC"));
    EXPECT_EQ(parameters.value("MAC"), QJsonValue(kMacAddress));
    EXPECT_EQ(parameters.value("IP"), QJsonValue("127.0.0.1"));
    // With MAC, Name, IP, KmsVer and Extra this is the full set; an added member would fail here.
    EXPECT_EQ(parameters.keys().size(), 5);

    // The phone's feature list switches folder transfer on.
    l.phone->sendDataCommon(false, 3, R"({"TYPE":"RESP","MSG":"FeatureList","PARAM":{"Version":"1","Feature":["KMS_FT_SUPPORTED"]},"RESULT":true})",
                            l.wifi);
    ASSERT_TRUE(vqtest::spinUntil([&] { return l.communicator->isSupportTransferFolder(); }));
    l.phone->sendDataCommon(true, 4, R"({"TYPE":"NOTI","MSG":"MouseSpeed","PARAM":{"SettingNum":4}})", l.wifi);
    l.phone->sendDataCommon(true, 5, R"({"TYPE":"NOTI","MSG":"DisplayChanged","PARAM":{"Display":{"Resolution":{"Width":1080,"Height":1920}}}})",
                            l.wifi);
    ASSERT_TRUE(vqtest::spinUntil([&] { return !l.delegate.resolutions.empty(); }));
    // Sent before the display change that was just waited for, so the speed must be in already and
    // needs no wait of its own.
    ASSERT_EQ(l.delegate.mouseSpeeds.size(), 1u);
    EXPECT_EQ(l.delegate.mouseSpeeds[0].toInt(), 4);
    EXPECT_EQ(l.delegate.resolutions[0], std::make_pair(1080, 1920));
}

TEST_P(KMSLoopbackBothWays, MessagesArriveWholeHoweverTheStreamIsCut)
{
    Loopback l(GetParam());
    l.start();
    ASSERT_TRUE(l.started());
    // The two sizes are four bytes each, high byte first: 0x0438 = 4 * 256 + 56 = 1080 and 0x0780
    // = 7 * 256 + 128 = 1920.
    const QByteArray resolution = phonesim::kms::encodeFrame(51, bytes({0x01, 0, 0, 0x04, 0x38, 0, 0, 0x07, 0x80}));
    l.phone->sendBytes(Channel::Main, resolution + resolution);
    // Together with the two frames in one write above, this covers both ways of cutting: several
    // messages in one read, and one message spread over many.
    l.phone->sendBytesOneByOne(Channel::Main, resolution);
    ASSERT_TRUE(vqtest::spinUntil([&] { return l.delegate.resolutions.size() == 3; }));
    for (const auto& r : l.delegate.resolutions)
        EXPECT_EQ(r, std::make_pair(1080, 1920));
    // A malformed message is dropped and reading goes on.
    l.phone->sendBytes(Channel::Main, phonesim::kms::encodeFrame(51, bytes({0x01, 0x02})) + resolution);
    ASSERT_TRUE(vqtest::spinUntil([&] { return l.delegate.resolutions.size() == 4; }));
    EXPECT_EQ(l.communicator->state(), ZROperatorStateStarted);
}

TEST_P(KMSLoopbackBothWays, HeaderLengthBelowFourEndsTheConnection)
{
    Loopback l(GetParam());
    l.start();
    ASSERT_TRUE(l.started());
    // The last two bytes give a length of 3, less than the four-byte header that the length
    // includes. No next message can be found after that, so the connection ends, unlike after a
    // bad payload.
    l.phone->sendBytes(Channel::Main, bytes({0x03, 0x01, 0x00, 0x03}));
    ASSERT_TRUE(l.stopped());
    // The stop is reported once and with an error from the socket layer.
    ASSERT_EQ(l.parent.stops.size(), 1u);
    ASSERT_TRUE(l.parent.stops[0]);
    EXPECT_EQ(l.parent.stops[0]->domain, KMSSocketErrorDomain);
}

TEST_P(KMSLoopbackBothWays, FileMessagesStayOnTheFileThread)
{
    Loopback l(GetParam());
    l.start();
    ASSERT_TRUE(l.started());
    // The file connection opens on its own and may come up after the start, so the phone has to
    // wait for it before it sends there.
    ASSERT_TRUE(vqtest::spinUntil([&] { return l.phone->hasClient(Channel::File); }));
    // The payload is an eight-byte size, eight more bytes and then the name, which is why the name
    // is read from offset 16 further down.
    l.phone->send(Channel::File, 40, phonesim::kms::bigEndian64(3) + QByteArray(8, '\0') + "f.txt");
    l.phone->send(Channel::File, 41, "abc", l.wifi);
    l.phone->send(Channel::File, 42, "f.txt");
    l.phone->send(Channel::Main, 45);
    // The events are recorded on another thread, so the test works on a copy.
    ASSERT_TRUE(vqtest::spinUntil([&] { return l.delegate.fileEventsCopy().size() == 4; }));
    QStringList events = l.delegate.fileEventsCopy();
    // Two connections are involved, so the place of the cancel among the file events is not fixed;
    // the checks ask only for presence.
    EXPECT_TRUE(events.contains("start"));
    EXPECT_TRUE(events.contains("data:abc"));
    EXPECT_TRUE(events.contains("end"));
    EXPECT_TRUE(events.contains("receive-canceled"));
    for (size_t i = 0; i < l.delegate.fileEventThreads.size(); ++i) {
        const bool onMain = l.delegate.fileEventThreads[i] == QThread::currentThread();
        // The cancel arrives on the main connection and is handled on the main thread; the other
        // three must stay off it, so that file work does not block the main thread.
        EXPECT_EQ(onMain, events[int(i)] == "receive-canceled") << events[int(i)].toStdString();
    }

    // The computer's file messages go out on the file connection, each completion reported.
    VQFile file;
    file.setFileName(QStringLiteral("g.txt"));
    file.setFileSize(2);
    l.communicator->sendWillStartFileTransfer(file);
    l.communicator->sendFileData("hi");
    l.communicator->sendDidEndFileTransfer(file);
    ASSERT_TRUE(l.phoneReceived(42));
    // Start, data and end each report their completion, which makes three. The sender relies on
    // this to know when it may go on.
    ASSERT_TRUE(vqtest::spinUntil([&] { return l.delegate.canSendMoreFileData == 3; }));
    const auto chunk = l.phone->received(41);
    ASSERT_EQ(chunk.size(), 1u);
    EXPECT_EQ(chunk[0].channel, Channel::File);
    EXPECT_EQ(chunk[0].payload, "hi");
    EXPECT_EQ(chunk[0].wasProtected, l.wifi);
    EXPECT_EQ(l.phone->received(40)[0].payload.mid(16), "g.txt");
}

TEST(KMSLoopback, OverUSBNothingIsWrappedInType91)
{
    Loopback l(false);
    l.start();
    ASSERT_TRUE(l.started());
    l.communicator->sendKeyboardDownWithScancode(30);
    l.communicator->sendClipboardWithText(QStringLiteral("text"));
    l.communicator->requestFeatureList();
    l.communicator->sendFileTransmissionSendCanceledMessage();
    // Waits for the closing message of every path, so the loop below does not pass merely because
    // something had not yet arrived.
    ASSERT_TRUE(l.phoneReceived(34));
    ASSERT_TRUE(l.phoneReceived(102));
    ASSERT_TRUE(l.phoneReceived(44));
    for (const auto& m : l.phone->received()) {
        EXPECT_FALSE(m.wasProtected) << int(m.type);
        EXPECT_NE(m.type, 91);
    }
}

TEST(KMSLoopback, OverWifiClearPayloadsOfProtectedTypesAreDropped)
{
    Loopback l(true);
    l.start();
    ASSERT_TRUE(l.started());
    // A clear clipboard segment is dropped: its sequence underflows and gives no text.
    l.phone->send(Channel::Main, 32, phonesim::kms::bigEndian32(5));
    l.phone->send(Channel::Main, 33, "clear");
    l.phone->send(Channel::Main, 34);
    l.phone->send(Channel::Main, 32, phonesim::kms::bigEndian32(6));
    l.phone->send(Channel::Main, 33, "sealed", true);
    l.phone->send(Channel::Main, 34);
    // The texts arrive in order, so the first would be in the list by now had its clear segment
    // been accepted.
    ASSERT_TRUE(vqtest::spinUntil([&] { return !l.delegate.clipboardTexts.isEmpty(); }));
    EXPECT_EQ(l.delegate.clipboardTexts, QStringList{"sealed"});
    // A clear file chunk on the file connection is dropped as well.
    ASSERT_TRUE(vqtest::spinUntil([&] { return l.phone->hasClient(Channel::File); }));
    l.phone->send(Channel::File, 41, "clear");
    l.phone->send(Channel::File, 41, "sealed", true);
    ASSERT_TRUE(vqtest::spinUntil([&] { return !l.delegate.fileEventsCopy().isEmpty(); }));
    // Gives an unwanted second event a little time to appear. The result is ignored, because the
    // comparison below decides.
    vqtest::spinUntil([&] { return l.delegate.fileEventsCopy().size() > 1; }, 200);
    EXPECT_EQ(l.delegate.fileEventsCopy(), QStringList{"data:sealed"});
}

TEST(KMSLoopback, OverWifiARecordThatDoesNotOpenSilencesNothingSentAfterIt)
{
    Loopback l(true);
    l.start();
    ASSERT_TRUE(l.started());
    // A forged record (version 0), then a clear message that shows it was read.
    l.phone->send(Channel::Main, 91, QByteArray(20, '\0'));
    // Resolution messages are accepted in the clear even over Wi-Fi, which makes this one a marker
    // that the reader got past the bad record.
    l.phone->send(Channel::Main, 51, bytes({0x00, 0, 0, 0, 1, 0, 0, 0, 2}));
    ASSERT_TRUE(vqtest::spinUntil([&] { return !l.delegate.resolutions.empty(); }));
    EXPECT_EQ(l.communicator->state(), ZROperatorStateStarted);

    l.communicator->sendKeyboardDownWithScancode(30);
    l.communicator->sendClipboardWithText(QStringLiteral("kept"));
    ASSERT_TRUE(l.phoneReceived(21));
    ASSERT_TRUE(l.phoneReceived(34));
    EXPECT_TRUE(l.phone->received(21)[0].wasProtected);
    ASSERT_EQ(l.phone->received(33).size(), 1u);
    EXPECT_TRUE(l.phone->received(33)[0].wasProtected);
    EXPECT_EQ(l.phone->received(33)[0].payload, "kept");
    // A record that opens is listed under its inner type, so a remaining type 91 would mean that
    // sealing had gone out of step.
    EXPECT_TRUE(l.phone->received(91).empty()) << "every record sent opened at the phone";
}

TEST(KMSLoopback, ConfirmConnectedOverWifiDoesNotStart)
{
    // The second argument keeps the phone from completing the handshake by itself, so the test
    // sends each step by hand.
    Loopback l(true, false);
    l.start();
    ASSERT_TRUE(l.phoneReceived(90));
    ASSERT_TRUE(vqtest::spinUntil([&] { return l.phone->hasClient(Channel::File); }));
    l.phone->send(Channel::Main, 4, QByteArray(1, '\1'));
    // The message is noted but must not replace the key exchange: starting here would mean sending
    // before there are keys.
    ASSERT_TRUE(vqtest::spinUntil([&] { return l.communicator->didReceiveConfirmConnected(); }));
    EXPECT_EQ(l.communicator->state(), ZROperatorStateSettingUp);
    EXPECT_TRUE(l.phone->received(1).empty()) << "heartbeats are dropped while setting up";
}

TEST(KMSLoopback, ARefusedKeyExchangePacketEndsTheConnectionAtOnce)
{
    Loopback l(true, false);
    l.start();
    ASSERT_TRUE(l.phoneReceived(90));
    // Garbage during set-up is fatal, because the exchange cannot go on from it. The error comes
    // from the communicator and not from the socket layer, as it does for a bad header.
    l.phone->send(Channel::Main, 90, bytes({0x01, 0xDE, 0xAD}));
    ASSERT_TRUE(l.stopped());
    ASSERT_EQ(l.parent.stops.size(), 1u);
    ASSERT_TRUE(l.parent.stops[0]);
    EXPECT_EQ(l.parent.stops[0]->domain, KMSCommunicatorErrorDomain);
}

TEST(KMSLoopback, AKeyExchangePacketAfterTheStartChangesNothing)
{
    Loopback l(true);
    l.start();
    ASSERT_TRUE(l.started());
    // The same kind of garbage after the start is ignored; otherwise a single late packet could
    // end a running session or replace its keys.
    l.phone->send(Channel::Main, 90, bytes({0x03, 0xDE, 0xAD}));
    l.phone->send(Channel::Main, 51, bytes({0x00, 0, 0, 0, 1, 0, 0, 0, 2}));
    ASSERT_TRUE(vqtest::spinUntil([&] { return !l.delegate.resolutions.empty(); }));
    EXPECT_EQ(l.communicator->state(), ZROperatorStateStarted);
    // Still one start, so the packet did not run the set-up a second time.
    EXPECT_EQ(l.parent.starts, 1);
}

TEST(KMSLoopback, OverUSBWithoutTheConfirmationItStaysSettingUp)
{
    Loopback l(false, false);
    l.start();
    // The computer has sent its own type 4 and now waits for the phone's; without that it must not
    // send anything else.
    ASSERT_TRUE(l.phoneReceived(4));
    l.communicator->sendMouseMoveToX(1, 1);
    l.communicator->requestFeatureList();
    EXPECT_EQ(l.communicator->sendingMouseMessagesCount(), 0u) << "dropped whole, no slot taken";
    l.phone->send(Channel::Main, 4, QByteArray(1, '\1'));
    ASSERT_TRUE(l.started());
    l.communicator->requestTerminalInfo();
    // The wait is for the later request. Had the earlier one been queued instead of dropped, it
    // would have gone out first and made the count below two.
    ASSERT_TRUE(l.phoneReceived(102));
    EXPECT_EQ(l.phone->received(100).size(), 1u) << "the request made before the start never left";
}

TEST(KMSLoopback, ASecondClipboardTextAbandonsTheFirst)
{
    Loopback l(false);
    l.start();
    ASSERT_TRUE(l.started());
    // Long enough for several segments, and no event loop runs before the second call, so the
    // first text is still under way when it is replaced.
    l.communicator->sendClipboardWithText(QString(2000, QLatin1Char('a')));
    l.communicator->sendClipboardWithText(QStringLiteral("second"));
    ASSERT_TRUE(l.phoneReceived(34));
    // A fixed wait, since there is no event to wait for when checking that no second end message
    // follows.
    vqtest::spinFor(100);
    // Both texts announce a start but only one reaches its end. Segments of the first may have
    // gone out, so only the last segment is compared.
    EXPECT_EQ(l.phone->received(32).size(), 2u);
    EXPECT_EQ(l.phone->received(34).size(), 1u);
    const auto segments = l.phone->received(33);
    ASSERT_FALSE(segments.empty());
    EXPECT_EQ(segments.back().payload, "second");
}

TEST(KMSLoopback, FileOffersRewriteParentFoldersAndNameTheFiles)
{
    Loopback l(false);
    l.start();
    ASSERT_TRUE(l.started());
    const auto record = [](const char* parent, const char* fullPath, const char* name, qint64 size) {
        auto info = std::make_shared<KMSFileInfo>();
        info->setParentFolder(QString::fromUtf8(parent));
        info->setFullPath(QString::fromUtf8(fullPath));
        info->setFileName(QString::fromUtf8(name));
        info->setFileSize(size);
        return info;
    };
    // Has nothing but a name, so its record in the body holds Name alone, without size, parent or
    // path.
    auto emptyFolder = std::make_shared<KMSFileInfo>();
    emptyFolder->setFileName(QStringLiteral("e/velo|quin"));
    // The parent given as "clear" becomes an empty string, and the other two both become "/r/",
    // whatever text they held. The name "d/" ends in a slash and goes out empty, while "d/b.txt"
    // keeps its folder.
    l.communicator->sendFileTransferRequestWithId(
        4, {record("clear", "/r/a.txt", "a.txt", 3), record("previous", "/r/d/", "d/", 0), record("x", "/r/d/b.txt", "d/b.txt", 5)},
        {emptyFolder});
    l.communicator->cancelOneFileNotification(9, QStringLiteral("top/sub/c.txt"));
    l.communicator->sendMeNextFileNotification(9, QStringLiteral("top/sub/c.txt"));
    ASSERT_TRUE(l.phoneReceived(102, 3));
    const QList<QJsonObject> bodies = l.phone->dataCommonBodies(true);
    ASSERT_EQ(bodies.size(), 3);
    EXPECT_EQ(bodies[0], QJsonDocument::fromJson(R"({"TYPE":"REQ","MSG":"InitFileTransfer","PARAM":{"TransferID":4,"FileInfo":[
        {"ParentFolder":"","Name":"a.txt","Size":3,"fullPath":"/r/a.txt"},
        {"ParentFolder":"/r/","Name":"","Size":0,"fullPath":"/r/d/"},
        {"ParentFolder":"/r/","Name":"d/b.txt","Size":5,"fullPath":"/r/d/b.txt"},
        {"Name":"e/velo|quin"}]}})").object());
    // Cancelling names the file by its full relative path, asking for the next file only by its
    // last part; the two calls got the same text.
    EXPECT_EQ(bodies[1].value("PARAM").toObject().value("Name"), QJsonValue("top/sub/c.txt"));
    EXPECT_EQ(bodies[2].value("PARAM").toObject().value("Name"), QJsonValue("c.txt"));
}

TEST(KMSLoopback, RightAndMiddleButtonsActAsTheirMappedFunctions)
{
    Loopback l(false);
    l.start();
    ASSERT_TRUE(l.started());
    auto& defaults = platform::UserDefaults::standardUserDefaults();
    // The settings are stored under the localised text of their labels, so the test has to look
    // the keys up in the same way.
    const QString rightKey = localizedString(QStringLiteral("NAS_SETTING_RIGHT_MOUSE"));
    const QString wheelKey = localizedString(QStringLiteral("NAS_SETTING_MOUSE_WHEEL"));
    // A positive value is sent to the phone as a key code, while -2 is handled on the computer as
    // a notification.
    defaults.setInteger(rightKey, 158);
    defaults.setInteger(wheelKey, -2);
    int enablePss = 0;
    platform::NotificationCenter::defaultCenter().addObserver(&enablePss, "ENABLE_PSS",
                                                            [&](const platform::Notification&) { ++enablePss; });
    l.communicator->sendMouseRightDown();
    l.communicator->sendMouseRightUp();
    l.communicator->sendMouseMiddleDown();
    l.communicator->sendMouseMiddleUp();
    platform::NotificationCenter::defaultCenter().removeObserver(&enablePss);
    // The middle button went down and up but posts once, so press and release do not both trigger
    // the function.
    EXPECT_EQ(enablePss, 1);
    ASSERT_TRUE(l.phoneReceived(21, 2));
    const auto keys = l.phone->received(21);
    ASSERT_EQ(keys.size(), 2u);
    // 0x9E = 9 * 16 + 14 = 158, with the same layout as a keyboard key; the middle button adds no
    // key message.
    EXPECT_EQ(keys[0].payload, bytes({0x00, 0x00, 0x00, 0x9E, 0x00, 0x00, 0x00})) << "down, code 158";
    EXPECT_EQ(keys[1].payload, bytes({0x00, 0x01, 0x00, 0x9E, 0x00, 0x00, 0x00})) << "up";
    // The defaults are shared by the whole process, so values left here would remap the buttons
    // for later tests.
    defaults.removeObject(rightKey);
    defaults.removeObject(wheelKey);
}
