// Event routing and painting of the full-screen windows.
#include "PSSWindow/PSSFullScreenWindow.h"

#include "PSSWindow/PSSFullScreenWindowController.h"
#include "PSSWindow/PSSInputView.h"
#include "platform/KeyEvent.h"
#include "platform/NotificationCenter.h"
#include "platform/ViewGeometry.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

// Feeds the pointer and key input of full-screen mirroring to the controller and the phone, and
// paints the black around the picture. An application-wide filter catches mouse events at the
// window's native handle, turns their position into y-up coordinates and calls the controller
// before the widgets get the same event. Keys take another path and go out as notifications. The
// background asks the controller for the picture's frame at each paint, while the turn's window
// draws from its own stored image, rectangle and opacity.
PSSFullScreenBackgroundView::PSSFullScreenBackgroundView(PSSFullScreenWindowController* controller, QWidget* parent)
    : platform::View(parent)
    , m_controller(controller)
{
}

void PSSFullScreenBackgroundView::drawContent(QPainter& painter)
{
    const platform::View* picture = m_controller->controllView();
    if (!picture)
        return;
    const QList<QRectF> bars = FullScreenLayout::backgroundBars(
        picture->frame(), bounds().size(), m_controller->mainDisplayRect().size(), m_controller->currentRotateDegree(),
        m_controller->mRatio(), m_controller->isRotating());
    for (const QRectF& bar : bars)
        painter.fillRect(toQt(bar), Qt::black);
}

PSSFullScreenWindow::PSSFullScreenWindow(PSSFullScreenWindowController* controller)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint)
    , m_controller(controller)
    , m_content(new platform::View(this))
{
    setObjectName(QStringLiteral("PSSFullScreenWindowController"));
    // Clear: the background view's bars are the only black around the picture.
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    // An application filter sees the events of every object in the program, which is why
    // eventFilter compares the receiver with this window's handle first.
    qApp->installEventFilter(this);
}

PSSFullScreenWindow::~PSSFullScreenWindow() { qApp->removeEventFilter(this); }

void PSSFullScreenWindow::resizeEvent(QResizeEvent* event)
{
    m_content->setGeometry(rect());
    QWidget::resizeEvent(event);
}

bool PSSFullScreenWindow::eventFilter(QObject* watched, QEvent* event)
{
    // The window's handle meets each pointer event once, before any widget:
    // a release no widget takes travels on through the parents as copies.
    if (!windowHandle() || watched != windowHandle())
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove:
        return routeMouse(static_cast<QMouseEvent*>(event));
    default:
        return false;
    }
}

bool PSSFullScreenWindow::routeMouse(QMouseEvent* event)
{
    const QPointF local = mapFromGlobal(event->globalPosition());
    // The point's y now counts up from the bottom edge, the sense in which the controller keeps
    // its button and picture frames.
    const QPointF point = platform::geometry::qtPointToLocal(local, height());
    const bool press = event->type() == QEvent::MouseButtonPress;
    const bool release = event->type() == QEvent::MouseButtonRelease;
    // Right presses and releases are consumed only over the input view; elsewhere they pass on,
    // and neither case updates the cursor.
    if (event->button() == Qt::RightButton && (press || release)) {
        PSSInputView* input = m_controller->mouseCapturingView();
        if (input && input->hitTest(input->mapFromGlobal(event->globalPosition()))) {
            press ? input->rightMouseDown(event) : input->rightMouseUp(event);
            return true;
        }
        return false;
    }
    if (event->button() == Qt::LeftButton && press)
        m_controller->fullScreenMouseDown(point);
    else if (event->button() == Qt::LeftButton && release)
        m_controller->fullScreenMouseUp(point);
    // buttons() no longer holds the left button on its own release, so the cursor leaves its
    // pressed form then. Returning false lets the widgets see the event too, and the column's
    // clicked signals depend on that.
    m_controller->cursorUpdate(point, event->buttons() & Qt::LeftButton);
    return false;
}

void PSSFullScreenWindow::keyPressEvent(QKeyEvent* event) { postKey(event, true); }

void PSSFullScreenWindow::keyReleaseEvent(QKeyEvent* event) { postKey(event, false); }

void PSSFullScreenWindow::postKey(QKeyEvent* event, bool down)
{
    // Every key goes to the phone here: no shortcut is looked up.
    const platform::KeyEvent key = platform::KeyEvent::fromQKeyEvent(*event);
    // The payload has a single entry whose key differs between down and up, so an observer must
    // read the one that matches the notification.
    platform::NotificationCenter::defaultCenter().post(
        QString::fromLatin1(down ? platform::kSendKeyDownNotification : platform::kSendKeyUpNotification), this,
        {{QString::fromLatin1(down ? platform::kKeyDownScanCodeKey : platform::kKeyUpScanCodeKey), key.toVariant()}});
    event->accept();
}

FullScreenRotationWindow::FullScreenRotationWindow()
    : QWidget(nullptr, Qt::FramelessWindowHint | Qt::Tool | Qt::X11BypassWindowManagerHint)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setObjectName(QStringLiteral("PSSFullScreenRotationWindow"));
}

void FullScreenRotationWindow::setImage(const QImage& image, const QRectF& yUpRect)
{
    m_image = image;
    m_imageRect = yUpRect;
    update();
}

void FullScreenRotationWindow::setOpacity(double opacity)
{
    m_opacity = opacity;
    update();
}

void FullScreenRotationWindow::setFrame(const QRectF& frame)
{
    m_frame = frame;
    // Only the widget's geometry is rounded to whole pixels; frame() still returns the fractions.
    setGeometry(platform::geometry::globalToQt(frame).toRect());
}

void FullScreenRotationWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Black goes down at full opacity before setOpacity, so a fading image sinks into black and
    // not into what lies behind the window: at 0.25 a white pixel shows as dark grey.
    painter.fillRect(rect(), Qt::black);
    if (m_image.isNull())
        return;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setOpacity(m_opacity);
    painter.drawImage(platform::geometry::localToQt(m_imageRect, height()), m_image);
}
