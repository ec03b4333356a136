// The notice about a transfer that stopped, failed or left files out: one
// message, sized to its lines, with an icon, OK and a close box.
#pragma once

#include "ui/dashboard/popups/MLPopupManager.h"

class ZRButton;
class ZRTextField;

class ZRFileTransferStopPopupController : public MLPopupWindowController, public MLFileTransferStopPopup {
    Q_OBJECT
public:
    static const QString className;

    ZRFileTransferStopPopupController();

    // Before the window loads.
    void setMessage(const QString& message) override { m_message = message; }
    QString message() const { return m_message; }

    void didClickOKButton() { close(); }
    void didClickCloseButton() { close(); }

    ZRTextField* messageField() const { return m_messageString; }
    QWidget* popIcon() const { return m_popIcon; }
    ZRButton* okButton() const { return m_okButton; }
    ZRButton* closeBox() const { return m_btnClose; }

protected:
    QWidget* makeWindow() override;

private:
    QString m_message;
    ZRTextField* m_messageString = nullptr;
    QWidget* m_popIcon = nullptr;
    ZRButton* m_okButton = nullptr;
    ZRButton* m_btnClose = nullptr;
};
