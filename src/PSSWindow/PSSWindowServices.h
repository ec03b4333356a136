// What the mirroring window asks of the subsystems around it: the connection
// controller, the main window and its controller, the call controller, the
// status-bar menu, the file-drag cursor, the full-screen window and the
// shortcut recorder. The application fills these in; every body here is the
// "not there" answer, so a window without one still works. Main thread only.
#pragma once

#include <QRectF>
#include <QString>

class QWidget;
class VeloquinMainWindow;
class VQShortcutRecorder;

class PSSWindowServices {
public:
    virtual ~PSSWindowServices() = default;

    // Connection controller.
    virtual int mainState() const { return 0; }
    virtual void setMainState(int state) {}
    virtual bool isTabletMode() const { return false; }
    virtual bool isOffHooked() const { return false; }
    virtual void setIsOffHooked(bool offHooked) {}
    virtual bool isStartedPSSMode() const { return false; }
    virtual void setIsStartedPSSMode(bool started) {}
    virtual void startPSSController() {}
    virtual void postRequestMessageOpeningApp() {}
    virtual void switchMode() {}
    virtual void setIsAlwaysOnTop(bool onTop) {}
    virtual void setSkinRatio(double ratio) {}
    virtual void setRecentlyShowedWindow(QWidget* window, const QRectF& frame) {}
    virtual void freeRecentlyShowedWindow() {}
    virtual void setIsHorizontalOrientation(bool horizontal) {}
    virtual bool isChangeModePopUp() const { return false; }
    virtual bool isDisconnectPopup() const { return false; }
    // The quit popup or the connection-mode exit popup is showing.
    virtual bool isExitPopupShowing() const { return false; }
    // Main window controller (the connection controller forwards both).
    virtual void updatePhoneMirroringButtonState(int state) {}
    virtual void pssScreenLoadingAnimation(int state) {}
    // Asks for confirmation, then switches between mirroring and sharing.
    virtual void changeMode() {}
    virtual void changeTrayIconNormal() {}
    virtual void dashboardEnableScreenSaver() {}
    virtual VeloquinMainWindow* mainWindow() const { return nullptr; }
    // Main menu: the pin item follows the window.
    virtual void setMainMenuAlwaysOnTop(bool onTop) {}
    virtual QString currentShortCutString() const { return {}; }
    // The shortcut recorder; none claims no key.
    virtual const VQShortcutRecorder* shortcuts() const { return nullptr; }

    // Call controller.
    virtual void setSupportCallWithPresentationMode(bool enabled) {}
    virtual void setIsPSSSourceWorking(bool working) {}

    // Status-bar menu: the phone's file browser.
    virtual void didClickBrowseMyMobile() {}

    // File-drag cursor window.
    virtual bool isDraggingFile() const { return false; }
    virtual void closeFileCursorWindow() {}

    // Full-screen window.
    virtual bool isFullScreenActive() const { return false; }
    virtual bool isFullScreenVisible() const { return false; }
    virtual bool fullScreenPresentationFlag() const { return false; }
    virtual void showFullScreenWindow() {}
    virtual void closeFullScreenWindow() {}
    virtual void redrawFullScreenWindow() {}
    virtual void setFullScreenPresentationButton(int state, const QString& toolTip) {}
    virtual void setFullScreenButtonsEnabled(bool capture, bool others) {}
    virtual void reloadFullScreenWindow() {}
    // Full-screen controls hidden by the user, and bringing them back.
    virtual bool isFullScreenButtonsHidden() const { return false; }
    virtual void showFullScreenButtons() {}
    // Full-screen mode turning with the window.
    virtual bool isFullScreenKeyWindow() const { return false; }
    virtual void fullRotateWhenAuto() {}
    virtual void setFullScreenRotateEnabled(bool enabled) {}
    virtual bool isFullScreenRotating() const { return false; }
    virtual void didFullRotate() {}

    // The screen the user last worked on (global y-up frames); empty: the window's own.
    virtual QRectF recentlyScreenFrame() const { return {}; }
    virtual QRectF recentlyScreenVisibleFrame() const { return {}; }
    // The dashboard's display-sleep assertion, dropped and taken again.
    virtual void dashboardDisableScreenSaver() {}
    // Controls over the window: the main window's drop-down and whether cursors may change.
    virtual void hideMoreDrop() {}
    virtual bool isAllowUpdateCursor() const { return true; }
    // Pointer and zoom state of the connection controller.
    virtual bool isHorizontalOrientation() const { return false; }
    virtual bool isPressedCtrl() const { return false; }
    virtual bool isZooming() const { return false; }
    virtual void setIsZooming(bool zooming) {}
    // A call taken on the computer is connected.
    virtual bool isCallConnected() const { return false; }
};
