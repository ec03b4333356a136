// "You have the latest version": a registry popup naming the installed version.
#pragma once

#include "ui/dashboard/popups/MLPopupWindowController.h"

class QLabel;
class ZRButton;

class ZRLiveUpdateLatestVersionPopup : public MLPopupWindowController {
    Q_OBJECT
public:
    explicit ZRLiveUpdateLatestVersionPopup(const QString& installedVersion, QObject* parent = nullptr);

    void didClickClosebutton() { close(); }

    QLabel* veloQuinVersion() const { return m_veloQuinVersion; }
    QLabel* currentLatest() const { return m_currentLatest; }
    ZRButton* btnOkay() const { return m_btnOkay; }
    ZRButton* btnClose() const { return m_btnClose; }

protected:
    QWidget* makeWindow() override;

private:
    QString m_installedVersion;
    QLabel* m_veloQuinVersion = nullptr;
    QLabel* m_currentLatest = nullptr;
    ZRButton* m_btnOkay = nullptr;
    ZRButton* m_btnClose = nullptr;
};
