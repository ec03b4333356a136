// Messages that switch screen sharing, report the mirroring state both ways
// and carry rotation, resolution, permission and window notices.
#pragma once

#include "IDC/IDCMessage.h"

#include <QVariantMap>

// Mirroring states, held by name; the number is what travels.
extern const QString IDCPSSStateSinkWork; // 3
extern const QString IDCPSSStateIdle; // 4
extern const QString IDCPSSStateSrcWork; // 5
extern const QString IDCPSSStateMultiWork; // 6

// The phone's answer to the screen-share request.
extern const QString ScreenShareEnabledWfdRequestError; // -1
extern const QString ScreenShareEnabledWfdRequestUnknown; // 0
extern const QString ScreenShareEnabledWfdRequestComplete; // 1
extern const QString ScreenShareEnabledStatusNotConnected; // 0
extern const QString ScreenShareEnabledStatusConnecting; // 1
extern const QString ScreenShareEnabledStatusConnected; // 2
extern const QString ScreenShareEnabledStatusDisconnecting; // 3
extern const QString ScreenShareEnabledStatusFailed; // 4
extern const QString ScreenShareEnabledStatusPaused; // 5

// Asks the phone to share its screen: mode, state and the display size
// (height first).
class IDCEnableScreenShareMessage : public IDCMessage {
    VQ_IDC_MESSAGE(IDCEnableScreenShareMessage, IDCMessage)
public:
    static QString classMainCommand() { return QStringLiteral("SCR_SHR"); }
    static QString classSubCommand() { return QStringLiteral("ENABLE_SCR_SHR"); }
    static DictionaryPrototypes dictionaryPrototypes();

    VQ_IDC_TEXT_PROPERTY(pssMode, setPssMode, "pssMode")
    VQ_IDC_TEXT_PROPERTY(pssState, setPssState, "pssState")
    VQ_IDC_TEXT_PROPERTY(wfdResolutionHeight, setWfdResolutionHeight, "wfdResolutionHeight")
    VQ_IDC_TEXT_PROPERTY(wfdResolutionWidth, setWfdResolutionWidth, "wfdResolutionWidth")

protected:
    QString parameterFromFields() const override;
    void readParameter() override;
};

class IDCScreenShareEnabledMessage : public IDCMessage {
    VQ_IDC_MESSAGE(IDCScreenShareEnabledMessage, IDCMessage)
public:
    static QString classMainCommand() { return QStringLiteral("SCR_SHR"); }
    static QString classSubCommand() { return QStringLiteral("SCR_SHR_ENABLED"); }
    static DictionaryPrototypes dictionaryPrototypes();
    static const QVariantMap& resultTable();
    static const QVariantMap& wfdSourceStatusTable();

    // Names of the tables above; null while unset.
    VQ_IDC_TEXT_PROPERTY(result, setResult, "result")
    VQ_IDC_TEXT_PROPERTY(wfdSourceStatus, setWfdSourceStatus, "wfdSourceStatus")

protected:
    QString parameterFromFields() const override;
    void readParameter() override;
};

// The computer's mirroring state.
class IDCSinkStateChangeMessage : public IDCMessage {
    VQ_IDC_MESSAGE(IDCSinkStateChangeMessage, IDCMessage)
public:
    static QString classMainCommand() { return QStringLiteral("STATE"); }
    static QString classSubCommand() { return QStringLiteral("SINK_STATE_CHANGE"); }
    static DictionaryPrototypes dictionaryPrototypes();
    static const QVariantMap& stateTable();

    // A name of the state table; null while unset.
    VQ_IDC_TEXT_PROPERTY(state, setState, "state")

protected:
    QString parameterFromFields() const override;
    void readParameter() override;
};

// The phone's mirroring state, same table.
class IDCSrcStateChangeMessage : public IDCSinkStateChangeMessage {
    VQ_IDC_MESSAGE(IDCSrcStateChangeMessage, IDCSinkStateChangeMessage)
public:
    static QString classSubCommand() { return QStringLiteral("SRC_STATE_CHANGE"); }
};

