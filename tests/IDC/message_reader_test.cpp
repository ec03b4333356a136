// Received texts to classes and fields, the reader's refusals, the registry
// and the field-eating parser.
#include "IDC/IDCDeviceEventMessages.h"
#include "IDC/IDCFileShareMessages.h"
#include "IDC/IDCInputMessages.h"
#include "IDC/IDCLinkMessages.h"
#include "IDC/IDCPacket.h"
#include "IDC/IDCScreenMessages.h"
#include "IDC/IDCText.h"
#include "IDCTestSession.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// A cipher that maps known bodies to texts and counts what it was asked.
class TableCrypto : public IDCSessionCrypto {
public:
    // Keyed by the body exactly as received; a test enters the pairs it needs.
    std::map<QByteArray, QString> texts;
    // Mutable because decrypt() is const in the interface. The count shows whether a body was
    // deciphered or taken in the clear.
    mutable int decryptCalls = 0;
    // The reader sees a session that already has its key, so bodies other than alive messages are
    // passed to decrypt().
    bool isAuthComplete() const override { return true; }
    // These tests only read messages, so nothing depends on what this returns.
    QByteArray encrypt(const QByteArray&) const override { return {}; }
    QString decrypt(const QByteArray& body) const override
    {
        ++decryptCalls;
        const auto it = texts.find(body);
        // An unknown body gives a null string, which stands for a failed decipherment; the reader
        // must turn it into an error.
        return it == texts.end() ? QString() : it->second;
    }
};

// Plain bodies are read as they stand; nothing else is expected here.
class PlainCrypto : public TableCrypto {
public:
    // Lets the tests write a message as readable text and still go through the reader's
    // deciphering path.
    QString decrypt(const QByteArray& body) const override
    {
        ++decryptCalls;
        return QString::fromUtf8(body);
    }
};

// Returns null when the text is refused, so callers assert the result before using it. The text
// ends at its first zero byte; a body that contains one has to be built as a QByteArray with an
// explicit size.
std::shared_ptr<IDCMessage> read(const char* text)
{
    PlainCrypto crypto;
    platform::ErrorPtr error;
    auto message = IDCPacket::idcMessageWithData(QByteArray(text), crypto, &error);
    // The reader must give a message or an error. A null without an error would leave its caller
    // with no reason for the refusal.
    EXPECT_TRUE(message || error) << text;
    return message;
}

struct ReceivedCase {
    const char* text;
    const char* className;
    std::map<QString, QVariant> fields; // an invalid value: the field stays unset
};

// A default QVariant is invalid, which differs from a field set to an empty string. In the short
// connect answer below, bluetoothMacAddress is "" because its place was there but empty, while
// name is unset because its place never came.
const QVariant kUnset;

