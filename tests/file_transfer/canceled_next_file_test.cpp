// The notification that declines one offered file, as the bytes the phone reads.
#include "KMS/KMSDataCommonMessages.h"

#include <gtest/gtest.h>

TEST(KMSCanceledOneFileNotificationMessage, SerialisesAsItsByteImage)
{
    KMSCanceledOneFileNotificationMessage message;
    message.setTransferId(7);
    message.setFileName(QStringLiteral("a.jpg"));
    const QByteArray expected = QByteArray("{")
                                + "\"MSG\":\"CanceledNextFile\","    // the notification's name
                                + "\"PARAM\":{"                      // its two required parameters
                                + "\"Name\":\"a.jpg\","              // the declined entry's name
                                + "\"TransferID\":7"                 // the offered set's transfer id
                                + "},"
                                + "\"TYPE\":\"NOTI\""                // a data-common notification
                                + "}";
    EXPECT_EQ(message.jsonData(), expected);

    // Read back through the registry, it is the same class with the same fields.
    const auto body = KMSDataCommonMessage::dictionaryWithJSONData(expected);
    ASSERT_TRUE(body);
    const auto read = std::dynamic_pointer_cast<KMSCanceledOneFileNotificationMessage>(
        KMSDataCommonMessage::messageWithDictionary(*body));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->transferId(), 7);
    EXPECT_EQ(read->fileName(), QStringLiteral("a.jpg"));
}
