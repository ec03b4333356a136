// The record of the current phone call: who calls, what kind of call, the
// caller's picture address and whether the call can be taken on the desktop.
#pragma once

#include <QString>

class CallInfo {
public:
    QString callTypeName() const { return m_callTypeName; }
    void setCallTypeName(const QString& v) { m_callTypeName = v; }
    QString incomingCallNumber() const { return m_incomingCallNumber; }
    void setIncomingCallNumber(const QString& v) { m_incomingCallNumber = v; }
    QString incomingCallerName() const { return m_incomingCallerName; }
    void setIncomingCallerName(const QString& v) { m_incomingCallerName = v; }
    QString callerImageUrl() const { return m_callerImageUrl; }
    void setCallerImageUrl(const QString& v) { m_callerImageUrl = v; }
    bool supportCallForward() const { return m_supportCallForward; }
    void setSupportCallForward(bool v) { m_supportCallForward = v; }

private:
    QString m_callTypeName;
    QString m_incomingCallNumber;
    QString m_incomingCallerName;
    QString m_callerImageUrl;
    bool m_supportCallForward = false;
};