TEST(IDCMessageReader, ReceivedTextsGiveClassAndFields)
{
    // A text is split at its first five spaces. "02 0 PC_KEY KEY_UP EVENT 58" gives the length 02,
    // the sequence number 0, the main command, the subcommand, the type and the parameter "58".
    // The commands select the class, which then reads the parameter, often splitting it at "/&%".
    // Only the fields listed in a case are compared; others may be set without failing it.
    const std::vector<ReceivedCase> cases = {
        // A trailing space gives the sixth, empty piece.
        {"00 0 SKIN_ACT DRAG_START EVENT ", "IDCDragStartMessage", {}},
        // Spaces inside the parameter are kept.
        {"11 0 SIP KEY_VALUE EVENT a  b   c ", "IDCKeyValueMessage", {{"keyCode", QStringLiteral("a  b   c ")}}},
        // The first class of the table that claims the commands.
        {"32 0 EVENT_SHR DEVICE_CALL_EVENT EVENT ACTION/&%CALLFORWARD_CHECK/&%REQ", "IDCDeviceCallEventMessage",
         {{"type", QStringLiteral("ACTION")},
          {"incomingNumber", QStringLiteral("CALLFORWARD_CHECK")},
          {"callerName", QStringLiteral("REQ")}}},
        {"03 0 EVENT_SHR DEVICE_CALL_EVENT EVENT RNG", "IDCDeviceCallEventMessage",
         {{"type", QStringLiteral("RNG")}, {"incomingNumber", kUnset}, {"callerName", kUnset}}},
        {"18 0 EVENT_SHR DEVICE_SMS_EVENT EVENT 5550100/&%On my way", "IDCDeviceSMSEventSinkMessage",
         {{"receiverNumber", QStringLiteral("5550100")}, {"replyText", QStringLiteral("On my way")}}},
        // Unclaimed commands give the generic class.
        {"22 0 EVENT_SHR URL_SHARE EVENT http://m.example.com/", "IDCMessage",
         {{"subCommand", QStringLiteral("URL_SHARE")}}},
        // Enumerations: in the table, and outside it.
        {"04 0 SCR_SHR SCR_SHR_ENABLED EVENT 1/&%2", "IDCScreenShareEnabledMessage",
         {{"result", ScreenShareEnabledWfdRequestComplete}, {"wfdSourceStatus", ScreenShareEnabledStatusConnected}}},
        {"05 0 SCR_SHR SCR_SHR_ENABLED EVENT -1/&%4", "IDCScreenShareEnabledMessage",
         {{"result", ScreenShareEnabledWfdRequestError}, {"wfdSourceStatus", ScreenShareEnabledStatusFailed}}},
        {"01 0 STATE SRC_STATE_CHANGE EVENT 5", "IDCSrcStateChangeMessage", {{"state", IDCPSSStateSrcWork}}},
        {"01 0 STATE SRC_STATE_CHANGE EVENT 9", "IDCSrcStateChangeMessage", {{"state", kUnset}}},
        {"09 0 PC_KEY MOUSE_EVENT EVENT 9/&%1/&%2", "IDCMouseEventMessage",
         {{"mouseEventType", kUnset}, {"xPosition", 1}, {"yPosition", 2}}},
        // Only exactly "true" sets a multi-window flag.
        {"11 0 EVENT_SHR DEVICE_MULTIWINDOW_EVENT EVENT TRUE/&%true", "IDCDeviceMultiWindowEventMessage",
         {{"enable", false}, {"isThisWindow", true}}},
        // Simple and notification events need exactly five values.
        {"13 0 EVENT_SHR DEVICE_SIMPLE_EVENT EVENT 1/&%2/&%3/&%4", "IDCDeviceSimpleEventMessage",
         {{"type", kUnset}, {"idKey", kUnset}, {"notificationText", kUnset}}},
        {"21 0 EVENT_SHR DEVICE_ALARM_EVENT EVENT 1/&%2/&%3/&%4/&%5/&%6", "IDCDeviceAlarmEventMessage",
         {{"type", kUnset}, {"notificationText", kUnset}}},
        {"25 0 EVENT_SHR DEVICE_NOTIFICATION_EVENT EVENT 3/&%7/&%com.app/&%Hi/&%Text", "IDCDeviceNotificationEventMessage",
         {{"type", QStringLiteral("3")},
          {"idKey", QStringLiteral("7")},
          {"packageName", QStringLiteral("com.app")},
          {"notificationTitle", QStringLiteral("Hi")},
          {"notificationText", QStringLiteral("Text")}}},
        // The schedule entry reads by position.
        {"09 0 EVENT_SHR DEVICE_SCHEDULE_EVENT EVENT a/&%b/&%c", "IDCDeviceScheduleEventMessage",
         {{"type", QStringLiteral("a")}, {"packageName", QStringLiteral("c")}, {"notificationDefaults", kUnset}}},
        // Battery and clipboard are not split.
        {"14 0 EVENT_SHR DEVICE_BATTERY_EVENT EVENT 80/&%charging", "IDCDeviceBatteryEventMessage",
         {{"type", QStringLiteral("80/&%charging")}}},
        {"07 0 EVENT_SHR DEVICE_CLIPBOARD_EVENT EVENT a/&%b c", "IDCDeviceClipboardEventMessage",
         {{"text", QStringLiteral("a/&%b c")}}},
        // Connect answers: "x" or "*" between the sides, a short answer sets what it has.
        {"50 0 CONNECT VELOQUIN_CONN REQUEST 7000/&%/&%AA:BB/&%true/&%1080x2220/&%MOBILE/&%USB/&%Phone",
         "IDCVeloquinConnectMessage",
         {{"serverPort", 7000},
          {"wifiMacAddress", QStringLiteral("AA:BB")},
          {"shouldTryBluetoothCall", true},
          {"resolution", QSizeF(1080, 2220)},
          {"net", QStringLiteral("USB")},
          {"name", QStringLiteral("Phone")}}},
        {"46 0 CONNECT VELOQUIN_CONN REQUEST 7000/&%/&%AA:BB/&%false/&%720*1280/&%M/&%USB/&%P",
         "IDCVeloquinConnectMessage", {{"shouldTryBluetoothCall", false}, {"resolution", QSizeF(720, 1280)}}},
        {"15 0 CONNECT VELOQUIN_CONN REQUEST 7000/&%/&%AA:BB", "IDCVeloquinConnectMessage",
         {{"serverPort", 7000},
          {"bluetoothMacAddress", QStringLiteral("")},
          {"wifiMacAddress", QStringLiteral("AA:BB")},
          {"shouldTryBluetoothCall", kUnset},
          {"resolution", kUnset},
          {"name", kUnset}}},
        // The black-screen request carries its value second.
        {"08 0 SKIN_ACT REMOVE_BLACKSCREEN_REQUEST EVENT x/&%true", "IDCRemoveBlackScreenRequest",
         {{"param", QStringLiteral("true")}}},
        {"02 0 EVENT_SHR DEVICE_ROTATE_EVENT EVENT 90", "IDCDeviceRotateEventMessage", {{"degree", 90}}},
        {"03 0 EVENT_SHR DEVICE_ROTATE_CHANGED_EVENT EVENT 270", "IDCDeviceRotateChangedEventMessage",
         {{"degree", 270}}},
        {"02 0 PC_KEY KEY_UP EVENT 58", "IDCKeyUpMessage", {{"scanCode", 58}}},
        {"03 0 SKIN_ACT DEFAULT_FILETRANSFER_COUNT EVENT 250", "IDCDefaultFileTransferCountMessage",
         {{"fileCount", QStringLiteral("250")}}},
        {"04 0 EVENT_SHR DEVICE_AUTODRAGDROP_EVENT EVENT lock", "IDCDeviceAutoDragDropMessage",
         {{"lock", QStringLiteral("lock")}}},
        {"10 0 EVENT_SHR DEVICE_LAUNCH_APP_EVENT EVENT 1/&%com.app", "IDCDeviceLaunchAppEvent",
         {{"type", QStringLiteral("1")}, {"param", QStringLiteral("com.app")}}},
        {"10 0 EVENT_SHR SETTING_OVERLAY_NOTICE EVENT SHOW_PERMI", "IDCShowPermissionOverlay", {}},
        {"04 0 ALIVE ALIVE_CHECK REQUEST null", "IDCAliveCheckMessage", {}},
    };
    for (const ReceivedCase& c : cases) {
        // The text itself labels a failure, since every case runs through the same lines.
        SCOPED_TRACE(c.text);
        const auto message = read(c.text);
        // Fatal, because the checks below dereference the message.
        ASSERT_TRUE(message);
        // Compares the characters of the two names; comparing the pointers would depend on where
        // the literals are stored.
        EXPECT_STREQ(message->classInfo().name, c.className);
        // The body is kept byte for byte, whatever the fields made of it.
        EXPECT_EQ(message->receivedData(), QByteArray(c.text));
        // Fields are read by name, so a renamed key shows up here as an unset value. The
        // comparison is between QVariants, which also lets one loop check strings, numbers, flags
        // and sizes.
        for (const auto& [field, value] : c.fields)
            EXPECT_EQ(message->valueForKey(field), value) << field.toStdString();
    }
}

