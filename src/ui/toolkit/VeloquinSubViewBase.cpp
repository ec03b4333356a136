// The three-piece or one-piece strip.
#include "ui/toolkit/VeloquinSubViewBase.h"

#include "ui/toolkit/SkinDrawing.h"

VeloquinSubViewBase::VeloquinSubViewBase(QWidget* parent) : platform::View(parent) {}

VeloquinSubViewBase::VeloquinSubViewBase(const QRectF& frame, QWidget* parent) : platform::View(frame, parent)
{
    m_isBottom = false;
}

void VeloquinSubViewBase::setBackgroundWithImage(const QString& name, bool isVertical)
{
    m_leftImg = toolkit::skinImage(name + QLatin1String("_01"));
    m_centerImg = toolkit::skinImage(name + QLatin1String("_02"));
    m_rightImg = toolkit::skinImage(name + QLatin1String("_03"));
    m_isVertical = isVertical;
    m_selfFrame = bounds();
}

void VeloquinSubViewBase::setBackgroundWithOneImage(const QString& name, bool isVertical)
{
    m_leftImg = {};
    m_rightImg = {};
    m_centerImg = toolkit::skinImage(name);
    m_isVertical = isVertical;
    m_selfFrame = bounds();
}

void VeloquinSubViewBase::drawContent(QPainter& painter)
{
    const QRectF strip = toQt(m_selfFrame);
    if (m_isBottom)
        toolkit::drawThreePartImage(painter, strip, m_leftImg, m_centerImg, m_rightImg, m_isVertical);
    else
        toolkit::drawThreePartImage(painter, strip, m_centerImg, m_centerImg, m_centerImg, m_isVertical);
}
