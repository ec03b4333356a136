// "You have the latest version": a registry popup naming the installed version.
// Its check-failed form says instead that the update service could not be
// asked, so that a check without network never reads as "latest".
#pragma once

#include "ui/dashboard/popups/MLPopupWindowController.h"

class QLabel;
class ZRButton;

class ZRLiveUpdateLatestVersionPopup : public MLPopupWindowController {
    Q_OBJECT
public:
    explicit ZRLiveUpdateLatestVersionPopup(const QString& installedVersion, QObject* parent = nullptr);
    // The check-failed form, registered as "ZRLiveUpdateCheckFailedPopup".
    static ZRLiveUpdateLatestVersionPopup* makeCheckFailed(const QString& installedVersion);
    bool isCheckFailed() const { return m_checkFailed; }

    void didClickClosebutton() { close(); }

    QLabel* veloQuinVersion() const { return m_veloQuinVersion; }
    QLabel* currentLatest() const { return m_currentLatest; }
    // The check-failed form's advice; none in the latest form.
    QLabel* failureHint() const { return m_failureHint; }
    ZRButton* btnOkay() const { return m_btnOkay; }
    ZRButton* btnClose() const { return m_btnClose; }

protected:
    QWidget* makeWindow() override;

private:
    ZRLiveUpdateLatestVersionPopup(const QString& className, const QString& installedVersion, bool checkFailed);

    QString m_installedVersion;
    bool m_checkFailed = false;
    QLabel* m_failureHint = nullptr;
    QLabel* m_veloQuinVersion = nullptr;
    QLabel* m_currentLatest = nullptr;
    ZRButton* m_btnOkay = nullptr;
    ZRButton* m_btnClose = nullptr;
};