TEST(IDCMessageReader, BaseFieldsAndTheParameterAsReceived)
{
    // The fifth space ends the command type and everything after it is the parameter, so the two
    // spaces between p and q survive.
    const auto message = read("xx 7 SIP SHOW_SIP EVENT p  q");
    ASSERT_TRUE(message);
    // A length that cannot be read becomes 0 and does not cause a refusal.
    EXPECT_EQ(message->parameterLength(), 0); // not a number
    EXPECT_EQ(message->sequenceNumber(), 7);
    EXPECT_EQ(message->mainCommand(), QStringLiteral("SIP"));
    EXPECT_EQ(message->commandType(), QStringLiteral("EVENT"));
    EXPECT_EQ(message->parameter(), QStringLiteral("p  q"));

    // The declared length neither checks nor cuts the parameter.
    const auto declared = read("99 0 SKIN_ACT CHANGE_RESOLUTION EVENT null");
    ASSERT_TRUE(declared);
    // The 99 is stored as declared although "null" has four characters. Code that needs the real
    // size must take it from the parameter.
    EXPECT_EQ(declared->parameterLength(), 99);
    EXPECT_EQ(declared->parameter(), QStringLiteral("null"));
}

TEST(IDCMessageReader, RefusesWhatIsNoIDCMessage)
{
    // The last body needs its explicit size of 13 to get past the zero byte. It also splits into
    // six pieces, so the number of pieces alone would not get it refused.
    const std::vector<QByteArray> bodies = {
        "00 0 SKIN_ACT DRAG_START EVENT", // five pieces
        "", // the empty body of a zero length
        "hello", QByteArray("\xff\xfe\x00 1 2 3 4 5", 13), // not UTF-8
    };
    PlainCrypto crypto;
    for (const QByteArray& body : bodies) {
        // Declared inside the loop, so that an error left by one body cannot pass for that of the
        // next.
        platform::ErrorPtr error;
        EXPECT_FALSE(IDCPacket::idcMessageWithData(body, crypto, &error)) << body.toStdString();
        ASSERT_TRUE(error);
        // Domain and description are compared as literal text, so a change to either wording fails
        // here even if the constant is still used consistently.
        EXPECT_EQ(error->domain, QStringLiteral("InvalidIDCMessage"));
        EXPECT_EQ(error->description, QStringLiteral("This message does not seem to be an IDC message."));
    }
}

