// Loading, placement, activation and closing of the popup base.
#include "ui/dashboard/popups/MLPopupWindowController.h"

#include "platform/WindowDisposal.h"
#include "ui/dashboard/popups/PopupServices.h"

#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>

// No window is made here. window() builds it on first use, when the subclass is fully constructed
// and its makeWindow() and windowDidLoad() overrides can be reached.
MLPopupWindowController::MLPopupWindowController(const QString& nibName, QObject* parent)
    : QObject(parent)
    , m_nibName(nibName)
{
}

MLPopupWindowController::~MLPopupWindowController()
{
    // The pointer is null if the window has already gone. The filter comes off first so that
    // events sent while the window is destroyed don't reach this half-destroyed controller.
    if (m_window) {
        m_window->removeEventFilter(this);
        delete m_window.data();
    }
}

QWidget* MLPopupWindowController::window()
{
    // While loading, a nested call from makeWindow() or windowDidLoad() gets the pointer as it
    // stands, null until makeWindow() has returned, instead of starting a second window.
    if (m_window || m_loading)
        return m_window;
    m_loading = true;
    m_loopDepthAtMaking = platform::eventLoopDepth();
    m_window = makeWindow();
    if (m_window) {
        // Only this window's close and activation count.
        m_window->installEventFilter(this);
        windowDidLoad();
    }
    m_loading = false;
    return m_window;
}

QWidget* MLPopupWindowController::makeWindow()
{
    auto* window = new QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint);
    window->setObjectName(m_nibName);
    window->resize(300, 200);
    return window;
}

void MLPopupWindowController::windowDidLoad()
{
    // The style is worked on as a copy, so the fallback below leaves the stored one alone. Bit 0x1
    // wins over 0x2. With 0x12 and the pointer on a screen, only 0x10 goes to the service; with no
    // such screen the style becomes 0x13 and 0x11 is passed.
    QWidget* own = m_window;
    int style = m_showedWindowStyle;
    if (!(style & popups::MLPopupCenterOverRecentWindow) && (style & popups::MLPopupCenterOnPointerScreen)) {
        QList<QRect> screens;
        for (const QScreen* screen : QGuiApplication::screens())
            screens.append(screen->geometry());
        if (const auto origin = popups::originOnPointerScreen(own->size(), QCursor::pos(), screens))
            own->move(*origin);
        else
            style |= popups::MLPopupCenterOverRecentWindow;  // no screen holds the pointer
    }
    const int shared = style & (popups::MLPopupCenterOverRecentWindow | popups::MLPopupRecentWindowLevel);
    if (const auto& place = popups::services().setWindowStyleWithRecentlyShowedWindow; place && shared)
        place(own, shared);
    own->show();
    own->raise();
    own->activateWindow();
}

void MLPopupWindowController::showWindow()
{
    const auto& services = popups::services();
    // This must come before window(), because the first load already shows the popup in
    // windowDidLoad().
    if (services.isFullScreenWindowVisible && services.isFullScreenWindowVisible() && services.leaveFullScreen)
        services.leaveFullScreen();
    QWidget* own = window();
    if (!own)
        return;
    own->show();
    own->raise();
    own->activateWindow();
}

void MLPopupWindowController::close()
{
    // Closing the widget comes back through eventFilter() to windowWillClose(). With no window
    // there is no such event, so the call is made directly and the delegate is still told.
    if (m_window)
        m_window->close();
    else
        windowWillClose();
}

void MLPopupWindowController::windowWillClose()
{
    if (m_closed)
        return;
    // Set before the delegate is called, so a close() made from popupWillClose() doesn't report
    // twice.
    m_closed = true;
    if (m_window)
        m_window->removeEventFilter(this);
    if (!m_ignoreNotify && m_popupDelegate)
        m_popupDelegate->popupWillClose(this);
    // The window may be closing from inside a menu or a dialog it runs itself
    // (the connection's end closes every popup): it goes once they returned.
    if (m_window)
        platform::deleteOnceItsLoopsReturn(m_window, this, m_loopDepthAtMaking);
    else
        deleteLater();
}

bool MLPopupWindowController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window) {
        if (event->type() == QEvent::WindowActivate && !m_ignoreNotify && m_popupDelegate)
            m_popupDelegate->popupBecomeKeyWindow(this);
        else if (event->type() == QEvent::Close)
            windowWillClose();
    }
    // The base returns false, so the window still handles the event itself, after the popup has
    // been counted as closed.
    return QObject::eventFilter(watched, event);
}
