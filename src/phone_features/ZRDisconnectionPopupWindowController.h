// The small confirmation with two roles: ending sharing or mirroring while the
// phone stays connected (OK returns to the dashboard-only state), and changing
// the connection method, which quits the application.
#pragma once

#include "ui/dashboard/popups/MLPopupWindowController.h"

#include <functional>

class QLabel;
class ZRButton;

class ZRDisconnectionPopupWindowController : public MLPopupWindowController {
    Q_OBJECT
public:
    // The connection controller's flags and the windows this popup touches;
    // an empty function is skipped (flags read false).
    struct Services {
        std::function<bool()> isDisconnectPopup;
        std::function<void(bool)> setIsDisconnectPopup;
        std::function<bool()> isChangeModePopUp;
        std::function<void(bool)> setIsConnectionModeExitPopup;
        std::function<bool()> isVeloquinExitPopup;
        std::function<bool()> isTranferWorkingPopup;
        std::function<int()> mainState;
        std::function<void(int)> setMainState;
        std::function<void()> closeIndicatorWindow;
        std::function<void(bool enabled)> setMirroringModeButtonEnabled;
        // Connection-method role: the application quits after OK.
        std::function<void()> quitApplication;
    };

    // The Korean sentence is the connection-method question's key.
    static const QString kConnectModeQuestionKey;

    explicit ZRDisconnectionPopupWindowController(Services services, QObject* parent = nullptr);
    ~ZRDisconnectionPopupWindowController() override;

    // The disconnection role, unless a disconnect or change-mode popup shows:
    // a new popup whose window the caller adds as the main window's modal child.
    static ZRDisconnectionPopupWindowController* openForDisconnection(const Services& services)
    {
        return openInRole(services, false);
    }
    // The connection-method role, on the same condition: a new popup, titled,
    // whose window the caller shows.
    static ZRDisconnectionPopupWindowController* openForConnectionMethod(const Services& services)
    {
        return openInRole(services, true);
    }

    bool isConnectModeChanged() const { return m_isConnectModeChanged; }
    // Before the window is loaded.
    void setIsConnectModeChanged(bool changed) { m_isConnectModeChanged = changed; }
    QString findInformationString() const;

    void didClickOKButton();
    void didClickCancelButton() { close(); }

    QLabel* popupInformationString() const { return m_popupInformationString; }
    ZRButton* okButton() const { return m_okButton; }
    ZRButton* cancelButton() const { return m_cancelButton; }
    ZRButton* closeButtonKMS() const { return m_closeButtonKMS; }

protected:
    QWidget* makeWindow() override;
    void windowDidLoad() override;
    void windowWillClose() override;

private:
    static ZRDisconnectionPopupWindowController* openInRole(const Services& services, bool connectModeChanged);

    Services m_services;
    QLabel* m_popupInformationString = nullptr;
    ZRButton* m_cancelButton = nullptr;
    ZRButton* m_okButton = nullptr;
    ZRButton* m_closeButtonKMS = nullptr;
    bool m_isConnectModeChanged = false;
    bool m_observing = false;
};
