// Data-common bodies: the classes chosen by name and type, the bodies the
// computer writes, the shapes it reads, and the bodies it drops.
#include "KMS/KMSDataCommonMessages.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

namespace {


// Checks data-common bodies in both directions: messages filled through setters are compared with
// the expected JSON, and JSON text is turned into typed messages. Receiving takes two steps, text
// to map and map to message, and this helper returns null when either one refuses, so null is the
// one sign of a dropped body. A kind that is not known is not dropped but becomes a general class
// chosen by its TYPE. The table of message classes is shared by the whole process, so the
// registration in the last test stays in force after it.
KMSDataCommonMessage::Ptr received(const char* text)
{
    const auto body = KMSDataCommonMessage::dictionaryWithJSONData(text);
    return body ? KMSDataCommonMessage::messageWithDictionary(*body) : nullptr;
}

// Compares as parsed JSON: key order is not significant.
void expectBody(const KMSDataCommonMessage& message, const char* expected)
{
    // Text that does not parse becomes an empty object and so fails against an expected body with
    // members. Value types count as well: true and "true" differ.
    EXPECT_EQ(QJsonDocument::fromJson(message.jsonData()).object(), QJsonDocument::fromJson(expected).object())
        << message.jsonData().constData();
}

} // namespace

TEST(KMSDataCommon, BodiesTheComputerWrites)
{
    expectBody(*KMSTerminalInfoRequestMessage::standardRequest(),
               R"({"TYPE":"REQ","MSG":"TerminalInfo","PARAM":["IMEI","IMSI","ModelName","MouseSpeed","Display"]})");

    // PARAM is a bare string here, not an array as in the terminal-info request.
    KMSFeatureListRequestMessage features;
    features.setParam(KMSFeatureFileTransferSupported);
    expectBody(features, R"({"TYPE":"REQ","MSG":"FeatureList","PARAM":"KMS_FT_SUPPORTED"})");

    // The flag goes out as the text "true", while the keyboard locks below are real JSON booleans;
    // a reader of these bodies has to keep the two apart.
    KMSHookStateEventMessage hook;
    hook.setIsHooking(true);
    expectBody(hook, R"({"TYPE":"NOTI","MSG":"HOOK_STATE_EVENT","PARAM":{"IsHooking":"true"}})");

    KMSKeyboardStateMessage keyboard;
    keyboard.setLocks(false, false, false);
    expectBody(keyboard, R"({"TYPE":"NOTI","MSG":"KeyboardState","PARAM":{"CapsLock":false,"ScrollLock":false,"NumLock":false}})");

    KMSTypeFileTransferMessage sendFile;
    sendFile.setSender(QStringLiteral("DashBoard"));
    expectBody(sendFile, R"({"TYPE":"NOTI","MSG":"SEND_FILE_NOTIFICATION","PARAM":{"Sender":"DashBoard"}})");

    // RESULT false together with an error is what brings the REASON object into the body.
    KMSInitFileTransferResponseMessage refusal;
    refusal.setTransferId(7);
    refusal.setResult(false);
    refusal.setError(KMSError::userCanceledError());
    expectBody(refusal, R"({"TYPE":"RESP","MSG":"InitFileTransfer","PARAM":{"TransferID":7},"RESULT":false,)"
                        R"("REASON":{"Code":401,"Message":"User canceled"}})");

    // Refusing a drag goes out as a notification, yet with the same TransferID, RESULT and REASON
    // members as a response.
    KMSDragDropFileTransferNotificationMessage dragRefusal;
    dragRefusal.setTransferId(7);
    dragRefusal.setResult(false);
    dragRefusal.setError(KMSError::userCanceledError());
    expectBody(dragRefusal, R"({"TYPE":"NOTI","MSG":"DragDropFileTransfer","PARAM":{"TransferID":7},"RESULT":false,)"
                            R"("REASON":{"Code":401,"Message":"User canceled"}})");

    // No result is set here: a new response counts as accepted, and without an error REASON is
    // left out altogether.
    KMSInitFileTransferResponseMessage accept;
    accept.setTransferId(3);
    expectBody(accept, R"({"TYPE":"RESP","MSG":"InitFileTransfer","PARAM":{"TransferID":3},"RESULT":true})");

    // The caller gives only the address, name and IP; KmsVer and Extra are filled in by the
    // message itself.
    expectBody(*KMSSinkInfoResponseMessage::responseWith("AA:BB", "host", "10.0.0.2"),
               R"({"TYPE":"RESP","MSG":"SinkInfo","RESULT":true,"PARAM":{"MAC":"AA:BB","Name":"host",)"
               R"("IP":"10.0.0.2","KmsVer":"KMS_3.0","Extra":"PC"}})");

    // The computer writes width and height directly under PARAM. A received body must nest them
    // under Display and Resolution, and this flat form is refused there.
    KMSDisplayChangedNotificationMessage display;
    display.setWidth(1080);
    display.setHeight(1920);
    expectBody(display, R"({"TYPE":"NOTI","MSG":"DisplayChanged","PARAM":{"Width":1080,"Height":1920}})");

    KMSInitFileTransferRequestMessage offer;
    offer.setTransferId(1);
    auto file = std::make_shared<KMSFileInfo>();
    file->setFileName(QStringLiteral("a.txt"));
    file->setFileSize(12);
    // An empty string that is not null is written as "", so the member is present in the body.
    file->setParentFolder(QString(""));
    offer.setFileInfos({file});
    expectBody(offer, R"({"TYPE":"REQ","MSG":"InitFileTransfer","PARAM":{"TransferID":1,)"
                      R"("FileInfo":[{"ParentFolder":"","Name":"a.txt","Size":12}]}})");
}

