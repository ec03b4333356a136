// Decides, event by event, whether the pointer is on a display or on the
// phone's virtual screen beside one; while on the phone, the capture layer
// holds the desktop's pointer and keys and every event goes to the delegate.
#pragma once

#include "KMS/ScreenManager/KMSActualScreen.h"
#include "KMS/ScreenManager/KMSScreenManagerDelegate.h"
#include "common/ZROperator.h"
#include "platform/input/InputCapture.h"

#include <QMetaObject>
#include <QPointF>
#include <QSizeF>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class KMSScreenManager : public ZROperator {
    Q_OBJECT
public:
    using CaptureFactory = std::function<std::unique_ptr<platform::InputCapture>()>;

    KMSScreenManager();
    ~KMSScreenManager() override;

    // The process-wide instance; never started, it only carries the two visit flags.
    static KMSScreenManager& sharedInstance();

    // The cursor state shared with the capture side: 0 shown, 1 hidden, 4 hiding
    // failed (retried at the next mouse event on the phone), 5 just left the phone.
    static int kmsMouseState();

    KMSScreenManagerDelegate* delegate() const { return m_delegate; }
    void setDelegate(KMSScreenManagerDelegate* delegate) { m_delegate = delegate; }

    void setVirtualScreenSize(QSizeF size);
    QSizeF virtualScreenSize() const { return m_virtualScreenSize; }
    void setMouseSpeed(double speed) { m_mouseSpeed = speed; }
    double mouseSpeed() const { return m_mouseSpeed; }

    bool isInVirtualScreen() const { return m_activeVirtualScreen != nullptr; }
    bool isInVirtualScreenWithRelativePosition(int32_t* relativePosition) const;
    KMSVirtualScreen* activeVirtualScreen() const { return m_activeVirtualScreen.get(); }
    KMSActualScreen* lastActualScreen() const { return m_lastActualScreen.get(); }
    QPointF virtualScreenLocation() const { return m_virtualScreenLocation; }
    QPointF location() const { return m_location; }
    const std::vector<std::shared_ptr<KMSActualScreen>>& actualScreens() const { return m_actualScreens; }

    bool bReVisitToVirtualScreenWithDragging() const { return m_bReVisitToVirtualScreenWithDragging; }
    void setBReVisitToVirtualScreenWithDragging(bool v) { m_bReVisitToVirtualScreenWithDragging = v; }
    bool bVirtualDragMouseUpFlag() const { return m_bVirtualDragMouseUpFlag.load(); }
    void setBVirtualDragMouseUpFlag(bool v) { m_bVirtualDragMouseUpFlag = v; }
    bool bKelvraDeviceDragStart() const { return m_bKelvraDeviceDragStart; }
    void setBKelvraDeviceDragStart(bool v) { m_bKelvraDeviceDragStart = v; }
    // Whether the connection's USB device is a Kelvra phone (a Wi-Fi connection never is).
    void setKelvraDeviceCheck(std::function<bool()> check) { m_isKelvraDevice = std::move(check); }

    bool didVisitVirtualScreen() const { return m_didVisitVirtualScreen; }
    void setDidVisitVirtualScreen(bool v) { m_didVisitVirtualScreen = v; }
    void setIsInVirtualScreen(bool v) { m_isInVirtualScreen = v; }
    bool checkIfInVirtualScreen() const { return m_isInVirtualScreen; }

    // The capture the next start uses (tests hand in their own); the default is the session's display.
    void setCaptureFactory(CaptureFactory factory) { m_captureFactory = std::move(factory); }
    platform::InputCapture* capture() const { return m_capture.get(); }
    // Fixed display frames in place of the window system's (tests of monitor layouts).
    void setDisplayFramesForTesting(std::optional<std::vector<QRectF>> frames);

    // One captured event, main thread (the capture's hand-over calls it).
    void handleRecord(const platform::InputRecord& record);
    void refreshScreens();

    QString className() const override { return QStringLiteral("KMSScreenManager"); }

protected:
    void exeStart() override;
    void exeStop() override;

private:
    void updateVirtualScreens();
    void resetToCurrentGlobalPoint();
    KMSActualScreen* actualScreenContaining(QPointF p) const;
    bool isRectIntersectWithAnyActualScreens(const QRectF& rect) const;
    std::shared_ptr<KMSVirtualScreen> sharedVirtualScreen(KMSVirtualScreen* screen) const;
    std::shared_ptr<KMSActualScreen> sharedActualScreen(KMSActualScreen* screen) const;

    void handleMouseEvent(const platform::InputRecord& record);
    void handleMouseEventInVirtualScreen(const platform::InputRecord& record,
                                         const std::shared_ptr<KMSVirtualScreen>& screen, QPointF position);
    void handleMouseEventInActualScreen(const platform::InputRecord& record,
                                        const std::shared_ptr<KMSActualScreen>& screen);
    void handleKeyboardEvent(const platform::InputRecord& record);
    void didFocusInToVirtualScreen(const std::shared_ptr<KMSVirtualScreen>& screen, QPointF location);
    void didFocusOutFromVirtualScreen(const std::shared_ptr<KMSVirtualScreen>& screen);
    void didTimePassedAfterSwitchFromVirtualScreen();
    bool hideCursor();
    void showCursor();
    double speedFactor() const;

    KMSScreenManagerDelegate* m_delegate = nullptr;
    std::vector<std::shared_ptr<KMSActualScreen>> m_actualScreens;
    QSizeF m_virtualScreenSize{0, 0};
    std::shared_ptr<KMSActualScreen> m_lastActualScreen;
    std::shared_ptr<KMSVirtualScreen> m_activeVirtualScreen;
    QPointF m_virtualScreenLocation;
    bool m_bVirtualToActualScreen = false;
    bool m_bReVisitToVirtualScreenWithDragging = false;
    QPointF m_location;
    double m_mouseSpeed = 1.5;
    std::atomic<bool> m_bVirtualDragMouseUpFlag{false};
    bool m_bKelvraDeviceDragStart = false;
    // Phone keys pressed on the phone and not yet released there.
    std::set<int32_t> m_keysDownOnPhone;
    bool m_didVisitVirtualScreen = false;
    bool m_isInVirtualScreen = false;

    std::function<bool()> m_isKelvraDevice;
    CaptureFactory m_captureFactory;
    std::unique_ptr<platform::InputCapture> m_capture;
    std::optional<std::vector<QRectF>> m_testFrames;
    std::vector<QMetaObject::Connection> m_screenConnections;
};
