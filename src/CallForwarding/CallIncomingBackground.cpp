/*
 * Fills the view's whole bounds with the fixed green of color().
 */
#include "CallForwarding/CallIncomingBackground.h"

#include <QPainter>

void CallIncomingBackground::drawContent(QPainter& painter)
{
    painter.fillRect(toQt(bounds()), color());
}
