// The screen-share state machine of a mirroring session: who uses the phone's
// screen, whether the phone has confirmed screen sharing, and the re-requests
// until its answer fits.
#pragma once

#include "common/ZROperator.h"

#include <QString>
#include <QTimer>

#include <memory>
#include <mutex>

class PSSStateController;
class VQMirroringWindowServices;

extern const QString PSSScreenShareStatusDisabled; // "Disabled"
extern const QString PSSScreenShareStatusEnabling; // "Enabling"
extern const QString PSSScreenShareStatusEnabled; // "Enabled"

class PSSStateControllerDelegate {
public:
    virtual ~PSSStateControllerDelegate() = default;
    virtual void pssStateControllerDidStartEnablingScreenShare(PSSStateController*) {}
    virtual void pssStateControllerDidEnableScreenShare(PSSStateController*) {}
    virtual void pssStateControllerDidDisableScreenShare(PSSStateController*) {}
    virtual void pssStateControllerShouldRequestEnableScreenShare(PSSStateController*) {}
    virtual void pssStateControllerShouldNotifyStateChangeToSource(PSSStateController*, const QString& state) {}
    virtual void pssStateControllerDidReceiveMultiWorkScreenShare(PSSStateController*) {}
    virtual void pssStateControllerDidReceiveSoruceWorkScreenShare(PSSStateController*) {}
};

class PSSStateController : public ZROperator {
    Q_OBJECT
public:
    static constexpr double DefaultRetryInterval = 1.0;

    explicit PSSStateController(PSSStateControllerDelegate* delegate);
    ~PSSStateController() override;

    QString className() const override { return QStringLiteral("PSSStateController"); }
    PSSStateControllerDelegate* delegate() const { return m_delegate; }
    void setDelegate(PSSStateControllerDelegate* delegate) { m_delegate = delegate; }
    // The window whose controls follow the status; none is skipped.
    void setWindowServices(VQMirroringWindowServices* window) { m_window = window; }
    // Seconds between re-requests while answers do not fit.
    void setRetryInterval(double seconds) { m_retryInterval = seconds; }
    bool isRetrying() const { return m_enableScreenShareTimer != nullptr; }

    // The IDC channel is up.
    void pssDidConnect();
    // The phone's answer to an enable request (the answer's result and source status names).
    void pssDidEnableScreenShareWithResult(const QString& result, const QString& status);
    // The phone reports who uses its screen.
    void pssDidChangeStateFromSource(const QString& state);
    // The desktop wants the screen back.
    void pssSinkWantToUse();

    // Null until set; a null value differs from every value, itself included.
    QString pssState() const { return m_pssState; }
    void setPssState(const QString& state);
    QString pssStateFromSrc() const;
    void setPssStateFromSrc(const QString& state);
    QString screenShareStatus() const { return m_screenShareStatus; }
    void setScreenShareStatus(const QString& status);

protected:
    void exeStop() override;

private:
    void startEnablingScreenShare();
    void stopEnablingScreenShare();
    void requestEnableScreenShare();
    void showEnabledControls(bool enabled);

    PSSStateControllerDelegate* m_delegate = nullptr;
    VQMirroringWindowServices* m_window = nullptr;
    double m_retryInterval = DefaultRetryInterval;
    QString m_pssState;
    mutable std::mutex m_fromSrcMutex;
    QString m_pssStateFromSrc;
    QString m_screenShareStatus;
    std::unique_ptr<QTimer> m_enableScreenShareTimer;
};
