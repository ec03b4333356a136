// The screen manager's rules: entering the phone from a display's side,
// moving and clicking on it at the phone's pointer speed, leaving through the
// near side, and the cursor and key bookkeeping around those crossings.
#include "KMS/ScreenManager/KMSScreenManager.h"

#include "KMS/ScreenManager/KMSGeometryText.h"
#include "common/ScanCode.h"
#include "platform/QtLog.h"
#include "platform/RunLoop.h"
#include "settings/ShortCutRecorder.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

#include <mutex>

using platform::InputRecord;
using platform::InputRecordType;

namespace {
constexpr const char* kTag = "KMS";
constexpr const char* kFocusCheckSelector = "didTimePassedAfterSwitchFromVirtualScreen";

std::atomic<int> kmsMouseStateValue{0};

bool isMouseMove(InputRecordType type)
{
    return type == InputRecordType::MouseMoved || type == InputRecordType::LeftDragged
        || type == InputRecordType::RightDragged || type == InputRecordType::OtherDragged;
}

bool isButton(InputRecordType type)
{
    switch (type) {
    case InputRecordType::LeftDown: case InputRecordType::LeftUp:
    case InputRecordType::RightDown: case InputRecordType::RightUp:
    case InputRecordType::OtherDown: case InputRecordType::OtherUp:
        return true;
    default:
        return false;
    }
}
}  // namespace

KMSScreenManager::KMSScreenManager() = default;

KMSScreenManager::~KMSScreenManager()
{
    platform::RunLoop::cancelPerforms(this);
    for (auto& c : m_screenConnections)
        disconnect(c);
    if (m_capture)
        m_capture->stop();
}

KMSScreenManager& KMSScreenManager::sharedInstance()
{
    static std::mutex creation;
    std::lock_guard lock(creation);
    static KMSScreenManager* instance = new KMSScreenManager;
    return *instance;
}

int KMSScreenManager::kmsMouseState()
{
    return kmsMouseStateValue.load();
}

void KMSScreenManager::setVirtualScreenSize(QSizeF size)
{
    m_virtualScreenSize = size;
    updateVirtualScreens();
}

bool KMSScreenManager::isInVirtualScreenWithRelativePosition(int32_t* relativePosition) const
{
    if (!m_activeVirtualScreen)
        return false;
    if (relativePosition)
        *relativePosition = m_activeVirtualScreen->relativePosition();
    return true;
}

void KMSScreenManager::setDisplayFramesForTesting(std::optional<std::vector<QRectF>> frames)
{
    m_testFrames = std::move(frames);
}

void KMSScreenManager::exeStart()
{
    auto refresh = [this] { refreshScreens(); };
    auto watch = [this, refresh](QScreen* screen) {
        m_screenConnections.push_back(connect(screen, &QScreen::geometryChanged, this, refresh));
    };
    m_screenConnections.push_back(connect(qApp, &QGuiApplication::screenAdded, this, [this, watch, refresh](QScreen* s) {
        watch(s);
        refresh();
    }));
    m_screenConnections.push_back(connect(qApp, &QGuiApplication::screenRemoved, this, refresh));
    m_screenConnections.push_back(connect(qApp, &QGuiApplication::primaryScreenChanged, this, refresh));
    for (QScreen* screen : QGuiApplication::screens())
        watch(screen);

    m_bVirtualToActualScreen = false;
    m_bReVisitToVirtualScreenWithDragging = false;
    m_bVirtualDragMouseUpFlag = false;
    m_bKelvraDeviceDragStart = false;
    m_didVisitVirtualScreen = false;
    m_isInVirtualScreen = false;
    m_keysDownOnPhone.clear();
    m_mouseSpeed = 1.5;

    m_capture = m_captureFactory ? m_captureFactory() : platform::makeInputCapture();
    platform::InputCapture::Handlers handlers;
    handlers.onRecord = [this](const InputRecord& record) { handleRecord(record); };
    handlers.isShortCut = [](uint16_t keyCode, uint32_t modifiers) {
        return ShortCutRecorder::isRegisteredShortCut(keyCode, modifiers & ShortCutRecorder::kModifierMask);
    };
    handlers.onCaptureLost = [this] {
        VQ_LOG_ERROR(kTag) << "input capture lost: the pointer stays on the desktop";
        const std::shared_ptr<ZROperator> self = weak_from_this().lock(); // as in handleRecord
        if (m_activeVirtualScreen) {
            auto screen = m_activeVirtualScreen;
            m_activeVirtualScreen.reset();
            didFocusOutFromVirtualScreen(screen);
        }
    };
    if (!m_capture->start(std::move(handlers))) {
        // Nothing is captured, and the pointer never enters the phone.
        VQ_LOG_ERROR(kTag) << "Fatal error: CGEventTapCreate() failed";
        m_capture.reset();
    }
    refreshScreens();
    didStart();
}

