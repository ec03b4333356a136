// The confirmation popups with OK, Cancel and a close icon: while one is open
// the application's menus and the mirroring window's tool buttons are off.
#pragma once

#include "ui/dashboard/popups/MLPopupWindowController.h"

class ZRButton;

class ZRPopUpWindowController : public MLPopupWindowController {
    Q_OBJECT
public:
    explicit ZRPopUpWindowController(const QString& nibName, QObject* parent = nullptr);

    ZRButton* closeIcon() const { return m_closeIcon; }
    ZRButton* okButton() const { return m_okButton; }
    ZRButton* cancelButton() const { return m_cancelButton; }

    void closeIconDidClick() { close(); }
    void windowWillCloseByCloseButton() { close(); }
    void didClickCancelButton() { close(); }

protected:
    // Subclasses that build their own window hand its buttons over here.
    void setButtons(ZRButton* closeIcon, ZRButton* okButton, ZRButton* cancelButton);
    QWidget* makeWindow() override;
    void windowDidLoad() override;
    void windowWillClose() override;

private:
    ZRButton* m_closeIcon = nullptr;
    ZRButton* m_okButton = nullptr;
    ZRButton* m_cancelButton = nullptr;
};