TEST(IDCMessageReader, OnlyAnAliveMainCommandIsTakenInTheClear)
{
    // The table cipher is used for its counter: the result alone would not show which path a body
    // took.
    TableCrypto crypto;
    // Base64 of a ciphertext can hold "ALIVE"; such a body is still deciphered.
    crypto.texts[QByteArray("x9ALIVEq+Zk0/w==")] = QStringLiteral("02 0 PC_KEY KEY_DOWN EVENT 58");
    // The error argument is left out, as it is optional.
    auto message = IDCPacket::idcMessageWithData(QByteArray("x9ALIVEq+Zk0/w=="), crypto);
    ASSERT_TRUE(message);
    // The class comes from the deciphered text in the table and not from the letters that happen
    // to stand in the body.
    EXPECT_STREQ(message->classInfo().name, "IDCKeyDownMessage");
    EXPECT_EQ(crypto.decryptCalls, 1);

    message = IDCPacket::idcMessageWithData(QByteArray("04 0 ALIVE ALIVE_CHECK REQUEST null"), crypto);
    ASSERT_TRUE(message);
    // Still 1: the alive message did not go to the cipher. The table has no entry for it either,
    // so deciphering would have produced no message.
    EXPECT_EQ(crypto.decryptCalls, 1);

    // Plain text of any other command is deciphered, which fails.
    platform::ErrorPtr error;
    EXPECT_FALSE(IDCPacket::idcMessageWithData(QByteArray("02 0 PC_KEY KEY_DOWN EVENT 58"), crypto, &error));
    // The body was offered to the cipher and was not in the table. The null text that came back is
    // reported as an invalid message.
    EXPECT_EQ(crypto.decryptCalls, 2);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, IDCInvalidMessageErrorDomain);
}