TEST(KMSDataCommon, ClassesByNameAndType)
{
    // Name and type have to match together. InitFileTransfer is known as a request and a response,
    // but as a notification it falls back to the general class. KeyboardState has a class for
    // writing, yet a received one is general too. With an unknown TYPE even a known name gives
    // only the root class.
    const struct {
        const char* body;
        const char* className;
    } cases[] = {
        {R"({"TYPE":"RESP","MSG":"TerminalInfo","RESULT":true,"PARAM":{"IMEI":"x"}})", "KMSTerminalInfoResponseMessage"},
        {R"({"TYPE":"REQ","MSG":"SinkInfo","PARAM":["MAC"]})", "KMSSinkInfoRequestMessage"},
        {R"({"TYPE":"NOTI","MSG":"MouseSpeed","PARAM":{"SettingNum":4}})", "KMSMouseSpeedChangedNotificationMessage"},
        {R"({"TYPE":"NOTI","MSG":"DragReady"})", "KMSDragReadyNotificationMessage"},
        {R"({"TYPE":"NOTI","MSG":"InitFileTransfer","PARAM":{}})", "KMSDataCommonNotificationMessage"},
        {R"({"TYPE":"NOTI","MSG":"KeyboardState","PARAM":{"CapsLock":true}})", "KMSDataCommonNotificationMessage"},
        {R"({"TYPE":"REQ","MSG":"Unknown"})", "KMSDataCommonRequestMessage"},
        {R"({"TYPE":"RESP","MSG":"Unknown","RESULT":false})", "KMSDataCommonResponseMessage"},
        {R"({"TYPE":"OTHER","MSG":"DragReady"})", "KMSDataCommonMessage"},
        {R"({"TYPE":"NOTI","MSG":"DEVICE_LAUNCH_APP_EVENT","PARAM":{"NotiType":2,"PkgName":"p"}})", "KMSDeviceLaunchAppEvent"},
    };
    for (const auto& c : cases) {
        const KMSDataCommonMessage::Ptr message = received(c.body);
        ASSERT_TRUE(message) << c.body;
        // Compares the text of the names, since equal names need not share one address.
        EXPECT_STREQ(message->classInfo().name, c.className) << c.body;
    }
}

