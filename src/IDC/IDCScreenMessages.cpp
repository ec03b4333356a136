// Parameters and number tables of the screen messages.
#include "IDC/IDCScreenMessages.h"

#include "IDC/IDCText.h"

const QString IDCPSSStateSinkWork = QStringLiteral("IDCPSSStateSinkWork");
const QString IDCPSSStateIdle = QStringLiteral("IDCPSSStateIdle");
const QString IDCPSSStateSrcWork = QStringLiteral("IDCPSSStateSrcWork");
const QString IDCPSSStateMultiWork = QStringLiteral("IDCPSSStateMultiWork");

const QString ScreenShareEnabledWfdRequestError = QStringLiteral("ScreenShareEnabledWfdRequestError");
const QString ScreenShareEnabledWfdRequestUnknown = QStringLiteral("ScreenShareEnabledWfdRequestUnknown");
const QString ScreenShareEnabledWfdRequestComplete = QStringLiteral("ScreenShareEnabledWfdRequestComplete");
const QString ScreenShareEnabledStatusNotConnected = QStringLiteral("ScreenShareEnabledStatusNotConnected");
const QString ScreenShareEnabledStatusConnecting = QStringLiteral("ScreenShareEnabledStatusConnecting");
const QString ScreenShareEnabledStatusConnected = QStringLiteral("ScreenShareEnabledStatusConnected");
const QString ScreenShareEnabledStatusDisconnecting = QStringLiteral("ScreenShareEnabledStatusDisconnecting");
const QString ScreenShareEnabledStatusFailed = QStringLiteral("ScreenShareEnabledStatusFailed");
const QString ScreenShareEnabledStatusPaused = QStringLiteral("ScreenShareEnabledStatusPaused");

DictionaryPrototypes IDCEnableScreenShareMessage::dictionaryPrototypes()
{
    return idcWithTextRules(IDCMessage::dictionaryPrototypes(),
                            {"pssMode", "pssState", "wfdResolutionHeight", "wfdResolutionWidth"});
}

QString IDCEnableScreenShareMessage::parameterFromFields() const
{
    return joinedTextFields({"pssMode", "pssState", "wfdResolutionHeight", "wfdResolutionWidth"});
}

void IDCEnableScreenShareMessage::readParameter()
{
    readTextFields({"pssMode", "pssState", "wfdResolutionHeight", "wfdResolutionWidth"});
}

const QVariantMap& IDCScreenShareEnabledMessage::resultTable()
{
    static const QVariantMap table = {{ScreenShareEnabledWfdRequestError, -1},
                                      {ScreenShareEnabledWfdRequestUnknown, 0},
                                      {ScreenShareEnabledWfdRequestComplete, 1}};
    return table;
}

const QVariantMap& IDCScreenShareEnabledMessage::wfdSourceStatusTable()
{
    static const QVariantMap table = {
        {ScreenShareEnabledStatusNotConnected, 0}, {ScreenShareEnabledStatusConnecting, 1},
        {ScreenShareEnabledStatusConnected, 2},    {ScreenShareEnabledStatusDisconnecting, 3},
        {ScreenShareEnabledStatusFailed, 4},       {ScreenShareEnabledStatusPaused, 5}};
    return table;
}

DictionaryPrototypes IDCScreenShareEnabledMessage::dictionaryPrototypes()
{
    return idcWithTextRules(IDCMessage::dictionaryPrototypes(), {"result", "wfdSourceStatus"});
}

QString IDCScreenShareEnabledMessage::parameterFromFields() const
{
    return IDCText::joinParameter({IDCText::enumNumberText(resultTable(), result()),
                                   IDCText::enumNumberText(wfdSourceStatusTable(), wfdSourceStatus())});
}

void IDCScreenShareEnabledMessage::readParameter()
{
    const QStringList values = IDCText::splitParameter(parameter());
    setResult(IDCText::enumName(resultTable(), IDCText::valueAt(values, 0)));
    setWfdSourceStatus(IDCText::enumName(wfdSourceStatusTable(), IDCText::valueAt(values, 1)));
}

const QVariantMap& IDCSinkStateChangeMessage::stateTable()
{
    static const QVariantMap table = {
        {IDCPSSStateSinkWork, 3}, {IDCPSSStateIdle, 4}, {IDCPSSStateSrcWork, 5}, {IDCPSSStateMultiWork, 6}};
    return table;
}

DictionaryPrototypes IDCSinkStateChangeMessage::dictionaryPrototypes()
{
    return idcWithTextRules(IDCMessage::dictionaryPrototypes(), {"state"});
}

QString IDCSinkStateChangeMessage::parameterFromFields() const
{
    return IDCText::enumNumberText(stateTable(), state());
}

void IDCSinkStateChangeMessage::readParameter() { setState(IDCText::enumName(stateTable(), parameter())); }

DictionaryPrototypes IDCDeviceRotateEventMessage::dictionaryPrototypes()
{
    DictionaryPrototypes list = IDCMessage::dictionaryPrototypes();
    list << idcNumberRule("degree");
    return list;
}

void IDCDeviceRotateEventMessage::readParameter() { setDegree(IDCText::intValue(parameter())); }

DictionaryPrototypes IDCDeviceRotateChangedEventMessage::dictionaryPrototypes()
{
    DictionaryPrototypes list = IDCMessage::dictionaryPrototypes();
    list << idcNumberRule("degree");
    return list;
}

QString IDCDeviceRotateChangedEventMessage::parameterFromFields() const { return IDCText::numberText(degree()); }

void IDCDeviceRotateChangedEventMessage::readParameter() { setDegree(IDCText::intValue(parameter())); }

DictionaryPrototypes IDCRemoveBlackScreenRequest::dictionaryPrototypes()
{
    return idcWithTextRules(IDCMessage::dictionaryPrototypes(), {"param"});
}

QString IDCRemoveBlackScreenRequest::parameterFromFields() const { return joinedTextFields({"param"}); }

void IDCRemoveBlackScreenRequest::readParameter()
{
    setParam(IDCText::valueAt(IDCText::splitParameter(parameter()), 1));
}

DictionaryPrototypes IDCDeviceScreenCaptureMessage::dictionaryPrototypes()
{
    return idcWithTextRules(IDCMessage::dictionaryPrototypes(), {"feature", "extra"});
}

QString IDCDeviceScreenCaptureMessage::parameterFromFields() const { return joinedTextFields({"feature", "extra"}); }

void IDCDeviceScreenCaptureMessage::readParameter() { readTextFields({"feature", "extra"}); }

DictionaryPrototypes IDCDeviceMultiWindowEventMessage::dictionaryPrototypes()
{
    DictionaryPrototypes list = IDCMessage::dictionaryPrototypes();
    list << idcNumberRule("enable") << idcNumberRule("isThisWindow");
    return list;
}

QString IDCDeviceMultiWindowEventMessage::parameterFromFields() const
{
    return IDCText::joinParameter({IDCText::flagText(enable()), IDCText::flagText(isThisWindow())});
}

void IDCDeviceMultiWindowEventMessage::readParameter()
{
    const QStringList values = IDCText::splitParameter(parameter());
    const QString trueText = QStringLiteral("true");
    if (!IDCText::valueAt(values, 0).isNull())
        setEnable(IDCText::valueAt(values, 0) == trueText);
    if (!IDCText::valueAt(values, 1).isNull())
        setIsThisWindow(IDCText::valueAt(values, 1) == trueText);
}
