// Modal children, the attached menu window and the frame rules of the main window.
#include "ui/mainwindow/VeloquinMainWindow.h"

#include "platform/AttachedWindow.h"
#include "platform/UserDefaults.h"
#include "platform/View.h"
#include "platform/ViewGeometry.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QMouseEvent>

namespace {

bool isInputEvent(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::Enter:
    case QEvent::Leave:
    case QEvent::HoverEnter:
    case QEvent::HoverMove:
    case QEvent::HoverLeave:
    case QEvent::ContextMenu:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        return true;
    default:
        return false;
    }
}

bool isLeftButtonEvent(const QEvent* event)
{
    const auto type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease && type != QEvent::MouseMove)
        return false;
    const auto* mouse = static_cast<const QMouseEvent*>(event);
    if (type == QEvent::MouseMove)
        return mouse->buttons() & Qt::LeftButton;
    return mouse->button() == Qt::LeftButton;
}

platform::UserDefaults& defaults() { return platform::UserDefaults::standardUserDefaults(); }

}  // namespace

VeloquinMainWindow::VeloquinMainWindow(QWidget* parent)
    : VQWindow(parent)
{
    // Input reaches child views directly, so the window watches it application-wide.
    qApp->installEventFilter(this);
    setFocus();
}

VeloquinMainWindow::~VeloquinMainWindow()
{
    qApp->removeEventFilter(this);
    closeWindowMenu();
}

void VeloquinMainWindow::setScreenSources(ScreenSource screens, MainScreenSource mainScreen)
{
    m_screens = std::move(screens);
    m_mainScreen = std::move(mainScreen);
}

QList<placement::ScreenRecord> VeloquinMainWindow::screens() const
{
    return m_screens ? m_screens() : placement::desktopScreens();
}

std::optional<placement::ScreenRecord> VeloquinMainWindow::mainScreen() const
{
    return m_mainScreen ? m_mainScreen() : placement::mainScreen();
}

// ---- modal children --------------------------------------------------------

void VeloquinMainWindow::pruneModalWindows()
{
    // A child destroyed without being removed no longer freezes the window.
    m_modalWindows.removeIf([](const QPointer<QWidget>& w) { return w.isNull(); });
}

void VeloquinMainWindow::addModalChildWindow(QWidget* window)
{
    if (!window)
        return;
    pruneModalWindows();
    if (!m_modalWindows.contains(window))
        m_modalWindows.append(window);
    if (window->parentWidget() != this)
        window->setParent(this, window->windowFlags() | Qt::Window);
    if (auto* child = qobject_cast<VeloquinMainWindow*>(window))
        child->m_modalParent = this;
}

void VeloquinMainWindow::removeChildModalWindow(QWidget* window)
{
    m_modalWindows.removeAll(window);
    pruneModalWindows();
}

bool VeloquinMainWindow::isDisable() const
{
    for (const auto& w : m_modalWindows) {
        if (w)
            return true;
    }
    return false;
}

QList<QWidget*> VeloquinMainWindow::modalWindows() const
{
    QList<QWidget*> result;
    for (const auto& w : m_modalWindows) {
        if (w)
            result << w.data();
    }
    return result;
}

void VeloquinMainWindow::closeEvent(QCloseEvent* event)
{
    // Over a snapshot: a closing child that is itself such a window calls back.
    const QList<QWidget*> children = modalWindows();
    m_modalWindows.clear();
    for (QWidget* child : children)
        child->close();
    if (m_modalParent)
        m_modalParent->removeChildModalWindow(this);
    closeWindowMenu();
    event->accept();
}

void VeloquinMainWindow::makeKeyAndOrderFront()
{
    const QList<QWidget*> children = modalWindows();
    if (children.isEmpty()) {
        show();
        raise();
        activateWindow();
        return;
    }
    for (QWidget* child : children) {
        child->show();
        child->raise();
        child->activateWindow();
    }
}

// ---- event dispatch --------------------------------------------------------

