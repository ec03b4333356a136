// Geometry as text for the screen model's log lines.
#pragma once

#include <QRectF>
#include <QSizeF>
#include <QString>

namespace kmsgeometry {

inline QString sizeText(QSizeF s)
{
    return QStringLiteral("{%1, %2}").arg(s.width()).arg(s.height());
}

inline QString rectText(const QRectF& r)
{
    return QStringLiteral("{{%1, %2}, {%3, %4}}").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

}  // namespace kmsgeometry
