// The UIBC generic input packets the desktop sends to a Wi-Fi Display source:
// one class per packet kind, each building its whole packet.
#pragma once

#include <QByteArray>
#include <QString>
#include <QVariantMap>

#include <memory>

class UIBCMessage {
public:
    using Ptr = std::shared_ptr<UIBCMessage>;
    virtual ~UIBCMessage() = default;

    // The generic input type id: 0 down, 1 up, 2 move, 3 key down, 4 key up.
    virtual int inputType() const { return 0; }
    // The whole packet: the 7-byte header and the describe field.
    QByteArray data() const;
    virtual QByteArray inputDetailData() const { return {}; }
    // The properties by name, for the log.
    virtual QVariantMap dictionary() const;
    QString description() const;
};

// One pointer with id 0. Coordinates go out as their low 16 bits.
class UIBCMouseMessage : public UIBCMessage {
public:
    UIBCMouseMessage(int x, int y) : m_xPosition(x), m_yPosition(y) {}
    int xPosition() const { return m_xPosition; }
    int yPosition() const { return m_yPosition; }
    QByteArray inputDetailData() const override;
    QVariantMap dictionary() const override;

private:
    int m_xPosition;
    int m_yPosition;
};

class UIBCMouseDownMessage : public UIBCMouseMessage {
public:
    using UIBCMouseMessage::UIBCMouseMessage;
    int inputType() const override { return 0; }
};

class UIBCMouseUpMessage : public UIBCMouseMessage {
public:
    using UIBCMouseMessage::UIBCMouseMessage;
    int inputType() const override { return 1; }
};

class UIBCMouseMoveMessage : public UIBCMouseMessage {
public:
    using UIBCMouseMessage::UIBCMouseMessage;
    int inputType() const override { return 2; }
};

// Two pointers: the first carries id 1, the second id 0.
class UIBCDoubleMouseMessage : public UIBCMessage {
public:
    UIBCDoubleMouseMessage(int x0, int y0, int x1, int y1) : m_x0(x0), m_y0(y0), m_x1(x1), m_y1(y1) {}
    int x0Position() const { return m_x0; }
    int y0Position() const { return m_y0; }
    int x1Position() const { return m_x1; }
    int y1Position() const { return m_y1; }
    QByteArray inputDetailData() const override;
    QVariantMap dictionary() const override;

private:
    int m_x0;
    int m_y0;
    int m_x1;
    int m_y1;
};

class UIBCDoubleMouseDownMessage : public UIBCDoubleMouseMessage {
public:
    using UIBCDoubleMouseMessage::UIBCDoubleMouseMessage;
    int inputType() const override { return 0; }
};

class UIBCDoubleMouseUpMessage : public UIBCDoubleMouseMessage {
public:
    using UIBCDoubleMouseMessage::UIBCDoubleMouseMessage;
    int inputType() const override { return 1; }
};

class UIBCDoubleMouseMoveMessage : public UIBCDoubleMouseMessage {
public:
    using UIBCDoubleMouseMessage::UIBCDoubleMouseMessage;
    int inputType() const override { return 2; }
};

// A phone button: key code 1 is 0xFF followed by the button's byte.
class UIBCKeyMessage : public UIBCMessage {
public:
    int keyCode1() const { return m_keyCode1; }
    int keyCode2() const { return m_keyCode2; }
    void setAsMenuKey() { setKeyCodes(255, 25); }
    void setAsHomeKey() { setKeyCodes(255, 26); }
    void setAsBackKey() { setKeyCodes(255, 27); }
    void setAsAppSwitchKey() { setKeyCodes(255, 31); }
    QByteArray inputDetailData() const override;
    QVariantMap dictionary() const override;

private:
    void setKeyCodes(int keyCode1, int keyCode2)
    {
        m_keyCode1 = keyCode1;
        m_keyCode2 = keyCode2;
    }
    int m_keyCode1 = 0;
    int m_keyCode2 = 0;
};

class UIBCKeyDownMessage : public UIBCKeyMessage {
public:
    int inputType() const override { return 3; }
};

class UIBCKeyUpMessage : public UIBCKeyMessage {
public:
    int inputType() const override { return 4; }
};
