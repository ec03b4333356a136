// Switching the main menu's items and the mirroring windows' tool buttons
// while something is at work, and text measuring.
#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <optional>

class QAction;
class QMenuBar;
class QWidget;

// The main-menu controller: holds the menu bar whose submenu items are
// switched by title, and forwards the same switching to the status-bar menu.
class ViewUtilMenuHost {
public:
    virtual ~ViewUtilMenuHost() = default;
    virtual QMenuBar* mainMenuBar() = 0;
    virtual void updateMenuBarSpecialTitle(const std::optional<QStringList>& titles, bool enable) {}
    virtual void updateMenuBar(const QStringList& titles, bool enable) {}
};

// The tool buttons of the mirroring window and of the full-screen window, as
// the program registers them.
class ViewUtilToolButtons {
public:
    enum Button {
        Mode,
        Rotate,
        Capture,
        FileBrowser,
        Pin,
        SideBySide,
        FullRotate,
        FullCapture,
        FullHome,
        FullMenu,
        FullBack,
        FullHide,
    };
    virtual ~ViewUtilToolButtons() = default;
    virtual void setButtonEnabled(Button button, bool enabled) = 0;
    virtual void setButtonHidden(Button button, bool hidden) {}
    // The pressed look of a switched-on tool (button state 3).
    virtual void showButtonSelected(Button button) {}
    virtual bool isFullScreenActive() const { return false; }
    virtual bool isAlwaysOnTop() const { return false; }
    // Whether the phone of the window's connection supports side-by-side use.
    virtual bool isSupportSymmetric() const { return false; }
};

// What the switching reads of the connection controller; without one it
// counts as no connection.
class ViewUtilConnectionState {
public:
    virtual ~ViewUtilConnectionState() = default;
    virtual bool isVeloquinExitPopup() const { return false; }
    virtual bool isConnectionModeExitPopup() const { return false; }
    virtual bool isTranferWorkingPopup() const { return false; }
    virtual bool hasConnectionModel() const { return false; }
    virtual bool isOffHooked() const { return false; }
    virtual int simState() const { return 1; }
    virtual int mainState() const { return 0; }
    virtual QString desiredMode() const { return {}; }
};

class ViewUtil {
public:
    // Registration, each held weakly: owners clear it before they go.
    static void setMenuHost(ViewUtilMenuHost* host);
    static void setToolButtons(ViewUtilToolButtons* buttons);
    static void setConnectionState(ViewUtilConnectionState* state);

    // An item whose text names the state it switches to (enable, disable)
    // also answers to the title of its role for the switches below; an
    // empty title takes the role away.
    static void setRoleTitle(QAction* item, const QString& title);
    // The item's text or its role title is this title.
    static bool answersToTitle(const QAction* item, const QString& title);
    static bool answersToAnyTitle(const QAction* item, const QStringList& titles);

    // Items of every submenu whose title is one of titles (every item with
    // no list) get the enabled state; then the host forwards the same.
    static void switchEnableMainmenuSpecialTitle(const std::optional<QStringList>& titles, bool enable);
    // For each title, every submenu item with another title gets the state.
    static void switchEnableMainmenuWithoutSpecialTitle(const QStringList& titles, bool enable);

    // The working flags: true when the activity starts (items off), false
    // when it ends.
    static void OnFileTransferworking(bool working);
    static void OnAlertPopupWorking(bool working);
    static void OnConnectionWorking(bool working);
    // The two mode switches, which a transfer holds.
    static void switchEnableModeMenuItems(bool enable);
    // The items a call off hook holds in the mirroring window: the two mode
    // switches and rotation. The mode switches come back only while no
    // transfer holds them.
    static void switchEnableOffHookMenuItems(bool enable);
    // A transfer's popup and a call off hook each hold the mode switches:
    // whichever ends first leaves them to the other.
    static bool isTransferHoldingModes();
    static bool isCallHoldingModes();

    // The size of a text in the application's font at that point size.
    static QSizeF findStringSize(const QString& text, double pointSize, bool bold);
    // The control's width becomes the smaller of the text's width (in the
    // control's font size) and maxWidth; origin and height stay.
    static void resizeControlWidth(QWidget* control, const QString& text, double maxWidth, bool bold);
    static QRectF moveWindowWithDeltaPoint(const QRectF& rect, const QPointF& delta);
};
