// The description sits 9 points above the bottom edge; the header above it.
#include "phone_features/SingleExpandableNotification.h"

#include <algorithm>

SingleExpandableNotification::SingleExpandableNotification(QWidget* parent)
    : VQExpandableNotificationDBView(kHeaderHeight + kMinimumDescriptionHeight + 9, parent),
      m_descriptionNoti(new VQTextView(this))
{
    setFrameOf(m_descriptionNoti, QRectF(kContentX, 9, kContentWidth, kMinimumDescriptionHeight));
}

void SingleExpandableNotification::updateFrame()
{
    m_descriptionNoti->detectAndAddLinks();
    const double height = std::max(kMinimumDescriptionHeight, m_descriptionNoti->boundOfString().height());
    const double growth = height - m_lastDescriptionHeight;
    if (growth == 0)
        return;
    setHeight(bounds().height() + growth);
    setFrameOf(m_descriptionNoti, QRectF(kContentX, 9, kContentWidth, height));
    m_lastDescriptionHeight = m_descriptionNoti->height();
}