TEST(KMSDataCommon, ReceivedShapes)
{
    // The cast gives null both for a dropped body and for a wrong class, so the assertion after
    // each cast covers both.
    const auto display = std::dynamic_pointer_cast<KMSDisplayChangedNotificationMessage>(
        received(R"({"TYPE":"NOTI","MSG":"DisplayChanged","PARAM":{"Display":{"Resolution":{"Width":1080,"Height":1920}}}})"));
    ASSERT_TRUE(display);
    EXPECT_EQ(display->width(), 1080);
    EXPECT_EQ(display->height(), 1920);

    const auto features = std::dynamic_pointer_cast<KMSFeatureListResponseMessage>(
        received(R"({"TYPE":"RESP","MSG":"FeatureList","PARAM":{"Version":"1","Feature":["KMS_FT_SUPPORTED"]},"RESULT":true})"));
    ASSERT_TRUE(features);
    EXPECT_TRUE(features->supportsFileTransferFolder());
    // An empty feature list is a valid answer and must still give a message; only the capability
    // is off.
    const auto noFeatures = std::dynamic_pointer_cast<KMSFeatureListResponseMessage>(
        received(R"({"TYPE":"RESP","MSG":"FeatureList","PARAM":{"Version":"1","Feature":[]},"RESULT":true})"));
    ASSERT_TRUE(noFeatures);
    EXPECT_FALSE(noFeatures->supportsFileTransferFolder());

    // Names arrive as sent: the path in the first and the folder mark in the second are neither
    // split nor stripped at this stage.
    const auto drag = std::dynamic_pointer_cast<KMSDragStartNotificationMessage>(received(
        R"({"TYPE":"NOTI","MSG":"DragStart","PARAM":{"TransferID":9,"FileInfo":[{"Name":"a/b/c.txt","Size":3},{"Name":"d:@@:","Size":0,"ParentFolder":"p"}]}})"));
    ASSERT_TRUE(drag);
    EXPECT_EQ(drag->transferId(), 9);
    ASSERT_EQ(drag->fileInfos().size(), 2);
    EXPECT_EQ(drag->fileInfos()[0]->fileName(), "a/b/c.txt");
    EXPECT_EQ(drag->fileInfos()[0]->fileSize(), 3);
    // A missing ParentFolder reads as a null string, which stays distinct from one sent as "".
    EXPECT_TRUE(drag->fileInfos()[0]->parentFolder().isNull());
    EXPECT_EQ(drag->fileInfos()[1]->parentFolder(), "p");

    const auto refused = std::dynamic_pointer_cast<KMSInitFileTransferResponseMessage>(received(
        R"({"TYPE":"RESP","MSG":"InitFileTransfer","PARAM":{"TransferID":2},"RESULT":false,"REASON":{"Code":401,"Message":"no"}})"));
    ASSERT_TRUE(refused);
    EXPECT_FALSE(refused->result());
    ASSERT_TRUE(refused->error());
    EXPECT_EQ(refused->error()->code(), 401);
    EXPECT_EQ(refused->error()->message(), "no");
}

TEST(KMSDataCommon, ReceivedBodiesSerialiseUnchanged)
{
    // Holds members the class has no use for, a null, and RESULT as the number 1. Writing it again
    // must keep them all, without turning 1 into true.
    const char* body = R"({"TYPE":"RESP","MSG":"InitFileTransfer","PARAM":{"TransferID":2,"Extra":[1,"x"]},"RESULT":1,"Other":null})";
    const KMSDataCommonMessage::Ptr message = received(body);
    ASSERT_TRUE(message);
    EXPECT_EQ(QJsonDocument::fromJson(message->jsonData()).object(), QJsonDocument::fromJson(body).object());
}

