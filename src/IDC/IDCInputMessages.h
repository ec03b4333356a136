// Keys, lock-key state and wheel events for the phone, and the phone's
// soft-keyboard notices.
#pragma once

#include "IDC/IDCMessage.h"

#include <QVariantMap>

// Wheel event types, held by name; the number is what travels.
extern const QString IDCMouseEventScrollUp; // 7
extern const QString IDCMouseEventScrollDown; // 8
extern const QString IDCMouseEventScrollLeft; // 11
extern const QString IDCMouseEventScrollRight; // 12

// A key press by the phone's key code.
class IDCKeyDownMessage : public IDCMessage {
    VQ_IDC_MESSAGE(IDCKeyDownMessage, IDCMessage)
public:
    static QString classMainCommand() { return QStringLiteral("PC_KEY"); }
    static QString classSubCommand() { return QStringLiteral("KEY_DOWN"); }
    static DictionaryPrototypes dictionaryPrototypes();

    VQ_IDC_NUMBER_PROPERTY(scanCode, setScanCode, "scanCode")

protected:
    QString parameterFromFields() const override;
    void readParameter() override;
};

class IDCKeyUpMessage : public IDCKeyDownMessage {
    VQ_IDC_MESSAGE(IDCKeyUpMessage, IDCKeyDownMessage)
public:
    static QString classSubCommand() { return QStringLiteral("KEY_UP"); }
};

class IDCLockKeyStateMessage : public IDCMessage {
    VQ_IDC_MESSAGE(IDCLockKeyStateMessage, IDCMessage)
public:
    static QString classMainCommand() { return QStringLiteral("PC_KEY"); }
    static QString classSubCommand() { return QStringLiteral("LOCK_KEY_STATE"); }
    static DictionaryPrototypes dictionaryPrototypes();

    VQ_IDC_TEXT_PROPERTY(numLockState, setNumLockState, "numLockState")
    VQ_IDC_TEXT_PROPERTY(capsLockState, setCapsLockState, "capsLockState")
    VQ_IDC_TEXT_PROPERTY(scrollLockState, setScrollLockState, "scrollLockState")

protected:
    QString parameterFromFields() const override;
    void readParameter() override;
};

// A wheel event at a phone-pixel position; too frequent to log.
class IDCMouseEventMessage : public IDCMessage {
    VQ_IDC_MESSAGE(IDCMouseEventMessage, IDCMessage)
public:
    static QString classMainCommand() { return QStringLiteral("PC_KEY"); }
    static QString classSubCommand() { return QStringLiteral("MOUSE_EVENT"); }
    static DictionaryPrototypes dictionaryPrototypes();
    static const QVariantMap& mouseEventTypeTable();

    // A name of the table above; null while unset.
    VQ_IDC_TEXT_PROPERTY(mouseEventType, setMouseEventType, "mouseEventType")
    VQ_IDC_NUMBER_PROPERTY(xPosition, setXPosition, "xPosition")
    VQ_IDC_NUMBER_PROPERTY(yPosition, setYPosition, "yPosition")

    bool shouldLogMessage() const override { return false; }

protected:
    QString parameterFromFields() const override;
    void readParameter() override;
};

class IDCShowSIPMessage : public IDCMessage {
    VQ_IDC_MESSAGE(IDCShowSIPMessage, IDCMessage)
public:
    static QString classMainCommand() { return QStringLiteral("SIP"); }
    static QString classSubCommand() { return QStringLiteral("SHOW_SIP"); }
};

class IDCHideSIPMessage : public IDCMessage {
    VQ_IDC_MESSAGE(IDCHideSIPMessage, IDCMessage)
public:
    static QString classMainCommand() { return QStringLiteral("SIP"); }
    static QString classSubCommand() { return QStringLiteral("HIDE_SIP"); }
};

// The whole parameter is the key code text.
class IDCKeyValueMessage : public IDCMessage {
    VQ_IDC_MESSAGE(IDCKeyValueMessage, IDCMessage)
public:
    static QString classMainCommand() { return QStringLiteral("SIP"); }
    static QString classSubCommand() { return QStringLiteral("KEY_VALUE"); }
    static DictionaryPrototypes dictionaryPrototypes();

    VQ_IDC_TEXT_PROPERTY(keyCode, setKeyCode, "keyCode")

protected:
    QString parameterFromFields() const override { return joinedTextFields({"keyCode"}); }
    void readParameter() override { setKeyCode(parameter()); }
};
