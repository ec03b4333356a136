// Frame and quarter-turn animations of the busy indicator, computed from the
// animation clock at paint time; a timer only asks for repaints.
#include "ui/toolkit/CyclingImageView.h"

#include "ui/toolkit/AnimationClock.h"
#include "ui/toolkit/SkinDrawing.h"

#include <QPainter>

#include <cmath>

using toolkit::AnimationClock;

CyclingImageView::CyclingImageView(QWidget* parent) : platform::View(parent)
{
    m_ticker.setInterval(16);
    connect(&m_ticker, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

void CyclingImageView::setImage(const QImage& image)
{
    m_image = image;
    update();
}

void CyclingImageView::setImageName(const QString& name) { setImage(toolkit::skinImage(name)); }

QStringList CyclingImageView::frameNamesForPrefix(const QString& prefix)
{
    QStringList names;
    for (int n = kFirstFrameNumber; n < kFirstFrameNumber + kFrameCount; ++n)
        names << prefix + QString::number(n);
    return names;
}

void CyclingImageView::startCycling(const QString& prefix)
{
    m_frames.clear();
    for (const QString& name : frameNamesForPrefix(prefix))
        m_frames.push_back(toolkit::skinImage(name));
    m_mode = Mode::Frames;
    m_startMs = AnimationClock::nowMs();
    m_ticker.start();
    update();
}

void CyclingImageView::refreshAnimation()
{
    m_mode = Mode::Turning;
    m_turnFrom = m_currentAngle;
    m_currentAngle -= 90;
    m_turnStartMs = AnimationClock::nowMs();
    m_ticker.start();
    update();
}

void CyclingImageView::stopCycling()
{
    if (m_mode == Mode::Turning)
        advanceTurns();  // the next refreshAnimation goes on from the angle reached
    m_mode = Mode::None;
    m_frames.clear();
    m_ticker.stop();
    update();
}

int CyclingImageView::currentFrameIndex() const
{
    if (m_mode != Mode::Frames)
        return -1;
    const double elapsed = std::max(0.0, AnimationClock::nowMs() - m_startMs);
    return int(std::fmod(elapsed, kCycleMs) / (kCycleMs / kFrameCount)) % kFrameCount;
}

void CyclingImageView::advanceTurns() const
{
    // Each finished quarter turn starts the next at once.
    const double now = AnimationClock::nowMs();
    while (now - m_turnStartMs >= kQuarterTurnMs) {
        m_turnStartMs += kQuarterTurnMs;
        m_turnFrom = m_currentAngle;
        m_currentAngle -= 90;
    }
}

double CyclingImageView::currentDisplayAngle() const
{
    if (m_mode != Mode::Turning)
        return 0;
    advanceTurns();
    const double progress = std::clamp((AnimationClock::nowMs() - m_turnStartMs) / kQuarterTurnMs, 0.0, 1.0);
    return m_turnFrom + (m_currentAngle - m_turnFrom) * progress;
}

void CyclingImageView::drawContent(QPainter& painter)
{
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (m_mode == Mode::Frames) {
        // The frames play in a 16 x 16 square at the view's bottom-left corner.
        const int index = currentFrameIndex();
        if (index >= 0 && std::size_t(index) < m_frames.size())
            toolkit::drawImage(painter, toQt({0, 0, 16, 16}), m_frames[std::size_t(index)]);
        return;
    }
    if (m_image.isNull())
        return;
    const QSizeF size = toolkit::imageSize(m_image).scaled(bounds().size(), Qt::KeepAspectRatio);
    const QSizeF drawn = toolkit::imageSize(m_image).boundedTo(size);
    const QRectF target(QPointF(bounds().center().x() - drawn.width() / 2, bounds().center().y() - drawn.height() / 2),
                        drawn);
    painter.save();
    if (m_mode == Mode::Turning) {
        painter.translate(bounds().center());
        // A y-up angle: negative turns clockwise, which Qt's y-down rotate() calls positive.
        painter.rotate(-currentDisplayAngle());
        painter.translate(-bounds().center());
    }
    toolkit::drawImage(painter, target, m_image);
    painter.restore();
}