TEST(KMSDataCommon, MalformedBodiesAreDropped)
{
    // Unlike an unknown kind, a known kind with unusable parameters is dropped and does not fall
    // back to the general class. The numbers sit at the edges: -2147483649 is one below the
    // smallest 32-bit int, and 1e30 is beyond any integer type here. A refusal whose REASON lacks
    // its Message is dropped too.
    const char* cases[] = {
        "not json",
        "[1,2]",
        "\xFF\xFE{}",
        R"({"TYPE":"NOTI","MSG":"DisplayChanged","PARAM":{"Width":1080,"Height":1920}})", // flat form on receipt
        R"({"TYPE":"NOTI","MSG":"DisplayChanged","PARAM":{"Display":{"Resolution":{"Width":"1080","Height":1}}}})",
        R"({"TYPE":"NOTI","MSG":"DisplayChanged","PARAM":"x"})",
        // Sizes beyond an int: 2^32 + 1080 is no width of 1080.
        R"({"TYPE":"NOTI","MSG":"DisplayChanged","PARAM":{"Display":{"Resolution":{"Width":4294968376,"Height":1920}}}})",
        R"({"TYPE":"NOTI","MSG":"DisplayChanged","PARAM":{"Display":{"Resolution":{"Width":1080,"Height":-2147483649}}}})",
        R"({"TYPE":"NOTI","MSG":"DisplayChanged","PARAM":{"Display":{"Resolution":{"Width":1e30,"Height":1920}}}})",
        R"({"TYPE":"REQ","MSG":7})",
        R"({"TYPE":"REQ","MSG":"InitFileTransfer","PARAM":"x"})",
        R"({"TYPE":"REQ","MSG":"InitFileTransfer","PARAM":{"TransferID":1,"FileInfo":[1]}})",
        R"({"TYPE":"REQ","MSG":"InitFileTransfer","PARAM":{"TransferID":1}})",
        R"({"TYPE":"RESP","MSG":"InitFileTransfer","PARAM":{"TransferID":1}})", // no RESULT
        R"({"TYPE":"RESP","MSG":"InitFileTransfer","PARAM":{"TransferID":1},"RESULT":false,"REASON":{"Code":1}})",
        R"({"TYPE":"RESP","MSG":"FeatureList","PARAM":{"Version":"1","Feature":[1]},"RESULT":true})",
        R"({"TYPE":"NOTI","MSG":"MouseSpeed","PARAM":{}})",
    };
    for (const char* body : cases)
        EXPECT_FALSE(received(body)) << body;
}

namespace {
// A kind another area registers for itself.
class TestTransferStateMessage : public KMSDataCommonNotificationMessage {
    // Ties the class to its base and to the MSG text that the lookup matches.
    VQ_KMS_NAMED(TestTransferStateMessage, KMSDataCommonNotificationMessage, "TestTransferState")
};
} // namespace

TEST(KMSDataCommon, OtherAreasRegisterTheirKinds)
{
    const char* body = R"({"TYPE":"NOTI","MSG":"TestTransferState"})";
    // This has to come before the registration, which the test does not undo; until then the name
    // is unknown and gives the general notification.
    EXPECT_STREQ(received(body)->classInfo().name, "KMSDataCommonNotificationMessage");
    KMSDataCommonMessage::registerMessageClass(MCMessageClass::of<TestTransferStateMessage>());
    // Registering the same class twice must do no harm.
    KMSDataCommonMessage::registerMessageClass(MCMessageClass::of<TestTransferStateMessage>());
    EXPECT_STREQ(received(body)->classInfo().name, "TestTransferStateMessage");
    // The class derives from the notification base, so it answers for NOTI only; a request of the
    // same name stays general.
    EXPECT_STREQ(received(R"({"TYPE":"REQ","MSG":"TestTransferState"})")->classInfo().name, "KMSDataCommonRequestMessage");
}
