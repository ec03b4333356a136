// The six "AUTH" messages of the handshake. Only the phone's three answers
// carry a class-level name, so only they are chosen for received envelopes;
// the computer's requests are named when they are built.
#pragma once

#include "MainChannel/MCMessage.h"

// SEQ1, computer to phone: who this computer is.
class MCAuthenticationRequestMessageFirstSEQ : public MCAuthenticationMessage {
    VQ_MC_MESSAGE_CLASS(MCAuthenticationRequestMessageFirstSEQ, MCAuthenticationMessage)
public:
    MCAuthenticationRequestMessageFirstSEQ() { initWithClassValues(classType(), QStringLiteral("SEQ1")); }
    static DictionaryPrototypes parametersDictionaryPrototypes();

    QString macAddress() const { return valueForKey(QStringLiteral("macAddress")).toString(); }
    void setMacAddress(const QString& v) { setValueForKey(QStringLiteral("macAddress"), mcTextValue(v)); }
    QString deviceName() const { return valueForKey(QStringLiteral("deviceName")).toString(); }
    void setDeviceName(const QString& v) { setValueForKey(QStringLiteral("deviceName"), mcTextValue(v)); }
    QString deviceType() const { return valueForKey(QStringLiteral("deviceType")).toString(); }
    void setDeviceType(const QString& v) { setValueForKey(QStringLiteral("deviceType"), mcTextValue(v)); }
    QString connectType() const { return valueForKey(QStringLiteral("connectType")).toString(); }
    void setConnectType(const QString& v) { setValueForKey(QStringLiteral("connectType"), mcTextValue(v)); }
};

// SEQ1, phone to computer: the phone's identity and whether it wants the pass key shown.
class MCAuthenticationResponseMessageFirstSEQ : public MCAuthenticationMessage {
    VQ_MC_MESSAGE(MCAuthenticationResponseMessageFirstSEQ, MCAuthenticationMessage)
public:
    static QString classMessageName() { return QStringLiteral("SEQ1"); }
    static DictionaryPrototypes parametersDictionaryPrototypes();

    QString hPubKey() const { return valueForKey(QStringLiteral("hPubKey")).toString(); }
    QString uID() const { return valueForKey(QStringLiteral("uID")).toString(); }
    // A missing "Show" counts as no; a number counts when non-zero, a JSON boolean when true.
    bool show() const;
    QString deviceType() const { return valueForKey(QStringLiteral("deviceType")).toString(); }
    QString deviceName() const { return valueForKey(QStringLiteral("deviceName")).toString(); }
};

// SEQ2, computer to phone: this computer's public key text.
class MCAuthenticationRequestMessageSecondSEQ : public MCAuthenticationMessage {
    VQ_MC_MESSAGE_CLASS(MCAuthenticationRequestMessageSecondSEQ, MCAuthenticationMessage)
public:
    MCAuthenticationRequestMessageSecondSEQ() { initWithClassValues(classType(), QStringLiteral("SEQ2")); }
    static DictionaryPrototypes parametersDictionaryPrototypes();

    QString pubKey() const { return valueForKey(QStringLiteral("pubKey")).toString(); }
    void setPubKey(const QString& v) { setValueForKey(QStringLiteral("pubKey"), mcTextValue(v)); }
};

// SEQ2, phone to computer: the phone's public key text and its proof.
class MCAuthenticationResponseMessageSecondSEQ : public MCAuthenticationMessage {
    VQ_MC_MESSAGE(MCAuthenticationResponseMessageSecondSEQ, MCAuthenticationMessage)
public:
    static QString classMessageName() { return QStringLiteral("SEQ2"); }
    static DictionaryPrototypes parametersDictionaryPrototypes();

    QString devicePubKey() const { return valueForKey(QStringLiteral("devicePubKey")).toString(); }
    QString deviceHMAC() const { return valueForKey(QStringLiteral("deviceHMAC")).toString(); }
};

// SEQ3, computer to phone: this computer's proof; "Verify" is the text "true".
class MCThirdAuthenticationMessageRequest : public MCAuthenticationMessage {
    VQ_MC_MESSAGE_CLASS(MCThirdAuthenticationMessageRequest, MCAuthenticationMessage)
public:
    MCThirdAuthenticationMessageRequest() { initWithClassValues(classType(), QStringLiteral("SEQ3")); }
    static DictionaryPrototypes parametersDictionaryPrototypes();

    QString hMAC() const { return valueForKey(QStringLiteral("hMAC")).toString(); }
    void setHMAC(const QString& v) { setValueForKey(QStringLiteral("hMAC"), mcTextValue(v)); }
    QString verify() const { return valueForKey(QStringLiteral("verify")).toString(); }
    void setVerify(const QString& v) { setValueForKey(QStringLiteral("verify"), mcTextValue(v)); }
};

// SEQ3, phone to computer: whether the phone confirmed.
class MCThirdAuthenResponse : public MCAuthenticationMessage {
    VQ_MC_MESSAGE(MCThirdAuthenResponse, MCAuthenticationMessage)
public:
    static QString classMessageName() { return QStringLiteral("SEQ3"); }
    static DictionaryPrototypes parametersDictionaryPrototypes();

    QVariant isVerify() const { return valueForKey(QStringLiteral("isVerify")); }
    // "Verified" is the integer 1 or true.
    bool isConfirmed() const;
};
