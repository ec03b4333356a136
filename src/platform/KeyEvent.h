// The key event the application's windows post as "PSS_SEND_KEY_DOWN" and
// "PSS_SEND_KEY_UP" for the keyboard sharing channel to send to the phone.
#pragma once

#include <QMetaType>
#include <QString>
#include <QVariant>
#include <Qt>

#include <optional>

class QKeyEvent;

namespace platform {

inline constexpr char kSendKeyDownNotification[] = "PSS_SEND_KEY_DOWN";
inline constexpr char kSendKeyUpNotification[] = "PSS_SEND_KEY_UP";
// User-info keys under which the notifications carry a KeyEvent.
inline constexpr char kKeyDownScanCodeKey[] = "KeyDownScanCode";
inline constexpr char kKeyUpScanCodeKey[] = "KeyUpScanCode";

struct KeyEvent {
    std::optional<quint16> keyCode;  // virtual key code (KeyMap); none for keys it does not know
    quint32 scanCode = 0;            // native scan code (XKB keycode), 0 when the event has none
    int qtKey = 0;
    Qt::KeyboardModifiers modifiers;
    QString text;
    bool isARepeat = false;

    static KeyEvent fromQKeyEvent(const QKeyEvent& event);

    // For notification user info.
    QVariant toVariant() const { return QVariant::fromValue(*this); }
    // None when the value holds no KeyEvent.
    static std::optional<KeyEvent> fromVariant(const QVariant& value);

    bool operator==(const KeyEvent&) const = default;
};

}  // namespace platform

Q_DECLARE_METATYPE(platform::KeyEvent)
