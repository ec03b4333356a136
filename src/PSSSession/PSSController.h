// The mirroring session operator: one screen-mirroring session with the
// connected phone. It owns the IDC communicator, the screen-share state
// machine, the stream client and input channel of the phone's transport and
// the key tap, keeps the mirroring window in step and turns the phone's IDC
// events into pasteboard writes, window changes and opened media.
#pragma once

#include "PSSSession/IDCCommunicator.h"
#include "PSSSession/PSSChildFactory.h"
#include "PSSSession/PSSFileSizeProbe.h"
#include "PSSSession/PSSGestureSequencer.h"
#include "PSSSession/PSSInputServices.h"
#include "PSSSession/PSSStateController.h"
#include "Veloquin/Controller/VeloquinMainControllerServices.h"
#include "UIBC/PSSInputTiming.h"
#include "Veloquin/PasteboardManager.h"
#include "platform/KeyboardLocks.h"
#include "platform/NotificationCenter.h"

#include <QPointF>
#include <QSizeF>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

class EventShareCommunicator;
class IDCSessionCrypto;
class UIBCCommunicator;
class VeloquinMainController;

// What a session needs besides its connection: the connection controller it
// reports to, the makers of its children, the IDC cipher and the channel's
// settings. A null controller or cipher means the process-wide one. Tests
// shorten the waits.
struct PSSSessionEnvironment {
    VeloquinMainController* connectionController = nullptr;
    std::shared_ptr<const PSSChildFactory> children = std::make_shared<PSSChildFactory>();
    std::shared_ptr<const IDCSessionCrypto> crypto;
    IDCCommunicatorSettings idc;
    // Set-up limit of a stream client, seconds.
    double streamClientSetUpTimeout = 60.0;
    double enableRetryInterval = PSSStateController::DefaultRetryInterval;
    // Delay before a shared media item is opened, seconds.
    double mediaShareDelay = 0.1;
    // Caps Lock is the only modifier in effect on the desktop.
    std::function<bool()> isCapsLockTheOnlyModifier = &platform::KeyboardLocks::isCapsLockTheOnlyModifier;
    // Intervals of input repeats, gestures and the input channels' pacing.
    PSSInputTiming inputTiming;
    // The window's and application's side of input; null: no mirroring window, the application active.
    PSSInputServices* input = nullptr;
    // A quit waiting for a download goes on this long after the download stopped, seconds.
    double safeTerminateDelay = 1.0;
    // Time-out of each size request of a drag-out.
    int fileSizeTimeoutMs = PSSFileSizeProbe::DefaultTimeoutMs;
};

