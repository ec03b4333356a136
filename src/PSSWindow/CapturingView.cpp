// The capture flash's steps and drawing.
#include "PSSWindow/CapturingView.h"

#include "platform/NotificationCenter.h"
#include "ui/mainwindow/FirstLaunchCrossFade.h"

#include <QPainter>

CapturingView::CapturingView(QWidget* parent, std::unique_ptr<RepeatingTicker> ticker)
    : platform::View(parent), m_ticker(ticker ? std::move(ticker) : std::make_unique<TimerTicker>())
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

CapturingView::~CapturingView() { m_ticker->stop(); }

CapturingView* CapturingView::play(QWidget* parent, const QRectF& frame, std::unique_ptr<RepeatingTicker> ticker)
{
    auto* flash = new CapturingView(parent, std::move(ticker));
    connect(flash, &CapturingView::finished, flash, &QObject::deleteLater);
    flash->setFrame(frame);
    flash->setIsClicked(true);
    flash->show();
    flash->raise();
    flash->animation();
    return flash;
}

void CapturingView::animation()
{
    m_ticker->start(kIntervalMs, [this] { updateTime(); });
    m_lineWidth = 0;
    update();
}

void CapturingView::updateTime()
{
    const bool last = m_lineWidth > kLastWidth;
    if (last) {
        m_ticker->stop();
        m_isClicked = false;
        platform::NotificationCenter::defaultCenter().post(QStringLiteral("STOP_ANIMATE"));
    }
    ++m_lineWidth;
    update();
    if (last)
        emit finished();
}

void CapturingView::drawContent(QPainter& painter)
{
    if (!m_isClicked)
        return;
    // The stroke is centred on the edge, so half of it shows inside the view.
    QPen pen(Qt::white);
    pen.setWidthF(m_lineWidth);
    painter.setPen(m_lineWidth > 0 ? pen : QPen(Qt::NoPen));
    painter.drawRect(bounds());
}
