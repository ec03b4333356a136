// The sharing controller's life cycle and input: start and stop, the
// channel coming up, input capture with main state 2, entering and leaving
// the phone, pointer and key messages, the phone's size and pointer speed.
#include "KMS/Controller/KMSController.h"
#include "KMS/Controller/KMSControllerQuietAnswers.h"

#include "KMS/Controller/KMSDownloadSet.h"
#include "KMS/ScreenManager/KMSVirtualScreen.h"
#include "KMS/ui/KMSIndicatorWindowController.h"
#include "common/ScanCode.h"
#include "platform/KeyboardLocks.h"
#include "platform/Log.h"
#include "platform/QtLog.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"

#include <cmath>

namespace {
constexpr char kTag[] = "KMSController";
constexpr int32_t kCapsLockScanCode = 58;
// Modifier flags above the low 16 bits: a lock or modifier is in effect.
constexpr unsigned long kAnyModifierFlags = ~0xFFFFul;

KMSControllerServices& noServices()
{
    static KMSControllerQuietAnswers none;
    return none;
}

// Phone pixels as the messages carry them: truncated toward zero.
qint32 truncated(double v)
{
    return static_cast<qint32>(std::trunc(v));
}
} // namespace

KMSController::KMSController(ConnectionInfo::Ptr connectionInfo)
    : m_connectionInfo(std::move(connectionInfo))
    , m_services(&noServices())
    , m_communicatorFactory([](const ConnectionInfo::Ptr& info) { return std::make_shared<KMSCommunicator>(info); })
{
}

KMSController::~KMSController()
{
    // The duplicate popup answers this controller only while it lives.
    m_duplicateQuestion.reset();
    stop();
    platform::RunLoop::cancelPerforms(this);
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    if (m_registeredAsDelegate) {
        PasteboardManager::sharedInstance()->removeDelegate(this);
        HIDListener::sharedInstance()->removeDelegate(this);
    }
}

void KMSController::setServices(KMSControllerServices* services)
{
    m_services = services ? services : &noServices();
}

void KMSController::setServices(std::shared_ptr<KMSControllerServices> services)
{
    setServices(services.get());
    m_ownedServices = std::move(services);
}

void KMSController::exeStart()
{
    m_isTerminate = false;
    m_isSentKeyboardState = false;
    m_mouseSpeed = kInitialMouseSpeed;

    m_screenManager = std::make_shared<KMSScreenManager>();
    m_screenManager->setDelegate(this);
    m_screenManager->setKelvraDeviceCheck([this] { return m_services->isKelvraDevice(); });
    if (m_screenManagerSetup)
        m_screenManagerSetup(*m_screenManager);
    m_dragDropWindow = std::make_unique<KMSDragDropWindowController>();
    m_dragDropWindow->setDelegate(this);

    PasteboardManager::sharedInstance()->addDelegate(this);
    HIDListener::sharedInstance()->addDelegate(this);
    m_registeredAsDelegate = true;

    m_kmsCommunicator = m_communicatorFactory(m_connectionInfo);
    m_kmsCommunicator->setShouldNotFail(true);
    m_kmsCommunicator->setDelegate(this);
    m_kmsCommunicator->setFullScreenWindow(m_services->fullScreenWindow());
    startChildOperator(m_kmsCommunicator);

    m_shouldSendClipboard = false;
    m_currentUploadTransferId = 1;
    // A desktop drag begun before sharing started is none of the phone's.
    m_services->clearDragPasteboard();
    m_services->setConnectionWorking(true);
    observeFileDrops();
    m_fileTransferState = DragIdle;
}

void KMSController::childOperatorDidStart(ZROperator* child)
{
    ZROperator::childOperatorDidStart(child);
    if (m_kmsCommunicator && child == m_kmsCommunicator.get()) {
        // The start may complete on the file thread; the channel's first steps run on the main thread.
        std::weak_ptr<ZROperator> weak = shared_from_this();
        platform::RunLoop::performOnMain([this, weak] {
            if (weak.expired() || state() != ZROperatorStateSettingUp || !m_kmsCommunicator)
                return;
            m_kmsCommunicator->requestTerminalInfo();
            m_kmsCommunicator->requestFeatureList();
            sendClipboardText();
            didStart();
        });
        return;
    }
    if (const auto set = downloadSet(); set && child == set.get()) {
        if (m_draggedFileShare)
            postSendMeNextFileMessageWhenDragDrop();
        else if (m_kmsCommunicator)
            m_kmsCommunicator->replyFileTransferRequestWithId(set->transferId(), true);
    }
}