void KMSScreenManager::exeStop()
{
    for (auto& c : m_screenConnections)
        disconnect(c);
    m_screenConnections.clear();
    m_actualScreens.clear();
    m_lastActualScreen.reset();
    m_activeVirtualScreen.reset();
    m_keysDownOnPhone.clear();
    platform::RunLoop::cancelPerforms(this, kFocusCheckSelector);
    if (m_capture) {
        // Stopping drops the grabs and shows the cursor.
        m_capture->stop();
        m_capture.reset();
    }
    kmsMouseStateValue = 0;
}

void KMSScreenManager::refreshScreens()
{
    std::vector<std::shared_ptr<KMSActualScreen>> screens;
    if (m_testFrames) {
        for (const QRectF& frame : *m_testFrames)
            screens.push_back(std::make_shared<KMSActualScreen>(frame));
    } else {
        for (QScreen* screen : QGuiApplication::screens()) {
            std::shared_ptr<KMSActualScreen> found;
            for (const auto& existing : m_actualScreens)
                if (existing->screen() == screen)
                    found = existing;
            screens.push_back(found ? found : std::make_shared<KMSActualScreen>(screen));
        }
    }
    m_actualScreens = std::move(screens);
    updateVirtualScreens();
}

void KMSScreenManager::updateVirtualScreens()
{
    VQ_LOG_DEBUG(kTag) << "Screen Configuration Updated";
    for (const auto& screen : m_actualScreens) {
        screen->setVirtualScreenSize(m_virtualScreenSize);
        VQ_LOG_INFO(kTag) << screen->description();
        if (auto left = screen->leftVirtualScreen())
            VQ_LOG_INFO(kTag) << left->description();
        if (auto right = screen->rightVirtualScreen())
            VQ_LOG_INFO(kTag) << right->description();
    }
    resetToCurrentGlobalPoint();
}

void KMSScreenManager::resetToCurrentGlobalPoint()
{
    const std::shared_ptr<ZROperator> self = weak_from_this().lock(); // as in handleRecord
    if (m_activeVirtualScreen) {
        auto screen = m_activeVirtualScreen;
        m_activeVirtualScreen.reset();
        if (m_capture)
            m_capture->releaseToDesktop(m_location);
        didFocusOutFromVirtualScreen(screen);
    }
    const QPointF cursor = m_capture ? m_capture->cursorLocation() : QPointF(QCursor::pos());
    m_lastActualScreen = sharedActualScreen(actualScreenContaining(cursor));
}

KMSActualScreen* KMSScreenManager::actualScreenContaining(QPointF p) const
{
    for (const auto& screen : m_actualScreens)
        if (screen->containsLocation(p))
            return screen.get();
    return nullptr;
}

bool KMSScreenManager::isRectIntersectWithAnyActualScreens(const QRectF& rect) const
{
    // Touching an edge is no intersection.
    for (const auto& screen : m_actualScreens)
        if (rect.intersects(screen->frame()))
            return true;
    return false;
}

std::shared_ptr<KMSActualScreen> KMSScreenManager::sharedActualScreen(KMSActualScreen* screen) const
{
    for (const auto& s : m_actualScreens)
        if (s.get() == screen)
            return s;
    return nullptr;
}

std::shared_ptr<KMSVirtualScreen> KMSScreenManager::sharedVirtualScreen(KMSVirtualScreen* screen) const
{
    for (const auto& s : m_actualScreens) {
        if (s->leftVirtualScreen().get() == screen)
            return s->leftVirtualScreen();
        if (s->rightVirtualScreen().get() == screen)
            return s->rightVirtualScreen();
    }
    return nullptr;
}

void KMSScreenManager::handleRecord(const InputRecord& record)
{
    // A delegate call may switch sharing off and its owner let this manager
    // go; it stays alive until the record is handled.
    const std::shared_ptr<ZROperator> self = weak_from_this().lock();
    if (record.isKey())
        handleKeyboardEvent(record);
    else
        handleMouseEvent(record);
}

double KMSScreenManager::speedFactor() const
{
    if (m_mouseSpeed > 10)
        return (m_mouseSpeed + 50) / 100;
    if (m_mouseSpeed <= 0) {
        VQ_LOG_INFO(kTag) << "mouse speed is zero";
        return 1;
    }
    return m_mouseSpeed;
}

