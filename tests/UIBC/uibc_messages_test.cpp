// Byte images of the UIBC generic input packets.
#include "UIBC/UIBCMessages.h"

#include <gtest/gtest.h>

namespace {

QByteArray bytes(std::initializer_list<unsigned char> list)
{
    QByteArray out;
    for (unsigned char b : list)
        out.append(char(b));
    return out;
}

TEST(UIBCMessages, SinglePointerDown)
{
    const UIBCMouseDownMessage message(540, 960);
    const QByteArray expected = bytes({
        0x00,       // version 0, no timestamp
        0x00,       // input category: generic
        0x00, 0x0D, // total length 13
        0x00,       // type: down
        0x00, 0x06, // describe length 6
        0x01,       // one pointer
        0x00,       // pointer id 0
        0x02, 0x1C, // x 540
        0x03, 0xC0, // y 960
    });
    EXPECT_EQ(message.data(), expected);
}

TEST(UIBCMessages, SinglePointerUpAndMoveTypes)
{
    EXPECT_EQ(UIBCMouseUpMessage(1, 2).data()[4], char(0x01));
    EXPECT_EQ(UIBCMouseMoveMessage(1, 2).data()[4], char(0x02));
}

TEST(UIBCMessages, HomeKeyDownAndUp)
{
    UIBCKeyDownMessage down;
    down.setAsHomeKey();
    const QByteArray expected = bytes({
        0x00,       // version 0, no timestamp
        0x00,       // input category: generic
        0x00, 0x0C, // total length 12
        0x03,       // type: key down
        0x00, 0x05, // describe length 5
        0x00,       // reserved
        0xFF, 0x1A, // key code 1: Home
        0x00, 0x00, // key code 2
    });
    EXPECT_EQ(down.data(), expected);

    UIBCKeyUpMessage up;
    up.setAsHomeKey();
    QByteArray expectedUp = expected;
    expectedUp[4] = char(0x04); // type: key up
    EXPECT_EQ(up.data(), expectedUp);
}

TEST(UIBCMessages, KeyPresetsDifferInTheSecondByte)
{
    const struct {
        void (UIBCKeyMessage::*preset)();
        unsigned char secondByte;
    } cases[] = {
        {&UIBCKeyMessage::setAsMenuKey, 0x19},
        {&UIBCKeyMessage::setAsHomeKey, 0x1A},
        {&UIBCKeyMessage::setAsBackKey, 0x1B},
        {&UIBCKeyMessage::setAsAppSwitchKey, 0x1F},
    };
    for (const auto& c : cases) {
        UIBCKeyDownMessage message;
        (message.*c.preset)();
        const QByteArray data = message.data();
        ASSERT_EQ(data.size(), 12);
        EXPECT_EQ(quint8(data[8]), 0xFF);
        EXPECT_EQ(quint8(data[9]), c.secondByte);
        EXPECT_EQ(data.mid(10), bytes({0x00, 0x00}));
    }
}

TEST(UIBCMessages, TwoPointerMove)
{
    const UIBCDoubleMouseMoveMessage message(500, 900, 580, 1020);
    const QByteArray expected = bytes({
        0x00,       // version 0, no timestamp
        0x00,       // input category: generic
        0x00, 0x12, // total length 18
        0x02,       // type: move
        0x00, 0x0B, // describe length 11
        0x02,       // two pointers
        0x01,       // first pointer id 1
        0x01, 0xF4, // x 500
        0x03, 0x84, // y 900
        0x00,       // second pointer id 0
        0x02, 0x44, // x 580
        0x03, 0xFC, // y 1020
    });
    EXPECT_EQ(message.data(), expected);
}

TEST(UIBCMessages, CoordinatesGoOutAsTheirLow16Bits)
{
    const UIBCMouseMoveMessage message(70000, -2);
    const QByteArray expected = bytes({
        0x00, 0x00, 0x00, 0x0D, 0x02, 0x00, 0x06, 0x01, 0x00,
        0x11, 0x70, // x 70000 -> 4464
        0xFF, 0xFE, // y -2 -> its two's complement
    });
    EXPECT_EQ(message.data(), expected);
}

} // namespace