void KMSController::exeStop()
{
    cancelFolderWalk();
    if (m_folderWalker) {
        m_folderWalker->stop();
        m_folderWalker.reset();
    }
    m_services->closeIndicator();
    if (m_registeredAsDelegate) {
        PasteboardManager::sharedInstance()->removeDelegate(this);
        HIDListener::sharedInstance()->removeDelegate(this);
        m_registeredAsDelegate = false;
    }
    settleReplacedEntry(false);
    endDuplicateQuestion();
    m_screenManager.reset();
    m_dragDropWindow.reset();
    setDownloader(nullptr);
    setUploader(nullptr);
    m_kmsCommunicator.reset();
    m_popupController.reset();
    platform::NotificationCenter::defaultCenter().removeObserver(this);
}

void KMSController::enableScreenManager(bool enable)
{
    if (m_kmsCommunicator)
        m_kmsCommunicator->enableScreenManager(enable);
    if (!m_screenManager)
        return;
    if (enable) {
        if (m_screenManager->state() == ZROperatorStateStopped)
            startChildOperator(m_screenManager);
        m_services->showIndicator();
    } else {
        m_services->closeIndicator();
        m_screenManager->stop();
        // A stopped manager is not started again; the next switch gets a fresh one.
        auto fresh = std::make_shared<KMSScreenManager>();
        fresh->setDelegate(this);
        fresh->setKelvraDeviceCheck([this] { return m_services->isKelvraDevice(); });
        fresh->setVirtualScreenSize(m_screenManager->virtualScreenSize());
        if (m_screenManagerSetup)
            m_screenManagerSetup(*fresh);
        m_screenManager = fresh;
    }
}

void KMSController::sendKeyUpMesWithScanCode(int scanCode)
{
    if (m_kmsCommunicator)
        m_kmsCommunicator->sendKeyUpMessageWithScanCode(scanCode);
}

// ---- Entering and leaving the phone

void KMSController::screenManagerActivatedVirtualScreen(KMSScreenManager*, KMSVirtualScreen* screen)
{
    KMSScreenManager::sharedInstance().setDidVisitVirtualScreen(true);
    KMSScreenManager::sharedInstance().setIsInVirtualScreen(true);
    if (m_shouldSendClipboard) {
        m_shouldSendClipboard = false;
        sendClipboardText();
    }
    if (!m_kmsCommunicator)
        return;
    m_kmsCommunicator->sendFocusIn();
    if (screen && screen->relativePosition() == 1)
        m_services->indicatorDidChangePhoneDirection(QString::fromLatin1(KMSSettingDevicePositionRight));
    else if (screen && screen->relativePosition() == 0)
        m_services->indicatorDidChangePhoneDirection(QString::fromLatin1(KMSSettingDevicePositionLeft));
    m_services->indicatorAfterEnteringPhone();
    if (!m_isSentKeyboardState) {
        if ((platform::KeyboardLocks::modifierFlags() & kAnyModifierFlags) && m_delegate)
            m_delegate->changeCapsLockStateToOff();
        m_kmsCommunicator->postKeyboardStateMessage(false, false, false);
        m_isSentKeyboardState = true;
    }
}

void KMSController::screenManagerDeactivatedVirtualScreen(KMSScreenManager*, KMSVirtualScreen*)
{
    KMSScreenManager::sharedInstance().setIsInVirtualScreen(false);
    if (m_kmsCommunicator)
        m_kmsCommunicator->sendFocusOut();
    m_services->indicatorAfterLeavingPhone();
}

// ---- Pointer

bool KMSController::filesAreBeingDragged() const
{
    if (!m_services->dragItemsURL().isEmpty() || m_fileTransferState == DragReady)
        return true;
    if (downloadSet() && m_screenManager && m_screenManager->bReVisitToVirtualScreenWithDragging())
        return true;
    return false;
}

void KMSController::screenManagerLeftDownOrMoveInPCScreen(KMSScreenManager*) { m_services->clearDragPasteboard(); }

void KMSController::screenManagerMouseDidMoveInVirtualScreenPosition(KMSScreenManager*, KMSVirtualScreen*, QPointF p)
{
    if (m_services->isDashboardDragging())
        m_services->shouldDropDashboard();
    if (!m_kmsCommunicator)
        return;
    // The message carries the bits of a signed position; a file drag may go left of the phone's edge.
    if (filesAreBeingDragged())
        m_kmsCommunicator->sendMouseMoveWithFileToX(quint32(truncated(p.x())), quint32(truncated(p.y())));
    else
        m_kmsCommunicator->sendMouseMoveToX(p.x() < 0 ? 0 : quint32(truncated(p.x())), quint32(truncated(p.y())));
}

void KMSController::screenManagerLeftMouseButtonDownInVirtualScreenPosition(KMSScreenManager*, KMSVirtualScreen*,
                                                                           QPointF p)
{
    if (m_kmsCommunicator)
        m_kmsCommunicator->sendMouseLeftDownInX(quint32(truncated(p.x())), quint32(truncated(p.y())));
}

