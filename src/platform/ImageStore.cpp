// Looks names up among registered fixtures, then the compiled-in assets
// (":/images/<name>.svg", then ".png").
#include "platform/ImageStore.h"

#include <QFile>
#include <QGuiApplication>
#include <QMutexLocker>
#include <QPainter>
#include <QSvgRenderer>

#include <cmath>

namespace platform {
namespace {
qreal defaultRatio()
{
    return qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
}

QImage renderSvg(const QString& path, qreal ratio)
{
    QSvgRenderer renderer(path);
    if (!renderer.isValid())
        return {};
    const QSize natural = renderer.defaultSize();
    if (natural.isEmpty())
        return {};
    QImage image(QSize(std::lround(natural.width() * ratio), std::lround(natural.height() * ratio)),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    painter.end();
    image.setDevicePixelRatio(ratio);
    return image;
}
}  // namespace

ImageStore& ImageStore::sharedInstance()
{
    static ImageStore store;
    return store;
}

QString ImageStore::normalizedName(const QString& name)
{
    return name.endsWith(QLatin1String(".png"), Qt::CaseInsensitive) ? name.left(name.size() - 4) : name;
}

QImage ImageStore::image(const QString& rawName, qreal ratio) const
{
    const QString name = normalizedName(rawName);
    if (name.isEmpty())
        return {};
    if (ratio <= 0)
        ratio = defaultRatio();
    QMutexLocker lock(&m_lock);
    if (auto it = m_registered.constFind(name); it != m_registered.constEnd())
        return *it;
    const QString key = name + QLatin1Char('@') + QString::number(ratio);
    if (auto it = m_cache.constFind(key); it != m_cache.constEnd())
        return *it;
    QImage found;
    const QString svg = QStringLiteral(":/images/%1.svg").arg(name);
    const QString png = QStringLiteral(":/images/%1.png").arg(name);
    if (QFile::exists(svg))
        found = renderSvg(svg, ratio);
    else if (QFile::exists(png))
        found.load(png);
    m_cache.insert(key, found);  // a miss is remembered too
    return found;
}

bool ImageStore::paint(QPainter& painter, const QString& rawName, const QRectF& target) const
{
    const QString name = normalizedName(rawName);
    if (name.isEmpty())
        return false;
    std::shared_ptr<QSvgRenderer> renderer;
    {
        QMutexLocker lock(&m_lock);
        if (auto it = m_registered.constFind(name); it != m_registered.constEnd()) {
            const QImage fixture = *it;
            lock.unlock();
            if (fixture.isNull())
                return false;
            painter.drawImage(target, fixture);
            return true;
        }
        auto it = m_renderers.constFind(name);
        if (it == m_renderers.constEnd()) {
            const QString svg = QStringLiteral(":/images/%1.svg").arg(name);
            auto made = std::make_shared<QSvgRenderer>(svg);
            it = m_renderers.insert(name, QFile::exists(svg) && made->isValid() ? made : nullptr);
        }
        renderer = *it;
    }
    if (renderer) {
        // The renderer does not clip to the view box, and cut-out pieces
        // hold more of their drawing than they show.
        painter.save();
        painter.setClipRect(target, Qt::IntersectClip);
        renderer->render(&painter, target);
        painter.restore();
        return true;
    }
    const QImage other = image(name);
    if (other.isNull())
        return false;
    painter.drawImage(target, other);
    return true;
}

QSizeF ImageStore::naturalSize(const QString& name) const
{
    const QImage img = image(name);
    return img.isNull() ? QSizeF(0, 0) : img.deviceIndependentSize();
}

bool ImageStore::contains(const QString& name) const { return !image(name).isNull(); }

void ImageStore::registerImage(const QString& name, const QImage& image)
{
    QMutexLocker lock(&m_lock);
    m_registered.insert(normalizedName(name), image);
}

void ImageStore::unregisterImage(const QString& name)
{
    QMutexLocker lock(&m_lock);
    m_registered.remove(normalizedName(name));
}

void ImageStore::clearRegisteredImages()
{
    QMutexLocker lock(&m_lock);
    m_registered.clear();
}

QImage imageNamed(const QString& name) { return ImageStore::sharedInstance().image(name); }

}  // namespace platform