class PSSController : public VQMirroringController,
                      public PasteboardManagerDelegate,
                      public PSSStateControllerDelegate,
                      public IDCCommunicatorDelegate {
    Q_OBJECT
public:
    PSSController(ConnectionInfo::Ptr connectionInfo, PSSSessionEnvironment environment);
    ~PSSController() override;

    QString className() const override { return QStringLiteral("PSSController"); }
    ConnectionInfo::Ptr connectionInfo() const { return m_connectionInfo; }
    PSSControllerDelegate* delegate() const { return m_delegate; }

    // The connection controller's side.
    void setDelegate(PSSControllerDelegate* delegate) override { m_delegate = delegate; }
    void setPssSupportSelectionPopup(bool supported) override { m_pssSupportSelectionPopup = supported; }
    bool pssSupportSelectionPopup() const { return m_pssSupportSelectionPopup; }
    void outPSSWindow() override;
    void openFileTransferSkinActionWithTag(int tag) override;
    void sendQuickPanelAction() override;
    void idcFileShareFinishMessageWithInfo(const QString& info) override;
    void hideVideoWindow();

    // The children, for those who read them (the call controller reads the state machine).
    std::shared_ptr<PSSStateController> pssStateController() const { return m_pssStateController; }
    std::shared_ptr<IDCCommunicator> idcCommunicator() const { return m_idcCommunicator; }
    ZROperator::Ptr pssClientOperator() const { return m_pssClientOperator; }
    ZROperator::Ptr uibcCommunicator() const { return m_uibcCommunicator; }
    ZROperator::Ptr eventShareCommunicator() const { return m_eventShareCommunicator; }
    ZROperator::Ptr keyboardEventListener() const { return m_keyboardEventListener; }
    int uibcPort() const { return m_uibcPort; }
    qint64 sourceWorkingState() const { return m_sourceWorkingState; }
    bool isSendCapslockStatus() const { return m_isSendCapslockStatus; }

    // Input (PSSControllerInput.cpp). Keys of the shared HID listener, as phone key codes.
    void hidListenerKeyDownForKeyWithScanCode(std::int32_t scanCode);
    void hidListenerKeyUpForKeyWithScanCode(std::int32_t scanCode);
    // The session's key tap: whether to claim an event (its virtual key code
    // and modifiers), then the claimed keys as phone key codes.
    bool keyboardEventListenerShouldReceiveEvent(std::optional<quint16> keyCode, Qt::KeyboardModifiers modifiers);
    void keyboardEventListenerKeyDownForKeyWithScanCode(std::int32_t scanCode);
    void keyboardEventListenerKeyUpForKeyWithScanCode(std::int32_t scanCode);
    // The phone asked for a drop: an unlock swipe when it is locked, else a click at the drop point.
    void showImageIntoMessageBox(bool unlock);
    void showImageIntoMessageBox(IDCCommunicator*, bool locked) override { showImageIntoMessageBox(locked); }
    bool isCtrlPressing() const { return m_isCtrlPressing; }
    QPointF dropPosition() const { return {m_posX, m_posY}; }

    // Operator tree.
    void childOperatorDidStart(ZROperator* child) override;
    void childOperatorDidStopWithError(ZROperator* child, const platform::ErrorPtr& error) override;

    // IDC.
    void idcDidEnableScreenShareWithResult(IDCCommunicator*, const QString& result, const QString& status) override;
    void idcDidChangePSSState(IDCCommunicator*, const QString& state) override;
    void idcDidReceiveClipboardText(IDCCommunicator*, const QString& text) override;
    void idcDidReceiveMediaShare(IDCCommunicator*, const std::shared_ptr<IDCFileInfo>& fileInfo) override;

    // Files dragged out of the mirrored screen (PSSControllerDragOut.cpp).
    void idcStartDragFile(IDCCommunicator*, const std::shared_ptr<IDCDragStartMessage>& message) override;
    void idcDidReceiveFileListShareWithFileInfos(IDCCommunicator*, const IDCFileInfoList& infos) override;
    void idcDidReceivefileTransferCountMessage(IDCCommunicator*, const QString& count) override;
    // The drop landed in this folder.
    void sendDragDropMessageWithDestinationFolder(const QString& destination);
    void startPSSFileSetDownloaderWithFileListAndDes(const IDCFileInfoList& files, const QString& destination);
    bool fileTransferStop() override;
    const IDCFileInfoList& filePaths() const { return m_filePaths; }
    QString destinationURL() const { return m_destinationURL; }
    bool isFileDownloading() const { return m_isFileDownloading; }
    bool isTerminate() const { return m_isTerminate; }
    qint64 defautFileTransferCount() const { return m_defautFileTransferCount; }
    std::shared_ptr<VQFileSetDownloader> pssFileSetDownloader() const { return m_pssFileSetDownloader; }

    // The state machine.
    void pssStateControllerDidStartEnablingScreenShare(PSSStateController*) override;
    void pssStateControllerDidEnableScreenShare(PSSStateController*) override;
    void pssStateControllerDidDisableScreenShare(PSSStateController*) override;
    void pssStateControllerShouldRequestEnableScreenShare(PSSStateController*) override;
    void pssStateControllerShouldNotifyStateChangeToSource(PSSStateController*, const QString& state) override;
    void pssStateControllerDidReceiveMultiWorkScreenShare(PSSStateController*) override;
    void pssStateControllerDidReceiveSoruceWorkScreenShare(PSSStateController*) override;

    // The pasteboard.
    void pasteboardManagerDidChangeContent(PasteboardManager* manager) override;

protected:
    void exeStart() override;
    void exeStop() override;

private:
    VQMirroringWindowServices* window() const;
    VQMainWindowServices* mainWindow() const;
    void registerNotifications();
    void registerIDCNotifications();
    void updateKeyboardState();
    void sendLockKeyState();
    bool hasRunningStream() const;
    void startUIBCCommunicator();
    void startEventShareCommunicator();
    void didChangeToSourceWorking(const platform::Notification& notification);
    void didInvisiblePSSWindow();
    void didReceiveRejectCall(const platform::Notification& notification);
    void didReceiveMirroringStatus(const platform::Notification& notification);
    void didReceiveUIBCStatus(const platform::Notification& notification);
    void openMediaAddress(const QString& address);

    // Drag-out (PSSControllerDragOut.cpp).
    void registerDragOutNotifications();
    bool refuseWhileDownloading(const char* function) const;
    void fileSetDownloaderDidStop();
    void closeDownloadPopup();
    void downloadCalledOff();

    // Input (PSSControllerInput.cpp).
    enum class PointerAction { Move, Down, Up };
    PSSInputServices& input() const;
    bool isScreenShareEnabled() const;
    QSizeF streamScreenSize() const;
    UIBCCommunicator* uibc() const;
    EventShareCommunicator* eventShare() const;
    void hookInputChannel(const ZROperator::Ptr& channel);
    void registerInputNotifications();
    void stopInput();
    void handlePointer(const platform::Notification& notification, PointerAction action);
    void sendPointer(PointerAction action, double x, double y);
    // False when the channel is absent and the pointer went nowhere.
    bool sendPointerOnChannel(PointerAction action, double x, double y);
    void handleWheel(const platform::Notification& notification, int direction);
    // Where a drag out of the mirrored view ended, as fractions of the view.
    void didReceivePositionMouse(const platform::Notification& notification);
    void handleZoom(const platform::Notification& notification);
    void invalidateButtonTimers();
    void startButtonTimer(QTimer& timer, double interval, std::function<void()> repeat);
    void homeButtonDown();
    void homeButtonUp();
    void backButtonDown();
    void backButtonUp();
    void menuButtonDown();
    void menuButtonUp();
    void menuLongPressTick();
    bool isMirroringWindowKey() const;
    void runSynthesizedGesture(bool unlock);

    ConnectionInfo::Ptr m_connectionInfo;
    PSSSessionEnvironment m_environment;
    PSSControllerDelegate* m_delegate = nullptr;

    std::shared_ptr<PSSStateController> m_pssStateController;
    std::shared_ptr<IDCCommunicator> m_idcCommunicator;
    ZROperator::Ptr m_pssClientOperator;
    ZROperator::Ptr m_uibcCommunicator;
    ZROperator::Ptr m_eventShareCommunicator;
    ZROperator::Ptr m_keyboardEventListener;
    int m_uibcPort = 0;
    qint64 m_sourceWorkingState = 0;
    bool m_pssSupportSelectionPopup = false;
    bool m_isSendCapslockStatus = false;
    // The observer identity of the IDC channel's own registrations.
    const void* m_idcObserver = nullptr;

    // Input state.
    QTimer m_menuButtonTimer;
    QTimer m_homeButtonTimer;
    QTimer m_backButtonTimer;
    bool m_isHomeDown = false;
    // A touch down reached the phone and no up has followed yet.
    bool m_touchHeld = false;
    int m_longpressCount = 0;
    bool m_isLongPress = false;
    double m_posX = 0;
    double m_posY = 0;
    bool m_isWheelUp = false;
    bool m_isCtrlPressing = false;
    std::unique_ptr<PSSGestureSequencer> m_unlockScreenQueue;
    std::unique_ptr<PSSGestureSequencer> m_clickScreenQueue;

    // Drag-out state.
    IDCFileInfoList m_filePaths;
    QString m_destinationURL;
    std::shared_ptr<VQFileSetDownloader> m_pssFileSetDownloader;
    bool m_isFileDownloading = false;
    bool m_isTerminate = false;
    qint64 m_defautFileTransferCount = 0;
    std::shared_ptr<VQFileDownloadPopup> m_dowloadPopupController;
    // The user cancelled the announced transfer in its connecting popup.
    bool m_downloadCalledOff = false;
    std::unique_ptr<PSSFileSizeProbe> m_fileSizeProbe;
};