void KMSScreenManager::handleMouseEvent(const InputRecord& record)
{
    const InputRecordType type = record.type;
    const QPointF d = isButton(type) ? QPointF(0, 0) : QPointF(record.dx, record.dy);

    if (m_activeVirtualScreen) {
        if (kmsMouseStateValue.load() == 4)
            hideCursor();
        if (isMouseMove(type) && d.isNull())
            return;
        // The release posted to end a desktop drag is kept from the phone once:
        // the first left-up after it is that release, and a press before any
        // means the server never turned it into an event.
        if (type == InputRecordType::LeftUp && m_bVirtualDragMouseUpFlag.exchange(false))
            return;
        if (type == InputRecordType::LeftDown)
            m_bVirtualDragMouseUpFlag = false;
        const QPointF p = m_virtualScreenLocation + d;
        QPointF landing;
        KMSActualScreen* leftTo = m_activeVirtualScreen->actualScreenForPoint(p, &landing);
        bool mayLeave = true;
        if (type == InputRecordType::LeftDragged) {
            ZROperator* downloader = m_delegate ? m_delegate->getDownloader() : nullptr;
            if (downloader && downloader->state() != ZROperatorStateStopped)
                mayLeave = false;
            if (m_isKelvraDevice && m_isKelvraDevice() && !m_bKelvraDeviceDragStart
                && !m_bReVisitToVirtualScreenWithDragging)
                mayLeave = false;
        }
        if (leftTo && mayLeave) {
            auto screen = m_activeVirtualScreen;
            if (m_capture)
                m_capture->releaseToDesktop(landing);
            didFocusOutFromVirtualScreen(screen);
            m_activeVirtualScreen.reset();
            if (state() == ZROperatorStateStopped)
                return; // sharing went off while the phone heard of the crossing
            m_bVirtualToActualScreen = true;
            m_bReVisitToVirtualScreenWithDragging = false;
            m_location = landing;
            m_lastActualScreen = sharedActualScreen(leftTo);
            handleMouseEventInActualScreen(record, m_lastActualScreen);
            return;
        }
        m_location = record.location;
        const double f = speedFactor();
        const QPointF c = m_activeVirtualScreen->insidePoint(p);
        const QPointF position(c.x() + d.x() + d.x() * f, c.y() + d.y() + d.y() * f);
        handleMouseEventInVirtualScreen(record, m_activeVirtualScreen, position);
        return;
    }

    if ((type == InputRecordType::LeftDown || type == InputRecordType::MouseMoved) && m_delegate)
        m_delegate->screenManagerLeftDownOrMoveInPCScreen(this);
    const QPointF L = record.location;
    KMSActualScreen* D = actualScreenContaining(L);
    if (kmsMouseStateValue.load() == 5) {
        handleMouseEventInActualScreen(record, sharedActualScreen(D));
        showCursor();
        return;
    }
    const QPointF p = L + d;
    KMSActualScreen* D2 = actualScreenContaining(p);
    QPointF entry;
    KMSVirtualScreen* V = m_lastActualScreen ? m_lastActualScreen->virtualScreenForLocation(p, &entry) : nullptr;
    if (V && !D2 && !isRectIntersectWithAnyActualScreens(V->boundaryRect()) && m_capture) {
        if (ZROperator* downloader = m_delegate ? m_delegate->getDownloader() : nullptr;
            downloader && downloader->state() == ZROperatorStateStopped)
            m_bReVisitToVirtualScreenWithDragging = true;
        auto screen = sharedVirtualScreen(V);
        didFocusInToVirtualScreen(screen, L);
        handleMouseEventInVirtualScreen(record, screen, entry);
        return;
    }
    handleMouseEventInActualScreen(record, sharedActualScreen(D));
    if (kmsMouseStateValue.load() != 0)
        showCursor();
}

void KMSScreenManager::handleMouseEventInVirtualScreen(const InputRecord& record,
                                                      const std::shared_ptr<KMSVirtualScreen>& screen,
                                                      QPointF position)
{
    KMSVirtualScreen* vs = screen.get();
    if (auto* d = m_delegate) {
        switch (record.type) {
        case InputRecordType::LeftDown: d->screenManagerLeftMouseButtonDownInVirtualScreenPosition(this, vs, position); break;
        case InputRecordType::LeftUp: d->screenManagerLeftMouseButtonUpInVirtualScreenPosition(this, vs, position); break;
        case InputRecordType::RightDown: d->screenManagerRightMouseButtonDownInVirtualScreenPosition(this, vs, position); break;
        case InputRecordType::RightUp: d->screenManagerRightMouseButtonUpInVirtualScreenPosition(this, vs, position); break;
        case InputRecordType::OtherDown: d->screenManagerOtherMouseButtonDownInVirtualScreenPosition(this, vs, position); break;
        case InputRecordType::OtherUp: d->screenManagerOtherMouseButtonUpInVirtualScreenPosition(this, vs, position); break;
        case InputRecordType::ScrollWheel:
            if (record.scrollDelta > 0)
                d->screenManagerMouseScrollUpInVirtualScreenPosition(this, vs, position);
            else if (record.scrollDelta < 0)
                d->screenManagerMouseScrollDownInVirtualScreenPosition(this, vs, position);
            break;
        case InputRecordType::MouseMoved:
        case InputRecordType::LeftDragged:
        case InputRecordType::RightDragged:
        case InputRecordType::OtherDragged:
            d->screenManagerMouseDidMoveInVirtualScreenPosition(this, vs, position);
            break;
        default:
            break;
        }
    }
    if (state() == ZROperatorStateStopped)
        return; // sharing went off from the delegate: nothing is on the phone any more
    m_activeVirtualScreen = screen;
    m_virtualScreenLocation = position;
}

