// The settings window: three tabs (Connections, Notifications, General) on a
// frameless window-modal child of the main window. Every control shows its
// user default when the window opens and stores it the moment it changes.
#pragma once

#include "settings/ResolutionWindowController.h"
#include "settings/SettingViews.h"
#include "ui/toolkit/ZRCheckBox.h"

#include <QDialog>
#include <QMap>
#include <QPointer>
#include <QVariantMap>

#include <memory>

class QLabel;
class QScrollArea;
class QTableWidget;
class STGeneralView;
class STRadioButton;
class SettingsKeyboardMousePane;
class SettingsWindowController;
class VQTextView;
class VeloquinViewBase;
class ZRButton;
class ZRSettingButton;
class ZRTextField;
namespace platform {
class UserDefaults;
}

// The window itself: keys that are not the application's shortcuts go to the phone.
class SettingsWindow : public QDialog {
    Q_OBJECT
public:
    SettingsWindow(SettingsWindowController* controller, QWidget* parent);

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    SettingsWindowController* m_controller;
};

class SettingsWindowController : public QObject,
                                 public ZRcheckBoxDelegate,
                                 public STBlockedAppsTableCellViewDelegate {
    Q_OBJECT
public:
    // mainWindow: the parent the window is a modal child of (may be null).
    explicit SettingsWindowController(QWidget* mainWindow = nullptr);
    ~SettingsWindowController() override;

    // What the main window's "settings" request runs: nothing while the
    // window is visible, else showWindow() and ShowSettingsWindow().
    void showSettingWC();
    // The window, loaded (built, nib load, window load) on first use.
    SettingsWindow* window();
    bool isWindowLoaded() const { return m_window != nullptr; }
    void showWindow();
    void ShowSettingsWindow();
    void close();
    void CloseSettingPopup();
    void updateResolutionText();

    static void fadeIn(QWidget* window);
    // Blocks its caller 0.2 s while the window fades (events keep running).
    // False, at once, when a fade-out of the window is already running (its
    // caller closes it), or after the window went away during the fade:
    // either way the caller leaves the window alone.
    [[nodiscard]] static bool fadeOut(QWidget* window);

    int settingViewID() const { return m_settingViewID; }
    void showSettingsViewWithTabID(int tab);
    void connectionsTabClick() { m_settingViewID = 0; showSettingsViewWithTabID(0); }
    void notificationTabClick() { m_settingViewID = 1; showSettingsViewWithTabID(1); }
    void genaralTabClick() { m_settingViewID = 2; showSettingsViewWithTabID(2); }

    void updateSSModeSelection(long long mode);
    void updateConnectionViewWithPasskey(const QString& passKey);
    void didClickChangeCapturedImagePath();
    void saveImagePathClick();
    void setKeyMouseClick();
    void didClickChangeResolution();
    void reloadBlockListTable();

    // ZRcheckBoxDelegate, STBlockedAppsTableCellViewDelegate.
    void checkBoxDidClick(bool checked) override;
    void removeAppInBlockedListAtIndex(int index) override;

    // Key events of the window: the application's shortcuts stay (false),
    // any other key is posted for the phone (true).
    bool handleKey(QKeyEvent* event, bool down);
    void windowClosing();

    // Controls, for the program's wiring and for tests.
    struct Outlets {
        ZRSettingButton* connectionsTab = nullptr;
        ZRSettingButton* notificationsTab = nullptr;
        ZRSettingButton* generalTab = nullptr;
        ZRButton* closeButton = nullptr;
        QLabel* settingTitle = nullptr;
        VeloquinViewBase* contentFrame = nullptr;
        QWidget* connectionsView = nullptr;
        QWidget* notificationsView = nullptr;
        QScrollArea* generalScrollView = nullptr;
        STGeneralView* generalView = nullptr;
        ZRCheckBox* startAtLoginCheckBox = nullptr;
        ZRTextField* startAtLoginText = nullptr;
        ZRCheckBox* autoConnectCheckBox = nullptr;
        ZRTextField* autoConnectText = nullptr;
        SettingTitleView* autoConnectTitle = nullptr;
        SettingTitleView* modeTitle = nullptr;
        ZRTextField* modeDescription = nullptr;
        STRadioButton* modeRadios[3] = {};
        SettingTitleView* passKeyTitle = nullptr;
        VQTextView* passKeyText = nullptr;
        SettingTitleView* receiveTitle = nullptr;
        ZRCheckBox* receiveCheckBox = nullptr;
        ZRTextField* receiveText = nullptr;
        ZRCheckBox* popupCheckBox = nullptr;
        ZRTextField* popupText = nullptr;
        ZRCheckBox* internetCheckBox = nullptr;
        ZRTextField* internetText = nullptr;
        SettingTitleView* blockedAppsTitle = nullptr;
        QTableWidget* blockedAppsTable = nullptr;
    };
    const Outlets& outlets() const { return m_o; }
    const QVariantMap& recordValue() const { return m_recordValue; }
    const QMap<QString, int>& recordValueHotKeys() const { return m_recordValueHotKeys; }
    ResolutionWindowController* resolutionWindow() const { return m_resolutionWindow; }
    SettingsKeyboardMousePane* keyboardMousePane() const { return m_keyboardMousePane.get(); }

    // The stored hot-key map: "F1".."F12" and the two localised mouse entries.
    static QMap<QString, int> getHotKeyRegistered();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildWindow();  // the window's layout, in SettingsWindowNib.cpp
    void awakeFromNib();
    void initViewsBase();
    void windowDidLoad();
    void setTextsLocalized();
    void connectControls();
    void setBoxEnabled(ZRCheckBox* box, ZRTextField* text, bool enabled);
    void runBoxAction(ZRCheckBox* box, bool before);
    void clickText(ZRTextField* text);
    bool internetOptionAllowed() const;
    void updateContinuePlaying();
    void setScrollToTop();
    void didClickAutomaticallyStartMode();
    void didClickAutomaticallyWifi();
    // Registers the connected phone for connecting over Wi-Fi by itself, or drops it.
    void AutoconnectWifi();
    void RemoveAutoconnectWifi();
    void receiveNotificationCheckboxAction(bool before);
    void didClickDisableScreenSaverCheckBox(bool before);
    void didClickContinuePlayVideoCheckbox(bool before);

    QPointer<QWidget> m_mainWindow;
    QPointer<SettingsWindow> m_window;
    Outlets m_o;
    int m_settingViewID = 0;
    bool m_startAtLogin = false;
    QVariantMap m_recordValue;
    QMap<QString, int> m_recordValueHotKeys;
    bool m_setMainWindow = false;
    bool m_isFirstActive = false;
    bool m_isFirstScroll = true;
    bool m_loading = false;
    std::unique_ptr<SettingsKeyboardMousePane> m_keyboardMousePane;
    QPointer<ResolutionWindowController> m_resolutionWindow;
};