TEST(IDCMessageRegistry, CommandTableOrderAndLookup)
{
    // The order is part of the behaviour, since a lookup returns the first class that claims a
    // pair of commands. Moving an entry can change which class a received text gets, and a new
    // class must be added here at its place in the table.
    const std::vector<const char*> order = {
        "IDCEnableScreenShareMessage", "IDCKeyValueMessage", "IDCDeviceSimpleEventMessage",
        "IDCDeviceAlarmEventMessage", "IDCFileShareStopMessage", "IDCMediaShareStartMessage",
        "IDCMediaShareStopMessage", "IDCDeviceScheduleEventMessage", "IDCDragDropMessage",
        "IDCWebContentShareMessage", "IDCDeviceChangeResolutionMessage", "IDCVeloquinConnectMessage",
        "IDCDeviceBatteryEventMessage", "IDCOpenVeloquinFileBrowser", "IDCHideSIPMessage", "IDCMouseEventMessage",
        "IDCSinkStateChangeMessage", "IDCSrcStateChangeMessage", "IDCKeyDownMessage", "IDCFileShareStartMessage",
        "IDCRemoveBlackScreenRequest", "IDCFileListShareMessage", "IDCOpenFieTransferHistoryMessage",
        "IDCDeviceCallEventMessage", "IDCVeloquinDisconnectMessage", "IDCDeviceSMSEventSinkMessage",
        "IDCKeyUpMessage", "IDCAliveCheckMessage", "IDCDeviceMultiWindowEventMessage",
        "IDCScreenShareEnabledMessage", "IDCShowSIPMessage", "IDCDragStartMessage", "IDCLockKeyStateMessage",
        "IDCDragCountMessage", "IDCDefaultFileTransferCountMessage", "IDCFileShareFinishMessage",
        "IDCDeviceNotificationEventMessage", "IDCDeviceClipboardEventMessage", "IDCDeviceAutoDragDropMessage",
        "IDCDeviceLaunchAppEvent", "IDCDeviceRotateEventMessage", "IDCDeviceRotateChangedEventMessage",
        "IDCShareUrlMessage", "IDCDeviceShowTipForderTransferMessage", "IDCShowPermissionOverlay"};
    const auto& classes = IDCMessage::registeredClasses();
    // Fatal, so that the loop never indexes a table of a different length.
    ASSERT_EQ(classes.size(), order.size());
    for (size_t i = 0; i < order.size(); ++i) {
        EXPECT_STREQ(classes[i].className, order[i]);
        // Each class's own commands find it, and a new instance carries them.
        const IDCMessageClass& found = IDCMessage::classForMainCommand(classes[i].mainCommand, classes[i].subCommand);
        // Finding the class by its own commands also proves that no earlier entry claims the same
        // pair and hides it.
        EXPECT_STREQ(found.className, order[i]);
        // make() builds an instance without any received text, so the commands checked below come
        // from the class itself.
        const auto message = classes[i].make();
        EXPECT_EQ(message->mainCommand(), classes[i].mainCommand);
        EXPECT_EQ(message->subCommand(), classes[i].subCommand);
        // A new message starts at sequence number 0, the value that most of the received texts
        // above carry as well.
        EXPECT_EQ(message->sequenceNumber(), 0);
    }
    // An unknown subcommand falls back to the generic class even though other classes use the same
    // main command; both parts have to match.
    EXPECT_STREQ(IDCMessage::classForMainCommand(QStringLiteral("EVENT_SHR"), QStringLiteral("DEVICE_SERVEY_LOG_EVENT"))
                     .className,
                 "IDCMessage");
    // The lookup respects case: PC_KEY with KEY_DOWN names a class, the same words in small
    // letters do not.
    EXPECT_STREQ(IDCMessage::classForMainCommand(QStringLiteral("pc_key"), QStringLiteral("key_down")).className,
                 "IDCMessage");
    // The two types are set by the class and not by the caller: a connect message expects an
    // answer, while a key press is an event that is sent and done with.
    EXPECT_EQ(IDCVeloquinConnectMessage().commandType(), IDCCommandTypeRequest);
    EXPECT_EQ(IDCKeyDownMessage().commandType(), IDCCommandTypeEvent);
}