bool VeloquinMainWindow::event(QEvent* event)
{
    if (event->type() == QEvent::WindowStateChange && m_deminiaturize) {
        const auto* change = static_cast<QWindowStateChangeEvent*>(event);
        if ((change->oldState() & Qt::WindowMinimized) && !(windowState() & Qt::WindowMinimized))
            m_deminiaturize();
    }
    if (isInputEvent(event->type())) {
        if (isDisable())
            return handleInertEvent(event);
        beforeDispatch(event, true);
    }
    return VQWindow::event(event);
}

bool VeloquinMainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == this || !isInputEvent(event->type()) || !watched->isWidgetType())
        return false;
    auto* widget = static_cast<QWidget*>(watched);
    if (widget->window() != this)
        return false;
    if (isDisable())
        return handleInertEvent(event);
    beforeDispatch(event, false);
    return false;
}

bool VeloquinMainWindow::handleInertEvent(QEvent* event)
{
    if (isLeftButtonEvent(event))
        makeKeyAndOrderFront();
    event->accept();
    return true;
}

void VeloquinMainWindow::beforeDispatch(QEvent* event, bool onWindow)
{
    const auto type = event->type();
    const bool leftDownOrDrag = isLeftButtonEvent(event) && type != QEvent::MouseButtonRelease;
    // Entering and leaving count for the window as a whole, not for each child view crossed.
    const bool crossing = onWindow && (type == QEvent::Enter || type == QEvent::Leave);
    if ((crossing || leftDownOrDrag || type == QEvent::MouseMove) && m_cursorUpdate)
        m_cursorUpdate();
    if (leftDownOrDrag && !isActiveWindow()) {
        raise();
        activateWindow();
    }
    if ((type == QEvent::MouseButtonPress && leftDownOrDrag) || type == QEvent::MouseMove) {
        if (m_pointerActivity)
            m_pointerActivity();
    }
}

void VeloquinMainWindow::keyPressEvent(QKeyEvent* event)
{
    if (m_keyHandler)
        m_keyHandler(event, true);
    else
        VQWindow::keyPressEvent(event);
}

void VeloquinMainWindow::keyReleaseEvent(QKeyEvent* event)
{
    if (m_keyHandler)
        m_keyHandler(event, false);
    else
        VQWindow::keyReleaseEvent(event);
}

// ---- attached menu window ----------------------------------------------------

void VeloquinMainWindow::attachChildWindowMenu(const QPointF& point, QWidget* view)
{
    if (m_menuWindow || !view)
        return;
    platform::AttachedWindow::Options options;
    options.side = platform::AttachedWindow::BottomRight;
    options.distance = -16;
    options.viewMargin = 0;
    options.borderWidth = 0;
    options.backgroundColor = Qt::white;
    options.hasArrow = false;
    options.cornerRadius = 4;
    m_menuView = view;
    m_menuViewParent = view->parentWidget();
    m_menuWindow = new platform::AttachedWindow(view, point, this, options);
    m_menuWindow->attachToParent();
    m_menuWindow->activateWindow();
    m_menuWatches << connect(m_menuWindow, &platform::AttachedWindow::resignedKey, this,
                             &VeloquinMainWindow::closeWindowMenu, Qt::QueuedConnection);
    m_menuWatches << connect(qApp, &QGuiApplication::applicationStateChanged, this,
                             [this](Qt::ApplicationState state) {
                                 if (state != Qt::ApplicationActive)
                                     closeWindowMenu();
                             });
}

void VeloquinMainWindow::closeWindowMenu()
{
    for (const auto& watch : m_menuWatches)
        disconnect(watch);
    m_menuWatches.clear();
    if (!m_menuWindow)
        return;
    platform::AttachedWindow* popup = m_menuWindow;
    m_menuWindow = nullptr;
    popup->detachFromParent();
    // The view belongs to whoever gave it: it goes back before the popup goes.
    if (m_menuView) {
        m_menuView->hide();
        m_menuView->setParent(m_menuViewParent);
    }
    m_menuView = nullptr;
    popup->close();
    popup->deleteLater();
}

// ---- frames ------------------------------------------------------------------

QRectF VeloquinMainWindow::frame() const { return platform::geometry::qtToGlobal(QRectF(geometry())); }

void VeloquinMainWindow::setFrame(const QRectF& frame, bool display, bool animate)
{
    Q_UNUSED(animate);
    setGeometry(platform::geometry::globalToQt(frame).toRect());
    if (display)
        update();
}

