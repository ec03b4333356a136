// Named images of the application: our SVG (or PNG) assets compiled in
// through Qt's resource system, looked up by the names the views use.
#pragma once

#include <QHash>
#include <QImage>
#include <QMutex>
#include <QSizeF>
#include <QString>

#include <memory>

class QPainter;
class QSvgRenderer;

namespace platform {

class ImageStore {
public:
    static ImageStore& sharedInstance();

    // The image of a name ("btn_bg_nor", a trailing ".png" is dropped): an SVG
    // rendered at its natural size times the device pixel ratio, with that
    // ratio set on the image. A name with no asset gives a null image.
    QImage image(const QString& name, qreal devicePixelRatio = 0) const;
    // Draws the named image into target, in the painter's coordinates and
    // with its composition mode: an SVG as vectors at the target's size (crisp
    // when stretched), any other image scaled. Draws nothing and answers false
    // for a name with no image.
    bool paint(QPainter& painter, const QString& name, const QRectF& target) const;

    // Natural size in points; (0, 0) when there is no image.
    QSizeF naturalSize(const QString& name) const;
    bool contains(const QString& name) const;

    // Tests register fixture images under a name; they take precedence over
    // assets until removed.
    void registerImage(const QString& name, const QImage& image);
    void unregisterImage(const QString& name);
    void clearRegisteredImages();

    static QString normalizedName(const QString& name);

private:
    ImageStore() = default;
    mutable QMutex m_lock;
    QHash<QString, QImage> m_registered;
    mutable QHash<QString, QImage> m_cache;  // key: name + "@" + ratio
    mutable QHash<QString, std::shared_ptr<QSvgRenderer>> m_renderers;  // null: no SVG of that name
};

// Shorthand for ImageStore::sharedInstance().image(name).
QImage imageNamed(const QString& name);

}  // namespace platform
