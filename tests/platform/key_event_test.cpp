// The posted key event: what a QKeyEvent gives, and the trip through user info.
#include "platform/KeyEvent.h"

#include <QKeyEvent>
#include <QVariantMap>
#include <gtest/gtest.h>

using platform::KeyEvent;

TEST(KeyEvent, TakesCodesModifiersTextAndRepeatFromTheQtEvent)
{
    // XKB keycode 38 is evdev 30, the key at the position of A (virtual 0).
    const QKeyEvent native(QEvent::KeyPress, Qt::Key_A, Qt::ShiftModifier, 38, 0x41, 0, QStringLiteral("A"), true);
    const KeyEvent a = KeyEvent::fromQKeyEvent(native);
    EXPECT_EQ(a.keyCode, 0);
    EXPECT_EQ(a.scanCode, 38u);
    EXPECT_EQ(a.qtKey, int(Qt::Key_A));
    EXPECT_EQ(a.modifiers, Qt::ShiftModifier);
    EXPECT_EQ(a.text, QStringLiteral("A"));
    EXPECT_TRUE(a.isARepeat);

    // No native scan code (offscreen, synthesized): the Qt key decides.
    const KeyEvent ret = KeyEvent::fromQKeyEvent(QKeyEvent(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier));
    EXPECT_EQ(ret.keyCode, 36);
    EXPECT_EQ(ret.scanCode, 0u);
    EXPECT_FALSE(ret.isARepeat);
    EXPECT_EQ(KeyEvent::fromQKeyEvent(QKeyEvent(QEvent::KeyPress, Qt::Key_LaunchMail, Qt::NoModifier)).keyCode,
              std::nullopt);
}

TEST(KeyEvent, TravelsInNotificationUserInfo)
{
    KeyEvent key;
    key.keyCode = 122;
    key.qtKey = Qt::Key_F1;
    key.modifiers = Qt::ControlModifier;
    const QVariantMap userInfo{{QString::fromLatin1(platform::kKeyDownScanCodeKey), key.toVariant()}};
    EXPECT_EQ(KeyEvent::fromVariant(userInfo.value(QString::fromLatin1(platform::kKeyDownScanCodeKey))), key);
    EXPECT_EQ(KeyEvent::fromVariant(userInfo.value(QStringLiteral("missing"))), std::nullopt);
    EXPECT_EQ(KeyEvent::fromVariant(QVariant(42)), std::nullopt);
}
