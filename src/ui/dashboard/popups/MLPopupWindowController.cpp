// Loading, placement, activation and closing of the popup base.
#include "ui/dashboard/popups/MLPopupWindowController.h"

#include "platform/WindowLevels.h"
#include "ui/dashboard/popups/PopupServices.h"

#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>

MLPopupWindowController::MLPopupWindowController(const QString& nibName, QObject* parent)
    : QObject(parent)
    , m_nibName(nibName)
{
}

MLPopupWindowController::~MLPopupWindowController()
{
    if (m_window) {
        m_window->removeEventFilter(this);
        delete m_window.data();
    }
}

QWidget* MLPopupWindowController::window()
{
    if (m_window || m_loading)
        return m_window;
    m_loading = true;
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
    QWidget* own = m_window;
    const auto& services = popups::services();
    QWidget* remembered = services.recentlyShowedWindow ? services.recentlyShowedWindow() : nullptr;
    std::optional<QRect> rememberedFrame;
    if (remembered)
        rememberedFrame = remembered->frameGeometry();
    const QPoint pointer = QCursor::pos();
    QList<QRect> screens;
    if (QScreen* under = QGuiApplication::screenAt(pointer))
        screens.append(under->geometry());
    const auto origin = popups::originForStyle(m_showedWindowStyle, own->size(), pointer, screens, rememberedFrame,
                                               remembered && remembered->isMinimized(), popups::mainScreenFrame());
    if (origin) {
        // Centred over a window at the screen's edge, the popup would hang
        // over it: it is kept on the screen that holds its centre.
        QScreen* screen = QGuiApplication::screenAt(QRect(*origin, own->size()).center());
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        own->move(screen ? popups::keptOnScreen(*origin, own->size(), screen->availableGeometry()) : *origin);
    }
    if (m_showedWindowStyle & popups::MLPopupRecentWindowLevel) {
        const auto level = remembered ? platform::WindowLevels::sharedInstance().level(remembered)
                                      : platform::WindowLevel::Normal;
        platform::WindowLevels::sharedInstance().setLevel(own, level);
    }
    own->show();
    own->raise();
    own->activateWindow();
}

void MLPopupWindowController::showWindow()
{
    const auto& services = popups::services();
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
    if (m_window)
        m_window->close();
    else
        windowWillClose();
}

void MLPopupWindowController::windowWillClose()
{
    if (m_closed)
        return;
    m_closed = true;
    if (m_window)
        m_window->removeEventFilter(this);
    if (!m_ignoreNotify && m_popupDelegate)
        m_popupDelegate->popupWillClose(this);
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
    return QObject::eventFilter(watched, event);
}
