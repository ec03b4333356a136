// Main-channel messages of mode switching, finishing and the keep-alive.
#pragma once

#include "MainChannel/MCMessage.h"

// Declares the messages that switch mirroring, sharing and call audio, end the connection and keep
// it alive. A request and its answer share a message name, and the type inherited from the base
// class tells them apart. Most values live in the property bag and travel through rules, whereas
// the audio path flag is a plain member that its class reads and writes itself.
constexpr int MCPSSStateDisconnect = 0;
constexpr int MCPSSStateConnect = 1;
constexpr int MCPSSModeNormal = 0;
constexpr int MCPSSModeMultiWindow = 1;
constexpr int MCKMSStateDisconnect = 0;
constexpr int MCKMSStateConnect = 1;
extern const QString PSSModeOn; // "On"
extern const QString PSSModeOff; // "Off"

// Keep-alive; never encrypted.
class MCCheckConnectRequestMessage : public MCRequestMessage {
    VQ_MC_MESSAGE(MCCheckConnectRequestMessage, MCRequestMessage)
public:
    static QString classMessageName() { return QStringLiteral("CheckConnect"); }
};

class MCCheckConnectResponseMessage : public MCResponseMessage {
    // The base constructor runs first and sets the result to true, then this one fills in type and
    // name. The type is the inherited "RESP".
    VQ_MC_MESSAGE(MCCheckConnectResponseMessage, MCResponseMessage)
public:
    static QString classMessageName() { return QStringLiteral("CheckConnect"); }
};

// Asks the phone to start or stop mirroring; an unset resolution is left out.
class MCChangePSSStateRequestMessage : public MCRequestMessage {
    VQ_MC_MESSAGE(MCChangePSSStateRequestMessage, MCRequestMessage)
public:
    static QString classMessageName() { return QStringLiteral("ChangePSSState"); }
    static DictionaryPrototypes parametersDictionaryPrototypes();
    // State and mode must be set before sending, as their rules are not optional. An unset value
    // is an invalid QVariant whose toInt() gives 0, the same as MCPSSStateDisconnect, so check
    // isValid() first.
    VQ_MC_NUMBER_PROPERTY(pssState, setPssState, "pssState")
    VQ_MC_NUMBER_PROPERTY(pssMode, setPssMode, "pssMode")
    VQ_MC_NUMBER_PROPERTY(wfdResolutionWidth, setWfdResolutionWidth, "wfdResolutionWidth")
    VQ_MC_NUMBER_PROPERTY(wfdResolutionHeight, setWfdResolutionHeight, "wfdResolutionHeight")
};

// "RESULT" non-zero: mirroring enabled.
class MCChangePSSStateResponseMessage : public MCResponseMessage {
    VQ_MC_MESSAGE(MCChangePSSStateResponseMessage, MCResponseMessage)
public:
    static QString classMessageName() { return QStringLiteral("ChangePSSState"); }
};

// The phone switches mirroring on or off; "PARAM" is the text "On" or "Off".
class MCSetPSSModeRequestMessage : public MCRequestMessage {
    VQ_MC_MESSAGE(MCSetPSSModeRequestMessage, MCRequestMessage)
public:
    static QString classMessageName() { return QStringLiteral("SetPSSMode"); }
    // Hides the top-level rules, not the parameter rules, because those apply to a "PARAM" object.
    static DictionaryPrototypes dictionaryPrototypes();
    // Holds a text despite its name: compare it with PSSModeOn or PSSModeOff. While unset it is a
    // null string that equals neither.
    VQ_MC_TEXT_PROPERTY(isPSSMode, setIsPSSMode, "isPSSMode")
};

class MCSetPSSModeResponseMessage : public MCResponseMessage {
    VQ_MC_MESSAGE(MCSetPSSModeResponseMessage, MCResponseMessage)
public:
    static QString classMessageName() { return QStringLiteral("SetPSSMode"); }
};

class MCChangeKMSStateRequestMessage : public MCRequestMessage {
    VQ_MC_MESSAGE(MCChangeKMSStateRequestMessage, MCRequestMessage)
public:
    static QString classMessageName() { return QStringLiteral("ChangeKMSState"); }
    static DictionaryPrototypes parametersDictionaryPrototypes();
    // Required when sending; unset, it converts to 0 just like MCKMSStateDisconnect.
    VQ_MC_NUMBER_PROPERTY(kmsState, setKmsState, "kmsState")
};

// "RESULT" non-zero: sharing enabled.
class MCChangeKMSStateResponseMessage : public MCResponseMessage {
    VQ_MC_MESSAGE(MCChangeKMSStateResponseMessage, MCResponseMessage)
public:
    static QString classMessageName() { return QStringLiteral("ChangeKMSState"); }
};

class MCFinishAppRequestMessage : public MCRequestMessage {
    VQ_MC_MESSAGE(MCFinishAppRequestMessage, MCRequestMessage)
public:
    static QString classMessageName() { return QStringLiteral("FinishApp"); }
};

// The phone ends the connection.
class MCFinishAppByDeviceNotiMessage : public MCMessage {
    VQ_MC_MESSAGE(MCFinishAppByDeviceNotiMessage, MCMessage)
public:
    static QString classMessageName() { return QStringLiteral("FinishApp"); }
    // Needed because MCMessage itself answers no type. "NOTI" also separates this message from
    // MCFinishAppRequestMessage, which has the same name but type "REQ".
    static QString classType() { return MCMessageTypeNoti; }
};

// Where call audio plays; "PARAM" is a JSON boolean.
class MCAudioPathChangeMessage : public MCRequestMessage {
    VQ_MC_MESSAGE(MCAudioPathChangeMessage, MCRequestMessage)
public:
    static QString classMessageName() { return QStringLiteral("AudioPathChange"); }
    bool isChangePath() const { return m_isChangePath; }
    // Has no effect on what a received message writes, since dictionary() then returns the
    // original envelope.
    void setIsChangePath(bool v) { m_isChangePath = v; }
    void setPropertiesWithDictionary(const QVariant& dictionary) override;
    QVariantMap dictionary() const override;

private:
    // Kept outside the property bag, so no rule covers it and both overrides are needed to carry
    // it.
    bool m_isChangePath = false;
};