void KMSScreenManager::handleMouseEventInActualScreen(const InputRecord& record,
                                                     const std::shared_ptr<KMSActualScreen>& screen)
{
    m_lastActualScreen = screen;
    if (record.type == InputRecordType::LeftDragged && m_bVirtualToActualScreen && m_delegate) {
        m_delegate->screenManagerLeftMouseDragInPCScreen(this, screen ? screen->screen() : nullptr);
        m_bVirtualToActualScreen = false;
    }
}

void KMSScreenManager::handleKeyboardEvent(const InputRecord& record)
{
    if (record.keyCode == 0xFFFF)
        return;  // a key the phone has no code for
    const int32_t scanCode = ScanCode::scanCodeWithKeyCode(record.keyCode);
    if (!m_activeVirtualScreen || !m_delegate)
        return;
    if (record.type == InputRecordType::KeyDown) {
        m_keysDownOnPhone.insert(scanCode);
        m_delegate->screenManagerKeyDownInVirtualScreenScanCode(this, m_activeVirtualScreen.get(), scanCode);
    } else {
        m_keysDownOnPhone.erase(scanCode);
        m_delegate->screenManagerKeyUpInVirtualScreenScanCode(this, m_activeVirtualScreen.get(), scanCode);
    }
}

void KMSScreenManager::didFocusInToVirtualScreen(const std::shared_ptr<KMSVirtualScreen>& screen, QPointF location)
{
    m_location = location;
    if (m_capture)
        m_capture->grabForPhone(location);
    hideCursor();
    if (m_delegate)
        m_delegate->screenManagerActivatedVirtualScreen(this, screen.get());
    VQ_LOG_INFO(kTag) << "screen transition to " << screen->description();
}

void KMSScreenManager::didFocusOutFromVirtualScreen(const std::shared_ptr<KMSVirtualScreen>& screen)
{
    // Told before the delegate hears of it: a delegate that switches sharing
    // off there takes the displays this screen lies beside with it.
    const QString from = screen->description();
    kmsMouseStateValue = 5;
    platform::RunLoop::cancelPerforms(this, kFocusCheckSelector);
    platform::RunLoop::performAfter(this, kFocusCheckSelector, 1.0, [this] { didTimePassedAfterSwitchFromVirtualScreen(); });
    // Keys still down on the phone would stay down there: release them.
    const std::set<int32_t> keys = std::exchange(m_keysDownOnPhone, {});
    if (m_delegate) {
        for (int32_t scanCode : keys)
            m_delegate->screenManagerKeyUpInVirtualScreenScanCode(this, nullptr, scanCode);
        // A released key may switch sharing off and stop this manager; a
        // stop while on the phone reports no leaving.
        if (state() == ZROperatorStateStopped)
            return;
        m_delegate->screenManagerDeactivatedVirtualScreen(this, screen.get());
    }
    VQ_LOG_INFO(kTag) << "screen transition from " << from;
}

void KMSScreenManager::didTimePassedAfterSwitchFromVirtualScreen()
{
    if (!m_activeVirtualScreen)
        showCursor();
}

bool KMSScreenManager::hideCursor()
{
    VQ_LOG_DEBUG(kTag) << "hideCursor call";
    if (!m_capture || !m_capture->hideCursor()) {
        VQ_LOG_INFO(kTag) << "cursor may be still visible";
        kmsMouseStateValue = 4;
        return false;
    }
    kmsMouseStateValue = 1;
    return true;
}

void KMSScreenManager::showCursor()
{
    VQ_LOG_DEBUG(kTag) << "showCursor call - " << kmsMouseStateValue.load();
    if (m_capture && !m_capture->showCursor()) {
        VQ_LOG_INFO(kTag) << "cursor may not be visible";
        return;
    }
    kmsMouseStateValue = 0;
}
