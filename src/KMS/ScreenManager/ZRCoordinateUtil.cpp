// Both flips are the platform layer's y-up <-> Qt flip about the first screen's height.
#include "KMS/ScreenManager/ZRCoordinateUtil.h"

#include "platform/ViewGeometry.h"

namespace ZRCoordinateUtil {

QPointF screenPointFromGlobalPoint(double x, double y)
{
    return platform::geometry::qtPointToGlobal(QPointF(x, y));
}

QRectF screenRectFromGlobalRect(const QRectF& rect)
{
    return platform::geometry::convertedFrame(rect, platform::geometry::primaryScreenHeight());
}

}  // namespace ZRCoordinateUtil
