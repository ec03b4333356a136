// Byte images of the messages the computer sends, field by field, and the
// packet's limits and encryption decision.
#include "IDC/IDCDeviceEventMessages.h"
#include "IDC/IDCFileShareMessages.h"
#include "IDC/IDCInputMessages.h"
#include "IDC/IDCLinkMessages.h"
#include "IDC/IDCPacket.h"
#include "IDC/IDCScreenMessages.h"
#include "IDCTestSession.h"

#include <gtest/gtest.h>

namespace {

QByteArray plainPacket(IDCMessage& message)
{
    idctest::TestSession session; // not authenticated: bodies in the clear
    return IDCPacket::packetData(message, *session.crypto);
}

TEST(IDCWireFormat, AliveCheck)
{
    IDCAliveCheckMessage message;
    const QByteArray expected = QByteArray("\x00\x23", 2) // body length 35
        + "04" // parameter length
        + " 0" // sequence number
        + " ALIVE" // main command
        + " ALIVE_CHECK" // sub command
        + " REQUEST" // command type
        + " null"; // parameter
    EXPECT_EQ(plainPacket(message), expected);
}

TEST(IDCWireFormat, AliveCheckStaysPlainOnceAuthenticated)
{
    idctest::TestSession session;
    session.authenticate();
    IDCAliveCheckMessage alive;
    const QByteArray expected = QByteArray("\x00\x23", 2) // body length 35
        + "04 0 ALIVE ALIVE_CHECK REQUEST null"; // the text, never enciphered
    EXPECT_EQ(IDCPacket::packetData(alive, *session.crypto), expected);
}

TEST(IDCWireFormat, DragDropWithEmptyParameterEndsInSeparator)
{
    IDCDragDropMessage message;
    const QByteArray expected = QByteArray("\x00\x1e", 2) // body length 30
        + "00" // parameter length
        + " 0" // sequence number
        + " SKIN_ACT" // main command
        + " DRAG_DROP" // sub command
        + " EVENT" // command type
        + " "; // separator before the empty parameter
    EXPECT_EQ(plainPacket(message), expected);
}

TEST(IDCWireFormat, AbsentParameterIsWrittenNull)
{
    IDCMessage message;
    message.setMainCommand(QStringLiteral("EVENT_SHR"));
    message.setSubCommand(QStringLiteral("DEVICE_VESPRIN_EVENT"));
    const QByteArray expected = QByteArray("\x00\x30", 2) // body length 48
        + "00" // parameter length of an absent parameter
        + " 0" // sequence number
        + " EVENT_SHR" // main command
        + " DEVICE_VESPRIN_EVENT" // sub command
        + " EVENT" // command type
        + " (null)"; // absent parameter
    EXPECT_EQ(plainPacket(message), expected);
}

TEST(IDCWireFormat, EnableScreenShareOverUsb)
{
    IDCEnableScreenShareMessage message;
    message.setPssMode(QStringLiteral("0"));
    message.setPssState(QStringLiteral("1"));
    message.setWfdResolutionHeight(QStringLiteral("1920"));
    message.setWfdResolutionWidth(QStringLiteral("1080"));
    const QByteArray expected = QByteArray("\x00\x35", 2) // body length 53
        + "19" // parameter length
        + " 0" // sequence number
        + " SCR_SHR" // main command
        + " ENABLE_SCR_SHR" // sub command
        + " EVENT" // command type
        + " 0" // pss mode
        + "/&%1" // pss state
        + "/&%1920" // height
        + "/&%1080"; // width
    EXPECT_EQ(plainPacket(message), expected);
}

TEST(IDCWireFormat, EnableScreenShareWithoutSizeKeepsFourPositions)
{
    IDCEnableScreenShareMessage message;
    message.setPssMode(QStringLiteral("0"));
    message.setPssState(QStringLiteral("1"));
    EXPECT_EQ(message.data(), QByteArray("11 0 SCR_SHR ENABLE_SCR_SHR EVENT 0/&%1/&%/&%"));
}

TEST(IDCWireFormat, ConnectRequestOverWifi)
{
    IDCVeloquinConnectMessage message;
    message.setServerPort(38001);
    message.setWifiMacAddress(QStringLiteral("192.168.1.20"));
    message.setType(QStringLiteral("PC"));
    message.setNet(QStringLiteral("WIRELESS"));
    message.setName(QStringLiteral("studio-desk"));
    const QByteArray expected = QByteArray("\x00\x66", 2) // body length 102
        + "67" // parameter length
        + " 0" // sequence number
        + " CONNECT" // main command
        + " VELOQUIN_CONN" // sub command
        + " REQUEST" // command type
        + " 38001" // server port
        + "/&%" // bluetooth MAC address, unset
        + "/&%192.168.1.20" // the computer's address in the MAC field
        + "/&%false" // try a Bluetooth call
        + "/&%0x0" // resolution, unset
        + "/&%PC" // type
        + "/&%WIRELESS" // net
        + "/&%studio-desk"; // host name
    EXPECT_EQ(plainPacket(message), expected);
}

TEST(IDCWireFormat, CallForwardQuery)
{
    IDCDeviceCallEventMessage message;
    message.setType(QStringLiteral("ACTION"));
    message.setIncomingNumber(QStringLiteral("CALLFORWARD_CHECK"));
    message.setCallerName(QStringLiteral("REQ"));
    const QByteArray expected = QByteArray("\x00\x47", 2) // body length 71
        + "32" // parameter length
        + " 0" // sequence number
        + " EVENT_SHR" // main command
        + " DEVICE_CALL_EVENT" // sub command
        + " EVENT" // command type
        + " ACTION" // type
        + "/&%CALLFORWARD_CHECK" // incoming number
        + "/&%REQ"; // caller name
    EXPECT_EQ(plainPacket(message), expected);
}

TEST(IDCWireFormat, WheelUp)
{
    IDCMouseEventMessage message;
    message.setMouseEventType(IDCMouseEventScrollUp);
    message.setXPosition(540);
    message.setYPosition(960);
    const QByteArray expected = QByteArray("\x00\x2b", 2) // body length 43
        + "13" // parameter length
        + " 0" // sequence number
        + " PC_KEY" // main command
        + " MOUSE_EVENT" // sub command
        + " EVENT" // command type
        + " 7" // scroll up
        + "/&%540" // x
        + "/&%960"; // y
    EXPECT_EQ(plainPacket(message), expected);
}

TEST(IDCWireFormat, KeyDownAndKeyUpDifferOnlyInSubCommand)
{
    IDCKeyDownMessage down;
    down.setScanCode(58);
    const QByteArray expected = QByteArray("\x00\x1d", 2) // body length 29
        + "02" // parameter length
        + " 0" // sequence number
        + " PC_KEY" // main command
        + " KEY_DOWN" // sub command
        + " EVENT" // command type
        + " 58"; // Caps Lock
    EXPECT_EQ(plainPacket(down), expected);

    IDCKeyUpMessage up;
    up.setScanCode(58);
    EXPECT_EQ(up.data(), QByteArray("02 0 PC_KEY KEY_UP EVENT 58"));
}

TEST(IDCWireFormat, LengthCountsUtf16Units)
{
    IDCDeviceClipboardEventMessage longText;
    longText.setText(QString(120, QLatin1Char('a')));
    const QByteArray expectedLong = QByteArray("\x00\xa5", 2) // body length 165
        + "120" // parameter length past two digits
        + " 0 EVENT_SHR DEVICE_CLIPBOARD_EVENT EVENT " // sequence, commands, type
        + QByteArray(120, 'a'); // parameter
    EXPECT_EQ(plainPacket(longText), expectedLong);

    IDCDeviceClipboardEventMessage emoji;
    emoji.setText(QString::fromUtf8("\xF0\x9F\x98\x80"));
    const QByteArray expectedEmoji = QByteArray("\x00\x30", 2) // body length 48: four UTF-8 bytes
        + "02" // one character outside the BMP: two UTF-16 units
        + " 0 EVENT_SHR DEVICE_CLIPBOARD_EVENT EVENT " // sequence, commands, type
        + "\xF0\x9F\x98\x80"; // parameter
    EXPECT_EQ(plainPacket(emoji), expectedEmoji);
}

TEST(IDCWireFormat, FieldsOfTheSentClasses)
{
    IDCSinkStateChangeMessage sink;
    sink.setState(IDCPSSStateSrcWork);
    EXPECT_EQ(sink.data(), QByteArray("01 0 STATE SINK_STATE_CHANGE EVENT 5"));

    IDCDeviceRotateEventMessage rotate;
    rotate.setDegree(90);
    EXPECT_EQ(rotate.data(), QByteArray("04 0 EVENT_SHR DEVICE_ROTATE_EVENT EVENT null"));

    IDCVeloquinDisconnectMessage disconnect;
    disconnect.setStopReason(QStringLiteral("BY_PSS"));
    disconnect.setName(QStringLiteral("desk"));
    EXPECT_EQ(disconnect.data(), QByteArray("16 0 CONNECT VELOQUIN_DISCONN EVENT /&%BY_PSS/&%desk"));

    IDCDeviceScreenCaptureMessage capture;
    capture.setFeature(QStringLiteral("VQ08"));
    capture.setExtra(QStringLiteral("none"));
    EXPECT_EQ(capture.data(), QByteArray("11 0 EVENT_SHR DEVICE_SERVEY_LOG_EVENT EVENT VQ08/&%none"));

    IDCLockKeyStateMessage locks;
    locks.setNumLockState(QStringLiteral("0"));
    locks.setCapsLockState(QStringLiteral("0"));
    locks.setScrollLockState(QStringLiteral("0"));
    EXPECT_EQ(locks.data(), QByteArray("09 0 PC_KEY LOCK_KEY_STATE EVENT 0/&%0/&%0"));

    IDCShareUrlMessage url; // no info: the empty parameter
    EXPECT_EQ(url.data(), QByteArray("00 0 SKIN_ACT URL_REQUEST EVENT "));

    IDCRemoveBlackScreenRequest blackScreen;
    blackScreen.setParam(QStringLiteral("true"));
    EXPECT_EQ(blackScreen.data(), QByteArray("04 0 SKIN_ACT REMOVE_BLACKSCREEN_REQUEST EVENT true"));
}

// A class derived from the alive check is an ordinary message.
class DerivedAliveCheck : public IDCAliveCheckMessage {
    VQ_IDC_MESSAGE(DerivedAliveCheck, IDCAliveCheckMessage)
};

TEST(IDCWireFormat, OnlyTheAliveCheckItselfTravelsInTheClear)
{
    idctest::TestSession session;
    session.authenticate();

    IDCKeyDownMessage key;
    key.setScanCode(58);
    const QByteArray keyPacket = IDCPacket::packetData(key, *session.crypto);
    ASSERT_GT(keyPacket.size(), 2);
    EXPECT_EQ(IDCPacket::bodyLength(keyPacket), keyPacket.size() - 2);
    EXPECT_FALSE(keyPacket.contains("KEY_DOWN"));

    DerivedAliveCheck derived;
    EXPECT_FALSE(IDCPacket::packetData(derived, *session.crypto).contains("ALIVE_CHECK"));

    // The decision is taken when the packet is built: the same message goes
    // out in the clear before authentication.
    session.authComplete = false;
    EXPECT_TRUE(IDCPacket::packetData(key, *session.crypto).endsWith("KEY_DOWN EVENT 58"));
}

TEST(IDCWireFormat, BodyOver65535BytesIsRefused)
{
    idctest::TestSession session;
    // 47 bytes of fields before the parameter.
    IDCDeviceClipboardEventMessage fits;
    fits.setText(QString(65535 - 47, QLatin1Char('x')));
    const QByteArray packet = IDCPacket::packetData(fits, *session.crypto);
    ASSERT_EQ(packet.size(), 2 + 65535);
    EXPECT_EQ(packet.left(2), QByteArray("\xff\xff", 2));

    IDCDeviceClipboardEventMessage tooLong;
    tooLong.setText(QString(65536 - 47, QLatin1Char('x')));
    platform::ErrorPtr error;
    EXPECT_TRUE(IDCPacket::packetData(tooLong, *session.crypto, &error).isEmpty());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, IDCPacketErrorDomain);
    EXPECT_EQ(error->code, IDCPacketErrorBodyTooLong);
}

} // namespace
