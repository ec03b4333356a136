// The key exchange's shared password picked from the MAC address text.
#include "KMS/KMSSharedPassword.h"

#include <gtest/gtest.h>

TEST(KMSSharedPassword, PicksSixHexDigitsAtThePositions)
{
    const QList<int> positions = KMSSharedPassword::defaultPositions();
    EXPECT_EQ(KMSSharedPassword::passwordFromMacAddress("02:00:00:AB:CD:EF", positions), QString("ABCDEF"));
    EXPECT_EQ(KMSSharedPassword::passwordFromMacAddress("02:00:00:AB:CD:EF", {0, 1, 3, 4, 6, 7}), QString("020000"));
    const struct {
        const char* mac;
        QList<int> positions;
    } refused[] = {
        {"", positions},                           // no MAC address
        {"02:00:00:AB:CD", positions},             // too short for the positions
        {"02:00:00:AB:CD:EF", {2, 9, 10, 12, 13, 15}}, // a separator is no digit
        {"02:00:00:AB:CD:EF", {9, 10, 12, 13, 15}},    // five positions
        {"02:00:00:AB:CD:EF", {-1, 10, 12, 13, 15, 16}},
    };
    for (const auto& c : refused)
        EXPECT_FALSE(KMSSharedPassword::passwordFromMacAddress(c.mac, c.positions)) << c.mac;
}

TEST(KMSSharedPassword, ALoopbackConnectionAlwaysHasAMacTextAndAnAddressNoInterfaceHoldsHasNone)
{
    // The Wi-Fi interface's text where there is one, else the loopback interface's.
    const QString loopback = KMSSharedPassword::macAddressTextForLocalHost(QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(KMSSharedPassword::passwordFromMacAddress(loopback, KMSSharedPassword::defaultPositions())) << loopback.toStdString();
    EXPECT_TRUE(KMSSharedPassword::macAddressTextForLocalHost(QStringLiteral("192.0.2.1")).isEmpty());
}
