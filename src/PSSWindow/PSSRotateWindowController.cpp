// The turn's snapshot window: fade-in, turn and move, fade-out, each a Qt
// animation whose end drives the next stage.
#include "PSSWindow/PSSRotateWindowController.h"

#include "PSSWindow/PSSUtil.h"
#include "platform/ViewGeometry.h"
#include "platform/WindowLevels.h"

#include <QPainter>
#include <QVariantAnimation>

#include <cmath>

// Plays a snapshot of the skin over the mirroring window while the real window turns beneath it.
// startWithImage places the picture unseen and starts the first of three stages: fade in, turn and
// move together, fade out. The end of each stage calls animationDidStop, which reads m_step, tells
// the delegate and starts the next. The delegate is thus told to turn when the snapshot covers the
// skin, and that the turn is over before the snapshot fades.
PSSRotateWindow::PSSRotateWindow()
    : QWidget(nullptr, Qt::FramelessWindowHint | Qt::Tool | Qt::X11BypassWindowManagerHint)
{
    // A turned picture does not fill the window's rectangle, and the uncovered corners have to
    // show what lies behind.
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setObjectName(QStringLiteral("PSSRotateWindowController"));
}

void PSSRotateWindow::setFrame(const QRectF& frame)
{
    // The frame is kept as given, while the widget's geometry is converted to Qt's coordinates and
    // rounded to whole pixels.
    m_frame = frame;
    setGeometry(platform::geometry::globalToQt(frame).toRect());
}