TEST(IDCMessageLogForm, MouseTrafficStaysOutAndFormsNameTheText)
{
    // Whether a message is logged can be asked of a new instance, as the answer here does not need
    // any field to be set.
    EXPECT_FALSE(IDCMouseEventMessage().shouldLogMessage());
    EXPECT_TRUE(IDCKeyDownMessage().shouldLogMessage());

    // Built here and not received, so its description has a "string" line with the text it would
    // send. The received message further down shows an "originalString" line.
    IDCKeyDownMessage built;
    built.setScanCode(58);
    const QStringList builtLines = built.description().split(QLatin1Char('\n'));
    // Fatal, as the lines are indexed below.
    ASSERT_EQ(builtLines.size(), 3);
    // Only the start is compared, because the object's address follows and differs from run to
    // run.
    EXPECT_TRUE(builtLines[0].startsWith(QStringLiteral("<IDCKeyDownMessage: 0x")));
    // 02 is the length of the parameter "58", worked out from the scan code, and 0 is the sequence
    // number of a new message.
    EXPECT_EQ(builtLines[1], QStringLiteral("string: 02 0 PC_KEY KEY_DOWN EVENT 58"));
    EXPECT_TRUE(builtLines[2].startsWith(QStringLiteral("dictionary: ")));
    // Looks only for the field's name, so the exact layout of the dictionary stays free to change.
    EXPECT_TRUE(builtLines[2].contains(QStringLiteral("scanCode")));

    const auto received = read("02 0 PC_KEY KEY_UP EVENT 59");
    ASSERT_TRUE(received);
    // The line breaks on both sides make sure that the received text fills a whole line and is
    // followed by another one.
    EXPECT_TRUE(received->description().contains(QStringLiteral("\noriginalString: 02 0 PC_KEY KEY_UP EVENT 59\n")));
}

TEST(IDCEatString, LeadingSeparatorsDroppedRestKept)
{
    struct Case {
        // The text to parse, the separator, the piece expected back and what must remain in the
        // text.
        QString text, separator, eaten, rest;
    };
    // In "   a  b" the three leading spaces are dropped, "a" is returned and the one space that
    // ended it is consumed, so " b" remains. In "a " the separator at the end still closes the
    // piece and leaves an empty rest.
    const std::vector<Case> cases = {
        {"a b c", " ", "a", "b c"},
        {"   a  b", " ", "a", " b"},
        {"abc", " ", QString(), "abc"}, // no separator: nothing, unchanged
        {"  abc", " ", QString(), "abc"}, // leading separators are still dropped
        {"/&%/&%x/&%y", "/&%", "x", "y"},
        {"a ", " ", "a", ""},
    };
    for (const Case& c : cases) {
        // A copy, because the parser shortens the string it is given.
        QString text = c.text;
        const QString eaten = EatString::eatStringUntilSeparator(text, c.separator);
        EXPECT_EQ(eaten, c.eaten) << c.text.toStdString();
        // Qt treats a null and an empty QString as equal, so the comparison above cannot tell "no
        // separator found" from an empty piece. This check can.
        EXPECT_EQ(eaten.isNull(), c.eaten.isNull()) << c.text.toStdString();
        // What is left in the text is as much a result as the piece, since the next call continues
        // from it.
        EXPECT_EQ(text, c.rest) << c.text.toStdString();
    }
}

TEST(IDCText, PlatformReadingsOfNumbersAndFlags)
{
    // Leading blanks are skipped, the sign is kept and reading stops at the first character that
    // is no digit. Text after the number is not an error.
    EXPECT_EQ(IDCText::intValue(QStringLiteral(" -12abc")), -12);
    // With no digits at all the result is 0, so a caller cannot tell this from a real "0".
    EXPECT_EQ(IDCText::intValue(QStringLiteral("abc")), 0);
    // A value too large for 32 bits is held at the largest int, 2^31 - 1, and does not wrap round.
    EXPECT_EQ(IDCText::intValue(QStringLiteral("99999999999")), 2147483647);
    // Reading stops at the "&", which lets a number be taken from the front of a longer parameter.
    EXPECT_EQ(IDCText::longLongValue(QStringLiteral("1048576&x=1")), 1048576);
    EXPECT_TRUE(IDCText::boolValue(QStringLiteral("true")));
    // Flags read this way accept more than one spelling, unlike the multi-window flags above,
    // which only the exact "true" sets.
    EXPECT_TRUE(IDCText::boolValue(QStringLiteral("YES")));
    // The leading zeros are passed over and the 7 decides, whereas a lone "0" below is false.
    EXPECT_TRUE(IDCText::boolValue(QStringLiteral("007")));
    EXPECT_FALSE(IDCText::boolValue(QStringLiteral("false")));
    EXPECT_FALSE(IDCText::boolValue(QStringLiteral("0")));
}

} // namespace
