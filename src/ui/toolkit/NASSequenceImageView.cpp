// Sequence naming and playback of the numbered image view.
#include "ui/toolkit/NASSequenceImageView.h"

#include "ui/toolkit/AnimationClock.h"
#include "ui/toolkit/SkinDrawing.h"

#include <QPainter>

#include <cmath>

using toolkit::AnimationClock;

NASSequenceImageView::NASSequenceImageView(QWidget* parent) : platform::View(parent)
{
    m_ticker.setInterval(16);
    connect(&m_ticker, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

QStringList NASSequenceImageView::sequenceNames(const QString& firstName, int quantity)
{
    QStringList names;
    if (quantity <= 0)
        return names;
    const int digits = int(QString::number(quantity).size());
    if (firstName.size() < digits)
        return names;
    const QString stem = firstName.left(firstName.size() - digits);
    bool ok = false;
    const int start = firstName.right(digits).toInt(&ok);
    if (!ok)
        return names;
    for (int n = start; n < start + quantity; ++n)
        names << stem + QStringLiteral("%1").arg(n, digits, 10, QLatin1Char('0'));
    return names;
}

void NASSequenceImageView::loadingSequenceImagesWithFileName(const QString& firstName, int quantity,
                                                             double durationSeconds, bool hidden)
{
    m_images.clear();
    for (const QString& name : sequenceNames(firstName, quantity))
        m_images.push_back(toolkit::skinImage(name));
    m_duration = durationSeconds;
    m_hideWhileStopped = hidden;
    setVisible(!hidden);
}

void NASSequenceImageView::startCycling()
{
    if (m_hideWhileStopped)
        show();
    m_cycling = true;
    m_startMs = AnimationClock::nowMs();
    m_ticker.start();
    update();
}

void NASSequenceImageView::stopCycling()
{
    if (m_hideWhileStopped)
        hide();
    m_cycling = false;
    m_ticker.stop();
    update();
}

int NASSequenceImageView::currentFrameIndex() const
{
    if (!m_cycling || m_images.empty() || m_duration <= 0)
        return -1;
    const double cycleMs = m_duration * 1000;
    const double elapsed = std::max(0.0, AnimationClock::nowMs() - m_startMs);
    const int count = int(m_images.size());
    return int(std::fmod(elapsed, cycleMs) / (cycleMs / count)) % count;
}

void NASSequenceImageView::drawContent(QPainter& painter)
{
    const int index = currentFrameIndex();
    if (index < 0)
        return;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    toolkit::drawImage(painter, QRectF(QPointF(0, 0), bounds().size()), m_images[std::size_t(index)]);
}
