// The answers of a mirroring window that has nothing around it: "not there",
// requests dropped. The window uses them when it was given no services; test
// doubles start from them.
#pragma once

#include "PSSWindow/PSSWindowServices.h"

#include <QRectF>
#include <QString>

// Answers the window's questions with fixed values and drops its requests, so code that holds a
// services reference needs no null check. It keeps no state: what a setter is given is not
// reflected by the matching getter, and one instance can therefore be shared between windows. A
// test double overrides just the answers it cares about and inherits the rest.
class PSSWindowQuietAnswers : public PSSWindowServices {
public:
    // Stays 0 even after setMainState(2), so code that sets a state and reads it back sees no
    // change.
    int mainState() const override { return 0; }
    void setMainState(int) override {}
    bool isTabletMode() const override { return false; }
    bool isOffHooked() const override { return false; }
    void setIsOffHooked(bool) override {}
    bool isStartedPSSMode() const override { return false; }
    void setIsStartedPSSMode(bool) override {}
    void startPSSController() override {}
    void postRequestMessageOpeningApp() override {}
    void switchMode() override {}
    void setIsAlwaysOnTop(bool) override {}
    void setSkinRatio(double) override {}
    void setRecentlyShowedWindow(QWidget*, const QRectF&) override {}
    void freeRecentlyShowedWindow() override {}
    void setIsHorizontalOrientation(bool) override {}
    bool isChangeModePopUp() const override { return false; }
    bool isDisconnectPopup() const override { return false; }
    // With no popup reported, updateButtonImagesAfterRotate goes on to change the rotate button.
    bool isExitPopupShowing() const override { return false; }
    void updatePhoneMirroringButtonState(int) override {}
    void pssScreenLoadingAnimation(int) override {}
    void changeMode() override {}
    void changeTrayIconNormal() override {}
    void dashboardEnableScreenSaver() override {}
    // Callers must accept null here: the skin's context menu passes this pointer straight to the
    // disconnection popup maker.
    VeloquinMainWindow* mainWindow() const override { return nullptr; }
    void setMainMenuAlwaysOnTop(bool) override {}
    QString currentShortCutString() const override { return {}; }
    const VQShortcutRecorder* shortcuts() const override { return nullptr; }
    void setSupportCallWithPresentationMode(bool) override {}
    void setIsPSSSourceWorking(bool) override {}
    void didClickBrowseMyMobile() override {}
    bool isDraggingFile() const override { return false; }
    void closeFileCursorWindow() override {}
    // With false here SkinContentView::updateComponentsFrame lays the skin out itself and does not
    // hand over to a full-screen redraw.
    bool isFullScreenActive() const override { return false; }
    bool isFullScreenVisible() const override { return false; }
    bool fullScreenPresentationFlag() const override { return false; }
    void showFullScreenWindow() override {}
    void closeFullScreenWindow() override {}
    void redrawFullScreenWindow() override {}
    void setFullScreenPresentationButton(int, const QString&) override {}
    void setFullScreenButtonsEnabled(bool, bool) override {}
    void reloadFullScreenWindow() override {}
    bool isFullScreenButtonsHidden() const override { return false; }
    void showFullScreenButtons() override {}
    // False keeps pssAutoRotation away from the full-screen turning calls, while the window's own
    // turn still runs.
    bool isFullScreenKeyWindow() const override { return false; }
    void fullRotateWhenAuto() override {}
    void setFullScreenRotateEnabled(bool) override {}
    bool isFullScreenRotating() const override { return false; }
    void didFullRotate() override {}
    // An empty rectangle stands for no remembered screen.
    QRectF recentlyScreenFrame() const override { return {}; }
    QRectF recentlyScreenVisibleFrame() const override { return {}; }
    void dashboardDisableScreenSaver() override {}
    void hideMoreDrop() override {}
    // The one yes-or-no question answered with true: with nothing around the window, nothing
    // forbids a cursor change.
    bool isAllowUpdateCursor() const override { return true; }
    bool isHorizontalOrientation() const override { return false; }
    bool isPressedCtrl() const override { return false; }
    bool isZooming() const override { return false; }
    void setIsZooming(bool) override {}
    bool isCallConnected() const override { return false; }
};