void PSSRotateWindow::paintEvent(QPaintEvent*)
{
    // A cleared image leaves the window fully transparent; startWithImage and closeWindow rely on
    // this.
    if (m_image.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setOpacity(m_opacity);
    const QPointF centre = QRectF(rect()).center();
    // Moving the origin to the centre and back makes the picture turn about its middle instead of
    // its top left corner.
    painter.translate(centre);
    // Positive angles turn anticlockwise on the screen, Qt's are clockwise.
    painter.rotate(-m_angle);
    painter.translate(-centre);
    // The picture is stretched to the window's current size, so it follows the frame as the move
    // animation changes it.
    painter.drawImage(QRectF(rect()), m_image);
}

PSSRotateWindowController& PSSRotateWindowController::sharedInstance()
{
    static PSSRotateWindowController* instance = new PSSRotateWindowController;
    return *instance;
}

PSSRotateWindowController::PSSRotateWindowController() : m_window(new PSSRotateWindow) {}

PSSRotateWindowController::~PSSRotateWindowController()
{
    // The animations write to the window at every step, so they have to stop before it is deleted.
    stopAll();
    delete m_window.data();
}

void PSSRotateWindowController::stopAll()
{
    for (QVariantAnimation* a : {m_opacityAnimation.data(), m_turnAnimation.data(), m_moveAnimation.data()}) {
        if (a) {
            // Cuts the link to animationDidStop, so an abandoned stage cannot start the next one
            // or call the delegate.
            a->disconnect(this);
            a->stop();
            a->deleteLater();
        }
    }
}

void PSSRotateWindowController::startWithImage(const QImage& image, float angle, const QRectF& fromFrame,
                                               const QRectF& toFrame, RotateWindowDelegate* delegate)
{
    // A start during a running turn drops that turn where it stands; its delegate gets no further
    // calls.
    stopAll();
    // The delegate is not owned. One that goes away during a turn has to call forgetDelegate
    // first, as the stages call through this pointer.
    m_delegate = delegate;
    m_targetFrame = toFrame;
    m_targetAngle = angle;
    // The old picture goes first and the new one comes last, after angle, opacity and frame are
    // reset, so neither is drawn with the other's placement.
    m_window->setImage(QImage());
    m_window->setAngle(0);
    m_window->setOpacity(0);
    m_window->setFrame(fromFrame);
    m_window->setImage(image);
    platform::WindowLevels::sharedInstance().setLevel(m_window, platform::WindowLevel::Floating);
    m_window->show();
    m_window->raise();
    fadeIn();
}

void PSSRotateWindowController::fadeIn()
{
    m_step = 0;
    m_opacityAnimation = new QVariantAnimation(this);
    m_opacityAnimation->setStartValue(0.0);
    m_opacityAnimation->setEndValue(1.0);
    m_opacityAnimation->setDuration(kFadeInMs);
    connect(m_opacityAnimation, &QVariantAnimation::valueChanged, m_window,
            [this](const QVariant& v) { m_window->setOpacity(v.toDouble()); });
    connect(m_opacityAnimation, &QAbstractAnimation::finished, this, &PSSRotateWindowController::animationDidStop);
    m_opacityAnimation->start(QAbstractAnimation::DeleteWhenStopped);
}

void PSSRotateWindowController::turnAndMove()
{
    // The move and the turn run side by side, but only the turn's end is linked to
    // animationDidStop, so kTurnMs sets the length of this stage.
    m_moveAnimation = new QVariantAnimation(this);
    m_moveAnimation->setStartValue(m_window->frame());
    m_moveAnimation->setEndValue(m_targetFrame);
    m_moveAnimation->setDuration(kMoveMs);
    connect(m_moveAnimation, &QVariantAnimation::valueChanged, m_window,
            [this](const QVariant& v) { m_window->setFrame(v.toRectF()); });
    // The last frame exactly as asked, however the steps fell.
    connect(m_moveAnimation, &QAbstractAnimation::finished, m_window,
            [this, target = m_targetFrame] { m_window->setFrame(target); });
    m_step = 1;
    m_turnAnimation = new QVariantAnimation(this);
    m_turnAnimation->setStartValue(0.0);
    // Through radians and back, as the turn is given to the drawing in radians.
    m_turnAnimation->setEndValue(PSSUtil::findRadianFromAngle(m_targetAngle) * 180 / M_PI);
    m_turnAnimation->setDuration(kTurnMs);
    // InQuad starts slowly and speeds up: half way through the time a turn of 90 degrees has
    // reached 0.5 * 0.5 * 90 = 22.5.
    m_turnAnimation->setEasingCurve(QEasingCurve::InQuad);
    connect(m_turnAnimation, &QVariantAnimation::valueChanged, m_window,
            [this](const QVariant& v) { m_window->setAngle(v.toDouble()); });
    connect(m_turnAnimation, &QAbstractAnimation::finished, this, &PSSRotateWindowController::animationDidStop);
    m_moveAnimation->start(QAbstractAnimation::DeleteWhenStopped);
    m_turnAnimation->start(QAbstractAnimation::DeleteWhenStopped);
}

void PSSRotateWindowController::fadeOut()
{
    m_step = 2;
    m_opacityAnimation = new QVariantAnimation(this);
    m_opacityAnimation->setStartValue(1.0);
    m_opacityAnimation->setEndValue(0.0);
    m_opacityAnimation->setDuration(kFadeOutMs);
    connect(m_opacityAnimation, &QVariantAnimation::valueChanged, m_window,
            [this](const QVariant& v) { m_window->setOpacity(v.toDouble()); });
    connect(m_opacityAnimation, &QAbstractAnimation::finished, this, &PSSRotateWindowController::animationDidStop);
    m_opacityAnimation->start(QAbstractAnimation::DeleteWhenStopped);
}

void PSSRotateWindowController::animationDidStop()
{
    switch (m_step) {
    case 0:
        // The snapshot is now opaque, so the delegate can turn the real skin without the change
        // being seen.
        if (m_delegate)
            m_delegate->willSkinViewRotate();
        turnAndMove();
        break;
    case 1:
        if (m_delegate)
            m_delegate->didSkinViewRotate();
        fadeOut();
        break;
    // Step 2, the end of the fade-out, closes the sequence.
    default:
        closeWindow();
        break;
    }
}

void PSSRotateWindowController::closeWindow()
{
    // Lets go of the picture, while the hidden window stays for the next start.
    m_window->setImage(QImage());
    m_window->hide();
}

void PSSRotateWindowController::forgetDelegate(RotateWindowDelegate* delegate)
{
    // A former delegate may call this late, when another one's turn is running; that turn is left
    // alone.
    if (delegate != m_delegate)
        return;
    m_delegate = nullptr;
    // Ends the turn at once, with no didSkinViewRotate for the delegate that left.
    stopAll();
    closeWindow();
}