void KMSController::screenManagerLeftMouseButtonUpInVirtualScreenPosition(KMSScreenManager*, KMSVirtualScreen*,
                                                                         QPointF p)
{
    const quint32 x = quint32(truncated(p.x()));
    const quint32 y = quint32(truncated(p.y()));
    if (filesAreBeingDragged()) {
        m_fileTransferState = DragEnded;
        endDesktopDrag();
        if (m_kmsCommunicator)
            m_kmsCommunicator->sendMouseLeftUpWithFileInX(x, y);
    } else if (m_kmsCommunicator) {
        m_kmsCommunicator->sendMouseLeftUpInX(x, y);
    }
    if (const auto set = downloadSet(); set && set->state() == ZROperatorStateStopped)
        cancelDownloader();
    if (m_screenManager)
        m_screenManager->setBReVisitToVirtualScreenWithDragging(false);
}

void KMSController::screenManagerRightMouseButtonDownInVirtualScreenPosition(KMSScreenManager*, KMSVirtualScreen*, QPointF)
{
    if (m_kmsCommunicator)
        m_kmsCommunicator->sendMouseRightDown();
}

void KMSController::screenManagerRightMouseButtonUpInVirtualScreenPosition(KMSScreenManager*, KMSVirtualScreen*, QPointF)
{
    if (m_kmsCommunicator)
        m_kmsCommunicator->sendMouseRightUp();
}

void KMSController::screenManagerOtherMouseButtonDownInVirtualScreenPosition(KMSScreenManager*, KMSVirtualScreen*, QPointF)
{
    if (m_kmsCommunicator)
        m_kmsCommunicator->sendMouseMiddleDown();
}

void KMSController::screenManagerOtherMouseButtonUpInVirtualScreenPosition(KMSScreenManager*, KMSVirtualScreen*, QPointF)
{
    if (m_kmsCommunicator)
        m_kmsCommunicator->sendMouseMiddleUp();
}

void KMSController::screenManagerMouseScrollUpInVirtualScreenPosition(KMSScreenManager*, KMSVirtualScreen*, QPointF p)
{
    if (m_kmsCommunicator)
        m_kmsCommunicator->sendMouseScrollUpInX(quint32(truncated(p.x())), quint32(truncated(p.y())));
}

void KMSController::screenManagerMouseScrollDownInVirtualScreenPosition(KMSScreenManager*, KMSVirtualScreen*, QPointF p)
{
    if (m_kmsCommunicator)
        m_kmsCommunicator->sendMouseScrollDownInX(quint32(truncated(p.x())), quint32(truncated(p.y())));
}

// ---- Keys: modifiers by the HID road, everything else by the capture road

void KMSController::sendKey(int32_t scanCode, bool down)
{
    if (down)
        m_kmsCommunicator->sendKeyboardDownWithScancode(scanCode);
    else
        m_kmsCommunicator->sendKeyboardUpWithScancode(scanCode);
}

// Keys typed while the pointer is on the phone, less the modifiers, which
// come from the HID listener.
void KMSController::virtualScreenKey(int32_t scanCode, bool down)
{
    if (m_kmsCommunicator && !ScanCode::isModifierScanCode(scanCode))
        sendKey(scanCode, down);
}

void KMSController::screenManagerKeyDownInVirtualScreenScanCode(KMSScreenManager*, KMSVirtualScreen*, int32_t scanCode)
{
    virtualScreenKey(scanCode, true);
}

void KMSController::screenManagerKeyUpInVirtualScreenScanCode(KMSScreenManager*, KMSVirtualScreen*, int32_t scanCode)
{
    virtualScreenKey(scanCode, false);
}

// The HID listener's keys: Caps Lock once the keyboard state was sent, and
// the modifiers while the pointer is on the phone.
void KMSController::hidKey(int32_t scanCode, bool down)
{
    if (!m_kmsCommunicator)
        return;
    if (scanCode == kCapsLockScanCode) {
        if (m_isSentKeyboardState)
            sendKey(scanCode, down);
        return;
    }
    if (m_screenManager && m_screenManager->isInVirtualScreenWithRelativePosition(nullptr)
        && ScanCode::isModifierScanCode(scanCode))
        sendKey(scanCode, down);
}

void KMSController::hidListenerKeyDownForKeyWithScanCode(HIDListener*, int32_t scanCode) { hidKey(scanCode, true); }

void KMSController::hidListenerKeyUpForKeyWithScanCode(HIDListener*, int32_t scanCode) { hidKey(scanCode, false); }

// ---- The phone's screen and pointer speed

void KMSController::kmsCommunicatorDidGetDisplayResolutionWithWidthHeight(KMSCommunicator*, int width, int height)
{
    if (m_screenManager)
        m_screenManager->setVirtualScreenSize(QSizeF(width, height));
}

void KMSController::kmsCommunicatorDidReceiveMouseSpeedChangedNotification(KMSCommunicator*, const QVariant& settingNum)
{
    m_mouseSpeed = double(settingNum.toFloat());
    if (m_screenManager)
        m_screenManager->setMouseSpeed(m_mouseSpeed);
}
