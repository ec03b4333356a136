// The refusal shown when files are dropped on the mirroring window while
// presentation mode is on.
#pragma once

#include "ui/dashboard/popups/MLPopupWindowController.h"

class ZRButton;
class ZRTextField;

class ZRSideBySideTransferFilePopup : public MLPopupWindowController {
    Q_OBJECT
public:
    static const QString className;

    ZRSideBySideTransferFilePopup();

    void didClickOK() { close(); }
    ZRTextField* contentText() const { return m_contentText; }
    ZRButton* okButton() const { return m_okButton; }
    ZRButton* closeButton() const { return m_closeButton; }

protected:
    QWidget* makeWindow() override;

private:
    ZRTextField* m_contentText = nullptr;
    ZRButton* m_okButton = nullptr;
    ZRButton* m_closeButton = nullptr;
};