// The user turned the mirroring window; the degree stays on this side.
class IDCDeviceRotateEventMessage : public IDCMessage {
    VQ_IDC_MESSAGE(IDCDeviceRotateEventMessage, IDCMessage)
public:
    static QString classMainCommand() { return QStringLiteral("EVENT_SHR"); }
    static QString classSubCommand() { return QStringLiteral("DEVICE_ROTATE_EVENT"); }
    static DictionaryPrototypes dictionaryPrototypes();

    VQ_IDC_NUMBER_PROPERTY(degree, setDegree, "degree")

protected:
    QString parameterFromFields() const override { return QStringLiteral("null"); }
    void readParameter() override;
};

// The phone's screen turned.
class IDCDeviceRotateChangedEventMessage : public IDCMessage {
    VQ_IDC_MESSAGE(IDCDeviceRotateChangedEventMessage, IDCMessage)
public:
    static QString classMainCommand() { return QStringLiteral("EVENT_SHR"); }
    static QString classSubCommand() { return QStringLiteral("DEVICE_ROTATE_CHANGED_EVENT"); }
    static DictionaryPrototypes dictionaryPrototypes();

    VQ_IDC_NUMBER_PROPERTY(degree, setDegree, "degree")

protected:
    QString parameterFromFields() const override;
    void readParameter() override;
};

// The phone changed its resolution; the parameter is read whole.
class IDCDeviceChangeResolutionMessage : public IDCMessage {
    VQ_IDC_MESSAGE(IDCDeviceChangeResolutionMessage, IDCMessage)
public:
    static QString classMainCommand() { return QStringLiteral("SKIN_ACT"); }
    static QString classSubCommand() { return QStringLiteral("CHANGE_RESOLUTION"); }
};

// One value; a received parameter carries it in its second position.
class IDCRemoveBlackScreenRequest : public IDCMessage {
    VQ_IDC_MESSAGE(IDCRemoveBlackScreenRequest, IDCMessage)
public:
    static QString classMainCommand() { return QStringLiteral("SKIN_ACT"); }
    static QString classSubCommand() { return QStringLiteral("REMOVE_BLACKSCREEN_REQUEST"); }
    static DictionaryPrototypes dictionaryPrototypes();

    VQ_IDC_TEXT_PROPERTY(param, setParam, "param")

protected:
    QString parameterFromFields() const override;
    void readParameter() override;
};

// Usage report after the first screen capture; only ever sent, so not registered.
class IDCDeviceScreenCaptureMessage : public IDCMessage {
    VQ_IDC_MESSAGE(IDCDeviceScreenCaptureMessage, IDCMessage)
public:
    static QString classMainCommand() { return QStringLiteral("EVENT_SHR"); }
    static QString classSubCommand() { return QStringLiteral("DEVICE_SERVEY_LOG_EVENT"); }
    static DictionaryPrototypes dictionaryPrototypes();

    VQ_IDC_TEXT_PROPERTY(feature, setFeature, "feature")
    VQ_IDC_TEXT_PROPERTY(extra, setExtra, "extra")

protected:
    QString parameterFromFields() const override;
    void readParameter() override;
};

// "SHOW_PERMI" or "HIDE_PERMI", read whole.
class IDCShowPermissionOverlay : public IDCMessage {
    VQ_IDC_MESSAGE(IDCShowPermissionOverlay, IDCMessage)
public:
    static QString classMainCommand() { return QStringLiteral("EVENT_SHR"); }
    static QString classSubCommand() { return QStringLiteral("SETTING_OVERLAY_NOTICE"); }
};

// Flags read back as set only when exactly "true".
class IDCDeviceMultiWindowEventMessage : public IDCMessage {
    VQ_IDC_MESSAGE(IDCDeviceMultiWindowEventMessage, IDCMessage)
public:
    static QString classMainCommand() { return QStringLiteral("EVENT_SHR"); }
    static QString classSubCommand() { return QStringLiteral("DEVICE_MULTIWINDOW_EVENT"); }
    static DictionaryPrototypes dictionaryPrototypes();

    VQ_IDC_NUMBER_PROPERTY(enable, setEnable, "enable")
    VQ_IDC_NUMBER_PROPERTY(isThisWindow, setIsThisWindow, "isThisWindow")

protected:
    QString parameterFromFields() const override;
    void readParameter() override;
};
