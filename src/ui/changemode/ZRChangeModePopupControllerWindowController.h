// The confirmation of a switch between screen mirroring and keyboard and
// mouse sharing, asked once per direction and connection: OK switches and
// turns the question off for that direction, Cancel keeps the mode.
#pragma once

#include "ui/dashboard/popups/MLPopupWindowController.h"
#include "ui/toolkit/ZRButton.h"

#include <QLabel>
#include <QPointer>

class ZRChangeModePopupControllerWindowController : public MLPopupWindowController {
    Q_OBJECT
public:
    // User defaults: ask before mirroring → sharing, and before sharing → mirroring.
    static const QString kShowChangeModePopup;
    static const QString kShowChangeModePopupKMSMode;
    static const QString kCloseChangeModePopup;

    // A new popup (placed by nobody, no delegate); it deletes itself once closed.
    static ZRChangeModePopupControllerWindowController* create();
    ZRChangeModePopupControllerWindowController();
    ~ZRChangeModePopupControllerWindowController() override;

    // The message for the connection controller's main state.
    QString findInformationString();

    void didClickOKButton();
    void didClickCancelButton();
    void closePopup();
    // "CLOSE_CHANGE_MODE_POPUP": closed without switching.
    void closePopUp();
    void close() override;

    QLabel* messageTextField() const { return m_message; }
    ZRButton* okButton() const { return m_ok; }
    ZRButton* cancelButton() const { return m_cancel; }
    ZRButton* closeButton() const { return m_close; }

    // A key typed in the popup: to the phone unless it is a registered shortcut.
    bool sendKey(QKeyEvent* event, bool down);

protected:
    QWidget* makeWindow() override;
    void windowDidLoad() override;
    void windowWillClose() override;

private:
    QPointer<QLabel> m_message;
    QPointer<ZRButton> m_ok;
    QPointer<ZRButton> m_cancel;
    QPointer<ZRButton> m_close;
    bool m_observing = false;
    bool m_flagCleared = false;
};

// The dashboard's and main window's opener: a new popup's window, loaded.
QWidget* makeChangeModePopupWindow();
