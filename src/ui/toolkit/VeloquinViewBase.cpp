// Border strips, fill and the controller hand-off of the bordered panel.
#include "ui/toolkit/VeloquinViewBase.h"

#include "ui/toolkit/DefineRGBColor.h"
#include "ui/toolkit/SkinDrawing.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPainter>

using toolkit::imageSize;
using toolkit::skinImage;

VeloquinViewBase::VeloquinViewBase(QWidget* parent)
    : platform::View(parent), m_backgroundColor(DefineRGBColor::getColorWithRGB_250_250_250())
{
    connect(this, &platform::View::frameChanged, this, &VeloquinViewBase::computeStripFrames);
}

VeloquinViewBase::VeloquinViewBase(const QRectF& frame, QWidget* parent) : VeloquinViewBase(parent)
{
    setFrame(frame);
}

void VeloquinViewBase::setBorderWithImageFileName(const QString& name)
{
    m_topLeftImg = skinImage(name + QLatin1String("_01"));
    m_topImg = skinImage(name + QLatin1String("_02"));
    m_topRightImg = skinImage(name + QLatin1String("_03"));
    m_leftImg = skinImage(name + QLatin1String("_04"));
    m_rightImg = skinImage(name + QLatin1String("_05"));
    m_botLeftImg = skinImage(name + QLatin1String("_06"));
    m_botImg = skinImage(name + QLatin1String("_07"));
    m_botRightImg = skinImage(name + QLatin1String("_08"));
    computeStripFrames();
}

void VeloquinViewBase::setHeaderImage(const QString& name)
{
    m_topLeftImg = skinImage(name + QLatin1String("_01"));
    m_topImg = skinImage(name + QLatin1String("_02"));
    m_topRightImg = skinImage(name + QLatin1String("_03"));
}

void VeloquinViewBase::setViewController(QObject* controller)
{
    m_viewController = controller;
    setMouseTracking(controller != nullptr);
}

QPointF VeloquinViewBase::findDeltaPointWithPreviousePoint(const QPointF& previous, const QPointF& next)
{
    return next - previous;
}

void VeloquinViewBase::computeStripFrames()
{
    const double w = bounds().width();
    const double h = bounds().height();
    m_stripsSize = bounds().size();
    m_topFrame = {0, h - imageSize(m_topImg).height(), w, imageSize(m_topImg).height()};
    m_leftFrame = {0, imageSize(m_botLeftImg).height(), imageSize(m_leftImg).width(),
                   h - imageSize(m_topLeftImg).height() - imageSize(m_botLeftImg).height()};
    m_rightFrame = {w - imageSize(m_rightImg).width(), imageSize(m_botRightImg).height(), imageSize(m_rightImg).width(),
                    h - imageSize(m_topRightImg).height() - imageSize(m_botRightImg).height()};
    m_botFrame = {0, 0, w, imageSize(m_botImg).height()};
}

QRectF VeloquinViewBase::fillFrame() const
{
    const double w = bounds().width();
    const double h = bounds().height();
    return {imageSize(m_botLeftImg).width(), imageSize(m_botLeftImg).height(),
            w - 2 * imageSize(m_botRightImg).width(), h - 2 * imageSize(m_botImg).height()};
}

void VeloquinViewBase::drawContent(QPainter& painter)
{
    if (m_backgroundColor.isValid())
        painter.fillRect(toQt(fillFrame()), m_backgroundColor);
    toolkit::drawThreePartImage(painter, toQt(m_topFrame), m_topLeftImg, m_topImg, m_topRightImg, false);
    toolkit::drawThreePartImage(painter, toQt(m_leftFrame), {}, m_leftImg, {}, true);
    toolkit::drawThreePartImage(painter, toQt(m_rightFrame), {}, m_rightImg, {}, true);
    toolkit::drawThreePartImage(painter, toQt(m_botFrame), m_botLeftImg, m_botImg, m_botRightImg, false);
}

void VeloquinViewBase::resizeEvent(QResizeEvent* event)
{
    platform::View::resizeEvent(event);
    // A resize delivered late (a hidden view gets it when first drawn) is not
    // a new frame; only a size the strips were not computed for is.
    if (bounds().size() != m_stripsSize)
        computeStripFrames();
}

bool VeloquinViewBase::event(QEvent* event)
{
    const bool handled = platform::View::event(event);
    switch (event->type()) {
    case QEvent::Enter:
    case QEvent::Leave:
    case QEvent::MouseMove:
        // The view takes no action on these; its controller may.
        if (m_viewController)
            QCoreApplication::sendEvent(m_viewController, event);
        break;
    default:
        break;
    }
    return handled;
}
