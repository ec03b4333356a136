// What the mirroring window asks of the subsystems around it: the connection
// controller, the main window and its controller, the call controller, the
// status-bar menu, the file-drag cursor, the full-screen window and the
// shortcut recorder. The application implements all of it; a window given
// none answers as if nothing were around it (noPSSWindowServices). Main
// thread only.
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
    virtual int mainState() const = 0;
    virtual void setMainState(int state) = 0;
    virtual bool isTabletMode() const = 0;
    virtual bool isOffHooked() const = 0;
    virtual void setIsOffHooked(bool offHooked) = 0;
    virtual bool isStartedPSSMode() const = 0;
    virtual void setIsStartedPSSMode(bool started) = 0;
    virtual void startPSSController() = 0;
    virtual void postRequestMessageOpeningApp() = 0;
    virtual void switchMode() = 0;
    virtual void setIsAlwaysOnTop(bool onTop) = 0;
    virtual void setSkinRatio(double ratio) = 0;
    virtual void setRecentlyShowedWindow(QWidget* window, const QRectF& frame) = 0;
    virtual void freeRecentlyShowedWindow() = 0;
    virtual void setIsHorizontalOrientation(bool horizontal) = 0;
    virtual bool isChangeModePopUp() const = 0;
    virtual bool isDisconnectPopup() const = 0;
    // The quit popup or the connection-mode exit popup is showing.
    virtual bool isExitPopupShowing() const = 0;
    // Main window controller (the connection controller forwards both).
    virtual void updatePhoneMirroringButtonState(int state) = 0;
    virtual void pssScreenLoadingAnimation(int state) = 0;
    // Asks for confirmation, then switches between mirroring and sharing.
    virtual void changeMode() = 0;
    virtual void changeTrayIconNormal() = 0;
    virtual void dashboardEnableScreenSaver() = 0;
    virtual VeloquinMainWindow* mainWindow() const = 0;
    // Main menu: the pin item follows the window.
    virtual void setMainMenuAlwaysOnTop(bool onTop) = 0;
    virtual QString currentShortCutString() const = 0;
    // The shortcut recorder; none claims no key.
    virtual const VQShortcutRecorder* shortcuts() const = 0;

    // Call controller.
    virtual void setSupportCallWithPresentationMode(bool enabled) = 0;
    virtual void setIsPSSSourceWorking(bool working) = 0;

    // Status-bar menu: the phone's file browser.
    virtual void didClickBrowseMyMobile() = 0;

    // File-drag cursor window.
    virtual bool isDraggingFile() const = 0;
    virtual void closeFileCursorWindow() = 0;

    // Full-screen window.
    virtual bool isFullScreenActive() const = 0;
    virtual bool isFullScreenVisible() const = 0;
    virtual bool fullScreenPresentationFlag() const = 0;
    virtual void showFullScreenWindow() = 0;
    virtual void closeFullScreenWindow() = 0;
    virtual void redrawFullScreenWindow() = 0;
    virtual void setFullScreenPresentationButton(int state, const QString& toolTip) = 0;
    virtual void setFullScreenButtonsEnabled(bool capture, bool others) = 0;
    virtual void reloadFullScreenWindow() = 0;
    // Full-screen controls hidden by the user, and bringing them back.
    virtual bool isFullScreenButtonsHidden() const = 0;
    virtual void showFullScreenButtons() = 0;
    // Full-screen mode turning with the window.
    virtual bool isFullScreenKeyWindow() const = 0;
    virtual void fullRotateWhenAuto() = 0;
    virtual void setFullScreenRotateEnabled(bool enabled) = 0;
    virtual bool isFullScreenRotating() const = 0;
    virtual void didFullRotate() = 0;

    // The screen the user last worked on (global y-up frames); empty: the window's own.
    virtual QRectF recentlyScreenFrame() const = 0;
    virtual QRectF recentlyScreenVisibleFrame() const = 0;
    // The dashboard's display-sleep assertion, dropped and taken again.
    virtual void dashboardDisableScreenSaver() = 0;
    // Controls over the window: the main window's drop-down and whether cursors may change.
    virtual void hideMoreDrop() = 0;
    virtual bool isAllowUpdateCursor() const = 0;
    // Pointer and zoom state of the connection controller.
    virtual bool isHorizontalOrientation() const = 0;
    virtual bool isPressedCtrl() const = 0;
    virtual bool isZooming() const = 0;
    virtual void setIsZooming(bool zooming) = 0;
    // A call taken on the computer is connected.
    virtual bool isCallConnected() const = 0;
};

// What a window given no services hears: the connection controller idle, no
// main window, call controller, full-screen window or shortcut recorder;
// requests are dropped.
PSSWindowServices& noPSSWindowServices();