void VeloquinMainWindow::setFrameFlip(const QRectF& frame, bool display, bool animate)
{
    closeWindowMenu();
    setFrame(flexibleFrame(placement::flipFrame(this->frame(), frame)), display, animate);
}

void VeloquinMainWindow::updateFrame() { setFrameFlip(frameRectToShowAll(frame()), true, false); }

void VeloquinMainWindow::moveWindowByDragWithDeltaPoint(const QPointF& delta, const QRectF& originalWindowFrame)
{
    setFrame(originalWindowFrame.translated(delta), true, false);
}

QRectF VeloquinMainWindow::flexibleFrameAutoString(const QString& name) const
{
    const auto saved = placement::parseFrameRecord(defaults().stringForKey(placement::frameKey(name)));
    if (!saved)
        return flexibleFrame(frame(), std::nullopt);
    const QList<placement::ScreenRecord> all = screens();
    const int index = placement::matchingScreen(*saved, all);
    return flexibleFrame(saved->window, index >= 0 ? std::optional(all[index]) : std::nullopt);
}

QRectF VeloquinMainWindow::flexibleFrame(const QRectF& frame,
                                         const std::optional<placement::ScreenRecord>& screen) const
{
    if (screen)
        return placement::keepInside(frame, screen->visibleFrame);
    const auto main = mainScreen();
    if (!main)
        return frame;
    return frameRectToShowAll(placement::bottomRightOf(frame, main->visibleFrame));
}

QRectF VeloquinMainWindow::flexibleFrame(const QRectF& frame) const { return flexibleFrame(frame, windowScreen()); }

QRectF VeloquinMainWindow::frameRectToShowAll(const QRectF& frame) const
{
    if (const auto screen = windowScreen())
        return placement::showAll(frame, screen->visibleFrame);
    if (const auto main = mainScreen())
        return placement::showAll(frame, main->visibleFrame);
    return frame;
}

bool VeloquinMainWindow::canResize(double heightChange) const
{
    const double height = frame().height() + heightChange;
    if (const auto screen = windowScreen())
        return height <= screen->visibleFrame.height();
    return height <= 0;
}

std::optional<placement::ScreenRecord> VeloquinMainWindow::windowScreen() const
{
    const QRectF mine = frame();
    std::optional<placement::ScreenRecord> best;
    double bestArea = 0;
    for (const auto& screen : screens()) {
        const QRectF common = screen.frame.intersected(mine);
        const double area = common.width() * common.height();
        if (area > bestArea) {
            bestArea = area;
            best = screen;
        }
    }
    return best;
}

void VeloquinMainWindow::saveFrameUsingName(const QString& name) const
{
    const auto screen = windowScreen() ? windowScreen() : mainScreen();
    if (name.isEmpty() || !screen)
        return;
    defaults().setObject(placement::frameKey(name), placement::frameRecord(frame(), *screen));
}

void VeloquinMainWindow::setFrameAutosaveName(const QString& name)
{
    m_autosaveName = name;
    autosave();
}

void VeloquinMainWindow::autosave()
{
    if (!m_autosaveName.isEmpty() && isVisible())
        saveFrameUsingName(m_autosaveName);
}

void VeloquinMainWindow::moveEvent(QMoveEvent* event)
{
    VQWindow::moveEvent(event);
    autosave();
    if (m_frameChange)
        m_frameChange();
}

void VeloquinMainWindow::setContentView(QWidget* view)
{
    m_contentView = view;
    if (view && view->parentWidget() == this)
        platform::View::setFrameOf(view, QRectF(QPointF(0, 0), QSizeF(size())));
}

void VeloquinMainWindow::resizeEvent(QResizeEvent* event)
{
    VQWindow::resizeEvent(event);
    // Strips the dashboard stacks grow the window: its content grows with it.
    if (m_contentView && m_contentView->parentWidget() == this)
        platform::View::setFrameOf(m_contentView, QRectF(QPointF(0, 0), QSizeF(size())));
    autosave();
    if (m_frameChange)
        m_frameChange();
}

void VeloquinMainWindow::showEvent(QShowEvent* event)
{
    VQWindow::showEvent(event);
    autosave();
}
